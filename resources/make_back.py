#!/usr/bin/env python3
"""Writes back.bmp, the program's 16 x 16 grass tile, beside this script.

The tile is an 8-bit BI_RGB bitmap with a full 256-entry palette whose pixels use only four
greens, scattered irregularly. A fixed-seed generator makes the file the same on every run:

    python3 resources/make_back.py
"""

import os
import struct

WIDTH = 16
HEIGHT = 16
SEED = 0x6B1D5EED

# The four greens the pixels use: palette index -> (red, green, blue).
GREENS = {
    90: (115, 199, 46),
    96: (111, 187, 30),
    101: (137, 207, 46),
    104: (131, 199, 30),
}
INDICES = sorted(GREENS)


class XorShift32:
    """A tiny generator of our own, so the output never depends on Python's random module."""

    def __init__(self, seed):
        self.state = seed & 0xFFFFFFFF

    def next(self):
        x = self.state
        x ^= (x << 13) & 0xFFFFFFFF
        x ^= x >> 17
        x ^= (x << 5) & 0xFFFFFFFF
        self.state = x
        return x

    def below(self, n):
        return self.next() % n


def make_pixels():
    """Rows from the top; a green may not repeat three times along a row or a column, nor fill a
    2 x 2 square, so the texture shows no stripes or blocks."""
    rng = XorShift32(SEED)
    grid = [[None] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        for x in range(WIDTH):
            while True:
                index = INDICES[rng.below(len(INDICES))]
                if x >= 2 and grid[y][x - 1] == index and grid[y][x - 2] == index:
                    continue
                if y >= 2 and grid[y - 1][x] == index and grid[y - 2][x] == index:
                    continue
                if (x >= 1 and y >= 1 and grid[y][x - 1] == index and grid[y - 1][x] == index
                        and grid[y - 1][x - 1] == index):
                    continue
                grid[y][x] = index
                break
    return grid


def make_palette():
    """256 RGBQUADs (blue, green, red, 0): the four greens, a grey ramp everywhere else."""
    entries = []
    for i in range(256):
        red, green, blue = GREENS.get(i, (i, i, i))
        entries.append(struct.pack("<BBBB", blue, green, red, 0))
    return b"".join(entries)


def make_bitmap():
    grid = make_pixels()
    # Rows are stored bottom-up; 16 bytes per row is already a multiple of 4.
    pixels = b"".join(bytes(grid[y]) for y in reversed(range(HEIGHT)))
    palette = make_palette()
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 0, len(pixels), 0, 0, 256, 256)
    offset = 14 + len(info) + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return file_header + info + palette + pixels


def main():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "back.bmp")
    with open(path, "wb") as f:
        f.write(make_bitmap())


if __name__ == "__main__":
    main()
