"""Operations whose vector adapters run the CPU backend's wider rows where the
processor has them: on images large enough to split their rows over the pool,
both choices (the processor's level and the baseline cap) give the CPU's bytes
with the vector path recorded."""

import pytest

from simd_differential import cpu_and_simd, random_image

pytestmark = pytest.mark.usefixtures("needs_simd", "cpu_level")

CASES = [
    ("Convert", lambda core, im, other: im.convert("YCbCr")),
    ("Convert", lambda core, im, other: im.convert("HSV")),
    ("BlendModule", lambda core, im, other: core.image_blend(im, other, 0.3)),
    ("Eval", lambda core, im, other: im.point(list(range(255, -1, -1)) * len(im.mode))),
    ("Brightness", lambda core, im, other: im.enhance_brightness(0.57)),
    ("Invert", lambda core, im, other: core.ops_invert(im)),
    ("MedianFilter", lambda core, im, other: im.median_filter(3)),
    ("BoxBlur", lambda core, im, other: im.box_blur(1)),
    ("GaussianBlur", lambda core, im, other: im.gaussian_blur(2)),
    ("Multiply", lambda core, im, other: core.chops_multiply(im, other)),
    ("Screen", lambda core, im, other: core.chops_screen(im, other)),
    ("Add", lambda core, im, other: core.chops_add(im, other, 1.0, 0.0)),
    ("Subtract", lambda core, im, other: core.chops_subtract(im, other, 1.0, 0.0)),
    ("SubtractModulo", lambda core, im, other: core.chops_subtract_modulo(im, other)),
    ("Filter3x3", lambda core, im, other: im.kernel_filter([1, 2, 1, 0, 3, 0, -1, 2, 1], None, 0, (3, 3))),
    ("Filter5x5", lambda core, im, other: im.kernel_filter([(k * 7) % 11 - 5 for k in range(25)], 3.5, -4.25,
                                                             (5, 5))),
]


@pytest.mark.parametrize("mode", ["RGB", "RGBA"])
@pytest.mark.parametrize("key, build", CASES, ids=[f"{k}-{i}" for i, (k, _) in enumerate(CASES)])
def test_pool_sized_images_match_the_cpu(core, mode, key, build):
    im = random_image(core, mode, (701, 131), 3)
    other = random_image(core, mode, (701, 131), 4)
    if key == "Invert" and mode == "RGBA":
        pytest.skip("invert refuses RGBA on both backends")
    (kind, *_), record = cpu_and_simd(core, lambda: build(core, im, other))
    assert kind == "ok"
    assert record["actual_backend"] == "simd", record
    ops = record["operation_telemetry"]
    assert [r["operation"] for r in ops] == [key] and ops[0]["path"] == "vector", record


def test_unknown_level_is_refused(core):
    with pytest.raises(ValueError, match="unknown level: x86-64-v9"):
        core._cap_cpu_level_for_tests("x86-64-v9")
