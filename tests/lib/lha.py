"""LHA archives for the tests and benchmarks: a reader of the entries of
archives that other tools make (header levels 0, 1 and 2), a writer of a
level-2 archive around a raw -lh5- stream, and jlha run to make archives.

    entries = lha.jlha_archive(["A.TXT", "B.BIN"], "peer.lzh", cwd=work)
    for e in entries: e.name, e.method, e.original_size, e.packed
"""
import os
import struct
import subprocess
from dataclasses import dataclass
from typing import List


@dataclass
class LhaEntry:
    name: str
    method: str        # "-lh5-", "-lh0-", ...
    packed: bytes      # the entry's data as stored in the archive
    original_size: int
    level: int


def entries(data: bytes) -> List[LhaEntry]:
    """The entries of an archive held in data, up to its end mark."""
    out = []
    pos = 0
    while pos < len(data) and data[pos] != 0:
        level = data[pos + 20]
        method = data[pos + 2:pos + 7].decode("ascii")
        packed_size, original_size = struct.unpack_from("<II", data, pos + 7)
        name = b""
        if level in (0, 1):
            name_length = data[pos + 21]
            name = data[pos + 22:pos + 22 + name_length]
            header_end = pos + data[pos] + 2
            if level == 1:
                # Extended headers follow the base header, which ends with the
                # first one's size; the packed size counts them too.
                ext_size = struct.unpack_from("<H", data, header_end - 2)[0]
                while ext_size:
                    if data[header_end] == 0x01:
                        name = data[header_end + 1:header_end + ext_size - 2]
                    packed_size -= ext_size
                    next_size = struct.unpack_from("<H", data, header_end + ext_size - 2)[0]
                    header_end += ext_size
                    ext_size = next_size
        elif level == 2:
            # The total header size first, then extended headers from byte 24,
            # each its type and body then the size of the next one.
            ext = pos + 26
            ext_size = struct.unpack_from("<H", data, pos + 24)[0]
            while ext_size:
                if data[ext] == 0x01:
                    name = data[ext + 1:ext + ext_size - 2]
                next_size = struct.unpack_from("<H", data, ext + ext_size - 2)[0]
                ext += ext_size
                ext_size = next_size
            header_end = pos + struct.unpack_from("<H", data, pos)[0]
        else:
            raise ValueError("header level %d at %d" % (level, pos))
        out.append(LhaEntry(name.decode("latin-1"), method,
                            data[header_end:header_end + packed_size], original_size, level))
        pos = header_end + packed_size
    return out


def read_lha(path: str) -> List[LhaEntry]:
    with open(path, "rb") as f:
        data = f.read()
    try:
        return entries(data)
    except ValueError as e:
        raise ValueError("%s: %s" % (path, e)) from None


def jlha_archive(files, archive, level=2, cwd=None) -> List[LhaEntry]:
    """An archive of the given files (names relative to cwd), method lh5 where
    jlha finds it worth it (it stores what does not shrink as lh0). jlha
    writes header level 2 whatever level is asked for."""
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["jlha", "cqo5%d" % level, archive] + list(files), cwd=cwd,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_lha(archive)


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
