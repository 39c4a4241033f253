"""effect_noise_from_size with "simd" active: the same generator and lease as the
CPU kernel, so in a fresh process (generator state 1) every noise image is the
one the CPU backend makes at the same point of the sequence, whichever backend
made the earlier images, and the generator's state afterwards is the same."""

import os
import subprocess
import sys

import pytest

SCRIPT = r"""
import sys
from vellum import _core
backends = sys.argv[1].split(",")
sizes = [(1, 1), (7, 3), (17, 5), (1000, 3), (16, 1)]
sigmas = [10.0, 50.0, 0.0, 200.0, 3.5]
out = []
for (size, sigma), backend in zip(zip(sizes, sigmas), backends):
    if backend == "simd":
        _core.enable_backend("simd")
    _core.set_pipeline_telemetry(True)
    im = _core.Image.effect_noise_from_size(size, sigma)
    data = list(im.tobytes_unpacked())
    record = _core.take_pipeline_telemetry()
    _core.set_pipeline_telemetry(False)
    if backend == "simd":
        _core.disable_backend("simd")
    ran = record["actual_backend"] if record else None
    out.append((im.mode, im.size, data, ran))
# One more image on the CPU: equal only if the state matches.
out.append(list(_core.Image.effect_noise_from_size((5, 1), 30).tobytes_unpacked()))
print(out)
"""


def fresh(backends):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", SCRIPT, ",".join(backends)], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    return eval(run.stdout)


@pytest.fixture(scope="module")
def cpu_run():
    return fresh(["cpu"] * 5)


@pytest.mark.parametrize("backends", [
    ["simd"] * 5,
    ["cpu", "simd", "cpu", "simd", "simd"],
    ["simd", "cpu", "simd", "cpu", "cpu"],
])
def test_noise_images_follow_the_cpu_sequence(cpu_run, backends):
    got = fresh(backends)
    assert got[0][2] == [144]  # the first pixel of a fresh process at sigma 10
    assert [g[:3] for g in got[:-1]] == [c[:3] for c in cpu_run[:-1]]
    assert got[-1] == cpu_run[-1]
    for (mode, size, data, ran), backend in zip(got, backends):
        assert mode == "L" and len(data) == size[0] * size[1]
        if backend == "simd":
            assert ran == "simd", (size, ran)


CASES_SCRIPT = r"""
import sys
from vellum import _core
if sys.argv[1] == "simd":
    _core.enable_backend("simd")
cases = [((1, 1), 10.0), ((9, 1), 0.0), ((8, 1), 1e9), ((3, 5), 1.1), ((17, 2), 25.0)]
out = []
for size, sigma in cases:
    _core.set_pipeline_telemetry(True)
    data = list(_core.Image.effect_noise_from_size(size, sigma).tobytes_unpacked())
    record = _core.take_pipeline_telemetry()
    ops = [(o["operation"], o["path"], o["vector_block_count"], o["scalar_tail_count"])
           for o in record["operation_telemetry"]]
    out.append((data, record["actual_backend"], ops))
print(out)
"""


def cases_in_a_fresh_process(backend):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path))
    run = subprocess.run([sys.executable, "-c", CASES_SCRIPT, backend], capture_output=True, text=True, env=env)
    assert run.returncode == 0, run.stderr
    return eval(run.stdout)


# (size, sigma) of CASES_SCRIPT in order, and what each image must hold besides
# the CPU's bytes: sigma 0 is 128 throughout (and still draws), a sigma far past
# the byte range only 0 and 255.
NOISE_CASES = [((1, 1), 10.0, None), ((9, 1), 0.0, {128}), ((8, 1), 1e9, {0, 255}), ((3, 5), 1.1, None),
               ((17, 2), 25.0, None)]


def test_noise_runs_on_vectors_with_the_cpu_bytes_and_blocks_of_eight(needs_simd):
    from effect_model import Rng, noise_ref

    cpu, simd = cases_in_a_fresh_process("cpu"), cases_in_a_fresh_process("simd")
    rng = Rng()  # the state of a fresh process
    for (size, sigma, values), (c_data, _, _), (s_data, ran, ops) in zip(NOISE_CASES, cpu, simd):
        w, h = size
        want = noise_ref(rng, w, h, sigma)  # sigma 1.1 is taken as its f32 value
        assert c_data == want and s_data == want, (size, sigma)
        if values is not None:
            assert set(s_data) <= values and set(s_data) & values, (size, sigma)
        assert ran == "simd"
        # 1 x 1 is one block, 9 x 1 two; never a scalar tail.
        assert ops == [("EffectNoise", "vector", -(-w * h // 8), 0)], (size, ops)
