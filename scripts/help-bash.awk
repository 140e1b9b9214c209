# kelmlog's bash completion from the records of help-table.awk: the commands,
# each one's options, the fixed values of an option that has them, files for
# an option whose value is a PATH or FILE, folders for a DIR.
function words_of(flags) { gsub(/,/, " ", flags); return flags }
function value_case(cmd,    i, f, out, action) {
  out = ""
  for (i = 1; i <= count; i++) {
    split(entries[i], f, "\t")
    if (f[2] != cmd || f[3] != "Options" || f[6] == "") continue
    if (f[7] != "") action = "COMPREPLY=($(compgen -W '" f[7] "' -- \"$cur\"))"
    else if (f[6] == "DIR") action = "COMPREPLY=($(compgen -d -- \"$cur\"))"
    else if (f[6] ~ /^(PATH|FILE)$/) action = "COMPREPLY=($(compgen -f -- \"$cur\"))"
    else action = "COMPREPLY=()"
    gsub(/,/, "|", f[5])
    out = out "      " f[5] ") " action "; return ;;\n"
  }
  return out
}
function options_of(cmd,    i, f, out) {
  out = ""
  for (i = 1; i <= count; i++) {
    split(entries[i], f, "\t")
    if (f[2] == cmd && f[3] == "Options") out = out " " words_of(f[5])
  }
  return substr(out, 2)
}
function valued_of(cmd,    i, f, out) {
  out = ""
  for (i = 1; i <= count; i++) {
    split(entries[i], f, "\t")
    if (f[2] == cmd && f[3] == "Options" && f[6] != "") { gsub(/,/, "|", f[5]); out = out "|" f[5] }
  }
  return substr(out, 2)
}
$1 == "O" { entries[++count] = $0; if ($2 == "" && $3 == "Subcommands") commands = commands " " $4 }
END {
  commands = substr(commands, 2)
  print "# bash completion for kelmlog, made from its --help at build time."
  print "_kelmlog() {"
  print "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i"
  print "  # The command: the first word that is neither an option nor its value."
  print "  for ((i = 1; i < COMP_CWORD; i++)); do"
  print "    case ${COMP_WORDS[i]} in"
  print "      " valued_of("") ") ((i++)) ;;"
  print "      -*) ;;"
  print "      *) command=${COMP_WORDS[i]}; break ;;"
  print "    esac"
  print "  done"
  print "  case $command in"
  print "    '')"
  print "      case $prev in"
  printf "%s", value_case("")
  print "      esac"
  print "      if [[ $cur == -* ]]; then"
  print "        COMPREPLY=($(compgen -W '" options_of("") "' -- \"$cur\"))"
  print "      else"
  print "        COMPREPLY=($(compgen -W '" commands "' -- \"$cur\"))"
  print "      fi ;;"
  n = split(commands, list, " ")
  for (c = 1; c <= n; c++) {
    print "    " list[c] ")"
    cases = value_case(list[c])
    if (cases != "") { print "      case $prev in"; printf "%s", cases; print "      esac" }
    print "      COMPREPLY=($(compgen -W '" options_of(list[c]) "' -- \"$cur\")) ;;"
  }
  print "  esac"
  print "}"
  print "complete -F _kelmlog kelmlog"
}
