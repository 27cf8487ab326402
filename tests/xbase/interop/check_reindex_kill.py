#!/usr/bin/python3
"""A process killed inside Reindex, inside a TagAdd that builds an order
anew and inside a TagDelete, at the first writes and at random ones, for NDX, NTX, MDX and
CDX files held alone and shared (reindex_kill does that, opens every case
again and checks it with our verifier, then re-indexes a copy and checks
that); here every order of every case, as the next open left it, is read by
Debian's XBase::Index and checked against the table's records as
python3-dbfread reads them.

Usage: check_reindex_kill.py <reindex_kill helper> [seed]
"""
import os
import shutil
import subprocess
import sys
import tempfile

import dbfread

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_index_interop as orders  # noqa: E402


def main():
    helper = sys.argv[1]
    folder = tempfile.mkdtemp(prefix="prognovik_reindex_kill_")
    try:
        run = subprocess.run([helper, folder] + sys.argv[2:3], capture_output=True, text=True)
        sys.stdout.write(run.stdout)
        if run.returncode != 0:
            print("helper failed\n%s" % run.stderr)
            return 1
        lines = []
        with open(os.path.join(folder, "manifest.txt")) as manifest:
            lines = [line.split() for line in manifest]
        jobs = []
        for case, table, index_file, tag, rtype, field, _, _, _ in lines:
            path = os.path.join(folder, case, index_file)
            jobs.append(("hexkeys" if orders.extension(index_file) == ".MDX" else "keys", path, tag, rtype))
            jobs.append(("walk", os.path.join(folder, case, table), path, tag, rtype))
        results = orders.perl_batch(jobs)

        def read(*job):
            lines = results[job]
            if isinstance(lines, str):
                orders.fail("%s: the reader failed: %s" % (" ".join(job), lines))
                return []
            return lines

        tables = {}
        checked = 0
        for case, table, index_file, tag, rtype, field, for_field, unique, descending in lines:
            if case not in tables:
                tables[case] = list(dbfread.DBF(os.path.join(folder, case, table), encoding="cp1251",
                                                char_decode_errors="strict"))
            before = len(orders.failures)
            checked += orders.check_order(os.path.join(folder, case), table, index_file, tag, rtype, field,
                                          for_field, unique, descending, tables[case], read)
            if len(orders.failures) > before:
                orders.failures[before:] = ["%s: %s" % (case, f) for f in orders.failures[before:]]
        if not checked:
            orders.fail("no key was compared: the helper wrote no case, or every order came back empty")
        if orders.failures:
            print("\n".join(orders.failures))
            return 1
        print("%d cases, %d keys checked" % (len(tables), checked))
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


sys.exit(main())
