#!/usr/bin/python3
"""The real program opens a base someone else prepared, from a throwaway home.

prepared_base.py <program> <xvfb-run>: makes a home folder with the user's own
files (a key, a shell profile, another table) and a downloaded base whose
hidden files would, were they taken for the table engine's own, delete the
home, move the key or overwrite the profile; starts the program under a
virtual X server with that base open (HOME the sandbox's), lets it quit, and
fails unless the base opened and every file outside the base's folder is
byte for byte and mode for mode as before.
"""
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile


def table(rows):
    """A dBase III table of YEAR, DRAW (N 9) and P1, P2 (N 2)."""
    fields = [(b"YEAR", 9), (b"DRAW", 9), (b"P1", 2), (b"P2", 2)]
    header_length = 32 + 32 * len(fields) + 1
    record_length = 1 + sum(w for _, w in fields)
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 124, 1, 1, len(rows), header_length, record_length))
    for name, width in fields:
        out += name.ljust(11, b"\0") + b"N" + b"\0" * 4 + bytes([width, 0]) + b"\0" * 14
    out += b"\r"
    for row in rows:
        out += b" " + b"".join(str(v).rjust(w).encode() for v, (_, w) in zip(row, fields))
    out += b"\x1a"
    return bytes(out)


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def outside(root, base):
    """Every entry under root outside base: kind, mode and bytes or link target."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        if os.path.abspath(folder) == os.path.abspath(base):
            dirs[:] = []
            continue
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.abspath(path) == os.path.abspath(base):
                continue
            st = os.lstat(path)
            if stat.S_ISLNK(st.st_mode):
                what = "-> " + os.readlink(path)
            elif stat.S_ISREG(st.st_mode):
                with open(path, "rb") as f:
                    what = f.read()
            else:
                what = ""
            seen[os.path.relpath(path, root)] = (st.st_mode, what)
    return seen


def main():
    program, xvfb = sys.argv[1], sys.argv[2]
    sandbox = tempfile.mkdtemp(prefix="prepared_base_")
    try:
        home = os.path.join(sandbox, "home")
        base = os.path.join(home, "downloads", "base")
        os.makedirs(base)
        os.makedirs(os.path.join(home, ".ssh"))
        os.makedirs(os.path.join(home, "lottery"))
        write(os.path.join(home, ".ssh", "id_rsa"), b"the user's key\n", 0o600)
        write(os.path.join(home, ".bashrc"), b"export PATH=$HOME/bin:$PATH\n")
        write(os.path.join(home, "lottery", "mine.dbf"), table([(2003, 1, 4, 9)]))

        vdr = os.path.join(base, "lotto.vdr")
        write(vdr, b"[Options Start]\r\n[GameName=Prepared]\r\n[NumberOfBalls1=2]\r\n[EndOfBalls1=49]\r\n"
                   b"[DataFileName=lotto.dbf]\r\n[dbfYEAR=YEAR]\r\n[dbfDRAW=DRAW]\r\n[dbfDATE=none]\r\n"
                   b"[dbfBall=P]\r\n[Options End]\r\n")
        write(os.path.join(base, "lotto.dbf"), table([(2004, 1, 5, 17), (2004, 2, 1, 36)]))
        # A swap list that names the home as its work folder, another that
        # moves the key into the base, a left work folder that is a link to
        # the user's tables, a temporary list that is a link to the profile.
        write(os.path.join(base, ".lotto.dbf.swap"), b"../..\n../../.ssh/id_rsa\nstolen\n")
        os.symlink("../../lottery", os.path.join(base, ".lotto.dbf.key-1-1.tmp"))
        os.symlink("../../.bashrc", os.path.join(base, "..lotto.dbf.swap.1-1.tmp"))
        before = outside(home, base)

        # What Qt and the X libraries keep of their own goes elsewhere.
        scratch = os.path.join(sandbox, "scratch")
        env = dict(os.environ, HOME=home, PROGNOVIK_OPEN_BASE=vdr, PROGNOVIK_QUIT_AFTER_MS="2500",
                   QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=os.path.join(scratch, "config"),
                   XDG_CACHE_HOME=os.path.join(scratch, "cache"), XDG_DATA_HOME=os.path.join(scratch, "data"))
        run = subprocess.run([xvfb, "-a", "-s", "-screen 0 1366x768x24", program], env=env, timeout=90)
        failures = []
        if run.returncode != 0:
            failures.append("the program ended with %d" % run.returncode)
        after = outside(home, base)
        for path in sorted(set(before) | set(after)):
            if before.get(path) != after.get(path):
                failures.append("changed outside the base's folder: " + path)
        for failure in failures:
            print(failure)
        return 1 if failures else 0
    finally:
        shutil.rmtree(sandbox, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
