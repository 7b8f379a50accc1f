#!/usr/bin/env bash
# The web page's tests, against a native build (its pc98):
#   1. builds the page (web/build.sh) into OUT (build-web/page by default;
#      KIRIMON_WEB_BUILD moves build-web, as for web/build.sh)
#   2. checks the page's code page 932 iconv against the host's glibc
#   3. runs the node build (kept in the emscripten tree, not in OUT) beside
#      the native pc98 on a set of files and options (console bytes, exit codes, reports, video memory, screenshots)
#   4. runs the page in Debian's Chromium through puppeteer-core (npm ci
#      from web/package-lock.json): pictures at the key wait against the
#      native screenshots, console texts, keys, and the page's times
#   5. the page as a visitor meets it (web/test/visitor-test.mjs): a phone
#      with touch, desktop windows, the options controls, drop and paste,
#      the keyboard's reach, and a first load on a slow network
# Prints a summary and exits non-zero when anything failed.
#
#   web/test.sh NATIVE_BUILD_DIR [OUT]
# KIRIMON_WEB_DOCS=docs also writes the README's screenshots of the page.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
[ $# -ge 1 ] || { echo "usage: web/test.sh NATIVE_BUILD_DIR [OUT]" >&2; exit 2; }
native=$(cd "$1" && pwd) || exit 2
[ -x "$native/pc98" ] || { echo "web/test.sh: no pc98 in $native (build the native tree first)" >&2; exit 2; }
[ -x "$native/kirimon" ] || { echo "web/test.sh: no kirimon in $native (build the native tree first)" >&2; exit 2; }
build=${KIRIMON_WEB_BUILD:-$root/build-web}
out=${2:-$build/page}
work=$build/test
mkdir -p "$work"

passed=0
failed=0
step() { # name command...
  local name=$1
  shift
  echo "== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    echo "web/test.sh: FAILED: $name"
    failed=$((failed + 1))
  fi
}

step "build the page into $out" "$here/build.sh" "$out" || true
if [ $failed -ne 0 ]; then
  echo "web: 0 passed, 1 failed"
  exit 1
fi

cp932_check() {
  local generated=$build/generated
  g++ -std=c++20 -O2 -Wall -Wextra -I"$root" -I"$generated" -o "$work/check_cp932_table" \
    "$here/tools/check_cp932_table.cpp" "$root/machine/wasm/cp932_iconv.cpp" && "$work/check_cp932_table"
}
step "code page 932 iconv against glibc" cp932_check
step "draw the test pictures" "$here/test/make-fixtures.sh" "$work/fixtures"
step "node build against native pc98" "$here/test/compare-node.sh" "$native" "$build" "$work/fixtures" "$work/node"

browser_test() {
  (cd "$here" && npm ci --omit=dev --no-audit --no-fund --loglevel=error) &&
    node "$here/test/browser-test.mjs" "$native" "$out" "$work/fixtures" "$work/browser" ${KIRIMON_WEB_DOCS:+"$KIRIMON_WEB_DOCS"}
}
step "the page in Chromium" browser_test
step "the page as a visitor meets it" node "$here/test/visitor-test.mjs" "$native" "$out" "$work/fixtures" "$work/visitor" \
  ${KIRIMON_WEB_DOCS:+"$KIRIMON_WEB_DOCS"}

echo "web: $passed passed, $failed failed"
[ $failed -eq 0 ]
