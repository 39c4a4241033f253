"""What the vector backend records for an operation: a table of (operation,
image) to the path and the vector block and tail counts of its record, each call
also giving the CPU backend's outcome. Plain copies and permutations of the
source's bytes record "native-copy"."""

import pytest

from simd_differential import cpu_and_simd, random_image

pytestmark = pytest.mark.usefixtures("needs_simd")


class Band:
    """An outside image object carrying a native band, as the Python layer passes it."""

    def __init__(self, image):
        self._native_image = image

    def load(self):
        pass


def img(core, mode, size, seed=1):
    return random_image(core, mode, size, seed)


def box(im, side):
    """A box filter of the given side, which changes a random image."""
    return im.kernel_filter([1] * (side * side), side * side, 0, (side, side))


def empty(core, mode="L"):
    return core.Image.new(mode, (0, 3), 0)


LUT = [0.1 * i for i in range(24)]

# (name, key, build, path, vector blocks, tail)
CASES = [
    # One band: blocks of 16 / bands whole pixels (four-byte lanes for four
    # bands) over the image as one run, the rest as tail pixels.
    ("band of 16 RGB pixels", "ExtractBand", lambda c: img(c, "RGB", (16, 1)).getchannel(2), "vector", 3, 1),
    ("band of 10 RGB pixels", "ExtractBand", lambda c: img(c, "RGB", (10, 1)).getchannel(0), "vector", 2, 0),
    ("band of 7 x 3 RGBA pixels", "ExtractBand", lambda c: img(c, "RGBA", (7, 3)).getchannel(3), "vector", 5, 1),
    ("band of 9 x 2 LA pixels", "ExtractBand", lambda c: img(c, "LA", (9, 2)).getchannel(1), "vector", 2, 2),
    # Merging moves bytes: blocks of 16, 8, 4, 4 pixels, tail in bytes.
    ("merge of three 5-pixel bands", "Merge",
     lambda c: c.image_merge("RGB", [Band(img(c, "L", (5, 1), k)) for k in range(3)]), "native-copy", 1, 3),
    ("merge of two 17 x 2 bands", "Merge",
     lambda c: c.image_merge("LA", [Band(img(c, "L", (17, 2), k)) for k in range(2)]), "native-copy", 4, 4),
    # Grey to grey is a copy; the other layouts 8 pixels a block.
    ("grayscale of L", "Grayscale", lambda c: c.ops_grayscale(img(c, "L", (17, 3))), "native-copy", 4, 0),
    ("grayscale of RGB", "Grayscale", lambda c: c.ops_grayscale(img(c, "RGB", (5, 3))), "vector", 2, 0),
    # Four groups of four pixels for each 16 grey bytes, every group counted.
    ("colorize of one pixel", "Colorize",
     lambda c: c.ops_colorize(img(c, "L", (1, 1)), (1, 2, 3), (250, 240, 10), None, 0, 127, 255), "vector", 4, 0),
    ("colorize of 17 x 2 pixels", "Colorize",
     lambda c: c.ops_colorize(img(c, "L", (17, 2)), (1, 2, 3), (250, 240, 10), None, 0, 127, 255), "vector", 12, 0),
    # Blocks of eight pixels; the last pixels are not counted.
    ("3D table of 9 pixels", "Color3DLut", lambda c: img(c, "RGB", (9, 1)).color3dlut((2, 2, 2), LUT, 3, None),
     "vector", 1, 0),
    ("3D table of 5 x 5 pixels", "Color3DLut", lambda c: img(c, "RGB", (5, 5)).color3dlut((2, 2, 2), LUT, 3, None),
     "vector", 3, 0),
    # Every result row filled and every source row copied, or one copy without a border.
    ("expand by 1", "Expand", lambda c: c.ops_expand(img(c, "L", (5, 3)), 1, 0), "native-copy", 8, 50),
    ("expand by 0", "Expand", lambda c: c.ops_expand(img(c, "RGB", (5, 3)), 0, 0), "native-copy", 3, 13),
    # Plain copies where the operation leaves the image as it is.
    ("transpose", "Transpose", lambda c: img(c, "RGB", (20, 2)).transpose(0), "native-copy", 12, 8),
    ("flip", "Flip", lambda c: c.ops_flip(img(c, "RGBA", (5, 4))), "native-copy", 8, 16),
    ("mirror", "Mirror", lambda c: c.ops_mirror(img(c, "L", (17, 1))), "native-copy", 2, 1),
    ("3x3 filter of a 2-pixel-wide image", "Filter3x3",
     lambda c: img(c, "L", (2, 9)).kernel_filter([1] * 9, 9, 0, (3, 3)), "native-copy", 2, 2),
    ("box blur of one colour", "BoxBlur", lambda c: c.Image.new("L", (20, 20), 100).box_blur(2), "native-copy", 25, 0),
    ("gaussian blur of radius 0", "GaussianBlur", lambda c: img(c, "L", (17, 3)).gaussian_blur(0), "native-copy", 4, 3),
    ("add of empty images", "Add", lambda c: c.chops_add(empty(c), empty(c), 1.0, 0.0), "native-copy", 0, 0),
    ("scaled add of empty images", "Add", lambda c: c.chops_add(empty(c), empty(c), 2.0, 1.0), "native-copy", 0, 0),
    ("multiply of empty images", "Multiply", lambda c: c.chops_multiply(empty(c), empty(c)), "native-copy", 0, 0),
    ("blend of empty images", "BlendModule", lambda c: c.image_blend(empty(c), empty(c), 0.5), "native-copy", 0, 0),
    # Rank filters of one colour (up to 4,096 pixels) and, for the minimum and
    # maximum, of zeros (up to 65,536 pixels) give the input back: a copy.
    ("median of one colour", "MedianFilter",
     lambda c: c.Image.new("RGB", (20, 20), (5, 6, 7)).median_filter(3), "native-copy", 75, 0),
    ("rank of one colour at the bound", "RankFilter",
     lambda c: c.Image.new("L", (64, 64), 9).rank_filter(5, 3), "native-copy", 256, 0),
    ("large window of one colour", "RankFilter",
     lambda c: c.Image.new("LA", (3, 5), (9, 200)).rank_filter(11, 70), "native-copy", 2, 14),
    ("minimum of one colour", "MinFilter",
     lambda c: c.Image.new("RGBA", (7, 3), (1, 2, 3, 4)).min_filter(5), "native-copy", 6, 4),
    ("maximum of zeros at the bound", "MaxFilter", lambda c: c.Image.new("LA", (256, 256)).max_filter(3),
     "native-copy", 8192, 0),
    ("rank of one colour past the bound", "RankFilter",
     lambda c: c.Image.new("L", (4097, 1), 9).rank_filter(3, 2), "vector", 257, 1),
    ("median of zeros past the bound", "MedianFilter", lambda c: c.Image.new("L", (65, 64)).median_filter(3),
     "vector", 320, 64),
    ("minimum of zeros past the bound", "MinFilter", lambda c: c.Image.new("L", (65537, 1)).min_filter(3),
     "vector", 4097, 1),
    ("median of one colour F", "MedianFilter", lambda c: c.Image.new("F", (5, 5), 1.5).median_filter(3),
     "vector", 10, 5),
    # 3x3 and 5x5 filters: 8-lane blocks over the interior rows and columns, no
    # tail. "I" one sample a lane; 2 and 4 bytes a pixel packed, 8 / bytes pixels a
    # block; 1 and 3 bytes a pixel each channel on its own, 8 pixels a block.
    ("3x3 filter of 10 x 4 L", "Filter3x3", lambda c: box(img(c, "L", (10, 4)), 3), "vector", 1 * 1 * 2, 0),
    ("3x3 filter of 12 x 5 L", "Filter3x3", lambda c: box(img(c, "L", (12, 5)), 3), "vector", 1 * 2 * 3, 0),
    ("3x3 filter of 9 x 3 LA", "Filter3x3", lambda c: box(img(c, "LA", (9, 3)), 3), "vector", 2 * 1, 0),
    ("3x3 filter of 11 x 4 RGB", "Filter3x3", lambda c: box(img(c, "RGB", (11, 4)), 3), "vector", 3 * 2 * 2, 0),
    ("3x3 filter of 7 x 3 RGBA", "Filter3x3", lambda c: box(img(c, "RGBA", (7, 3)), 3), "vector", 3 * 1, 0),
    ("3x3 filter of 6 x 4 RGBX", "Filter3x3", lambda c: box(img(c, "RGBX", (6, 4)), 3), "vector", 2 * 2, 0),
    ("3x3 filter of 12 x 4 I", "Filter3x3", lambda c: box(img(c, "I", (12, 4)), 3), "vector", 2 * 2, 0),
    ("5x5 filter of 13 x 6 L", "Filter5x5", lambda c: box(img(c, "L", (13, 6)), 5), "vector", 1 * 2 * 2, 0),
    ("5x5 filter of 5 x 5 RGB", "Filter5x5", lambda c: box(img(c, "RGB", (5, 5)), 5), "vector", 3 * 1 * 1, 0),
    ("5x5 filter of 10 x 7 LA", "Filter5x5", lambda c: box(img(c, "LA", (10, 7)), 5), "vector", 2 * 3, 0),
    ("5x5 filter of 9 x 5 RGBA", "Filter5x5", lambda c: box(img(c, "RGBA", (9, 5)), 5), "vector", 3 * 1, 0),
    ("5x5 filter of 14 x 6 I", "Filter5x5", lambda c: box(img(c, "I", (14, 6)), 5), "vector", 2 * 2, 0),
    # Conversions over the image as one run of n pixels, the tail in a zero-padded
    # block: 4 pixels a block to "CMYK"; 8 to "HSV", "YCbCr", "I", "F", from 16-bit
    # grey and from colour to "L" or "LA"; otherwise 16 // (wider pixel) pixels.
    ("convert 1 x 1 RGB to L", "Convert", lambda c: img(c, "RGB", (1, 1)).convert("L"), "vector", 1, 0),
    ("convert 9 x 2 RGB to L", "Convert", lambda c: img(c, "RGB", (9, 2)).convert("L"), "vector", 3, 0),
    ("convert 5 x 3 RGBA to LA", "Convert", lambda c: img(c, "RGBA", (5, 3)).convert("LA"), "vector", 2, 0),
    ("convert 9 x 1 RGBX to LA", "Convert", lambda c: img(c, "RGBX", (9, 1)).convert("LA"), "vector", 2, 0),
    ("convert 7 x 1 L to RGBA", "Convert", lambda c: img(c, "L", (7, 1)).convert("RGBA"), "vector", 2, 0),
    ("convert 17 x 2 L to LA", "Convert", lambda c: img(c, "L", (17, 2)).convert("LA"), "vector", 5, 0),
    ("convert 5 x 3 LA to L", "Convert", lambda c: img(c, "LA", (5, 3)).convert("L"), "vector", 2, 0),
    ("convert 6 x 1 LA to RGB", "Convert", lambda c: img(c, "LA", (6, 1)).convert("RGB"), "vector", 2, 0),
    ("convert 11 x 1 L to RGB", "Convert", lambda c: img(c, "L", (11, 1)).convert("RGB"), "vector", 3, 0),
    ("convert 6 x 2 RGB to RGBA", "Convert", lambda c: img(c, "RGB", (6, 2)).convert("RGBA"), "vector", 3, 0),
    ("convert 11 x 1 RGBA to RGB", "Convert", lambda c: img(c, "RGBA", (11, 1)).convert("RGB"), "vector", 3, 0),
    ("convert 9 x 1 RGB to CMYK", "Convert", lambda c: img(c, "RGB", (9, 1)).convert("CMYK"), "vector", 3, 0),
    ("convert 5 x 1 L to CMYK", "Convert", lambda c: img(c, "L", (5, 1)).convert("CMYK"), "vector", 2, 0),
    ("convert 9 x 1 RGB to YCbCr", "Convert", lambda c: img(c, "RGB", (9, 1)).convert("YCbCr"), "vector", 2, 0),
    ("convert 17 x 1 L to YCbCr", "Convert", lambda c: img(c, "L", (17, 1)).convert("YCbCr"), "vector", 3, 0),
    ("convert 3 x 3 RGBA to HSV", "Convert", lambda c: img(c, "RGBA", (3, 3)).convert("HSV"), "vector", 2, 0),
    ("convert 17 x 1 L to HSV", "Convert", lambda c: img(c, "L", (17, 1)).convert("HSV"), "vector", 3, 0),
    ("convert 9 x 1 RGB to I", "Convert", lambda c: img(c, "RGB", (9, 1)).convert("I"), "vector", 2, 0),
    ("convert 3 x 3 LA to I", "Convert", lambda c: img(c, "LA", (3, 3)).convert("I"), "vector", 2, 0),
    ("convert 8 x 2 L to F", "Convert", lambda c: img(c, "L", (8, 2)).convert("F"), "vector", 2, 0),
    ("convert 9 x 1 I;16 to L", "Convert", lambda c: img(c, "I;16", (9, 1)).convert("L"), "vector", 2, 0),
    ("convert 4 x 1 I;16 to LA", "Convert", lambda c: img(c, "I;16", (4, 1)).convert("LA"), "vector", 1, 0),
    ("convert 10 x 1 I;16 to RGBA", "Convert", lambda c: img(c, "I;16", (10, 1)).convert("RGBA"), "vector", 2, 0),
    ("convert 17 x 1 I;16B to RGB", "Convert", lambda c: img(c, "I;16B", (17, 1)).convert("RGB"), "vector", 3, 0),
]


@pytest.mark.parametrize("name,key,build,path,blocks,tail", CASES, ids=[c[0] for c in CASES])
def test_recorded_path_and_counts(core, vector_level, name, key, build, path, blocks, tail):
    _, record = cpu_and_simd(core, lambda: build(core))
    assert record["actual_backend"] == "simd", record
    (op,) = [r for r in record["operation_telemetry"] if r["operation"] == key]
    assert (op["path"], op["vector_block_count"], op["scalar_tail_count"]) == (path, blocks, tail)


def test_add_on_an_empty_intermediate_is_a_copy(core):
    """An Add that changes the batch's own (empty) intermediate in place."""
    im = empty(core)
    _, record = cpu_and_simd(core, lambda: core.chops_add(core.ops_invert(im), empty(core), 1.0, 0.0))
    assert [(r["operation"], r["path"]) for r in record["operation_telemetry"]][-1] == ("Add", "native-copy")
