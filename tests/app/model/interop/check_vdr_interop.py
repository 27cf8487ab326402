#!/usr/bin/python3
"""A text base saved as .vdr by the program (vdr_interop), its option files
and tables read by Debian's independent readers: python3-dbf and dbf_dump
(libdbd-xbase-perl); and the program's own reading of them again.

Usage: check_vdr_interop.py <vdr_interop helper>
"""
import datetime
import os
import subprocess
import sys
import tempfile

import dbf

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "xbase", "interop"))
import interop_tally as tally  # noqa: E402
from interop_tally import check, failures, guarded  # noqa: E402

HELPER = sys.argv[1]

# (date, year, draw, balls) of demo.pgv; None: an empty value.
DRAWS = [
    (datetime.date(2004, 1, 3), 2004, 1, [3, 11, 17, 20, 5]),
    (datetime.date(2004, 1, 7), 2004, 2, [1, None, 9, 14, 2]),
    (datetime.date(2004, 2, 29), 2004, 3, [2, 4, 6, 8, None]),
    (datetime.date(2005, 12, 31), 2005, 104, [10, 12, 15, 19, 7]),
]


def option_file(folder, name, table, date_field, ball_prefix):
    with open(os.path.join(folder, name), "rb") as f:
        text = f.read()
    check(name + " line ends", text.count(b"\r\n"), text.count(b"\n"))
    lines = text.decode("cp1251").split("\r\n")
    check(name + " game", "[GameName=Спортлото 4 из 20]" in lines, True)
    check(name + " balls", ["[NumberOfBalls1=4]" in lines, "[NumberOfBalls2=1]" in lines], [True, True])
    check(name + " table", "[DataFileName=%s]" % table in lines, True)
    check(name + " fields", ["[dbfYEAR=YEAR]" in lines, "[dbfDRAW=DRAW]" in lines,
                             "[dbfDATE=%s]" % date_field in lines, "[dbfBall=%s]" % ball_prefix in lines],
          [True] * 4)
    check(name + " markers", (lines[0], lines[-2]), ("[Options Start]", "[Options End]"))


def python_dbf(folder, table_name, with_date, prefix):
    table = dbf.Table(os.path.join(folder, table_name))
    table.open(dbf.READ_ONLY)
    try:
        # This reader gives the field names in lower case.
        structure = (["date D"] if with_date else []) + ["year N(9,0)", "draw N(9,0)"] + \
            ["%s%d N(15,0)" % (prefix.lower(), i) for i in range(1, 6)]
        check("dbf %s fields" % table_name, table.structure(), structure)
        got = [list(rec) for rec in table]
        want = [([d] if with_date else []) + [y, n] + balls for d, y, n, balls in DRAWS]
        check("dbf %s rows" % table_name, got, want)
    finally:
        table.close()


def dbf_dump(folder, table_name, with_date):
    run = subprocess.run(["dbf_dump", "--fs=|", "--undef=-", os.path.join(folder, table_name)],
                         capture_output=True, text=True)
    check("dbf_dump %s exit" % table_name, (run.returncode, run.stderr), (0, ""))
    got = [[v.strip() for v in line.split("|")] for line in run.stdout.splitlines()]
    want = []
    for d, y, n, balls in DRAWS:
        row = [d.strftime("%Y%m%d")] if with_date else []
        row += [str(y), str(n)] + ["" if b is None else str(b) for b in balls]
        want.append(row)
    # A blank number field: empty text or the undefined marker.
    got = [["" if v == "-" else v for v in row] for row in got]
    check("dbf_dump %s rows" % table_name, got, want)


def program_reads(lines, with_date):
    want = []
    for d, y, n, balls in DRAWS:
        date = d.isoformat() if with_date else None
        want.append([date, str(y), str(n)] + ["-" if b is None else str(b) for b in balls])
    got = []
    for line in lines:
        cols = line.split("\t")
        got.append([cols[0] if with_date else None] + cols[1:])
        if not with_date:
            # No date field: every draw is dated today.
            check("program date", cols[0], datetime.date.today().isoformat())
    check("program rows (date field %s)" % with_date, got, want)


with tempfile.TemporaryDirectory(prefix="vdr_interop_") as folder:
    run = subprocess.run([HELPER, folder], capture_output=True, text=True)
    if run.returncode != 0:
        failures.append("helper: %s" % run.stderr.strip())
    else:
        check("files", sorted(os.listdir(folder)),
              ["demo.pgv", "lotto.dbf", "lotto.vdr", "named.dbf", "named.vdr"])
        # A text base keeps its draws' dates in the table's date field; the
        # second save was told the table has none.
        guarded("lotto.vdr", option_file, folder, "lotto.vdr", "lotto.dbf", "DATE", "P")
        guarded("named.vdr", option_file, folder, "named.vdr", "named.dbf", "none", "BALL")
        guarded("dbf lotto", python_dbf, folder, "lotto.dbf", True, "P")
        guarded("dbf named", python_dbf, folder, "named.dbf", False, "BALL")
        guarded("dbf_dump lotto", dbf_dump, folder, "lotto.dbf", True)
        guarded("dbf_dump named", dbf_dump, folder, "named.dbf", False)
        out = run.stdout.split("--\n")
        check("helper bases", len(out), 2)
        if len(out) == 2:
            program_reads(out[0].splitlines(), True)
            program_reads(out[1].splitlines(), False)

for f in failures:
    print(f)
print("%d checks, %d failures" % (tally.checks, len(failures)))
sys.exit(1 if failures or tally.checks == 0 else 0)
