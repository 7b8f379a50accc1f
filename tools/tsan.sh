#!/usr/bin/env bash
# Builds the tree with ThreadSanitizer (build-tsan/, -DKIRIMON_TSAN=ON) and
# runs the tests that drive the second core under it: the end-to-end runs
# (the viewer as a user runs it, with every front end; one core against two
# over broken files, restart markers, breaks and EMS failures; one core
# against four over restart intervals and speculative pieces), the
# decoder's tests and the mailbox's own. Any report fails the run: the
# in-process tests and every pc98 they start end with exit code 66 then.
# A few minutes on two cores. Assumes tools/install-deps.sh ran.
#
#   tools/tsan.sh [JOBS]
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-$(nproc)}
build="build-tsan"

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKIRIMON_TSAN=ON -DKIRIMON_WERROR=ON >/dev/null
ninja -C "$build" -j "$jobs" pc98 kirimon test_machine_worker test_decoder test_driver test_frontends

# Timing tests that hold a key for a wall-clock moment allow for a frame of
# the view taking longer than that moment here.
export KIRIMON_SLOW_BUILD=1
# tests/tsan.supp: what libraries built without ThreadSanitizer do among
# their own threads (Mesa's software GL under Xvfb).
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp ${TSAN_OPTIONS:-}"

# executable and test filter
suites=(
    "test_machine_worker *"
    "test_decoder *"
    "test_driver *"
    "test_frontends NoFrontEnd.*:*EndToEnd.*"
)
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0
for suite in "${suites[@]}"; do
    read -r executable filter <<<"$suite"
    # The suite in `jobs` shards side by side; a shard that hangs fails
    # after ten minutes.
    pids=()
    for ((shard = 0; shard < jobs; ++shard)); do
        (cd "$build" && GTEST_TOTAL_SHARDS=$jobs GTEST_SHARD_INDEX=$shard \
            timeout 600 "./$executable" --gtest_filter="$filter" >"$logs/$executable.$shard" 2>&1) &
        pids+=($!)
    done
    for ((shard = 0; shard < jobs; ++shard)); do
        if ! wait "${pids[$shard]}"; then
            echo "tools/tsan.sh: $executable (shard $shard of $jobs) failed:" >&2
            grep -E 'WARNING: ThreadSanitizer|FAILED|Failure' -A12 "$logs/$executable.$shard" | head -80 >&2
            failed=1
        fi
    done
    echo "tools/tsan.sh: $executable: $(cat "$logs/$executable".* | grep -c '^\[       OK \]') tests passed"
done
exit $failed
