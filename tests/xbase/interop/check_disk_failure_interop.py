#!/usr/bin/python3
"""Tables and index files left by record writes the disk failed (and by the
same writes made again), read by Debian's readers: python3-dbfread and
dbf_dump give the records the engine reads, the header's count says as
many, and XBase::Index gives one key per record, each the record's NAME, in
order. An index file the engine refuses after a failure is not read.

Usage: check_disk_failure_interop.py <disk_failure_interop helper>
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import dbfread

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_index_interop import READER, fail, failures  # noqa: E402

HELPER = sys.argv[1]


def check(folder, index_file, tag):
    what = os.path.relpath(folder, os.path.dirname(os.path.dirname(folder)))
    table = os.path.join(folder, "T.DBF")
    expect = []
    with open(os.path.join(folder, "expect.txt"), encoding="cp1251") as f:
        for line in f:
            number, name, memo = line.rstrip("\n").split("\t")
            expect.append((int(number), name, None if memo == "-" else bytes.fromhex(memo)))

    with open(table, "rb") as f:
        head = f.read(8)
    version, count = head[0], struct.unpack("<I", head[4:8])[0]
    if count != len(expect):
        fail("%s: the header counts %d records, the engine %d" % (what, count, len(expect)))

    records = list(dbfread.DBF(table, encoding="cp1251", char_decode_errors="strict"))
    if len(records) != len(expect):
        fail("%s: dbfread reads %d records, the engine %d" % (what, len(records), len(expect)))
    for rec, (number, name, memo) in zip(records, expect):
        if (rec["NAME"] or "").rstrip(" ") != name:
            fail("%s: record %d is %r to dbfread, %r to the engine" % (what, number, rec["NAME"], name))
        if memo is not None:
            got = rec["NOTE"] or ""
            got = got.encode("cp1251") if isinstance(got, str) else bytes(got)
            if version == 0x8B:
                # This reader takes a dBase IV memo's stored length (text + 8)
                # for the text's and reads the block's zero padding with it.
                got = got.rstrip(b"\x00")
            if got != memo:
                fail("%s: record %d's memo differs: %r, the engine %r" % (what, number, got[:40], memo[:40]))

    dumped = subprocess.run(["dbf_dump", "--fs", "\t", table], check=True, capture_output=True).stdout
    lines = dumped.decode("cp1251").splitlines()
    if len(lines) != len(expect):
        fail("%s: dbf_dump gives %d records, the engine %d" % (what, len(lines), len(expect)))
    for line, (number, name, _) in zip(lines, expect):
        if line.split("\t")[0].rstrip(" ") != name:
            fail("%s: record %d is %r to dbf_dump, %r to the engine" % (what, number, line.split("\t")[0], name))

    if index_file == "-":
        return len(expect)
    out = subprocess.run(["perl", READER, "keys", os.path.join(folder, index_file), tag, "C"], check=True,
                         capture_output=True).stdout
    keys = [line.split("\t", 1) for line in out.decode("cp1251").splitlines()]
    names = {number: name for number, name, _ in expect}
    seen = set()
    for recno, key in keys:
        recno = int(recno)
        if recno not in names:
            fail("%s: %s holds record %d, which is not in the table" % (what, index_file, recno))
        elif names[recno] != key.rstrip(" "):
            fail("%s: %s has %r for record %d, its NAME is %r" % (what, index_file, key, recno, names[recno]))
        if recno in seen:
            fail("%s: %s holds record %d twice" % (what, index_file, recno))
        seen.add(recno)
    if len(keys) != len(expect):
        fail("%s: %s holds %d keys for %d records" % (what, index_file, len(keys), len(expect)))
    values = [key.rstrip(" ") for _, key in keys]
    if values != sorted(values):
        fail("%s: %s keys out of order" % (what, index_file))
    return len(expect)


def main():
    folder = tempfile.mkdtemp(prefix="prognovik_disk_failure_")
    try:
        subprocess.run([HELPER, folder], check=True)
        checked = 0
        states = 0
        with open(os.path.join(folder, "manifest.txt")) as manifest:
            for line in manifest:
                state, index_file, tag, _ = line.split()
                checked += check(state, index_file, tag)
                states += 1
        if not states:
            fail("the helper left nothing to read")
        if failures:
            print("\n".join(failures))
            return 1
        print("%d states, %d records checked" % (states, checked))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
