"""Images generated from nothing: the linear and radial gradients (scalar and
SIMD paths, telemetry) and the Mandelbrot rendering."""

import math
import struct

import pytest

from conftest import native_docstring

GRADIENT_MODES = ["1", "L", "P", "I", "F"]


def raw_bytes(im):
    """The image's bytes in its mode's raw layout ("1" packed by rows)."""
    return im.tobytes_encoded(im.mode, "raw", [])


def test_docstrings(core):
    assert native_docstring(core.image_linear_gradient) == (
        "image_linear_gradient(mode)\n--\n\nGenerate a 256×256 linear gradient image from black to white.")
    assert native_docstring(core.image_radial_gradient) == "image_radial_gradient(mode)\n--\n\n"
    assert native_docstring(core.image_effect_mandelbrot) == (
        "image_effect_mandelbrot(size, extent, quality)\n--\n\nGenerate a Mandelbrot set image.")


@pytest.mark.parametrize("mode, xy, value", [
    ("L", (17, 200), 200),
    ("L", (255, 0), 0),
    ("P", (5, 9), 9),
    ("I", (3, 255), 255),
    ("F", (10, 200), 200.0),
    ("1", (0, 0), 0),
    ("1", (0, 1), 255),
    ("1", (255, 255), 255),
])
def test_linear_gradient_pixels(core, mode, xy, value):
    im = core.image_linear_gradient(mode)
    assert (im.mode, im.size) == (mode, (256, 256))
    assert im.getpixel_formatted(xy) == value


def test_linear_gradient_float_words(core):
    data = raw_bytes(core.image_linear_gradient("F"))
    words = struct.unpack("<65536I", data)
    assert words[128 * 256] == 0x43000000
    assert set(words[:256]) == {0}


def gradient_state(im):
    return im.mode, im.size, raw_bytes(im), im.getpalette_with_input()


@pytest.mark.parametrize("mode", GRADIENT_MODES)
def test_simd_and_scalar_paths_agree(core, backend_state, mode):
    scalar = gradient_state(core.image_linear_gradient(mode))
    core.enable_backend("simd")
    assert gradient_state(core.image_linear_gradient(mode)) == scalar
    core.disable_backend("cpu")
    assert gradient_state(core.image_linear_gradient(mode)) == scalar


@pytest.mark.parametrize("mode, blocks, nbytes", [("L", 4096, 65536), ("1", 4096, 65536), ("F", 16384, 262144)])
def test_simd_path_records_telemetry(core, backend_state, mode, blocks, nbytes):
    core.set_pipeline_telemetry(True)
    core.image_linear_gradient(mode)
    assert core.take_pipeline_telemetry() is None  # SIMD inactive: the scalar path records nothing
    core.enable_backend("simd")
    core.image_linear_gradient(mode)
    record = core.take_pipeline_telemetry()
    assert record["requested_backend"] is None  # "cpu" is active too
    assert record["actual_backend"] == "simd"
    assert record["operation_count"] == 1
    assert record["dispatch_count"] is None and record["fallback_reason"] is None
    assert record["operation_telemetry"] == [{
        "operation": "LinearGradient", "path": "vector", "vector_block_count": blocks,
        "scalar_tail_count": 0, "mode_conversion_count": 0, "handoff_count": 0,
    }]
    resource = record["resource"]
    assert (resource["host_buffer_count"], resource["host_buffer_bytes"], resource["peak_live_host_bytes"]) == (
        1, nbytes, nbytes)
    assert sum(resource.values()) == 1 + 2 * nbytes
    core.disable_backend("cpu")
    core.image_linear_gradient(mode)
    assert core.take_pipeline_telemetry()["requested_backend"] == "simd"


@pytest.mark.parametrize("fn", ["image_linear_gradient", "image_radial_gradient"])
@pytest.mark.parametrize("mode", ["RGB", "LA", "", "l", "I;16"])
def test_gradients_refuse_other_modes(core, backend_state, fn, mode):
    with pytest.raises(ValueError, match="^image has wrong mode$"):
        getattr(core, fn)(mode)
    core.enable_backend("simd")
    with pytest.raises(ValueError, match="^image has wrong mode$"):
        getattr(core, fn)(mode)


def radial_value(x, y):
    d = math.trunc(math.sqrt(2 * ((x - 128) ** 2 + (y - 128) ** 2)))
    return 255 if d > 254 else d


@pytest.mark.parametrize("mode", ["L", "P", "I", "F"])
def test_radial_gradient(core, mode):
    im = core.image_radial_gradient(mode)
    assert (im.mode, im.size) == (mode, (256, 256))
    assert im.getpixel_formatted((128, 128)) == 0
    assert im.getpixel_formatted((128, 0)) == 181
    assert im.getpixel_formatted((0, 0)) == 255
    for xy in [(255, 255), (3, 200), (130, 127), (64, 250)]:
        assert im.getpixel_formatted(xy) == radial_value(*xy)


def test_radial_gradient_full_grey_image(core):
    data = raw_bytes(core.image_radial_gradient("L"))
    assert data == bytes(radial_value(x, y) for y in range(256) for x in range(256))


