#!/bin/sh
# Builds a consumer program against the installed tree the way a developer
# of the suite would, then runs it (it writes one event and reads it back).
# CFLAGS, when set, go to the Linux consumers' compiler.
#   consumer.sh pkgconfig    PREFIX LIBDIR WORK CC
#   consumer.sh find_package PREFIX WORK CC
#   consumer.sh mingw        PREFIX CC OBJDUMP RUNNER...   (the Windows host folder is PREFIX/bin)
#   consumer.sh msvc         PREFIX CLANG LLD_LINK OBJDUMP RUNNER...
set -eu
here=$(cd "$(dirname "$0")" && pwd)
mode=$1
shift

# The program's imports name kelmevtlog.dll: it is linked, not loaded by hand.
imports_library() {  # imports_library OBJDUMP EXE
  if ! "$1" -p "$2" | grep -qi 'DLL Name: kelmevtlog.dll'; then
    echo "$2 does not import kelmevtlog.dll"
    exit 1
  fi
}

case "$mode" in
  pkgconfig)
    prefix=$1 libdir=$2 work=$3 cc=$4
    rm -rf "$work" && mkdir -p "$work"
    export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
    # shellcheck disable=SC2046
    "$cc" -std=c99 -Wall -Wextra -pedantic -Werror ${CFLAGS:-} $(pkg-config --cflags kelmevtlog) \
      "$here/consumer.c" -o "$work/consumer" $(pkg-config --libs kelmevtlog) \
      "-Wl,-rpath,$(pkg-config --variable=libdir kelmevtlog)"
    "$work/consumer" pkgconfig ;;
  find_package)
    prefix=$1 work=$2 cc=$3
    rm -rf "$work"
    cmake -S "$here/find_package" -B "$work" -G Ninja -DCMAKE_C_COMPILER="$cc" \
      -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
    cmake --build "$work" >/dev/null
    "$work/consumer" find_package ;;
  mingw)
    prefix=$1 cc=$2 objdump=$3
    shift 3
    exe=$prefix/bin/mingw_consumer.exe
    "$cc" -std=c99 -Wall -Wextra -pedantic -Werror -static-libgcc -I"$prefix/include" \
      "$here/consumer.c" "$prefix/bin/libkelmevtlog.dll.a" -o "$exe"
    imports_library "$objdump" "$exe"
    (cd "$prefix/bin" && "$@" "$exe" mingw) ;;
  msvc)
    prefix=$1 clang=$2 lld_link=$3 objdump=$4
    shift 4
    exe=$prefix/bin/msvc_consumer.exe obj=$prefix/msvc_consumer.obj
    "$clang" --target=i686-pc-windows-msvc -ffreestanding -nostdlibinc -isystem "$here/msvc_include" \
      -I"$prefix/include" -O1 -Wall -Werror -c "$here/msvc_consumer.c" -o "$obj"
    "$lld_link" /nologo /nodefaultlib /subsystem:console /entry:msvc_consumer_entry \
      "/out:$exe" "$obj" "$prefix/bin/kelmevtlog.lib"
    imports_library "$objdump" "$exe"
    status=0
    (cd "$prefix/bin" && "$@" "$exe") || status=$?
    if [ "$status" -ne 0 ]; then
      echo "msvc_consumer: step $status of the round trip failed"
      exit 1
    fi
    echo "msvc_consumer: the event was written and read back" ;;
  *)
    echo "unknown mode $mode"
    exit 2 ;;
esac
