#!/usr/bin/env python3
"""Finds the title bar a client-side decoration draws above a window's client area in a screenshot.

usage: title_bar.py IMAGE WIDTH
  The title bar is a band at least 16 rows high and exactly WIDTH columns wide (the client
  area's width) in which, on every row, the first 64 columns and the last 2 are one colour, the
  same on every row, while the columns just left and right of the band are not that colour; the
  band's middle holds other pixels (the title's text, the buttons); the row under the band is
  not the band's colour (the client area starts there).
Prints the band's position and size, or why none was found. Exit status 0 when found, 1 if not.
"""

import subprocess
import sys

LEFT = 64
MIN_ROWS = 16


def read_rgba(path):
    size = subprocess.run(["identify", "-format", "%w %h", path], check=True,
                          capture_output=True, text=True).stdout.split()
    width, height = int(size[0]), int(size[1])
    raw = subprocess.run(["convert", path, "rgba:-"], check=True, capture_output=True).stdout
    return width, height, raw


def find_band(width, height, raw, band_width):
    def pixel(x, y):
        i = (y * width + x) * 4
        return raw[i:i + 4]

    def band_row(x, y):
        colour = pixel(x, y)
        if x < 1 or x + band_width >= width:
            return None
        if pixel(x - 1, y) == colour or pixel(x + band_width, y) == colour:
            return None
        if any(pixel(x + i, y) != colour for i in range(LEFT)):
            return None
        if pixel(x + band_width - 1, y) != colour or pixel(x + band_width - 2, y) != colour:
            return None
        return colour

    for y in range(height - MIN_ROWS):
        for x in range(1, width - band_width):
            colour = band_row(x, y)
            if colour is None:
                continue
            rows = 1
            while y + rows < height and band_row(x, y + rows) == colour:
                rows += 1
            if rows < MIN_ROWS or y + rows >= height:
                continue
            if pixel(x, y + rows) == colour:
                continue
            marked = any(pixel(x + i, y + r) != colour
                         for r in range(rows) for i in range(LEFT, band_width - 2))
            if marked:
                return x, y, rows, tuple(colour)
    return None


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    path, band_width = sys.argv[1], int(sys.argv[2])
    width, height, raw = read_rgba(path)
    found = find_band(width, height, raw, band_width)
    if found is None:
        print(f"no title bar {band_width} columns wide in {path} ({width}x{height})")
        return 1
    x, y, rows, colour = found
    print(f"title bar at {x},{y}: {band_width}x{rows}, colour {colour[:3]}, with text in it")
    return 0


if __name__ == "__main__":
    sys.exit(main())
