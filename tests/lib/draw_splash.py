#!/usr/bin/env python3
"""Draws the demo installer's splash picture and writes it as a BMP file.

    draw_splash.py OUT.bmp [--bits 8|24] [--size WIDTHxHEIGHT]

The picture is drawn here, pixel by pixel: a sky that darkens towards the top,
a low sun with rings, a row of hills, and the word TARVEX with a line beneath
it in a small built-in pixel font. An 8-bit file carries a 256-entry colour
table; a 24-bit file carries none.

A test library: write_bmp() writes the bitmaps of the tests and of the DIB
reader's fuzz seeds, and scripts/demo draws the demo's splash with main().
"""

import argparse
import math
import struct
import sys

# ---- BMP writing -------------------------------------------------------------


def row_bytes(width, bits):
    """Bytes in one stored row: whole 32-bit words."""
    return (bits * width + 31) // 32 * 4


def write_bmp(path, width, height, bits, pixel, palette=None, top_down=False,
              compression=0, data=None, header_size=40, size_image=None, file_header=True,
              clr_used=None):
    """Writes a bitmap file.

    pixel(x, y) gives the pixel at column x, row y counted from the top: a
    colour index for 1, 4 and 8 bits, an (r, g, b) tuple for 24 bits.
    palette is a list of (r, g, b) for the colour table. data, when given, is
    written as the pixel bytes instead (a compressed stream, a short image).
    size_image, clr_used and header_size override what the header says.
    """
    palette = palette or []
    if data is None:
        data = pixel_rows(width, height, bits, pixel, top_down)
    if header_size == 12:
        header = struct.pack("<IHHHH", 12, width, height, 1, bits)
        table = b"".join(bytes((b, g, r)) for r, g, b in palette)
    else:
        stored_height = -height if top_down else height
        header = struct.pack("<IiiHHIIiiII", header_size, width, stored_height, 1, bits,
                             compression, len(data) if size_image is None else size_image,
                             2835, 2835, len(palette) if clr_used is None else clr_used, 0)
        header += bytes(max(0, header_size - 40))
        table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    dib = header + table + data
    with open(path, "wb") as f:
        if file_header:
            offset = 14 + len(header) + len(table)
            f.write(struct.pack("<2sIHHI", b"BM", 14 + len(dib), 0, 0, offset))
        f.write(dib)
    return path


def pixel_rows(width, height, bits, pixel, top_down=False):
    """The stored rows, bottom row first unless top_down."""
    rows = []
    pad = row_bytes(width, bits)
    for y in range(height):
        if bits == 24:
            row = bytearray()
            for x in range(width):
                r, g, b = pixel(x, y)
                row += bytes((b, g, r))
        else:
            per_byte = 8 // bits
            row = bytearray((width + per_byte - 1) // per_byte)
            for x in range(width):
                shift = 8 - bits * (x % per_byte + 1)
                row[x // per_byte] |= (pixel(x, y) & ((1 << bits) - 1)) << shift
        row += bytes(pad - len(row))
        rows.append(bytes(row))
    if not top_down:
        rows.reverse()
    return b"".join(rows)


# ---- The picture -------------------------------------------------------------

# A 5 x 7 pixel font of the letters the picture needs.
FONT = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "R": ["####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
    "I": ["###", ".#.", ".#.", ".#.", ".#.", ".#.", "###"],
    "N": ["#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "G": [".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".###."],
    ".": [".", ".", ".", ".", ".", ".", "#"],
    " ": ["...", "...", "...", "...", "...", "...", "..."],
}


def text_mask(text, scale):
    """The set of (x, y) pixels covered by text at the given scale, and its size."""
    cells = set()
    x0 = 0
    for ch in text:
        glyph = FONT[ch]
        for gy, line in enumerate(glyph):
            for gx, c in enumerate(line):
                if c == "#":
                    for dy in range(scale):
                        for dx in range(scale):
                            cells.add((x0 + gx * scale + dx, gy * scale + dy))
        x0 += (len(glyph[0]) + 1) * scale
    return cells, x0 - scale, 7 * scale


# Colour table of the 8-bit picture: 128 shades of sky, 64 of sun, 32 of hill,
# then white and a shadow.
SKY, SUN, HILL, WHITE, SHADOW = 0, 128, 192, 224, 225


def palette():
    colors = []
    for i in range(128):  # deep blue at the top to warm orange at the horizon
        t = i / 127
        colors.append((int(20 + 215 * t), int(24 + 120 * t), int(90 + 10 * (1 - t))))
    for i in range(64):   # the sun, pale yellow at its heart
        t = i / 63
        colors.append((255, int(150 + 100 * t), int(40 + 170 * t)))
    for i in range(32):   # hills, dark to lighter green
        t = i / 31
        colors.append((int(10 + 40 * t), int(40 + 80 * t), int(30 + 30 * t)))
    colors.append((255, 255, 255))
    colors.append((30, 20, 50))
    while len(colors) < 256:
        colors.append((0, 0, 0))
    return colors


def picture(width, height):
    """pixel(x, y) -> colour index of the splash picture."""
    sun_x, sun_y, sun_r = width * 0.68, height * 0.62, min(width, height) * 0.17
    title, tw, th = text_mask("TARVEX", max(2, width // 60))
    line, lw, lh = text_mask("INSTALLING...", max(1, width // 160))
    tx, ty = (width - tw) // 2, int(height * 0.16)
    lx, ly = (width - lw) // 2, ty + th + max(6, height // 30)
    shadow = max(1, width // 200)

    def hill_top(x):
        return height * 0.74 + height * 0.05 * math.sin(x / width * 7.0) \
            + height * 0.03 * math.sin(x / width * 17.0 + 1.0)

    def pixel(x, y):
        if (x - tx, y - ty) in title or (x - lx, y - ly) in line:
            return WHITE
        if (x - tx - shadow, y - ty - shadow) in title:
            return SHADOW
        if y >= hill_top(x):
            depth = (y - hill_top(x)) / max(1.0, height - hill_top(x))
            return HILL + min(31, int(31 * (1 - depth)))
        d = math.hypot(x - sun_x, y - sun_y)
        if d < sun_r:
            return SUN + min(63, int(63 * (1 - d / sun_r)))
        if d < sun_r * 1.5 and int(d / (sun_r * 0.08)) % 2 == 0:
            return SUN
        return SKY + min(127, int(127 * y / (height * 0.8)))

    return pixel


def main(argv):
    parser = argparse.ArgumentParser(description="Draws the demo installer's splash picture.")
    parser.add_argument("out", help="the BMP file to write")
    parser.add_argument("--bits", type=int, choices=(8, 24), default=8)
    parser.add_argument("--size", default="480x320", help="WIDTHxHEIGHT (default 480x320)")
    args = parser.parse_args(argv)
    width, height = (int(v) for v in args.size.lower().split("x"))
    colors = palette()
    index = picture(width, height)
    if args.bits == 8:
        write_bmp(args.out, width, height, 8, index, colors)
    else:
        write_bmp(args.out, width, height, 24, lambda x, y: colors[index(x, y)])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
