#!/usr/bin/env bash
# Prints the include graph of src/ between its top-level folders, one arrow a
# line ("write -> db": a file under src/write/ includes one under src/db/),
# then that of kelmlog's folders under tools/kelmlog. Fails when a subsystem
# below the interface (config, db, report, write) includes anything of api/,
# when a folder of kelmlog other than its entry points includes its command
# line (cli/), or when the folders of either include each other in a cycle.
# First checks the programs' code under tools/: nothing in src/ includes it,
# and only kelmlog's platform layer (tools/kelmlog/platform) calls the system
# (a C or system header, a test of _WIN32) and it includes nothing of the
# program above it.
#   scripts/include-graph.sh [SRC_DIR [TOOLS_DIR]]   (default: src/ and tools/
#                                                    beside this script)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
src=${1:-"$root/src"}
tools=${2:-"$root/tools"}
"$(dirname "$0")/tools-includes.sh" "$src" "$tools"
# Prints "from -> to" for each pair of top-level folders of DIR where a file
# of the first includes one of the second (as "PREFIXsecond/..."), then
# checks them with RULES (an awk pattern-action text that may set bad) and
# fails when the folders include each other in a cycle.
#   folder_graph DIR PREFIX [RULES]
folder_graph() {
  local dir=$1 prefix=$2 rules=${3:-} folders edges
  folders=$(find "$dir" -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort)
  # "from to" for each quoted include of another top-level folder.
  edges=$(
    cd "$dir" &&
      grep -rHoE --include='*.h' --include='*.cpp' --include='*.c' \
        "^[[:space:]]*#[[:space:]]*include[[:space:]]*\"$prefix[^\"/]+/" . |
      sed -E "s|^\./([^/]+)/[^:]*:.*\"$prefix([^\"/]+)/\$|\1 \2|" |
      awk -v folders="$folders" '
        BEGIN { n = split(folders, f, "\n"); for (i = 1; i <= n; i++) known[f[i]] = 1 }
        $1 != $2 && ($2 in known) { print $1, $2 }' |
      sort -u
  ) || true
  [ -n "$edges" ] && awk '{ print $1 " -> " $2 }' <<<"$edges"

  awk '
    { edge[$1, $2] = 1; node[$1] = 1; node[$2] = 1 }
    '"$rules"'
    END {
      # Transitive closure: a folder that reaches itself lies on a cycle.
      for (k in node) for (i in node) if ((i, k) in edge) for (j in node) if ((k, j) in edge) edge[i, j] = 1
      for (i in node) if ((i, i) in edge) { print "error: " i " is on an include cycle" > "/dev/stderr"; bad = 1 }
      exit bad
    }' <<<"$edges"
}

# src/: nothing below the interface includes api/.
folder_graph "$src" "" '
  $2 == "api" && ($1 == "config" || $1 == "db" || $1 == "report" || $1 == "write") {
    print "error: " $1 " includes api" > "/dev/stderr"; bad = 1
  }'

# kelmlog's folders by feature: only the entry points (posix/, win32/)
# include the command line (cli/), which includes the features.
echo "tools/kelmlog:"
folder_graph "$tools/kelmlog" "kelmlog/" '
  $2 == "cli" && $1 != "posix" && $1 != "win32" {
    print "error: kelmlog/" $1 " includes kelmlog/cli" > "/dev/stderr"; bad = 1
  }'
