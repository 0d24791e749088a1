"""LHA archives as the decoder's test material, and .RED libraries made from them.

- read_lha(path): the entries of an LHA archive (header levels 0, 1 and 2), each
  with its method, sizes, name and the packed bytes as they stand in the archive.
- frame_pieces(stream): a compressed stream cut into 4096-byte pieces, each
  4094 stream bytes and the CRC-16 of them, high byte first; the last piece
  shorter.
- member_record(...), red_library(...): the 41-byte member record and a library
  of records each followed by its stored data.
- jlha_archive(files, archive, level): runs jlha to make an lh5 archive.
"""
import os
import struct
import subprocess
from dataclasses import dataclass

PIECE = 4096
STORED, COMPRESSED = 1, 11


def _build_table():
    table = []
    for i in range(256):
        reg = i << 8
        for _ in range(8):
            reg = ((reg << 1) ^ 0x1021) if reg & 0x8000 else reg << 1
            reg &= 0xFFFF
        table.append(reg)
    return table


_TABLE = _build_table()


def crc16(data, crc=0xFFFF):
    """CRC-16 with polynomial 0x1021, most significant bit first, no inversion."""
    table = _TABLE
    for b in data:
        crc = table[((crc >> 8) ^ b) & 0xFF] ^ ((crc << 8) & 0xFFFF)
    return crc


@dataclass
class LhaEntry:
    name: str
    method: str        # "-lh5-", "-lh0-", ...
    packed: bytes      # the entry's data as stored in the archive
    original_size: int
    level: int


def read_lha(path):
    with open(path, "rb") as f:
        data = f.read()
    entries = []
    pos = 0
    while pos < len(data) and data[pos] != 0:
        level = data[pos + 20]
        method = data[pos + 2:pos + 7].decode("ascii")
        packed_size, original_size = struct.unpack_from("<II", data, pos + 7)
        name = ""
        if level in (0, 1):
            size = data[pos]
            name_len = data[pos + 21]
            name = data[pos + 22:pos + 22 + name_len].decode("latin-1")
            header_end = pos + size + 2
            if level == 1:
                # Extended headers follow the base header; the packed size
                # counts them too. The base header ends with the first one's size.
                ext_size = struct.unpack_from("<H", data, header_end - 2)[0]
                ext = header_end
                while ext_size:
                    if data[ext] == 1:
                        name = data[ext + 1:ext + ext_size - 2].decode("latin-1")
                    packed_size -= ext_size
                    next_size = struct.unpack_from("<H", data, ext + ext_size - 2)[0]
                    ext += ext_size
                    ext_size = next_size
                header_end = ext
        elif level == 2:
            total = struct.unpack_from("<H", data, pos)[0]
            ext = pos + 24
            ext_size = struct.unpack_from("<H", data, ext)[0]
            ext += 2
            while ext_size:
                if data[ext] == 1:
                    name = data[ext + 1:ext + ext_size - 2].decode("latin-1")
                next_size = struct.unpack_from("<H", data, ext + ext_size - 2)[0]
                ext += ext_size
                ext_size = next_size
            header_end = pos + total
        else:
            raise ValueError("%s: header level %d at %d" % (path, level, pos))
        entries.append(LhaEntry(name, method, data[header_end:header_end + packed_size],
                                original_size, level))
        pos = header_end + packed_size
    return entries


def frame_pieces(stream):
    """The stored form: pieces of 4094 stream bytes and their check pair."""
    out = bytearray()
    body = PIECE - 2
    for start in range(0, len(stream), body):
        chunk = stream[start:start + body]
        out += chunk + struct.pack(">H", crc16(chunk))
    return bytes(out)


def member_record(name, stored_size, expanded_size, storage_code,
                  date_time=0x21588DE0, aux=(0, 0, 0, 0), record_type=1):
    raw = name.encode("latin-1")
    assert len(raw) <= 13
    body = struct.pack("<BBIIIHHHHH", record_type, 41, date_time, stored_size,
                       expanded_size, *aux, storage_code) + raw.ljust(13, b"\0")
    return b"RR" + body + struct.pack(">H", crc16(body))


def red_library(members):
    """members: (name, stored bytes, expanded size, storage code) in order."""
    out = bytearray()
    for name, stored, expanded, code in members:
        out += member_record(name, len(stored), expanded, code) + stored
    return bytes(out)


def jlha_archive(files, archive, level=2, cwd=None):
    """An archive of the given files (names relative to cwd), method lh5 where
    jlha finds it worth it (it stores what does not shrink as lh0). jlha
    writes header level 2 whatever level is asked for."""
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["jlha", "cqo5%d" % level, archive] + list(files), cwd=cwd,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return read_lha(archive)
