#!/usr/bin/env bash
# Runs two builds of the viewer over the same matrix of pictures and options
# and reports every run whose observable behaviour differs: stdout bytes, exit
# code, the --report JSON, the whole --vram-dump, the screenshots of the runs
# that view with a key script, and stderr.
#
#   tools/compare-builds.sh BEFORE_BIN_DIR AFTER_BIN_DIR [WORKDIR]
#
# Each BIN_DIR holds a pc98 executable (a build/ or build-test/ directory). WORKDIR (a new
# temporary directory by default) receives the fixtures, the run list
# (runs.tsv), the results (results.tsv) and, in runs/ID/{before,after}, the
# outputs of every run that differed; its fixtures/, runs/ and results/ are
# made afresh. Exit 0 when no run differs, 1 when some do, 2 on a usage or
# set-up error.
#
# The fixtures are drawn by tools/compare_builds.py and encoded with cjpeg:
# 4:2:0, 4:2:2, 4:4:4 and grey pictures, restart intervals, pictures 5000 and
# 2600 pixels wide, one 5000 lines tall (parked in EMS), files of two and
# three pictures for -y, and malformed byte edits (truncated, a broken
# marker, a progressive frame type, restart markers out of order, an empty
# file, a missing file). Every file runs in modes 0 1 2 3 5 6 8, at left
# offsets 0 1 -7 100 3000 -3000, with no width limit, -l640 and -l2044,
# with and without -y; smaller sets add -i0/-i2, key scripts with -w1,
# monitor types and -c, smaller machines (video memory, EMS, far heap) and
# wildcards.
#
# Environment: JOBS (parallel runs, nproc by default), SHOWN (differing runs
# described in the summary, 8), KEEP=1 (keep the outputs of identical runs
# too), RUN_TIMEOUT (seconds per run, 120), CORES (the machine's --cores=N
# for both builds; their default cores when unset).
#
# Video-memory dumps and screenshots are compared by file bytes: the machine
# writes them with libpng's simplified API, which writes no time stamp and
# chooses filters and compression from the pixels alone, so with one libpng
# equal pixels give equal files. For the differing runs it shows, the summary
# decodes both PNGs and tells how many pixels differ and where the first is
# (or that only the encoding differs).
set -euo pipefail

