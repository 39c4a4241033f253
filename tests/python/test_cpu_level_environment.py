"""VELLUM_CPU_LEVEL: the user's cap on the instruction set of the run-time
selected kernels, read once when the module starts."""

import os
import subprocess
import sys

import pytest

ORDER = ("baseline", "x86-64-v3", "x86-64-v4")

# Prints the level in effect (a test cap of x86-64-v4 is no cap, so what is left
# is the processor under the variable) and the bytes of a few row kernels.
PROBE = r"""
import hashlib, warnings
warnings.simplefilter("always")
from vellum import _core
level = _core._cap_cpu_level_for_tests("x86-64-v4")
im = _core.Image.frombytes("RGB", (67, 41), bytes((i * 37 + i // 67) % 256 for i in range(67 * 41 * 3)))
work = [im.resize((29, 17), 1), im.reduce(2, None), im.gaussian_blur(2), im.convert("F").resize((31, 19), 2)]
print(level, hashlib.sha256(b"".join(w.tobytes_unpacked() for w in work)).hexdigest())
"""


def run_probe(value):
    env = dict(os.environ)
    env.pop("VELLUM_CPU_LEVEL", None)
    if value is not None:
        env["VELLUM_CPU_LEVEL"] = value
    done = subprocess.run([sys.executable, "-c", PROBE], env=env, capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    level, digest = done.stdout.split()
    return level, digest, done.stderr


@pytest.fixture(scope="module")
def unset():
    return run_probe(None)


@pytest.mark.parametrize("value", [None, "", "baseline", "x86-64-v3", "x86-64-v4"])
def test_a_level_caps_the_kernels_and_keeps_the_bytes(unset, value):
    processor, bytes_unset, _ = unset
    level, digest, stderr = run_probe(value)
    wanted = processor if not value else ORDER[min(ORDER.index(value), ORDER.index(processor))]
    assert level == wanted
    assert digest == bytes_unset
    assert "VELLUM_CPU_LEVEL" not in stderr


@pytest.mark.parametrize("value", ["avx2", "v3", "X86-64-V3", " baseline", "baseline ", "x86-64", "4"])
def test_a_value_that_is_no_level_warns_and_is_ignored(unset, value):
    processor, bytes_unset, _ = unset
    level, digest, stderr = run_probe(value)
    assert level == processor
    assert digest == bytes_unset
    assert "RuntimeWarning" in stderr
    assert f'VELLUM_CPU_LEVEL="{value}" is not an instruction-set level' in stderr


def test_the_test_cap_stays_under_the_variable():
    # The test hook cannot lift the user's cap: asking for more gives the cap.
    env = dict(os.environ, VELLUM_CPU_LEVEL="baseline")
    code = ("from vellum import _core\n"
            "print(_core._cap_cpu_level_for_tests('x86-64-v3'), _core._cap_cpu_level_for_tests('x86-64-v4'))")
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["baseline", "baseline"]
