#!/usr/bin/env bash
# Installs what is missing, builds if needed, draws the sample picture and
# shows it with the viewer on the default machine.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
if [ ! -x build/kirimon ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C build kirimon pc98
mkdir -p out
if [ ! -f out/sample.jpg ]; then
  python3 tools/make-sample.py out/sample.ppm
  cjpeg -quality 90 -outfile out/sample.jpg out/sample.ppm
fi
exec build/kirimon out/sample.jpg "$@"
