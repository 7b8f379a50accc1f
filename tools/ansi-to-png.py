#!/usr/bin/env python3
"""Paints a terminal capture (tmux capture-pane -e -p) as a PNG: each cell
8 x 16 pixels, a half block '▀' as its upper half in the foreground colour
and its lower half in the background colour, any other cell in its
background colour. Enough to picture the terminal view without a font."""
import re
import struct
import sys
import zlib

CELL_W, CELL_H = 8, 16
SGR = re.compile(r"\x1b\[([0-9;]*)m")


def parse(text):
    rows = []
    fg, bg = None, None  # attributes carry over line ends
    for line in text.split("\n"):
        cells = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                params = [int(p) if p else 0 for p in m.group(1).split(";")]
                i = 0
                while i < len(params):
                    p = params[i]
                    if p == 0:
                        fg, bg = None, None
                    elif p in (38, 48) and i + 4 < len(params) and params[i + 1] == 2:
                        colour = tuple(params[i + 2:i + 5])
                        if p == 38:
                            fg = colour
                        else:
                            bg = colour
                        i += 4
                    elif p == 39:
                        fg = None
                    elif p == 49:
                        bg = None
                    i += 1
                pos = m.end()
                continue
            if line[pos] == "\x1b":
                pos += 1
                continue
            cells.append((line[pos], fg, bg))
            pos += 1
        rows.append(cells)
    while rows and not rows[-1]:
        rows.pop()
    return rows


def write_png(path, width, height, pixels):
    raw = b"".join(b"\x00" + bytes(pixels[y * width * 3:(y + 1) * width * 3]) for y in range(height))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: ansi-to-png.py CAPTURE.txt OUT.png")
    rows = parse(open(sys.argv[1], encoding="utf-8", errors="replace").read())
    columns = max((len(r) for r in rows), default=1)
    width, height = columns * CELL_W, max(len(rows), 1) * CELL_H
    default_bg, default_fg = (0, 0, 0), (170, 170, 170)
    pixels = bytearray(width * height * 3)
    for r, cells in enumerate(rows):
        for c, (ch, fg, bg) in enumerate(cells):
            top = fg or default_fg if ch == "\u2580" else bg or default_bg
            bottom = bg or default_bg
            if ch not in ("\u2580", " "):
                top = bottom = fg or default_fg  # text: a solid block of its colour
                top = tuple(v // 2 for v in top)
                bottom = top
            for y in range(CELL_H):
                colour = top if y < CELL_H // 2 else bottom
                start = ((r * CELL_H + y) * width + c * CELL_W) * 3
                pixels[start:start + CELL_W * 3] = bytes(colour) * CELL_W
    write_png(sys.argv[2], width, height, pixels)


if __name__ == "__main__":
    main()
