#!/usr/bin/env bash
# Checks the launcher's lossless re-encoding on real files (outside CI):
# for every progressive or arithmetic-coded JPEG among FILES, kirimon's
# video memory (-m8 and -m5) must equal what pc98 draws for jpegtran
# -optimize of the file, and kirimon --as-is must refuse it with exit 3.
#   tools/check-reencoding.sh [-B BIN_DIR] FILE...
# Prints one line per file and a summary; exits 1 on any difference.
set -uo pipefail
bin="$(cd "$(dirname "$0")/.." && pwd)/build"
if [ "${1:-}" = "-B" ]; then bin="$(cd "$2" && pwd)"; shift 2; fi
work="$(mktemp -d /tmp/kirimon-reencode-XXXXXX)"
trap 'rm -rf "$work"' EXIT
checked=0 same=0 skipped=0 bad=0
frame_of() {
  # The frame marker's second byte in hex, found by walking the segments
  # (an EXIF thumbnail holds frame markers of its own).
  python3 - "$1" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
at = 2 if d[:2] == b'\xff\xd8' else len(d)
while at + 4 <= len(d):
    if d[at] != 0xFF:
        at += 1
        continue
    m = d[at + 1]
    if m == 0xFF or m == 0x01 or 0xD0 <= m <= 0xD8:
        at += 1 if m == 0xFF else 2
        continue
    if m in (0xD9, 0xDA):
        break
    if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC):
        print('%02x' % m)
        break
    at += 2 + (d[at + 2] << 8 | d[at + 3])
PY
}
for f in "$@"; do
  kind="$(frame_of "$f")"
  case "$kind" in c2|c9|ca) ;; *) skipped=$((skipped + 1)); continue ;; esac
  checked=$((checked + 1))
  cp "$f" "$work/in.jpg"
  jpegtran -optimize -outfile "$work/opt.jpg" "$work/in.jpg"
  ok=1
  for mode in -m8 -m5; do
    (cd "$work" && "$bin/kirimon" --display=none --vram-dump=k.png -w0 -i0 $mode in.jpg >/dev/null 2>k.err)
    k=$?
    (cd "$work" && "$bin/pc98" --display=none --vram-dump=p.png -- -w0 -i0 $mode opt.jpg >/dev/null 2>&1)
    p=$?
    if [ $k -ne 0 ] || [ $p -ne 0 ] || ! cmp -s "$work/k.png" "$work/p.png"; then
      # PNG files may differ in their encoding only; compare the pixels.
      if [ $k -eq 0 ] && [ $p -eq 0 ] && python3 - "$work/k.png" "$work/p.png" <<'PY'
import sys, zlib, struct
def pixels(path):
    data = open(path, 'rb').read()
    at, idat, head = 8, b'', None
    while at < len(data):
        n, = struct.unpack('>I', data[at:at + 4]); kind = data[at + 4:at + 8]
        if kind == b'IHDR': head = data[at + 8:at + 8 + n]
        if kind == b'IDAT': idat += data[at + 8:at + 8 + n]
        at += 12 + n
    return head, zlib.decompress(idat)
sys.exit(0 if pixels(sys.argv[1]) == pixels(sys.argv[2]) else 1)
PY
      then :; else ok=0; echo "DIFFERS $mode (kirimon $k, pc98 $p): $f"; fi
    fi
  done
  (cd "$work" && "$bin/kirimon" --display=none --as-is -w0 -i0 in.jpg >/dev/null 2>&1)
  a=$?
  if [ $a -ne 3 ]; then ok=0; echo "AS-IS gave $a: $f"; fi
  if [ $ok -eq 1 ]; then same=$((same + 1)); echo "same ($kind): $f"; else bad=$((bad + 1)); fi
done
echo "checked $checked progressive or arithmetic-coded files: $same as pc98 draws jpegtran -optimize, $bad not; $skipped other files"
[ $bad -eq 0 ]
