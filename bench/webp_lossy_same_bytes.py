#!/usr/bin/env python3
"""Two builds of the module must write the same lossy WebP bytes: a speed change of the lossy
encoder is checked with this before it is timed. Each build encodes a set of pictures
(photo-like, odd and tiny sizes, flat, noise, a gradient, a screenshot-like picture, soft and
hard transparency) at qualities 0, 50, 75 and 100 with methods 0 to 6, in a child process of its
own, and the files are compared byte for byte. --big adds the 12 MP photo of the encode
benchmark at quality 75, methods 0, 2, 4 and 6. Exits 1 when any file differs.

    python3 bench/webp_lossy_same_bytes.py --a OLD/build/python --b build/python [--big]
"""
import argparse
import io
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
QUALITIES = (0, 50, 75, 100)
METHODS = range(7)


def pictures(np, big):
    sys.path.insert(0, HERE)
    import peer_timing
    rng = np.random.default_rng(7)
    out = {"photo_1mp": ("RGB", peer_timing.smooth_photo(np, 1152, 864)),
           "photo_odd": ("RGB", peer_timing.smooth_photo(np, 333, 257)),
           "tiny_1x1": ("RGB", np.array([[[200, 30, 90]]], np.uint8)),
           "tiny_3x5": ("RGB", rng.integers(0, 256, (5, 3, 3), dtype=np.uint8)),
           "odd_17x33": ("RGB", peer_timing.smooth_photo(np, 17, 33)),
           "flat": ("RGB", np.full((96, 160, 3), (90, 140, 200), np.uint8)),
           "noise": ("RGB", rng.integers(0, 256, (200, 300, 3), dtype=np.uint8))}
    g = (np.add.outer(np.arange(256), np.arange(320)) % 256).astype(np.uint8)
    out["gradient"] = ("RGB", np.stack([g, g // 2, 255 - g], -1))
    screen = np.full((300, 500, 3), 246, np.uint8)
    screen[::24] = (30, 30, 30)
    screen[:, 100:140] = (52, 101, 164)
    screen[100:200, 200:400] = rng.integers(0, 256, (100, 200, 3), dtype=np.uint8) // 64 * 64
    out["screenshot"] = ("RGB", screen)
    rgb = peer_timing.smooth_photo(np, 400, 300)
    y, x = np.mgrid[0:300, 0:400]
    alpha = np.clip((1.1 - np.hypot((x - 200) / 200, (y - 150) / 150)) * 600, 0, 255).astype(np.uint8)
    out["photo_soft_alpha"] = ("RGBA", np.concatenate([rgb, alpha[..., None]], -1))
    hard = np.where((x // 40 + y // 40) % 2 == 0, 255, 0).astype(np.uint8)[:299, :397]
    out["photo_hard_alpha_odd"] = ("RGBA", np.concatenate([rgb[:299, :397], hard[..., None]], -1))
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--a", help="PYTHONPATH of build A")
    ap.add_argument("--b", help="PYTHONPATH of build B")
    ap.add_argument("--big", action="store_true", help="add the 12 MP photo")
    ap.add_argument("--encode-into", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.encode_into:
        encode_all(args.encode_into, args.big)
        return 0
    if not args.a or not args.b:
        ap.error("--a and --b are needed")
    with tempfile.TemporaryDirectory() as tmp:
        dirs = []
        for label, path in (("a", args.a), ("b", args.b)):
            d = os.path.join(tmp, label)
            os.mkdir(d)
            cmd = [sys.executable, __file__, "--encode-into", d] + (["--big"] if args.big else [])
            subprocess.run(cmd, env=dict(os.environ, PYTHONPATH=path), check=True)
            dirs.append(d)
        names = sorted(os.listdir(dirs[0]))
        if sorted(os.listdir(dirs[1])) != names:
            print("the two builds wrote different sets of files")
            return 1
        differ = 0
        for name in names:
            a = open(os.path.join(dirs[0], name), "rb").read()
            b = open(os.path.join(dirs[1], name), "rb").read()
            if a != b:
                differ += 1
                print("%-36s %9d bytes  DIFFERENT (%d bytes)" % (name, len(a), len(b)))
        print("%d files compared, %d the same, %d different" % (len(names), len(names) - differ, differ))
        return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
