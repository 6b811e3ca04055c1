#!/usr/bin/python3
# Records real programs' output through a real pseudo-terminal at a fixed size, keys fed on a
# schedule, for the terminal benchmarks. Run by record.sh (as root, inside fresh UTS, PID and
# mount namespaces), which makes the throwaway user and home this runs the programs as.
# Usage: python3 - <user> <home> <out-dir> [scene...] < record.py (read from standard input, so
# the process list the recorded programs show holds no path of this machine)
import fcntl
import os
import pwd
import select
import signal
import struct
import subprocess
import sys
import termios
import time

ESC = "\x1b"
CR = "\r"

# name, columns, rows, command line (run by sh -c in the home), then (seconds to wait, keys to
# type) steps. After the last step the program gets 3 s to end, then it is killed.
SCENES = [
    ("vim", 80, 24, "vim -N src/TerminalPrint.cpp", [
        (2, ":syntax on" + CR), (1, ":set number" + CR),
        *[(0.15, "\x06") for _ in range(12)], *[(0.15, "\x02") for _ in range(5)],
        *[(0.05, "j") for _ in range(60)], *[(0.05, "k") for _ in range(30)],
        (0.5, "/Buffer" + CR), *[(0.2, "n") for _ in range(8)],
        (0.5, "o// an edit typed in the middle of the file" + ESC),
        (0.3, "O" + "".join("int value%d = %d; " % (i, i) for i in range(6)) + ESC),
        (0.3, "3dd"), (0.3, "u"), (0.3, "G"), (0.3, "gg"), *[(0.1, "\x04") for _ in range(10)],
        (0.5, ":q!" + CR)]),
    ("less-man", 80, 24, "man bash", [
        (3, " "), *[(0.1, " ") for _ in range(40)], *[(0.1, "b") for _ in range(8)],
        (0.3, "/history" + CR), *[(0.2, "n") for _ in range(10)], (0.3, "G"), (0.5, "g"),
        *[(0.05, "j") for _ in range(40)], (0.5, "q")]),
    ("htop", 120, 36, "for i in $(seq 24); do sleep 90 & done; exec htop -d 5", [
        (20, "t"), (15, "t"), (10, "P"), (10, "M"), (5, "q")]),
    ("tmux", 160, 48, "exec tmux -f /dev/null -L kolvorec new-session 'htop -d 10'", [
        (3, "\x02%"), (1, "ls --color=always -l repo/CoreKolvo/terminal" + CR),
        (2, "git -C repo log --oneline --graph --color=always | head -40" + CR),
        (2, "\x02o"), (10, "\x02o"), (1, "seq 1 400" + CR), (2, "\x02\""),
        (1, "ls --color=always -R repo/CoreKolvo repo/tests" + CR), (10, "tmux -L kolvorec kill-server" + CR)]),
    ("git-log", 80, 24, "cd repo && git log --graph --color --decorate --stat", [
        (2, " "), *[(0.1, " ") for _ in range(60)], (0.5, "q")]),
    ("ls-lR", 80, 24, "ls --color -lR repo /usr/share/zoneinfo /usr/share/i18n /usr/share/terminfo", []),
    ("gcc-errors", 100, 30, "g++ -fdiagnostics-color=always -std=c++20 -Wall -Wextra -fsyntax-only bad.cpp", []),
    # Its cursor-movement screens are drawn at 80 and at 132 columns (DEC mode 3). It asks for
    # the device attributes first: the answer is typed as a VT100's.
    ("vttest", 80, 24, "vttest", [
        (1, ESC + "[?1;2c"), (2, "1"), (0.5, CR), *[(1.5, CR) for _ in range(8)], (1.5, "0"), (0.5, CR)]),
    ("zsh-completion", 100, 30, "exec zsh -i", [
        (2, "ls repo/Co"), (0.5, "\t"), (0.5, "\t"), (0.5, "\t"), (0.5, CR),
        (1, "cd repo/CoreKolvo/terminal/"), (0.5, "\t"), (0.5, "\t"), (0.5, "\t"), (0.5, "\t"), (0.5, "\x03"),
        (1, "git -C repo ch"), (0.5, "\t"), (0.5, "\t"), (0.5, "\x03"),
        (1, "ls --co"), (0.5, "\t"), (0.5, "\t"), (0.5, "\x03"),
        (1, "for c in {30..37}; do printf '\\e[%sm colour %s \\e[0m\\n' $c $c; done" + CR),
        (1, "ls --color=always -la repo" + CR),
        (1, "reset" + CR), (3, "ls --color=always -l repo/CoreKolvo/terminal" + CR),
        (1, "tput init" + CR), (1, "echo done" + CR), (1, "exit" + CR)]),
]


def run(scene, user, home, out_dir):
    name, cols, rows, command, steps = scene
    entry = pwd.getpwnam(user)
    master, slave = os.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, cols, 0, 0))
    env = {"HOME": home, "USER": user, "LOGNAME": user, "SHELL": "/usr/bin/zsh", "TERM": "xterm-256color",
           "LANG": "C.UTF-8", "PATH": "/usr/local/bin:/usr/bin:/bin", "PAGER": "less", "MANPAGER": "less"}

    def child():
        os.setsid()
        fcntl.ioctl(0, termios.TIOCSCTTY, 0)

    proc = subprocess.Popen(["/bin/sh", "-c", command], stdin=slave, stdout=slave, stderr=slave, cwd=home,
                            env=env, user=entry.pw_uid, group=entry.pw_gid, extra_groups=[], preexec_fn=child,
                            close_fds=True)
    os.close(slave)
    data = bytearray()
    schedule = []
    at = time.monotonic()
    for wait, keys in steps:
        at += wait
        schedule.append((at, keys.encode()))

    def pump(until):
        while True:
            left = until - time.monotonic()
            if left <= 0:
                return True
            ready, _, _ = select.select([master], [], [], left)
            if not ready:
                return True
            try:
                chunk = os.read(master, 65536)
            except OSError:
                return False  # EIO: every writer has gone
            if not chunk:
                return False
            data.extend(chunk)

    alive = True
    for when, keys in schedule:
        alive = pump(when)
        if not alive:
            break
        os.write(master, keys)
    if alive:
        alive = pump(time.monotonic() + (3 if steps else 30))
    if proc.poll() is None:
        proc.send_signal(signal.SIGHUP)
        pump(time.monotonic() + 1)
        if proc.poll() is None:
            proc.kill()
    proc.wait()
    os.close(master)
    path = os.path.join(out_dir, "%s-%dx%d.bin" % (name, cols, rows))
    with open(path, "wb") as f:
        f.write(data)
    print("%s: %d bytes" % (path, len(data)))


def main():
    user, home, out_dir = sys.argv[1:4]
    wanted = set(sys.argv[4:])
    for scene in SCENES:
        if not wanted or scene[0] in wanted:
            run(scene, user, home, out_dir)


main()
