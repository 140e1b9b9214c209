#!/bin/bash
# The Debian package as ./run package makes it (scripts/package.sh from a
# release build of the system layout), checked without changing the machine:
# its fields and file list (dpkg-deb -I, -c), then unpacked into a folder
# (dpkg-deb -x) and run there: kelmlog from /usr/bin, the library through its
# soname link, the registry naming a data directory in the folder, the demo,
# show, the manual pages and the bash completion.
#   check_deb.sh SOURCE_DIR WORK_DIR C_COMPILER
# Exits 77 (skipped) where dpkg-deb or dpkg-shlibdeps is missing.
set -euo pipefail
src=$1 work=$2 cc=$3
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool here to make or read a Debian package"; exit 77; }
done
problems=0
fail() { echo "FAILED: $*"; problems=$((problems + 1)); }

# --- the package ---------------------------------------------------------------
build=$work/build
cmake -S "$src" -B "$build" -G Ninja -Wno-dev -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELM_TESTS=OFF \
  -DKELM_BENCH=OFF -DKELM_REPRODUCIBLE=ON -DKELM_INSTALL_LAYOUT=system -DKELM_DATA_DIR=/var/lib/kelmevtlog \
  -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$build" -j 2 >"$work/build.log" 2>&1 || { tail -n 30 "$work/build.log"; exit 1; }
rm -rf "$work/dist"
"$src/scripts/package.sh" "$build" kelmevtlog deb "$work/dist" >/dev/null
deb=$work/dist/kelmevtlog.deb
multiarch=$(sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=lib\///p' "$build/CMakeCache.txt")
host=usr/lib/$multiarch/kelmevtlog

# --- its fields and files --------------------------------------------------------
fields=$(dpkg-deb -f "$deb")
for want in "Package: kelmevtlog" "Depends: .*libsqlite3-0" "Depends: .*libc6" "Depends: .*adduser"; do
  grep -q "^$want" <<<"$fields" || fail "no '$want' among the fields"
done
dpkg-deb -I "$deb" | grep -qw postinst || fail "no postinst"
for script in postinst postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xOf - "./$script" | sh -n || fail "$script is no valid shell script"
done
listing=$(dpkg-deb -c "$deb")
owners=$(awk '{ print $2 }' <<<"$listing" | sort -u)
[ "$owners" = root/root ] || fail "entries owned by $owners"
grep -q '\.debug$' <<<"$listing" && fail "debug files in the package"
commands=$("$build/tools/kelmlog/kelmlog" --help | awk '/^Subcommands:/ { on = 1; next } on && /^  [a-z]/ { print $1 }')
paths=(usr/bin/kelmlog "$host/kelmlog" "$host/libkelmevtlog.so.0" "$host/txtres.dll" "$host/evviewres.dll"
       "$host/libsqlite3.so.0" "usr/lib/$multiarch/libkelmevtlog.so.0" "usr/lib/$multiarch/pkgconfig/kelmevtlog.pc"
       usr/include/kelmevtlog.h usr/share/doc/kelmevtlog/copyright usr/share/doc/kelmevtlog/README.md
       usr/share/bash-completion/completions/kelmlog usr/share/zsh/vendor-completions/_kelmlog
       "usr/lib/systemd/system/kelmlog-forward@.service" usr/share/man/man1/kelmlog.1.gz)
for command in $commands; do paths+=("usr/share/man/man1/kelmlog-$command.1.gz"); done
for path in "${paths[@]}"; do
  grep -q " \./$path\( ->.*\)\?$" <<<"$listing" || fail "no $path"
done

# --- unpacked and run ------------------------------------------------------------
root=$work/root data=$work/data
rm -rf "$root" "$data" && mkdir -p "$root" "$data"
dpkg-deb -x "$deb" "$root"
# The build's data directory, in the library's UTF-16 text.
strings -el "$root/$host/libkelmevtlog.so.0."* | grep -qx /var/lib/kelmevtlog/ ||
  fail "the library does not name /var/lib/kelmevtlog/ as its data directory"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelm\\Kelm Security Suite]\r\n"DataDirectory"="%s/"\r\n' \
  "$data" >"$work/registry.reg"
export KELMEVTLOG_REGISTRY=$work/registry.reg
unset KELMEVTLOG_LOCK_DIR
kelmlog=$root/usr/bin/kelmlog
"$kelmlog" --version | grep -q '^kelmlog ' || fail "kelmlog --version"
"$kelmlog" demo >"$work/demo.out" || fail "kelmlog demo"
[ -f "$data/EVENTDB/kelmevent.db" ] || fail "the demo's database is not in the registry's data directory"
"$kelmlog" show --no-pager >"$work/show.out" || fail "kelmlog show"
[ "$(grep -c 'Infected\|Scan of' "$work/show.out")" -gt 0 ] || fail "show printed no event of the demo"
# A program linked by the soname link in the system's library folder: the
# library takes its text table and modules from its own folder.
"$cc" -std=c99 -I"$root/usr/include" "$src/tests/consumers/consumer.c" -o "$work/consumer" \
  -L"$root/usr/lib/$multiarch" -lkelmevtlog "-Wl,-rpath,$root/usr/lib/$multiarch"
"$work/consumer" debian || fail "a program linked against the unpacked library"

# --- manual pages and completion -------------------------------------------------
for page in "$root"/usr/share/man/man1/*.1.gz; do
  warnings=$(zcat "$page" | groff -ww -z -man 2>&1) || true
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done
if command -v man >/dev/null; then
  MANWIDTH=80 man -l "$root/usr/share/man/man1/kelmlog-show.1.gz" 2>/dev/null | grep -q -- '--output' ||
    fail "man kelmlog-show shows no --output"
fi
complete_words() {  # complete_words WORD... : what the completion offers for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _kelmlog; echo "${COMPREPLY[*]}"' \
    complete "$root/usr/share/bash-completion/completions/kelmlog" "$@"
}
[ "$(complete_words kelmlog sh)" = show ] || fail "bash completion of 'kelmlog sh'"
[ "$(complete_words kelmlog --db x show -o '')" = "text json csv" ] || fail "bash completion of 'show -o'"
[ "$(complete_words kelmlog show --no-p)" = --no-pager ] || fail "bash completion of 'show --no-p'"
if command -v zsh >/dev/null; then
  zsh -n "$root/usr/share/zsh/vendor-completions/_kelmlog" || fail "_kelmlog is no valid zsh script"
fi
unit=$root/usr/lib/systemd/system/kelmlog-forward@.service
exec_start=$(sed -n 's/^ExecStart=\([^ ]*\).*/\1/p' "$unit")
[ -L "$root$exec_start" ] || fail "the unit starts $exec_start, which the package does not hold"
grep -q '^User=kelmlog$' "$unit" || fail "the unit does not run as kelmlog"

[ "$problems" -eq 0 ] || exit 1
echo "the package: $(du -k "$deb" | cut -f1) KB, $(grep -vc '^d' <<<"$listing") files and links"
