#!/usr/bin/env python3
"""What the window scripts read from a screenshot (ImageMagick decodes it).

  pixels.py check-box PNG   the empty check box of a dialog, as "LEFT TOP
                            SIDE": the one small square of pure white in the
                            picture, the box's inside (text, edges and a tree's
                            expander boxes are never a full square of white).
                            Exit 1 when there is not exactly one.
  pixels.py marked PNG LEFT TOP SIDE
                            exits 0 when that square holds a mark: some of it
                            white, some not; 1 when it is all white or none.
  pixels.py red PNG         how many pixels are of red ink, as the window
                            draws the hide side's status line and its bar: red
                            above green and above blue by more than 40.
"""
import re
import subprocess
import sys


def size(png):
    width, height = subprocess.check_output(["identify", "-format", "%w %h", png]).split()
    return int(width), int(height)


def white_mask(png):
    """One byte a pixel: 255 where the pixel is pure white, 0 elsewhere."""
    return subprocess.check_output(["convert", png, "-alpha", "off", "-fill", "black", "+opaque", "white",
                                    "-colorspace", "gray", "-depth", "8", "gray:-"])


def squares(mask, width, height, smallest, largest):
    """The full squares of white whose side lies between the bounds: the same
    run of white (bounded by other colours on both sides) in as many rows in a
    row as it is wide, give or take one."""
    rows_of_run = {}
    for y in range(height):
        for run in re.finditer(rb"\xff+", mask[y * width:(y + 1) * width]):
            rows_of_run.setdefault((run.start(), run.end()), []).append(y)
    found = []
    for (left, right), rows in rows_of_run.items():
        side = right - left
        if not smallest <= side <= largest:
            continue
        top = previous = rows[0]
        for y in rows[1:] + [None]:
            if y is not None and y == previous + 1:
                previous = y
                continue
            if abs(previous - top + 1 - side) <= 1:
                found.append((left, top, side, previous - top + 1))
            if y is not None:
                top = previous = y
    return found


def check_box(png):
    width, height = size(png)
    empty = squares(white_mask(png), width, height, 8, 14)
    if len(empty) != 1:
        print(f"no one check box: {len(empty)} small squares of white", file=sys.stderr)
        return 1
    left, top, side, _ = empty[0]
    print(left, top, side)
    return 0


def marked(png, left, top, side):
    width, height = size(png)
    if left < 0 or top < 0 or left + side > width or top + side > height:
        return 1
    mask = white_mask(png)
    inside = b"".join(mask[row * width + left:row * width + left + side] for row in range(top, top + side))
    return 0 if 0 < inside.count(0) < len(inside) else 1


def red(png):
    rgb = subprocess.check_output(["convert", png, "-alpha", "off", "-depth", "8", "rgb:-"])
    count = 0
    for i in range(0, len(rgb) - 2, 3):
        r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
        if r > g + 40 and r > b + 40:
            count += 1
    print(count)
    return 0


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "check-box":
        return check_box(args[1])
    if len(args) == 5 and args[0] == "marked":
        return marked(args[1], int(args[2]), int(args[3]), int(args[4]))
    if len(args) == 2 and args[0] == "red":
        return red(args[1])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
