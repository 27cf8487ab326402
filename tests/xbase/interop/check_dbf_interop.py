#!/usr/bin/python3
"""Tables and memos written by the engine read back by Debian's independent
readers (python3-dbf, python3-dbfread, dbf_dump, pgdbf) with the same values,
tables with memos written by python3-dbf read by the engine, and memo
rewrites killed at every write leaving tables both sides read whole.

Usage: check_dbf_interop.py <dbf_interop helper>
"""
import datetime
import os
import subprocess
import sys
import tempfile

import dbf
import dbfread

HELPER = sys.argv[1]
failures = []
checks = 0
failed_checks = 0


def check(what, got, want):
    global checks, failed_checks
    checks += 1
    if got != want:
        failed_checks += 1
        failures.append("%s: got %r, want %r" % (what, got, want))


# The values the helper writes into record k (see dbf_interop.cpp).
def memo(k):
    if k == 3:
        return ""
    return "".join("Memo line %d.%d " % (k, i) for i in range(k * 60))


def expected(k):
    return {
        "NAME": "Person %d" % k,
        "AMOUNT": k * 1.25,
        "BORN": datetime.date(2026, 1, k),
        "ACTIVE": k % 2 == 1,
        "NOTE": memo(k),
    }


VERSIONS = {"03": False, "83": True, "8B": True, "F5": True, "30": True}


def written_by_engine(folder, version):
    sub = os.path.join(folder, version)
    os.mkdir(sub)
    subprocess.run([HELPER, "write", sub, version], check=True)
    return sub, os.path.join(sub, "PEOPLE.DBF")


def check_dbfread(version, path, has_memo):
    table = dbfread.DBF(path, encoding="cp1251")
    rows = list(table)
    check("dbfread %s count" % version, len(rows), 5)
    for k, row in enumerate(rows, 1):
        want = expected(k)
        for name in ("NAME", "AMOUNT", "BORN", "ACTIVE"):
            check("dbfread %s rec %d %s" % (version, k, name), row[name], want[name])
        if has_memo:
            got = row["NOTE"] or ""
            if version == "8B":
                # This reader takes the stored length (text + 8) as the text's
                # length and so reads the block padding behind it as well.
                got = got.rstrip("\x00")
            check("dbfread %s rec %d NOTE" % (version, k), got, want["NOTE"])


def check_python_dbf(version, path, has_memo):
    if version == "8B":
        return   # python3-dbf does not open this flavour
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    try:
        check("dbf %s count" % version, len(table), 5)
        for k, row in enumerate(table, 1):
            want = expected(k)
            check("dbf %s rec %d NAME" % (version, k), row.name.rstrip(), want["NAME"])
            check("dbf %s rec %d AMOUNT" % (version, k), row.amount, want["AMOUNT"])
            check("dbf %s rec %d BORN" % (version, k), row.born, want["BORN"])
            check("dbf %s rec %d ACTIVE" % (version, k), row.active, want["ACTIVE"])
            check("dbf %s rec %d deleted" % (version, k), dbf.is_deleted(row), False)
            if has_memo:
                check("dbf %s rec %d NOTE" % (version, k), (row.note or "").rstrip(), want["NOTE"].rstrip())
    finally:
        table.close()


def check_dbf_dump(version, path, has_memo):
    out = subprocess.run(["dbf_dump", "--fs", "\t", path], check=True, capture_output=True).stdout.decode("cp1251")
    lines = out.splitlines()
    check("dbf_dump %s count" % version, len(lines), 5)
    for k, line in enumerate(lines, 1):
        want = expected(k)
        cols = line.split("\t")
        check("dbf_dump %s rec %d NAME" % (version, k), cols[0], want["NAME"])
        check("dbf_dump %s rec %d AMOUNT" % (version, k), float(cols[1]), want["AMOUNT"])
        check("dbf_dump %s rec %d BORN" % (version, k), cols[2], want["BORN"].strftime("%Y%m%d"))
        check("dbf_dump %s rec %d ACTIVE" % (version, k), cols[3], "1" if want["ACTIVE"] else "0")
        if has_memo:
            check("dbf_dump %s rec %d NOTE" % (version, k), cols[4], want["NOTE"])


def check_pgdbf(version, folder, path, has_memo):
    if version == "8B":
        return   # pgdbf reads no memo text from this flavour
    args = ["pgdbf"]
    if has_memo:
        args += ["-m", os.path.join(folder, "PEOPLE.FPT" if version in ("F5", "30") else "PEOPLE.DBT")]
    out = subprocess.run(args + [path], check=True, capture_output=True).stdout.decode("cp1251")
    lines = out.splitlines()
    start = next(i for i, l in enumerate(lines) if l.startswith("\\COPY")) + 1
    end = lines.index("\\.", start)
    rows = lines[start:end]
    check("pgdbf %s count" % version, len(rows), 5)
    for k, line in enumerate(rows, 1):
        want = expected(k)
        cols = line.split("\t")
        check("pgdbf %s rec %d NAME" % (version, k), cols[0], want["NAME"])
        check("pgdbf %s rec %d AMOUNT" % (version, k), float(cols[1]), want["AMOUNT"])
        check("pgdbf %s rec %d BORN" % (version, k), cols[2], want["BORN"].isoformat())
        check("pgdbf %s rec %d ACTIVE" % (version, k), cols[3], "t" if want["ACTIVE"] else "f")
        if has_memo:
            # pgdbf drops the text's trailing spaces
            check("pgdbf %s rec %d NOTE" % (version, k), cols[4], want["NOTE"].rstrip())


