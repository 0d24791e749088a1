"""Writes seed PE files for the PE reader's fuzz target into the folder given:
PE32 and PE32+ headers with two sections, a count text in the data section, and
a certificate table at the end."""
import os
import struct
import sys


def pe_file(magic=0x10B, certificate=b""):
    dos = bytearray(64)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 64)
    optional_size = 224 if magic == 0x10B else 240
    coff = struct.pack("<4sHHIIIHH", b"PE\0\0", 0x14C, 2, 0, 0, 0, optional_size, 0x0102)
    optional = bytearray(optional_size)
    struct.pack_into("<H", optional, 0, magic)
    struct.pack_into("<II", optional, 32, 0x1000, 0x200)
    struct.pack_into("<II", optional, 56, 0x3000, 0x200)
    directories = 96 if magic == 0x10B else 112
    struct.pack_into("<I", optional, directories - 4, 16)
    text = b"\x90" * 512
    data = (b"\x60\xda\x40\x00" + b"0000000002\0").ljust(512, b"\0")
    sections = struct.pack("<8sIIIIIIHHI", b".text", 512, 0x1000, 512, 512, 0, 0, 0, 0, 0x60000020)
    sections += struct.pack("<8sIIIIIIHHI", b".data", 512, 0x2000, 512, 1024, 0, 0, 0, 0,
                            0xC0000040)
    if certificate:
        struct.pack_into("<II", optional, directories + 4 * 8, 1536, len(certificate))
    headers = bytes(dos) + coff + bytes(optional) + sections
    return headers.ljust(512, b"\0") + text + data + certificate


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, data in [("pe32", pe_file()), ("pe32plus", pe_file(0x20B)),
                       ("signed", pe_file(certificate=b"\x08\x02\x00\x00" + bytes(60)))]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
