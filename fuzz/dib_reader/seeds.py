"""Writes seed bitmaps for the DIB reader's fuzz target into the folder given:
core and 40-byte headers, 1, 4, 8, 16, 24 and 32 bits, RLE streams, a bare DIB."""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "lib"))
import draw_splash  # noqa: E402


def main(out):
    os.makedirs(out, exist_ok=True)

    def seed(name, start=0, **kw):
        path = os.path.join(out, name)
        draw_splash.write_bmp(path, **kw)
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:  # the first byte is the target's start offset
            f.write(bytes([start]) + bytes(start) + data)

    grey = [(i, i, i) for i in range(256)]
    index = lambda x, y: (x + y) % 2
    seed("info8", width=9, height=5, bits=8, pixel=lambda x, y: x * y, palette=grey)
    seed("core8", width=7, height=3, bits=8, pixel=lambda x, y: x, palette=grey, header_size=12)
    seed("core1", width=17, height=2, bits=1, pixel=index, palette=grey[:2], header_size=12)
    seed("info4", width=5, height=4, bits=4, pixel=lambda x, y: x, palette=grey[:5])
    seed("info1", width=33, height=2, bits=1, pixel=index, palette=grey[:2], start=3)
    seed("rgb24", width=3, height=2, bits=24, pixel=lambda x, y: (x, y, 7), size_image=0)
    seed("topdown", width=4, height=3, bits=24, pixel=lambda x, y: (x, y, 7), top_down=True)
    seed("deep16", width=4, height=2, bits=16, pixel=None, data=bytes(16))
    seed("deep32", width=4, height=2, bits=32, pixel=None, data=bytes(32))
    seed("rle8", width=8, height=2, bits=8, pixel=None, palette=grey, compression=1,
         data=bytes([4, 1, 0, 0, 4, 2, 0, 1]))
    seed("rle4", width=8, height=2, bits=4, pixel=None, palette=grey[:16], compression=2,
         data=bytes([8, 0x12, 0, 0, 8, 0x34, 0, 1]))
    seed("bare", width=4, height=4, bits=8, pixel=lambda x, y: y, palette=grey[:4],
         file_header=False)


if __name__ == "__main__":
    main(sys.argv[1])
