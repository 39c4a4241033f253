"""What the vector backend records for an operation: a table of (operation,
image) to the path and the vector block and tail counts of its record, each call
also giving the CPU backend's outcome, at every kernel level. Plain copies and
permutations of the source's bytes record "native-copy"; the counts that follow
a definition are computed from it (simd_block_counts.py)."""

import pytest

from simd_block_counts import (blur_counts, ceil_div, convolution_counts, float_region_counts, float_resize_counts,
                               integer_region_counts, integer_resize_counts, nearest_counts, rank_counts, reduce_counts,
                               transform_counts)
from simd_differential import cpu_and_simd, number_image, random_image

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
TURN = (0.9, 0.3, 0.5, -0.2, 1.1, 0.25)
PERSPECTIVE = (1, 0.1, 0, 0, 1, 0, 0.001, 0.002)
QUAD = (0, 0, 1, 5, 7, 6, 6, 0)


def fit(core, mode, size, out, f):
    return core.ops_fit(img(core, mode, size), out, f, 0.0, (0.5, 0.5))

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
    # Blurs count their passes whichever sweep ran (the vector one, or the CPU's
    # own for the short windows at some levels).
    ("box blur 2 of 37 x 6 RGB", "BoxBlur", lambda c: img(c, "RGB", (37, 6)).box_blur(2), "vector",
     *blur_counts("RGB", (37, 6), 1)),
    ("box blur 1.5 of 19 x 5 LA", "BoxBlur", lambda c: img(c, "LA", (19, 5)).box_blur(1.5), "vector",
     *blur_counts("LA", (19, 5), 1)),
    ("gaussian blur 5 of 23 x 11 L", "GaussianBlur", lambda c: img(c, "L", (23, 11)).gaussian_blur(5), "vector",
     *blur_counts("L", (23, 11), 3)),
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
     lambda c: c.Image.new("L", (4097, 1), 9).rank_filter(3, 2), "vector", *rank_counts("L", (4097, 1), "RankFilter")),
    ("median of zeros past the bound", "MedianFilter", lambda c: c.Image.new("L", (65, 64)).median_filter(3),
     "vector", *rank_counts("L", (65, 64), "MedianFilter")),
    ("minimum of zeros past the bound", "MinFilter", lambda c: c.Image.new("L", (65537, 1)).min_filter(3),
     "vector", *rank_counts("L", (65537, 1), "MinFilter")),
    ("median of one colour F", "MedianFilter", lambda c: c.Image.new("F", (5, 5), 1.5).median_filter(3),
     "vector", *rank_counts("F", (5, 5), "MedianFilter")),
    # Rank filters count by the operation whichever route ran (a sorting network,
    # the 3 x 3 median's columns, halvings of the value range, or the two passes
    # of an extreme): per row, blocks of 16 pixels of each channel, twice for the
    # minimum and maximum (a horizontal and a vertical pass); "F" 8 samples a block.
    ("maximum 17 of 37 x 6 L", "MaxFilter", lambda c: img(c, "L", (37, 6)).max_filter(17),
     "vector", *rank_counts("L", (37, 6), "MaxFilter")),
    ("median 3 of 37 x 6 L", "MedianFilter", lambda c: img(c, "L", (37, 6)).median_filter(3),
     "vector", *rank_counts("L", (37, 6), "MedianFilter")),
    ("median 9 of 20 x 5 F", "MedianFilter", lambda c: img(c, "F", (20, 5)).median_filter(9),
     "vector", *rank_counts("F", (20, 5), "MedianFilter")),
    ("maximum 3 of 9 x 2 F", "MaxFilter", lambda c: img(c, "F", (9, 2)).max_filter(3),
     "vector", *rank_counts("F", (9, 2), "MaxFilter")),
    ("minimum 3 of 17 x 4 RGB", "MinFilter", lambda c: img(c, "RGB", (17, 4)).min_filter(3),
     "vector", *rank_counts("RGB", (17, 4), "MinFilter")),
    ("median 5 of 33 x 3 LA", "MedianFilter", lambda c: img(c, "LA", (33, 3)).median_filter(5),
     "vector", *rank_counts("LA", (33, 3), "MedianFilter")),
    ("rank of an 11 x 11 window of 21 x 4 RGBA", "RankFilter", lambda c: img(c, "RGBA", (21, 4)).rank_filter(11, 60),
     "vector", *rank_counts("RGBA", (21, 4), "RankFilter")),
    ("rank 0 as a rank filter", "RankFilter", lambda c: img(c, "L", (19, 3)).rank_filter(3, 0),
     "vector", *rank_counts("L", (19, 3), "RankFilter")),
    # Nearest resizes: blocks of 16 // bytes pixels, a row narrower than a block one
    # block, the rest of a wider row tail pixels; "F" and "I" 8 words a block.
    ("nearest RGB 30 x 4 to 12 x 4", "Resize", lambda c: img(c, "RGB", (30, 4)).resize((12, 4), 0),
     "vector", *nearest_counts("RGB", (12, 4))),
    ("nearest L 40 x 3 to 9 x 5", "Resize", lambda c: img(c, "L", (40, 3)).resize((9, 5), 0),
     "vector", *nearest_counts("L", (9, 5))),
    ("nearest RGBA doubling 5 x 2 to 10 x 4", "Resize", lambda c: img(c, "RGBA", (5, 2)).resize((10, 4), 0),
     "vector", *nearest_counts("RGBA", (10, 4))),
    ("nearest F 7 x 3 to 17 x 2", "Resize", lambda c: img(c, "F", (7, 3)).resize((17, 2), 0),
     "vector", *nearest_counts("F", (17, 2))),
    ("nearest I 7 x 3 to 5 x 4", "Resize", lambda c: img(c, "I", (7, 3)).resize((5, 4), 0),
     "vector", *nearest_counts("I", (5, 4))),
    ("nearest fit of LA", "Fit", lambda c: fit(c, "LA", (30, 11), (12, 4), 0),
     "vector", *nearest_counts("LA", (12, 4))),
    # Filtered "F" and "I" resizes: the passes the operation defines, 8 words a
    # block, whichever route ran (a tall source resized in height first, a uniform
    # image repeated, the CPU's register kernels at the wide levels).
    ("F 1 x 500 to 3 x 100", "Resize", lambda c: img(c, "F", (1, 500)).resize((3, 100), 2),
     "vector", *float_resize_counts((1, 500), (3, 100))),
    ("F keeping the height", "Resize", lambda c: img(c, "F", (13, 9)).resize((5, 9), 3),
     "vector", *float_resize_counts((13, 9), (5, 9))),
    ("F keeping the width", "Resize", lambda c: img(c, "F", (13, 9)).resize((13, 4), 3),
     "vector", *float_resize_counts((13, 9), (13, 4))),
    ("F box halving", "Resize", lambda c: img(c, "F", (16, 6)).resize((8, 3), 4),
     "vector", *float_resize_counts((16, 6), (8, 3))),
    ("uniform F", "Resize", lambda c: number_image(c, "F", (9, 7), [2.5] * 63).resize((4, 13), 3),
     "vector", *float_resize_counts((9, 7), (4, 13))),
    # An "F" resize of no pixels: the zero words in batches of 8.
    ("F from no pixels", "Resize", lambda c: c.Image.new("F", (0, 3)).resize((5, 3), 2),
     "vector", ceil_div(5 * 3, 8), 0),
    ("I 30 x 9 to 13 x 5", "Resize", lambda c: img(c, "I", (30, 9)).resize((13, 5), 2),
     "vector", *integer_resize_counts((30, 9), (13, 5))),
    ("I keeping the width", "Resize", lambda c: img(c, "I", (12, 4)).resize((12, 9), 4),
     "vector", *integer_resize_counts((12, 4), (12, 9))),
    ("filtered fit of F", "Fit", lambda c: fit(c, "F", (30, 20), (12, 8), 2),
     "vector", *float_region_counts(20, (12, 8), True, True)),
    ("filtered fit of I", "Fit", lambda c: fit(c, "I", (30, 20), (12, 8), 2),
     "vector", *integer_region_counts((12, 8))),
    # Filtered region resizes of 8-bit layouts count both passes, also a pass the
    # region does not need.
    ("filtered fit of RGB", "Fit", lambda c: fit(c, "RGB", (30, 20), (12, 8), 2),
     "vector", *convolution_counts(20, (12, 8))),
    ("filtered fit of L keeping the height", "Fit", lambda c: fit(c, "L", (30, 20), (15, 20), 2),
     "vector", *convolution_counts(20, (15, 20))),
    # Reductions: 8-bit layouts 8 pixels a block per output row (a narrower row one
    # block, the rest tail pixels); "F" and "I", and an all-zero 8-bit source of
    # up to 65,536 pixels (answered without sums), the output in batches of 8.
    ("reduce of 26 x 8 L", "Reduce", lambda c: img(c, "L", (26, 8)).reduce((2, 2), None),
     "vector", *reduce_counts("L", (13, 4))),
    ("reduce of 10 x 8 RGBA", "Reduce", lambda c: img(c, "RGBA", (10, 8)).reduce((2, 2), None),
     "vector", *reduce_counts("RGBA", (5, 4))),
    ("reduce of zeros at the bound", "Reduce", lambda c: c.Image.new("RGB", (256, 256)).reduce((2, 2), None),
     "vector", *reduce_counts("RGB", (128, 128), all_zero_small=True)),
    ("reduce of zeros past the bound", "Reduce", lambda c: c.Image.new("RGB", (257, 256)).reduce((2, 2), None),
     "vector", *reduce_counts("RGB", (129, 128))),
    ("reduce of 17 x 5 F", "Reduce", lambda c: img(c, "F", (17, 5)).reduce((3, 2), None),
     "vector", *reduce_counts("F", (6, 3))),
    ("reduce of 9 x 9 I", "Reduce", lambda c: img(c, "I", (9, 9)).reduce((2, 2), None),
     "vector", *reduce_counts("I", (5, 5))),
    # Transforms: affine nearest rows in blocks of 16 // bytes pixels, perspective
    # and quad rows 8 pixels a block (the last block of a row partial); affine
    # bilinear 8 pixels a block, a narrower row one block, the rest tail pixels.
    ("bilinear affine to 13 x 3", "Transform", lambda c: img(c, "RGB", (9, 9)).transform((13, 3), 0, TURN, 2),
     "vector", *transform_counts("affine bilinear", "RGB", (13, 3))),
    ("bilinear affine to 5 x 4", "Transform", lambda c: img(c, "LA", (9, 9)).transform((5, 4), 0, TURN, 2),
     "vector", *transform_counts("affine bilinear", "LA", (5, 4))),
    ("nearest affine to 12 x 3", "Transform", lambda c: img(c, "RGB", (9, 9)).transform((12, 3), 0, TURN, 0),
     "vector", *transform_counts("affine nearest", "RGB", (12, 3))),
    ("nearest affine to 17 x 2", "Transform", lambda c: img(c, "LA", (9, 9)).transform((17, 2), 0, TURN, 0),
     "vector", *transform_counts("affine nearest", "LA", (17, 2))),
    ("perspective to 20 x 3", "Transform", lambda c: img(c, "L", (9, 9)).transform((20, 3), 2, PERSPECTIVE, 0),
     "vector", *transform_counts("projective nearest", "L", (20, 3))),
    ("quad to 7 x 2", "Transform", lambda c: img(c, "RGBA", (9, 9)).transform((7, 2), 3, QUAD, 0),
     "vector", *transform_counts("projective nearest", "RGBA", (7, 2))),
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
