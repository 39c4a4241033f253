#!/usr/bin/env python3
"""Two builds of the module, one benchmark, in one run: the benchmark's child
(the one-CPU or the all-CPU run of a bench script built on peer_timing.py) is
started for build A and build B in turn, --rounds times, so that both builds meet
the same machine load and the same peer, and each line is labelled with its build.
Every child does its own warm-up and interleaves its side with the peer's.

    python3 bench/builds_ab.py --a OLD/build/python --b build/python \\
        bench/moves_bench.py [--threads one] [--rounds 3] [--repeats 5]

At the end, for each case, the best ratio and the range of ratios over the rounds
of each build are printed, with the load average before and after.
"""
import argparse
import os
import re
import subprocess
import sys

LINE = re.compile(r"^\s*(\w+)\s+(.+?)\s+ours\s+([\d.]+) ms\s+(.+?)\s+([\d.]+) ms\s+ratio\s+([\d.]+)")


def run_child(script, pythonpath, threads, repeats):
    env = dict(os.environ, PYTHONPATH=pythonpath)
    out = subprocess.run([sys.executable, script, "--child", threads, "--repeats", str(repeats)], env=env,
                         check=True, capture_output=True, text=True).stdout
    rows = []
    for line in out.splitlines():
        m = LINE.match(line)
        if m:
            rows.append((m.group(2), float(m.group(3)), float(m.group(5)), float(m.group(6))))
    return out, rows


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("script")
    ap.add_argument("--a", required=True, help="PYTHONPATH of build A (before)")
    ap.add_argument("--b", required=True, help="PYTHONPATH of build B (after)")
    ap.add_argument("--threads", choices=["one", "all"], default="one")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--repeats", type=int, default=5)
    args = ap.parse_args()
    print("load average before:", " ".join(f"{v:.2f}" for v in os.getloadavg()), flush=True)
    found = {}
    for r in range(args.rounds):
        for label, path in (("A", args.a), ("B", args.b)):
            out, rows = run_child(args.script, path, args.threads, args.repeats)
            for line in out.splitlines():
                print(f"round {r + 1} {label} {line}", flush=True)
            for case, ours, peer, ratio in rows:
                found.setdefault(case, {}).setdefault(label, []).append((ratio, ours, peer))
    print("load average after:", " ".join(f"{v:.2f}" for v in os.getloadavg()))
    print(f"{'case':<24} {'A best':>7} {'A range':>12} {'B best':>7} {'B range':>12}   best times A / B / peer (ms)")
    for case, by in found.items():
        a, b = sorted(by.get("A", [])), sorted(by.get("B", []))
        peer = min(p for runs in (a, b) for _, _, p in runs)
        print(f"{case:<24} {a[0][0]:7.2f} {a[0][0]:5.2f}-{a[-1][0]:<5.2f} {b[0][0]:7.2f} {b[0][0]:5.2f}-{b[-1][0]:<5.2f}"
              f"   {min(o for _, o, _ in a):.1f} / {min(o for _, o, _ in b):.1f} / {peer:.1f}")


if __name__ == "__main__":
    main()
