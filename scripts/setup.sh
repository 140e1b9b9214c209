#!/usr/bin/env bash
# Installs what the builds and tests need, and only what is missing.
# Idempotent and quiet when everything is present.
#   scripts/setup.sh            packages, the SQLite amalgamation and the Wine prefix
#   scripts/setup.sh demo       only what the POSIX build of the library and
#                               kelmlog needs (./run demo): no Windows build,
#                               Wine, fuzzing or benchmark tools
# Environment: BUILD_ROOT (default: build) is where the Wine prefix and the
# fetched amalgamation live.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build_root=${BUILD_ROOT:-$here/build}
mkdir -p "$build_root"

log() { echo "setup: $*" >&2; }

# --- Debian packages -------------------------------------------------------
need_pkgs=()
have_pkg() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

demo_pkgs=(cmake ninja-build g++ libsqlite3-0 libsqlite3-dev libcli11-dev nlohmann-json3-dev pkgconf)
if [ "${1:-}" = demo ]; then
  wanted=("${demo_pkgs[@]}")
else
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    log "adding the i386 architecture"
    dpkg --add-architecture i386
  fi
  wanted=("${demo_pkgs[@]}" clang sqlite3 g++-mingw-w64-i686-posix mingw-w64-tools binutils-mingw-w64-i686
          wine wine32:i386 libbenchmark-dev libspdlog-dev libclang-rt-14-dev llvm-14 lld-14 zip dpkg-dev)
fi
for p in "${wanted[@]}"; do
  have_pkg "$p" || need_pkgs+=("$p")
done
if [ ${#need_pkgs[@]} -gt 0 ]; then
  log "installing ${need_pkgs[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq >/dev/null
  apt-get install -y -qq --no-install-recommends "${need_pkgs[@]}" >/dev/null
fi

[ "${1:-}" = demo ] && exit 0
# --- rsyslog, a receiver for kelmlog forward's tests -------------------------
# The tests run it as a process of their own; its system service is never
# started: a policy that refuses every service start stands while it installs,
# where the machine has none. Without it those cases skip.
if ! have_pkg rsyslog; then
  log "installing rsyslog (for kelmlog forward's tests; its service stays off)"
  policy=/usr/sbin/policy-rc.d
  made_policy=
  if [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' >"$policy" && chmod +x "$policy" && made_policy=1
  fi
  install_rsyslog() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends rsyslog >/dev/null; }
  install_rsyslog || { apt-get update -qq >/dev/null && install_rsyslog; } ||
    log "rsyslog could not be installed: the forward cases that use it skip"
  if [ -n "$made_policy" ]; then rm -f "$policy"; fi
fi

# --- Chromium and playwright-core, for the browser test ----------------------
# The distribution's Chromium, driven by playwright-core installed from the
# lock file of tests/browser into the build root's node/ folder (never a
# browser of its own). Without either the browser test skips.
if ! have_pkg chromium; then
  log "installing chromium (for the browser test)"
  install_chromium() { DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends chromium >/dev/null; }
  install_chromium || { apt-get update -qq >/dev/null && install_chromium; } ||
    log "chromium could not be installed: the browser test skips"
fi
node_dir=$build_root/node
if ! cmp -s "$here/tests/browser/package-lock.json" "$node_dir/package-lock.json" ||
   [ ! -f "$node_dir/node_modules/playwright-core/package.json" ]; then
  log "installing the browser test's node packages"
  mkdir -p "$node_dir"
  cp "$here/tests/browser/package.json" "$here/tests/browser/package-lock.json" "$node_dir/"
  (cd "$node_dir" && npm ci --silent --ignore-scripts --no-audit --no-fund >/dev/null) ||
    log "playwright-core could not be installed: the browser test skips"
fi

# --- SQLite amalgamation for the Windows build ------------------------------
# Taken from one pinned release of an npm package that ships it, checked by
# its SHA-256 before use.
pin_file=$here/cmake/sqlite-amalgamation.pin
pkg_spec=$(sed -n 's/^package=//p' "$pin_file")
want_sha=$(sed -n 's/^sha256=//p' "$pin_file")
amal_dir=$build_root/deps/sqlite-amalgamation
if [ ! -f "$amal_dir/sqlite3.c" ] || [ "$(cat "$amal_dir/.sha256" 2>/dev/null)" != "$want_sha" ]; then
  log "fetching the SQLite amalgamation from $pkg_spec"
  tmp=$(mktemp -d)
  trap 'rm -rf "$tmp"' EXIT
  (cd "$tmp" && npm pack --silent "$pkg_spec" >/dev/null)
  tgz=$(ls "$tmp"/*.tgz)
  tar -xzf "$tgz" -C "$tmp" package/deps/sqlite3
  got_sha=$(cat "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" | sha256sum | cut -d' ' -f1)
  if [ "$got_sha" != "$want_sha" ]; then
    log "SHA-256 mismatch for the amalgamation: got $got_sha, want $want_sha"
    exit 1
  fi
  mkdir -p "$amal_dir"
  cp "$tmp/package/deps/sqlite3/sqlite3.c" "$tmp/package/deps/sqlite3/sqlite3.h" "$amal_dir/"
  echo "$want_sha" >"$amal_dir/.sha256"
fi

# --- 32-bit Wine prefix -----------------------------------------------------
export WINEPREFIX=$build_root/wineprefix WINEARCH=win32 WINEDEBUG=-all \
       WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  log "creating the 32-bit Wine prefix"
  wineboot -i >/dev/null 2>&1 || true
  # A crashing test program ends at once instead of starting the debugger.
  wine reg delete 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /f >/dev/null 2>&1 || true
  wineserver -w || true
fi
