#!/usr/bin/env bash
# Installs what building and testing need on a Debian machine (as root, or
# through sudo when it is there).
set -euo pipefail
packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config libgtest-dev libgmock-dev
  libbenchmark-dev libpng-dev libsdl2-dev libsdl2-ttf-dev libjpeg-turbo-progs libjpeg62-turbo-dev libturbojpeg0-dev libstb-dev
  imagemagick xvfb xdotool tmux fonts-vlgothic clang-format python3 libchafa-dev zlib1g-dev
  libx11-dev libxext-dev x11-apps x11-utils xterm kitty dpkg-dev man-db afl++)
exec "$(dirname "$0")/install-missing.sh" "${packages[@]}"
