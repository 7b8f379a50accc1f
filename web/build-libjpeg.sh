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

# CMake's check of a type's size reads the compiled test, which under
# emscripten is JavaScript and gives nonsense (size_t of 9 bytes): the
# sizes are given, those of wasm32. Only the libraries are built, not the
# tools or the tests. The Huffman encoders count bits with the clz
# instruction (USE_CLZ_INTRINSIC, libjpeg-turbo's choice on Arm) rather
# than two tables of 64 KB, which the page would download. A tree made with
# other options is made again.
options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_C_FLAGS=-DUSE_CLZ_INTRINSIC
  -DWITH_SIMD=0 -DREQUIRE_SIMD=0 -DENABLE_SHARED=0 -DENABLE_STATIC=1 -DWITH_TURBOJPEG=1
  -DWITH_JAVA=0 -DHAVE_SIZE_T=TRUE -DSIZE_T=4 -DHAVE_UNSIGNED_LONG=TRUE -DUNSIGNED_LONG=4)
if [ ! -f "$dir/build/build.ninja" ] || [ "$(cat "$dir/build/kirimon-options" 2>/dev/null)" != "${options[*]}" ]; then
  rm -rf "$dir/build"
  emcmake cmake -S "$dir/source" -B "$dir/build" -G Ninja "${options[@]}" >/dev/null
  echo "${options[*]}" >"$dir/build/kirimon-options"
fi
cmake --build "$dir/build" --target jpeg-static turbojpeg-static
