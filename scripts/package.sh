#!/usr/bin/env bash
# Makes the release packages of one built flavour from its install tree:
#   scripts/package.sh BUILD_DIR NAME FORMAT DIST_DIR
# NAME is the packages' top folder, FORMAT zip or tar.gz. Writes
# DIST_DIR/NAME.FORMAT, the install tree with its binaries stripped, and
# DIST_DIR/NAME-symbols.FORMAT, their NAME.debug files at the same places
# under the same top folder, to unpack over the first. Each holds its
# manifest (MANIFEST.sha256, MANIFEST-symbols.sha256): its files with their
# SHA-256, so that `sha256sum -c` checks an unpacked tree, and its links.
set -euo pipefail
build_dir=$1 name=$2 format=$3 dist=$4
staging=$dist/staging/$name
rm -rf "$staging"
mkdir -p "$staging/binaries" "$staging/symbols"

cmake --install "$build_dir" --prefix "$staging/binaries/$name" >/dev/null
# The debug files move into the symbols package, folder for folder.
(cd "$staging/binaries/$name" && find . -name '*.debug' -type f) | while read -r file; do
  mkdir -p "$(dirname "$staging/symbols/$name/$file")"
  mv "$staging/binaries/$name/$file" "$staging/symbols/$name/$file"
done

manifest() {  # manifest FOLDER FILE
  (cd "$1" && {
    echo "# $(basename "$1") $2: every file with its SHA-256 (sha256sum -c $2), links as comments"
    find . -type f ! -name "MANIFEST*.sha256" | LC_ALL=C sort | sed 's|^\./||' | xargs -r -d '\n' sha256sum
    find . -type l | LC_ALL=C sort | while read -r link; do
      echo "# link  ${link#./} -> $(readlink "$link")"
    done
  } >"$2")
}

# The same bytes from the same commit: fixed owner, order and times.
epoch=$(git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null || echo 0)
archive() {  # archive PARENT ARCHIVE_NAME
  local parent=$1 out=$dist/$2.$format
  find "$parent/$name" -exec touch -h -d "@$epoch" {} +
  rm -f "$out"
  if [ "$format" = zip ]; then
    (cd "$parent" && find "$name" | LC_ALL=C sort | zip -q -X -y "$out" -@)
  else
    tar -C "$parent" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$epoch" -cf - "$name" \
      | gzip -9n >"$out"
  fi
  echo "${out#"$PWD"/}: $(find "$parent/$name" -type f | wc -l) files, $(du -k "$out" | cut -f1) KB"
}

manifest "$staging/binaries/$name" MANIFEST.sha256
archive "$staging/binaries" "$name"
manifest "$staging/symbols/$name" MANIFEST-symbols.sha256
archive "$staging/symbols" "$name-symbols"
