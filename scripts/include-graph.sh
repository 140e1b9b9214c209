#!/usr/bin/env bash
# Prints the include graph of src/ between its top-level folders, one arrow a
# line ("write -> db": a file under src/write/ includes one under src/db/).
# Fails when a subsystem below the interface (config, db, report, write)
# includes anything of api/, or when the folders include each other in a
# cycle. Then checks the programs' code under tools/: nothing in src/
# includes it, and only kelmlog's platform layer (tools/kelmlog/platform)
# calls the system (a C or system header, a test of _WIN32) and it includes
# nothing of the program above it.
#   scripts/include-graph.sh [SRC_DIR [TOOLS_DIR]]   (default: src/ and tools/
#                                                    beside this script)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
src=${1:-"$root/src"}
tools=${2:-"$root/tools"}
"$(dirname "$0")/tools-includes.sh" "$src" "$tools"
cd "$src"

folders=$(find . -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)

# "from to" for each quoted include of another top-level folder.
edges=$(
  grep -rHoE --include='*.h' --include='*.cpp' --include='*.c' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[^"/]+/' . |
    sed -E 's|^\./([^/]+)/[^:]*:.*"([^"/]+)/$|\1 \2|' |
    awk -v folders="$folders" '
      BEGIN { n = split(folders, f, "\n"); for (i = 1; i <= n; i++) known[f[i]] = 1 }
      $1 != $2 && ($2 in known) { print $1, $2 }' |
    sort -u
)

[ -n "$edges" ] && awk '{ print $1 " -> " $2 }' <<<"$edges"

awk '
  { edge[$1, $2] = 1; node[$1] = 1; node[$2] = 1 }
  $2 == "api" && ($1 == "config" || $1 == "db" || $1 == "report" || $1 == "write") {
    print "error: " $1 " includes api" > "/dev/stderr"; bad = 1
  }
  END {
    # Transitive closure: a folder that reaches itself lies on a cycle.
    for (k in node) for (i in node) if ((i, k) in edge) for (j in node) if ((k, j) in edge) edge[i, j] = 1
    for (i in node) if ((i, i) in edge) { print "error: " i " is on an include cycle" > "/dev/stderr"; bad = 1 }
    exit bad
  }' <<<"$edges"
