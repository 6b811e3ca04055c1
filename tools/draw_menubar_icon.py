#!/usr/bin/env python3
"""Draws the program's tray icon, MenubarIcon.png: a white gauge (an open ring with a needle)
on a rounded blue square, so it reads on light and dark trays. Pure Python (zlib + struct);
each pixel is supersampled 4x4 for smooth edges. The output is committed:
    tools/draw_menubar_icon.py KolvoMenu/resources/MenubarIcon.png"""
import math
import sys

from png_rgba import png

SIZE = 64
SUB = 4


def inside_rounded_square(x, y):
    r = 14.0
    lo, hi = 2.0, SIZE - 2.0
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def on_gauge(x, y):
    cx, cy = SIZE / 2, SIZE / 2 + 3
    dx, dy = x - cx, y - cy
    d = math.hypot(dx, dy)
    # Angle measured clockwise from straight down; the ring leaves a 90 degree gap at the bottom.
    angle = math.degrees(math.atan2(dx, dy)) % 360
    if 19 <= d <= 25 and 45 <= angle <= 315:
        return True
    # The needle, from the centre towards the upper right.
    nx, ny = math.cos(math.radians(-50)), math.sin(math.radians(-50))
    t = dx * nx + dy * ny
    if -2 <= t <= 17 and abs(dx * ny - dy * nx) <= 2.4:
        return True
    return d <= 4.5


def pixel(px, py):
    bg = fg = 0
    for sy in range(SUB):
        for sx in range(SUB):
            x = px + (sx + 0.5) / SUB
            y = py + (sy + 0.5) / SUB
            if inside_rounded_square(x, y):
                bg += 1
                if on_gauge(x, y):
                    fg += 1
    n = SUB * SUB
    alpha = bg / n
    if bg == 0:
        return (0, 0, 0, 0)
    mix = fg / bg
    blue = (28, 78, 170)
    rgb = tuple(round(b + (255 - b) * mix) for b in blue)
    return rgb + (round(alpha * 255),)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "MenubarIcon.png"
    with open(out, "wb") as f:
        f.write(png([[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]))
