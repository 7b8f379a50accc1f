#!/usr/bin/env bash
# Builds the web page into the folder OUT, which any static web server can
# serve as it is (no special headers). OUT holds only what the page loads:
#   index.html kirimon.js style.css   the page
#   kirimon-launcher.js/.wasm         the viewer and its machine (emscripten)
#                                     with the kirimon launcher's rules,
#                                     fetched after the first picture
#   kirimon-module.js/.wasm           the program alone, for the page's own
#                                     pictures until the other has come
#   kirimon-reencoder.js/.wasm        the lossless re-encoding (libjpeg-turbo),
#                                     fetched only for a file that needs it
#   samples/                          the first view's three pictures and
#                                     their thumbnails, drawn here
#   fonts/                            VL Gothic for the 98-side text screen:
#                                     the subset the viewer's own messages
#                                     need, and the whole face for other text
#   help.txt                          kirimon's English help (-h, --help)
#   warmup.jpg                        drawn unseen after the first picture
# The emscripten tree is kept in KIRIMON_WEB_BUILD (build-web beside web/),
# so that a second build only recompiles what changed; libjpeg-turbo, from
# Debian's source package, is built there once (web/build-libjpeg.sh), and
# the node build of the launcher (kirimon-node.js/.wasm, for
# web/test/compare-node.sh) stays there too.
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

# Remade when its sources are newer than it.
stale() { # target source...
  local target=$1 source
  shift
  [ -s "$target" ] || return 0
  for source; do [ "$source" -nt "$target" ] && return 0; done
  return 1
}

# The pictures are drawn by the benchmarks' photo maker.
mkdir -p "$build/tools" "$build/samples"
photo=$build/tools/make_photo
stale "$photo" "$root/bench/make_photo.c" && cc -O2 -o "$photo" "$root/bench/make_photo.c" -lm
draw() { # file width height cjpeg-options...
  local file=$1 width=$2 height=$3
  shift 3
  stale "$file" "$photo" && "$photo" "$width" "$height" | cjpeg "$@" -outfile "$file"
  return 0
}
# The picture the page draws unseen (see warmUp in kirimon.js): larger than
# video memory holds in mode 0, so that the EMS line store is exercised too.
draw "$build/warmup.jpg" 1600 1200 -quality 60
# The first view's samples: a photo at the screen's size, a tall picture to
# scroll over, and a 12-megapixel photo (opened with -m6), each with a
# thumbnail of its own for its button.
draw "$build/samples/photo.jpg" 640 400 -quality 75
draw "$build/samples/tall.jpg" 640 1800 -quality 80 -sample 1x1
draw "$build/samples/big.jpg" 4000 3000 -quality 75
for sample in photo tall big; do
  thumb=$build/samples/$sample-thumb.jpg
  stale "$thumb" "$build/samples/$sample.jpg" &&
    convert "$build/samples/$sample.jpg" -thumbnail 128x80^ -gravity center -extent 128x80 \
      -strip -quality 70 "$thumb"
done

# kirimon's English help, from the launcher's own text.
stale "$build/help.txt" "$root/host/kirimon_help.cpp" "$here/tools/print_help.cpp" && {
  version=$(sed -n 's/^project(kirimon VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
  c++ -std=c++20 -O1 -I"$root" ${version:+-DKIRIMON_VERSION="\"$version\""} -o "$build/tools/print_help" \
    "$here/tools/print_help.cpp" "$root/host/kirimon_help.cpp"
  "$build/tools/print_help" >"$build/help.txt"
}

# The text screen's face in two parts (web/tools/font_ranges.py): the
# characters of the viewer's own messages, ASCII and the kana, fetched once
# the first picture is shown, and the whole face as WOFF2, fetched only for
# text that the subset lacks (such as a file's name in kanji).
face=/usr/share/fonts/truetype/vlgothic/VL-Gothic-Regular.ttf
mkdir -p "$build/fonts"
stale "$build/fonts/ranges.json" "$here/tools/font_ranges.py" "$root/core/messages.h" &&
  python3 "$here/tools/font_ranges.py" "$build/fonts/subset.txt" "$build/fonts/ranges.json" "$root/core/messages.h"
stale "$build/fonts/VL-Gothic-subset.woff2" "$build/fonts/ranges.json" "$face" &&
  /usr/bin/pyftsubset "$face" --unicodes-file="$build/fonts/subset.txt" --flavor=woff2 \
    --layout-features='*' --output-file="$build/fonts/VL-Gothic-subset.woff2"
stale "$build/fonts/VL-Gothic-Regular.woff2" "$face" &&
  /usr/bin/pyftsubset "$face" --unicodes='*' --glyphs='*' --flavor=woff2 --layout-features='*' \
    --notdef-outline --name-IDs='*' --name-languages='*' --output-file="$build/fonts/VL-Gothic-Regular.woff2"

# What an older layout put there and the page no longer loads.
rm -f "$out"/kirimon-node.js "$out"/kirimon-node.wasm "$out"/fonts/VL-Gothic-Regular.ttf
mkdir -p "$out/fonts" "$out/samples"
cp "$here/index.html" "$here/style.css" "$out/"
# The script as the page serves it: without its comments and indentation.
python3 "$here/tools/lean_script.py" "$here/kirimon.js" "$out/kirimon.js"
cp "$build"/warmup.jpg "$build"/help.txt "$build"/kirimon-module.js "$build"/kirimon-module.wasm \
  "$build"/kirimon-launcher.js "$build"/kirimon-launcher.wasm \
  "$build"/kirimon-reencoder.js "$build"/kirimon-reencoder.wasm "$out/"
cp "$build"/samples/*.jpg "$out/samples/"
cp "$build"/fonts/*.woff2 "$build"/fonts/ranges.json "$out/fonts/"
cp /usr/share/doc/fonts-vlgothic/copyright "$out/fonts/VL-Gothic-copyright.txt"
echo "web/build.sh: the page is in $out"
