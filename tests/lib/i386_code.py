"""The instructions that the 80386 lacks, as i686-w64-mingw32-objdump
shows them: a table of each with the processor that brought it, and the
search of a PE file's code sections for them (the pefile tests and the
loader benchmark)."""
import re
import subprocess

from pe_reader import SCN_CODE, parse

OBJDUMP = "i686-w64-mingw32-objdump"

# Mnemonics (as objdump spells them, suffixes included) of instructions the
# 80386 does not have, and where each came from.
LATER_MNEMONICS = [
    (r"cmov\w+", "conditional move (Pentium Pro)"),
    (r"fcmov\w+", "floating-point conditional move (Pentium Pro)"),
    (r"fu?comip?", "floating-point compare into EFLAGS (Pentium Pro)"),
    (r"bswap", "byte swap (486)"),
    (r"cmpxchg\w*", "compare and exchange (486; 8 bytes: Pentium)"),
    (r"xadd\w*", "exchange and add (486)"),
    (r"invd|wbinvd|invlpg", "cache and TLB control (486)"),
    (r"cpuid", "processor identification (late 486, Pentium)"),
    (r"rdtscp?|rdpmc|rdmsr|wrmsr|rsm", "counters, model registers, SMM (Pentium and later)"),
    (r"ud[012]a?", "defined invalid opcode (Pentium Pro)"),
    (r"sysenter|sysexit|syscall|sysret\w*", "fast system call (Pentium II, K6)"),
    (r"endbr(32|64)", "branch-target marker in the hint space 0F 1E (later processors)"),
    (r"prefetch\w*", "prefetch (Pentium III, K6-2)"),
    (r"[lms]fence|clflush\w*|movnt\w*|fxsave\w*|fxrstor\w*|ldmxcsr|stmxcsr",
     "SSE state and ordering (Pentium II and later)"),
    (r"emms|femms", "MMX and 3DNow! state (Pentium MMX, K6-2)"),
    (r"fisttp\w*", "truncating store (SSE3)"),
    (r"movbe|popcnt|lzcnt|tzcnt|crc32\w*|rdrand|rdseed|xgetbv|xsetbv|xsave\w*|xrstor\w*",
     "later integer and state instructions"),
    (r"andn|bextr|blsi|blsmsk|blsr|bzhi|mulx|pdep|pext|rorx|sarx|shlx|shrx|adcx|adox",
     "bit manipulation (BMI, ADX)"),
    (r"vzero\w+", "AVX state"),
]
# Registers that only MMX, SSE, AVX and AVX-512 instructions name.
LATER_REGISTERS = (r"%(mm[0-7]|xmm\d+|ymm\d+|zmm\d+|k[0-7])\b",
                   "MMX, SSE or AVX register (Pentium MMX and later)")

# Words objdump writes before an instruction's mnemonic.
PREFIXES = {"lock", "rep", "repz", "repnz", "repe", "repne", "data16", "data32", "addr16",
            "addr32", "cs", "ds", "es", "ss", "fs", "gs", "notrack", "bnd"}

_LINE = re.compile(r"^\s*([0-9a-f]+):\t[0-9a-f ]+\t(.+)$")
_MNEMONICS = [(re.compile(pattern + r"$"), why) for pattern, why in LATER_MNEMONICS]


def later_instruction(text):
    """Why the instruction of objdump's text (mnemonic and operands) is not an
    80386 one, or None when it is."""
    words = text.split(None, 1)
    while words and words[0] in PREFIXES:
        words = words[1].split(None, 1) if len(words) > 1 else []
    if not words:
        return None
    mnemonic, operands = words[0], words[1] if len(words) > 1 else ""
    operands = operands.split("#")[0].split("<")[0]  # objdump's notes, not operands
    for pattern, why in _MNEMONICS:
        if pattern.match(mnemonic):
            return why
    # The one-byte nop is the 8086's; a nop with an operand is 0F 1F, the
    # Pentium Pro's long one (compilers pad with it).
    if mnemonic.startswith("nop") and operands.strip():
        return "long nop 0F 1F (Pentium Pro)"
    if re.search(LATER_REGISTERS[0], operands):
        return LATER_REGISTERS[1]
    return None


def later_instructions(listing):
    """[(address, instruction text, why)] of objdump -d's listing."""
    found = []
    for line in listing.splitlines():
        m = _LINE.match(line)
        if m:
            why = later_instruction(m.group(2).strip())
            if why:
                found.append((int(m.group(1), 16), m.group(2).strip(), why))
    return found


def later_instructions_in_pe(path):
    """[(address, instruction text, why)] of every instruction the 80386
    lacks in the code sections of the PE file at path."""
    with open(path, "rb") as f:
        pe = parse(f.read())
    code = [s.name for s in pe.sections if s.characteristics & SCN_CODE]
    if not code:
        raise ValueError(f"{path} has no code section")
    found = []
    for name in code:
        listing = subprocess.run([OBJDUMP, "-d", "-j", name, path], check=True,
                                 capture_output=True, text=True).stdout
        if not re.search(r"\n\s*[0-9a-f]+:\t", listing):
            raise ValueError(f"objdump read nothing of {name} in {path}")
        found += later_instructions(listing)
    return found
