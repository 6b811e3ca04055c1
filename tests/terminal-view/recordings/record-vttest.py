#!/usr/bin/env python3
"""Records what vttest writes on its way to the dark-background rendition screen (menu 2,
thirteenth screen) on an 80 x 24 pseudo-terminal, for the terminal view's screenshots.

    tests/terminal-view/recordings/record-vttest.py > tests/terminal-view/recordings/vttest-rendition-80x24.bin
"""
import fcntl
import os
import pty
import select
import struct
import sys
import termios
import time


def drain(fd, out, quiet=1.0, limit=30.0):
    """Reads until the child has been quiet for `quiet` seconds."""
    end = time.time() + limit
    last = time.time()
    while time.time() < end and time.time() - last < quiet:
        ready, _, _ = select.select([fd], [], [], 0.1)
        if ready:
            try:
                data = os.read(fd, 65536)
            except OSError:
                return
            if not data:
                return
            out.extend(data)
            last = time.time()


def main():
    pid, fd = pty.fork()
    if pid == 0:
        os.environ.update({"TERM": "vt100", "LANG": "C", "LC_ALL": "C"})
        os.execvp("vttest", ["vttest"])
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", 24, 80, 0, 0))
    out = bytearray()
    drain(fd, out)
    # vttest asks for the device attributes first: a VT100 with advanced video.
    os.write(fd, b"\x1b[?1;2c")
    drain(fd, out)
    os.write(fd, b"2\r")
    drain(fd, out)
    for _ in range(12):
        os.write(fd, b"\r")
        drain(fd, out)
    os.kill(pid, 9)
    os.waitpid(pid, 0)
    sys.stdout.buffer.write(bytes(out))


if __name__ == "__main__":
    main()
