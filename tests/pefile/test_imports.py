"""The finished TARVEX.EXE starts on a bare Windows 95 or NT 4.0: it imports
from the kernel, the window manager and GDI only, and only calls that the first
releases of both systems export; it carries no C run-time library (no TLS
directory, no .CRT section), stays small and declares itself a Windows 4.0
program."""
import os
import unittest

import paths
from pe_reader import imports, parse

LOADER = paths.LOADER

# Calls that the first release of Windows 95 and Windows NT 4.0 both export,
# for the services the loader uses: files, the older file calls and global
# memory, the process heap, processes, the module path, the environment and
# the command line, the critical-error mode and error texts, and the look-up
# of calls that only some systems have (GetProcAddress); windows, painting,
# message boxes and the formatters; device contexts, palettes and bitmaps. A
# call goes on this list only after it has been checked against both systems;
# later additions (GetDiskFreeSpaceExA, for one, came with a service release
# of Windows 95) stay off it.
FIRST_RELEASE_CALLS = {
    "KERNEL32.DLL": {
        "CloseHandle", "CreateFileA", "CreateProcessA", "DeleteFileA", "ExitProcess",
        "FlushFileBuffers", "FormatMessageA", "FreeEnvironmentStringsA", "GetCommandLineA",
        "GetDiskFreeSpaceA", "GetEnvironmentStrings", "GetEnvironmentVariableA",
        "GetFileAttributesA", "GetLastError", "GetModuleFileNameA", "GetModuleHandleA",
        "GetProcAddress", "GetProcessHeap", "GetStartupInfoA", "GlobalAlloc", "GlobalFree",
        "GlobalLock", "GlobalReAlloc", "GlobalSize", "GlobalUnlock", "HeapAlloc", "HeapFree",
        "OpenFile", "ReadFile", "SetErrorMode", "SetFilePointer", "SetLastError", "WriteFile",
        "_lclose", "_llseek", "_lread",
    },
    "USER32.DLL": {
        "BeginPaint", "CallWindowProcA", "CreateWindowExA", "DefWindowProcA", "DestroyWindow",
        "EndPaint", "GetDC", "GetWindowLongA", "InvalidateRect", "LoadCursorA", "LoadIconA",
        "MessageBoxA", "RegisterClassA", "ReleaseDC", "SendMessageA", "SetCursor",
        "SetWindowLongA", "wsprintfA", "wvsprintfA",
    },
    "GDI32.DLL": {
        "BitBlt", "CreateCompatibleDC", "CreateDCA", "CreateDIBitmap", "CreatePalette",
        "DeleteDC", "DeleteObject", "GetDeviceCaps", "GetObjectA", "GetStockObject",
        "RealizePalette", "SelectObject", "SelectPalette", "UpdateColors",
    },
}

TLS_DIRECTORY = 9
MOST_BYTES = 57344  # 56 KiB


class StartsOnTheFirstReleases(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        if not os.path.exists(LOADER):
            raise unittest.SkipTest(f"{LOADER} is not built")
        with open(LOADER, "rb") as f:
            cls.data = f.read()
        cls.pe = parse(cls.data)
        cls.imports = imports(cls.pe)

    def test_imports_from_the_kernel_the_window_manager_and_gdi_only(self):
        self.assertTrue(self.imports, "no import table")
        others = sorted(dll for dll in self.imports if dll.upper() not in FIRST_RELEASE_CALLS)
        self.assertEqual(others, [], "DLLs that a bare system may lack")

    def test_every_imported_call_is_one_that_both_first_releases_export(self):
        for dll, functions in self.imports.items():
            known = FIRST_RELEASE_CALLS.get(dll.upper(), set())
            with self.subTest(dll=dll):
                self.assertEqual(sorted(set(functions) - known), [],
                                 "calls not on the list of Windows 95 and NT 4.0 calls")

    def test_carries_no_c_run_time_start_up(self):
        self.assertEqual(self.pe.directories[TLS_DIRECTORY], (0, 0), "a TLS directory")
        names = [s.name for s in self.pe.sections]
        self.assertNotIn(".CRT", names)
        self.assertNotIn(".tls", names)

    def test_declares_itself_a_windows_4_0_program(self):
        self.assertEqual(self.pe.os_version, (4, 0))
        self.assertEqual(self.pe.subsystem_version, (4, 0))

    def test_is_at_most_56_kib(self):
        self.assertLessEqual(len(self.data), MOST_BYTES)


if __name__ == "__main__":
    unittest.main()
