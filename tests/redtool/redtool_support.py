"""What the redtool tests share: the programs, sample files and a small PE
writer (a stand-in loader). Libraries that redtool never would write (bad
names, odd storage codes, streams from other encoders) come from redlib."""
import errno
import os
import random
import shutil
import select
import signal
import struct
import subprocess
import tempfile
import unittest

import deadline
import paths
import pe_reader
from pe_writer import pe_image  # noqa: F401  (the tests' stand-in loader)
# The one way of running redtool (tests/lib/runner.py), here for the tests
# that take everything from this module.
from runner import UTF8, redtool, start_redtool  # noqa: F401

OUT = paths.OUT
HOST_BIN = paths.HOST_BIN
REDTOOL = paths.REDTOOL
REDTOOL_TREE = paths.REDTOOL_TREE
ENCODER = paths.host_program("tests", "lh5enc", "lh5_encode_tool")
LOADER = paths.LOADER
CALL_GATE = paths.host_program("tests", "lib", "libcall_gate.so")


def makes_unnamed_files(folder):
    """Whether the redtool under test writes its files in folder with no name
    until they are whole: the Linux build does where the file system makes
    such files (O_TMPFILE); another build uses temporary names."""
    if paths.REDTOOL_BUILD != "linux":
        return False
    try:
        os.close(os.open(folder, os.O_TMPFILE | os.O_WRONLY, 0o600))
        return True
    except OSError as e:
        if e.errno in (errno.EOPNOTSUPP, errno.EISDIR):
            return False
        raise


def read(path):
    with open(path, "rb") as f:
        return f.read()


def checksum_as_in(built, reference):
    """built with the PE checksum field of reference (a loader): an
    installer's checksum covers the whole file, library included, so it is
    not the loader's. Bytes that are no PE file are given back as they are."""
    if not reference.startswith(b"MZ") or len(reference) < 0x40:
        return built
    at = pe_reader.parse(reference).checksum_offset
    return built[:at] + reference[at:at + 4] + built[at + 4:]


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def default_signals():
    """preexec_fn of a redtool run that a test sends signals to: each at its
    default action, also when the tests were started with them ignored (in
    the background of a shell without job control, or under nohup), which a
    started program inherits and redtool keeps."""
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


