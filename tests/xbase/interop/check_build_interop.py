#!/usr/bin/python3
"""New tables written by the engine's builders read by Debian's independent
readers (python3-dbf, python3-dbfread, dbf_dump, pgdbf): empty ones, ones with
a C(300) field, and ones filled through the field layer with memos. Version
0x30 tables with binary fields (B, I, Y, T) written by python3-dbf are read by
the engine, and ones the engine fills are read back by python3-dbf and dbfread.

Usage: check_build_interop.py <build_interop helper>
"""
import datetime
import decimal
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import interop_tally as tally  # noqa: E402
from interop_tally import check, failures, guarded  # noqa: E402

HELPER = sys.argv[1]


def engine_filled(path, layout, verb, codepage=None):
    """An empty version 0x30 table of the layout made by python3-dbf, filled by
    the helper's verb, then opened read only by python3-dbf (close it)."""
    extra = {"codepage": codepage} if codepage else {}
    table = dbf.Table(path, layout, dbf_type="vfp", **extra)
    table.open(dbf.READ_WRITE)
    table.close()
    subprocess.run([HELPER, verb, path], check=True)
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    return table


# ---------------------------------------------------------------- builders

FLAVOURS = {"3": (0x83, ".DBT"), "4": (0x8B, ".DBT"), "F": (0xF5, ".FPT")}
FIELDS_WIDE = [("NAME", "C", 300, 0), ("AMOUNT", "N", 10, 2), ("BORN", "D", 8, 0), ("ACTIVE", "L", 1, 0),
               ("NOTE", "M", 10, 0)]


def name(k, wide):
    return "Person %d" % k + ("x" * (k * 90) if wide else "")


def memo(k):
    if k == 3:
        return ""
    return "".join("Memo line %d.%d " % (k, i) for i in range(k * 40))


def expected(k, wide):
    return {"NAME": name(k, wide), "AMOUNT": k * 1.25 - 2, "BORN": datetime.date(2026, 1, k),
            "ACTIVE": k % 2 == 1, "NOTE": memo(k)}


def check_dbfread(folder, stem, flavour, wide, count):
    path = os.path.join(folder, stem + ".DBF")
    table = dbfread.DBF(path, encoding="cp1251")
    fields = [(f.name, f.type, f.length, f.decimal_count) for f in table.fields]
    want_fields = list(FIELDS_WIDE if wide else [("NAME", "C", 20, 0)] + FIELDS_WIDE[1:])
    if stem == "PLAIN":
        want_fields = want_fields[:4]
    check("dbfread %s fields" % stem, fields, want_fields)
    rows = list(table)
    check("dbfread %s count" % stem, len(rows), count)
    for k, row in enumerate(rows, 1):
        want = expected(k, wide)
        for field in ("NAME", "AMOUNT", "BORN", "ACTIVE"):
            check("dbfread %s rec %d %s" % (stem, k, field), row[field], want[field])
        got = row["NOTE"] or ""
        if flavour == "4":
            got = got.rstrip("\x00")   # this reader counts the block header into the length
        check("dbfread %s rec %d NOTE" % (stem, k), got, want["NOTE"])


def check_python_dbf(folder, stem, count):
    # python3-dbf reads no 'C' length above 255 and no dBase IV memo tables.
    table = dbf.Table(os.path.join(folder, stem + ".DBF"))
    table.open(dbf.READ_ONLY)
    try:
        check("dbf %s names" % stem, list(table.field_names), ["name", "amount", "born", "active", "note"])
        check("dbf %s count" % stem, len(table), count)
        for k, row in enumerate(table, 1):
            want = expected(k, False)
            check("dbf %s rec %d NAME" % (stem, k), row.name.rstrip(), want["NAME"])
            check("dbf %s rec %d AMOUNT" % (stem, k), row.amount, want["AMOUNT"])
            check("dbf %s rec %d BORN" % (stem, k), row.born, want["BORN"])
            check("dbf %s rec %d ACTIVE" % (stem, k), row.active, want["ACTIVE"])
            check("dbf %s rec %d NOTE" % (stem, k), (row.note or "").rstrip(), want["NOTE"].rstrip())
    finally:
        table.close()


def check_dbf_dump(folder, stem, wide, count):
    out = subprocess.run(["dbf_dump", "--fs", "\t", os.path.join(folder, stem + ".DBF")], check=True,
                         capture_output=True).stdout.decode("cp1251")
    lines = out.splitlines()
    check("dbf_dump %s count" % stem, len(lines), count)
    for k, line in enumerate(lines, 1):
        want = expected(k, wide)
        cols = line.split("\t")
        check("dbf_dump %s rec %d NAME" % (stem, k), cols[0], want["NAME"])
        check("dbf_dump %s rec %d AMOUNT" % (stem, k), float(cols[1]), want["AMOUNT"])
        check("dbf_dump %s rec %d BORN" % (stem, k), cols[2], want["BORN"].strftime("%Y%m%d"))
        check("dbf_dump %s rec %d ACTIVE" % (stem, k), cols[3], "1" if want["ACTIVE"] else "0")
        check("dbf_dump %s rec %d NOTE" % (stem, k), cols[4], want["NOTE"])


