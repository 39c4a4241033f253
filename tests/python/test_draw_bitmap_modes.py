"""ImageDraw.bitmap on every image mode with every mask mode, on the CPU and
with the vector backend active: the result keeps the image's mode and holds
pixels of that mode's layout (byte lengths, save), and its values follow a
small model: the mask value m of each mask pixel mixes the ink into the pixel
below as floor(((255 - m) d + m s + 127) / 255), channel by channel, where s
is what a filled shape writes into that channel (a 16-bit sample is mixed as
one number; "RGB", "RGBA" and "LA" pixels whose alpha is 0 take the ink's
colour outright)."""

import pytest

from simd_differential import random_image

MODES = ["1", "L", "P", "LA", "PA", "RGB", "HSV", "YCbCr", "RGBA", "RGBa", "RGBX", "CMYK", "I", "F",
         "I;16", "I;16L", "I;16B", "I;16N"]
MASK_MODES = ["1", "L", "RGBA", "RGBa"]
# Bytes a pixel of tobytes_unpacked.
UNPACKED = {"1": 1, "L": 1, "P": 1, "LA": 2, "PA": 2, "RGB": 3, "HSV": 3, "YCbCr": 3,
            "I;16": 2, "I;16L": 2, "I;16B": 2, "I;16N": 2}
WORDS = {"I;16", "I;16L", "I;16B", "I;16N"}
FILLS = {"1": 255, "L": 200, "P": 77, "LA": (200, 90), "PA": (33, 180), "I": -123456, "F": 2.75,
         "I;16": 0xBEEF, "I;16L": 0x1234, "I;16B": 0xA1B2, "I;16N": 777}
W, H = 7, 4
MASK_AT = (3, 2)
MASK_VALUES = [0, 1, 64, 127, 128, 254, 255, 200, 0, 90, 255, 255, 17, 0, 240]  # 5 x 3
MW, MH = 5, 3


def bpp(mode):
    return UNPACKED.get(mode, 4)


def fill_of(mode):
    return FILLS.get(mode, (10, 200, 77, 140))


def mask_image(core, mode):
    """The mask and its value m for each of its pixels."""
    if mode == "L":
        return core.Image.frombytes("L", (MW, MH), bytes(MASK_VALUES)), MASK_VALUES
    if mode == "1":
        rows = b""
        for y in range(MH):
            bits = 0
            for x in range(MW):
                if MASK_VALUES[y * MW + x]:
                    bits |= 0x80 >> x
            rows += bytes([bits])
        return core.Image.frombytes("1", (MW, MH), rows), [255 if v else 0 for v in MASK_VALUES]
    data = bytes(b for v in MASK_VALUES for b in (v ^ 0x55, 3, 250, v))
    if mode == "RGBA":
        return core.Image.frombytes("RGBA", (MW, MH), data), MASK_VALUES
    return core.Image.frombytes("RGBa", (MW, MH), data), [255] * len(MASK_VALUES)


def mix(d, s, m):
    return s if m == 255 else ((255 - m) * d + m * s + 127) // 255


def shape_ink(core, mode):
    """The unpacked bytes a filled rectangle writes into a pixel."""
    d = core.ImageDraw(core.Image.new(mode, (1, 1), 0))
    d.rectangle((0, 0, 0, 0), fill_of(mode), None, 1)
    return d.image.tobytes_unpacked()


def model_pixel(mode, below, ink, m):
    if mode in WORDS:
        order = "big" if mode == "I;16B" else "little"
        v = mix(int.from_bytes(below, order), int.from_bytes(ink, order), m)
        return v.to_bytes(2, order)
    if mode in ("LA", "RGBA") and below[-1] == 0:
        return bytes(ink[:-1]) + bytes([mix(0, ink[-1], m)])
    return bytes(mix(d, s, m) for d, s in zip(below, ink))


def drawing(core, mode, seed):
    d = core.ImageDraw(random_image(core, mode, (W, H), seed))
    # A queued line under the stamp: the image is evaluated on the active backend.
    d.line([(0, 3), (W - 1, 3)], fill_of(mode), 1)
    return d


@pytest.mark.parametrize("backend", ["cpu", "simd"])
@pytest.mark.parametrize("mask_mode", MASK_MODES)
@pytest.mark.parametrize("mode", MODES)
def test_bitmap_keeps_the_mode_and_layout_and_mixes_by_mask_value(core, backend_state, backend, mask_mode, mode):
    if backend == "simd":
        if "simd" not in core.available_backends():
            pytest.skip("no vector backend on this processor")
        core.enable_backend("simd")
    below = drawing(core, mode, 1).image.tobytes_unpacked()
    d = drawing(core, mode, 1)
    mask, values = mask_image(core, mask_mode)
    d.bitmap(MASK_AT, mask, fill_of(mode))
    out = d.image
    assert out.mode == mode and out.size == (W, H)
    px = out.tobytes_unpacked()
    n = bpp(mode)
    assert len(px) == W * H * n
    assert len(out.tobytes_encoded(mode, "raw", [])) == ((W + 7) // 8 * H if mode == "1" else W * H * n)
    ink = shape_ink(core, mode)
    want = bytearray(below)
    for j in range(MH):
        for i in range(MW):
            x, y, m = MASK_AT[0] + i, MASK_AT[1] + j, values[j * MW + i]
            if m and x < W and y < H:
                at = (y * W + x) * n
                want[at:at + n] = model_pixel(mode, below[at:at + n], ink, m)
    assert px == bytes(want)


@pytest.mark.parametrize("mode", ["PA", "RGBX", "RGBa", "HSV", "YCbCr", "I;16", "I;16L", "I;16B", "I;16N", "LA",
                                  "CMYK", "RGBA"])
def test_stamped_images_save_as_their_mode(core, tmp_path, mode):
    d = drawing(core, mode, 2)
    d.bitmap(MASK_AT, mask_image(core, "L")[0], fill_of(mode))
    stamped = d.image
    # The same pixels made directly in that mode save to the same file, or
    # fail with the same error a format gives for the mode.
    direct = core.Image.frombytes(mode, (W, H), stamped.tobytes_encoded(mode, "raw", []))
    assert direct.tobytes_unpacked() == stamped.tobytes_unpacked()
    for fmt in ("PNG", "TIFF"):
        a, b = tmp_path / f"stamped.{fmt}", tmp_path / f"direct.{fmt}"
        try:
            direct.save(str(b), fmt)
        except OSError as e:
            with pytest.raises(OSError) as info:
                stamped.save(str(a), fmt)
            assert str(info.value) == str(e)
            continue
        stamped.save(str(a), fmt)
        assert a.read_bytes() == b.read_bytes()
        assert core.Image.open(str(a)).tobytes_unpacked() == core.Image.open(str(b)).tobytes_unpacked()

