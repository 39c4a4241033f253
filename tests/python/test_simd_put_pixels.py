"""The vector backend's putalpha_input and putdata_formatted against the CPU
backend: the same call run CPU-only and with "simd" active gives the same mode,
size, palette and bytes (or the same error); the telemetry says which backend
ran, and a refused case falls back with the guard's reason."""

import random

import pytest

from simd_differential import cpu_and_simd, random_image, PAIR_MODES as MODES, PAIR_WIDTHS as WIDTHS, Wrap

BYTES = {"L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "I;16": 2}
# The smallest image put alpha takes on the vector path: 8 pixels of grey, 4 of colour.
MIN_PIXELS = {"L": 8, "P": 8, "LA": 8, "PA": 8, "RGB": 4, "RGBA": 4, "CMYK": 4}


def changed(base, change):
    def build():
        out = base.copy()
        change(out)
        return out

    return build


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_putalpha_matches_the_cpu(core, backend_state, mode, width):
    height = 5 if width < 100 else 3
    base = random_image(core, mode, (width, height), 1)
    alphas = [("constant", 77), ("constant", 0), ("L", random_image(core, "L", (width, height), 2)),
              ("1", random_image(core, "1", (width, height), 3))]
    for kind, alpha in alphas:
        arg = alpha if kind == "constant" else Wrap(alpha)
        cpu, record = cpu_and_simd(core, changed(base, lambda x: x.putalpha_input(arg)))
        if cpu[0] == "error":
            assert mode in ("1", "I;16")  # no alpha band for these on either backend
            continue
        op = record["operation_telemetry"][-1]
        if mode in MIN_PIXELS and width * height >= MIN_PIXELS[mode]:
            assert record["actual_backend"] == "simd", (mode, kind, record)
            assert op["operation"] in ("PutAlpha", "PutAlphaData")
            # Blocks of 16 grey, 8 grey+alpha or 4 colour pixels over the whole image.
            per_block = {1: 16, 2: 8}.get(BYTES[mode], 4)
            pixels = width * height
            assert op["vector_block_count"] == pixels // per_block
            assert op["scalar_tail_count"] == pixels % per_block
            assert op["path"] == ("vector" if pixels >= per_block else "scalar-control")
        else:
            assert record["actual_backend"] == "cpu"
            assert record["fallback_reason"].startswith("exact host semantic control: SIMD image-layout guard for")


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", [1, 7, 16, 33])
def test_putdata_matches_the_cpu(core, backend_state, mode, width):
    height = 3
    base = random_image(core, mode, (width, height), 4)
    n = width * height
    rng = random.Random(width)
    if mode in ("RGB", "RGBA", "CMYK", "LA", "PA"):
        bands = len(mode) if mode != "PA" else 2
        values = [tuple(rng.randrange(256) for _ in range(bands)) for _ in range(n)]
    elif mode == "I;16":
        values = [rng.randrange(65536) for _ in range(n)]
    else:
        values = [rng.randrange(256) for _ in range(n)]
    for count in (0, 1, n // 2, n):
        data = values[:count]
        cpu, record = cpu_and_simd(core, changed(base, lambda x: x.putdata_formatted(data, 1.0, 0.0)))
        assert cpu[0] == "ok"
        if record is not None and mode not in ("I;16",):
            assert record["actual_backend"] == "simd", (mode, count, record)
            assert record["operation_telemetry"][-1]["path"] == "native-copy"
    # Scaled data goes through the same placement.
    if mode in ("L", "P"):
        cpu_and_simd(core, changed(base, lambda x: x.putdata_formatted(values, 0.5, 3.0)))


def test_examples(core, backend_state):
    core.set_pipeline_telemetry(True)
    core.enable_backend("simd")
    try:
        cmyk = core.Image.frombytes("CMYK", (4, 1), bytes([0, 255, 128, 0]) * 4)
        out = cmyk.copy()
        out.putalpha_input(9)
        assert (out.mode, out.tobytes_unpacked()) == ("RGBA", bytes([255, 0, 127, 9]) * 4)
        assert core.take_pipeline_telemetry()["actual_backend"] == "simd"
        # Short data overwrites the leading pixels only; the rest stays.
        grey = core.Image.frombytes("L", (10, 1), bytes(range(10)))
        out = grey.copy()
        out.putdata_formatted([200, 201, 202], 1.0, 0.0)
        assert out.tobytes_unpacked() == bytes([200, 201, 202, 3, 4, 5, 6, 7, 8, 9])
        assert core.take_pipeline_telemetry()["actual_backend"] == "simd"
    finally:
        core.disable_backend("simd")


@pytest.mark.parametrize("mode, size", [("L", (262144, 1)), ("RGB", (700, 200)), ("CMYK", (300, 300))])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, mode, size):
    base = random_image(core, mode, size, 6)
    alpha = random_image(core, "L", size, 7)
    for arg in (200, Wrap(alpha)):
        cpu, record = cpu_and_simd(core, changed(base, lambda x: x.putalpha_input(arg)))
        assert record["actual_backend"] == "simd"
