"""The vector block counts the vector backend documents for its convolutions and
conversions, written out from their block shapes so that tests check the record
against the definition rather than against the kernels' own arithmetic."""

CHANNELS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "RGBa": 4, "RGBX": 4, "CMYK": 4, "YCbCr": 3, "HSV": 3,
            "I": 4, "F": 4, "I;16": 1, "I;16B": 1}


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
