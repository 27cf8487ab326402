#!/usr/bin/python3
"""Two processes writing one table through the table handler while a third
reads it (handler_share does that and checks the table and its index files
with our verifier), in the Default and the ClipLock protocol; then every
order of the CDX and the NTX file is read by Debian's XBase::Index and
checked against the table's records as python3-dbfread reads them.

Usage: check_handler_share.py <handler_share helper>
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
    checked = 0
    # 2,000 appends and edits by each writer; the ClipLock run, where the
    # reader's own navigation takes the index locks, with fewer.
    for protocol, records in (("default", 2000), ("clip", 1000)):
        folder = tempfile.mkdtemp(prefix="prognovik_handler_share_")
        try:
            run = subprocess.run([helper, folder, protocol, str(records)], capture_output=True, text=True)
            sys.stdout.write(run.stdout)
            if run.returncode != 0:
                print("%s: helper failed\n%s" % (protocol, run.stderr))
                return 1
            records = list(dbfread.DBF(os.path.join(folder, "SHARE.DBF"), encoding="cp1251",
                                       char_decode_errors="strict"))
            run_checked = 0
            with open(os.path.join(folder, "manifest.txt")) as manifest:
                for line in manifest:
                    table, index_file, tag, rtype, field, for_field, unique, descending = line.split()
                    run_checked += orders.check_order(folder, table, index_file, tag, rtype, field,
                                                      for_field, unique, descending, records)
            if not run_checked:
                orders.fail("%s: no key was compared: the helper wrote no order, or every order "
                            "came back empty" % protocol)
            checked += run_checked
        finally:
            shutil.rmtree(folder, ignore_errors=True)
    if orders.failures:
        print("\n".join(orders.failures))
        return 1
    print("%d keys checked" % checked)
    return 0


sys.exit(main())
