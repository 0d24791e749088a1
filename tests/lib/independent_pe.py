"""The independent PE reader of the tests: Debian's python3-pefile, which
scripts/bootstrap installs. A Python of its own (a pyenv one, say) does not
see Debian's packages; the folder Debian's Python keeps them in is then
looked in too.

    from independent_pe import pefile     # None when it is not installed
"""
import sys

try:
    import pefile
except ImportError:
    sys.path.append("/usr/lib/python3/dist-packages")
    try:
        import pefile
    except ImportError:
        pefile = None
