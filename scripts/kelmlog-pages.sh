#!/bin/sh
# Makes kelmlog's manual pages and its bash and zsh completion from the
# program's own --help, so that they say what the program does:
#   scripts/kelmlog-pages.sh KELMLOG OUT_DIR VERSION
# writes OUT_DIR/man1/kelmlog.1.gz and kelmlog-COMMAND.1.gz for every
# command, OUT_DIR/bash-completion/kelmlog and OUT_DIR/zsh/_kelmlog. The
# pages' date is that of the sources (SOURCE_DATE_EPOCH, else the last
# commit), not of the build, so that two builds of one commit agree.
set -eu
kelmlog=$1 out=$2 version=$3
here=$(cd "$(dirname "$0")" && pwd)
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$here/.." log -1 --format=%ct 2>/dev/null || echo 0)}
date=$(date -u -d "@$epoch" +%Y-%m-%d)
rm -rf "$out"
mkdir -p "$out/man1" "$out/bash-completion" "$out/zsh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Every help text as one table (help-table.awk): the program's, then each
# command's.
"$kelmlog" --help >"$work/help"
awk -v command= -f "$here/help-table.awk" "$work/help" >"$work/table"
commands=$(awk -F '\t' '$1 == "O" && $3 == "Subcommands" { print $4 }' "$work/table")
[ -n "$commands" ] || { echo "kelmlog --help lists no commands" >&2; exit 1; }
for command in $commands; do
  "$kelmlog" "$command" --help >"$work/help"
  awk -v command="$command" -f "$here/help-table.awk" "$work/help" >>"$work/table"
done

for command in "" $commands; do
  page=kelmlog${command:+-$command}
  awk -F '\t' -v command="$command" -v version="$version" -v date="$date" \
    -f "$here/help-man.awk" "$work/table" | gzip -9n >"$out/man1/$page.1.gz"
done
awk -F '\t' -f "$here/help-bash.awk" "$work/table" >"$out/bash-completion/kelmlog"
awk -F '\t' -f "$here/help-zsh.awk" "$work/table" >"$out/zsh/_kelmlog"
