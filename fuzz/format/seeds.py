"""Writes seed PE files for the PE reader's fuzz target into the folder given:
PE32 and PE32+ headers with two sections, a count text in the data section, and
a certificate table at the end."""
import os
import sys

from pe_writer import PE32_PLUS, pe_image


def seed(**settings):
    """A program whose data section holds a count text that gives a count."""
    return pe_image(data_payload=b"0000000002\0", **settings)


def main(out):
    os.makedirs(out, exist_ok=True)
    for name, data in [("pe32", seed()), ("pe32plus", seed(magic=PE32_PLUS)),
                       ("signed", seed(certificate=b"\x08\x02\x00\x00" + bytes(60)))]:
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
