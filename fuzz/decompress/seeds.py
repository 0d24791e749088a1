"""Seeds for decompress_fuzz, written into the folder named on the command line.

Small files compressed by jlha (method lh5), the stream of each lifted out of
the archive and put after a member record, in the target's input form: a
settings byte, the record, the data. Each stream appears twice: framed into
pieces here (settings: loader's flags), and bare with the target framing it.
"""
import os
import random
import sys
import tempfile

import lha
import redlib

FIX_CHECK, CONTEXT, FRAME, BLOCK_CHECKS, ESCAPE, EXACT = 1, 2, 4, 8, 16, 32


def sample_files():
    rng = random.Random(5)
    words = [b"member", b"record", b"piece", b"window", b"stream", b"code", b"LH5"]
    text = b" ".join(rng.choice(words) for _ in range(3000))
    runs = b"".join(bytes([rng.randrange(4)]) * rng.randrange(1, 300) for _ in range(100))
    mixed = bytes(rng.randrange(256) if rng.random() < 0.3 else 65 + (i % 7)
                  for i in range(12000))
    return {"TEXT.TXT": text, "RUNS.BIN": runs, "MIXED.BIN": mixed,
            "SHORT.TXT": b"abcabcabcabcabcabcabcabcabcabcabcabc" * 3}


def main(out):
    with tempfile.TemporaryDirectory() as work:
        files = sample_files()
        for name, data in files.items():
            open(os.path.join(work, name), "wb").write(data)
        entries = lha.jlha_archive(sorted(files), os.path.join(work, "s.lzh"), cwd=work)
    loader = FIX_CHECK | BLOCK_CHECKS | ESCAPE | EXACT
    for e in entries:
        if e.method != "-lh5-":
            continue
        stream = e.packed + b"\0"  # the byte of lookahead the format asks for
        member = redlib.framed(e.name, stream, e.original_size)
        open(os.path.join(out, e.name + ".framed"), "wb").write(bytes([loader]) + member)
        bare = member[:redlib.RECORD_SIZE]
        open(os.path.join(out, e.name + ".bare"), "wb").write(bytes([loader | FRAME]) + bare + stream)


if __name__ == "__main__":
    main(sys.argv[1])
