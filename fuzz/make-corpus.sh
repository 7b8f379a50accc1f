#!/usr/bin/env bash
# Makes the fuzzer's seed corpus in DIR (default build-fuzz/corpus-seed):
# small drawn pictures through cjpeg in every sampling the viewer knows
# (and some it refuses), restart intervals, optimised tables, tiny and odd
# sizes, two-picture files, and byte edits of them. Each seed is
# three option bytes (see fuzz_viewer.cpp) followed by the file.
set -euo pipefail
out=${1:-"$(dirname "$0")/../build-fuzz/corpus-seed"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Pictures: a colour gradient with edges and stripes, PPM and PGM.
python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
def picture(w, h, seed):
    px = bytearray()
    for y in range(h):
        for x in range(w):
            r = (x * 255 // max(w - 1, 1) + seed * 40) & 255
            g = (y * 255 // max(h - 1, 1)) & 255
            b = 255 if ((x // 4 + y // 4 + seed) & 1) else (x * y) & 255
            px += bytes((r, g, b))
    return px
for w, h, seed in [(64, 48, 1), (1, 1, 2), (7, 9, 3), (17, 3, 4), (33, 65, 5), (200, 16, 6), (16, 300, 7)]:
    px = picture(w, h, seed)
    with open(f"{work}/p{w}x{h}.ppm", "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + px)
    with open(f"{work}/p{w}x{h}.pgm", "wb") as f:
        f.write(b"P5\n%d %d\n255\n" % (w, h) + bytes(px[0::3]))
EOF

cat >"$work/separate.scans" <<'EOF'
0: 0 63 0 0;
1: 0 63 0 0;
2: 0 63 0 0;
EOF

n=0
jpeg() { # NAME PICTURE CJPEG-OPTIONS...
    local name=$1 pic=$2
    shift 2
    cjpeg "$@" "$work/$pic" >"$work/$name.jpg" 2>/dev/null || rm -f "$work/$name.jpg"
}
jpeg s11 p64x48.ppm -sample 1x1
jpeg s21 p64x48.ppm -sample 2x1
jpeg s22 p64x48.ppm -sample 2x2
jpeg s12 p64x48.ppm -sample 1x2
jpeg s41 p64x48.ppm -sample 4x1
jpeg s14 p64x48.ppm -sample 1x4
jpeg s22c p64x48.ppm -sample 1x1,2x2,1x1
jpeg grey p64x48.pgm -grayscale
jpeg grey22 p64x48.pgm -grayscale -sample 2x2
jpeg rgb p64x48.ppm -rgb
jpeg rst1 p64x48.ppm -sample 2x2 -restart 1B
jpeg rst3 p64x48.ppm -sample 2x1 -restart 3B
jpeg rstrow p33x65.ppm -restart 1
jpeg greyrst p33x65.pgm -grayscale -restart 2B
jpeg opt p64x48.ppm -optimize
jpeg optgrey p33x65.pgm -grayscale -optimize
jpeg q1 p64x48.ppm -quality 1           # 16-bit tables: SOF1
jpeg q100 p64x48.ppm -quality 100
jpeg prog p64x48.ppm -progressive       # refused
jpeg arith p64x48.ppm -arithmetic       # refused
jpeg scans p64x48.ppm -scans "$work/separate.scans" # non-interleaved: refused
jpeg t1 p1x1.ppm
jpeg t1g p1x1.pgm -grayscale
jpeg t7 p7x9.ppm -sample 2x2
jpeg t17 p17x3.ppm -sample 2x1 -restart 1B
jpeg wide p200x16.ppm -sample 2x2
jpeg tall p16x300.ppm -sample 1x1
jpeg tallg p16x300.pgm -grayscale -restart 4B
if command -v wrjpgcom >/dev/null; then
    wrjpgcom -comment "a comment $(printf '\x1a') after the end mark" "$work/s22.jpg" >"$work/com.jpg"
fi

# Byte edits and combinations.
python3 - "$work" <<'EOF'
import glob, os, struct, sys
work = sys.argv[1]
def rd(name):
    with open(f"{work}/{name}.jpg", "rb") as f:
        return f.read()
def wr(name, data):
    with open(f"{work}/{name}.jpg", "wb") as f:
        f.write(data)
base = rd("s22")
grey = rd("grey")
sos = base.index(b"\xff\xda")
wr("two", base + rd("s11"))                       # two pictures (-y)
wr("twogrey", grey + b"junk" + grey)
wr("trunc_sos", base[: sos + 6])
wr("trunc_data", base[: (sos + len(base)) // 2])
wr("no_eoi", base[:-2])
wr("fill", base[:2] + b"\xff" * 3000 + base[2:])
wr("dri", base[:sos] + b"\xff\xdd\x00\x04\x00\x02" + base[sos:])  # restarts due, none present
wr("dnl", base[:-2] + b"\xff\xdc\x00\x04\x00\x20\xff\xd9")
wr("app1", base[:2] + b"\xff\xe1\x00\x10Exif\x00\x00" + b"\x00" * 8 + base[2:])
wr("soionly", b"\xff\xd8\xff\xd9")
wr("sofonly", base[: sos] + b"\xff\xd9")
flip = bytearray(base)
for i in range(sos + 20, len(flip) - 2, 37):
    flip[i] ^= 0x10
wr("flips", bytes(flip))
big = bytearray(base)
sof = big.index(b"\xff\xc0")
big[sof + 5 : sof + 9] = struct.pack(">HH", 32767, 10928)
wr("huge", bytes(big))
EOF

# Each file with a few option prefixes: every output mode, boards of 1, 2
# and 4 MB, EMS on, off and short, the key scripts, -y, detail levels.
prefixes=(000000 011000 022109 033212 04431b 055424 06652d 077636 084a3f 1a5b48 2b6c51 3c7d5a 4d8e63 5e9f6c
    0301ab 0202f4)
i=0
for f in "$work"/*.jpg; do
    name=$(basename "$f" .jpg)
    for k in 0 1 2; do
        p=${prefixes[$(((i + k * 5) % ${#prefixes[@]}))]}
        { printf "\\x${p:0:2}\\x${p:2:2}\\x${p:4:2}"; cat "$f"; } >"$out/$name-$p"
        n=$((n + 1))
    done
    i=$((i + 1))
done
# The empty file and a lone byte.
printf '\x00\x00\x00' >"$out/empty-000000"
printf '\x03\x21\x00\xff' >"$out/onebyte-032100"
echo "make-corpus: $((n + 2)) seeds in $out"
