"""Nearest-neighbour resizes and the axis-swapping moves (quarter turns,
transposes) of the CPU backend, from Python, at the level the processor offers
and at the baseline: every mode against the index maps read pixel by pixel, over
enlargements by whole and broken factors, shrinks, regions, odd sizes and
one-pixel-wide or -high pictures, large enough for the vector blocks and tiles
and their edges."""

import math

import pytest

MODES = ["1", "L", "P", "LA", "I;16", "RGB", "RGBA", "CMYK", "I", "F"]


def noise(core, mode, size, seed):
    """Pseudo-random pixels ("F" values finite; "1" from grey noise)."""
    w, h = size
    made = "L" if mode == "1" else mode
    bpp = len(core.Image.new(made, (1, 1)).tobytes_unpacked())
    state = seed * 2654435761 & 0xFFFFFFFF
    data = bytearray(w * h * bpp)
    for i in range(len(data)):
        state = (state * 1103515245 + 12345) & 0xFFFFFFFF
        data[i] = state >> 24
    if mode == "F":
        data[3::4] = bytes(b & 0x3F for b in data[3::4])
    im = core.Image.frombytes(made, size, bytes(data))
    return im.convert("1") if mode == "1" else im


def column_map(n_in, n_out):
    """The nearest column walk: positions added up from step / 2, truncated,
    kept inside the source."""
    step = n_in / n_out
    z, out = step * 0.5, []
    for _ in range(n_out):
        out.append(min(int(z), n_in - 1))
        z = step + z
    return out


def row_map(n_in, n_out):
    step = n_in / n_out
    t, out = step * 0.5, []
    for _ in range(n_out):
        out.append(int(t) if t < n_in else n_in - 1)
        t = step + t
    return out


def integer_map(n_in, n_out):
    """"I" pictures: each position on its own from (i + 0.5) in / out."""
    return [min(max(math.floor(((i + 0.5) * n_in) / n_out), 0), n_in - 1) for i in range(n_out)]


def box_map(n_in, n_out, b0, b1):
    """A region's walk: from its start, floored, clamped to the source."""
    import struct
    f0, f1 = (struct.unpack("f", struct.pack("f", v))[0] for v in (b0, b1))
    d = struct.unpack("f", struct.pack("f", f1 - f0))[0]
    step = d / n_out
    p, out = step * 0.5 + f0, []
    for _ in range(n_out):
        out.append(min(max(math.floor(p), 0), n_in - 1))
        p = p + step
    return out


def expected(image, cols, rows):
    w, _ = image.size
    data = image.tobytes_unpacked()
    bpp = len(data) // (w * image.size[1])
    src_rows = [data[y * w * bpp:(y + 1) * w * bpp] for y in range(image.size[1])]
    out = bytearray()
    for sy in rows:
        r = src_rows[sy]
        out += b"".join(r[x * bpp:(x + 1) * bpp] for x in cols)
    return bytes(out)


RESIZES = [
    ((37, 23), (74, 46)),     # x2
    ((40, 9), (120, 27)),     # x3
    ((50, 30), (75, 45)),     # x1.5
    ((33, 17), (301, 19)),    # wide, the rows nearly kept
    ((7, 5), (7, 41)),        # columns kept, rows repeated eight times and more
    ((1, 9), (13, 18)),       # one column
    ((9, 1), (18, 5)),        # one row
    ((101, 45), (40, 17)),    # shrink
    ((200, 3), (203, 7)),     # nearly the same width
]


@pytest.mark.parametrize("mode", MODES)
def test_nearest_resize_follows_the_index_maps(core, cpu_level, backend_state, mode):
    core.disable_backend("simd")
    maps = integer_map if mode == "I" else None
    for k, (size, out_size) in enumerate(RESIZES):
        im = noise(core, mode, size, k + 1)
        got = im.resize(out_size, 0)
        assert got.mode == mode and got.size == out_size
        if maps:
            cols, rows = maps(size[0], out_size[0]), maps(size[1], out_size[1])
        else:
            cols, rows = column_map(size[0], out_size[0]), row_map(size[1], out_size[1])
        assert got.tobytes_unpacked() == expected(im, cols, rows), (mode, size, out_size)


@pytest.mark.parametrize("mode", ["L", "RGB", "RGBA", "F", "I;16"])
def test_nearest_resize_of_a_region_follows_its_walk(core, cpu_level, backend_state, mode):
    core.disable_backend("simd")
    im = noise(core, mode, (60, 40), 9)
    for out_size, box in [((131, 77), (12, 3, 51, 39)), ((45, 90), (0, 0, 17, 40)), ((97, 61), (1, 1, 59, 40)),
                          ((20, 15), (5, 2, 55, 37))]:
        got = im.resize(out_size, 0, box)
        cols = box_map(60, out_size[0], box[0], box[2])
        rows = box_map(40, out_size[1], box[1], box[3])
        assert got.tobytes_unpacked() == expected(im, cols, rows), (mode, out_size, box)


TRANSPOSE_REF = {
    2: lambda w, h, x, y: (w - 1 - y, x),
    4: lambda w, h, x, y: (y, h - 1 - x),
    5: lambda w, h, x, y: (y, x),
    6: lambda w, h, x, y: (w - 1 - y, h - 1 - x),
}

# Full tiles and every kind of edge: for one-byte pixels a tile is 16 source
# columns by 64 rows and a band 128 columns; for three-byte ones 4 by 64, and 64.
SWAP_SIZES = [(1, 1), (1, 37), (37, 1), (2, 3), (17, 65), (65, 17), (131, 70), (70, 131), (129, 129)]


@pytest.mark.parametrize("mode", MODES)
def test_quarter_turns_and_transposes_follow_their_maps(core, cpu_level, backend_state, mode):
    core.disable_backend("simd")
    for k, (w, h) in enumerate(SWAP_SIZES):
        im = noise(core, mode, (w, h), 40 + k)
        data = im.tobytes_unpacked()
        bpp = len(data) // (w * h)
        for method, ref in TRANSPOSE_REF.items():
            out = im.transpose(method)
            assert out.size == (h, w) and out.mode == mode
            want = bytearray()
            for y in range(w):
                for x in range(h):
                    sx, sy = ref(w, h, x, y)
                    want += data[(sy * w + sx) * bpp:(sy * w + sx + 1) * bpp]
            assert out.tobytes_unpacked() == bytes(want), (mode, w, h, method)
        assert im.rotate(90, 0, True).tobytes_unpacked() == im.transpose(2).tobytes_unpacked()
        assert im.rotate(270, 0, True).tobytes_unpacked() == im.transpose(4).tobytes_unpacked()
