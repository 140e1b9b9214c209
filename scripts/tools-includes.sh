#!/usr/bin/env bash
# The boundaries of the programs' code under tools/ (the include graph's
# second half): nothing in src/ includes a program's header; outside
# tools/kelmlog/platform no file calls the system (a header of C or of the
# system, "<...>.h", or a test of _WIN32); and that platform layer includes
# only itself and the library's common/ and platform/.
#   scripts/tools-includes.sh SRC_DIR TOOLS_DIR
set -euo pipefail
src=$1 tools=$2
sources=(--include='*.h' --include='*.cpp' --include='*.c')
bad=0
fail() { echo "error: $1" >&2; printf '%s\n' "$2" >&2; bad=1; }

found=$(grep -rnE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"(kelmlog/|\.\./)' "$src" || true)
[ -z "$found" ] || fail "src/ includes the programs' code" "$found"

cd "$tools"
outside=$(find . -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -not -path './kelmlog/platform/*' | sort)
if [ -n "$outside" ]; then
  found=$(grep -nHE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*\.h>|_WIN32' $outside || true)
  [ -z "$found" ] || fail "tools/ code outside kelmlog/platform calls the system" "$found"
fi

found=$(grep -rnHE "${sources[@]}" '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' kelmlog/platform |
  grep -vE '#[[:space:]]*include[[:space:]]*"(kelmlog/platform|platform|common)/' || true)
[ -z "$found" ] || fail "kelmlog/platform includes the program above it" "$found"

[ "$bad" = 0 ] && echo "tools: no upward include, the system called only in kelmlog/platform"
exit "$bad"
