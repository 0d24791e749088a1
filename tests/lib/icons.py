"""Icon files made by the tests: bitmap images of any size and depth with
known pixels, PNG images, and the .ico file that holds them.

    image = icons.bitmap(32, 32, 8, seed=1)      # a BITMAPINFOHEADER image
    data = icons.ico([image, icons.png(256, 256)])
    icons.pixels(image)                          # [(r, g, b), ...] top row first
"""
import random
import struct
import zlib


def _row_bytes(width, bits):
    return (width * bits + 31) // 32 * 4


def bitmap(width, height, bits, seed=0, palette=None):
    """An icon image of width x height pixels and bits per pixel (1, 4, 8,
    24 or 32): header (its height counting the mask rows too), colour table,
    colour rows and an all-opaque mask, both bottom-up. Pixels and colours
    come from seed, so that two images of one size differ."""
    rng = random.Random(seed)
    colours = 1 << bits if bits <= 8 else 0
    if palette is None:
        palette = [(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                   for _ in range(colours)]
    header = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    rows = bytearray()
    for _ in range(height):
        row = bytearray()
        if bits <= 8:
            value = 0
            for x in range(width):
                value = value << bits | rng.randrange(colours)
                if (x + 1) * bits % 8 == 0:
                    row.append(value)
                    value = 0
            if width * bits % 8:
                row.append(value << (8 - width * bits % 8))
        else:
            for _ in range(width):
                row += bytes(rng.randrange(256) for _ in range(bits // 8))
        rows += row.ljust(_row_bytes(width, bits), b"\0")
    mask = bytes(_row_bytes(width, 1) * height)
    return header + table + bytes(rows) + mask


def pixels(image):
    """The colours of a bitmap image of 1 to 8 bits, top row first, as
    (red, green, blue)."""
    size, width, double_height, _, bits = struct.unpack_from("<IiiHH", image, 0)
    height = double_height // 2
    table = [(image[size + 4 * i + 2], image[size + 4 * i + 1], image[size + 4 * i])
             for i in range(1 << bits)]
    rows_at = size + 4 * len(table)
    stride = _row_bytes(width, bits)
    result = []
    for y in range(height - 1, -1, -1):
        row = image[rows_at + y * stride:rows_at + (y + 1) * stride]
        for x in range(width):
            bit = x * bits
            index = row[bit // 8] >> (8 - bits - bit % 8) & ((1 << bits) - 1)
            result.append(table[index])
    return result


def png(width, height):
    """A PNG image of width x height RGBA pixels."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    raw = b"".join(b"\0" + b"".join(bytes((x % 256, y % 256, 128, 255)) for x in range(width))
                   for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def ico(images):
    """An .ico file of these images. Its directory gives each image's size,
    colour count, planes and depth as icon editors write them."""
    head = struct.pack("<HHH", 0, 1, len(images))
    entries, offset = b"", 6 + 16 * len(images)
    for image in images:
        if image[:8] == b"\x89PNG\r\n\x1a\n":
            width, height = struct.unpack_from(">II", image, 16)
            planes, bits, colours = 1, 32, 0
        else:
            _, width, double_height, planes, bits = struct.unpack_from("<IiiHH", image, 0)
            height = double_height // 2
            colours = 1 << bits if bits < 8 else 0
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, colours, 0, planes, bits,
                               len(image), offset)
        offset += len(image)
    return head + entries + b"".join(images)


def group_entries(group):
    """(width, height, colours, reserved, planes, bits, size, id) of each image
    an icon group resource names, in its order. The group's head says it is an
    icon group (type 1); its entries are the .ico directory's with the image's
    resource id in place of its file offset."""
    reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    if (reserved, kind) != (0, 1):
        raise ValueError("not an icon group: head %d, %d" % (reserved, kind))
    return [struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i) for i in range(count)]
