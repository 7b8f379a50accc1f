#!/usr/bin/env bash
# Installs what building and testing the web page need on a Debian machine
# (as root, or through sudo): Debian's emscripten and the node modules its
# optimiser loads (node-acorn), node and npm where the machine has none,
# Chromium for the browser test, the VL Gothic face the page ships (and
# fonttools with brotli, which make its subset and WOFF2 forms), cjpeg
# for the test pictures and ImageMagick for comparing PNG files; and the
# source of Debian's libjpeg-turbo, which the page's module is built with
# (web/build-libjpeg.sh), through a deb-src twin of the machine's entries.
set -euo pipefail
packages=(emscripten node-acorn binaryen chromium fonts-vlgothic fonttools python3-brotli libjpeg-turbo-progs imagemagick
  cmake ninja-build g++ dpkg-dev)
# A machine may bring its own node (and npm with it); Debian's is taken
# only where there is none.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
"$(dirname "$0")/../tools/install-missing.sh" "${packages[@]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# apt-get source needs deb-src entries. Where apt knows no source for
# libjpeg-turbo, each "Types: deb" stanza of the machine's deb822 lists (as
# Debian bookworm has them) gets a deb-src twin in a file of our own, made
# once; a machine that lists its sources otherwise is left as it is.
if ! apt-cache showsrc libjpeg-turbo 2>/dev/null | grep -q '^Package: libjpeg-turbo'; then
  twin=/etc/apt/sources.list.d/kirimon-deb-src.sources
  if [ ! -e "$twin" ]; then
    stanzas=$(awk -v RS= -v ORS='\n\n' '/(^|\n)Types:[^\n]*deb/ && !/deb-src/ {
      sub(/Types:[^\n]*/, "Types: deb-src"); print }' /etc/apt/sources.list.d/*.sources 2>/dev/null)
    if [ -z "$stanzas" ] && [ -r /etc/apt/sources.list ]; then
      stanzas=$(sed -n 's/^deb \(.*\)$/deb-src \1/p' /etc/apt/sources.list)
      twin=/etc/apt/sources.list.d/kirimon-deb-src.list
    fi
    [ -n "$stanzas" ] || { echo "web/install-deps.sh: no apt sources to add deb-src entries for" >&2; exit 1; }
    printf '%s\n' "$stanzas" | $sudo tee "$twin" >/dev/null
  fi
  $sudo apt-get update
fi
