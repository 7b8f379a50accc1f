#!/usr/bin/env bash
# fuzz/run.sh SECONDS [JOBS]
# fuzz/run.sh --refresh [SECONDS [JOBS]]
# Builds the fuzz tree (build-fuzz/, clang with ASan + UBSan and libFuzzer)
# when needed and fuzzes the whole viewer for SECONDS with JOBS parallel
# workers (default 1), starting from the corpus kept in the repository
# (fuzz/corpus/), copied into a work corpus in the build tree
# (build-fuzz/corpus/, which keeps what the fuzzer adds). Fails on any
# crash, sanitizer report, leak, timeout (-timeout=1) or memory blow-up;
# what was found is left in build-fuzz/artifacts/. Assumes
# tools/install-deps.sh ran.
#
# --refresh makes the repository corpus anew: the seeds of
# fuzz/make-corpus.sh, the repository corpus and the work corpus are
# fuzzed for SECONDS (default 0: not at all), then minimised together
# (libFuzzer -merge=1, by edges) into fuzz/corpus/, to be committed.
#
# Environment: KIRIMON_FUZZ_BUILD (default build-fuzz), KIRIMON_FUZZ_ARGS
# (more libFuzzer options).
set -euo pipefail
refresh=0
if [ "${1:-}" = "--refresh" ]; then
    refresh=1
    shift
    seconds=${1:-0}
else
    seconds=${1:?usage: fuzz/run.sh SECONDS [JOBS] | fuzz/run.sh --refresh [SECONDS [JOBS]]}
fi
jobs=${2:-1}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIRIMON_FUZZ_BUILD:-$root/build-fuzz}

if [ ! -f "$build/build.ninja" ]; then
    CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DKIRIMON_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C "$build" fuzz_viewer

kept=$root/fuzz/corpus
corpus=$build/corpus # kept between runs; grows with what the fuzzer finds
artifacts=$build/artifacts
mkdir -p "$corpus" "$artifacts"
rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*
if [ -d "$kept" ]; then
    cp -n "$kept"/* "$corpus"/ 2>/dev/null || true
fi
dirs=("$corpus")
if [ "$refresh" -eq 1 ] || [ -z "$(ls -A "$corpus")" ]; then
    seed=$build/corpus-seed
    rm -rf "$seed"
    "$root/fuzz/make-corpus.sh" "$seed"
    dirs+=("$seed")
fi
[ -d "$root/fuzz/seeds" ] && dirs+=("$root/fuzz/seeds")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp:print_suppressions=0}

# No single allocation of the machine (video memory: 4 MB at most) or of the
# program comes near 64 MB; one that does is a runaway size.
# Inputs that run fast are chosen more often (-entropic_scale_per_exec_time):
# a few pictures of thousands of lines, kept for the EMS store's paths, take
# a hundred times as long as the rest.
options=(-timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=64 -dict="$root/fuzz/jpeg.dict"
    -entropic_scale_per_exec_time=1 -artifact_prefix="$artifacts/" -print_final_stats=1)
if [ "$jobs" -gt 1 ]; then
    # Fork mode: one process per worker, coverage merged in the parent;
    # a crash, timeout or out-of-memory in any worker ends the run.
    options+=(-fork="$jobs" -ignore_crashes=0 -ignore_timeouts=0 -ignore_ooms=0)
fi
# shellcheck disable=SC2206
extra=(${KIRIMON_FUZZ_ARGS:-})
status=0
if [ "$seconds" -gt 0 ]; then
    "$build/fuzz/fuzz_viewer" -max_total_time="$seconds" "${options[@]}" "${extra[@]}" "${dirs[@]}" || status=$?
fi

found=$(find "$artifacts" -maxdepth 1 -type f \
    \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | sort)
if [ "$status" -ne 0 ] || [ -n "$found" ]; then
    echo "fuzz/run.sh: the fuzzer failed (status $status)" >&2
    for f in $found; do
        echo "fuzz/run.sh: finding $f (replay: $build/fuzz/fuzz_viewer $f)" >&2
    done
    exit 1
fi
if [ "$refresh" -eq 1 ]; then
    merged=$build/corpus-merged
    rm -rf "$merged"
    mkdir -p "$merged" "$kept"
    # Minimised by edges alone (-use_counters=0): an input is kept for an
    # edge no smaller one reaches, not for each count of a loop, which keeps
    # the corpus to a few hundred inputs; the counts come back within
    # seconds of fuzzing from it.
    "$build/fuzz/fuzz_viewer" -merge=1 -use_counters=0 -timeout=1 -rss_limit_mb=2048 -malloc_limit_mb=64 \
        -artifact_prefix="$artifacts/" "$merged" "$kept" "${dirs[@]}"
    rm -rf "$kept"
    mkdir -p "$kept"
    cp "$merged"/* "$kept"/
    echo "fuzz/run.sh: fuzz/corpus now holds $(find "$kept" -type f | wc -l) inputs," \
        "$(du -sh "$kept" | cut -f1)"
    exit 0
fi
echo "fuzz/run.sh: no finding in $seconds s"
