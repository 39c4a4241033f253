#!/usr/bin/env python3
"""Processes that gave up on a GPU readback must still end cleanly.

Each child interpreter enables "gpu", opens the device with a small batch, sets
the readback deadline to 0 (the test hook `_set_gpu_readback_deadline_for_tests`:
the first look gives up while the submission still runs), runs a batch heavy
enough to still be in flight when it does (`max_filter(5)` of 1500 x 1500) and
checks that it gets the CPU's bytes with the time-out as the reason, that the
next batch runs on the CPU with the refusal as its reason, and that the driver
had finished the abandoned work before the call returned (the device is
destroyed only then). It then exits; a driver still running that work while
the exit handlers run can crash there, so every exit status must be 0.

    PYTHONPATH=build/python python3 fuzz/gpu_timeout_exit.py --processes 1000 --parallel 8

prints how many children ended with each status (a negative one is the signal
that killed it) and the first failures' output; exits 1 when any child did not
end with 0.
"""

import argparse
import collections
import concurrent.futures
import os
import subprocess
import sys

TIMED_OUT = "GPU readback timed out after 0s: device did not complete the submission"
DRAINED = "[GPU] queue idle after a readback time-out"

CHILD = f"""
import logging
import vellum._core as core

records = []


class Keep(logging.Handler):
    def emit(self, record):
        records.append(record.getMessage())


logger = logging.getLogger("compute.gpu")
logger.setLevel(logging.DEBUG)
logger.addHandler(Keep())


def telemetry():
    t = core.take_pipeline_telemetry()
    return t["actual_backend"], t["fallback_reason"]


image = core.Image.new("RGB", (1500, 1500), (10, 200, 30))
cpu = image.max_filter(5).tobytes_unpacked()
core.set_pipeline_telemetry(True)
assert core.enable_backend("gpu")
core.Image.new("RGB", (8, 8), (1, 2, 3)).resize((4, 4), 2).tobytes_unpacked()
assert telemetry() == ("gpu", None), "the device did not open"
core._set_gpu_readback_deadline_for_tests(0)
assert image.max_filter(5).tobytes_unpacked() == cpu
assert telemetry() == ("cpu", {TIMED_OUT!r}), records
assert image.max_filter(5).tobytes_unpacked() == cpu
assert telemetry() == ("cpu", "GPU does not support MaxFilter")
assert any(r.startswith({DRAINED!r}) for r in records), records
print("ok")
"""


def child_env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))


def run_child(timeout=600):
    """One child: (exit status, its output)."""
    proc = subprocess.run([sys.executable, "-c", CHILD], capture_output=True, text=True, env=child_env(),
                          timeout=timeout)
    return proc.returncode, proc.stdout + proc.stderr


def run_children(count, parallel):
    """(status -> count, outputs of the children that did not end with 0)."""
    statuses = collections.Counter()
    failures = []
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        for status, output in pool.map(lambda _: run_child(), range(count)):
            statuses[status] += 1
            if status != 0:
                failures.append(output)
    return statuses, failures


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--processes", type=int, default=100)
    parser.add_argument("--parallel", type=int, default=8)
    args = parser.parse_args(argv)
    statuses, failures = run_children(args.processes, args.parallel)
    for status, n in sorted(statuses.items()):
        print(f"exit status {status}: {n}")
    for output in failures[:3]:
        print("--- a child that failed:\n" + output[-2000:])
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
