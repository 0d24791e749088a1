"""The loader's own arguments, cut from the command line it was started with
and passed on to the engine as the last part of the engine command line: after
the program's name, quoted or not, and the blanks and control characters after
it, with the bytes of the ANSI code page from 0x80 up taken as they are."""

import os
import unittest

from e2e_support import LoaderTest, engine_member, win


class Arguments(LoaderTest):
    def test_what_follows_the_name_reaches_the_engine(self):
        # The installer's name, its command line ({exe} stands for its path)
        # and the arguments the engine must be given.
        rows = [
            ("SETUP.EXE", '"{exe}" /x', "/x"),
            ("SETUP.EXE", '"{exe}"/x', "/x"),
            ("SETUP.EXE", '"{exe}" \u00c9COLE y', "\u00c9COLE y"),
            ("SETUP.EXE", '"{exe}" \u00a0x', "\u00a0x"),
            ("S\u00c9TUP.EXE", "{exe} /x", "/x"),
            ("SETUP.EXE", '"{exe}"\t\t/x\ty', "/x\ty"),
        ]
        for name, line, arguments in rows:
            with self.subTest(line=line.format(exe=name)):
                if os.path.exists(self.record_path):
                    os.remove(self.record_path)
                exe = self.installer(engine_member(), name=name)
                result = self.run_loader(exe, cmdline=line.format(exe=win(exe)))
                self.assert_launched(result, self.launcher_form(arguments))


if __name__ == "__main__":
    unittest.main()
