#!/usr/bin/env python3
"""Two builds of the module must write the same JPEG bytes: a speed change of the encoder is
checked with this before it is timed. Each build saves a corpus in a child process of its own
and the files are compared byte for byte. Exits 1 when any file differs or is missing.

The corpus covers every path the encoder can pick from Python: RGB at 4:4:4, 4:2:2 and
4:2:0, grey ("L" and "1"), CMYK; qualities 1, 50, 75, 90, 95 and 100; progressive, optimised
tables and restart intervals; sizes from 1x1 through small images (the general coder), odd
sizes (edge blocks, partial MCUs) to a few megapixels (the streaming coders); photo-like
pictures, noise (long codes, large coefficients) and flat areas (long zero runs). --big adds
the 12 MP photo of the encode benchmark at quality 90 for each subsampling.

    python3 bench/jpeg_encode_same_bytes.py --a /work/before/python --b build/python [--big]
"""
import io
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

QUALITIES = (1, 50, 75, 90, 95, 100)
SUBSAMPLINGS = ("4:4:4", "4:2:2", "4:2:0")
SIZES = ((1, 1), (7, 5), (31, 33), (64, 16), (333, 257), (1000, 3), (2, 700), (1601, 1203))


def pictures(np, big):
    sys.path.insert(0, HERE)
    import peer_timing
    rng = np.random.default_rng(11)
    out = {}
    for w, h in SIZES:
        out["photo_%dx%d" % (w, h)] = peer_timing.smooth_photo(np, w, h)
    out["noise_300x200"] = rng.integers(0, 256, (200, 300, 3), dtype=np.uint8)
    flat = np.full((240, 320, 3), 200, np.uint8)
    flat[100:140, 50:270] = (10, 240, 30)
    flat[::37, :] = 0
    out["flat_320x240"] = flat
    # Extreme swings block to block: the largest DC differences and AC values.
    checker = ((np.add.outer(np.arange(96) // 8, np.arange(128) // 8) % 2) * 255).astype(np.uint8)
    out["checker_128x96"] = np.stack([checker, 255 - checker, checker], -1)
    if big:
        out["photo_4000x3000"] = peer_timing.smooth_photo(np, 4000, 3000)
    return out


def cases(big):
    """(picture, mode, options) for every file of the corpus."""
    import numpy as np
    pics = pictures(np, big)
    for name, px in pics.items():
        large = name.endswith("4000x3000")
        qualities = (90,) if large else QUALITIES
        for q in qualities:
            for sub in SUBSAMPLINGS:
                yield name, px, "RGB", {"quality": q, "subsampling": sub}
            if large:
                continue
            yield name, px, "L", {"quality": q}
            yield name, px, "CMYK", {"quality": q}
        if large:
            continue
        for sub in SUBSAMPLINGS:
            yield name, px, "RGB", {"quality": 90, "subsampling": sub, "progressive": True}
            yield name, px, "RGB", {"quality": 90, "subsampling": sub, "optimize": True}
            yield name, px, "RGB", {"quality": 90, "subsampling": sub, "restart_marker_rows": 1}
            yield name, px, "RGB", {"quality": 75, "subsampling": sub, "restart_marker_rows": 3, "optimize": True}
        yield name, px, "L", {"quality": 90, "progressive": True}
        yield name, px, "L", {"quality": 90, "optimize": True, "restart_marker_rows": 2}
        yield name, px, "1", {"quality": 75}
        yield name, px, "CMYK", {"quality": 90, "optimize": True}
        yield name, px, "CMYK", {"quality": 90, "restart_marker_rows": 1}


def file_name(name, mode, options):
    parts = [name, mode] + ["%s=%s" % (k, str(v).replace(":", "")) for k, v in sorted(options.items())]
    return "_".join(parts) + ".jpg"


def encode_all(outdir, big):
    import numpy as np
    from vellum import _core
    for name, px, mode, options in cases(big):
        h, w = px.shape[:2]
        image = _core.Image.frombytes("RGB", (w, h), np.ascontiguousarray(px).tobytes())
        if mode != "RGB":
            image = image.convert(mode)
        buf = io.BytesIO()
        image.save(buf, "JPEG", **options)
        with open(os.path.join(outdir, file_name(name, mode, options)), "wb") as f:
            f.write(buf.getvalue())
        if name.startswith("photo_333"):
            # The save to a path goes through the file sink: the same bytes.
            image.save(os.path.join(outdir, "path_" + file_name(name, mode, options)), "JPEG", **options)


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    import same_bytes
    sys.exit(same_bytes.main(__file__, encode_all))
