"""Small PE files for tests and fuzz seeds: a program with a code section and
a writable data section, laid out as a linker lays them out (the data follow
the code, both on 512-byte boundaries), read back by pe_reader and by the
loader's own reader."""
import struct

PE32, PE32_PLUS = 0x10B, 0x20B
I386 = 0x14C
EXECUTABLE_32BIT = 0x0102  # an executable image for a 32-bit machine
CERTIFICATE_TABLE = 4      # its data directory entry


def _align(n):
    return (n + 511) // 512 * 512


def pe_image(data_payload=b"0123456789\0", text_payload=b"", machine=I386,
             characteristics=EXECUTABLE_32BIT, magic=PE32, stub_bytes=64, certificate=b""):
    """A PE program (PE32 for i386 unless machine, characteristics or magic say
    otherwise; PE32+ gets the longer optional header). stub_bytes is where the
    PE header begins, after the MS-DOS header and stub; the data section holds
    data_payload between other text; a certificate (a table's bytes) is
    appended after the last section, where signing puts it, and named by its
    data directory entry."""
    dos = bytearray(stub_bytes)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, stub_bytes)
    optional_size, directories_at = (224, 96) if magic != PE32_PLUS else (240, 112)
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", machine, 2, 0, 0, 0, optional_size,
                       characteristics)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, magic)
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)  # section and file alignment
    struct.pack_into("<I", optional, directories_at - 4, 16)
    text = (b"\x90" * 64 + text_payload).ljust(512, b"\0")
    data = (b"some data\0" + data_payload + b"RR stray\0").ljust(_align(len(data_payload) + 20),
                                                                 b"\0")
    text_at = _align(len(dos) + len(coff) + len(optional) + 2 * 40)
    struct.pack_into("<II", optional, 56, 0x3000 + _align(len(data)), text_at)  # image, headers
    sections = struct.pack("<8sIIIIIIHHI", b".text", len(text), 0x1000, len(text), text_at, 0, 0,
                           0, 0, 0x60000020)
    sections += struct.pack("<8sIIIIIIHHI", b".data", len(data), 0x2000, len(data),
                            text_at + len(text), 0, 0, 0, 0, 0xC0000040)
    if certificate:
        struct.pack_into("<II", optional, directories_at + CERTIFICATE_TABLE * 8,
                         text_at + len(text) + len(data), len(certificate))
    headers = bytes(dos) + coff + bytes(optional) + sections
    return headers.ljust(text_at, b"\0") + text + data + certificate
