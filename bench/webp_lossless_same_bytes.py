#!/usr/bin/env python3
"""Two builds of the module must write the same lossless WebP bytes: a speed change of the
encoder is checked with this before it is timed. Each build encodes a set of pictures in a
child process of its own (photo-like, odd sizes, soft transparency, noise, a gradient, a
screenshot-like picture, few colours; --big adds the 12 MP photo of the encode benchmark) and
the files are compared byte for byte. Exits 1 when any file differs.

    python3 bench/webp_lossless_same_bytes.py --a OLD/build/python --b build/python [--big]
"""
import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def pictures(np, big):
    sys.path.insert(0, HERE)
    import peer_timing
    import webp_corpus
    rng = np.random.default_rng(5)
    out = {"photo_2mp": ("RGB", peer_timing.smooth_photo(np, 1600, 1200)),
           "photo_odd": ("RGB", peer_timing.smooth_photo(np, 333, 257))}
    out.update(webp_corpus.shared_pictures(np, rng))
    out["few_colours"] = ("RGB", (rng.integers(0, 200, (150, 170, 1)) * np.array([1, 3, 7]) % 256).astype(np.uint8))
    if big:
        out["photo_12mp"] = ("RGB", peer_timing.smooth_photo(np, 4000, 3000))
    return out


def encode_all(outdir, big):
    import numpy as np
    from vellum import _core
    for name, (mode, px) in pictures(np, big).items():
        im = _core.Image.frombytes(mode, (px.shape[1], px.shape[0]), np.ascontiguousarray(px).tobytes())
        buf = io.BytesIO()
        im.save(buf, "WEBP", lossless=True)
        with open(os.path.join(outdir, name + ".webp"), "wb") as f:
            f.write(buf.getvalue())


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    import same_bytes
    sys.exit(same_bytes.main(__file__, encode_all))
