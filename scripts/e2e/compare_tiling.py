#!/usr/bin/env python3
"""Compares a screenshot of the program's client area, pixel by pixel, with the frame it must
show: the tile bitmap enlarged by pixel replication and repeated from the top-left corner.
Standard library only (PNG through zlib, XWD and BMP by hand).

A PNG screenshot holds 8 bits a channel. An XWD dump (`xwd -id WINDOW`) holds the visual's own
pixels, so it is compared in the visual's bits: a channel of n bits must hold the top n bits of
the tile's 8-bit value when n <= 8, and that value followed by its own top n - 8 bits when n > 8.

usage: compare_tiling.py SCREENSHOT.png|SCREENSHOT.xwd TILE.bmp [--scale 2] [--width 640]
                         [--height 480]
Exit status: 0 when every pixel matches, 1 when some differ, 2 when a file cannot be read.
"""
import argparse
import struct
import sys
import zlib


class FormatError(Exception):
    pass


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    """Returns (width, height, rows) with rows[y][x] = (r, g, b)."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise FormatError(f"{path}: not a PNG file")
    pos, idat, palette, header = 8, [], None, None
    while pos + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    if header is None:
        raise FormatError(f"{path}: no IHDR chunk")
    width, height, depth, color, _, _, interlace = header
    if interlace:
        raise FormatError(f"{path}: interlaced PNG is not supported")
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}.get(color)
    if channels is None or (color == 3 and palette is None):
        raise FormatError(f"{path}: PNG colour type {color} is not supported")
    if depth not in ((1, 2, 4, 8) if color in (0, 3) else (8, 16)):
        raise FormatError(f"{path}: PNG bit depth {depth} is not supported")
    bits = depth * channels
    stride = (width * bits + 7) // 8
    step = max(1, bits // 8)  # the filter's byte distance to the pixel on the left
    raw = zlib.decompress(b"".join(idat))
    if len(raw) < height * (stride + 1):
        raise FormatError(f"{path}: image data is short")

    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - step] if i >= step else 0
            up = previous[i]
            upper_left = previous[i - step] if i >= step else 0
            if kind == 1:
                line[i] = (line[i] + left) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + up) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + ((left + up) >> 1)) & 0xFF
            elif kind == 4:
                line[i] = (line[i] + _paeth(left, up, upper_left)) & 0xFF
            elif kind != 0:
                raise FormatError(f"{path}: bad PNG filter {kind} on row {y}")
        previous = line

        pixels = []
        if depth < 8:
            per_byte, mask = 8 // depth, (1 << depth) - 1
            for x in range(width):
                value = (line[x // per_byte] >> (8 - depth * (x % per_byte + 1))) & mask
                if color == 3:
                    pixels.append(palette[value])
                else:
                    g = value * 255 // mask
                    pixels.append((g, g, g))
        else:
            size = depth // 8  # 16-bit samples keep their high byte
            for x in range(width):
                sample = [line[(x * channels + c) * size] for c in range(channels)]
                if color == 3:
                    pixels.append(palette[sample[0]])
                elif color in (0, 4):
                    pixels.append((sample[0],) * 3)
                else:
                    pixels.append(tuple(sample[:3]))
        rows.append(pixels)
    return width, height, rows


def _mask_shift_bits(mask):
    if mask == 0:
        raise FormatError("a channel mask is empty")
    shift = (mask & -mask).bit_length() - 1
    return shift, (mask >> shift).bit_length()


def read_xwd(path):
    """Returns (width, height, rows, bits) with rows[y][x] = (r, g, b) in the visual's own channel
    values and bits = the width of each channel. TrueColor and DirectColor ZPixmap dumps only."""
    with open(path, "rb") as f:
        data = f.read()
    if len(data) < 100:
        raise FormatError(f"{path}: too short for an XWD header")
    header = struct.unpack(">25I", data[:100])
    (header_size, version, pixmap_format, depth, width, height, _, byte_order, _, _, _,
     bits_per_pixel, bytes_per_line, visual_class, red_mask, green_mask, blue_mask, _, _,
     colors) = header[:20]
    if version != 7 or pixmap_format != 2:
        raise FormatError(f"{path}: not a version 7 ZPixmap XWD dump")
    if visual_class not in (4, 5):  # TrueColor, DirectColor
        raise FormatError(f"{path}: visual class {visual_class} is not TrueColor")
    if bits_per_pixel not in (16, 32):
        raise FormatError(f"{path}: {bits_per_pixel} bits per pixel is not supported")
    offset = header_size + 12 * colors
    if offset + bytes_per_line * height > len(data):
        raise FormatError(f"{path}: pixel data is short")
    order = "<" if byte_order == 0 else ">"
    unit = "H" if bits_per_pixel == 16 else "I"
    size = bits_per_pixel // 8
    channels = [_mask_shift_bits(m) for m in (red_mask, green_mask, blue_mask)]
    rows = []
    for y in range(height):
        start = offset + y * bytes_per_line
        values = struct.unpack(f"{order}{width}{unit}", data[start:start + width * size])
        rows.append([tuple((v >> shift) & ((1 << bits) - 1) for shift, bits in channels)
                     for v in values])
    return width, height, rows, tuple(bits for _, bits in channels)


def reduce_channel(value, bits):
    """An 8-bit channel value in a channel of `bits` bits, as the program stores it."""
    return ((value << 8) | value) >> (16 - bits)


def read_bmp(path):
    """Returns (width, height, rows) with rows[y][x] = (r, g, b), top row first."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:2] != b"BM" or len(data) < 54:
        raise FormatError(f"{path}: not a BMP file")
    offset = struct.unpack("<I", data[10:14])[0]
    header_size, width, height, _, bits, compression, _, _, _, used = struct.unpack(
        "<IiiHHIIiiI", data[14:50])
    if compression != 0:
        raise FormatError(f"{path}: compressed BMP is not supported")
    if bits not in (1, 4, 8, 24, 32):
        raise FormatError(f"{path}: {bits}-bit BMP is not supported")
    palette = []
    if bits <= 8:
        count = used or (1 << bits)
        base = 14 + header_size
        for i in range(count):
            b, g, r = data[base + 4 * i:base + 4 * i + 3]
            palette.append((r, g, b))
    bottom_up = height > 0
    height = abs(height)
    stride = ((width * bits + 31) // 32) * 4
    if offset + stride * height > len(data):
        raise FormatError(f"{path}: pixel data is short")
    rows = []
    for y in range(height):
        stored = height - 1 - y if bottom_up else y
        line = data[offset + stored * stride:offset + (stored + 1) * stride]
        pixels = []
        for x in range(width):
            if bits <= 8:
                per_byte = 8 // bits
                index = (line[x // per_byte] >> (8 - bits * (x % per_byte + 1))) & ((1 << bits) - 1)
                if index >= len(palette):
                    raise FormatError(f"{path}: palette index {index} out of range")
                pixels.append(palette[index])
            else:
                size = bits // 8
                b, g, r = line[x * size:x * size + 3]
                pixels.append((r, g, b))
        rows.append(pixels)
    return width, height, rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("screenshot")
    parser.add_argument("tile")
    parser.add_argument("--scale", type=int, default=2)
    parser.add_argument("--width", type=int, default=640)
    parser.add_argument("--height", type=int, default=480)
    args = parser.parse_args()
    try:
        if args.screenshot.endswith(".xwd"):
            shot_w, shot_h, shot, bits = read_xwd(args.screenshot)
        else:
            shot_w, shot_h, shot = read_png(args.screenshot)
            bits = (8, 8, 8)
        tile_w, tile_h, tile = read_bmp(args.tile)
    except (OSError, FormatError, zlib.error) as error:
        print(f"compare_tiling: {error}", file=sys.stderr)
        return 2
    if (shot_w, shot_h) != (args.width, args.height):
        print(f"compare_tiling: screenshot is {shot_w}x{shot_h}, expected "
              f"{args.width}x{args.height}")
        return 1
    tile = [[tuple(reduce_channel(c, b) for c, b in zip(pixel, bits)) for pixel in row]
            for row in tile]
    digits = [(b + 3) // 4 for b in bits]
    cell_w, cell_h = tile_w * args.scale, tile_h * args.scale
    bad, first = 0, None
    for y in range(shot_h):
        tile_row = tile[(y % cell_h) // args.scale]
        for x in range(shot_w):
            want = tile_row[(x % cell_w) // args.scale]
            got = shot[y][x]
            if got != want:
                bad += 1
                if first is None:
                    first = (x, y, got, want)
    if bad:
        x, y, got, want = first
        def show(rgb):
            return "#" + "".join(f"{v:0{d}x}" for v, d in zip(rgb, digits))

        print(f"compare_tiling: {bad} of {shot_w * shot_h} pixels differ; first at ({x}, {y}): "
              f"got {show(got)}, want {show(want)} ({'/'.join(map(str, bits))} bits)")
        return 1
    print(f"compare_tiling: all {shot_w * shot_h} pixels match the {cell_w}x{cell_h} tiling "
          f"({'/'.join(map(str, bits))} bits a channel)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
