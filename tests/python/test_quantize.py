"""Quantisation from Python: the three adaptive quantisers and the mapping onto
a given palette, compared byte for byte with the plain models of
quantize_models.py on random and photo-like images, plus the worked examples
and the front end's checks."""

import math
import random

import pytest

import quantize_models as qm


class Holder:
    """An outside image object: the native image sits in `_native_image`."""

    def __init__(self, image):
        self._native_image = image


def rgb_image(core, pixels, size):
    return core.Image.frombytes("RGB", size, bytes(v for p in pixels for v in p))


def rgba_image(core, pixels, size):
    return core.Image.frombytes("RGBA", size, bytes(v for p in pixels for v in p))


def random_pixels(seed, n, levels=256, alpha=False):
    rng = random.Random(seed)
    k = 4 if alpha else 3
    return [tuple(rng.randrange(levels) * (256 // levels) for _ in range(k)) for _ in range(n)]


def photo_pixels(seed, w, h, alpha=False):
    """Smooth colour fields with a little noise, like a photograph."""
    rng = random.Random(seed)
    out = []
    for y in range(h):
        for x in range(w):
            r = 128 + 100 * math.sin(x / 9.0) * math.cos(y / 13.0)
            g = 90 + 80 * math.sin((x + y) / 17.0)
            b = 40 + 30 * math.cos(x / 5.0) + y
            px = [max(0, min(255, int(v + rng.randrange(-6, 7)))) for v in (r, g, b)]
            if alpha:
                px.append(0 if (x * y) % 11 == 0 else max(0, min(255, 255 - 3 * x)))
            out.append(tuple(px))
    return out


def palette_of(image):
    flat = image.getpalette_with_input("RGB")
    return [tuple(flat[i:i + 3]) for i in range(0, len(flat), 3)]


def indices_of(image):
    return list(image.tobytes_unpacked())


W, H = 40, 30
IMAGES = {
    "random": lambda: random_pixels(1, W * H),
    "few-levels": lambda: random_pixels(2, W * H, levels=4),
    "photo": lambda: photo_pixels(3, W, H),
}


# ---- the three quantisers against their models ------------------------------------


@pytest.mark.parametrize("kind", sorted(IMAGES))
@pytest.mark.parametrize("colors, kmeans", [(256, 0), (16, 0), (5, 1), (64, 3)])
def test_median_cut_matches_model(core, kind, colors, kmeans):
    pixels = IMAGES[kind]()
    q = rgb_image(core, pixels, (W, H)).quantize(colors, 0, kmeans)
    idx, pal = qm.median_cut(pixels, colors)
    if kmeans:
        pal = qm.kmeans_refine(pixels, pal, idx, kmeans - 1)
    assert q.mode == "P"
    assert palette_of(q) == [tuple(p) for p in pal]
    assert indices_of(q) == [i & 0xFF for i in idx]


@pytest.mark.parametrize("kind", sorted(IMAGES))
@pytest.mark.parametrize("colors, kmeans", [(256, 0), (12, 0), (7, 1), (40, 2)])
def test_max_coverage_matches_model(core, kind, colors, kmeans):
    pixels = IMAGES[kind]()
    q = rgb_image(core, pixels, (W, H)).quantize(colors, 1, kmeans)
    idx, pal = qm.max_coverage(pixels, colors, kmeans)
    assert palette_of(q) == [tuple(p) for p in pal]
    assert indices_of(q) == idx


@pytest.mark.parametrize("kind", sorted(IMAGES))
@pytest.mark.parametrize("colors", [256, 64, 9, 1])
def test_octree_rgb_matches_model(core, kind, colors):
    pixels = IMAGES[kind]()
    q = rgb_image(core, pixels, (W, H)).quantize(colors, 2)
    idx, pal = qm.octree([p + (255,) for p in pixels], colors, False)
    assert palette_of(q) == [p[:3] for p in pal]
    assert indices_of(q) == idx
    # Without alpha in the cells the palette carries no alpha.
    assert q.palette_mode() == "RGB"


@pytest.mark.parametrize("seed, colors", [(4, 256), (5, 30), (6, 3)])
def test_octree_rgba_matches_model(core, seed, colors):
    pixels = photo_pixels(seed, W, H, alpha=True) if seed != 5 else random_pixels(seed, W * H, alpha=True)
    im = rgba_image(core, pixels, (W, H))
    q = im.quantize(colors)  # RGBA defaults to the octree
    idx, pal = qm.octree(pixels, colors, True)
    flat = q.getpalette_with_input("RGBA")
    assert [tuple(flat[i:i + 4]) for i in range(0, len(flat), 4)] == [tuple(p) for p in pal]
    assert indices_of(q) == idx


def test_median_cut_rescales_above_65536_keys(core):
    """More distinct colours than the histogram holds: counted at one bit less
    per channel, palette colours still means of the full values."""
    w, h = 300, 230
    rng = random.Random(9)
    pixels = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(w * h)]
    q = rgb_image(core, pixels, (w, h)).quantize(32, 0)
    idx, pal = qm.median_cut(pixels, 32)
    assert palette_of(q) == pal
    assert indices_of(q) == idx
    assert any(c % 2 for p in pal for c in p)  # means of 8-bit values, not of reduced keys


# ---- worked examples ----------------------------------------------------------------


def test_median_cut_small_cases(core):
    # One colour: K copies of it, all indices 0.
    q = rgb_image(core, [(9, 8, 7)] * 6, (3, 2)).quantize(4, 0)
    assert palette_of(q) == [(9, 8, 7)] * 4 and indices_of(q) == [0] * 6
    # Two colours, 256 entries: the upper part first, then copies of the second leaf.
    q = rgb_image(core, [(10, 0, 0), (200, 0, 0), (10, 0, 0)], (3, 1)).quantize(256, 0)
    assert palette_of(q) == [(200, 0, 0)] + [(10, 0, 0)] * 255
    assert indices_of(q) == [1, 0, 1]
    # Counts 1 (10) and 3 (20): the lower box holds 10, the upper 20.
    q = rgb_image(core, [(10, 0, 0)] + [(20, 0, 0)] * 3, (4, 1)).quantize(2, 0)
    assert palette_of(q) == [(20, 0, 0), (10, 0, 0)]
    # 10, 20, 30, 40 once each: the first split keeps 10 alone below.
    q = rgb_image(core, [(10, 0, 0), (20, 0, 0), (30, 0, 0), (40, 0, 0)], (4, 1)).quantize(2, 0)
    assert palette_of(q) == [(30, 0, 0), (10, 0, 0)]
    # Weighted ranges tie: red before green (77 * 150 == 150 * 77), green before blue
    # (150 * 29 == 29 * 150).
    q = rgb_image(core, [(0, 0, 0), (150, 0, 0), (0, 77, 0), (150, 77, 0)], (2, 2)).quantize(2, 0)
    assert palette_of(q) == [(150, 39, 0), (0, 39, 0)]
    q = rgb_image(core, [(0, 0, 0), (0, 29, 0), (0, 0, 150), (0, 29, 150)], (2, 2)).quantize(2, 0)
    assert palette_of(q) == [(0, 29, 75), (0, 0, 75)]


def test_max_coverage_three_colours_five_entries(core):
    pixels = [(10, 10, 10), (200, 20, 20), (30, 220, 40), (10, 10, 10)]
    q = rgb_image(core, pixels, (4, 1)).quantize(5, 1)
    # Mean (63, 65, 20): (30, 220, 40) is farthest, then (200, 20, 20), then (10, 10, 10),
    # then pixel 0's colour twice.
    assert palette_of(q) == [(30, 220, 40), (200, 20, 20), (10, 10, 10), (10, 10, 10), (10, 10, 10)]
    assert indices_of(q) == [2, 1, 0, 2]


def test_octree_one_colour(core):
    q = rgb_image(core, [(70, 80, 90)] * 6, (3, 2)).quantize(256, 2)
    assert palette_of(q) == [(70, 80, 90)] + [(0, 0, 0)] * 255
    assert indices_of(q) == [0] * 6


def test_octree_transparent_pixels_share_one_colour(core):
    pixels = [(1, 2, 3, 0), (250, 250, 250, 0), (90, 90, 90, 255), (4, 4, 4, 0)]
    q = rgba_image(core, pixels, (4, 1)).quantize(4)
    idx = indices_of(q)
    assert idx[0] == idx[1] == idx[3] != idx[2]
    flat = q.getpalette_with_input("RGBA")
    assert tuple(flat[4 * idx[0]:4 * idx[0] + 4]) == (1, 2, 3, 0)


@pytest.mark.parametrize("n", [7, 8, 9, 41, 100])
def test_octree_sort_model_is_a_descending_sort(n):
    """The model of the fixed quicksort sorts; equal counts keep their order
    below 8 elements and, in general, do not from 8 on."""
    rng = random.Random(n)
    items = [[0, 0, 0, tag, rng.choice([1, 2, 2, 3])] for tag in range(n)]
    lst = [list(x) for x in items]
    qm.octree_sort(lst)
    assert [x[4] for x in lst] == sorted((x[4] for x in items), reverse=True)
    stable = sorted(items, key=lambda x: -x[4])
    if n < 8:
        assert lst == stable


def test_octree_equal_count_cells_follow_the_sort(core):
    """Fine cells of equal count: which one wins the last place follows the
    quicksort's steps, not the cube order."""
    # Eight single-pixel colours in eight fine cells, each its own coarse cell pair.
    colours = [(16 * i + 8, 8, 8) for i in range(8)] + [(8, 200, 8)] * 3
    pixels = colours + [(8, 200, 8)] * (12 - len(colours))
    q = rgb_image(core, pixels, (12, 1)).quantize(3, 2)
    idx, pal = qm.octree([p + (255,) for p in pixels], 3, False)
    assert palette_of(q) == [p[:3] for p in pal] and indices_of(q) == idx


# ---- quantize_to_palette ----------------------------------------------------------------


def palette_holder(core, palette_bytes, alpha=None):
    p = core.Image.frombytes("L", (1, 1), b"\x00")
    if alpha is None:
        p.putpalette(palette_bytes)
    else:
        rgba = b"".join(palette_bytes[3 * i:3 * i + 3] + bytes([alpha[i]]) for i in range(len(palette_bytes) // 3))
        p.putpalette(rgba, "RGBA")
    return p


@pytest.mark.parametrize("dither", [False, True])
@pytest.mark.parametrize("size", [(W, H), (1, 12), (12, 1)])
def test_quantize_to_palette_matches_model(core, dither, size):
    w, h = size
    pixels = photo_pixels(7, w, h)
    pal = [(0, 0, 0), (255, 255, 255), (200, 30, 30), (30, 200, 30), (30, 30, 200), (128, 128, 128), (250, 200, 40)]
    pimg = palette_holder(core, bytes(v for p in pal for v in p))
    q = rgb_image(core, pixels, size).quantize(palette=Holder(pimg), dither=dither)
    if dither:
        expected = qm.diffuse(pixels, w, h, qm.nearest_in(pal), pal)
    else:
        expected = [qm.nearest_in(pal)(*p) for p in pixels]
    assert indices_of(q) == expected
    assert q.mode == "P"


def test_quantize_to_palette_keeps_palette_and_alpha(core):
    p = core.Image.frombytes("L", (1, 1), b"\x00")
    p.putpalette(bytes([5, 5, 5, 10, 250, 250, 250, 20]), "RGBA")
    im = rgb_image(core, [(0, 0, 0), (255, 255, 255)], (2, 1))
    q = im.quantize(palette=Holder(p))
    assert indices_of(q) == [0, 1]
    assert q.getpalette_with_input("RGBA") == [5, 5, 5, 10, 250, 250, 250, 20]


def test_quantize_to_palette_without_palette_and_long_palette(core):
    # A palette image whose palette is empty: all indices 0, empty palette.
    empty = core.Image.frombytes("L", (1, 1), b"\x00")
    empty.putpalette(b"")
    q = rgb_image(core, [(1, 2, 3), (200, 200, 200)], (2, 1)).quantize(palette=Holder(empty))
    assert indices_of(q) == [0, 0]
    assert q.getpalette_with_input("RGB") == []


# ---- front end checks, in order ------------------------------------------------------------


def test_quantize_messages_in_check_order(core):
    rgb = rgb_image(core, [(1, 2, 3)] * 4, (2, 2))
    rgba = rgba_image(core, [(1, 2, 3, 4)] * 4, (2, 2))
    lum = core.Image.frombytes("L", (2, 2), b"\x00\x01\x02\x03")
    pal = palette_holder(core, bytes(range(12)))
    cases = [
        (rgb, dict(colors=0), ValueError, "bad number of colors"),
        (rgb, dict(colors=257), ValueError, "bad number of colors"),
        (rgba, dict(colors=0, method=0), ValueError, "bad number of colors"),
        (rgba, dict(method=0), ValueError,
         "Fast Octree (method == 2) and libimagequant (method == 3) are the only valid methods for quantizing RGBA images"),
        (rgba, dict(method=3), ValueError, "dependency required by this method was not enabled at compile time"),
        (rgb, dict(method=3), ValueError, "dependency required by this method was not enabled at compile time"),
        (rgb, dict(kmeans=-1), ValueError, "kmeans must not be negative"),
        (rgb, dict(palette=Holder(rgb)), ValueError, "bad mode for palette image"),
        (rgba, dict(method=2, palette=Holder(pal)), ValueError, "only RGB or L mode images can be quantized to a palette"),
    ]
    for image, kwargs, exc, message in cases:
        with pytest.raises(exc) as info:
            image.quantize(**kwargs)
        assert str(info.value) == message, kwargs


def test_quantize_paths_by_mode_and_method(core):
    rgb = rgb_image(core, random_pixels(11, 16), (4, 4))
    assert len(palette_of(rgb.quantize(256))) == 256
    # Unknown methods fall back to median cut on non-RGBA images.
    assert palette_of(rgb.quantize(8, 7)) == palette_of(rgb.quantize(8, 0))
    # kmeans with a palette image is not checked; a plain number as palette is ignored.
    pal = palette_holder(core, bytes(range(12)))
    assert rgb.quantize(kmeans=-1, palette=Holder(pal)).mode == "P"
    assert rgb.quantize(8, palette=5).mode == "P"
    # "CMYK", "I" and "F" sit in four-byte storage and count as RGBA.
    cmyk = rgb.convert("CMYK")
    with pytest.raises(ValueError, match="Fast Octree"):
        cmyk.quantize(8, 0)
    q = cmyk.quantize(8, 2)
    assert len(q.getpalette_with_input("RGBA")) == 32
    # A "P" image is quantised from its index values read as grey.
    p = core.Image.frombytes("L", (4, 1), bytes([0, 1, 2, 3]))
    p.putpalette(bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9]))
    assert palette_of(p.quantize(2, 0)) == [(2, 2, 2), (0, 0, 0)]
    # The octree ignores kmeans; 16-bit RGBA keeps its alpha in the palette.
    assert palette_of(rgb.quantize(8, 2, 5)) == palette_of(rgb.quantize(8, 2, 0))
    rgba16 = rgba_image(core, random_pixels(12, 16, alpha=True), (4, 4))
    assert rgba16.quantize(4).palette_mode() == "RGBA"
