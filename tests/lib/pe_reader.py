"""The tests' own reader of PE32 files, apart from the loader's (their numbers
are held to the format module's by tests/format/test_facts.py): the MS-DOS
header, the PE headers, sections, data directories, the export and import
names and the resource tree, enough for the checks of the finished loader and
of installers."""
import struct
from dataclasses import dataclass, field

RT_ICON, RT_GROUP_ICON = 3, 14
SCN_CODE, SCN_INITIALIZED_DATA = 0x20, 0x40


@dataclass
class Section:
    name: str
    virtual_address: int
    virtual_size: int
    raw_pointer: int
    raw_size: int
    characteristics: int


@dataclass
class PeFile:
    data: bytes
    pe_offset: int
    machine: int
    characteristics: int
    symbol_table: int
    magic: int
    file_alignment: int
    section_alignment: int
    size_of_headers: int
    checksum: int
    checksum_offset: int
    subsystem: int
    os_version: tuple
    subsystem_version: tuple
    directories: list
    sections: list = field(default_factory=list)

    def section_of_rva(self, rva):
        for s in self.sections:
            if s.virtual_address <= rva < s.virtual_address + max(s.virtual_size, s.raw_size):
                return s
        raise ValueError(f"RVA {rva:#x} lies in no section")

    def offset_of_rva(self, rva):
        s = self.section_of_rva(rva)
        return s.raw_pointer + rva - s.virtual_address

    def read(self, rva, size):
        at = self.offset_of_rva(rva)
        return self.data[at:at + size]

    def cstring(self, rva):
        at = self.offset_of_rva(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("latin-1")


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def parse(data):
    if data[:2] != b"MZ":
        raise ValueError("no MZ signature")
    pe = u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    coff = pe + 4
    sections_count = u16(data, coff + 2)
    optional_size = u16(data, coff + 16)
    opt = coff + 20
    count = u32(data, opt + 92)
    directories = [struct.unpack_from("<II", data, opt + 96 + 8 * i) for i in range(count)]
    f = PeFile(data=data, pe_offset=pe, machine=u16(data, coff),
               characteristics=u16(data, coff + 18), symbol_table=u32(data, coff + 8),
               magic=u16(data, opt), section_alignment=u32(data, opt + 32),
               file_alignment=u32(data, opt + 36), size_of_headers=u32(data, opt + 60),
               checksum=u32(data, opt + 64), checksum_offset=opt + 64,
               subsystem=u16(data, opt + 68), directories=directories,
               os_version=(u16(data, opt + 40), u16(data, opt + 42)),
               subsystem_version=(u16(data, opt + 48), u16(data, opt + 50)))
    table = opt + optional_size
    for i in range(sections_count):
        at = table + 40 * i
        name = data[at:at + 8].rstrip(b"\0").decode("latin-1")
        vsize, va, rsize, rptr = struct.unpack_from("<IIII", data, at + 8)
        f.sections.append(Section(name, va, vsize, rptr, rsize, u32(data, at + 36)))
    return f


def pe_checksum(data, checksum_offset):
    """The PE checksum: 16-bit words with the carries folded in, the checksum
    field read as zero, plus the file length."""
    total = 0
    padded = data + b"\0" * (len(data) % 2)
    for i in range(0, len(padded), 2):
        if checksum_offset <= i < checksum_offset + 4:
            continue
        total += padded[i] | padded[i + 1] << 8
        total = (total & 0xFFFF) + (total >> 16)
    total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def mz_image_size(data):
    """The length of the MS-DOS program as its header gives it."""
    pages, last = u16(data, 4), u16(data, 2)
    return (pages - 1) * 512 + last if last else pages * 512


def exports(f):
    """The exported names, each with its RVA."""
    rva, size = f.directories[0]
    if not rva:
        return {}
    d = f.read(rva, 40)
    functions, names = u32(d, 20), u32(d, 24)
    address_table, name_table, ordinal_table = u32(d, 28), u32(d, 32), u32(d, 36)
    result = {}
    for i in range(names):
        name = f.cstring(u32(f.read(name_table + 4 * i, 4), 0))
        ordinal = u16(f.read(ordinal_table + 2 * i, 2), 0)
        if ordinal < functions:
            result[name] = u32(f.read(address_table + 4 * ordinal, 4), 0)
    return result


def imports(f):
    """The imported functions, {DLL name: [function name, ...]} in the order of
    the import table; a function imported by ordinal is given as "#N"."""
    rva, size = f.directories[1]
    result = {}
    if not rva:
        return result
    for at in range(rva, rva + size, 20):
        lookup, _, _, name, first_thunk = struct.unpack("<IIIII", f.read(at, 20))
        if not name and not first_thunk:
            break
        functions = result.setdefault(f.cstring(name), [])
        thunk = lookup or first_thunk
        while True:
            entry = u32(f.read(thunk, 4), 0)
            if not entry:
                break
            functions.append(f"#{entry & 0xFFFF}" if entry & 0x80000000 else f.cstring(entry + 2))
            thunk += 4
    return result


def _resource_directory(f, base, offset):
    """The entries of one resource directory: (name or id, is_directory, offset)."""
    d = f.read(base + offset, 16)
    named, ids = u16(d, 12), u16(d, 14)
    entries = []
    for i in range(named + ids):
        name_field, target = struct.unpack_from("<II", f.read(base + offset + 16 + 8 * i, 8))
        if name_field & 0x80000000:
            at = base + (name_field & 0x7FFFFFFF)
            length = u16(f.read(at, 2), 0)
            key = f.read(at + 2, 2 * length).decode("utf-16-le")
        else:
            key = name_field
        entries.append((key, bool(target & 0x80000000), target & 0x7FFFFFFF))
    return entries


def resources(f):
    """{type: {name: bytes}} of the first language of each resource."""
    base, size = f.directories[2]
    result = {}
    if not base:
        return result
    for type_key, _, type_at in _resource_directory(f, base, 0):
        for name_key, _, name_at in _resource_directory(f, base, type_at):
            _, _, leaf = _resource_directory(f, base, name_at)[0]
            data_rva, data_size = struct.unpack_from("<II", f.read(base + leaf, 8))
            result.setdefault(type_key, {})[name_key] = f.read(data_rva, data_size)
    return result
