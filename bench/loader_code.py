"""The portable core built on the host as the loader's code is generated, so
that the benchmarks can time it and count its instructions: the flags of the
win32 build's own command line, with the host's g++ -m32; and cachegrind's
count of the instructions a program executes."""
import glob
import os
import re
import shlex
import subprocess


def loader_flags(host_bin):
    """The code-generation flags the loader's build compiles the decoder with:
    the win32 build's own command for block_decoder.cpp without its compiler,
    include folders, dependency and output arguments, and with the processor
    and tuning the loader's compiler assumes when the command names none (the
    host's g++ -m32 assumes others). None without a win32 build."""
    win32 = os.path.join(host_bin, "win32")
    run = subprocess.run(["ninja", "-C", win32, "-t", "commands", "tarvex_loader"],
                         capture_output=True, text=True)
    command = next((shlex.split(line) for line in run.stdout.splitlines()
                    if line.rstrip().endswith(os.path.join("src", "decompress",
                                                           "block_decoder.cpp"))), None)
    if run.returncode != 0 or command is None:
        return None
    compiler, flags, skip = command[0], [], False
    for arg in command[1:]:
        if skip:
            skip = False
        elif arg in ("-MT", "-MF", "-o", "-c"):
            skip = True
        elif not (arg.startswith("-I") or arg == "-MD"):
            flags.append(arg)
    target = subprocess.run([compiler, "-Q", "--help=target"], capture_output=True,
                            text=True).stdout
    for option in ("-march=", "-mtune="):
        if not any(f.startswith(option) for f in flags):
            found = re.search(r"^\s+%s\s+(\S+)" % re.escape(option), target, re.M)
            if found:
                flags.append(option + found.group(1))
    return flags


def build_core_program(root, into, flags, main_source):
    """main_source and the portable core it needs, built into the folder into
    with the host's g++ -m32 and flags; the program's path, or None when it
    cannot be built."""
    os.makedirs(into, exist_ok=True)
    flags = ["-m32", *flags, "-I" + os.path.join(root, "src"),
             "-I" + os.path.join(root, "src", "platform", "host")]
    sources = [f for d in ("format", "diag", "fileio", "library", "decompress")
               for f in sorted(glob.glob(os.path.join(root, "src", d, "*.cpp")))
               if not f.endswith("_win32.cpp")]
    sources += sorted(glob.glob(os.path.join(root, "src", "platform", "host_*.cpp")))
    objects = []
    for src in sources:
        obj = os.path.join(into, os.path.basename(src) + ".o")
        if subprocess.run(["g++", *flags, "-c", src, "-o", obj]).returncode != 0:
            return None
        objects.append(obj)
    archive = os.path.join(into, "core.a")
    if os.path.exists(archive):
        os.remove(archive)
    subprocess.run(["ar", "rcs", archive, *objects], check=True)
    program = os.path.join(into, os.path.splitext(os.path.basename(main_source))[0])
    if subprocess.run(["g++", *flags, main_source, archive, "-o", program]).returncode != 0:
        return None
    return program


def instructions(command):
    """(instructions executed, standard output) of command, the instructions
    counted by valgrind --tool=cachegrind --cache-sim=no (not time)."""
    run = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no",
                          "--cachegrind-out-file=/dev/null", *command],
                         check=True, capture_output=True, text=True)
    refs = re.search(r"I\s+refs:\s+([0-9,]+)", run.stderr)
    return int(refs.group(1).replace(",", "")), run.stdout
