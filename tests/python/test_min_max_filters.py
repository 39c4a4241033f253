"""min_filter and max_filter (and rank_filter at its first and last rank) on 8-bit
images against a plain reference: the extreme of each channel over the
size x size window, the edge pixels repeated. The cases reach the three-row
pass, the direct pass of windows up to seven rows, the strip pass of taller
windows, windows wider or taller than the image, and one-row and one-column
images, at every clone level the processor offers."""

import random

import pytest

BANDS = {"L": 1, "LA": 2, "RGB": 3, "RGBA": 4, "CMYK": 4}


def reference(data, w, h, bands, size, pick):
    half = size // 2
    out = bytearray(len(data))
    for y in range(h):
        rows = [min(max(y + d, 0), h - 1) for d in range(-half, half + 1)]
        for x in range(w):
            cols = [min(max(x + d, 0), w - 1) for d in range(-half, half + 1)]
            for c in range(bands):
                out[(y * w + x) * bands + c] = pick(data[(r * w + q) * bands + c] for r in rows for q in cols)
    return bytes(out)


CASES = [
    # mode, (w, h), window
    ("L", (37, 23), 3),
    ("RGB", (19, 11), 3),
    ("RGBA", (1, 9), 3),
    ("LA", (9, 1), 3),
    ("CMYK", (2, 2), 3),
    ("L", (23, 17), 5),
    ("RGB", (13, 29), 9),
    ("L", (40, 31), 11),
    ("RGB", (6, 25), 13),
    ("LA", (5, 3), 7),
    ("RGBA", (11, 12), 7),
    ("L", (4, 40), 21),
]


@pytest.mark.parametrize("mode,size,window", CASES)
def test_min_max_match_the_window_extremes(core, cpu_level, mode, size, window):
    w, h = size
    bands = BANDS[mode]
    rng = random.Random(f"{mode}{size}{window}")
    # Runs of equal samples and the byte ends among the noise.
    data = bytes(rng.choice((0, 255, 7, rng.randrange(256))) for _ in range(w * h * bands))
    image = core.Image.frombytes(mode, size, data)
    low = reference(data, w, h, bands, window, min)
    high = reference(data, w, h, bands, window, max)
    for result, want in ((image.min_filter(window), low), (image.max_filter(window), high),
                         (image.rank_filter(window, 0), low), (image.rank_filter(window, window * window - 1), high)):
        assert result.mode == mode
        assert result.size == size
        assert result.tobytes_unpacked() == want


def test_large_image_on_the_pool_matches_the_reference(core):
    # Over the pool's threshold (2^18 pixels): rows split among threads, the strip
    # pass over several strips.
    w, h = 700, 400
    rng = random.Random(3)
    data = rng.randbytes(w * h * 3)
    image = core.Image.frombytes("RGB", (w, h), data)
    for window in (3, 11):
        for method, pick in (("min_filter", min), ("max_filter", max)):
            got = getattr(image, method)(window).tobytes_unpacked()
            # Checked on a band of rows at the top, the middle and the bottom
            # (the reference is slow in Python).
            for y0 in (0, 197, h - 6):
                band = range(y0, y0 + 6)
                want = reference_rows(data, w, h, 3, window, pick, band)
                assert got[y0 * w * 3:(y0 + 6) * w * 3] == want, (method, window, y0)


def reference_rows(data, w, h, bands, size, pick, rows_wanted):
    half = size // 2
    out = bytearray()
    for y in rows_wanted:
        rows = [min(max(y + d, 0), h - 1) for d in range(-half, half + 1)]
        # Column extremes first, then along the row: the same extremes.
        col = [pick(data[(r * w + x) * bands + c] for r in rows) for x in range(w) for c in range(bands)]
        for x in range(w):
            for c in range(bands):
                out.append(pick(col[min(max(x + d, 0), w - 1) * bands + c] for d in range(-half, half + 1)))
    return bytes(out)
