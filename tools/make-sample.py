#!/usr/bin/env python3
"""Draws the sample picture (a PPM) that the README's first command shows.

A sunset over rolling hills with a grid of coloured tiles, 1024 x 768, so
that it is larger than the 640 x 400 screen and can be scrolled."""
import math
import sys

W, H = 1024, 768


def pixel(x, y):
    horizon = 430 + 40 * math.sin(x / 90.0) + 18 * math.sin(x / 23.0)
    if y < horizon:
        t = y / horizon
        r = int(250 - 120 * t)
        g = int(120 + 60 * t - 80 * t * t)
        b = int(80 + 150 * t)
        dx, dy = x - 700, y - 300
        d = math.hypot(dx, dy)
        if d < 70:
            r, g, b = 255, 230 - int(d), 120
        elif d < 110:
            k = (110 - d) / 40.0
            r = int(r + (255 - r) * k)
            g = int(g + (200 - g) * k)
    else:
        t = (y - horizon) / (H - horizon + 1)
        r = int(30 + 40 * t)
        g = int(110 + 80 * math.sin(x / 40.0 + y / 25.0) * 0.3 + 60 * t)
        b = int(40 + 30 * t)
    if 40 <= x < 360 and 540 <= y < 740:
        tx, ty = (x - 40) // 40, (y - 540) // 40
        hue = (tx * 5 + ty * 3) % 12
        rr = int(127 + 127 * math.cos(hue / 12 * 2 * math.pi))
        gg = int(127 + 127 * math.cos(hue / 12 * 2 * math.pi - 2.094))
        bb = int(127 + 127 * math.cos(hue / 12 * 2 * math.pi + 2.094))
        if (x - 40) % 40 < 2 or (y - 540) % 40 < 2:
            rr = gg = bb = 20
        r, g, b = rr, gg, bb
    return bytes((max(0, min(255, r)), max(0, min(255, g)), max(0, min(255, b))))


def main():
    out = sys.argv[1]
    with open(out, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (W, H))
        for y in range(H):
            f.write(b"".join(pixel(x, y) for x in range(W)))


if __name__ == "__main__":
    main()
