#!/bin/sh
# Compares the export table of a DLL (ordinal and name) with the expected list.
# usage: check_exports.sh OBJDUMP DLL EXPECTED
set -eu
objdump=$1 dll=$2 expected=$3
# The name table gives each name's index into the address table; the ordinal
# is that index plus the ordinal base.
actual=$("$objdump" -p "$dll" | awk '
  /Export Address Table -- Ordinal Base/ { base = $NF; next }
  /\[Ordinal\/Name Pointer\] Table/ { in_table = 1; next }
  in_table && /^[ \t]*\[ *[0-9]+\]/ { gsub(/[\[\]]/, " "); print $1 + base, $2; next }
  in_table && NF == 0 { in_table = 0 }' | sort -n)
want=$(grep -v '^#' "$expected" | sort -n)
if [ "$actual" != "$want" ]; then
  echo "export table differs from $expected"
  echo "--- expected"; echo "$want"
  echo "--- actual"; echo "$actual"
  exit 1
fi
echo "exports match: $(echo "$actual" | wc -l) functions"
