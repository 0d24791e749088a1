"""The one deadline of every wait in the tests.

A test waits for the event it needs (a window, a box, a file, a process's
end), never for a time. The deadline below only ends a wait that a hang
would make endless: it is far longer than anything takes on a machine busy
with other work, so that load slows a test down but never fails it.

    import deadline
    deadline.wait_for(lambda: os.path.exists(record), "the engine's record")
    subprocess.run(..., timeout=deadline.HANG)
"""

import time

# Seconds after which a wait is taken for a hang.
HANG = 300


def wait_for(ready, what, process=None, seconds=HANG):
    """Returns once ready() is true. Fails with AssertionError naming what
    was awaited when process (a Popen) ends first or the deadline passes."""
    end = time.monotonic() + seconds
    while not ready():
        if process is not None and process.poll() is not None:
            if ready():
                return
            raise AssertionError(f"{what}: the process ended first (exit {process.returncode})")
        if time.monotonic() > end:
            raise AssertionError(f"{what}: nothing after {seconds} s (a hang)")
        time.sleep(0.02)
