#!/usr/bin/python3
"""NTX, CDX, NDX and MDX files written by the engine (built, then kept up to
date through random edits) read by Debian's XBase::Index: every key of every
order in order, each with the record it belongs to, the field values taken
from the table by python3-dbfread; and XBase's prepare_select_with_index
walks the table in the index's order. The reader hands MDX keys out as they
are stored (numbers packed decimal, dates doubles): they are decoded here.

Usage: check_index_interop.py <index_interop helper>
"""
import datetime
import decimal
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import dbfread

HELPER = sys.argv[1]
READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "index_read.pl")
failures = []


def fail(text):
    if len(failures) < 40:
        failures.append(text)


def perl(*args):
    out = subprocess.run(["perl", READER] + list(args), check=True, capture_output=True).stdout
    return out.decode("cp1251").splitlines()


def perl_batch(jobs):
    """The output lines of every job (a tuple of perl()'s arguments) from
    one run of the reader, by job; a job the reader failed maps to its
    error text."""
    jobs = list(dict.fromkeys(jobs))
    text = "".join("\t".join(job) + "\n" for job in jobs).encode("cp1251")
    out = subprocess.run(["perl", READER, "batch"], input=text, check=True, capture_output=True).stdout
    results = {}
    current = None
    for line in out.decode("cp1251").splitlines():
        if line.startswith("## "):
            number, _, error = line[3:].partition(" ")
            current = jobs[int(number) - 1]
            results[current] = error if error else []
        else:
            results[current].append(line)
    return results


# NTX numbers: fixed point with leading zeros; a negative one has each digit
# c written as chr(92 - ord(c)).
NEGATIVE_DIGITS = {chr(92 - ord(d)): d for d in "0123456789"}


def ntx_number(text):
    if any(c in NEGATIVE_DIGITS for c in text):
        return -float("".join(NEGATIVE_DIGITS.get(c, c) for c in text))
    return float(text)


def ntx_date(text):
    text = text.strip()
    return None if not text else datetime.date(int(text[:4]), int(text[4:6]), int(text[6:]))


def julian_date(value):
    value = float(value)
    if value >= 1e99:   # the blank date of NDX and MDX files
        return None
    day = int(round(value))
    return None if day == 0 else datetime.date.fromordinal(day - 1721425)


def mdx_number(raw):
    """Packed decimal: byte 0 the exponent + 52 of 0.d1d2..., byte 1 the
    sign (bit 7) and the number of digits (bits 2-6), then the digits."""
    digits = (raw[1] >> 2) & 0x1F
    value = 0
    for i in range(digits):
        b = raw[2 + i // 2]
        value = value * 10 + (b >> 4 if i % 2 == 0 else b & 0x0F)
    number = float(decimal.Decimal(value).scaleb(raw[0] - 52 - digits))
    return -number if raw[1] & 0x80 else number


def extension(index_file):
    return os.path.splitext(index_file.upper())[1]


def decode(index_file, field, key):
    ext = extension(index_file)
    if ext == ".MDX":
        raw = bytes.fromhex(key)
        if field == "AMOUNT":
            return mdx_number(raw)
        if field == "BORN":
            return julian_date(struct.unpack("<d", raw[:8])[0])
        key = raw.decode("cp1251")
    if field == "NAME" or field == "ID":
        return key.rstrip(" ")
    ntx = ext == ".NTX"
    if field == "AMOUNT":
        return ntx_number(key) if ntx else float(key)
    return ntx_date(key) if ntx else julian_date(key)


def value_of(record, field):
    v = record[field]
    if field in ("NAME", "ID"):
        return (v or "").rstrip(" ")
    if field == "AMOUNT":
        return float(v or 0)
    return v


def check_order(folder, table, index_file, tag, rtype, field, for_field, unique, descending, records, read=perl):
    """read: how the reader is run (perl, or the results of perl_batch)."""
    what = "%s %s" % (index_file, tag)
    path = os.path.join(folder, index_file)
    if index_file.upper().endswith(".NTX") and for_field != "-":
        # This reader refuses files whose signature says a FOR condition
        # follows; the copy it reads says none does.
        copy = os.path.join(folder, "NOFOR_" + index_file)
        shutil.copyfile(path, copy)
        with open(copy, "r+b") as f:
            head = f.read(2)
            if head != b"\x07\x00":
                fail("%s: signature %r, want 7" % (what, head))
            f.seek(0)
            f.write(b"\x06\x00")
        path = copy
    keys = []
    for line in read("hexkeys" if extension(index_file) == ".MDX" else "keys", path, tag, rtype):
        recno, key = line.split("\t", 1)
        keys.append((int(recno), decode(index_file, field, key)))

    wanted = {}
    for n, rec in enumerate(records, 1):
        if for_field != "-" and not value_of(rec, for_field) > 0:
            continue
        wanted[n] = value_of(rec, field)
    seen = set()
    for recno, value in keys:
        if recno not in wanted:
            fail("%s: record %d should not be there" % (what, recno))
        elif wanted[recno] != value:
            fail("%s: record %d has key %r, its value is %r" % (what, recno, value, wanted[recno]))
        if recno in seen:
            fail("%s: record %d twice" % (what, recno))
        seen.add(recno)
    # Blank dates sort first, in NDX and MDX files last.
    blank = 2 if extension(index_file) in (".NDX", ".MDX") else 0
    sort_key = (lambda v: (blank, datetime.date.min) if v is None else (1, v))
    values = [v for _, v in keys]
    # A descending NTX order or MDX tag keeps its keys in descending order; a
    # descending CDX tag keeps them ascending (it is walked backwards), which
    # is the order this reader lists.
    stored_descending = descending == "1" and extension(index_file) in (".NTX", ".MDX")
    ordered = sorted(values, key=sort_key, reverse=stored_descending)
    if values != ordered:
        fail("%s: keys out of order" % what)
    if unique == "1":
        # One record of a key; a key whose first record changed may be gone.
        distinct = set(wanted.values())
        if len(values) != len(set(values)) or len(values) > len(distinct):
            fail("%s: %d keys for %d distinct values" % (what, len(values), len(distinct)))
    elif len(keys) != len(wanted):
        fail("%s: %d keys for %d records" % (what, len(keys), len(wanted)))

    walked = [int(r) for r in read("walk", os.path.join(folder, table), path, tag, rtype)]
    if walked != [r for r, _ in keys]:
        fail("%s: the table walked by the index gives %d records, not the index's order" % (what, len(walked)))
    return len(keys)


def main():
    folder = tempfile.mkdtemp(prefix="prognovik_index_interop_")
    try:
        subprocess.run([HELPER, folder], check=True)
        tables = {}
        checked = 0
        with open(os.path.join(folder, "manifest.txt")) as manifest:
            for line in manifest:
                table, index_file, tag, rtype, field, for_field, unique, descending = line.split()
                if table not in tables:
                    tables[table] = list(dbfread.DBF(os.path.join(folder, table), encoding="cp1251",
                                                     char_decode_errors="strict"))
                checked += check_order(folder, table, index_file, tag, rtype, field, for_field, unique,
                                       descending, tables[table])
        if not checked:
            fail("no key was compared: the helper wrote no order, or every order came back empty")
        if failures:
            print("\n".join(failures))
            return 1
        print("%d keys checked" % checked)
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
