#!/usr/bin/env bash
# Makes the release packages of one built flavour from its install tree:
#   scripts/package.sh BUILD_DIR NAME FORMAT DIST_DIR
# NAME is the packages' top folder, FORMAT zip or tar.gz. With FORMAT deb
# (a build of the system layout) CPack makes DIST_DIR/NAME.deb, and its
# debug files go into DIST_DIR/NAME-symbols.tar.gz, under NAME/ at their
# places in the installed system. Otherwise writes
# DIST_DIR/NAME.FORMAT, the install tree with its binaries stripped, and
# DIST_DIR/NAME-symbols.FORMAT, their NAME.debug files at the same places
# under the same top folder, to unpack over the first. Each holds its
# manifest (MANIFEST.sha256, MANIFEST-symbols.sha256): its files with their
# SHA-256, so that `sha256sum -c` checks an unpacked tree, and its links.
set -euo pipefail
build_dir=$1 name=$2 format=$3
mkdir -p "$4"
dist=$(cd "$4" && pwd)
staging=$dist/staging/$name
rm -rf "$staging"
mkdir -p "$staging/binaries" "$staging/symbols"

# The same bytes from the same commit: fixed owner, order and times.
epoch=${SOURCE_DATE_EPOCH:-$(git -C "$(dirname "$0")/.." log -1 --format=%ct 2>/dev/null || echo 0)}
export SOURCE_DATE_EPOCH=$epoch

if [ "$format" = deb ]; then
  if ! (cd "$build_dir" && cpack -G DEB -B "$staging/cpack" -D CPACK_KELM_SYMBOLS_DIR="$staging/symbols/$name") \
       >"$staging/cpack.log" 2>&1; then
    cat "$staging/cpack.log"
    exit 1
  fi
  mv "$staging"/cpack/*.deb "$dist/$name.deb"
  echo "${dist#"$PWD"/}/$name.deb: $(dpkg-deb -c "$dist/$name.deb" | grep -vc '^d') files and links, $(du -k "$dist/$name.deb" | cut -f1) KB"
  format=tar.gz
else
  cmake --install "$build_dir" --prefix "$staging/binaries/$name" >/dev/null
  # The debug files move into the symbols package, folder for folder.
  (cd "$staging/binaries/$name" && find . -name '*.debug' -type f) | while read -r file; do
    mkdir -p "$(dirname "$staging/symbols/$name/$file")"
    mv "$staging/binaries/$name/$file" "$staging/symbols/$name/$file"
  done
fi

manifest() {  # manifest FOLDER FILE
  (cd "$1" && {
    echo "# $(basename "$1") $2: every file with its SHA-256 (sha256sum -c $2), links as comments"
    find . -type f ! -name "MANIFEST*.sha256" | LC_ALL=C sort | sed 's|^\./||' | xargs -r -d '\n' sha256sum
    find . -type l | LC_ALL=C sort | while read -r link; do
      echo "# link  ${link#./} -> $(readlink "$link")"
    done
  } >"$2")
}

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

if [ -d "$staging/binaries/$name" ]; then
  manifest "$staging/binaries/$name" MANIFEST.sha256
  archive "$staging/binaries" "$name"
fi
manifest "$staging/symbols/$name" MANIFEST-symbols.sha256
archive "$staging/symbols" "$name-symbols"