class Scratch(unittest.TestCase):
    """A scratch folder per test (self.d), and another for the call gate's
    FIFOs and anything else that must stay out of the scratch folder's
    listing (self.aside)."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.beside = tempfile.TemporaryDirectory()
        self.d = self.tmp.name
        self.aside = self.beside.name

    def tearDown(self):
        self.tmp.cleanup()
        self.beside.cleanup()

    def path(self, name):
        return os.path.join(self.d, name)

    def gate(self, *args, **kw):
        return Gate(self.aside, *args, **kw)

    def start(self, gate, *args):
        """A redtool run, stopped at the gate."""
        return start_redtool(*args, env=gate.env(), stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, preexec_fn=default_signals)

    def finish(self, process):
        """The exit code and standard error of a run started by start."""
        _, err = process.communicate(timeout=deadline.HANG)
        return process.returncode, err


def encode(data, fast=False):
    """The raw LH5 stream our encoder writes for data (with its fast setting
    when fast)."""
    return subprocess.run([ENCODER] + (["--fast"] if fast else []), input=data,
                          capture_output=True, check=True).stdout


def samples():
    """Files of the kinds a packer meets, and sizes around the piece and window."""
    rng = random.Random(4)
    text = " ".join(rng.choice(["the", "loader", "reads", "a", "library", "of", "members",
                                "stored", "or", "compressed", "\n"]) for _ in range(30000))
    words = text.encode()
    # Machine-code-like bytes: a few repeating shapes with varying fields.
    binary = bytearray()
    while len(binary) < 150000:
        binary += bytes([0x8B, 0x45, rng.randrange(256), 0xE8]) + struct.pack("<I", rng.randrange(1 << 20))
        if rng.random() < 0.1:
            binary += bytes(rng.randrange(256) for _ in range(rng.randrange(1, 40)))
    # Byte frequencies of a Fibonacci series: a Huffman tree this skewed is
    # deeper than 16 levels, so the code lengths must be limited.
    fib = [1, 1]
    while len(fib) < 24:
        fib.append(fib[-1] + fib[-2])
    skewed = bytearray()
    for value, count in enumerate(fib):
        skewed += bytes([value * 7 % 256]) * count
    rng.shuffle(skewed)
    files = {
        "EMPTY.DAT": b"",
        "SKEWED.DAT": bytes(skewed[:60000]),
        "ONE.DAT": b"A",
        "TWO.DAT": b"AB",
        "TEXT.TXT": words,
        "CODE.BIN": bytes(binary),
        "ZEROS.DAT": bytes(300000),
        "RUNS.DAT": b"".join(bytes([c]) * rng.randrange(1, 600) for c in rng.choices(range(4), k=2000)),
        "RANDOM.DAT": rng.randbytes(70000),
        "MIXED.DAT": rng.randbytes(20000) + words[:50000] + bytes(30000) + rng.randbytes(9000),
    }
    for size in (4093, 4094, 4095, 4096, 4097, 8191, 8192, 8193, 3 * 4094, 3 * 4096, 65535,
                 65536, 65537, 65791, 131072):
        files["S%d.DAT" % size] = (words * (size // len(words) + 1))[:size]
    return files


def make_certificate(folder):
    """A self-signed code-signing certificate and its key, made for the test."""
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=Tarvex test signer"],
                   check=True, capture_output=True)
    return key, cert


def sign(key, cert, unsigned, signed, digest=None, nest=False):
    """An Authenticode signature on unsigned, written as signed (osslsigncode):
    with the digest algorithm given (osslsigncode's default, sha256, without),
    and with nest, added to the signatures already there as a nested one."""
    subprocess.run(["osslsigncode", "sign", *(["-h", digest] if digest else []),
                    *(["-nest"] if nest else []), "-certs", cert, "-key", key, "-in", unsigned,
                    "-out", signed], check=True, capture_output=True)


LATIN1_LOCALE = "en_US.ISO-8859-1"
# A Japanese locale, under which Wine makes a prefix whose ANSI code page is 932.
JAPANESE_LOCALE = "ja_JP.UTF-8"
# The locales made with localedef: (source, character set).
MADE_LOCALES = {LATIN1_LOCALE: ("en_US", "ISO-8859-1"), JAPANESE_LOCALE: ("ja_JP", "UTF-8")}


def locale_env(name):
    """The environment of a run in locale name: C, C.UTF-8, or one of
    MADE_LOCALES, which is made with localedef into the build folder (never
    into the system) the first time and found there through LOCPATH."""
    env = dict(os.environ, LC_ALL=name)
    env.pop("LANGUAGE", None)
    if name not in MADE_LOCALES:
        return env
    folder = os.path.join(HOST_BIN or tempfile.gettempdir(), "locales")
    made = os.path.join(folder, name)
    if not os.path.isdir(made):
        os.makedirs(folder, exist_ok=True)
        # Made aside and renamed, so that runs side by side never read a half-made one.
        work = tempfile.mkdtemp(dir=folder)
        source, charset = MADE_LOCALES[name]
        subprocess.run(["localedef", "-f", charset, "-i", source, os.path.join(work, name)],
                       check=True, capture_output=True)
        try:
            os.rename(os.path.join(work, name), made)
        except OSError:
            if not os.path.isdir(made):
                raise
            shutil.rmtree(os.path.join(work, name))
        os.rmdir(work)
    env["LOCPATH"] = folder
    return env


def run_in(env, *args, **kw):
    """redtool run with env, its output as bytes (the runner's redtool)."""
    return redtool(*args, env=env, text=False, **kw)


def terminal_safe(output):
    """The bytes hold no control character but the line break: nothing in
    them can move a terminal's cursor or change what it shows."""
    return all(b >= 0x20 and b != 0x7F or b == 0x0A for b in output)


class Gate:
    """Stops a redtool run just before one system call (tests/lib/call_gate.cpp):
    Gate(folder, "read", path, 2) stands before the second read of path's file,
    Gate(folder, "rename", 1) before the first rename. env() is the run's
    environment; wait(process) returns once the run stands at the gate (or
    fails when it ends first) with what the call's descriptor names (for read
    and fsync; "" for the others); release() lets it go on. no_tmpfile=True makes
    O_TMPFILE fail as on a file system without it."""

    def __init__(self, folder, call=None, *args, no_tmpfile=False):
        self.dir = tempfile.mkdtemp(prefix="gate-", dir=folder)
        self.ready, self.go = os.path.join(self.dir, "ready"), os.path.join(self.dir, "go")
        os.mkfifo(self.ready)
        os.mkfifo(self.go)
        self.vars = {"LD_PRELOAD": CALL_GATE, "TARVEX_GATE_DIR": self.dir}
        if call:
            self.vars["TARVEX_GATE"] = ":".join([call] + [str(a) for a in args])
        if no_tmpfile:
            self.vars["TARVEX_NO_TMPFILE"] = "1"

    def env(self, base=None):
        return dict(base or os.environ, **self.vars)

    def wait(self, process, limit=deadline.HANG):
        fd = os.open(self.ready, os.O_RDONLY | os.O_NONBLOCK)
        try:
            waited = 0
            while True:
                # The limit only ends a run that never comes: the gate, not
                # the clock, is what the test waits for.
                readable, _, _ = select.select([fd], [], [], 1)
                said = os.read(fd, 8192).decode() if readable else ""
                if said:
                    return said.rstrip("\n").partition(" ")[2]
                waited += 1
                if process.poll() is not None or waited > limit:
                    raise AssertionError("the run ended (%s) before it reached the gate" % process.returncode)
        finally:
            os.close(fd)

    def release(self):
        """Lets the run go on; a run that has already left the gate (a signal
        ended it there) has no reader on the FIFO, and nothing to release."""
        try:
            os.close(os.open(self.go, os.O_WRONLY | os.O_NONBLOCK))
        except OSError as e:
            if e.errno != errno.ENXIO:
                raise
