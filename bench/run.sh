#!/usr/bin/env bash
# Whole-process timings of the viewer beside libjpeg-turbo's djpeg and
# stb_image, on photo-like pictures of about 12 and 24 megapixels (4:2:0,
# 4:4:4 and greyscale, quality 90) drawn at run time, and the start of the
# process on a 16 x 16 picture.
#
#   bench/run.sh [-r ROUNDS] [-q] [-c CPU,CPU[,CPU...]] [-b KIRIMON] [-n] [-x]
#
#   -r ROUNDS   timed rounds (default 11); every round runs every case once,
#               so the cases alternate and share the machine's moods
#   -q          the 12-megapixel pictures only
#   -c A,B,...  the host processors to pin to (default: the first two this
#               process may run on); with more than two, every case also
#               runs pinned to all of them (the viewer's default cores)
#   -b KIRIMON  another kirimon executable (an earlier build) timed beside
#               this one, as "before"
#   -n          run every case at nice -20 (root), so that other work on a
#               busy machine takes less from the cases
#   -x          also a 10000 x 10000 photo (4:2:0)
#
# Builds kirimon (Release: -O3, no -march beyond the x86-64 baseline, SSE2)
# in build-bench/ and the small helpers beside it. Every case runs twice:
# pinned to processor A alone (the viewer then decodes on one core) and to
# A and B (two cores), both sides of every ratio pinned alike. It prints for
# each picture and case the median and the least wall time, the median CPU
# time (user + system), the ratio of the medians to the case's reference
# and the same ratio of the least times (which a busy machine disturbs
# least), and the peak resident memory of the process. The references:
#   -m0, -m3   djpeg -crop 2044xH+0+0: a picture wider than 2044 pixels is
#              drawn only as far as video memory reaches (the like-for-like
#              work), and this crops djpeg's output the same way
#   -m8        djpeg -scale 1/8
#   djpeg -crop, stb_image   plain djpeg
# and for the start on a 16 x 16 picture the ratio is of the CPU times.
# The viewer runs as `kirimon -w0 -i0 -mN` on the default machine, with no
# display server and no terminal, so no front end is opened.
set -euo pipefail

rounds=11
quick=0
huge=0
cpus=""
before=""
nice_prefix=()
while getopts "r:qc:b:nx" option; do
    case $option in
    r) rounds=$OPTARG ;;
    q) quick=1 ;;
    c) cpus=$OPTARG ;;
    b) before=$(cd "$(dirname "$OPTARG")" && pwd)/$(basename "$OPTARG") ;;
    n) nice_prefix=(nice -n -20) ;;
    x) huge=1 ;;
    *)
        sed -n '2,23p' "$0"
        exit 2
        ;;
    esac
done

here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$repo/build-bench
tools=$build/bench-tools
photos=$build/photos
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

for tool in cjpeg djpeg cmake ninja cc taskset; do
    command -v $tool >/dev/null || {
        echo "run.sh: $tool is missing" >&2
        exit 1
    }
done
if [ -n "$before" ] && [ ! -x "$before" ]; then
    echo "run.sh: $before is not an executable" >&2
    exit 1
fi

# The two processors: given, or the first two of this process's affinity.
if [ -z "$cpus" ]; then
    cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0))[:2])))')
fi
one_cpu=${cpus%%,*}
two_cpus=$(cut -d, -f1-2 <<<"$cpus")
if [ "$one_cpu" = "$cpus" ]; then
    echo "run.sh: two processors are needed (-c A,B); this process may use only $cpus" >&2
    exit 1
fi

echo "== building kirimon (Release) in $build"
cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
ninja -C "$build" kirimon >/dev/null
kirimon=$build/kirimon

mkdir -p "$tools" "$photos"
cc -O2 -Wall -Wextra -o "$tools/make_photo" "$here/make_photo.c" -lm
cc -O2 -Wall -Wextra -o "$tools/measure" "$here/measure.c"
have_stb=0
if [ -f /usr/include/stb/stb_image.h ]; then
    cc -O2 -w -o "$tools/stb_decode" "$here/stb_decode.c" -lm
    have_stb=1
