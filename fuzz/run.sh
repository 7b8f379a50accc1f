#!/usr/bin/env bash
# fuzz/run.sh SECONDS [JOBS]
# Builds the fuzz tree (build-fuzz/, clang with ASan + UBSan and libFuzzer)
# when needed, makes the seed corpus, and fuzzes the whole viewer for
# SECONDS with JOBS parallel workers (default 1). Fails on any crash,
# sanitizer report, leak, timeout (-timeout=1) or memory blow-up; what was
# found is left in build-fuzz/artifacts/. Assumes tools/install-deps.sh ran.
# Environment: KIRIMON_FUZZ_BUILD (default build-fuzz), KIRIMON_FUZZ_ARGS
# (more libFuzzer options).
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS [JOBS]}
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIRIMON_FUZZ_BUILD:-$root/build-fuzz}

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKIRIMON_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" fuzz_viewer

seed=$build/corpus-seed
corpus=$build/corpus # kept between runs; grows with what the fuzzer finds
artifacts=$build/artifacts
rm -rf "$seed"
"$root/fuzz/make-corpus.sh" "$seed"
mkdir -p "$corpus" "$artifacts"
rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}

# No single allocation of the machine (video memory: 4 MB at most) or of the
# program comes near 64 MB; one that does is a runaway size.
options=(-max_total_time="$seconds" -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=64 -dict="$root/fuzz/jpeg.dict"
    -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
    # Fork mode: one process per worker, coverage merged in the parent;
    # a crash, timeout or out-of-memory in any worker ends the run.
    options+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi
# shellcheck disable=SC2206
extra=(${KIRIMON_FUZZ_ARGS:-})
dirs=("$corpus" "$seed")
[ -d "$root/fuzz/seeds" ] && dirs+=("$root/fuzz/seeds")
status=0
"$build/fuzz/fuzz_viewer" "${options[@]}" "${extra[@]}" "${dirs[@]}" || status=$?

found=$(find "$artifacts" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    echo "fuzz/run.sh: the fuzzer failed (status $status)" >&2
    for f in $found; do
        echo "fuzz/run.sh: finding $f (replay: $build/fuzz/fuzz_viewer $f)" >&2
    done
    exit 1
fi
echo "fuzz/run.sh: no finding in $seconds s"
