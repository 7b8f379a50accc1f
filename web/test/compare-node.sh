#!/usr/bin/env bash
# Runs the viewer built for node (NODE_DIR/kirimon-node.js, in the
# emscripten tree that web/build.sh keeps) beside the native
# pc98 on the same files, machine options and program options, and checks
# that both give the same console bytes, exit code and --report, the same
# --vram-dump and the same --screenshot pictures (pixels, by ImageMagick's
# signature). Prints one line per difference and a count; exits 1 on any.
#
#   web/test/compare-node.sh NATIVE_BUILD_DIR NODE_DIR FIXTURES RESULTS
set -euo pipefail
native=$(cd "$1" && pwd)/pc98
node_dir=$(cd "$2" && pwd)
fixtures=$(cd "$3" && pwd)
results=$4
rm -rf "$results"
mkdir -p "$results"
results=$(cd "$results" && pwd)

# One case a line: machine options | program arguments (split at blanks).
cases=()
for mode in 0 1 2 3 5 6 8; do
  for monitor in 0 1 2 3 4; do
    cases+=("--keys=return | -m$mode -d$monitor photo-a.jpg")
  done
  cases+=("--keys=up*30,left*50,return | -m$mode -d1 photo-b.jpg")
  cases+=("--vram=1 --keys=down*40,return | -m$mode photo-b.jpg")
  cases+=("--keys=return | -m$mode -y grey.jpg")
done
cases+=(
  "--keys=tab,x,shift+up,2,space | photo-b.jpg"
  "--keys=esc | many\\*.jpg"
  "--keys=return,return,return | -m6 many\\*.*"
  "--keys=ctrl-c | photo-a.jpg"
  "--keys=pause:5,ctrl-c | big.jpg"
  "--keys=return | -i2 -c2 -o100 -l1024 photo-a.jpg"
  "--keys=return | 写真.jpg"
  "| -w0 -i0 big.jpg"
  "| -m3 -w0 big.jpg"
  "| -m8 -w0 big.jpg"
  "| prog.jpg"
  "| cut.jpg"
  "| marker.jpg"
  "| missing.jpg"
  "| -m4 photo-a.jpg"
  "| -?"
  "|"
  "--ems=none --keys=return | -m0 photo-b.jpg"
  "--ems=16 --keys=return | photo-b.jpg"
  "--ems-fault=map:3 --keys=return | photo-b.jpg"
  "--far-heap=40 --keys=return | photo-a.jpg"
  "--board=C --slot=8 --keys=return | -d2 photo-a.jpg"
  "--board=none | photo-a.jpg"
  "--vram=2 --chip=0x98 --keys=return | photo-a.jpg"
  "--console=sjis --keys=return | -i2 grey.jpg"
)
# The libjpeg-turbo test pictures, where the shared folder has them.
for shared in "$fixtures/../shared/testimages/libjpeg-turbo" /work/shared/testimages/libjpeg-turbo; do
  if [ -d "$shared" ]; then
    for f in "$shared"/*.jpg; do
      cases+=("--drive=T:$shared --keys=return | -m5 T:\\$(basename "$f")")
    done
    break
  fi
done

run_case() { # index
  local i=$1 line=${cases[$1]}
  local machine=${line%%|*} program=${line#*|}
  local dir=$results/$i
  mkdir -p "$dir/native" "$dir/node"
  printf '%s\n' "$line" >"$dir/case"
  local side
  for side in native node; do
    local -a command
    if [ $side = native ]; then command=("$native"); else command=(node --no-experimental-fetch "$node_dir/kirimon-node.js"); fi
    # shellcheck disable=SC2086 # the options split at blanks, as written above
    (cd "$fixtures" && "${command[@]}" --display=none --report="$dir/$side/report.json" \
      --vram-dump="$dir/$side/vram.png" --screenshot="$dir/$side/shot-%02d.png" $machine -- $program \
      >"$dir/$side/stdout" 2>"$dir/$side/stderr" </dev/null; echo $? >"$dir/$side/exit")
  done
  local problems=()
  for f in stdout exit report.json; do
    if [ -e "$dir/native/$f" ] || [ -e "$dir/node/$f" ]; then
      cmp -s "$dir/native/$f" "$dir/node/$f" || problems+=("$f")
    fi
  done
  local a b
  a=$(cd "$dir/native" && ls -- *.png 2>/dev/null | tr '\n' ' ')
  b=$(cd "$dir/node" && ls -- *.png 2>/dev/null | tr '\n' ' ')
  if [ "$a" != "$b" ]; then
    problems+=("pictures written ($a| $b)")
  else
    for f in $a; do
      [ "$(identify -format '%wx%h %#' "$dir/native/$f")" = "$(identify -format '%wx%h %#' "$dir/node/$f")" ] ||
        problems+=("$f")
    done
  fi
  if [ ${#problems[@]} -eq 0 ]; then
    echo "same" >"$dir/verdict"
  else
    echo "differs: ${problems[*]}" >"$dir/verdict"
  fi
}
export -f run_case
export native node_dir fixtures results
# Bash cannot export an array: the cases go by index, through a file.
printf '%s\n' "${cases[@]}" >"$results/cases"
export CASES_FILE=$results/cases
seq 0 $((${#cases[@]} - 1)) |
  xargs -P "$(nproc)" -I{} bash -c 'mapfile -t cases <"$CASES_FILE"; run_case {}'

failed=0
for ((i = 0; i < ${#cases[@]}; ++i)); do
  verdict=$(cat "$results/$i/verdict")
  if [ "$verdict" != same ]; then
    echo "node and native differ: ${cases[$i]}: ${verdict#differs: } (see $results/$i)"
    failed=$((failed + 1))
  fi
done
echo "node against native: $((${#cases[@]} - failed)) of ${#cases[@]} runs the same"
[ $failed -eq 0 ]
