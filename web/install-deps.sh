#!/usr/bin/env bash
# Installs what building and testing the web page need on a Debian machine
# (as root, or through sudo): Debian's emscripten and the node modules its
# optimiser loads (node-acorn), node and npm where the machine has none,
# Chromium for the browser test, the VL Gothic face the page ships, cjpeg
# for the test pictures and ImageMagick for comparing PNG files.
set -euo pipefail
packages=(emscripten node-acorn binaryen chromium fonts-vlgothic libjpeg-turbo-progs imagemagick
  cmake ninja-build g++)
# A machine may bring its own node (and npm with it); Debian's is taken
# only where there is none.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
exec "$(dirname "$0")/../tools/install-missing.sh" "${packages[@]}"
