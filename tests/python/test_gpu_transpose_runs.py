"""Runs of `transpose` on the GPU backend from Python: a run of whole-pixel moves
on an image in its own mode ("L", "LA", "RGB", "RGBA") is folded into one move
before the batch is built, so it takes one dispatch, with the CPU's bytes.
Pairs that undo each other are not folded. One child interpreter runs the
cases on the machine's Vulkan driver (Mesa's software one where there is no
GPU)."""

import textwrap

import pytest

from gpu_child import CHILD_PRELUDE, gpu_telemetry, run_child

CHILD = CHILD_PRELUDE + textwrap.dedent(
    """
    import json

    W, H = 7, 4
    BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4}
    images = {m: core.Image.frombytes(m, (W, H), bytes((i * 29 + 3) % 256 for i in range(W * H * n)))
              for m, n in BANDS.items()}
    RUNS = {"90 90": [2, 2], "flips": [0, 1], "transpose mirror": [5, 0], "90 x3": [2, 2, 2],
            "six": [6, 3, 4, 5, 1, 2], "mirror twice": [0, 0], "90 270": [2, 4], "mirror twice flip": [0, 0, 1]}

    def chain(methods):
        def f(im):
            for m in methods:
                im = im.transpose(m)
            return im
        return f

    cases = {name: chain(methods) for name, methods in RUNS.items()}
    print(json.dumps(cpu_then_gpu(images, cases)))
    """
)

# The dispatches each run takes after folding: the pairs that compose to no
# change have no single method, so the run restarts after them.
DISPATCHES = {"90 90": 1, "flips": 1, "transpose mirror": 1, "90 x3": 1, "six": 1, "mirror twice": 2,
              "90 270": 2, "mirror twice flip": 2}
SIZES = {"90 90": [7, 4], "flips": [7, 4], "transpose mirror": [4, 7], "90 x3": [4, 7], "six": [7, 4],
         "mirror twice": [7, 4], "90 270": [7, 4], "mirror twice flip": [7, 4]}


@pytest.fixture(scope="module")
def child():
    return run_child(CHILD)


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA"])
@pytest.mark.parametrize("run", sorted(DISPATCHES))
def test_runs_fold_and_give_the_cpu_bytes(child, mode, run):
    same, got, telemetry = child["cases"][mode + " " + run]
    assert same
    assert got == [mode, SIZES[run]]
    assert telemetry == gpu_telemetry(DISPATCHES[run])
