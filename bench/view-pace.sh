#!/usr/bin/env bash
# How the monitor's views keep up with scrolling, measured as a user would
# see it, on pictures drawn at run time:
# - the window under Xvfb at 2x scale (a 1920 x 1080 desktop), a cursor key
#   held for 3 s, sampled with XShmGetImage (bench/x_frames.c): distinct
#   pictures a second and how far the picture moved;
# - the terminal on a pseudo-terminal of 160 x 50 (bench/pty_pace.cpp)
#   answering as a 24-bit, a 256-colour, a kitty, a sixel and a silent
#   terminal, a cursor key repeated every 30 ms for 3 s: frames a second,
#   bytes a frame, bytes outside synchronized frames;
# - the digit key 8 on a picture 5000 lines tall: the time it takes to the
#   top, and where a key pressed 1 s after it stops the picture (found by
#   matching the --screenshot captures against the picture).
#
#   bench/view-pace.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/.." && pwd)
build=$repo/build
[ -x "$build/kirimon" ] || cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
ninja -C "$build" kirimon pc98 >/dev/null
work=$(mktemp -d)
xvfb_pid=""
cleanup() {
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
g++ -O2 -std=c++20 -o "$work/pty_pace" "$here/pty_pace.cpp" -lutil
python3 - "$work" <<'PY'
import math, sys
def make(w, h, name):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            r = int(128 + 127 * math.sin(x / 37.0 + y / 53.0))
            g = int(128 + 127 * math.sin(y / 29.0))
            b = int(128 + 127 * math.cos((x + y) / 41.0))
            if (x // 64 + y // 64) % 2:
                r //= 2
            out += bytes((r, g, b))
    open(name, 'wb').write(b'P6 %d %d 255\n' % (w, h) + out)
make(640, 1200, sys.argv[1] + '/mid.ppm')
make(640, 2000, sys.argv[1] + '/tall.ppm')
make(640, 5000, sys.argv[1] + '/tall5000.ppm')
make(640, 3000, sys.argv[1] + '/tall3000.ppm')
PY
for p in mid tall tall5000 tall3000; do cjpeg -quality 90 "$work/$p.ppm" >"$work/$p.jpg"; done
cd "$work"

echo "== window, 2x scale, a cursor key held for 3 s"
if command -v Xvfb >/dev/null && command -v xdotool >/dev/null && gcc -O2 -o x_frames "$here/x_frames.c" -lX11 -lXext 2>/dev/null; then
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -1 "$work/display")"
  "$build/kirimon" tall.jpg >/dev/null 2>&1 &
  viewer=$!
  window=""
  for _ in $(seq 100); do window=$(xdotool search --onlyvisible --class '^kirimon$' 2>/dev/null | head -1 || true); [ -n "$window" ] && break; sleep 0.1; done
  sleep 2
  xdotool windowfocus "$window" || true
  xdotool keydown Up
  ./x_frames "$window" 3
  xdotool keyup Up
  sleep 0.3
  xdotool key space
  wait "$viewer" || true
  echo "(screen pixels: at 2x scale, half as many of the monitor's)"
  unset DISPLAY
else
  echo "needs Xvfb, xdotool and the X11 development files"
fi

for answer in direct palette kitty sixel none; do
  echo "== terminal 160 x 50 answering as '$answer', a cursor key every 30 ms for 3 s"
  ./pty_pace --answer=$answer --scenario=hold -- "$build/kirimon" tall.jpg
done
echo "== terminal answering as 'kitty', a picture that video memory holds whole"
./pty_pace --answer=kitty --scenario=hold -- "$build/kirimon" mid.jpg

cat >locate.py <<'PY'
# The rows of the picture (argv[1], a PPM) where the screenshots start.
import subprocess, sys
def read(p):
    d = open(p, 'rb').read()
    parts = d.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]
W, H, big = read(sys.argv[1])
def locate(p):
    subprocess.run(['convert', p, '-depth', '8', 'shot.ppm'], check=True)
    w, h, px = read('shot.ppm')
    best = None
    for y in range(0, H - h + 1):
        s = 0
        for ry in range(0, h, 37):
            a = px[ry * w * 3:(ry + 1) * w * 3:29]
            b = big[(y + ry) * W * 3:(y + ry + 1) * W * 3:29]
            s += sum(abs(x - z) for x, z in zip(a, b))
            if best and s > best[0]:
                break
        if best is None or s < best[0]:
            best = (s, y)
    return best[1]
a, b = locate(sys.argv[2]), locate(sys.argv[3])
print("the picture moved %d lines (from row %d to %d)" % (a - b, a, b))
PY
djpeg tall3000.jpg >tall3000.dec.ppm
for answer in kitty sixel; do
  echo "== terminal answering as '$answer' reading 200 KB a second, a cursor key every 30 ms for 3 s, 640 x 3000"
  rm -f h-*.png
  ./pty_pace --answer=$answer --rate=200000 --scenario=hold -- "$build/pc98" --screenshot=h-%d.png -- tall3000.jpg
  python3 locate.py tall3000.dec.ppm h-0.png "$(ls h-*.png | sort -t- -k2 -n | tail -1)"
done
echo "== terminal answering as 'kitty', SIGTERM while it reads nothing"
./pty_pace --answer=kitty --scenario=stall-term -- "$build/pc98" -- tall3000.jpg

echo "== the digit key 8 on a picture 5000 lines tall"
./pty_pace --answer=direct --scenario=digit -- "$build/kirimon" tall5000.jpg | grep "last frame"
rm -f s-*.png
./pty_pace --answer=direct --scenario=digit-stop -- "$build/pc98" --screenshot=s-%d.png -- tall5000.jpg >/dev/null
djpeg tall5000.jpg >tall5000.dec.ppm
convert s-0.png -depth 8 s-0.ppm
convert s-1.png -depth 8 s-1.ppm
python3 - <<'PY'
def read(p):
    d = open(p, 'rb').read()
    parts = d.split(maxsplit=4)
    return int(parts[1]), int(parts[2]), parts[4]
W, H, big = read('tall5000.dec.ppm')
def locate(p):
    w, h, px = read(p)
    best = None
    for y in range(0, H - h + 1):
        s = 0
        for ry in range(0, h, 37):
            a = px[ry * w * 3:(ry + 1) * w * 3:29]
            b = big[(y + ry) * W * 3:(y + ry + 1) * W * 3:29]
            s += sum(abs(x - z) for x, z in zip(a, b))
            if best and s > best[0]:
                break
        if best is None or s < best[0]:
            best = (s, y)
    return best[1]
a, b = locate('s-0.ppm'), locate('s-1.ppm')
print("a key 1 s after 8: the picture started at row %d and stopped at row %d, %d lines above" % (a, b, a - b))
PY
