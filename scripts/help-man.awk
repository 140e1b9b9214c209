# The manual page of one kelmlog command (-v command=NAME, empty for the
# program's page) from the records of help-table.awk; -v version, date.
# Paragraphs become sections: "Exit status: ..." the EXIT STATUS section,
# the others NOTES.
function roff(s) {
  gsub(/\\/, "\\e", s)
  gsub(/-/, "\\-", s)
  sub(/^[.']/, "\\\\&&", s)
  return s
}
function bold_flags(flags,    parts, n, i, out) {
  n = split(flags, parts, ",")
  out = ""
  for (i = 1; i <= n; i++) out = out (i > 1 ? ", " : "") "\\fB" roff(parts[i]) "\\fR"
  return out
}
function heading(title) { print ".SH " title }
$2 != command { if ($1 == "O" && $3 == "Subcommands" && command == "") ; else next }
$1 == "D" && $2 == command { description[++descriptions] = $3 }
$1 == "U" && $2 == command { usage = $3 }
$1 == "O" && $2 == command { entries[++count] = $0 }
$1 == "T" && $2 == command { text[++lines] = $3 }
END {
  page = "kelmlog" (command == "" ? "" : "-" command)
  summary = description[1]
  sub(/^kelmlog: /, "", summary)
  printf ".TH %s 1 \"%s\" \"kelmlog %s\" \"User Commands\"\n", toupper(page), date, version
  heading("NAME")
  print roff(page) " \\- " roff(summary)
  heading("SYNOPSIS")
  print roff(usage)
  heading("DESCRIPTION")
  print roff(summary) "."
  for (i = 2; i <= descriptions; i++) print ".PP\n" roff(description[i])
  if (command != "") print ".PP\nThe options of kelmlog itself (\\fB\\-\\-db\\fR, \\fB\\-\\-ini\\fR, \\fB\\-\\-dir\\fR) come before the command; see \\fBkelmlog\\fR(1)."
  titles["Options"] = "OPTIONS"; titles["Positionals"] = "ARGUMENTS"; titles["Subcommands"] = "COMMANDS"
  split("Positionals Options Subcommands", order, " ")
  for (o = 1; o <= 3; o++) {
    shown = 0
    for (i = 1; i <= count; i++) {
      split(entries[i], f, "\t")
      if (f[3] != order[o]) continue
      if (!shown++) heading(titles[order[o]])
      print ".TP"
      if (order[o] == "Subcommands") print "\\fB" roff(f[4]) "\\fR"
      else if (order[o] == "Positionals") print "\\fI" roff(f[4]) "\\fR"
      else print bold_flags(f[5]) (f[6] != "" ? " \\fI" roff(f[6]) "\\fR" : "")
      line = roff(f[8])
      if (order[o] == "Subcommands") line = line "; see \\fBkelmlog\\-" roff(f[4]) "\\fR(1)"
      print line
      if (order[o] == "Subcommands") seealso = seealso ", \\fBkelmlog\\-" roff(f[4]) "\\fR(1)"
    }
  }
  # Paragraphs, each a block of lines between empty ones.
  section = ""
  for (i = 1; i <= lines; i++) {
    if (text[i] == "") { started = 0; continue }
    if (!started) {
      wanted = text[i] ~ /^Exit status: / ? "EXIT STATUS" : "NOTES"
      if (wanted != section) { heading(wanted); section = wanted } else print ".PP"
      started = 1
      if (wanted == "EXIT STATUS") sub(/^Exit status: /, "", text[i])
    }
    print roff(text[i])
  }
  heading("SEE ALSO")
  if (command == "") print substr(seealso, 3)
  else print "\\fBkelmlog\\fR(1)"
}
