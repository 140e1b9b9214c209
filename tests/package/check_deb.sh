#!/bin/bash
# The Debian package as ./run package makes it (scripts/package.sh from a
# release build of the system layout), checked without changing the machine:
# its fields and file list (dpkg-deb -f, -c); then installed into a root
# folder of its own (dpkg --root, the maintainer scripts run outside a chroot
# with DPKG_ROOT: the account and the data folder are made in that root) and
# run there: kelmlog from /usr/bin, the library through its soname link, the
# registry naming the package's data folder, the demo, show, the manual
# pages and the bash completion; then removed and purged. Not as root, the
# package is only unpacked (dpkg-deb -x), its scripts not run.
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
for want in "Package: kelmevtlog" "Depends: .*libsqlite3-0" "Depends: .*libc6" "Depends: .*passwd"; do
  grep -q "^$want" <<<"$fields" || fail "no '$want' among the fields"
done
# grep -q ends at its first match; the writer would then fail with SIGPIPE,
# and with pipefail the check with it: grep reads the whole text instead.
grep -qw postinst <<<"$(dpkg-deb -I "$deb")" || fail "no postinst"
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

# --- installed and run -----------------------------------------------------------
root=$work/root
rm -rf "$root" && mkdir -p "$root/etc" "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
: >"$root/var/lib/dpkg/status"
printf 'root:x:0:0:root:/root:/bin/sh\n' >"$root/etc/passwd"
printf 'root:*:19000:0:99999:7:::\n' >"$root/etc/shadow"
printf 'root:x:0:\n' >"$root/etc/group"
printf 'root:*::\n' >"$root/etc/gshadow"
in_root() { dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@"; }
if [ "$(id -u)" = 0 ]; then
  installed=true
  in_root -i "$deb" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "dpkg -i into the root folder"; }
  grep -q '^kelmlog:x:[0-9]*:[0-9]*:.*:/var/lib/kelmevtlog:' "$root/etc/passwd" || fail "postinst made no account kelmlog"
  [ "$(stat -c %a "$root/var/lib/kelmevtlog/EVENTDB")" = 2775 ] || fail "EVENTDB is not 2775"
  [ "$(stat -c %g "$root/var/lib/kelmevtlog")" = "$(awk -F: '$1 == "kelmlog" { print $3 }' "$root/etc/group")" ] ||
    fail "the data folder is not the group kelmlog's"
else
  installed=false
  echo "not root: the package is unpacked only, its maintainer scripts not run"
  dpkg-deb -x "$deb" "$root"
  mkdir -p "$root/var/lib/kelmevtlog"
fi
data=$root/var/lib/kelmevtlog
# The build's data directory, in the library's UTF-16 text.
grep -qx /var/lib/kelmevtlog/ <<<"$(strings -el "$root/$host/libkelmevtlog.so.0."*)" ||
  fail "the library does not name /var/lib/kelmevtlog/ as its data directory"
printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Kelm\\Kelm Security Suite]\r\n"DataDirectory"="%s/"\r\n' \
  "$data" >"$work/registry.reg"
export KELMEVTLOG_REGISTRY=$work/registry.reg
unset KELMEVTLOG_LOCK_DIR
kelmlog=$root/usr/bin/kelmlog
grep -q '^kelmlog ' <<<"$("$kelmlog" --version)" || fail "kelmlog --version"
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
if command -v groff >/dev/null; then
  for page in "$root"/usr/share/man/man1/*.1.gz; do
    warnings=$(zcat "$page" | groff -ww -z -man 2>&1) || true
    [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
  done
fi
if command -v man >/dev/null; then
  grep -q -- '--output' <<<"$(MANWIDTH=80 man -l "$root/usr/share/man/man1/kelmlog-show.1.gz" 2>/dev/null)" ||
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

# --- removed and purged ---------------------------------------------------------
if $installed; then
  in_root -r kelmevtlog >"$work/remove.log" 2>&1 || { cat "$work/remove.log"; fail "dpkg -r"; }
  left=$(awk '$1 !~ /^d/ { print $6 }' <<<"$listing" | sed 's|^\./||' |
         while read -r path; do [ -e "$root/$path" ] || [ -L "$root/$path" ] && echo "$path"; done || true)
  [ -z "$left" ] || fail "left after removal: $left"
  [ -f "$data/EVENTDB/kelmevent.db" ] || fail "removal took the database"
  rm -f "$data"/EVENTDB/* "$data"/kelmwin.ini
  in_root --purge kelmevtlog >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
  for folder in var/lib/kelmevtlog etc/kelmevtlog; do
    [ ! -e "$root/$folder" ] || fail "purge left $folder (empty once the events are gone)"
  done
fi

[ "$problems" -eq 0 ] || exit 1
echo "the package: $(du -k "$deb" | cut -f1) KB, $(grep -vc '^d' <<<"$listing") files and links"