def test_radial_gradient_bilevel_only_centre_black(core):
    data = raw_bytes(core.image_radial_gradient("1"))
    # Packed rows of 32 bytes, most significant bit first.
    black = [(x, y) for y in range(256) for x in range(256) if not data[y * 32 + x // 8] & (0x80 >> (x % 8))]
    assert black == [(128, 128)]


# ---- Mandelbrot -----------------------------------------------------------------


def mandelbrot_reference(width, height, extent, quality):
    """The escape-time loop written out plainly in doubles."""
    x0, y0, x1, y1 = extent
    dr = (x1 - x0) / (width - 1) if width > 1 else 0.0
    di = (y1 - y0) / (height - 1) if height > 1 else 0.0
    out = bytearray()
    for y in range(height):
        for x in range(width):
            cr, ci = x0 + dr * x, y0 + di * y
            zr, zi, k = cr, ci, 1
            while True:
                if zr * zr + zi * zi > 100.0:
                    v = ((k * 255) & 0xFFFFFFFF)
                    v = v - (1 << 32) if v >= 1 << 31 else v
                    out.append(int(v / quality) & 0xFF)
                    break
                if k > quality:
                    out.append(0)
                    break
                k += 1
                zr, zi = cr + (zr * zr - zi * zi), ci + 2 * zr * zi
    return bytes(out)


@pytest.mark.parametrize("size, extent, quality", [
    ((23, 17), (-2.0, -1.5, 1.0, 1.5), 20),
    ((9, 7), [-0.75, 0.05, -0.7, 0.15], 200),
    ((5, 4), (-3, -3, 12, 3), 2),
    ((1, 3), (2, 0, 9, 1), 2),   # one column: x0 throughout
    ((3, 1), (0, 0, 11, 4), 2),  # one row: y0 throughout
    ((1, 1), (11, 0, 11, 0), 2),
])
def test_mandelbrot_matches_reference(core, size, extent, quality):
    im = core.image_effect_mandelbrot(size, extent, quality)
    assert (im.mode, im.size) == ("L", size)
    assert raw_bytes(im) == mandelbrot_reference(*size, extent, quality)


def test_mandelbrot_escape_values_for_quality_two(core):
    # c = 11 escapes at once (255 / 2), c = 2 at the third step ((3 * 255 / 2) & 0xFF),
    # c = 0 never.
    assert raw_bytes(core.image_effect_mandelbrot((1, 1), (11, 0, 11, 0), 2)) == bytes([127])
    assert raw_bytes(core.image_effect_mandelbrot((1, 1), (2, 0, 2, 0), 2)) == bytes([126])
    assert raw_bytes(core.image_effect_mandelbrot((1, 1), (0, 0, 0, 0), 2)) == bytes([0])
    # One column and one row sample the true line, not zeros.
    assert raw_bytes(core.image_effect_mandelbrot((1, 2), (2, 0, 5, 0), 2)) == bytes([126, 126])
    assert raw_bytes(core.image_effect_mandelbrot((3, 1), (0, 0, 11, 0), 2)) == bytes([0, 255, 127])


def test_mandelbrot_large_image_same_as_rows(core):
    # Large enough to be split over the worker pool; every row must come out as
    # the same row computed alone.
    size = (600, 500)
    extent = (-2.0, -1.25, 0.5, 1.25)
    whole = raw_bytes(core.image_effect_mandelbrot(size, extent, 12))
    di = (extent[3] - extent[1]) / (size[1] - 1)
    for y in (0, 137, 499):
        ci = extent[1] + di * y
        row = raw_bytes(core.image_effect_mandelbrot((600, 1), (extent[0], ci, extent[2], ci), 12))
        assert whole[y * 600:(y + 1) * 600] == row


@pytest.mark.parametrize("args, exc, message", [
    (((4, 4), [0, 0, 1], 5), TypeError, "argument 2 must be sequence of length 4, not 3"),
    (((4, 4), "abcd", 5), TypeError, "argument 2 must be 4-item sequence, not str"),
    (((4, 4), 7, 5), TypeError, "argument 2 must be 4-item sequence, not int"),
    (((4, 4), ["a", 0, 1, 1], 5), TypeError, "argument 2 must be 4-item sequence, not list"),
    # The extent is checked before the empty-size return and the quality.
    (((0, 5), "abcd", 1), TypeError, "argument 2 must be 4-item sequence, not str"),
    (((4, 4), [0, 0, 1, 1], 1), ValueError, "unrecognized argument value"),
    (((4, 4), [1, 0, 0, 1], 5), ValueError, "unrecognized argument value"),
    (((4, 4), [0, 1, 1, 0], 5), ValueError, "unrecognized argument value"),
    (((20000, 20000), [0, 0, 1, 1], 1), ValueError, "unrecognized argument value"),
    (((20000, 20000), [0, 0, 1, 1], 5), ValueError,
     "image size 400000000 exceeds MAX_PIXELS (268435456) — increase limit with CheckedDims::set_max_pixels()"),
])
def test_mandelbrot_errors(core, args, exc, message):
    with pytest.raises(exc) as info:
        core.image_effect_mandelbrot(*args)
    assert str(info.value) == message


def test_mandelbrot_empty_sizes(core):
    for size in [(0, 5), (5, 0)]:
        im = core.image_effect_mandelbrot(size, [0, 0, 1, 1], 1)
        assert (im.mode, im.size) == ("L", size)


@pytest.mark.parametrize("args", [([4, 4], [0, 0, 1, 1], 5), ((4, -1), [0, 0, 1, 1], 5), ((4, 4), [0, 0, 1, 1], 2.0)])
def test_mandelbrot_argument_errors(core, args):
    with pytest.raises((TypeError, OverflowError)):
        core.image_effect_mandelbrot(*args)
