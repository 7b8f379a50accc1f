#!/usr/bin/env bash
# Fails when a C or C++ file of the tree is not as clang-format (with the
# tree's .clang-format) would write it; lists the files that differ.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' '*.c')
bad=()
for f in "${files[@]}"; do
  clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
  echo "clang-format would change: ${bad[*]}" >&2
  echo "(run: clang-format -i ${bad[*]})" >&2
  exit 1
fi
echo "clang-format: ${#files[@]} files as formatted"
