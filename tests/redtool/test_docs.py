"""What redtool says of itself, held together: its version in the build, in
--version and in the manual page; each command's synopsis, made from the one
option table, in its help, in the README and in the manual page, the headings
of the manual page's OPTIONS, and the options the command really takes. A new
option is one row of the table; the docs it belongs in then fail here until
they show it (option_docs_print prints their text)."""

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


def from_table(what):
    return subprocess.run([paths.host_program("tests", "redtool", "option_docs_print"), what],
                          capture_output=True, text=True, check=True).stdout


def readme_block():
    """README's synopsis block: the indented lines from the first "redtool
    create" to the first blank line."""
    text = read("README.md")
    start = text.index("    redtool create")
    return text[start:text.index("\n\n", start) + 1]


def manual_section(name):
    text = read("tools", "redtool", "redtool.1")
    start = text.index(f".SH {name}\n") + len(f".SH {name}\n")
    return text[start:text.index("\n.SH ", start) + 1]


def manual_option_entries():
    """[(heading lines, the commands line or None)] of each .TP entry of the
    manual page's OPTIONS: its headings (.TQ adds one), then its commands
    when the next line is ".RB ( ... )"."""
    lines = manual_section("OPTIONS").splitlines()
    entries = []
    for i, line in enumerate(lines):
        if line != ".TP":
            continue
        headings, j = [lines[i + 1]], i + 2
        while lines[j] == ".TQ":
            headings.append(lines[j + 1])
            j += 2
        entries.append((headings, lines[j] if lines[j].startswith(".RB ( ") else None))
    return entries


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
    def test_the_readme_shows_the_synopses_the_option_table_makes(self):
        self.assertEqual(readme_block(), from_table("readme"))

    def test_the_manual_page_shows_the_synopses_the_option_table_makes(self):
        self.assertEqual(manual_section("SYNOPSIS"), from_table("man-synopsis"))

    def test_the_manual_page_has_an_entry_for_every_option_of_the_table_and_no_other(self):
        table = {heading: set(commands.split())
                 for heading, commands in (line.split("\t") for line in from_table("man-options").splitlines())}
        # Options of redtool itself rather than of a command.
        own = {".B \\-\\-", ".B \\-\\-help", ".B \\-\\-version"}
        found = set()
        for headings, commands_line in manual_option_entries():
            with self.subTest(headings=headings):
                if set(headings) <= own:
                    continue
                for heading in headings:
                    self.assertIn(heading, table)
                taking = set().union(*(table[heading] for heading in headings))
                # An entry says which commands take it, unless all do.
                expected = (None if not taking else
                            ".RB ( " + ' ", " '.join(c for c in COMMANDS if c in taking) + " )")
                self.assertEqual(commands_line, expected)
                found.update(headings)
        self.assertEqual(found, set(table))

    def test_help_shows_the_synopses_of_the_readme(self):
        shown = help_synopses()
        self.assertEqual(shown, split_by_command(readme_block().splitlines()))
        self.assertEqual(set(shown), set(COMMANDS))

    def test_each_synopsis_names_exactly_the_options_its_command_takes(self):
        shown = help_synopses()
        for command in COMMANDS:
            with self.subTest(command=command):
                own = split_by_command(usage_block(redtool(command, "--help")))
                self.assertEqual(own, {command: shown[command]})
                self.assertEqual(command_options(command), options(shown[command]))


if __name__ == "__main__":
    unittest.main()
