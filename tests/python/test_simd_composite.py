"""The vector backend's image_composite and alpha composite against the CPU
backend: the same call run CPU-only and with "simd" active gives the same mode,
size, palette and bytes (or the same error); the telemetry says which backend
ran, and a refused case falls back with the guard's reason."""

import pytest

from simd_differential import cpu_and_simd, random_image, PAIR_MODES as MODES, PAIR_WIDTHS as WIDTHS

MASKS = ["1", "L", "LA", "RGBA", "RGBa"]
BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "RGBa": 4, "CMYK": 4, "I;16": 2}
COMPOSITE_TAKEN = {"1", "L", "P", "LA", "PA", "RGB", "RGBA", "CMYK"}
COMPOSITE_GUARD = "exact host semantic control: SIMD image-layout guard for CompositeModule"
ALPHA_GUARD = "exact host semantic control: SIMD image-layout guard for AlphaComposite"


def run_simd(core, build):
    core.set_pipeline_telemetry(True)
    core.enable_backend("simd")
    try:
        out = build()
        data = out.tobytes_unpacked()
        record = core.take_pipeline_telemetry()
    finally:
        core.disable_backend("simd")
    return out, data, record


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_composite_matches_the_cpu(core, backend_state, mode, width):
    height = 5 if width < 100 else 3
    a = random_image(core, mode, (width, height), 1)
    b = random_image(core, mode, (width, height), 2)
    for k, mask_mode in enumerate(MASKS):
        mask = random_image(core, mask_mode, (width, height), 3 + k)
        cpu, record = cpu_and_simd(core, lambda: core.image_composite(a, b, mask))
        assert cpu[0] == "ok"
        if mode in COMPOSITE_TAKEN:
            assert record["actual_backend"] == "simd", (mode, mask_mode, record)
            op = record["operation_telemetry"][-1]
            assert (op["operation"], op["path"]) == ("CompositeModule", "vector")
            row = width * BYTES.get(mode, 1)
            n = row * height
            # Masked rows (16 bytes, a further 8, a final partial block), then the copy.
            masked = row // 16 + (row % 16 >= 8) + (row % 8 != 0)
            assert op["vector_block_count"] == masked * height + n // 16 + (n % 16 != 0)
            assert op["scalar_tail_count"] == row % 8 * height + n % 16
        else:
            assert record["fallback_reason"] == COMPOSITE_GUARD


@pytest.mark.parametrize("mode", ["L", "P", "RGB", "RGBA", "LA"])
@pytest.mark.parametrize("other_size", [(5, 3), (17, 8), (40, 2), (3, 20)])
def test_composite_with_a_second_image_of_another_size(core, backend_state, mode, other_size):
    # Refused by the call on both backends, before any kernel runs: the result
    # would report the first image's size while the kernel made the second's.
    a = random_image(core, mode, (17, 9), 4)
    b = random_image(core, mode, other_size, 5)
    mask = random_image(core, "L", (17, 9), 6)
    cpu, record = cpu_and_simd(core, lambda: core.image_composite(a, b, mask))
    assert cpu == ("error", "ValueError", "images do not match")
    assert record is None or not record["operation_telemetry"]


@pytest.mark.parametrize("first, second", [("L", "RGB"), ("RGB", "L"), ("RGBA", "RGB"), ("RGB", "P"),
                                           ("LA", "RGBA"), ("P", "L"), ("I;16", "L")])
def test_composite_of_mixed_modes_matches_the_cpu(core, backend_state, first, second):
    a = random_image(core, first, (17, 3), 7)
    b = random_image(core, second, (17, 3), 8)
    mask = random_image(core, "LA", (17, 3), 9)
    cpu_and_simd(core, lambda: core.image_composite(a, b, mask))


def test_composite_of_a_pipeline_result(core, backend_state):
    # A composite after other vector operations mixes the executor's intermediate.
    # (An operation after the composite would ask for its mode, which a composite
    # leaves to its pixels: they are computed then, and the operation after runs
    # on them alone.)
    a = random_image(core, "RGB", (33, 5), 10)
    b = random_image(core, "RGB", (33, 5), 11)
    mask = random_image(core, "L", (33, 5), 12)
    cpu, record = cpu_and_simd(core, lambda: core.image_composite(core.ops_invert(a), b, mask))
    assert record["actual_backend"] == "simd"
    assert [op["path"] for op in record["operation_telemetry"]] == ["vector", "vector"]


