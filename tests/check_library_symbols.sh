#!/bin/sh
# Fails when the shipped library holds a symbol that only the programs or the
# tests need: its symbol table, its dynamic (ELF) or export (PE) table and,
# for a DLL, the modules it imports ("import NAME.dll").
# usage: check_library_symbols.sh NM OBJDUMP LIBRARY FORBIDDEN
set -eu
nm=$1 objdump=$2 library=$3 forbidden=$4
symbols=$(
  { "$nm" -C --defined-only "$library" 2>/dev/null || true
    "$nm" -C -D --defined-only "$library" 2>/dev/null || true
    "$objdump" -p "$library" 2>/dev/null | awk '
      /^[ \t]*DLL Name:/ { print "import " $NF }
      /\[Ordinal\/Name Pointer\] Table/ { in_table = 1; next }
      in_table && /^[ \t]*\[ *[0-9]+\]/ { print "export " $NF; next }
      in_table && NF == 0 { in_table = 0 }' || true
  } | sort -u)
# A library without any symbol read would pass without a look.
if [ -z "$symbols" ]; then
  echo "no symbols read from $library"
  exit 1
fi
patterns=$(grep -v -e '^#' -e '^$' "$forbidden")
found=$(printf '%s\n' "$symbols" | grep -E -e "$patterns" || true)
if [ -n "$found" ]; then
  echo "$library holds program-only symbols:"
  printf '%s\n' "$found"
  exit 1
fi
echo "no program-only symbol among $(printf '%s\n' "$symbols" | wc -l) in $library"
