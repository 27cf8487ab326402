#!/usr/bin/env python3
"""Runs one benchmark program for scripts/bench.sh and prints its figures.

bench_pairs.py <program> <filter> <repetitions> <cpu|->

Each of our benchmarks that has a peer (PAIRS below) runs in one process
with its peers, apart from the others: a pair is measured in a process of
its own, pinned to one core (cpu; '-' for none), each benchmark repeated.
The benchmarks without a peer run together in one more process. Printed:
the median and mean of wall and CPU time with their spread (coefficient of
variation) for every benchmark, then each pair as the ratio peer time /
our time of the medians, wall and CPU (above 1.00 ours is faster).
"""
import json
import os
import re
import subprocess
import sys

# Our benchmarks and their peers, by name: a benchmark whose name matches
# an ours pattern at its start pairs with the peer prefix followed by the rest
# of its name (the mode, the size), when the program has a benchmark of that
# name. BM_Ndx_Seek_Shared/1000000 thus pairs with
# BM_Sqlite_Seek_Shared/1000000.
PAIRS = [
    (r"BM_(Ndx|Cdx|Ntx|Mdx)_", "BM_Sqlite_"),                 # bench_index
    (r"BM_IndexCore_Build", "BM_Sqlite_CreateIndex"),         # bench_indexcore
    (r"BM_IndexCore_(?=Seek|Add)", "BM_Sqlite_"),
    (r"BM_Expr_FilterDbf", "BM_Sqlite_Filter"),               # bench_expr
    (r"BM_Handler_", "BM_Sqlite_"),                           # bench_handler
    (r"BM_Handler_OrderedScan", "BM_Sqlite_OrderedScan_Covering"),
    (r"BM_Dbf_", "BM_Shapelib_"),                             # bench_xbase
    (r"BM_Train_", "BM_Fann_"),                               # bench_neural
    (r"BM_Net(?=Save|Load)", "BM_Fann"),                      # bench_network_file
    (r"BM_Pgv_Open_100k", "BM_Pgv_SplitPlain_100k"),          # bench_app
]


def pairs_of(names):
    """(ours, peer) for every pair among the names, in the names' order."""
    present = set(names)
    found = []
    for name in names:
        for pattern, peer_prefix in PAIRS:
            m = re.match(pattern, name)
            if not m:
                continue
            peer = peer_prefix + name[m.end():]
            if peer in present and peer != name:
                found.append((name, peer))
    return found


def groups_of(names, pairs):
    """The processes to run: each pair with every pair it shares a benchmark
    with, then the benchmarks of no pair together."""
    group = {}
    for ours, peer in pairs:
        a, b = group.get(ours, {ours}), group.get(peer, {peer})
        joined = a | b
        for n in joined:
            group[n] = joined
    runs, seen = [], set()
    for name in names:
        g = group.get(name)
        if g is not None and id(g) not in seen:
            seen.add(id(g))
            runs.append([n for n in names if n in g])
    alone = [n for n in names if n not in group]
    if alone:
        runs.append(alone)
    return runs


def run(program, names, reps, cpu):
    """The program's JSON report of the named benchmarks (what it says on
    its error output passes through)."""
    pattern = "^(" + "|".join(re.escape(n) for n in names) + ")$"
    command = [program, "--benchmark_filter=" + pattern,
               "--benchmark_repetitions=%d" % reps,
               "--benchmark_report_aggregates_only=true",
               "--benchmark_format=json"]
    if cpu != "-":
        command = ["taskset", "-c", cpu] + command
    sys.stdout.flush()
    done = subprocess.run(command, stdout=subprocess.PIPE, text=True)
    if done.returncode != 0:
        print("  %s ended with code %d" % (os.path.basename(program), done.returncode))
    try:
        return json.loads(done.stdout)
    except ValueError as e:
        print("  no results: %s" % e)
        return {}


SCALE = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def nice(ns):
    for unit, factor in (("s", 1e9), ("ms", 1e6), ("us", 1e3)):
        if ns >= factor:
            return "%.3g %s" % (ns / factor, unit)
    return "%.3g ns" % ns


def main():
    program, name_filter, reps, cpu = sys.argv[1:5]
    reps = int(reps)
    listed = subprocess.run([program, "--benchmark_list_tests", "--benchmark_filter=" + name_filter],
                            capture_output=True, text=True)
    names = [n for n in listed.stdout.split() if n]
    if not names:
        print("  (no benchmark matches %s)" % name_filter)
        return
    pairs = pairs_of(names)
    figures, errors = {}, {}
    for i, group in enumerate(groups_of(names, pairs)):
        report = run(program, group, reps, cpu)
        context = report.get("context", {})
        if i == 0 and context:
            print("  %s cpus at %s MHz, benchmark library built %s" % (
                context.get("num_cpus", "?"), context.get("mhz_per_cpu", "?"),
                context.get("library_build_type", "?")))
        for b in report.get("benchmarks", []):
            name = b.get("run_name", b["name"])
            if b.get("error_occurred"):
                errors[name] = b.get("error_message", "error")
                continue
            kind = b.get("aggregate_name")
            if kind not in ("median", "mean", "cv"):
                continue
            scale = 1.0 if kind == "cv" else SCALE.get(b.get("time_unit", "ns"), 1.0)
            figures.setdefault(name, {})[kind] = (b["real_time"] * scale, b["cpu_time"] * scale)
    width = max(len(n) for n in names)
    print("  %-*s %12s %12s %7s   %12s %12s %7s" % (width, "", "wall median", "mean", "cv",
                                                  "cpu median", "mean", "cv"))
    for name in names:
        if name in errors:
            print("  %-*s ERROR: %s" % (width, name, errors[name]))
            continue
        f = figures.get(name)
        if not f or "median" not in f:
            print("  %-*s (no figures)" % (width, name))
            continue
        mean = f.get("mean", (float("nan"),) * 2)
        cv = f.get("cv", (float("nan"),) * 2)
        print("  %-*s %12s %12s %6.1f%%   %12s %12s %6.1f%%" % (
            width, name, nice(f["median"][0]), nice(mean[0]), 100 * cv[0],
            nice(f["median"][1]), nice(mean[1]), 100 * cv[1]))
    shown = [(o, p) for o, p in pairs if "median" in figures.get(o, {}) and "median" in figures.get(p, {})]
    if shown:
        print("  pairs: peer time / ours, of the medians (above 1.00 ours is faster)")
        pw = max(len(o) for o, _ in shown)
        qw = max(len(p) for _, p in shown)
        for ours, peer in shown:
            o, p = figures[ours]["median"], figures[peer]["median"]
            ratio = ["%.2fx" % (p[k] / o[k]) if o[k] > 0 else "-" for k in (0, 1)]
            print("  %-*s vs %-*s  wall %7s  cpu %7s" % (pw, ours, qw, peer, ratio[0], ratio[1]))


if __name__ == "__main__":
    main()
