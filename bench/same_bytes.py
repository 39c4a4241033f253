"""The driver of the before/after byte comparisons that write files: a script
gives `encode_all(outdir, big)`, which writes its corpus into a directory with
the module on PYTHONPATH; `main` runs it once for build A and once for build B,
each in a fresh interpreter, and compares the two directories file by file.

    python3 bench/<name>_same_bytes.py --a OLD/build/python --b build/python [--big]
        [--level baseline|x86-64-v3|x86-64-v4]

--level caps the instruction level of build B's kernels (the test hook
_cap_cpu_level_for_tests) before it writes its files, so that each level of B is
compared with A as it runs by default.

Exit status 1 when any file differs or is missing on one side."""
import argparse
import os
import subprocess
import sys
import tempfile


def compare_dirs(dirs):
    names = sorted(set(os.listdir(dirs[0])) | set(os.listdir(dirs[1])))
    differ = 0
    for name in names:
        pa, pb = (os.path.join(d, name) for d in dirs)
        if not (os.path.exists(pa) and os.path.exists(pb)):
            differ += 1
            print("%-72s MISSING in %s" % (name, "a" if not os.path.exists(pa) else "b"))
            continue
        with open(pa, "rb") as fa, open(pb, "rb") as fb:
            a, b = fa.read(), fb.read()
        if a != b:
            differ += 1
            print("%-72s %9d bytes  DIFFERENT (%d bytes)" % (name, len(a), len(b)))
    print("%d files compared, %d the same, %d different" % (len(names), len(names) - differ, differ))
    return differ


def main(script, encode_all, big_help="add the 12 MP photo"):
    """The command line of a comparison script: `script` is its own __file__."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--big", action="store_true", help=big_help)
    ap.add_argument("--level", choices=("baseline", "x86-64-v3", "x86-64-v4"),
                    help="cap build B's instruction level")
    ap.add_argument("--encode-into", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.encode_into:
        if args.level:
            from vellum import _core
            print("build B runs at most %s: %s" % (args.level, _core._cap_cpu_level_for_tests(args.level)))
        encode_all(args.encode_into, args.big)
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    with tempfile.TemporaryDirectory() as tmp:
        dirs = []
        for label, path in (("a", args.a), ("b", args.b)):
            d = os.path.join(tmp, label)
            os.mkdir(d)
            cmd = [sys.executable, os.path.abspath(script), "--encode-into", d] + (["--big"] if args.big else [])
            if label == "b" and args.level:
                cmd += ["--level", args.level]
            subprocess.run(cmd, env=dict(os.environ, PYTHONPATH=os.path.abspath(path)), check=True)
            dirs.append(d)
        return 1 if compare_dirs(dirs) else 0


LEVELS = ("x86-64-v4", "x86-64-v3", "baseline")


def digest_main(script, run_all, big_help):
    """The command line of a comparison by digests: `run_all(big)` returns
    {case: digest} with the module on PYTHONPATH. Build A runs once; build B runs
    at each instruction level of --levels (the run-time selected kernels capped
    there) on every CPU and pinned to one CPU (one thread), and each run must give
    A's digests. Exit status 1 when any case differs."""
    import json

    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--big", action="store_true", help=big_help)
    ap.add_argument("--levels", default=",".join(LEVELS),
                    help="levels build B runs at (comma-separated; default all three)")
    ap.add_argument("--run", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--cap", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.run:
        if args.cap:
            from vellum import _core
            _core._cap_cpu_level_for_tests(args.cap)
        print(json.dumps(run_all(args.big)))
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")

    def child(path, one_cpu, cap):
        env = dict(os.environ, PYTHONPATH=os.path.abspath(path))
        cmd = [sys.executable, os.path.abspath(script), "--run"] + (["--big"] if args.big else [])
        if cap:
            cmd += ["--cap", cap]
        if one_cpu:
            cmd = ["taskset", "-c", str(sorted(os.sched_getaffinity(0))[0])] + cmd
        out = subprocess.run(cmd, env=env, check=True, capture_output=True, text=True).stdout
        return json.loads(out)

    a = child(args.a, False, None)
    differ = 0
    for level in args.levels.split(","):
        for label, one_cpu in ((f"B {level}", False), (f"B {level} one CPU", True)):
            b = child(args.b, one_cpu, level)
            bad = [k for k in a if a[k] != b.get(k)]
            differ += len(bad)
            for k in bad[:40]:
                print(f"DIFFERENT ({label}): {k}")
            print(f"{label}: {len(a) - len(bad)} of {len(a)} cases the same bytes as A", flush=True)
    return 1 if differ else 0