usage() {
    sed -n '2,/^set -euo/p' "$0" | sed -e '/^set -euo/d' -e 's/^# \{0,1\}//' >&2
    exit 2
}
[ $# -ge 2 ] && [ $# -le 3 ] || usage
tools_dir=$(cd "$(dirname "$0")" && pwd)
executable() {
    if [ -d "$1" ] && [ -x "$1/pc98" ]; then
        echo "$(cd "$1" && pwd)/pc98"
    else
        echo "compare-builds: no executable pc98 in $1" >&2
        exit 2
    fi
}
before=$(executable "$1")
after=$(executable "$2")
command -v cjpeg >/dev/null || {
    echo "compare-builds: cjpeg is missing (apt-get install libjpeg-turbo-progs, or tools/install-deps.sh)" >&2
    exit 2
}
if [ $# -eq 3 ]; then
    work=$3
    mkdir -p "$work"
    work=$(cd "$work" && pwd)
else
    work=$(mktemp -d /tmp/compare-builds.XXXXXX)
fi
jobs=${JOBS:-$(nproc)}
shown=${SHOWN:-8}

fixtures=$work/fixtures
runs=$work/runs
results=$work/results
rm -rf "$fixtures" "$runs" "$results" "$work/results.tsv" "$work/runs.tsv"
mkdir -p "$fixtures" "$runs" "$results"

start=$(date +%s.%N)
python3 "$tools_dir/compare_builds.py" fixtures "$fixtures"
# The pictures drawn for cjpeg go away, so that wildcard runs see only the JPEG files.
rm -rf "$fixtures/src"
python3 "$tools_dir/compare_builds.py" runs "$fixtures" >"$work/runs.tsv"
made=$(date +%s.%N)

# One run on both builds; writes its result line to results/ID:
#   id, same|differ, exit code before, what differed, machine options,
#   program options, file
# shellcheck disable=SC2317 # called through xargs
run_one() {
    local line=$1 id machine program name shots side bin dir
    IFS='|' read -r id machine program name shots <<<"$line"
    for side in before after; do
        if [ "$side" = before ]; then bin=$BEFORE_PC98; else bin=$AFTER_PC98; fi
        dir=$RUNS_DIR/$id/$side
        mkdir -p "$dir"
        local shot_option=()
        [ "$shots" = 1 ] && shot_option=("--screenshot=$dir/shot-%03d.png")
        # Word splitting of $machine and $program is wanted: options hold no spaces.
        # shellcheck disable=SC2086
        (cd "$FIXTURES_DIR" && exec timeout -k 10 "$RUN_TIMEOUT" "$bin" --display=none $CORES_OPTION $machine "${shot_option[@]}" \
            --report="$dir/report.json" --vram-dump="$dir/vram.png" -- $program "$name") \
            >"$dir/stdout" 2>"$dir/stderr" </dev/null && echo 0 >"$dir/rc" || echo $? >"$dir/rc"
        # The dump's path appears in the machine's own messages; both builds get the same text.
        [ -s "$dir/stderr" ] && sed -i "s|$dir/|OUT/|g" "$dir/stderr"
    done
    local b=$RUNS_DIR/$id/before a=$RUNS_DIR/$id/after what=() notes=() f rc_b rc_a
    rc_b=$(cat "$b/rc")
    rc_a=$(cat "$a/rc")
    same_file() { # both missing, or both present with equal bytes
        if [ -e "$1" ] && [ -e "$2" ]; then cmp -s "$1" "$2"; else [ ! -e "$1" ] && [ ! -e "$2" ]; fi
    }
    [ "$rc_b" = "$rc_a" ] || what+=("exit code $rc_b vs $rc_a")
    same_file "$b/stdout" "$a/stdout" || what+=(stdout)
    same_file "$b/report.json" "$a/report.json" || what+=(report)
    same_file "$b/vram.png" "$a/vram.png" || what+=(vram)
    if [ "$shots" = 1 ]; then
        local listed_b listed_a
        listed_b=$(cd "$b" && ls shot-*.png 2>/dev/null | tr '\n' ' ' || true)
        listed_a=$(cd "$a" && ls shot-*.png 2>/dev/null | tr '\n' ' ' || true)
        if [ "$listed_b" != "$listed_a" ]; then
            what+=("screenshots ($(wc -w <<<"$listed_b") vs $(wc -w <<<"$listed_a"))")
        else
            for f in $listed_b; do
                same_file "$b/$f" "$a/$f" || {
                    what+=("screenshot $f")
                    break
                }
            done
        fi
    fi
    same_file "$b/stderr" "$a/stderr" || what+=(stderr)
    [ "$rc_b" = 124 ] || [ "$rc_b" = 137 ] && notes+=("timed out before")
    [ "$rc_a" = 124 ] || [ "$rc_a" = 137 ] && notes+=("timed out after")
    local verdict=same joined=""
    if [ ${#what[@]} -gt 0 ]; then
        verdict=differ
        joined=$(printf '%s, ' "${what[@]}")
        joined=${joined%, }
    elif [ "$KEEP" != 1 ]; then
        rm -rf "${RUNS_DIR:?}/$id"
    fi
    [ ${#notes[@]} -gt 0 ] && joined="$joined${joined:+; }${notes[*]}"
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$id" "$verdict" "$rc_b" "$joined" "$machine" "$program" \
        "$name" >"$RESULTS_DIR/$id"
}
export -f run_one
export BEFORE_PC98=$before AFTER_PC98=$after RUNS_DIR=$runs FIXTURES_DIR=$fixtures RESULTS_DIR=$results
export KEEP=${KEEP:-0} RUN_TIMEOUT=${RUN_TIMEOUT:-120} CORES_OPTION=${CORES:+--cores=$CORES}

total=$(wc -l <"$work/runs.tsv")
echo "compare-builds: $total runs of $before and $after${CORES:+ on $CORES cores}, $jobs at a time, in $work"
xargs -a "$work/runs.tsv" -d '\n' -n 1 -P "$jobs" bash -c 'run_one "$1"' _
finished=$(date +%s.%N)

# Details of the first differing runs, into runs/ID/details: the first
# differing stdout lines, the report fields, and the pixels of the dumps and
# screenshots.
describe() (
    set +e
    local id=$1 b=$runs/$1/before a=$runs/$1/after out=() f
    if ! cmp -s "$b/stdout" "$a/stdout"; then
        out+=("stdout: $(python3 "$tools_dir/compare_builds.py" textdiff "$b/stdout" "$a/stdout")")
    fi
    if [ -e "$b/report.json" ] && [ -e "$a/report.json" ] && ! cmp -s "$b/report.json" "$a/report.json"; then
        out+=("report: $(diff "$b/report.json" "$a/report.json" | grep '^[<>]' | tr -s ' ' | tr '\n' ' ')")
    fi
    if [ -e "$b/vram.png" ] && [ -e "$a/vram.png" ] && ! cmp -s "$b/vram.png" "$a/vram.png"; then
        out+=("vram: $(python3 "$tools_dir/compare_builds.py" pngdiff "$b/vram.png" "$a/vram.png")")
    fi
    for f in "$b"/shot-*.png; do
        [ -e "$f" ] && [ -e "$a/${f##*/}" ] && ! cmp -s "$f" "$a/${f##*/}" || continue
        out+=("${f##*/}: $(python3 "$tools_dir/compare_builds.py" pngdiff "$f" "$a/${f##*/}")")
        break
    done
    if ! cmp -s "$b/stderr" "$a/stderr"; then
        out+=("stderr: $(python3 "$tools_dir/compare_builds.py" textdiff "$b/stderr" "$a/stderr")")
    fi
    out+=("outputs: $runs/$id/{before,after}")
    printf '%s\n' "${out[@]}" >"$runs/$id/details"
)
find "$results" -type f -exec cat {} + | sort >"$work/results.tsv"
awk -F '\t' -v n="$shown" '$2 == "differ" && shown++ < n { print $1 }' "$work/results.tsv" | while read -r id; do
    describe "$id"
done

status=0
python3 "$tools_dir/compare_builds.py" summary "$work" "$shown" || status=$?
awk -v s="$start" -v m="$made" -v f="$finished" -v n="$total" -v j="$jobs" 'BEGIN {
    printf "time: fixtures %.1f s, %d runs on both builds %.1f s (%d jobs, %.1f ms a run pair)\n",
        m - s, n, f - m, j, n ? 1000 * (f - m) / n : 0 }'
[ "$status" -le 1 ] || exit 2
exit "$status"
