"""The vector backend's getchannel (one band as a grey image) against the CPU
backend: the same call run CPU-only and with "simd" active gives the same mode,
size and bytes (or the same error); a refused layout falls back with the guard's
reason."""

import pytest

from simd_differential import cpu_and_simd as differential, random_image, PAIR_MODES as MODES, PAIR_WIDTHS as WIDTHS

BANDS = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4, "I;16": 1}
GUARD = "exact host semantic control: SIMD image-layout guard for ExtractBand"


@pytest.mark.parametrize("mode", MODES)
@pytest.mark.parametrize("width", WIDTHS)
def test_getchannel_matches_the_cpu(core, backend_state, mode, width):
    height = 5 if width < 100 else 3
    im = random_image(core, mode, (width, height), 1)
    ran = 0
    for band in range(BANDS[mode] + 1):
        cpu, record = differential(core, lambda: im.getchannel(band))
        if record is None:
            continue  # answered without a pipeline (a band the image lacks, palette bands): equal above
        if record["actual_backend"] == "simd":
            ran += 1
            op = record["operation_telemetry"][0]
            assert (op["operation"], op["path"]) == ("ExtractBand", "vector")
            # The image counted as one run of pixels in blocks of 4 (four
            # bands) or 16 // bands pixels, the rest as tail pixels.
            per_block = 4 if BANDS[mode] == 4 else 16 // BANDS[mode]
            pixels = width * height
            assert (op["vector_block_count"], op["scalar_tail_count"]) == (pixels // per_block, pixels % per_block)
        else:
            assert record["fallback_reason"] == GUARD, (mode, band, record)
    # Every band of the 8-bit modes runs on vectors.
    if mode in ("1", "L", "LA", "RGB", "RGBA", "CMYK"):
        assert ran == BANDS[mode], (mode, ran)


def test_band_of_16_rgb_pixels(core, backend_state):
    im = core.Image.frombytes("RGB", (17, 1), bytes(range(51)))
    for band in range(3):
        cpu, record = differential(core, lambda: im.getchannel(band))
        assert record["actual_backend"] == "simd"
        assert cpu[4] == bytes(range(band, 51, 3))


@pytest.mark.parametrize("size", [(262144, 1), (1024, 257)])
def test_pool_threshold_does_not_change_the_bytes(core, backend_state, size):
    im = random_image(core, "RGBA", size, 2)
    for band in range(4):
        assert differential(core, lambda: im.getchannel(band))[1]["actual_backend"] == "simd"
