#!/usr/bin/env bash
# Takes the README's pictures of the monitor's front ends with the viewer
# itself: the window on a private X server (the accelerator's picture, and
# the 98 side after TAB), and the terminal view inside tmux, painted from
# the cells tmux holds. Writes docs/frontend-window.png,
# docs/frontend-window-98.png and docs/frontend-terminal.png.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
for tool in Xvfb xdotool import tmux cjpeg python3; do
  command -v "$tool" >/dev/null || { echo "screenshot-frontends: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
if [ ! -x build/kirimon ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
ninja -C build kirimon
work=$(mktemp -d)
xvfb_pid=""
socket="kirimon-shots-$$"
cleanup() {
  tmux -L "$socket" kill-server >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "${viewer_pid:-}" ] && kill "$viewer_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
python3 tools/make-sample.py "$work/sample.ppm"
cjpeg -quality 90 -outfile "$work/sample.jpg" "$work/sample.ppm"
mkdir -p docs

# Waits up to ten seconds for a command to succeed.
wait_for() {
  for _ in $(seq 100); do
    if "$@"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# The window: a 1024 x 768 desktop gives the 640 x 400 screen at scale 1.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
wait_for test -s "$work/display"
export DISPLAY=":$(head -1 "$work/display")"
(cd "$work" && exec "$root/build/kirimon" sample.jpg >/dev/null) &
viewer_pid=$!
window=""
find_window() { window=$(xdotool search --onlyvisible --class '^kirimon$' 2>/dev/null | head -1); [ -n "$window" ]; }
wait_for find_window
sleep 1
import -window "$window" docs/frontend-window.png
xdotool windowfocus --sync "$window"
xdotool key Tab
sleep 1
import -window "$window" docs/frontend-window-98.png
xdotool key x
sleep 0.3
xdotool key space
wait "$viewer_pid" || true
viewer_pid=""
unset DISPLAY

# The terminal: 100 x 30 cells in tmux.
tmux -L "$socket" -f /dev/null new-session -d -x 100 -y 30 -s shots "env -u DISPLAY -u WAYLAND_DISPLAY COLORTERM=truecolor sh"
tmux -L "$socket" set -g status off >/dev/null
tmux -L "$socket" send-keys -t shots "cd '$work' && '$root/build/kirimon' sample.jpg" Enter
shown() { tmux -L "$socket" capture-pane -p -t shots | grep -q '▀'; }
wait_for shown
sleep 1
tmux -L "$socket" capture-pane -p -e -t shots >"$work/terminal.txt"
tmux -L "$socket" send-keys -t shots Space
python3 tools/ansi-to-png.py "$work/terminal.txt" docs/frontend-terminal.png
echo "wrote docs/frontend-window.png docs/frontend-window-98.png docs/frontend-terminal.png"