else
    echo "run.sh: /usr/include/stb/stb_image.h missing (Debian's libstb-dev): no stb_image case" >&2
fi

# name width height cjpeg-sampling (grey: a PGM source and -grayscale)
# [restart interval]
pictures=(
    "start16 16 16 2x2"
    "photo12_420 4000 3000 2x2"
    "photo12_444 4000 3000 1x1"
    "photo12_grey 4000 3000 grey"
    "photo12_420r 4000 3000 2x2 1"
    "photo12_444r 4000 3000 1x1 1"
    "photo12_greyr 4000 3000 grey 1"
)
[ $huge = 1 ] && pictures+=("photo100_420 10000 10000 2x2")
if [ $quick = 0 ]; then
    pictures+=(
        "photo24_420 6000 4000 2x2"
        "photo24_444 6000 4000 1x1"
        "photo24_grey 6000 4000 grey"
    )
fi

echo "== drawing the pictures in $photos"
for entry in "${pictures[@]}"; do
    read -r name width height sampling restart <<<"$entry"
    jpeg=$photos/$name.jpg
    if [ -s "$jpeg" ] && [ "$jpeg" -nt "$here/make_photo.c" ]; then
        continue
    fi
    restart_option=()
    [ -n "${restart:-}" ] && restart_option=(-restart "$restart")
    if [ "$sampling" = grey ]; then
        "$tools/make_photo" "$width" "$height" -g | cjpeg -quality 90 -grayscale "${restart_option[@]}" -outfile "$jpeg"
    else
        "$tools/make_photo" "$width" "$height" | cjpeg -quality 90 -sample "$sampling" "${restart_option[@]}" -outfile "$jpeg"
    fi
done

height_of() { # picture name
    local entry name width height
    for entry in "${pictures[@]}"; do
        read -r name width height _ <<<"$entry"
        [ "$name" = "$1" ] && echo "$height" && return
    done
}

# Cases of each picture, and their commands (run in $photos, the file name
# appended).
cases_of() { # picture name
    if [ "$1" = start16 ]; then
        echo "djpeg m3"
        [ -n "$before" ] && echo "before3"
        return
    fi
    local list="djpeg djpeg_crop djpeg8 m0 m3 m8"
    [ -n "$before" ] && list="$list before0 before3 before8"
    [ $have_stb = 1 ] && list="$list stb"
    echo "$list"
}
command_of() { # case picture
    case $1 in
    djpeg) echo "djpeg -outfile /dev/null" ;;
    djpeg_crop) echo "djpeg -crop 2044x$(height_of "$2")+0+0 -outfile /dev/null" ;;
    djpeg8) echo "djpeg -scale 1/8 -outfile /dev/null" ;;
    m0 | m3 | m8) echo "$kirimon -w0 -i0 -${1}" ;;
    before0 | before3 | before8) echo "$before -w0 -i0 -m${1#before}" ;;
    stb) echo "$tools/stb_decode" ;;
    esac
}
label_of() {
    case $1 in
    djpeg) echo "djpeg" ;;
    djpeg_crop) echo "djpeg -crop 2044xH" ;;
    djpeg8) echo "djpeg -scale 1/8" ;;
    m0 | m3 | m8) echo "kirimon -${1}" ;;
    before0 | before3 | before8) echo "before -m${1#before}" ;;
    stb) echo "stb_image" ;;
    esac
}
reference_of() { # case picture
    if [ "$2" = start16 ]; then
        echo djpeg
        return
    fi
    case $1 in
    m0 | m3 | before0 | before3) echo djpeg_crop ;;
    m8 | before8) echo djpeg8 ;;
    *) echo djpeg ;;
    esac
}

cd "$photos"
unset DISPLAY WAYLAND_DISPLAY
run_case() { # pinning picture case
    local pin=$1 name=$2 case=$3
    # shellcheck disable=SC2046
    "${nice_prefix[@]}" taskset -c "$pin" "$tools/measure" $(command_of "$case" "$name") "$name.jpg" \
        >>"$results/$pin.$name.$case"
}

