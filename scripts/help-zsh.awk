# kelmlog's zsh completion (_kelmlog) from the records of help-table.awk:
# the commands with their descriptions, each one's options with theirs,
# the fixed values of an option that has them, files for a PATH or FILE,
# folders for a DIR; an option that may be given again is offered again.
function quoted(s) { gsub(/'/, "'\\''", s); return s }
function described(s) { gsub(/[][\\]/, "\\\\&", s); return quoted(s) }
function argument_of(f,    parts, n, i, names, flags, value, out) {
  n = split(f[5], parts, ",")
  names = ""
  for (i = 1; i <= n; i++) names = names " " parts[i]
  names = substr(names, 2)
  if (f[7] != "") value = ":" f[6] ":(" f[7] ")"
  else if (f[6] == "DIR") value = ":" f[6] ":_files -/"
  else if (f[6] ~ /^(PATH|FILE)$/) value = ":" f[6] ":_files"
  else if (f[6] != "") value = ":" f[6] ": "
  else value = ""
  if (f[9] == 1) {
    flags = ""
    for (i = 1; i <= n; i++) flags = flags "," parts[i]
    out = (n > 1 ? "'*'{" substr(flags, 2) "}'" : "'*" parts[1]) "[" described(f[8]) "]" quoted(value) "'"
  } else if (n > 1) {
    flags = ""
    for (i = 1; i <= n; i++) flags = flags "," parts[i]
    out = "'(" names ")'{" substr(flags, 2) "}'[" described(f[8]) "]" quoted(value) "'"
  } else {
    out = "'" parts[1] "[" described(f[8]) "]" quoted(value) "'"
  }
  return out
}
function arguments_of(cmd, indent,    i, f, out) {
  out = ""
  for (i = 1; i <= count; i++) {
    split(entries[i], f, "\t")
    if (f[2] == cmd && f[3] == "Options") out = out " \\\n" indent argument_of(f)
  }
  return out
}
$1 == "O" {
  entries[++count] = $0
  if ($2 == "" && $3 == "Subcommands") { commands[++ncommands] = $4; about[$4] = $8 }
}
END {
  print "#compdef kelmlog"
  print "# zsh completion for kelmlog, made from its --help at build time."
  print "_kelmlog() {"
  print "  local curcontext=$curcontext state line"
  print "  local -a commands"
  print "  commands=("
  for (c = 1; c <= ncommands; c++) print "    '" commands[c] ":" quoted(about[commands[c]]) "'"
  print "  )"
  print "  _arguments -C" arguments_of("", "    ") " \\\n    '1: :->command' \\\n    '*:: :->arguments'"
  print "  case $state in"
  print "    command) _describe 'kelmlog command' commands ;;"
  print "    arguments)"
  print "      case $words[1] in"
  for (c = 1; c <= ncommands; c++)
    print "        " commands[c] ") _arguments" arguments_of(commands[c], "            ") " ;;"
  print "      esac ;;"
  print "  esac"
  print "}"
  print "_kelmlog \"$@\""
}
