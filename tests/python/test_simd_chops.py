"""The vector backend's two-image channel operations against the CPU backend: the
same pipeline run CPU-only and with "simd" active gives the same mode, size,
palette and bytes (or the same error); the telemetry says which backend ran, and a
refused pair falls back with the guard's reason."""

import pytest

from simd_differential import PAIR_MODES as MODES, PAIR_WIDTHS as WIDTHS, random_image
from simd_differential import simd_record as differential

BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "I;16": 2}
GUARD = "exact host semantic control: SIMD image-layout guard for "
# Modes whose pairs the vector kernels take (the others fall back with the guard's reason).
TAKEN = {"1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK"}

PLAIN = [
    ("Multiply", "chops_multiply"), ("Screen", "chops_screen"), ("Darker", "chops_darker"),
    ("Lighter", "chops_lighter"), ("Difference", "chops_difference"), ("Overlay", "chops_overlay"),
    ("HardLight", "chops_hard_light"), ("SoftLight", "chops_soft_light"), ("AddModulo", "chops_add_modulo"),
    ("SubtractModulo", "chops_subtract_modulo"), ("LogicalAnd", "chops_logical_and"),
    ("LogicalOr", "chops_logical_or"), ("LogicalXor", "chops_logical_xor"),
]
# (key, function, scale, offset): the saturating form and scaled forms.
SCALED = [
    ("Add", "chops_add", 1.0, 0.0), ("Subtract", "chops_subtract", 1.0, 0.0),
    ("Add", "chops_add", 2.0, 0.0), ("Subtract", "chops_subtract", 2.0, 128.0),
    ("Add", "chops_add", -1.0, 255.0), ("Subtract", "chops_subtract", 0.3, -7.5),
]


def calls(core):
    for key, name in PLAIN:
        yield key, (lambda f: lambda a, b: f(a, b))(getattr(core, name))
    for key, name, scale, offset in SCALED:
        yield key, (lambda f, s, o: lambda a, b: f(a, b, s, o))(getattr(core, name), scale, offset)


# Every level: some rows are the CPU backend's clones at one level and the vector
# layer's 128-bit rows at another (Subtract and Screen below AVX2 on x86-64).
@pytest.mark.usefixtures("vector_level")
@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_channel_operations_match_the_cpu(core, backend_state, mode, width):
    height = 5 if width < 100 else 3
    a = random_image(core, mode, (width, height), 1)
    b = random_image(core, mode, (width, height), 2)
    for key, call in calls(core):
        record = differential(core, lambda: call(a, b))
        if record is None:
            continue  # the logical operations take "1" images only
        ops = [r["operation"] for r in record["operation_telemetry"]]
        if record["actual_backend"] == "simd":
            assert mode in TAKEN, (key, mode)
            assert ops == [key]
            row = width * (1 if mode == "1" else BYTES[mode])
            assert record["operation_telemetry"][0]["path"] == "vector"
            assert record["operation_telemetry"][0]["vector_block_count"] == (row + 15) // 16 * height
        else:
            assert record["fallback_reason"] == GUARD + key, (key, mode, width, record)
            # Only "I;16", and scaled Add and Subtract on rows under 8 bytes, stay on the CPU.
            short_scaled = key in ("Add", "Subtract") and width * BYTES.get(mode, 1) < 8
            assert mode not in TAKEN or short_scaled, (key, mode, width)


@pytest.mark.parametrize("first, second", [("L", "RGB"), ("RGB", "L"), ("RGBA", "RGB"), ("P", "L"), ("L", "P"),
                                           ("LA", "PA"), ("RGB", "I;16")])
def test_mixed_operands_match_the_cpu(core, backend_state, first, second):
    a = random_image(core, first, (17, 3), 3)
    b = random_image(core, second, (17, 3), 4)
    for _, call in calls(core):
        differential(core, lambda: call(a, b))


@pytest.mark.parametrize("size_b", [(16, 3), (17, 2), (40, 9)])
def test_operands_of_another_size_match_the_cpu(core, backend_state, size_b):
    a = random_image(core, "RGB", (17, 3), 5)
    b = random_image(core, "RGB", size_b, 6)
    for _, call in calls(core):
        differential(core, lambda: call(a, b))


def test_a_second_image_with_its_own_pipeline_matches_the_cpu(core, backend_state):
    a = random_image(core, "RGB", (33, 7), 7)
    b = core.ops_invert(random_image(core, "RGB", (33, 7), 8)).resize((33, 7), 1)
    for _, call in calls(core):
        differential(core, lambda: call(a, b))


@pytest.mark.parametrize("size", [(262144, 1), (1024, 257)])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, size):
    for key, call in calls(core):
        mode = "1" if key.startswith("Logical") else "L"  # the logical operations take "1" images only
        a = random_image(core, mode, size, 9)
        b = random_image(core, mode, size, 10)
        assert differential(core, lambda: call(a, b))["actual_backend"] == "simd", key


@pytest.mark.parametrize("scale, offset", [(2.0, 0.0), (-1.0, 255.0), (0.3, -7.5), (1e-300, 0.0), (-1e-300, 9.0),
                                           (1e300, 128.0), (7.0, -1e300), (1.0, 0.5), (1.0, 0.0)])
def test_scaled_add_and_subtract_of_every_sample_pair(core, backend_state, scale, offset):
    # Every (a, b) pair: row y holds a = y against b = 0..255, as a new image and
    # as the second step of a batch (which changes the intermediate in place).
    a = core.Image.frombytes("L", (256, 256), bytes(y for y in range(256) for _ in range(256)))
    b = core.Image.frombytes("L", (256, 256), bytes(range(256)) * 256)
    for key, name in (("Add", "chops_add"), ("Subtract", "chops_subtract")):
        f = getattr(core, name)
        record = differential(core, lambda: f(a, b, scale, offset))
        assert record["actual_backend"] == "simd" and record["operation_telemetry"][0]["operation"] == key
        record = differential(core, lambda: f(core.ops_invert(a), b, scale, offset))
        assert record["actual_backend"] == "simd", record


@pytest.mark.parametrize("key, name, args, pixels", [
    ("Add", "chops_add", (), [(200, 100, 255)]),
    ("Subtract", "chops_subtract", (), [(100, 200, 0)]),
    ("Add", "chops_add", (2.0, 0.0), [(200, 101, 150)]),
    ("Add", "chops_add", (-1.0, 255.0), [(10, 20, 225)]),
    ("Overlay", "chops_overlay", (), [(100, 200, 157), (200, 100, 188)]),
    ("HardLight", "chops_hard_light", (), [(200, 100, 157), (100, 200, 188)]),
    ("SoftLight", "chops_soft_light", (), [(128, 128, 127), (0, 255, 0), (255, 0, 255)]),
])
def test_example_samples(core, backend_state, key, name, args, pixels):
    # Each sample repeated to a 20-pixel row, so the vector path runs.
    a = core.Image.frombytes("L", (20, len(pixels)), bytes(p[0] for p in pixels for _ in range(20)))
    b = core.Image.frombytes("L", (20, len(pixels)), bytes(p[1] for p in pixels for _ in range(20)))
    core.enable_backend("simd")
    core.set_pipeline_telemetry(True)
    try:
        out = getattr(core, name)(a, b, *args).tobytes_unpacked()
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    assert record["actual_backend"] == "simd"
    assert record["operation_telemetry"][0]["operation"] == key
    assert out == bytes(p[2] for p in pixels for _ in range(20))
