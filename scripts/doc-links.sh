#!/usr/bin/env bash
# Checks the links between the project's documents (README.md and doc/*.md):
# every relative link names a file that exists, and a "#part" of it a
# heading of that file (as GitHub names headings: lower case, punctuation
# dropped, blanks as "-"). Links to web addresses are not followed; links
# inside code (fenced blocks, `spans`) are no links.
#   scripts/doc-links.sh [ROOT]   (default: the folder above this script)
set -euo pipefail
root=$(cd "${1:-"$(dirname "$0")/.."}" && pwd)
cd "$root"

# The anchors of a Markdown file's headings, one a line.
anchors() {
  awk '
    /^```/ { code = !code; next }
    !code && /^#+ / {
      sub(/^#+ +/, ""); s = tolower($0)
      gsub(/[^a-z0-9 _-]/, "", s); gsub(/ /, "-", s)
      print s
    }' "$1"
}

# "FILE TARGET" for each link of a Markdown file, outside code.
links() {
  awk -v file="$1" '
    /^```/ { code = !code; next }
    code { next }
    {
      line = $0; gsub(/`[^`]*`/, "", line)
      while (match(line, /\]\([^) ]+\)/)) {
        print file, substr(line, RSTART + 2, RLENGTH - 3)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}

failures=0 count=0
while read -r file target; do
  count=$((count + 1))
  case $target in http://* | https://* | mailto:*) continue ;; esac
  path=${target%%#*} part=
  [ "$path" = "$target" ] || part=${target#*#}
  if [ -z "$path" ]; then
    resolved=$file
  else
    resolved=$(dirname "$file")/$path
  fi
  if [ ! -e "$resolved" ]; then
    echo "$file: $target: no file $resolved"
    failures=$((failures + 1))
  elif [ -n "$part" ] && ! anchors "$resolved" | grep -qxF -- "$part"; then
    echo "$file: $target: no heading \"$part\" in $resolved"
    failures=$((failures + 1))
  fi
done < <(for f in README.md doc/*.md; do links "$f"; done)

if [ "$count" -eq 0 ]; then
  echo "no link found in README.md and doc/"
  exit 1
fi
[ "$failures" -eq 0 ] || exit 1
echo "$count links in README.md and doc/ resolve"
