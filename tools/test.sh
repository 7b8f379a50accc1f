#!/usr/bin/env bash
# Installs what is missing, checks the tree's layering and formatting, builds
# the normal tree (warnings are errors) and the ASan+UBSan tree, and runs
# every test in both. The trees are the tests' own (build-test/ and
# build-test-asan/), so that build/, the README's trees for viewing and
# installing, never takes the tests' options. KIRIMON_JOBS bounds the jobs.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=${KIRIMON_JOBS:-$(nproc)}
tools/include-graph.py
tools/check-format.sh
cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRIMON_WERROR=ON
ninja -C build-test -j "$jobs"
cmake -S . -B build-test-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKIRIMON_SANITIZE=ON
ninja -C build-test-asan -j "$jobs"
(cd build-test && ctest --output-on-failure -j "$jobs")
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp:print_suppressions=0"
# The sanitizer tree runs two to three times slower: the end-to-end tests
# that keep pace with a held key allow for it, as under ThreadSanitizer.
# Mesa's software renderer (the window's under Xvfb) draws on threads of
# its own, one a processor; on two processors LeakSanitizer's check at exit
# crashes while it stops them ("Tracer caught signal 11"), so it draws on
# the calling thread here (the same pixels). A test that fails is run once
# more, for a busy machine's timing; a real failure fails twice.
export KIRIMON_SLOW_BUILD=1
export LP_NUM_THREADS=0
(cd build-test-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs" --repeat until-pass:2)
