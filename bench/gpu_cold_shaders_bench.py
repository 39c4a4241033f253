#!/usr/bin/env python3
"""The GPU test children on a cold shader cache, at the product's readback deadline.

A software Vulkan driver compiles a shader on its first dispatch, inside the
readback wait: a shader that takes the driver longer than the 30-s deadline to
compile destroys the device on first use, and every later batch of the process
runs on the CPU. The tests give their children a longer deadline (they check
bytes and routing on machines of any speed), so this script runs each child
script of tests/python/ as a user's first calls meet the driver: a fresh
interpreter, an empty Mesa shader cache, the 30-s deadline. Reported per child:
its wall time and how many of its cases timed out; the exit status is 1 when
any did. Run it on two cores (CI's size) to see what CI sees.

    PYTHONPATH=build/python taskset -c 0,1 python3 bench/gpu_cold_shaders_bench.py [-k SUBSTRING]
"""
import argparse
import importlib
import os
import pathlib
import subprocess
import sys
import tempfile
import time

TESTS = pathlib.Path(__file__).resolve().parent.parent / "tests" / "python"
TIMED_OUT = "GPU readback timed out"


def child_scripts(pattern):
    """(test module name, child script) for every GPU child of tests/python/."""
    sys.path.insert(0, str(TESTS))
    for path in sorted(TESTS.glob("test_*.py")):
        if pattern not in path.stem or "gpu_child" not in path.read_text():
            continue
        module = importlib.import_module(path.stem)
        for attr in ("CHILD", "GPU_CHILD"):
            script = getattr(module, attr, None)
            if isinstance(script, str):
                yield f"{path.stem}.{attr}", script


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("-k", default="", help="only test modules whose names contain this")
    args = ap.parse_args()
    failed = 0
    for name, script in child_scripts(args.k):
        # The children that take a backend name as their argument run as "gpu".
        argv = [sys.executable, "-c", script] + (["gpu"] if "sys.argv[1]" in script else [])
        with tempfile.TemporaryDirectory() as cache:
            env = dict(os.environ, MESA_SHADER_CACHE_DIR=cache, PYTHONPATH=os.pathsep.join(sys.path))
            t0 = time.perf_counter()
            proc = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=1800)
            seconds = time.perf_counter() - t0
        timeouts = proc.stdout.count(TIMED_OUT)
        failed += timeouts > 0 or proc.returncode != 0
        print(f"{name:<48} {seconds:7.1f} s   timed out: {timeouts}   exit {proc.returncode}", flush=True)
    print("cases past the deadline: none" if not failed else f"children with a timeout or a failure: {failed}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
