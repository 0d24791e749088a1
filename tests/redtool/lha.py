"""LHA archives for the peer tests: a writer of level-2 archives around a raw
-lh5- stream, and a reader of the members of archives that other tools make.
"""
import struct


def crc16_lha(data, crc=0):
    """The CRC-16 LHA keeps of a file: reflected polynomial 0xA001, initial 0."""
    table = _arc_table()
    for b in data:
        crc = (crc >> 8) ^ table[(crc ^ b) & 0xFF]
    return crc


_TABLE = []


def _arc_table():
    if not _TABLE:
        for i in range(256):
            c = i
            for _ in range(8):
                c = (c >> 1) ^ 0xA001 if c & 1 else c >> 1
            _TABLE.append(c)
    return _TABLE


def lh5_archive(name, original, stream, mtime=0):
    """One member of method -lh5- in a level-2 archive, with the end mark."""
    name = name.encode() if isinstance(name, str) else name
    # Extended headers, each its type and body then the size of the next one:
    # the header's own CRC (filled in below), then the file name.
    exts = [bytes([0x00, 0, 0]), bytes([0x01]) + name]
    ext = struct.pack("<H", len(exts[0]) + 2)
    for k, e in enumerate(exts):
        ext += e + struct.pack("<H", len(exts[k + 1]) + 2 if k + 1 < len(exts) else 0)
    size = 24 + len(ext)
    pad = b""
    if size & 0xFF == 0:  # a low byte of 0 would read as the end of the archive
        pad, size = b"\0", size + 1
    header = struct.pack("<H5sIIIBBHB", size, b"-lh5-", len(stream), len(original), mtime,
                         0x20, 2, crc16_lha(original), ord("U")) + ext + pad
    crc = crc16_lha(header)
    header = header[:27] + struct.pack("<H", crc) + header[29:]
    return header + stream + b"\0"


def members(archive):
    """(name, method, original size, packed data) of each member (levels 0-2)."""
    out = []
    at = 0
    while at < len(archive) and archive[at] != 0:
        level = archive[at + 20]
        method = archive[at + 2:at + 7].decode()
        packed, original = struct.unpack_from("<II", archive, at + 7)
        if level == 2:
            size = struct.unpack_from("<H", archive, at)[0]
            name = b""
            ext_at, next_size = at + 26, struct.unpack_from("<H", archive, at + 24)[0]
            while next_size:
                if archive[ext_at] == 0x01:
                    name = archive[ext_at + 1:ext_at + next_size - 2]
                ext_at += next_size
                next_size = struct.unpack_from("<H", archive, ext_at - 2)[0]
            data_at = at + size
        else:
            size = archive[at] + 2
            name_length = archive[at + 21]
            name = archive[at + 22:at + 22 + name_length]
            data_at = at + size
            if level == 1:
                next_size = struct.unpack_from("<H", archive, at + size - 2)[0]
                while next_size:
                    if archive[data_at] == 0x01:
                        name = archive[data_at + 1:data_at + next_size - 2]
                    data_at += next_size
                    packed -= next_size
                    next_size = struct.unpack_from("<H", archive, data_at - 2)[0]
        out.append((name.decode("latin-1"), method, original, archive[data_at:data_at + packed]))
        at = data_at + packed
    return out