pinnings=("$one_cpu" "$two_cpus")
[ "$two_cpus" != "$cpus" ] && pinnings+=("$cpus")
echo "== one untimed round, then $rounds timed rounds, pinned to $one_cpu and to $cpus"
for pin in "${pinnings[@]}"; do
    for entry in "${pictures[@]}"; do
        read -r name _ <<<"$entry"
        for case in $(cases_of "$name"); do
            run_case "$pin" "$name" "$case"
            : >"$results/$pin.$name.$case"
        done
    done
done
for ((round = 1; round <= rounds; ++round)); do
    for pin in "${pinnings[@]}"; do
        for entry in "${pictures[@]}"; do
            read -r name _ <<<"$entry"
            for case in $(cases_of "$name"); do
                run_case "$pin" "$name" "$case"
            done
        done
    done
done

median() { # column file
    awk -v c="$1" '{ print $c }' "$2" | sort -g | awk '{ v[NR] = $1 } END {
        if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
peak() { # column file
    awk -v c="$1" 'BEGIN { m = 0 } $c > m { m = $c } END { print m }' "$2"
}
least() { # column file
    awk -v c="$1" 'NR == 1 || $c < m { m = $c } END { print m }' "$2"
}
ms() { awk -v t="$1" 'BEGIN { printf "%.1f", t * 1000 }'; }
ms2() { awk -v t="$1" 'BEGIN { printf "%.2f", t * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "machine: $(nproc) cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "kirimon: $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$repo" diff --quiet 2>/dev/null || echo ' (modified)'), Release"
[ -n "$before" ] && echo "before: $before"
echo "$rounds interleaved rounds; ratio = case / its reference (-m0, -m3: djpeg -crop 2044xH+0+0;"
echo "-m8: djpeg -scale 1/8; the 16 x 16 start: of the CPU times), of the medians and of the least"
echo "times; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
failed=0
for pin in "${pinnings[@]}"; do
    echo
    if [ "$pin" = "$one_cpu" ]; then
        echo "-- pinned to processor $pin: one core"
    else
        echo "-- pinned to processors $pin: $(tr ',' '\n' <<<"$pin" | wc -l) cores"
    fi
    printf '%-13s %4s  %-20s %9s %8s %8s %6s %6s %9s\n' picture MB case "median ms" "least" "cpu ms" ratio "least" "peak RSS"
    for entry in "${pictures[@]}"; do
        read -r name _ <<<"$entry"
        size=$(awk -v b="$(stat -c %s "$name.jpg")" 'BEGIN { printf "%.1f", b / 1048576 }')
        for case in $(cases_of "$name"); do
            file=$results/$pin.$name.$case
            if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$file"; then
                echo "run.sh: $(label_of "$case") $name.jpg exited with $(awk '$3 != 0 { print $3; exit }' "$file")" >&2
                failed=1
            fi
            reference=$results/$pin.$name.$(reference_of "$case" "$name")
            t=$(median 1 "$file")
            low=$(least 1 "$file")
            cpu=$(median 4 "$file")
            rss=$(peak 2 "$file")
            if [ "$name" = start16 ]; then
                by_median=$(ratio "$cpu" "$(median 4 "$reference")")
                by_least=$(ratio "$(least 4 "$file")" "$(least 4 "$reference")")
                shown_t=$(ms2 "$t") shown_low=$(ms2 "$low") shown_cpu=$(ms2 "$cpu")
            else
                by_median=$(ratio "$t" "$(median 1 "$reference")")
                by_least=$(ratio "$low" "$(least 1 "$reference")")
                shown_t=$(ms "$t") shown_low=$(ms "$low") shown_cpu=$(ms "$cpu")
            fi
            [ "$file" = "$reference" ] && by_median="-" by_least="-"
            printf '%-13s %4s  %-20s %9s %8s %8s %6s %6s %6.1f MB\n' "$name" "$size" "$(label_of "$case")" \
                "$shown_t" "$shown_low" "$shown_cpu" "$by_median" "$by_least" \
                "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
        done
        echo
    done
done
exit $failed
