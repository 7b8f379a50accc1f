#!/usr/bin/env bash
# Lighthouse on the web page, outside CI (three runs take about a minute):
# builds the page into OUT (build-web/page by default), installs the test
# modules with Lighthouse (npm ci from web/package-lock.json) and prints the
# median score of each category over three runs on Lighthouse's default
# mobile profile, in Debian's Chromium; the reports go to build-web/lighthouse.
#
#   web/tools/lighthouse.sh [OUT]
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
root=$(dirname "$here")
build=${KIRIMON_WEB_BUILD:-$root/build-web}
out=${1:-$build/page}
"$here/build.sh" "$out"
(cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
node "$here/tools/lighthouse.mjs" "$out" "$build/lighthouse" 3
