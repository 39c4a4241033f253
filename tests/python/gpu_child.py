"""What the GPU tests share: each runs its cases in one fresh interpreter (the
device is built once per process) whose last line of output is a JSON record,
and compares telemetry records against the same dictionaries."""

import json
import os
import subprocess
import sys


def gpu_telemetry(dispatches):
    """A run that stayed on the GPU in `dispatches` dispatches, as the child
    scripts trim its telemetry."""
    return {"actual_backend": "gpu", "dispatch_count": dispatches, "fallback_reason": None}


def on_cpu(reason):
    """A run the CPU backend took over for `reason`, trimmed the same way."""
    return {"actual_backend": "cpu", "dispatch_count": None, "fallback_reason": reason}


ON_GPU = gpu_telemetry(1)


def last_json(proc):
    """The last printed line of a child that exited cleanly, as JSON."""
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.strip().splitlines()[-1])


# A software Vulkan driver compiles a shader on its first dispatch, inside the
# readback wait, and on a slow machine beside the rest of the suite a large
# shader can pass the product's 30-s deadline: the child's device is then
# destroyed and its cases fall back to the CPU. The children test what runs
# where and its bytes, not the deadline (test_gpu_readback_timeout.py does, and
# bench/gpu_cold_shaders_bench.py runs the children at it), so they wait up to
# their own timeout.
LONG_DEADLINE = "import vellum._core\nvellum._core._set_gpu_readback_deadline_for_tests(%d)\n"


def run_kind(script, kind, timeout=300):
    """Runs `script` with the argument `kind` ("cpu" or "gpu") in a new
    interpreter that imports from this one's path; returns its last printed line
    as JSON."""
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    proc = subprocess.run([sys.executable, "-c", LONG_DEADLINE % timeout + script, kind], capture_output=True,
                          text=True, timeout=timeout, env=env)
    return last_json(proc)


def run_child(script, timeout=300, enabled=True):
    """Runs `script` in a new interpreter and returns its last printed line as
    JSON; with `enabled`, the record's "enabled" entry (the GPU backend
    switched on) must be true."""
    proc = subprocess.run([sys.executable, "-c", LONG_DEADLINE % timeout + script], capture_output=True, text=True,
                          timeout=timeout)
    out = last_json(proc)
    if enabled:
        assert out["enabled"] is True
    return out


def picked(child, prefix):
    """The child's cases whose names start with `prefix` (at least one)."""
    found = {k: v for k, v in child["cases"].items() if k.startswith(prefix)}
    assert found, prefix
    return found


def on_gpu(telemetry, dispatches=None):
    """True when the run stayed on the GPU (in `dispatches` dispatches when given)."""
    return (telemetry["actual_backend"] == "gpu" and telemetry["fallback_reason"] is None and
            (dispatches is None or telemetry["dispatch_count"] == dispatches))


# The helpers every child script starts with: `run(f, im)` gives the result of
# one call as [mode, size, hex bytes] or [error name, message] (for the errors
# in RUN_ERRORS, which a script may widen), `telemetry()` the last pipeline's
# backend, dispatch count and fallback reason (None when nothing ran), and
# `cpu_then_gpu(images, cases)` runs a table of cases on both backends.
CHILD_PRELUDE = '''
import json
import vellum._core as core

RUN_ERRORS = (OSError, ValueError)


def run(f, im):
    try:
        got = f(im)
        return [got.mode, list(got.size), got.tobytes_unpacked().hex()]
    except RUN_ERRORS as e:
        return [type(e).__name__, str(e)]


def telemetry():
    t = core.take_pipeline_telemetry()
    return {k: t[k] for k in ("actual_backend", "dispatch_count", "fallback_reason")} if t else None


def cpu_then_gpu(images, cases):
    # Every case on every image on the CPU, then with "gpu" enabled (telemetry
    # on from then): {"enabled": ..., "cases": {"MODE NAME": [same result,
    # [mode, size], telemetry]}}.
    cpu = {m: {n: run(f, im) for n, f in cases.items()} for m, im in images.items()}
    out = {"enabled": core.enable_backend("gpu"), "cases": {}}
    core.set_pipeline_telemetry(True)
    for m, im in images.items():
        for n, f in cases.items():
            core.take_pipeline_telemetry()
            got = run(f, im)
            out["cases"][m + " " + n] = [got == cpu[m][n], got[:2], telemetry()]
    return out


def call(f):
    # A case that takes no image: its result as run() gives it, whatever it raises.
    try:
        got = f()
        return [got.mode, list(got.size), got.tobytes_unpacked().hex()]
    except Exception as e:
        return [type(e).__name__, str(e)]


def named_cases_on_gpu(cases, cpu, out):
    # Each case again (the GPU enabled, telemetry on) against its CPU result in
    # `cpu`, into out["cases"][name] as [same result, [mode, size], telemetry
    # with None for what is missing].
    for name, f in cases.items():
        got = call(f)
        t = core.take_pipeline_telemetry() or {}
        out["cases"][name] = [got == cpu[name], got[:2],
                              {k: t.get(k) for k in ("actual_backend", "dispatch_count", "fallback_reason")}]
'''


# The typed children's image makers: "F" images from values or from raw words,
# "I" images from values, and finite "F" values over a wide range of exponents,
# drawn from the script's own seeded `rng`.
TYPED_IMAGES = '''
import struct


def f_image(w, h, values):
    return core.Image.frombytes("F", (w, h), b"".join(struct.pack("<f", v) for v in values))


def f_words(w, h, words):
    return core.Image.frombytes("F", (w, h), b"".join(struct.pack("<I", v) for v in words))


def i_image(w, h, values):
    return core.Image.frombytes("I", (w, h), b"".join(struct.pack("<i", v) for v in values))


def random_finite(n):
    return [rng.uniform(-1, 1) * 2.0 ** rng.randint(-30, 30) for _ in range(n)]
'''
