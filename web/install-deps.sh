#!/usr/bin/env bash
# Installs what building and testing the web page need on a Debian machine
# (as root, or through sudo): Debian's emscripten and the node modules its
# optimiser loads (node-acorn), node and npm where the machine has none,
# Chromium for the browser test, the VL Gothic face the page ships (and
# fonttools with brotli, which make its subset and WOFF2 forms), cjpeg
# for the test pictures and ImageMagick for comparing PNG files.
set -euo pipefail
packages=(emscripten node-acorn binaryen chromium fonts-vlgothic fonttools python3-brotli libjpeg-turbo-progs imagemagick
  cmake ninja-build g++)
# A machine may bring its own node (and npm with it); Debian's is taken
# only where there is none.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
