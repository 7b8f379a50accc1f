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
# Tall and wide pictures in a few kilobytes: hand-made tables give every
# block a two-bit code (DC 0, end of block), so that pictures of thousands of
# lines fit; with a 1 MB board and a key script that scrolls up they reach
# the EMS store and its swaps. (The tallest stays well below 32767 lines:
# drawing that many takes most of a second under the sanitizers, too near
# the fuzzer's -timeout=1.)
python3 - "$out" <<'EOF2'
import struct, sys
out = sys.argv[1]
def seg(m, p):
    return b"\xff" + bytes([m]) + struct.pack(">H", len(p) + 2) + p
def table(counts, symbols):
    return bytes(counts + [0] * (16 - len(counts))) + symbols
def picture(w, h, samplings, restart=0):
    n = len(samplings)
    hmax = max(s >> 4 for s in samplings)
    vmax = max(s & 15 for s in samplings)
    f = b"\xff\xd8" + seg(0xDB, b"\x00" + b"\x10" * 64)
    comps = b"".join(bytes([i + 1, s, 0]) for i, s in enumerate(samplings))
    f += seg(0xC0, b"\x08" + struct.pack(">HH", h, w) + bytes([n]) + comps)
    f += seg(0xC4, b"\x00" + table([1], b"\x00")) + seg(0xC4, b"\x10" + table([1], b"\x00"))
    if restart:
        f += seg(0xDD, struct.pack(">H", restart))
    f += seg(0xDA, bytes([n]) + b"".join(bytes([i + 1, 0]) for i in range(n)) + b"\x00\x3f\x00")
    mcus = ((w + 8 * hmax - 1) // (8 * hmax)) * ((h + 8 * vmax - 1) // (8 * vmax))
    bits = 2 * sum((s >> 4) * (s & 15) for s in samplings)
    if restart:
        data = b""
        for k in range(0, mcus, restart):
            count = min(restart, mcus - k)
            data += b"\x00" * ((count * bits + 7) // 8)
            if k + restart < mcus:
                data += bytes([0xFF, 0xD0 + (k // restart) % 8])
    else:
        data = b"\x00" * ((mcus * bits + 7) // 8)
    return f + data + b"\xff\xd9"
pictures = {
    "tallgrey8x12000": picture(8, 12000, [0x11]),
    "tallgrey16x3000": picture(16, 3000, [0x11]),
    "tallcolour16x2000": picture(16, 2000, [0x22, 0x11, 0x11]),
    "tallcolour8x1500rst": picture(8, 1500, [0x11, 0x11, 0x11], restart=7),
    "wide2044x80": picture(2044, 80, [0x21, 0x11, 0x11]),
    "wide10920x8": picture(10920, 8, [0x11]),
}
# 1 MB board, EMS 2048 or 4 pages, scripts that scroll up (2, 3, 5).
prefixes = ["003000", "033800", "025000", "002000", "063000", "053100", "014409", "0830e0"]
for i, (name, data) in enumerate(sorted(pictures.items())):
    for k in range(3):
        p = prefixes[(i + 3 * k) % len(prefixes)]
        with open(f"{out}/{name}-{p}", "wb") as f:
            f.write(bytes.fromhex(p) + data)
print(f"make-corpus: {3 * len(pictures)} hand-made seeds")
EOF2

# The empty file and a lone byte.
printf '\x00\x00\x00' >"$out/empty-000000"
printf '\x03\x21\x00\xff' >"$out/onebyte-032100"
echo "make-corpus: $((n + 2)) seeds in $out"
