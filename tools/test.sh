#!/usr/bin/env bash
# Installs what is missing, checks the tree's layering and formatting, builds
# the normal tree (warnings are errors) and the ASan+UBSan tree, and runs
# every test in both.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)
tools/include-graph.py
tools/check-format.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRIMON_WERROR=ON
ninja -C build
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIRIMON_SANITIZE=ON
ninja -C build-asan
(cd build && ctest --output-on-failure -j "$jobs")
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")
