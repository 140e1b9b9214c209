#!/bin/sh
# Checks the installed binaries as they ship: stripped, their debug
# information in NAME.debug beside them and named by their .gnu_debuglink;
# on Windows also ASLR and DEP on each, kelmlog.exe large-address-aware and
# the DLL importing only system DLLs (SQLite is loaded at run time); on Linux
# the library's SONAME and links.
#   check_shipped.sh windows OBJDUMP HOST_DIR
#   check_shipped.sh posix   OBJDUMP LIB_DIR MAJOR VERSION
set -eu
flavour=$1 objdump=$2 dir=$3
objcopy=$(echo "$objdump" | sed 's/objdump$/objcopy/')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
problems=0
fail() { echo "$*"; problems=$((problems + 1)); }

check_split() {  # check_split FILE
  sections=$("$objdump" -h "$dir/$1")
  if echo "$sections" | grep -q '\.debug_info'; then fail "$1 still carries its debug information"; fi
  if ! echo "$sections" | grep -q '\.gnu_debuglink'; then fail "$1 has no .gnu_debuglink"; return; fi
  # The section: the file name, a terminator and padding, then a CRC.
  "$objcopy" --dump-section ".gnu_debuglink=$work/link" "$dir/$1" "$work/copy"
  link=$(tr '\000' '\n' <"$work/link" | head -n 1)
  [ "$link" = "$1.debug" ] || fail "$1 links to '$link', not $1.debug"
  if ! "$objdump" -h "$dir/$1.debug" 2>/dev/null | grep -q '\.debug_info'; then
    fail "$1.debug holds no debug information"
  fi
}

case "$flavour" in
  windows)
    for file in kelmevtlog.dll sqlite3.dll kelmlog.exe; do
      check_split "$file"
      headers=$("$objdump" -p "$dir/$file")
      for flag in DYNAMIC_BASE NX_COMPAT; do
        echo "$headers" | grep -q "^[[:space:]]*$flag\$" || fail "$file lacks $flag"
      done
    done
    "$objdump" -p "$dir/kelmlog.exe" | grep -q 'large address aware' || fail "kelmlog.exe is not large-address-aware"
    imports=$("$objdump" -p "$dir/kelmevtlog.dll" | sed -n 's/^[[:space:]]*DLL Name: //p')
    for dll in $imports; do
      case $(echo "$dll" | tr 'A-Z' 'a-z') in
        kernel32.dll|advapi32.dll|user32.dll|msvcrt.dll|ntdll.dll) ;;
        *) fail "kelmevtlog.dll imports $dll, which is not a system DLL" ;;
      esac
    done
    echo "kelmevtlog.dll imports:" $imports ;;
  posix)
    major=$4 version=$5
    real=libkelmevtlog.so.$version
    for file in "$real" kelmlog; do check_split "$file"; done
    soname=$("$objdump" -p "$dir/$real" | awk '$1 == "SONAME" { print $2 }')
    [ "$soname" = "libkelmevtlog.so.$major" ] || fail "$real has the SONAME '$soname'"
    for link in "libkelmevtlog.so.$major" libkelmevtlog.so; do
      [ "$(readlink -f "$dir/$link")" = "$(readlink -f "$dir/$real")" ] || fail "$link does not lead to $real"
    done ;;
  *)
    echo "unknown flavour $flavour"
    exit 2 ;;
esac
[ "$problems" -eq 0 ] || exit 1
echo "shipped binaries checked: stripped, symbols apart"
