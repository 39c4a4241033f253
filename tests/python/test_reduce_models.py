"""`Image.reduce` as Python reaches it, at each kernel level (the 512-bit rows
where the processor has them, the x86-64-v3 ones, the baseline), on the CPU
backend and with "simd" active, against numpy models of the averages: 8-bit
boxes ((sum + n / 2) * floor(2^32 / (256 n)) >> 24, colour premultiplied by alpha
for "LA" and "RGBA" and divided back, over long rows of opaque and translucent
stretches too), "F" and "I" boxes summed in their order
(pairs of rows, pairs of columns in the sample type, the groups in f64; edge boxes
sample by sample), 16-bit grey boxes rounded half up."""

import pytest

from simd_differential import on_each_backend

np = pytest.importorskip("numpy")

# 2 x 2 (the halving rows), odd and uneven boxes, one-wide and one-high ones;
# 67 x 41 leaves an edge column and row for most of them.
FACTORS = [(2, 2), (3, 3), (2, 3), (3, 2), (5, 1), (1, 4), (8, 8), (4, 7)]
BYTE_MODES = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "RGBa": 4, "CMYK": 4}
W, H = 67, 41


def boxes(a, fx, fy):
    """(out rows, out cols) of lists: the box of each output pixel."""
    h, w = a.shape[:2]
    return [[a[y:y + fy, x:x + fx] for x in range(0, w, fx)] for y in range(0, h, fy)]


def reduce8(a, fx, fy, alpha):
    a = a.astype(np.int64)
    if alpha:
        a = a.copy()
        a[..., :-1] = (a[..., :-1] * a[..., -1:] + 127) // 255
    out = []
    for row in boxes(a, fx, fy):
        line = []
        for b in row:
            n = b.shape[0] * b.shape[1]
            v = (((b.sum(axis=(0, 1)) + n // 2) * ((1 << 32) // (256 * n))) >> 24) & 255
            if alpha and v[-1] != 0:
                v[:-1] = np.minimum(255, v[:-1] * 255 // v[-1])
            line.append(v)
        out.append(line)
    return np.array(out, dtype=np.uint8)


def reduce_numbers(a, fx, fy, integer):
    """The box sums in their order; no NaN (the C++ tests cover their words)."""
    h, w = a.shape
    ow, oh = -(-w // fx), -(-h // fy)
    out = np.zeros((oh, ow), np.int32 if integer else np.float32)
    add = (lambda p, q: (p.astype(np.int64) + q).astype(np.int32)) if integer else (lambda p, q: p + q)
    for oy in range(oh):
        for ox in range(ow):
            b = a[oy * fy:oy * fy + fy, ox * fx:ox * fx + fx]
            bh, bw = b.shape
            ss = 0.0
            if (bh, bw) == (fy, fx):
                for y in range(0, bh - 1, 2):
                    for x in range(0, bw - 1, 2):
                        ss += float(add(add(add(b[y, x + 1], b[y, x]), b[y + 1, x]), b[y + 1, x + 1]))
                    if bw % 2:
                        ss += float(add(b[y + 1, bw - 1], b[y, bw - 1]))
                if bh % 2:
                    for x in range(0, bw - 1, 2):
                        ss += float(add(b[bh - 1, x + 1], b[bh - 1, x]))
                    if bw % 2:
                        ss += float(b[bh - 1, bw - 1])
            else:
                for v in b.ravel():
                    ss += float(v)
            area = float(bh * bw)
            if integer:
                q = ss / area
                out[oy, ox] = int(q - 0.5) if q < 0 else int(q + 0.5)
            else:
                out[oy, ox] = np.float32((1.0 / area) * ss)
    return out


def reduce16(a, fx, fy):
    out = [[(int(b.sum()) + b.size // 2) // b.size for b in row] for row in boxes(a.astype(np.int64), fx, fy)]
    return np.array(out, dtype=np.uint16)


@pytest.mark.parametrize("mode", BYTE_MODES)
def test_byte_modes(core, kernel_level, mode):
    ch = BYTE_MODES[mode]
    rng = np.random.default_rng(len(mode))
    a = rng.integers(0, 256, (H, W, ch), dtype=np.uint8)
    if ch in (2, 4):
        a[..., -1][rng.random((H, W)) < 0.3] = 255
        a[..., -1][rng.random((H, W)) < 0.1] = 0
    im = core.Image.frombytes(mode, (W, H), a.tobytes())
    for fx, fy in FACTORS:
        got = on_each_backend(core, lambda: im.reduce((fx, fy), None))
        assert got == reduce8(a, fx, fy, mode in ("LA", "RGBA")).tobytes(), (mode, fx, fy, kernel_level)


@pytest.mark.parametrize("mode", ["LA", "RGBA"])
def test_halvings_of_opaque_stretches_beside_translucent_ones(core, kernel_level, mode):
    # Rows long enough for several runs of the halving's vector steps, with
    # stretches of opaque pixels (which the steps may average without
    # premultiplying) beside translucent ones, a lone translucent pixel and a
    # lone transparent one inside opaque stretches, and an odd width and height
    # (an edge column and row of boxes).
    ch = BYTE_MODES[mode]
    rng = np.random.default_rng(13)
    w, h = 1155, 7
    a = rng.integers(0, 256, (h, w, ch), dtype=np.uint8)
    a[:, (np.arange(w) // 300) % 2 == 0, -1] = 255
    a[2, 700, -1] = 254  # in the first row of a pair of rows
    a[5, 250, -1] = 0  # in the second
    im = core.Image.frombytes(mode, (w, h), a.tobytes())
    got = on_each_backend(core, lambda: im.reduce(2, None))
    assert got == reduce8(a, 2, 2, True).tobytes(), (mode, kernel_level)


@pytest.mark.parametrize("mode", ["F", "I"])
def test_number_modes(core, kernel_level, mode):
    rng = np.random.default_rng(7)
    if mode == "F":
        a = (rng.standard_normal((H, W)) * 1e3).astype(np.float32)
        a[rng.random((H, W)) < 0.05] = np.float32(3e38)  # groups past the float range
        a[rng.random((H, W)) < 0.05] = np.float32(-0.0)
    else:
        a = rng.integers(-2**31, 2**31, (H, W), dtype=np.int64).astype(np.int32)  # groups that wrap
    im = core.Image.frombytes(mode, (W, H), a.tobytes())
    for fx, fy in FACTORS:
        got = on_each_backend(core, lambda: im.reduce((fx, fy), None))
        with np.errstate(over="ignore"):  # groups of the largest floats sum to infinity
            want = reduce_numbers(a, fx, fy, mode == "I")
        assert got == want.tobytes(), (mode, fx, fy, kernel_level)


@pytest.mark.parametrize("mode", ["I;16", "I;16L"])
def test_sixteen_bit_grey(core, kernel_level, mode):
    rng = np.random.default_rng(9)
    a = rng.integers(0, 65536, (H, W), dtype=np.uint16)
    a[rng.random((H, W)) < 0.2] = 65535
    im = core.Image.frombytes(mode, (W, H), a.astype("<u2").tobytes())
    for fx, fy in FACTORS:
        got = on_each_backend(core, lambda: im.reduce((fx, fy), None))
        assert got == reduce16(a, fx, fy).astype("<u2").tobytes(), (mode, fx, fy, kernel_level)
