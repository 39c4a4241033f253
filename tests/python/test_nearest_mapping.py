"""Large many-colour images through the nearest-colour mappings of GIF saving and of
quantize(): big enough that both map their pixels in chunks on the data-parallel pool.
Whatever the chunks, every pixel must show a palette entry at the smallest distance from its
colour (the pruned searches are exact), and a second run gives the same bytes. (The C++ tests
compare these paths byte for byte with the former quantisers, also with many more colours.)"""

import io

import pytest


def noisy_photo(np, width, height, seed):
    """Slow waves with grain in every channel: tens of thousands of colours."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    n = rng.integers(0, 9, (height, width))
    r = 128 + 90 * np.sin(x * 0.0021 + y * 0.0013) + n
    g = 128 + 80 * np.cos(np.hypot(x - width / 3, y - height / 2) * 0.004) + (n >> 1)
    b = 128 + 70 * np.sin((x + 2 * y) * 0.0017) + n % 5
    return np.stack([r, g, b], -1).clip(0, 255).astype(np.uint8).reshape(-1, 3)


def assert_nearest(np, pixels, palette, indices):
    """Each pixel's entry is as near to it as the nearest entry of the palette."""
    pal = np.asarray(palette, dtype=np.int32).reshape(-1, 3)
    idx = np.frombuffer(bytes(indices), dtype=np.uint8).astype(np.int64)
    assert idx.max() < len(pal)
    keys = pixels.astype(np.int32) @ np.array([65536, 256, 1], dtype=np.int32)
    packed, inverse = np.unique(keys, return_inverse=True)
    c = np.stack([packed >> 16, (packed >> 8) & 255, packed & 255], -1).astype(np.float64)
    p = pal.astype(np.float64)
    # |c - p|^2 = |c|^2 - 2 c.p + |p|^2, exact in doubles for 8-bit channels.
    best = np.empty(len(c), dtype=np.int64)
    for start in range(0, len(c), 16384):
        part = c[start:start + 16384]
        d = (part * part).sum(1)[:, None] - 2 * part @ p.T + (p * p).sum(1)[None, :]
        best[start:start + 16384] = d.min(1).astype(np.int64)
    diff = pixels.astype(np.int64) - pal[idx]
    shown = (diff * diff).sum(1)
    wrong = np.nonzero(shown != best[inverse])[0]
    assert len(wrong) == 0, "pixel %d: distance %d, nearest %d" % (wrong[0], shown[wrong[0]], best[inverse[wrong[0]]])


def test_gif_save_maps_every_pixel_to_a_nearest_entry(core):
    np = pytest.importorskip("numpy")
    size = (640, 480)  # several chunks of pixels
    pixels = noisy_photo(np, *size, seed=3)
    keys = pixels.astype(np.int32) @ np.array([65536, 256, 1], dtype=np.int32)
    assert len(np.unique(keys)) > 256  # the nearest-colour path
    image = core.Image.frombytes("RGB", size, pixels.tobytes())
    files = []
    for _ in range(2):
        out = io.BytesIO()
        image.save(out, "GIF")
        files.append(out.getvalue())
    assert files[0] == files[1]
    back = core.Image.open(io.BytesIO(files[0]))
    assert back.mode == "P" and back.size == size
    assert_nearest(np, pixels, back.getpalette_with_input("RGB"), back.tobytes_unpacked())


def test_quantize_maps_every_pixel_to_a_nearest_entry(core):
    np = pytest.importorskip("numpy")
    size = (600, 500)  # above the size from which the mapping runs on the pool
    pixels = noisy_photo(np, *size, seed=4)
    image = core.Image.frombytes("RGB", size, pixels.tobytes())
    q = image.quantize(256)
    assert q.mode == "P"
    indices = q.tobytes_unpacked()
    assert image.quantize(256).tobytes_unpacked() == indices
    assert_nearest(np, pixels, q.getpalette_with_input("RGB"), indices)
