"""effect_spread with "simd" active: the CPU's spread map drawn from the same
process-wide generator, so in a fresh process (generator state 1) every spread
image is the one the CPU backend makes at the same point of the sequence,
whichever backend made the earlier ones, and the generator's state afterwards is
the same (checked by one more image drawn on the CPU)."""

import os
import subprocess
import sys

import pytest

SCRIPT = r"""
import random, struct, sys
from vellum import _core
backends = sys.argv[1].split(",")
BYTES = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3}
cases = [("L", (7, 3), 1), ("RGB", (17, 5), 2), ("RGBA", (33, 9), 3), ("LA", (1000, 3), 50), ("P", (16, 1), 3),
         ("F", (15, 7), 2), ("1", (1, 1), 2), ("CMYK", (5, 17), 50), ("L", (613, 431), 3)]
out = []
for (mode, size, d), backend in zip(cases, backends):
    rng = random.Random(f"{mode}{size}")
    im = _core.Image.frombytes(mode, size, rng.randbytes(size[0] * size[1] * BYTES.get(mode, 4)) if mode != "1"
                               else rng.randbytes((size[0] + 7) // 8 * size[1]))
    if backend == "simd":
        _core.enable_backend("simd")
    _core.set_pipeline_telemetry(True)
    res = im.effect_spread(d)
    data = res.tobytes_unpacked()
    record = _core.take_pipeline_telemetry()
    _core.set_pipeline_telemetry(False)
    if backend == "simd":
        _core.disable_backend("simd")
    ops = [r for r in record["operation_telemetry"] if r["operation"] == "EffectSpread"] if record else []
    out.append((res.mode, res.size, data.hex(), record["actual_backend"] if record else None,
                (ops[0]["path"], ops[0]["vector_block_count"], ops[0]["scalar_tail_count"]) if ops else None))
# One more spread on the CPU: equal only if the generator's state matches.
out.append(_core.Image.frombytes("L", (9, 9), bytes(range(81))).effect_spread(4).tobytes_unpacked().hex())
print(repr(out))
"""
N = 9


def fresh(backends):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", SCRIPT, ",".join(backends)], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    return eval(run.stdout)


@pytest.fixture(scope="module")
def cpu_run(core):
    if "simd" not in core.available_backends():
        pytest.skip("no vector backend on this processor")
    return fresh(["cpu"] * N)


@pytest.mark.parametrize("backends", [
    ["simd"] * N,
    ["cpu", "simd"] * 4 + ["simd"],
    ["simd", "cpu"] * 4 + ["cpu"],
])
def test_spread_images_follow_the_cpu_sequence(cpu_run, backends):
    got = fresh(backends)
    assert [g[:3] for g in got[:-1]] == [c[:3] for c in cpu_run[:-1]]
    assert got[-1] == cpu_run[-1]
    for (mode, size, _, ran, path), backend in zip(got, backends):
        assert ran == backend
        if backend == "simd":
            # Groups of floor(16 / bytes per pixel) pixels, the rest one by one.
            bpp = {"L": 1, "P": 1, "1": 1, "LA": 2, "RGB": 3}.get(mode, 4)
            k, n = 16 // bpp, size[0] * size[1]
            assert path == ("vector", n // k, n % k)


def test_distance_one_moves_nothing_but_draws(cpu_run):
    """Distance 1: t mod 1 = 0 and h = 0, so no pixel moves; a 1 x 1 image at
    distance 2 stays put too (every other target is outside)."""
    import random
    rng = random.Random("L(7, 3)")
    assert cpu_run[0][2] == rng.randbytes(21).hex()
    first = random.Random("1(1, 1)").randbytes(1)[0]
    assert cpu_run[6][2] == ("ff" if first & 0x80 else "00")
