#!/usr/bin/env bash
# Whole-process timings of the viewer beside libjpeg-turbo's djpeg and
# stb_image, on photo-like pictures of about 12 and 24 megapixels (4:2:0,
# 4:4:4 and greyscale, quality 90) drawn at run time.
#
#   bench/run.sh [-r ROUNDS] [-q]
#
#   -r ROUNDS  timed rounds (default 11); every round runs every case once,
#              so the cases alternate and share the machine's moods
#   -q         the 12-megapixel pictures only
#
# Builds kirimon (Release: -O3, no -march beyond the x86-64 baseline, SSE2)
# in build-bench/ and the small helpers beside it, then prints for each
# picture and case the median and the least wall time, the median CPU time
# (user + system), the ratio of the medians to djpeg's (to
# `djpeg -scale 1/8`'s for -m8), the same ratio of the least times (which a
# busy machine disturbs least), and the peak resident memory of the process.
# The viewer runs as `kirimon -w0 -i0 -mN` on the default machine, with no
# display server and no terminal, so no front end is opened.
set -euo pipefail

rounds=11
quick=0
while getopts "r:q" option; do
    case $option in
    r) rounds=$OPTARG ;;
    q) quick=1 ;;
    *)
        sed -n '2,12p' "$0"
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

for tool in cjpeg djpeg cmake ninja cc; do
    command -v $tool >/dev/null || {
        echo "run.sh: $tool is missing" >&2
        exit 1
    }
done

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
pictures=(
    "photo12_420 4000 3000 2x2"
    "photo12_444 4000 3000 1x1"
    "photo12_grey 4000 3000 grey"
)
if [ $quick = 0 ]; then
    pictures+=(
        "photo24_420 6000 4000 2x2"
        "photo24_444 6000 4000 1x1"
        "photo24_grey 6000 4000 grey"
    )
fi

echo "== drawing the pictures in $photos"
for entry in "${pictures[@]}"; do
    read -r name width height sampling <<<"$entry"
    jpeg=$photos/$name.jpg
    if [ -s "$jpeg" ] && [ "$jpeg" -nt "$here/make_photo.c" ]; then
        continue
    fi
    if [ "$sampling" = grey ]; then
        "$tools/make_photo" "$width" "$height" -g | cjpeg -quality 90 -grayscale -outfile "$jpeg"
    else
        "$tools/make_photo" "$width" "$height" | cjpeg -quality 90 -sample "$sampling" -outfile "$jpeg"
    fi
done

# Case names and their commands (run in $photos, the file name appended).
cases=(djpeg djpeg8 m0 m3 m8)
[ $have_stb = 1 ] && cases+=(stb)
command_of() {
    case $1 in
    djpeg) echo "djpeg -outfile /dev/null" ;;
    djpeg8) echo "djpeg -scale 1/8 -outfile /dev/null" ;;
    m0) echo "$kirimon -w0 -i0 -m0" ;;
    m3) echo "$kirimon -w0 -i0 -m3" ;;
    m8) echo "$kirimon -w0 -i0 -m8" ;;
    stb) echo "$tools/stb_decode" ;;
    esac
}
label_of() {
    case $1 in
    djpeg) echo "djpeg" ;;
    djpeg8) echo "djpeg -scale 1/8" ;;
    m0) echo "kirimon -w0 -i0 -m0" ;;
    m3) echo "kirimon -w0 -i0 -m3" ;;
    m8) echo "kirimon -w0 -i0 -m8" ;;
    stb) echo "stb_image" ;;
    esac
}
reference_of() {
    case $1 in
    m8 | djpeg8) echo djpeg8 ;;
    *) echo djpeg ;;
    esac
}

cd "$photos"
unset DISPLAY WAYLAND_DISPLAY
run_case() { # round file case
    local name=$2 case=$3
    # shellcheck disable=SC2046
    "$tools/measure" $(command_of "$case") "$name.jpg" >>"$results/$name.$case"
}

echo "== one untimed round, then $rounds timed rounds"
for entry in "${pictures[@]}"; do
    read -r name _ <<<"$entry"
    for case in "${cases[@]}"; do
        run_case 0 "$name" "$case"
        : >"$results/$name.$case"
    done
done
for ((round = 1; round <= rounds; ++round)); do
    for entry in "${pictures[@]}"; do
        read -r name _ <<<"$entry"
        for case in "${cases[@]}"; do
            run_case "$round" "$name" "$case"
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
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo
echo "machine: $(nproc) cores (nproc), $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
echo "kirimon: $(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo '?')$(git -C "$repo" diff --quiet 2>/dev/null || echo ' (modified)'), Release"
echo "$rounds interleaved rounds; ratio = case / djpeg (for -m8: / djpeg -scale 1/8), of the medians"
echo "and of the least times; load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
printf '%-13s %4s  %-20s %9s %8s %8s %6s %6s %9s\n' picture MB case "median ms" "least" "cpu ms" ratio "least" "peak RSS"
failed=0
for entry in "${pictures[@]}"; do
    read -r name _ <<<"$entry"
    size=$(awk -v b="$(stat -c %s "$name.jpg")" 'BEGIN { printf "%.1f", b / 1048576 }')
    for case in "${cases[@]}"; do
        file=$results/$name.$case
        if awk '$3 != 0 { bad = 1 } END { exit !bad }' "$file"; then
            echo "run.sh: $(label_of "$case") $name.jpg exited with $(awk '$3 != 0 { print $3; exit }' "$file")" >&2
            failed=1
        fi
        reference=$results/$name.$(reference_of "$case")
        t=$(median 1 "$file")
        low=$(least 1 "$file")
        cpu=$(median 4 "$file")
        rss=$(peak 2 "$file")
        by_median=$(ratio "$t" "$(median 1 "$reference")")
        by_least=$(ratio "$low" "$(least 1 "$reference")")
        case $case in djpeg | djpeg8) by_median="-" by_least="-" ;; esac
        printf '%-13s %4s  %-20s %9s %8s %8s %6s %6s %6.1f MB\n' "$name" "$size" "$(label_of "$case")" \
            "$(ms "$t")" "$(ms "$low")" "$(ms "$cpu")" "$by_median" "$by_least" \
            "$(awk -v k="$rss" 'BEGIN { print k / 1024 }')"
    done
    echo
done
exit $failed
