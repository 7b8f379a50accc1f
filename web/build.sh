#!/usr/bin/env bash
# Builds the web page into the folder OUT, which any static web server can
# serve as it is (no special headers):
#   index.html kirimon.js style.css   the page
#   kirimon-module.js/.wasm           the viewer and its machine (emscripten)
#   kirimon-node.js/.wasm             the same under node, on the host's files
#   fonts/                            VL Gothic for the 98-side text screen
#   warmup.jpg                        drawn unseen once the page is loaded
# The emscripten tree is kept in KIRIMON_WEB_BUILD (build-web beside web/),
# so that a second build only recompiles what changed; libjpeg-turbo, from
# Debian's source package, is built there once (web/build-libjpeg.sh).
#
#   web/build.sh OUT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ $# -eq 1 ] || { echo "usage: web/build.sh OUT" >&2; exit 2; }
out=$1
"$here/install-deps.sh"

# Debian's emscripten runs its JavaScript optimiser (-O2 and above) with
# node and needs Debian's acorn, which lives outside node's own search path.
# (awk reads the whole list: a reader that stops early would end dpkg with
# SIGPIPE, which pipefail takes for a failure.)
acorn=$(dpkg -L node-acorn | awk '/\/acorn\/package.json$/ && !n++')
[ -n "$acorn" ] || { echo "web/build.sh: node-acorn's package.json not found" >&2; exit 1; }
export NODE_PATH="$(dirname "$(dirname "$acorn")")${NODE_PATH:+:$NODE_PATH}"

build=${KIRIMON_WEB_BUILD:-$root/build-web}
"$here/build-libjpeg.sh" "$build/libjpeg-turbo"
emcmake cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DKIRIMON_LIBJPEG="$build/libjpeg-turbo" >/dev/null
cmake --build "$build"

# The picture the page draws unseen once it is loaded (see warmUp in
# kirimon.js), drawn here by the benchmarks' photo maker: larger than video
# memory holds in mode 0, so that the EMS line store is exercised too.
mkdir -p "$build/tools"
[ "$build/tools/make_photo" -nt "$root/bench/make_photo.c" ] ||
  cc -O2 -o "$build/tools/make_photo" "$root/bench/make_photo.c" -lm
[ "$build/warmup.jpg" -nt "$build/tools/make_photo" ] ||
  "$build/tools/make_photo" 1600 1200 | cjpeg -quality 60 -outfile "$build/warmup.jpg"

mkdir -p "$out/fonts"
cp "$here/index.html" "$here/kirimon.js" "$here/style.css" "$out/"
cp "$build"/warmup.jpg "$build"/kirimon-module.js "$build"/kirimon-module.wasm "$build"/kirimon-node.js "$build"/kirimon-node.wasm "$out/"
cp /usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf "$out/fonts/"
cp /usr/share/doc/fonts-vlgothic/copyright "$out/fonts/VL-Gothic-copyright.txt"
echo "web/build.sh: the page is in $out"
