"""What the differential fuzzer's tests share: programs (setup lines making the
images, chain lines running the operations on `im`) run in fresh interpreters,
CPU-only and with another backend enabled at each SIMD level, through the
fuzzer's own runner (fuzz/differential_fuzz.py), so a crash is a result."""

import functools
import os
import subprocess
import sys

FUZZ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fuzz")
if FUZZ not in sys.path:
    sys.path.insert(0, FUZZ)

import differential_fuzz  # noqa: E402
import differential_split  # noqa: E402

SCRIPT = os.path.join(FUZZ, "differential_fuzz.py")
SIMD_LEVELS = differential_fuzz.LEVELS


def child_env():
    return dict(os.environ, PYTHONPATH=os.pathsep.join([FUZZ] + [p for p in sys.path if p]))


@functools.cache
def gpu_state():
    """(usable, reason) of the GPU backend, asked of a fresh interpreter (the device
    is built once per process, so this one never builds it)."""
    probe = ("import vellum._core as c\n"
             "ok = 'gpu' in c.available_backends() and c.enable_backend('gpu')\n"
             "print('yes' if ok else 'no: ' + repr(c.available_backends()))\n")
    proc = subprocess.run([sys.executable, "-c", probe], capture_output=True, text=True, env=child_env(),
                          timeout=300)
    out = proc.stdout.strip().splitlines()
    if proc.returncode != 0 or not out:
        return False, f"the GPU probe failed: {proc.stderr.strip()[-300:]}"
    return out[-1] == "yes", f"no usable GPU device here ({out[-1]})"


def side(setup, chain, backend="cpu", level=None):
    """One side's record: {"out": [...], "tele": [...], "bytes": hex or None}."""
    return differential_fuzz.run_side_fresh({"setup": setup, "chain": chain, "backend": backend, "level": level})


def differences(cpu, other, backend):
    return differential_fuzz.compare(cpu, other, backend)


def split_differences(setup, chain, backend):
    """The chain's outcome run whole on `backend` (with the CPU), and each cut of
    it (rebuilt or computed, after each step and after every step) that gives
    another: [(cut, its outcome, kinds of difference)]."""
    outs = differential_fuzz.split_outcomes(setup, chain, backend)
    differing = [(what, cut, differential_split.compare_outcomes(whole, cut)) for what, whole, cut, _ in outs]
    return outs[0][1], [d for d in differing if d[2]]
