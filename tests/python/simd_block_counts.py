"""The vector block counts the vector backend documents for its convolutions,
conversions, rank filters, resizes, reductions and transforms, written out from
their block shapes so that tests check the record against the definition rather
than against the kernels' own arithmetic."""

CHANNELS = {"1": 1, "P": 1, "PA": 2, "L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "RGBa": 4, "RGBX": 4, "CMYK": 4,
            "YCbCr": 3, "HSV": 3, "I": 4, "F": 4, "I;16": 1, "I;16B": 1}


def ceil_div(a, b):
    return -(-a // b)


def filter_blocks(mode, size, side):
    """A 3x3 or 5x5 filter over an image with an interior: per interior row, 8-lane
    blocks of interior columns, "I" one sample a lane; 2 and 4 bytes a pixel packed
    (8 / c pixels a block); 1 and 3 bytes a pixel one channel at a time."""
    w, h = size
    columns, rows = w - (side - 1), h - (side - 1)
    c = CHANNELS[mode]
    if mode == "I":
        return ceil_div(columns, 8) * rows
    if c in (2, 4):
        return ceil_div(columns, 8 // c) * rows
    return c * ceil_div(columns, 8) * rows


def convert_blocks(mode, size, target):
    """A conversion of width x height pixels, each kind in its own block size: 4
    pixels for "CMYK"; 8 for "HSV", "YCbCr", "I", "F", 16-bit grey narrowing and
    the luma of a colour source; otherwise a 16-byte shuffle holding 16 // (the
    wider of the source and target pixel) pixels."""
    n = size[0] * size[1]
    if mode in ("I;16", "I;16B"):
        return ceil_div(n, 8)
    if target == "CMYK":
        return ceil_div(n, 4)
    if target in ("HSV", "YCbCr", "I", "F"):
        return ceil_div(n, 8)
    s, d = CHANNELS[mode], CHANNELS[target]
    if s >= 3 and target in ("L", "LA"):
        return ceil_div(n, 8)
    return ceil_div(n, 16 // max(s, d))


def rank_counts(mode, size, key):
    """A rank filter: "F" rows in blocks of 8 samples; the 8-bit layouts each
    channel of each row in blocks of 16 pixels, one pass for a median or other
    rank, a horizontal and a vertical pass for the minimum and maximum. No tail."""
    w, h = size
    if mode == "F":
        return ceil_div(w, 8) * h, 0
    one_pass = h * CHANNELS[mode] * ceil_div(w, 16)
    return (2 if key in ("MinFilter", "MaxFilter") else 1) * one_pass, 0


def blur_counts(mode, size, passes):
    """A box blur of `passes` passes each way (a Gaussian blur three): every pass
    along the rows and every pass down the columns counts each row's bytes in
    16-byte blocks, the last partial block also as tail bytes."""
    w, h = size
    row = w * CHANNELS[mode]
    return 2 * passes * h * ceil_div(row, 16), 2 * passes * h * (row % 16)


def eight_pixel_rows(width, rows):
    """Rows in blocks of 8 pixels: a row narrower than 8 is one block, a wider
    row's last width mod 8 pixels are tail pixels."""
    if width < 8:
        return rows, 0
    return width // 8 * rows, width % 8 * rows


def nearest_counts(mode, out):
    """A nearest resize to `out`: "F" and "I" rows in blocks of 8 words (the last
    partial); 1 to 4 bytes a pixel in blocks of 16 // bytes pixels, a row narrower
    than a block one block, a wider row's last pixels tail pixels."""
    w, h = out
    if mode in ("F", "I"):
        return ceil_div(w, 8) * h, 0
    block = 16 // CHANNELS[mode]
    if w < block:
        return h, 0
    return w // block * h, w % block * h


def float_resize_counts(src, out):
    """A filtered "F" resize: the horizontal pass over every source row (counted
    when the width is kept too), the vertical pass over the output rows unless the
    height is kept; rows in blocks of 8 words. A source more than 100 times
    taller than wide losing height (and changing width) is resized in height first
    and then in width, each step counted so."""
    (w, h), (tw, th) = src, out

    def passes(sh, tw, th):
        return ceil_div(tw, 8) * sh + (ceil_div(tw, 8) * th if th != sh else 0)

    if tw != w and th < h and 100 * w < h:
        return passes(h, w, th) + passes(th, tw, th), 0
    return passes(h, tw, th), 0


def integer_resize_counts(src, out):
    """A filtered "I" resize: both passes always, rows in blocks of 8 words."""
    return ceil_div(out[0], 8) * (src[1] + out[1]), 0


def reduce_counts(mode, out, all_zero_small=False):
    """A reduction to `out`: the 8-bit layouts in eight_pixel_rows; "F" and "I",
    and the zeros of an all-zero 8-bit source of at most 65,536 pixels, the
    output pixels in batches of 8 across row ends (a partial batch counted)."""
    if mode in ("F", "I") or all_zero_small:
        return ceil_div(out[0] * out[1], 8), 0
    return eight_pixel_rows(*out)


def transform_counts(kind, mode, out):
    """A transform to `out`: affine nearest rows in blocks of 16 // bytes pixels
    and perspective or quad nearest rows in blocks of 8 (the last block of a row
    partial, no tail); affine bilinear in eight_pixel_rows."""
    w, h = out
    if kind == "affine nearest":
        return ceil_div(w, 16 // CHANNELS[mode]) * h, 0
    if kind == "projective nearest":
        return ceil_div(w, 8) * h, 0
    return eight_pixel_rows(w, h)


def float_region_counts(src_h, out, horizontal, vertical):
    """A filtered "F" region resize: each pass the region needs, the horizontal
    one over the source rows, the vertical one over the output rows, rows in
    blocks of 8 words."""
    w, h = out
    return ceil_div(w, 8) * ((src_h if horizontal else 0) + (h if vertical else 0)), 0


def integer_region_counts(out):
    """A filtered "I" region resize: the output rows in blocks of 8 words."""
    return ceil_div(out[0], 8) * out[1], 0


def convolution_counts(src_h, out):
    """A filtered resize of an 8-bit layout, whole image or region: both passes
    (the source rows and the output rows) in eight_pixel_rows."""
    return eight_pixel_rows(out[0], src_h + out[1])
