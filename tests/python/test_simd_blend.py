"""The vector backend's image_blend against the CPU backend: the same blend run
CPU-only and with "simd" active gives the same mode, size, palette and bytes (or
the same error); the telemetry says which backend ran, and a refused pair falls
back with the guard's reason."""

import math

import pytest

from simd_differential import PAIR_MODES as MODES, PAIR_WIDTHS as WIDTHS, random_image
from simd_differential import simd_record as differential

BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "I;16": 2}
GUARD = "exact host semantic control: SIMD image-layout guard for BlendModule"
TAKEN = {"L", "LA", "RGB", "RGBA", "CMYK"}
ALPHAS = [0.0, 0.5, 1.0, 0.3, 1 / 3, -0.5, 1.7, 2.0, 123.4]


@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_blend_matches_the_cpu(core, backend_state, mode, width):
    height = 5 if width < 100 else 3
    a = random_image(core, mode, (width, height), 1)
    b = random_image(core, mode, (width, height), 2)
    for alpha in ALPHAS:
        record = differential(core, lambda: core.image_blend(a, b, alpha))
        if record is None:
            assert mode not in TAKEN  # the front end refuses "1", "P", "PA" and "I;16" on both backends
            continue
        if record["actual_backend"] == "simd":
            assert mode in TAKEN, mode
            row = width * BYTES[mode]
            op = record["operation_telemetry"][0]
            assert (op["operation"], op["path"]) == ("BlendModule", "vector")
            assert op["vector_block_count"] == (row + 15) // 16 * height
        else:
            assert record["fallback_reason"] == GUARD, (mode, width, record)
            # Only fewer than 8 bytes in all stay on the CPU among the taken modes.
            assert mode not in TAKEN or width * height * BYTES[mode] < 8, (mode, width)


@pytest.mark.parametrize("first, second", [("L", "RGB"), ("RGB", "L"), ("RGBA", "RGB"), ("RGB", "P"),
                                           ("LA", "PA"), ("RGB", "I;16"), ("CMYK", "RGBA")])
def test_mixed_operands_match_the_cpu(core, backend_state, first, second):
    a = random_image(core, first, (17, 3), 3)
    b = random_image(core, second, (17, 3), 4)
    for alpha in ALPHAS:
        differential(core, lambda: core.image_blend(a, b, alpha))


@pytest.mark.parametrize("alpha", [math.nan, math.inf, -math.inf])
def test_non_finite_alpha_stays_on_the_cpu(core, backend_state, alpha):
    a = random_image(core, "RGB", (17, 3), 5)
    b = random_image(core, "RGB", (17, 3), 6)
    record = differential(core, lambda: core.image_blend(a, b, alpha))
    if record is not None:
        assert record["actual_backend"] == "cpu" and record["fallback_reason"] == GUARD


@pytest.mark.parametrize("size", [(262144, 1), (1024, 257)])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, size):
    a = random_image(core, "L", size, 7)
    b = random_image(core, "L", size, 8)
    for alpha in (0.5, 0.3):
        assert differential(core, lambda: core.image_blend(a, b, alpha))["actual_backend"] == "simd"


def test_half_of_black_and_white_is_127(core, backend_state):
    a = core.Image.frombytes("L", (20, 1), bytes(20))
    b = core.Image.frombytes("L", (20, 1), bytes([255] * 20))
    core.enable_backend("simd")
    core.set_pipeline_telemetry(True)
    try:
        out = core.image_blend(a, b, 0.5).tobytes_unpacked()
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    assert record["actual_backend"] == "simd"
    assert out == bytes([127] * 20)


# Large enough for the weight proof: weights with a fixed-point form (0.5, 0.25,
# 0.1), weights without one (0.3, 1/3, 0.7) and weights outside 16 bits (-0.5,
# 1.7) all give the CPU's bytes, on odd sizes whose rows end in a partial block.
@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode, size", [("L", (333, 211)), ("RGB", (257, 101)), ("RGBA", (129, 131)),
                                        ("LA", (1001, 37))])
def test_proved_and_unproved_weights_match_the_cpu(core, backend_state, mode, size):
    a = random_image(core, mode, size, 9)
    b = random_image(core, mode, size, 10)
    for alpha in (0.5, 0.25, 0.1, 0.3, 1 / 3, 0.7, -0.5, 1.7, 0.1):
        record = differential(core, lambda: core.image_blend(a, b, alpha))
        assert record["actual_backend"] == "simd", (alpha, record)


# Large enough (4 MiB and more of output) for the flagged 16-bit form of weights
# without an exact fixed-point one (0.3, 0.7, 1/3, 0.37): the CPU's bytes on odd
# sizes, rows ending in a partial group and runs of 256 samples.
@pytest.mark.usefixtures("cpu_level")
@pytest.mark.parametrize("mode, size", [("RGB", (1001, 1401)), ("L", (2049, 2049)), ("RGBA", (727, 1443))])
def test_flagged_form_weights_match_the_cpu(core, backend_state, mode, size):
    a = random_image(core, mode, size, 11)
    b = random_image(core, mode, size, 12)
    for alpha in (0.3, 0.7, 1 / 3, 0.37):
        record = differential(core, lambda: core.image_blend(a, b, alpha))
        assert record["actual_backend"] == "simd", (alpha, record)
