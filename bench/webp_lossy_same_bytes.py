#!/usr/bin/env python3
"""Two builds of the module must write the same lossy WebP bytes: a speed change of the lossy
encoder is checked with this before it is timed. Each build encodes a set of pictures
(photo-like, odd and tiny sizes, flat, noise, a gradient, a screenshot-like picture, soft and
hard transparency) at qualities 0, 50, 75 and 100 with methods 0 to 6, in a child process of its
own, and the files are compared byte for byte. --big adds the 12 MP photo of the encode
benchmark at quality 75, methods 0, 2, 4 and 6. Exits 1 when any file differs.

    python3 bench/webp_lossy_same_bytes.py --a OLD/build/python --b build/python [--big]
"""
import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
QUALITIES = (0, 50, 75, 100)
METHODS = range(7)


def pictures(np, big):
    sys.path.insert(0, HERE)
    import peer_timing
    import webp_corpus
    rng = np.random.default_rng(7)
    out = {"photo_1mp": ("RGB", peer_timing.smooth_photo(np, 1152, 864)),
           "photo_odd": ("RGB", peer_timing.smooth_photo(np, 333, 257)),
           "tiny_1x1": ("RGB", np.array([[[200, 30, 90]]], np.uint8)),
           "tiny_3x5": ("RGB", rng.integers(0, 256, (5, 3, 3), dtype=np.uint8)),
           "odd_17x33": ("RGB", peer_timing.smooth_photo(np, 17, 33)),
           "flat": ("RGB", np.full((96, 160, 3), (90, 140, 200), np.uint8))}
    out.update(webp_corpus.shared_pictures(np, rng))
    y, x = np.mgrid[0:299, 0:397]
    hard = np.where((x // 40 + y // 40) % 2 == 0, 255, 0).astype(np.uint8)
    rgb = out["photo_soft_alpha"][1][:299, :397, :3]
    out["photo_hard_alpha_odd"] = ("RGBA", np.concatenate([rgb, hard[..., None]], -1))
    if big:
        out["photo_12mp"] = ("RGB", peer_timing.smooth_photo(np, 4000, 3000))
    return out


def encode_all(outdir, big):
    import numpy as np
    from vellum import _core
    for name, (mode, px) in pictures(np, big).items():
        im = _core.Image.frombytes(mode, (px.shape[1], px.shape[0]), np.ascontiguousarray(px).tobytes())
        big_one = name == "photo_12mp"
        for quality in (75,) if big_one else QUALITIES:
            for method in (0, 2, 4, 6) if big_one else METHODS:
                buf = io.BytesIO()
                im.save(buf, "WEBP", quality=quality, method=method)
                with open(os.path.join(outdir, "%s_q%d_m%d.webp" % (name, quality, method)), "wb") as f:
                    f.write(buf.getvalue())


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    import same_bytes
    sys.exit(same_bytes.main(__file__, encode_all))
