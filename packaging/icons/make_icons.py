#!/usr/bin/env python3
"""Writes the program's icons beside this script, from its own tile (resources/back.bmp).

Each icon is the 16 x 16 tile enlarged by a whole factor with every pixel kept square (the program
shows the tile at twice its size, so the 32 x 32 icon is exactly what its window shows):

    brindlework-N.png   N x N for N in SIZES, opaque 8-bit RGB, for the desktop's icon theme
    brindlework.ico     the Windows icon group: 16, 32 and 48 as 32-bit BMP images, 256 as PNG

Only the standard library is used and nothing depends on the time or the machine, so the files
are byte for byte the same on every run. After changing this script or the tile, run

    python3 packaging/icons/make_icons.py

from the repository root and commit the outputs. With a folder as argument it writes there instead
(the package checks compare that with the committed files).
"""

import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
TILE = os.path.join(HERE, "..", "..", "resources", "back.bmp")

SIZES = (16, 32, 48, 64, 128, 256)  # the hicolor PNGs
ICO_BMP_SIZES = (16, 32, 48)  # uncompressed in the .ico, as every Windows version reads them
ICO_PNG_SIZES = (256,)  # PNG in the .ico, as Windows keeps its largest size


def read_tile(path):
    """The tile's pixels as rows of (red, green, blue) from the top. The tile is an uncompressed
    8-bit bitmap with a palette; anything else is refused rather than guessed at."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM":
        raise SystemExit(f"{path}: not a .bmp file")
    (offset,) = struct.unpack_from("<I", data, 10)
    header_size, width, height, planes, bits, compression = struct.unpack_from("<IiiHHI", data, 14)
    (colours,) = struct.unpack_from("<I", data, 46)
    if header_size != 40 or planes != 1 or bits != 8 or compression != 0 or width <= 0:
        raise SystemExit(f"{path}: expected an uncompressed 8-bit bitmap")
    colours = colours or 256
    palette = []
    for i in range(colours):
        blue, green, red, _ = struct.unpack_from("<BBBB", data, 14 + header_size + 4 * i)
        palette.append((red, green, blue))
    stride = (width + 3) & ~3
    rows = []
    for y in range(abs(height)):
        start = offset + y * stride
        rows.append([palette[i] for i in data[start:start + width]])
    if height > 0:  # stored bottom-up
        rows.reverse()
    return rows


def enlarge(rows, size):
    """The tile enlarged to size x size by repeating pixels; size must be a whole multiple."""
    height, width = len(rows), len(rows[0])
    if size % width or size % height:
        raise SystemExit(f"icon size {size} is not a whole multiple of the {width} x {height} tile")
    fx, fy = size // width, size // height
    return [[rows[y // fy][x // fx] for x in range(size)] for y in range(size)]


def png_chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def make_png(pixels):
    """An 8-bit RGB PNG with no optional chunks (no time stamp, no text)."""
    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in pixels)
    header = struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def make_ico_bitmap(pixels):
    """An icon image as the .ico format stores it: a BITMAPINFOHEADER of twice the height, the
    32-bit BGRA rows bottom-up, then the 1-bit AND mask (all zero: every pixel shows)."""
    size = len(pixels)
    colour = b"".join(
        bytes((blue, green, red, 255)) for row in reversed(pixels) for red, green, blue in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytes(mask_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(colour) + len(mask),
                         0, 0, 0, 0)
    return header + colour + mask


def make_ico(rows):
    images = [(size, make_ico_bitmap(enlarge(rows, size))) for size in ICO_BMP_SIZES]
    images += [(size, make_png(enlarge(rows, size))) for size in ICO_PNG_SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in images:
        # A width or height of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image),
                                 offset)
        offset += len(image)
    return directory + b"".join(image for _, image in images)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    rows = read_tile(TILE)
    outputs = {f"brindlework-{size}.png": make_png(enlarge(rows, size)) for size in SIZES}
    outputs["brindlework.ico"] = make_ico(rows)
    for name, data in outputs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
