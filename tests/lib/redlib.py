"""Writes libraries and installers for tests, byte by byte.

A library is a sequence of members: a 41-byte record (laid out as
src/format/member_record.h shows) followed by the stored data. Every field can be set, so a test can write what no packer would: bad
check values, odd storage codes, sizes that do not match the data.

    import redlib
    lib = redlib.stored("PAYLOAD.DAT", b"hello") + redlib.compressed("V32.EXE", engine)
    redlib.write_installer("SETUP.EXE", lib, count=2)

Compressed members hold an LH5 stream framed into 4096-byte pieces (4094
stream bytes and a 2-byte check value each, the last piece shorter). The LH5
stream comes from jlha, a peer LHA tool, lifted out of the archive it writes,
or is given (our encoder's, or one cut short or padded on purpose).

    redlib.compressed("TEXT.TXT", content, stream)   # a given LH5 stream
    redlib.lha_member(entry)                         # an entry of lha.read_lha

This is the one writer of the library format in the Python tests, the fuzz
seeds written in Python and the benchmarks; the C++ side writes through
src/format (redtool's own packing code writes the redtool fuzz target's seeds).
Its numbers are its own, held to src/format's by tests/format/test_facts.py.
"""

import hashlib
import os
import shutil
import struct
import subprocess
import tempfile
from typing import List, NamedTuple, Optional, Sequence

import lha
import paths

ROOT = paths.ROOT

RECORD_SIZE = 41
NAME_AT, CHECK_AT = 26, 39  # where the record's name and check value begin
STORED = 1
MARKED_FOR_DELETION = 9
COMPRESSED = 11
PIECE_SIZE = 4096
PIECE_STREAM_BYTES = PIECE_SIZE - 2  # a piece's stream bytes, before its check value
DEFAULT_DATE_TIME = 0x21588DE0  # 24 October 1996, 17:47:00
COUNT_TEXT = b"0123456789"       # the loader's count text as built: no count
# An LHA stream may end on its last bit, while a stored stream must leave a
# decoder with a 16-bit lookahead needing at most one byte beyond it: one zero
# byte of padding gives it that.
LOOKAHEAD_SPARE = b"\0"


def _crc_table():
    table = []
    for i in range(256):
        reg = i << 8
        for _ in range(8):
            reg = ((reg << 1) ^ 0x1021) if reg & 0x8000 else reg << 1
            reg &= 0xFFFF
        table.append(reg)
    return table


_CRC_TABLE = _crc_table()


def crc16(data: bytes, crc: int = 0xFFFF) -> int:
    """CRC-16/CCITT-FALSE: polynomial 0x1021, MSB first, no final inversion."""
    table = _CRC_TABLE
    for byte in data:
        crc = table[((crc >> 8) ^ byte) & 0xFF] ^ ((crc << 8) & 0xFFFF)
    return crc


def record(name: str, stored_size: int, expanded_size: int, storage_code: int = STORED,
           date_time: int = DEFAULT_DATE_TIME, aux: Sequence[int] = (0, 0, 0, 0),
           record_type: int = 1, record_length: int = RECORD_SIZE,
           check: Optional[int] = None, signature: bytes = b"RR") -> bytes:
    """A member record; check overrides the computed check value."""
    raw_name = name.encode("latin-1") if isinstance(name, str) else name
    if len(raw_name) > 13:
        raise ValueError(f"member name {name!r} is longer than 13 bytes")
    body = struct.pack("<BBIII4HH", record_type, record_length, date_time, stored_size,
                       expanded_size, *aux, storage_code) + raw_name.ljust(13, b"\0")
    value = crc16(body) if check is None else check
    return signature + body + struct.pack(">H", value)


class RecordAt(NamedTuple):
    """Where a member lies in a file, as the records say."""
    offset: int          # the record's first byte
    data: int            # the stored data's first byte
    name: str
    stored_size: int
    storage_code: int
    check: int           # the record's check value


def walk_records(image: bytes, start: int) -> List[RecordAt]:
    """The records of the library starting at start, read with the layout
    record() writes, up to the end of the image."""
    found = []
    at = start
    while at + RECORD_SIZE <= len(image):
        (_, _, _, stored_size, _, _, _, _, _, code) = struct.unpack_from("<BBIII4HH", image, at + 2)
        name = image[at + NAME_AT:at + CHECK_AT].split(b"\0", 1)[0].decode("latin-1")
        (check,) = struct.unpack_from(">H", image, at + CHECK_AT)
        found.append(RecordAt(at, at + RECORD_SIZE, name, stored_size, code, check))
        at += RECORD_SIZE + stored_size
    return found


