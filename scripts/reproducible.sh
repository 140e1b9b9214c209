#!/usr/bin/env bash
# Two builds of the current commit in folders of different names and depths
# make the same packages: clones the commit twice, runs ./run package in each
# and compares their SHA256SUMS; prints the packages that differ.
#   scripts/reproducible.sh [WORK_DIR]      (default: build/reproducible)
# The clones take this tree's fetched SQLite amalgamation and Wine prefix
# (build/deps, build/wineprefix) instead of making their own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_ROOT:-$root/build}
work=${1:-$build/reproducible}
rm -rf "$work"
clones=("$work/a/kelmevtlog" "$work/second/folder/elsewhere")
for clone in "${clones[@]}"; do
  git clone -q "$root" "$clone"
  mkdir -p "$clone/build/deps"
  cp -a "$build/deps/sqlite-amalgamation" "$clone/build/deps/"
  ln -s "$build/wineprefix" "$clone/build/wineprefix"
  (cd "$clone" && ./run package >"$clone/package.log" 2>&1) || { tail -n 20 "$clone/package.log"; exit 1; }
done
if diff "${clones[0]}/build/dist/SHA256SUMS" "${clones[1]}/build/dist/SHA256SUMS"; then
  echo "the same bytes from both folders: $(wc -l <"${clones[0]}/build/dist/SHA256SUMS") packages"
else
  echo "the packages above differ between ${clones[0]} and ${clones[1]}"
  exit 1
fi
