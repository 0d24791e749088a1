"""The finished TARVEX.EXE runs on every processor that Windows 95 (an 80386
or later) and Windows NT 4.0 (a 486 or later) run on: its code sections,
disassembled by i686-w64-mingw32-objdump, hold no instruction that the 80386
lacks. The table of tests/lib/i386_code.py names each such instruction with
the processor that brought it; it is first shown to catch each of them in a
few bytes of its own, and to pass the 386 instructions that look like them."""
import os
import subprocess
import tempfile
import unittest

import paths
from i386_code import OBJDUMP, later_instructions, later_instructions_in_pe


def disassemble_bytes(code):
    """objdump's listing of raw 32-bit code."""
    with tempfile.NamedTemporaryFile(suffix=".bin") as f:
        f.write(code)
        f.flush()
        return subprocess.run([OBJDUMP, "-D", "-b", "binary", "-m", "i386", f.name],
                              check=True, capture_output=True, text=True).stdout


# A few encodings of each kind the table refuses (objdump's reading of them
# in the comment), and of 386 instructions that look like them.
LATER_SAMPLES = {
    "0f44d8": "cmove %eax,%ebx", "0f4fc1": "cmovg %ecx,%eax", "dac1": "fcmovb %st(1),%st",
    "dbf1": "fcomi %st(1),%st", "dfe9": "fucomip %st(1),%st", "0fc8": "bswap %eax",
    "f00fb108": "lock cmpxchg %ecx,(%eax)", "0fc70f": "cmpxchg8b (%edi)",
    "0fc101": "xadd %eax,(%ecx)", "0f08": "invd", "0f09": "wbinvd", "0f0138": "invlpg (%eax)",
    "0fa2": "cpuid", "0f31": "rdtsc", "0f32": "rdmsr", "0f30": "wrmsr", "0f33": "rdpmc",
    "0faa": "rsm", "0f0b": "ud2", "0f34": "sysenter", "0f35": "sysexit", "0f05": "syscall",
    "0f1f4000": "nopl 0x0(%eax)", "660f1f440000": "nopw 0x0(%eax,%eax,1)",
    "f30f1efb": "endbr32", "0f1808": "prefetcht0 (%eax)", "0f0d08": "prefetchw (%eax)",
    "0faee8": "lfence", "0faef0": "mfence", "0faef8": "sfence", "0fae38": "clflush (%eax)",
    "0fc300": "movnti %eax,(%eax)", "0fae00": "fxsave (%eax)", "0fae10": "ldmxcsr (%eax)",
    "0f6fc8": "movq %mm0,%mm1", "0f77": "emms", "0f0e": "femms", "0f28c8": "movaps %xmm0,%xmm1",
    "660fefc0": "pxor %xmm0,%xmm0", "c5fc58c0": "vaddps %ymm0,%ymm0,%ymm0",
    "c5f877": "vzeroupper", "db08": "fisttpl (%eax)", "0f38f000": "movbe (%eax),%eax",
    "f30fb8c0": "popcnt %eax,%eax", "f30fbdc0": "lzcnt %eax,%eax", "f30fbcc0": "tzcnt %eax,%eax",
    "f20f38f1c0": "crc32l %eax,%eax", "0fc7f0": "rdrand %eax", "0f01d0": "xgetbv",
    "c4e278f2c0": "andn %eax,%eax,%eax", "c4e279f7c0": "shlx %eax,%eax,%eax",
}
I386_SAMPLES = {
    "90": "nop", "6690": "xchg %ax,%ax", "8db42600000000": "lea 0x0(%esi,%eiz,1),%esi",
    "8d7600": "lea 0x0(%esi),%esi", "0f95c0": "setne %al", "0fb6c0": "movzbl %al,%eax",
    "0fbcc0": "bsf %eax,%eax", "0fbdc0": "bsr %eax,%eax", "0fa3c0": "bt %eax,%eax",
    "0fa4c001": "shld $0x1,%eax,%eax", "0fafc1": "imul %ecx,%eax", "f3a5": "rep movsl",
    "f3ab": "rep stos", "f0ff00": "lock incl (%eax)", "8700": "xchg %eax,(%eax)",
    "d8d1": "fcom %st(1)", "dae9": "fucompp", "dde1": "fucom %st(1)", "dfe0": "fnstsw %ax",
    "0f00e0": "verr %ax", "0f20c0": "mov %cr0,%eax", "cc": "int3", "c3": "ret",
}


class Processor(unittest.TestCase):

    def test_the_table_names_every_later_instruction_and_no_386_one(self):
        for hex_bytes, shown in LATER_SAMPLES.items():
            with self.subTest(instruction=shown):
                found = later_instructions(disassemble_bytes(bytes.fromhex(hex_bytes)))
                self.assertEqual(len(found), 1, found or shown)
        for hex_bytes, shown in I386_SAMPLES.items():
            with self.subTest(instruction=shown):
                self.assertEqual(later_instructions(disassemble_bytes(bytes.fromhex(hex_bytes))),
                                 [], shown)

    def test_the_loader_holds_no_instruction_that_the_80386_lacks(self):
        if not os.path.exists(paths.LOADER):
            self.skipTest(f"{paths.LOADER} is not built")
        found = later_instructions_in_pe(paths.LOADER)
        kinds = {}
        for _, _, why in found:
            kinds[why] = kinds.get(why, 0) + 1
        if found:
            self.fail("%s holds %d instructions the 80386 lacks: %s; the first: %s"
                      % (paths.LOADER, len(found), kinds,
                         ", ".join("%#x %s" % (at, text) for at, text, _ in found[:10])))


if __name__ == "__main__":
    unittest.main()
