# One help text of kelmlog (CLI11's layout: a description, "Usage: ...",
# sections "Options:", "Positionals:", "Subcommands:" of entries whose
# descriptions start in column 31, and paragraphs) as tab-separated records:
#   D cmd text                      a line of the description
#   U cmd usage                     the usage line, without "Usage: "
#   O cmd section name flags value choices description repeated
#                                   an entry: name its long flag or its word,
#                                   flags comma-separated, value its
#                                   placeholder (none for a switch), choices
#                                   the fixed values, space-separated,
#                                   repeated 1 when it may be given again
#   T cmd text                      a line of a paragraph (empty between them)
# Run with -v command=NAME (empty for the program's own help).
function trim(s) { sub(/^[ \t]+/, "", s); sub(/[ \t]+$/, "", s); return s }
function flush() {
  if (name != "")
    print "O\t" command "\t" section "\t" name "\t" flags "\t" value "\t" choices "\t" trim(desc) extra "\t" repeated
  name = ""
}
function entry(shown, text,    n, words, rest, v, c, i, parts, kind, notes) {
  flush()
  n = split(shown, words, " ")
  # CLI11's marks after the placeholder, said in words after the description.
  kind = ""; notes = ""; repeated = 0
  for (i = 2; i <= n; i++) {
    if (words[i] == "..." && kind == "") repeated = 1
    else if (words[i] == "REQUIRED") { notes = notes "; required"; kind = "" }
    else if (words[i] ~ /^(Excludes|Needs):$/) kind = words[i] == "Excludes:" ? "not with" : "needs"
    else if (kind != "") notes = notes "; " kind " " words[i]
  }
  flags = words[1]
  value = ""; choices = ""
  if (n > 1 && words[2] != "REQUIRED" && words[2] !~ /^(Excludes|Needs):$/) {
    v = words[2]
    if (match(v, /\{[^}]*\}/)) {
      c = substr(v, RSTART + 1, RLENGTH - 2)
      gsub(/,/, " ", c)
      choices = c
    }
    sub(/[:={].*/, "", v)
    value = v
  }
  # The long flag names the entry; a positional or a command its word.
  name = flags
  split(flags, parts, ",")
  for (i in parts) if (parts[i] ~ /^--/) name = parts[i]
  desc = text
  if (notes != "") extra = " (" substr(notes, 3) ")"
  else extra = ""
}
BEGIN { section = ""; state = "description"; OFS = "\t" }
{ sub(/\r$/, "") }
NR == 1 { print "D\t" command "\t" $0; next }
state == "description" && /^Usage: / { sub(/^Usage: /, ""); print "U\t" command "\t" $0; state = "body"; next }
state == "description" { if ($0 != "") print "D\t" command "\t" trim($0); next }
/^[A-Z][A-Za-z ]*:$/ { flush(); section = substr($0, 1, length($0) - 1); state = "section"; next }
/^$/ {
  flush()
  if (state == "text") print "T\t" command "\t"
  state = "body"; next
}
state == "section" && /^                              / { desc = desc " " trim($0); next }
state == "section" && /^  [^ ]/ {
  if (length($0) > 30 && substr($0, 30, 1) == " ")
    entry(trim(substr($0, 3, 27)), substr($0, 31))
  else
    entry(trim($0), "")
  next
}
{ flush(); state = "text"; print "T\t" command "\t" $0 }
END { flush() }
