#!/usr/bin/env python3
"""Splits the page's text-screen face in two by character: the subset that
the viewer's own messages, ASCII and the kana need, which the page fetches
first, and the rest of the face, fetched only for text that needs it.

Reads the source files named on the command line (UTF-8), writes the
subset's code points for pyftsubset (--unicodes-file) to UNICODES and the two
CSS unicode-range values, as JSON, to RANGES.

    font_ranges.py UNICODES RANGES SOURCE...
"""
import json
import sys


def ranges(points):
    out = []
    for p in sorted(points):
        if out and out[-1][1] == p - 1:
            out[-1][1] = p
        else:
            out.append([p, p])
    return ",".join(f"U+{a:X}" if a == b else f"U+{a:X}-{b:X}" for a, b in out)


def main():
    unicodes, ranges_file, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
    points = set(range(0x20, 0x7F))          # ASCII
    points |= set(range(0x3000, 0x3040))     # CJK punctuation
    points |= set(range(0x3040, 0x3100))     # hiragana and katakana
    points |= set(range(0xFF01, 0xFFA0))     # full-width forms and half-width kana
    for source in sources:
        with open(source, encoding="utf-8") as f:
            points |= {ord(c) for c in f.read() if ord(c) > 0x7F}
    points.discard(0xFEFF)
    with open(unicodes, "w") as f:
        f.write("\n".join(f"U+{p:04X}" for p in sorted(points)) + "\n")
    rest = set(range(0, 0x110000)) - points - set(range(0xD800, 0xE000))
    with open(ranges_file, "w") as f:
        json.dump({"subset": ranges(points), "rest": ranges(rest)}, f)
        f.write("\n")


if __name__ == "__main__":
    main()