@pytest.mark.parametrize("mode", ["LA", "RGBA"])
@pytest.mark.parametrize("width", WIDTHS)
def test_alpha_composite_matches_the_cpu(core, backend_state, mode, width):
    height = 5 if width < 100 else 3
    a = random_image(core, mode, (width, height), 13)
    b = random_image(core, mode, (width, height), 14)
    cpu, record = cpu_and_simd(core, lambda: core.image_alpha_composite(a, b))
    assert cpu[0] == "ok"
    if width * height >= 8:
        assert record["actual_backend"] == "simd"
        op = record["operation_telemetry"][-1]
        # Whole 8-pixel groups are vector blocks; a narrower image is scalar control.
        path = "vector" if width >= 8 else "scalar-control"
        assert (op["operation"], op["path"]) == ("AlphaComposite", path)
        assert op["vector_block_count"] == width // 8 * height
        assert op["scalar_tail_count"] == width % 8 * height
    else:
        # Fewer than 8 pixels stay on the CPU's scalar control.
        assert record["actual_backend"] == "cpu" and record["fallback_reason"] == ALPHA_GUARD


@pytest.mark.parametrize("mode", ["LA", "RGBA"])
def test_alpha_composite_method_matches_the_cpu(core, backend_state, mode):
    base = random_image(core, mode, (33, 7), 15)
    over = random_image(core, mode, (33, 7), 16)
    part = random_image(core, mode, (9, 4), 17)

    def whole():
        out = base.copy()
        out.alpha_composite(over, (0, 0), (0, 0))
        return out

    def placed():
        out = base.copy()
        out.alpha_composite(part, (5, 2), (1, 1))
        return out

    cpu, record = cpu_and_simd(core, whole)
    assert record["actual_backend"] == "simd"
    cpu_and_simd(core, placed)


def test_alpha_composite_examples(core, backend_state):
    # Columns: background pixel, overlay pixel, result (grey+alpha).
    cases = [
        ((17, 0), (255, 128), (255, 128)),  # half-opaque white over nothing stays white at 128
        ((90, 200), (10, 0), (90, 200)),  # an invisible overlay keeps the background bytes
        ((0, 255), (255, 255), (255, 255)),  # an opaque overlay replaces the pixel
        ((0, 255), (255, 128), (128, 255)),
    ]
    n = 8  # the vector path needs 8 pixels
    for bg, fg, want in cases:
        a = core.Image.frombytes("LA", (n, 1), bytes(bg) * n)
        b = core.Image.frombytes("LA", (n, 1), bytes(fg) * n)
        _, data, record = run_simd(core, lambda: core.image_alpha_composite(a, b))
        assert record["actual_backend"] == "simd"
        assert data == bytes(want) * n, (bg, fg)
    # The colour bytes of a fully transparent background under a transparent
    # overlay are kept too (RGBA).
    a = core.Image.frombytes("RGBA", (8, 1), bytes([1, 2, 3, 0]) * 8)
    b = core.Image.frombytes("RGBA", (8, 1), bytes([200, 100, 50, 0]) * 8)
    _, data, _ = run_simd(core, lambda: core.image_alpha_composite(a, b))
    assert data == bytes([1, 2, 3, 0]) * 8


def test_composite_examples(core, backend_state):
    # (a, b, mask weight, result): (m·a + (255 − m)·b + 127) / 255.
    cases = [(255, 0, 128, 128), (0, 255, 128, 127), (200, 100, 0, 100), (200, 100, 255, 200), (7, 9, 1, 9)]
    for a_v, b_v, m, want in cases:
        a = core.Image.frombytes("L", (20, 1), bytes([a_v] * 20))
        b = core.Image.frombytes("L", (20, 1), bytes([b_v] * 20))
        mask = core.Image.frombytes("L", (20, 1), bytes([m] * 20))
        _, data, record = run_simd(core, lambda: core.image_composite(a, b, mask))
        assert record["actual_backend"] == "simd"
        assert data == bytes([want] * 20), (a_v, b_v, m)


@pytest.mark.parametrize("size", [(262144, 1), (1024, 257)])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, size):
    a = random_image(core, "L", size, 18)
    b = random_image(core, "L", size, 19)
    mask = random_image(core, "L", size, 20)
    assert cpu_and_simd(core, lambda: core.image_composite(a, b, mask))[1]["actual_backend"] == "simd"
    la = random_image(core, "LA", size, 21)
    lb = random_image(core, "LA", size, 22)
    assert cpu_and_simd(core, lambda: core.image_alpha_composite(la, lb))[1]["actual_backend"] == "simd"