def check_pgdbf(folder, stem, flavour, count):
    # pgdbf reads no 'C' length above 255 and no dBase IV memo text.
    path = os.path.join(folder, stem + ".DBF")
    memo_path = os.path.join(folder, stem + FLAVOURS[flavour][1])
    out = subprocess.run(["pgdbf", "-m", memo_path, path], check=True,
                         capture_output=True).stdout.decode("cp1251")
    lines = out.splitlines()
    create = next(l for l in lines if l.startswith("CREATE TABLE"))
    check("pgdbf %s create" % stem, create.split("(", 1)[1],
          "name VARCHAR(20), amount NUMERIC(10, 2), born DATE, active BOOLEAN, note TEXT);")
    start = next(i for i, l in enumerate(lines) if l.startswith("\\COPY")) + 1
    rows = lines[start:lines.index("\\.", start)]
    check("pgdbf %s count" % stem, len(rows), count)
    for k, line in enumerate(rows, 1):
        want = expected(k, False)
        cols = line.split("\t")
        check("pgdbf %s rec %d" % (stem, k), cols[:4],
              [want["NAME"], "%.2f" % want["AMOUNT"], want["BORN"].isoformat(), "t" if want["ACTIVE"] else "f"])
        check("pgdbf %s rec %d NOTE" % (stem, k), cols[4], want["NOTE"].rstrip())


def check_builders(folder):
    subprocess.run([HELPER, "build", folder], check=True)
    for flavour, (version, memo_ext) in FLAVOURS.items():
        for kind, wide, count in (("EMPTY", True, 0), ("FULL", True, 3), ("SMALL", False, 3)):
            stem = kind + flavour
            with open(os.path.join(folder, stem + ".DBF"), "rb") as f:
                check("%s version" % stem, f.read(1)[0], version)
            check("%s memo file" % stem, os.path.exists(os.path.join(folder, stem + memo_ext)), True)
            guarded("dbfread " + stem, check_dbfread, folder, stem, flavour, wide, count)
            guarded("dbf_dump " + stem, check_dbf_dump, folder, stem, wide, count)
            if not wide and flavour != "4":
                guarded("dbf " + stem, check_python_dbf, folder, stem, count)
                guarded("pgdbf " + stem, check_pgdbf, folder, stem, flavour, count)
    guarded("dbfread PLAIN", check_dbfread, folder, "PLAIN", "3", True, 0)


# ---------------------------------------------------------------- version 0x30

VFP_SPEC = "NAME C(10); DBL B; CNT I; PRICE Y; STAMP T"
# python3-dbf's rows, and the rows the helper writes (build_interop.cpp).
PEER_ROWS = [
    ("Ann", 2.5, -5, decimal.Decimal("-1.2346"), datetime.datetime(2026, 3, 1, 1, 2, 3)),
    ("Bob", -1e10, 2147483646, decimal.Decimal("500000000.5"), datetime.datetime(1999, 12, 31, 23, 59, 59)),
    ("Cy", 0.1, 0, decimal.Decimal("-922337203685.4775"), datetime.datetime(1900, 1, 1, 0, 0, 0)),
]
ENGINE_ROWS = [
    ("Ann", 2.5, -5, decimal.Decimal("-1.2346"), datetime.datetime(2026, 3, 1, 1, 2, 3)),
    ("Bob", -1e10, 2147483646, decimal.Decimal("500000000.5"), datetime.datetime(1999, 12, 31, 23, 59, 59)),
    ("Cy", 0.1, 0, decimal.Decimal("-0.0001"), datetime.datetime(1900, 1, 1, 0, 0, 0)),
]


def ms_number(moment):
    # The engine's number for a date-time: (Julian day - 1721425) x 86400000
    # + ms, and the Julian day is the proleptic ordinal + 1721425.
    ms = ((moment.hour * 60 + moment.minute) * 60 + moment.second) * 1000
    return moment.toordinal() * 86400000.0 + ms


def engine_read(path):
    out = subprocess.run([HELPER, "read", path], check=True, capture_output=True).stdout.decode("ascii")
    rows = []
    for line in out.splitlines():
        row = {}
        for part in line.split("\t")[1:]:
            key, value = part.split("=", 1)
            row[key] = value
        rows.append(row)
    return rows