def bad_check(rec: bytes) -> bytes:
    """The same record with its check value wrong."""
    return rec[:39] + bytes([rec[39] ^ 0x5A]) + rec[40:]


def stored(name: str, content: bytes, **fields) -> bytes:
    """A stored member: its record and its bytes."""
    fields.setdefault("storage_code", STORED)
    return record(name, len(content), len(content), **fields) + content


def frame_pieces(stream: bytes) -> bytes:
    """Frames a stream into pieces of PIECE_STREAM_BYTES stream bytes and their check value.
    An empty stream is one piece of no stream bytes, as redtool writes it."""
    out = bytearray()
    for start in range(0, max(len(stream), 1), PIECE_STREAM_BYTES):
        piece = stream[start:start + PIECE_STREAM_BYTES]
        out += piece + struct.pack(">H", crc16(piece))
    return bytes(out)


_lh5_cache = {}


def lh5_stream(content: bytes) -> bytes:
    """The LH5 stream of content, as jlha writes it into an LHA archive."""
    key = hashlib.sha256(content).digest()
    if key in _lh5_cache:
        return _lh5_cache[key]
    with tempfile.TemporaryDirectory(prefix="redlib-") as work:
        with open(os.path.join(work, "member"), "wb") as f:
            f.write(content)
        subprocess.run(["jlha", "a", "archive.lzh", "member"], cwd=work, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        entry = lha.read_lha(os.path.join(work, "archive.lzh"))[0]
    if entry.level != 2 or entry.original_size != len(content):
        raise RuntimeError("jlha wrote an archive header this writer does not read")
    if entry.method == "-lh0-":
        raise RuntimeError("jlha stored the member without compressing it")
    stream = entry.packed + LOOKAHEAD_SPARE
    _lh5_cache[key] = stream
    return stream



def framed(name: str, stream: bytes, expanded_size: int, **fields) -> bytes:
    """A compressed member of the given LH5 stream: its record and its pieces."""
    data = frame_pieces(stream)
    fields.setdefault("storage_code", COMPRESSED)
    return record(name, len(data), expanded_size, **fields) + data


def compressed(name: str, content: bytes, stream: Optional[bytes] = None, **fields) -> bytes:
    """A compressed member of content: its LH5 stream (jlha's unless given) framed."""
    if stream is None:
        if not content:
            raise ValueError("an empty member is written stored, not compressed")
        stream = lh5_stream(content)
    return framed(name, stream, len(content), **fields)


def lha_member(entry: "lha.LhaEntry", name: Optional[str] = None,
               spare: bytes = LOOKAHEAD_SPARE) -> bytes:
    """An entry of an LHA archive as a member: an -lh5- stream (with the spare
    byte of lookahead) framed, anything jlha stored as it stands. The name is
    the entry's in capitals unless given."""
    name = entry.name.upper() if name is None else name
    if entry.method == "-lh5-":
        return framed(name, entry.packed + spare, entry.original_size)
    return stored(name, entry.packed)


def loader_path() -> str:
    """The finished loader of the build under test."""
    return paths.LOADER


def installer(library: bytes, count=None, loader: Optional[bytes] = None) -> bytes:
    """The loader with the library appended; count (when given) is written over
    the loader's count text: a number as ten characters that the decimal
    conversion reads back ("0000000002", "-000000005"), or ten bytes as they
    are (b"+000000002")."""
    if loader is None:
        with open(loader_path(), "rb") as f:
            loader = f.read()
    if count is not None:
        at = loader.find(COUNT_TEXT + b"\0")
        if at < 0 or loader.find(COUNT_TEXT + b"\0", at + 1) >= 0:
            raise RuntimeError("the loader does not hold exactly one count text")
        text = count if isinstance(count, bytes) else b"%010d" % count
        if len(text) != 10:
            raise ValueError(f"count {count} does not fit ten characters")
        loader = loader[:at] + text + loader[at + 10:]
    return loader + library


def write_installer(path: str, library: bytes, count=None,
                    loader: Optional[bytes] = None) -> str:
    with open(path, "wb") as f:
        f.write(installer(library, count, loader))
    return path


def flip_bit(data: bytes, offset: int, bit: int = 0) -> bytes:
    return data[:offset] + bytes([data[offset] ^ (1 << bit)]) + data[offset + 1:]


def have_jlha() -> bool:
    return shutil.which("jlha") is not None
