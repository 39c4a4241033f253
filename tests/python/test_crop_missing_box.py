"""A crop whose box misses the image, or has a side of 0, is the blank canvas
that a box reaching past the edge is drawn on: the same mode, palette (with its
alpha), transparency and header entries, and zero samples. Checked for every
mode the module makes, lazily, and on opened files."""

import io

import pytest

from png_fixtures import png

import vellum._core as core

SIZE = (3, 2)


class Wrap:
    """An outside image object carrying a native image, as the Python layer does."""

    def __init__(self, image):
        self._native_image = image


def raw(mode):
    """A 3 x 2 image of a mode frombytes knows, no sample of it zero where that
    can be said; palette images get a palette with alpha."""
    im = core.Image.frombytes(mode, SIZE, bytes(range(200, 248)))
    if mode in ("P", "PA"):
        im.putpalette(bytes(range(4, 24)), "RGBA")
    return im


def merged(mode, bands):
    grey = core.Image.frombytes("L", SIZE, bytes([9, 80, 150, 30, 255, 1]))
    return core.image_merge(mode, [Wrap(grey)] * bands)


def opened(data, load=False):
    im = core.Image.open(io.BytesIO(data))
    if load:
        im.load()
    return im


def webp(mode):
    out = io.BytesIO()
    raw(mode).save(out, "WEBP")
    return out.getvalue()


ROWS = [bytes([1, 2, 0]), bytes([2, 1, 0])]
# A palette file of three entries, two of them given alpha: once decoded, the
# image holds its palette padded to 256 entries.
PALETTE_PNG = png(3, 2, 8, 3, ROWS, [(b"PLTE", bytes(range(10, 19))), (b"tRNS", bytes([0, 128]))])
RGB16_PNG = png(3, 2, 16, 2, [bytes(range(18)), bytes(range(18, 36))])
KEYED_GREY_PNG = png(3, 2, 8, 0, ROWS, [(b"tRNS", bytes([0, 2]))])

RAW_MODES = ("1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBa", "RGBX", "CMYK", "YCbCr", "HSV", "I", "I;16",
             "I;16L", "I;16B", "I;16N", "F")
SOURCES = {
    **{m: (lambda m: lambda: raw(m))(m) for m in RAW_MODES},
    "La": lambda: merged("La", 2),
    "LAB": lambda: merged("LAB", 3),
    "new PA": lambda: core.Image.new("PA", SIZE, 0x05060708),
    "new P": lambda: core.Image.new("P", SIZE, 0x050607),
    "RGB to PA": lambda: raw("RGB").convert("PA"),
    "RGBA to P": lambda: raw("RGBA").convert("P"),
    "L to I;16B": lambda: raw("L").convert("I;16B"),
    "PNG P": lambda: opened(PALETTE_PNG),
    "PNG P loaded": lambda: opened(PALETTE_PNG, load=True),
    "PNG RGB 16-bit": lambda: opened(RGB16_PNG),
    "PNG L keyed loaded": lambda: opened(KEYED_GREY_PNG, load=True),
    "WebP RGBA": lambda: opened(webp("RGBA")),
    "WebP RGB loaded": lambda: opened(webp("RGB"), load=True),
}
# How the cropped image is reached: as made, behind a pending operation, as a
# crop inside another image, and as a crop past another image's edge.
WAYS = {
    "as made": lambda im: im,
    "pending": lambda im: im.transpose(0),
    "crop inside": lambda im: im.crop((0, 0) + im.size),
    "crop past the edge": lambda im: im.crop((-1, 0) + im.size),
}


def boxes(w, h):
    """Kind -> (box, a box reaching past the edge around it, where the first box
    lies in the crop by the second). The second box is 4 wide or 4 high."""
    return {
        "missing right": ((w + 1, 0, w + 3, h), (w - 1, 0, w + 3, h), (2, 0, 4, h)),
        "missing above": ((0, -3, w, -1), (0, -3, w, 1), (0, 0, w, 2)),
        "zero width": ((1, 0, 1, h), (w - 1, 0, w + 3, h), None),
        "zero height": ((0, 1, w, 1), (0, h - 1, w, h + 3), None),
    }


def described(im):
    """All that a crop result reports besides its samples."""
    return {
        "mode": im.mode,
        "bands": im.getbands(),
        "palette": im.getpalette_with_input("RGB"),
        "palette with alpha": im.getpalette_with_input("RGBA"),
        "palette mode": im.palette_mode(),
        "transparency": im.has_transparency_data(),
        "info": im.compatibility_info(),
    }


@pytest.mark.parametrize("kind", ["missing right", "missing above", "zero width", "zero height"])
@pytest.mark.parametrize("way", list(WAYS))
@pytest.mark.parametrize("source", list(SOURCES))
def test_a_box_off_the_image_is_the_blank_part_of_a_crop_past_the_edge(source, way, kind):
    im = WAYS[way](SOURCES[source]())
    box, around, inner = boxes(*im.size)[kind]
    got = im.crop(box)
    past_edge = im.crop(around)
    assert got.size == (box[2] - box[0], box[3] - box[1])
    assert described(got) == described(past_edge)
    if inner is None:
        assert got.tobytes_unpacked() == b""
        return
    blank = past_edge.crop(inner)
    assert described(got) == described(blank)
    samples = got.tobytes_unpacked()
    assert samples == blank.tobytes_unpacked() and samples == bytes(len(samples)) and samples


def test_palette_alpha_image_keeps_its_palette_off_the_image():
    pa = core.Image.frombytes("PA", (2, 2), bytes([1, 255, 2, 255, 3, 255, 0, 255]))
    pa.putpalette(bytes(range(12)), "RGB")
    assert pa.crop((1, 0, 4, 2)).getpalette_with_input("RGB") == list(range(12))
    off = pa.crop((3, 0, 4, 2))
    assert (off.mode, off.getpalette_with_input("RGB")) == ("PA", list(range(12)))
    assert off.tobytes_unpacked() == bytes(4)
    # One crop and a crop of a crop agree.
    twice = pa.crop((1, 0, 4, 2)).crop((2, 0, 3, 2))
    assert described(twice) == described(off)


@pytest.mark.parametrize("mode,bands", [("LAB", 3), ("La", 2)])
def test_lab_and_la_crops_off_the_image_are_zero_in_their_own_mode(mode, bands):
    im = merged(mode, bands)
    assert im.crop((1, 1, 4, 3)).mode == mode
    for box in [(5, 5, 7, 7), (1, 1, 1, 3), (0, 2, 3, 2)]:
        off = im.crop(box)
        w, h = box[2] - box[0], box[3] - box[1]
        assert (off.mode, off.size, off.getbands()) == (mode, (w, h), im.getbands())
        assert off.tobytes_unpacked() == bytes(w * h * bands)
