#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB) in build-package/, installs it
# with apt-get as a user would, runs the installed kirimon and pc98 on a
# picture without a display (the none front end), checks that the picture
# was drawn, that both manual pages render and that the bash completion is
# in place, then removes the package again. Needs root or sudo.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
fail() {
  echo "package-test: $*" >&2
  exit 1
}

build=build-package
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKIRIMON_TESTS=OFF >/dev/null
ninja -C "$build" kirimon pc98 man_pages >/dev/null
rm -f "$build"/kirimon_*.deb
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || fail "cpack -G DEB failed"
deb=$(ls "$root/$build"/kirimon_*.deb)
echo "package: $deb"
dpkg-deb -f "$deb" Depends

work=$(mktemp -d)
trap '$sudo apt-get remove -y kirimon >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
$sudo apt-get install -y --no-install-recommends "$deb" >/dev/null 2>&1 || fail "apt-get install $deb failed"


# A picture with a blank and a kanji in its folder's name, as a user has them.
mkdir -p "$work/my photos/写真"
python3 - "$work/pic.ppm" <<'PY'
import sys
w, h = 96, 64
rows = bytearray()
for y in range(h):
    for x in range(w):
        rows += bytes((x * 255 // w, y * 255 // h, 128))
open(sys.argv[1], "wb").write(b"P6 %d %d 255\n" % (w, h) + bytes(rows))
PY
cjpeg -outfile "$work/my photos/写真/pic.jpg" "$work/pic.ppm"

[ "$(command -v kirimon)" = /usr/bin/kirimon ] || fail "kirimon is not /usr/bin/kirimon"
# No display server and standard input not a terminal: nothing is shown and
# nothing waits.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY kirimon "$work/my photos/写真/pic.jpg" </dev/null) ||
  fail "the installed kirimon ended with $?"
grep -q '画像サイズ = 96 X 64' <<<"$out" || fail "kirimon did not decode the picture: $out"
grep -q '1.06' <<<"$(kirimon --version)" || fail "kirimon --version"
grep -q 'Exit codes' <<<"$(kirimon --help)" || fail "kirimon --help"

# What the installed viewer drew, read back from video memory.
(cd "$work/my photos/写真" && pc98 --display=none --vram-dump="$work/vram.png" -- -w0 -m0 pic.jpg </dev/null >/dev/null) ||
  fail "the installed pc98 failed"
mean=$(convert "$work/vram.png" -format '%[fx:mean]' info:)
python3 -c "import sys; sys.exit(0 if float('$mean') > 0.001 else 1)" || fail "video memory is blank"

# Both manual pages render (from the installed files, or from the package
# where dpkg is told to leave manual pages out).
pages="$work/pages"
if [ ! -e /usr/share/man/man1/kirimon.1.gz ]; then
  dpkg-deb -x "$deb" "$pages"
  man_dir="$pages/usr/share/man/man1"
else
  man_dir=/usr/share/man/man1
fi
for page in kirimon pc98; do
  text=$(MANWIDTH=80 man -l "$man_dir/$page.1.gz" 2>&1) || fail "man -l $page.1.gz: $text"
  grep -q 'EXIT STATUS' <<<"$text" || fail "$page(1) has no EXIT STATUS"
  [ -e "/usr/share/bash-completion/completions/$page" ] || fail "no bash completion for $page"
done
echo "package-test: the package installs, kirimon draws a picture, both manual pages render"
