#!/usr/bin/env bash
# Builds Debian's libjpeg-turbo for the page's module with emscripten: the
# source package of the same version as the machine's libjpeg-turbo-progs
# (apt-get source, through the deb-src entries web/install-deps.sh adds),
# static, without SIMD (its SIMD is x86 and Arm assembly), with both the
# libjpeg and the TurboJPEG API. The page uses it only to re-encode a file
# losslessly, as the launcher does. Kept in DIR: a second build neither
# fetches nor compiles again.
#   DIR/source/   the unpacked source, with Debian's patches
#   DIR/build/    libjpeg.a, libturbojpeg.a and jconfig.h
#
#   web/build-libjpeg.sh DIR
set -euo pipefail
[ $# -eq 1 ] || { echo "usage: web/build-libjpeg.sh DIR" >&2; exit 2; }
mkdir -p "$1"
dir=$(cd "$1" && pwd)
version=$(dpkg-query -W -f='${source:Version}' libjpeg-turbo-progs)

if [ "$(cat "$dir/source.version" 2>/dev/null)" != "$version" ]; then
  rm -rf "$dir/source" "$dir/build" "$dir/fetch"
  mkdir -p "$dir/fetch"
  (cd "$dir/fetch" && apt-get source -q "libjpeg-turbo=$version" >/dev/null)
  unpacked=$(find "$dir/fetch" -mindepth 1 -maxdepth 1 -type d -name 'libjpeg-turbo-*')
  [ -f "$unpacked/CMakeLists.txt" ] || { echo "web/build-libjpeg.sh: no source unpacked" >&2; exit 1; }
  mv "$unpacked" "$dir/source"
  rm -rf "$dir/fetch"
  echo "$version" >"$dir/source.version"
fi

if [ ! -f "$dir/build/build.ninja" ]; then
  # CMake's check of a type's size reads the compiled test, which under
  # emscripten is JavaScript and gives nonsense (size_t of 9 bytes): the
  # sizes are given, those of wasm32. Only the libraries are built, not the
  # tools or the tests.
  emcmake cmake -S "$dir/source" -B "$dir/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DWITH_SIMD=0 -DREQUIRE_SIMD=0 -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DWITH_TURBOJPEG=1 \
    -DWITH_JAVA=0 -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4 >/dev/null
fi
cmake --build "$dir/build" --target jpeg-static turbojpeg-static
