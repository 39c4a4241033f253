"""No image is handed out whose bytes disagree with its size and mode: pixels a
drawing stamped in place, and the results of chains whose size changes, either
hold exactly width x height x bytes per pixel of their mode or are refused with
an error that names the mode and the storage (never a short buffer)."""

import pytest

import vellum._core as core

BPP = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "HSV": 3, "YCbCr": 3, "RGBA": 4, "RGBa": 4,
       "RGBX": 4, "CMYK": 4, "I": 4, "F": 4, "I;16": 2, "I;16L": 2, "I;16B": 2, "I;16N": 2}


def made(mode, w, h):
    return core.Image.frombytes(mode, (w, h), bytes((i * 41 + 3) % 256 for i in range(w * h * BPP[mode])))


def assert_fits(im, mode):
    assert im.mode == mode
    w, h = im.size
    assert len(im.tobytes_unpacked()) == w * h * BPP[mode]


@pytest.mark.parametrize("mode", ["RGBX", "RGBa", "PA", "I;16", "I;16L", "I;16B", "I;16N", "L", "RGB", "CMYK"])
def test_stamped_drawings_hand_out_matching_pixels_or_refuse(mode):
    d = core.ImageDraw(made(mode, 6, 4))
    d.bitmap((1, 1), made("L", 3, 2), None)
    try:
        im = d.image
        raw = im.tobytes_unpacked()
    except Exception as e:  # noqa: BLE001 - the internal error has no narrower class
        # Storage that cannot carry the mode is refused by name, never read.
        assert '"%s"' % mode in str(e) and "cannot be held" in str(e), str(e)
        return
    assert im.mode == mode and im.size == (6, 4)
    assert len(raw) == 6 * 4 * BPP[mode]


@pytest.mark.parametrize("mode", ["L", "LA", "RGB", "RGBA", "CMYK", "RGBa", "F", "I", "I;16"])
@pytest.mark.parametrize("chain", [
    lambda im: core.ops_scale(im.rotate(45, 3, True), 0.5, 1),
    lambda im: core.ops_contain(im.rotate(45, 3, True), (7, 4), 2),
    lambda im: core.ops_cover(im.rotate(30, 2, True), (5, 5), 1),
    lambda im: core.ops_scale(im.rotate(45, 3, True), 0.5, 1).crop((1, 1, 4, 4)),
], ids=["scale", "contain", "cover", "crop"])
def test_sizes_after_a_growing_rotation_match_the_bytes(mode, chain):
    out = chain(made(mode, 9, 5))
    assert_fits(out, mode)
    # Asked before or after the pixels exist, the size is the same.
    again = chain(made(mode, 9, 5))
    size_first = again.size
    assert_fits(again, mode)
    assert again.size == size_first == out.size