def check_visual(folder):
    path = os.path.join(folder, "peer30.dbf")
    table = dbf.Table(path, VFP_SPEC, dbf_type="vfp", codepage="cp1251")
    table.open(dbf.READ_WRITE)
    for row in PEER_ROWS:
        table.append(row)
    table.close()
    rows = engine_read(path)
    check("engine reads 0x30 count", len(rows), len(PEER_ROWS))
    for k, (row, want) in enumerate(zip(rows, PEER_ROWS), 1):
        what = "engine reads 0x30 rec %d " % k
        check(what + "NAME", bytes.fromhex(row["NAME"]).decode("cp1251"), want[0])
        check(what + "DBL", float(row["DBL"]), want[1])
        check(what + "CNT", float(row["CNT"]), float(want[2]))
        check(what + "PRICE", decimal.Decimal(row["PRICE"]).quantize(decimal.Decimal("0.0001")), want[3])
        check(what + "STAMP", float(row["STAMP"]), ms_number(want[4]))

    path = os.path.join(folder, "engine30.dbf")
    table = engine_filled(path, VFP_SPEC, "write30", "cp1251")
    try:
        check("dbf reads 0x30 count", len(table), len(ENGINE_ROWS))
        for k, (row, want) in enumerate(zip(table, ENGINE_ROWS), 1):
            what = "dbf reads 0x30 rec %d " % k
            check(what + "NAME", row.name.rstrip(), want[0])
            check(what + "DBL", row.dbl, want[1])
            check(what + "CNT", row.cnt, want[2])
            check(what + "PRICE", decimal.Decimal(row.price), want[3])
            check(what + "STAMP", row.stamp, want[4])
    finally:
        table.close()
    # This reader looks for a memo file beside every version 0x30 table.
    read = dbfread.DBF(path, encoding="cp1251", ignore_missing_memofile=True)
    for k, (row, want) in enumerate(zip(read, ENGINE_ROWS), 1):
        what = "dbfread reads 0x30 rec %d " % k
        check(what, (row["NAME"], row["DBL"], row["CNT"], decimal.Decimal(row["PRICE"]), row["STAMP"]), want)


# ---------------------------------------------------------------- wide numbers and null flags

WIDE_ROWS = [(123456789012.1234, 12345678901234.56), (-98765432109.8765, -1234567890123.45), (0.0001, 0.01)]
WIDE_TEXT = [("123456789012.1234", "12345678901234.56"), ("-98765432109.8765", "-1234567890123.45"),
             ("0.0001", "0.01")]


def check_wide(folder):
    # python3-dbf's wide numbers read by the engine...
    path = os.path.join(folder, "widepeer.dbf")
    table = dbf.Table(path, "A N(19,4); B N(20,2)", dbf_type="vfp")
    table.open(dbf.READ_WRITE)
    for row in WIDE_ROWS:
        table.append(row)
    table.close()
    rows = engine_read(path)
    check("engine reads wide count", len(rows), len(WIDE_ROWS))
    for k, (row, want) in enumerate(zip(rows, WIDE_ROWS), 1):
        check("engine reads wide rec %d" % k, (float(row["A"]), float(row["B"])), want)
    # ...and the engine's, stored digit for digit, read by python3-dbf and dbfread.
    path = os.path.join(folder, "wideeng.dbf")
    table = engine_filled(path, "A N(19,4); B N(20,2)", "writewide")
    try:
        got = [(row.a, row.b) for row in table]
    finally:
        table.close()
    check("dbf reads wide", got, WIDE_ROWS)
    raw = dbfread.DBF(path, raw=True, ignore_missing_memofile=True)
    check("dbfread reads wide text", [(r["A"].decode().strip(), r["B"].decode().strip()) for r in raw], WIDE_TEXT)


NULL_SPEC = "C1 C(5) null; N1 N(6,2) null; D1 D null; L1 L null; I1 I null; B1 B null; Y1 Y null; T1 T null"


def check_null_flags(folder):
    path = os.path.join(folder, "nulls.dbf")
    table = engine_filled(path, NULL_SPEC, "writenull", "cp1251")
    try:
        check("dbf reads nullable count", len(table), 2)
        for k, row in enumerate(table, 1):
            want = ("v%d" % k, k * 1.5, datetime.date(2026, 2, k), k == 1, k * 10, k * 0.25,
                    decimal.Decimal(k * 25) / 10, datetime.datetime(2026, 2, k, 1, 0, 0))
            got = tuple(row[i] for i in range(8))
            got = (got[0].rstrip(),) + got[1:6] + (decimal.Decimal(got[6]),) + got[7:]
            check("dbf reads nullable rec %d" % k, got, want)
    finally:
        table.close()


def main():
    with tempfile.TemporaryDirectory(prefix="prognovik_build_") as folder:
        guarded("builders", check_builders, folder)
    with tempfile.TemporaryDirectory(prefix="prognovik_build30_") as folder:
        guarded("version 0x30", check_visual, folder)
    with tempfile.TemporaryDirectory(prefix="prognovik_wide_") as folder:
        guarded("wide numbers", check_wide, folder)
        guarded("null flags", check_null_flags, folder)
    for f in failures:
        print("FAIL", f)
    print("%d checks, %d failed" % (tally.checks, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
