"""Consecutive transposes in one vector batch run as one transpose: a batch locked
to "simd" gives the CPU backend's outcome for every pair and some longer runs of
methods, and its telemetry counts the folded operations."""

import pytest

from simd_differential import outcome, random_image

MODES = ["1", "L", "P", "LA", "PA", "RGB", "RGBA", "RGBX", "CMYK", "I", "F", "I;16", "I;16B"]
METHODS = ["FLIP_LEFT_RIGHT", "FLIP_TOP_BOTTOM", "ROTATE_90", "ROTATE_180", "ROTATE_270", "TRANSPOSE",
           "TRANSVERSE"]
# Pairs that compose to the identity: on images at least 2 x 2 they do not fold.
IDENTITY = {(0, 0), (1, 1), (2, 4), (3, 3), (4, 2), (5, 5), (6, 6)}


pytestmark = pytest.mark.usefixtures("needs_simd")


def chain(im, methods):
    for m in methods:
        im = im.transpose(METHODS[m])
    return im


def locked_and_cpu(core, im, methods):
    """The CPU outcome, the outcome of the batch locked to "simd" and its record."""
    cpu = outcome(core, lambda: chain(im, methods))
    core.enable_backend("simd")
    core.disable_backend("cpu")
    try:
        locked = chain(im, methods).lock_active_backend()
    finally:
        core.enable_backend("cpu")
    core.set_pipeline_telemetry(True)
    try:
        simd = outcome(core, lambda: locked)
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    return cpu, simd, record


@pytest.mark.parametrize("mode", MODES)
def test_every_pair(core, mode):
    for size in ((5, 3), (4, 4), (1, 5), (5, 1), (1, 1), (17, 2)):
        im = random_image(core, mode, size, 1)
        for a in range(7):
            for b in range(7):
                cpu, simd, record = locked_and_cpu(core, im, (a, b))
                assert simd == cpu, (size, a, b)
                paths = [r["path"] for r in record["operation_telemetry"]]
                if mode == "PA":  # its queue already holds one operation for the pair
                    assert len(paths) == 1
                    continue
                one_pixel = min(size) == 1
                folds = one_pixel or (a, b) not in IDENTITY
                assert record["resource"]["fused_operation_count"] == (2 if folds else 0), (size, a, b)
                # Folded or not, each transpose is a plain copy of pixels.
                assert paths == ["native-copy"] * 2, (size, a, b)


# Longer runs: (methods, operations folded together on a 5 x 3 image). An identity
# pair ends a fold; the next transpose starts a new one.
RUNS = [
    ((2, 0, 3), 3),
    ((0, 1, 2, 3, 4, 5, 6), 7),
    ((0, 0, 1), 2),
    ((2, 4, 2, 4), 0),
    ((5, 6, 5, 6, 5), 5),
]


@pytest.mark.parametrize("methods,folded", RUNS)
def test_longer_runs(core, methods, folded):
    for mode in ("L", "RGB", "RGBA", "I;16"):
        im = random_image(core, mode, (5, 3), 2)
        cpu, simd, record = locked_and_cpu(core, im, methods)
        assert simd == cpu
        assert record["resource"]["fused_operation_count"] == folded


# (methods, folded, calls of the transpose adapter) on a 5 x 3 image, run as a
# user does: "simd" active, no lock.
UNLOCKED = [
    ((0, 1), 2, 1),
    ((0, 1, 5), 3, 1),
    ((2, 4), 0, 2),
    ((2, 4, 2, 4), 0, 4),
    ((0, 0, 1), 2, 2),
]


@pytest.mark.parametrize("methods,folded,calls", UNLOCKED)
def test_unlocked_runs_fold(core, methods, folded, calls):
    """Consecutive transposes of an unlocked pipeline stay in one vector batch and
    fold there; the result is the CPU's."""
    for mode in ("L", "RGB", "I;16"):
        im = random_image(core, mode, (5, 3), 4)
        cpu = outcome(core, lambda: chain(im, methods))
        core.set_pipeline_telemetry(True)
        core.enable_backend("simd")
        try:
            simd = outcome(core, lambda: chain(im, methods))
            record = core.take_pipeline_telemetry()
        finally:
            core.disable_backend("simd")
        assert simd == cpu, (mode, methods)
        assert record["actual_backend"] == "simd" and record["fallback_reason"] is None, record
        assert record["resource"]["fused_operation_count"] == folded, (mode, methods)
        ops = record["operation_telemetry"]
        assert [r["operation"] for r in ops] == ["Transpose"] * len(methods)
        assert all(r["path"] == "native-copy" for r in ops)
        # Only the records of the adapter's calls carry blocks or tail bytes
        # (a 5 x 3 image gives some to every transpose).
        assert sum(1 for r in ops if r["vector_block_count"] or r["scalar_tail_count"]) == calls


def test_unlocked_transpose_then_other_operation(core):
    """A transpose followed by another kind of operation still ends its batch: the
    operation after it is asked about the transposed image."""
    im = random_image(core, "RGB", (5, 3), 5)
    build = lambda: im.transpose(0).transpose(1).resize((4, 4), 2).transpose(2)
    cpu = outcome(core, build)
    core.set_pipeline_telemetry(True)
    core.enable_backend("simd")
    try:
        simd = outcome(core, build)
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    assert simd == cpu
    assert record["resource"]["fused_operation_count"] == 2
