#!/usr/bin/env bash
# fuzz/afl.sh SECONDS
# Fuzzes the same harness as fuzz/run.sh (fuzz_viewer.cpp) with AFL++
# (Debian's afl++) for SECONDS, outside CI: a second fuzzer with other
# mutations and another feedback finds what libFuzzer's may not. Builds
# build-afl/ (afl-clang-fast with ASan + UBSan, the harness driven through
# AFL++'s libFuzzer driver in persistent mode) when needed, starts from
# fuzz/corpus/ (or from build-afl/findings when it is there, -i -), and
# runs one afl-fuzz process. Prints the figures at the end and fails when
# anything crashed or hung; findings are in build-afl/findings/default/.
#
# Environment: KIRIMON_AFL_BUILD (default build-afl), KIRIMON_AFL_ARGS
# (more afl-fuzz options).
set -euo pipefail
seconds=${1:?usage: fuzz/afl.sh SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KIRIMON_AFL_BUILD:-$root/build-afl}
command -v afl-fuzz >/dev/null || { echo "fuzz/afl.sh: afl-fuzz missing (apt-get install afl++)" >&2; exit 1; }

if [ ! -f "$build/build.ninja" ]; then
    CC=afl-clang-fast CXX=afl-clang-fast++ cmake -S "$root" -B "$build" -G Ninja -DKIRIMON_FUZZ=ON \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
AFL_QUIET=1 ninja -C "$build" fuzz_viewer

findings=$build/findings
input=$root/fuzz/corpus
[ -d "$findings/default/queue" ] && input=-

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1:symbolize=0:allocator_may_return_null=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:abort_on_error=1:print_stacktrace=1}
# A shared machine: no processor of its own, no change to the system's core
# pattern or frequency governor, no screen.
export AFL_NO_AFFINITY=1 AFL_SKIP_CPUFREQ=1 AFL_I_DONT_CARE_ABOUT_MISSING_CRASHES=1 AFL_NO_UI=1
export AFL_SKIP_CRASHES=1 AFL_IGNORE_SEED_PROBLEMS=1
# shellcheck disable=SC2206
extra=(${KIRIMON_AFL_ARGS:-})
status=0
afl-fuzz -i "$input" -o "$findings" -x "$root/fuzz/jpeg.dict" -m none -t 1000 -V "$seconds" \
    "${extra[@]}" -- "$build/fuzz/fuzz_viewer" || status=$?

stats=$findings/default/fuzzer_stats
if [ ! -f "$stats" ]; then
    echo "fuzz/afl.sh: afl-fuzz wrote no statistics (status $status)" >&2
    exit 1
fi
grep -E '^(run_time|execs_done|execs_per_sec|corpus_count|corpus_found|saved_crashes|saved_hangs|bitmap_cvg|stability)' "$stats"
crashes=$(awk -F' *: *' '$1 == "saved_crashes" { print $2 }' "$stats")
hangs=$(awk -F' *: *' '$1 == "saved_hangs" { print $2 }' "$stats")
if [ "$status" -ne 0 ] || [ "${crashes:-0}" -ne 0 ] || [ "${hangs:-0}" -ne 0 ]; then
    echo "fuzz/afl.sh: findings in $findings/default/crashes and hangs (status $status)" >&2
    exit 1
fi
echo "fuzz/afl.sh: no finding in $seconds s"
