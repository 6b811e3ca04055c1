#!/usr/bin/env python3
"""Draws the icon of a server document, blank56.png: a white page with a folded corner and a
thin grey edge, a small blue server rack on it. Pure Python (zlib + struct); each pixel is
supersampled 4x4 for smooth edges. The output is committed:
    tools/draw_document_icon.py KolvoMenu/resources/images/blank56.png"""
import sys

from png_rgba import png

SIZE = 56
SUB = 4
LEFT, RIGHT, TOP, BOTTOM = 9.0, 47.0, 3.0, 53.0
FOLD = 11.0
EDGE = 1.2


def in_page(x, y):
    if not (LEFT <= x <= RIGHT and TOP <= y <= BOTTOM):
        return False
    # The top-right corner is folded away.
    return (RIGHT - x) + (y - TOP) >= FOLD


def in_fold(x, y):
    return x <= RIGHT and y >= TOP and (RIGHT - x) + (y - TOP) < FOLD and x >= RIGHT - FOLD and y <= TOP + FOLD


def on_edge(x, y):
    inner = (LEFT + EDGE <= x <= RIGHT - EDGE and TOP + EDGE <= y <= BOTTOM - EDGE
             and (RIGHT - EDGE - x) + (y - TOP - EDGE) >= FOLD - EDGE)
    return in_page(x, y) and not inner


def in_rack(x, y):
    # Three units of a rack, each with a light.
    for top in (22.0, 31.0, 40.0):
        if 17.0 <= x <= 39.0 and top <= y <= top + 6.5:
            return "light" if 33.0 <= x <= 36.0 and top + 2.2 <= y <= top + 4.3 else "unit"
    return None


def pixel(px, py):
    acc = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SUB):
        for sx in range(SUB):
            x = px + (sx + 0.5) / SUB
            y = py + (sy + 0.5) / SUB
            colour = None
            if in_fold(x, y):
                colour = (205, 210, 218)
            elif in_page(x, y):
                rack = in_rack(x, y)
                if on_edge(x, y):
                    colour = (150, 156, 166)
                elif rack == "light":
                    colour = (120, 220, 140)
                elif rack == "unit":
                    colour = (28, 78, 170)
                else:
                    colour = (255, 255, 255)
            if colour:
                for i in range(3):
                    acc[i] += colour[i]
                acc[3] += 1
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(acc[i] / acc[3]) for i in range(3)) + (round(255 * acc[3] / (SUB * SUB)),)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "blank56.png"
    with open(out, "wb") as f:
        f.write(png([[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]))
