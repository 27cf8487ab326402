#!/usr/bin/python3
"""A table created by the table creator, then filled, browsed, edited,
appended to and deleted from through the DBF data set and the grid model
(with Cyrillic text held in the OEM code page), read by Debian's independent
readers: python3-dbf (dBase III and FoxPro tables; it does not open dBase IV
tables with memos) and python3-dbfread (all three). The program's draw table
(dBase IV, numbers only) is read by python3-dbf.

Usage: check_dataset_interop.py <dataset_interop helper>
"""
import datetime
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

# (deleted, NAME, AGE, BORN, ACTIVE, SALARY, NOTE); ACTIVE None: never set.
EXPECTED = [
    (False, "Иванов Иван", 41, datetime.date(1983, 5, 17), True, 1234.5, "Первая заметка"),
    (False, "Петров Пётр", 36, datetime.date(1989, 12, 31), False, 99.99, ""),
    (False, "Сидорова", 28, datetime.date(1996, 3, 1), True, 0.0, "second note"),
    (True, "Smith", 60, datetime.date(1964, 2, 29), False, -5.25, ""),
    (False, "Ёлкин", 19, None, None, 0.0, ""),
]


def helper_lines(flavour, lines):
    """The helper's own view of the records, as the program reads them back."""
    for k, (line, want) in enumerate(zip(lines, EXPECTED), 1):
        cols = line.split("\t")
        born = "-" if want[3] is None else want[3].isoformat()
        got = (cols[0] == "1", cols[1], int(cols[2]), cols[3], cols[4] == "1", float(cols[5]), cols[6])
        check("helper %s rec %d" % (flavour, k), got,
              (want[0], want[1], want[2], born, bool(want[4]), want[5], want[6]))
    check("helper %s count" % flavour, len(lines), len(EXPECTED))


def read_dbf(flavour, folder):
    table = dbf.Table(os.path.join(folder, "PEOPLE.DBF"), codepage="cp866")
    table.open(dbf.READ_ONLY)
    try:
        rows = list(table)
        check("dbf %s count" % flavour, len(rows), len(EXPECTED))
        for k, (rec, want) in enumerate(zip(rows, EXPECTED), 1):
            got = (dbf.is_deleted(rec), rec.name.rstrip(), rec.age, rec.born, rec.active, rec.salary,
                   rec.note.rstrip())
            check("dbf %s rec %d" % (flavour, k), got, want)
    finally:
        table.close()


def read_dbfread(flavour, folder):
    path = os.path.join(folder, "PEOPLE.DBF")
    table = dbfread.DBF(path, encoding="cp866", load=True)
    rows = [(False, r) for r in table.records] + [(True, r) for r in table.deleted]
    rows.sort(key=lambda x: [w[1] for w in EXPECTED].index(x[1]["NAME"]))
    check("dbfread %s count" % flavour, len(rows), len(EXPECTED))
    for k, ((deleted, r), want) in enumerate(zip(rows, EXPECTED), 1):
        note = (r["NOTE"] or "")
        if flavour == "4":
            note = note.rstrip("\x00")   # this reader counts the block header into the length
        got = (deleted, r["NAME"], r["AGE"], r["BORN"], r["ACTIVE"], r["SALARY"], note)
        check("dbfread %s rec %d" % (flavour, k), got, want)


def read_draws(folder):
    table = dbf.Table(os.path.join(folder, "DRAWS.DBF"))
    table.open(dbf.READ_ONLY)
    try:
        got = [list(rec) for rec in table]
        want = [[2024, d] + [d * 7 + i for i in range(1, 7)] for d in range(1, 4)]
        check("dbf draws", got, want)
        # This reader gives the field names in lower case.
        check("dbf draws fields", table.structure(),
              ["year N(9,0)", "draw N(9,0)"] + ["p%d N(15,0)" % i for i in range(1, 7)])
    finally:
        table.close()


for flavour in ("3", "4", "F"):
    with tempfile.TemporaryDirectory(prefix="dataset_interop_") as folder:
        run = subprocess.run([HELPER, folder, flavour], capture_output=True, text=True)
        if run.returncode != 0:
            failures.append("helper %s: %s" % (flavour, run.stderr.strip()))
            continue
        helper_lines(flavour, run.stdout.splitlines())
        if flavour != "4":
            guarded("dbf %s" % flavour, read_dbf, flavour, folder)
        guarded("dbfread %s" % flavour, read_dbfread, flavour, folder)
        if flavour == "4":
            guarded("dbf draws", read_draws, folder)

for f in failures:
    print(f)
print("%d checks, %d failures" % (tally.checks, len(failures)))
sys.exit(1 if failures or tally.checks == 0 else 0)