def engine_dump(path):
    out = subprocess.run([HELPER, "read", path], check=True, capture_output=True).stdout.decode("ascii")
    rows = []
    for line in out.splitlines():
        parts = line.split("\t")
        row = {"_deleted": parts[0] == "*"}
        for p in parts[1:]:
            name, value = p.split("=", 1)
            row[name] = bytes.fromhex(value).decode("cp1251")
        rows.append(row)
    return rows


# Tables python3-dbf writes: dBase III, FoxPro and Visual FoxPro, with memos.
PEER_ROWS = [
    ("Иванов", 12.5, datetime.date(1999, 12, 31), True, "Первая заметка\r\nвторая строка"),
    ("Smith", -3.25, datetime.date(2026, 1, 2), False, ""),
    ("Long memo", 0.0, None, None, "x" * 3000 + "end"),
    ("Deleted", 7.0, datetime.date(2000, 2, 29), True, "gone"),
]


def check_peer_tables(folder):
    for kind in ("db3", "fp", "vfp"):
        path = os.path.join(folder, "peer_%s.dbf" % kind)
        layout = "name C(20); amount N(8,2); born D; active L; note M"
        if kind == "vfp":
            layout = "name C(20); amount N(8,2); born D null; active L null; note M"
        table = dbf.Table(path, layout, dbf_type=kind, codepage="cp1251")
        table.open(dbf.READ_WRITE)
        for row in PEER_ROWS:
            table.append(row)
        dbf.delete(table[3])
        table.close()

        rows = engine_dump(path)
        check("engine reads %s count" % kind, len(rows), len(PEER_ROWS))
        for i, (row, want) in enumerate(zip(rows, PEER_ROWS)):
            what = "engine reads %s rec %d" % (kind, i + 1)
            check(what + " NAME", row["NAME"], want[0])
            check(what + " AMOUNT", float(row["AMOUNT"] or 0), want[1])
            check(what + " BORN", row["BORN"].strip(), want[2].strftime("%Y%m%d") if want[2] else "")
            if want[3] is not None:
                check(what + " ACTIVE", row["ACTIVE"] in ("T", "t", "Y", "y"), want[3])
            check(what + " NOTE", row["NOTE"], want[4])
            check(what + " deleted", row["_deleted"], i == 3)


# Memo rewrites killed at each write (dbf_interop crash): every table left
# behind reads whole, record 2 with its old memo or its new one, and record 4
# (appended after the crash) with its own.
def crash_memo(k, size):
    s = ""
    while len(s) < size:
        s += "Record %d memo text %d. " % (k, len(s))
    return s[:size]


def check_crashed_rewrites(folder):
    out = subprocess.run([HELPER, "crash", folder], capture_output=True)
    if out.returncode != 0:
        failures.append("crash helper: %s" % out.stderr.decode(errors="replace").strip())
    steps = [l.split("\t") for l in out.stdout.decode().splitlines()]
    check("crash steps", len(steps) >= 15, True)
    for sub, state in steps:
        path = os.path.join(sub, "CRASH.DBF")
        two = crash_memo(2, 600) if state == "old" else crash_memo(22, 3000)
        want = [("rec1", crash_memo(1, 700)), ("rec2", two), ("rec3", crash_memo(3, 900)),
                ("rec4", crash_memo(4, 1500))]
        dump = subprocess.run(["dbf_dump", "--fs", "\t", path], check=True, capture_output=True).stdout.decode()
        check("dbf_dump %s" % sub, [tuple(l.split("\t")) for l in dump.splitlines()], want)
        check("engine %s" % sub, [(r["NAME"], r["NOTE"]) for r in engine_dump(path)], want)


def main():
    with tempfile.TemporaryDirectory(prefix="prognovik_interop_") as folder:
        for version, has_memo in VERSIONS.items():
            sub, path = written_by_engine(folder, version)
            for reader in (check_dbfread, check_python_dbf, check_dbf_dump):
                try:
                    reader(version, path, has_memo)
                except Exception as e:   # a reader that cannot read the file at all
                    failures.append("%s %s: %s: %s" % (reader.__name__, version, type(e).__name__, e))
            try:
                check_pgdbf(version, sub, path, has_memo)
            except Exception as e:
                failures.append("pgdbf %s: %s: %s" % (version, type(e).__name__, e))
        try:
            check_peer_tables(folder)
        except Exception as e:
            failures.append("peer tables: %s: %s" % (type(e).__name__, e))
        try:
            check_crashed_rewrites(folder)
        except Exception as e:
            failures.append("crashed rewrites: %s: %s" % (type(e).__name__, e))

    for f in failures:
        print("FAIL", f)
    print("%d passed, %d failed" % (checks - failed_checks, len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
