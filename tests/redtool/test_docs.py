"""What redtool says of itself, held together: its version in the build, in
--version and in the manual page; each command's synopsis in its help, in the
README and in the manual page, and the options the command really takes. A new
option that one of them lacks fails here."""

import os
import re
import subprocess
import unittest

import paths

COMMANDS = ("create", "installer", "list", "test", "extract", "scan")
# An option word: -0, -o, --no-count, --to-stdout (not the "-" of a FILE).
OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z0-9][A-Za-z0-9-]*)")
GLOBAL = {"-h", "--help", "--version"}


def redtool(*args):
    return subprocess.run([paths.REDTOOL, *args], capture_output=True, text=True, check=True).stdout


def read(*parts):
    with open(os.path.join(paths.ROOT, *parts), encoding="utf-8") as f:
        return f.read()


def split_by_command(lines):
    """{command: the text of its synopsis} from lines in which each synopsis
    begins with "redtool COMMAND" and may go on over indented lines."""
    found, current = {}, None
    for line in lines:
        for part in re.split(r"\|\s+(?=redtool )", line):
            words = part.split()
            if len(words) >= 2 and words[0] == "redtool" and words[1] in COMMANDS:
                current = words[1]
                found[current] = " ".join(words[2:])
            elif current and part.strip():
                found[current] += " " + part.strip()
    return found


def options(text):
    return set(OPTION.findall(text)) - GLOBAL


def usage_block(help_text):
    """The synopsis lines that follow "usage:" in a help text."""
    block = help_text[help_text.index("usage:"):].split("\n\n")[0]
    return [line.replace("usage:", "", 1) for line in block.splitlines()]


def help_synopses():
    return split_by_command(usage_block(redtool("--help")))


def readme_synopses():
    text = read("README.md")
    block = text[text.index("    redtool create"):].split("\n\n")[0]
    return split_by_command(block.splitlines())


def manual_synopses():
    text = read("tools", "redtool", "redtool.1")
    block = text[text.index(".SH SYNOPSIS"):text.index(".SH DESCRIPTION")]
    lines, line = [], ""
    for macro in block.splitlines()[1:]:
        if macro == ".br":
            lines.append(line)
            line = ""
            continue
        words = macro.split(None, 1)
        line += " " + (words[1] if len(words) > 1 else "")
    lines.append(line)
    return split_by_command(l.replace("\\-", "-") for l in lines)


def command_options(command):
    """The options that the command's own help lists under Options."""
    text = redtool(command, "--help")
    listed = text[text.index("Options:"):]
    # Each option line begins with its names, "-O,--to-stdout" or "-d DIR".
    return {name for line in listed.splitlines() if line.startswith("  -")
            for name in OPTION.findall(line.split()[0])} - GLOBAL


class Version(unittest.TestCase):
    def test_the_build_the_program_and_the_manual_page_give_one_version(self):
        version = re.search(r"project\(tarvex VERSION ([0-9.]+)", read("CMakeLists.txt")).group(1)
        self.assertEqual(redtool("--version").strip(), f"redtool (Tarvex) {version}")
        header = read("tools", "redtool", "redtool.1").splitlines()[0]
        self.assertIn(f'"Tarvex {version}"', header)


class Synopsis(unittest.TestCase):
    def test_every_command_has_one_synopsis_in_its_help_the_readme_and_the_manual_page(self):
        shown = help_synopses()
        self.assertEqual(set(shown), set(COMMANDS))
        for source, synopses in (("README.md", readme_synopses()), ("redtool.1", manual_synopses())):
            self.assertEqual(set(synopses), set(COMMANDS), source)
            for command in COMMANDS:
                with self.subTest(source=source, command=command):
                    self.assertEqual(options(synopses[command]), options(shown[command]))

    def test_each_synopsis_names_exactly_the_options_its_command_takes(self):
        shown = help_synopses()
        for command in COMMANDS:
            with self.subTest(command=command):
                own = split_by_command(usage_block(redtool(command, "--help")))
                self.assertEqual(own, {command: shown[command]})
                self.assertEqual(command_options(command), options(shown[command]))


if __name__ == "__main__":
    unittest.main()
