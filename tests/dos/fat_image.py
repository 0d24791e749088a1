"""A writer of small FAT12 floppy images (1.44 MB), so that the DOS tests can
give directories the attributes a host folder cannot carry (hidden, system).

A tree is a dict: a name maps to bytes (a file), File (a file with
attributes) or Dir (a directory). Names are 8.3 and are stored as given (DOS
itself stores capitals)."""
import struct
from dataclasses import dataclass, field

READ_ONLY, HIDDEN, SYSTEM, DIRECTORY, ARCHIVE = 0x01, 0x02, 0x04, 0x10, 0x20

SECTOR = 512
TOTAL_SECTORS = 2880
FAT_SECTORS = 9
ROOT_ENTRIES = 224
FIRST_DATA_SECTOR = 1 + 2 * FAT_SECTORS + ROOT_ENTRIES * 32 // SECTOR
# A stamp of 15 May 1996, 12:00, in the packed DOS form.
DOS_DATE = (1996 - 1980) << 9 | 5 << 5 | 15
DOS_TIME = 12 << 11


@dataclass
class Dir:
    entries: dict = field(default_factory=dict)
    attributes: int = 0


@dataclass
class File:
    data: bytes
    attributes: int = ARCHIVE


def _short_name(name):
    base, _, ext = name.partition(".")
    if name in (".", ".."):
        base, ext = name, ""
    if not 1 <= len(base) <= 8 or len(ext) > 3:
        raise ValueError(f"{name!r} is not an 8.3 name")
    return base.ljust(8).encode("ascii") + ext.ljust(3).encode("ascii")


def _entry(name, attributes, cluster, size):
    return struct.pack("<11sB10sHHHI", _short_name(name), attributes, bytes(10),
                       DOS_TIME, DOS_DATE, cluster, size)


class _Builder:
    def __init__(self):
        self.image = bytearray(TOTAL_SECTORS * SECTOR)
        self.fat = [0xFF0, 0xFFF]
        self.next_cluster = 2

    def allocate(self, size):
        """Consecutive clusters for size bytes (at least one); the first."""
        count = max(1, -(-size // SECTOR))
        first = self.next_cluster
        for i in range(count):
            self.fat.append(first + i + 1 if i + 1 < count else 0xFFF)
        self.next_cluster += count
        if FIRST_DATA_SECTOR + self.next_cluster - 2 > TOTAL_SECTORS:
            raise ValueError("the tree does not fit a 1.44 MB floppy")
        return first

    def write(self, cluster, data):
        at = (FIRST_DATA_SECTOR + cluster - 2) * SECTOR
        self.image[at:at + len(data)] = data

    def directory(self, tree, own_cluster, parent_cluster):
        """The entries of one directory (with "." and ".." below the root)."""
        records = bytearray()
        if own_cluster is not None:
            records += _entry(".", DIRECTORY, own_cluster, 0)
            records += _entry("..", DIRECTORY, parent_cluster or 0, 0)
        children = []
        for name, item in tree.items():
            if isinstance(item, Dir):
                size = 32 * (len(item.entries) + 2)
                cluster = self.allocate(size)
                records += _entry(name, DIRECTORY | item.attributes, cluster, 0)
                children.append((item, cluster))
            else:
                file = item if isinstance(item, File) else File(item)
                cluster = self.allocate(len(file.data)) if file.data else 0
                records += _entry(name, file.attributes, cluster, len(file.data))
                if file.data:
                    self.write(cluster, file.data)
        for item, cluster in children:
            self.write(cluster, self.directory(item.entries, cluster, own_cluster))
        return bytes(records)


def fat12_image(tree):
    """The bytes of a floppy image holding tree."""
    b = _Builder()
    root = b.directory(tree, None, None)
    if len(root) > ROOT_ENTRIES * 32:
        raise ValueError("too many entries in the root")
    boot = bytearray(SECTOR)
    boot[0:3] = b"\xEB\x3C\x90"
    boot[3:11] = b"TARVEXTS"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, SECTOR, 1, 1, 2, ROOT_ENTRIES,
                     TOTAL_SECTORS, 0xF0, FAT_SECTORS, 18, 2, 0, 0)
    struct.pack_into("<BBBI11s8s", boot, 36, 0, 0, 0x29, 0x1996, b"TARVEXTEST ", b"FAT12   ")
    boot[510:512] = b"\x55\xAA"
    b.image[0:SECTOR] = boot
    fat = bytearray(FAT_SECTORS * SECTOR)
    entries = b.fat + [0] * (len(b.fat) % 2)
    for i in range(0, len(entries), 2):
        a, c = entries[i], entries[i + 1]
        fat[i // 2 * 3:i // 2 * 3 + 3] = bytes((a & 0xFF, (a >> 8) | (c & 0xF) << 4, c >> 4))
    for copy in range(2):
        at = (1 + copy * FAT_SECTORS) * SECTOR
        b.image[at:at + len(fat)] = fat
    at = (1 + 2 * FAT_SECTORS) * SECTOR
    b.image[at:at + len(root)] = root
    return bytes(b.image)
