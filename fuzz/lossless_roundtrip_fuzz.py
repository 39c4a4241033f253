#!/usr/bin/env python3
"""Round trips of every lossless path over pictures with structure: a picture saved
losslessly must reopen with exactly its pixels.

A case is drawn from its seed: a kind of content (a gradient with a noisy block in the
middle, a gradient with noisy blocks scattered over it, flat blocks, a smooth photo-like
field with grain, a few-colour picture, a screen-like picture of repeated strokes), grey or
colour, an alpha plane (none, opaque, noisy, noisy with zeros, smooth, opaque with a noisy
block, only 0 and 255), sides from 1 to 512 (mostly some thousands of pixels or more) and a
WebP method and quality. The picture is saved as

- lossless WebP with the drawn method and quality, reopened by the module and, when the
  webp tools are installed, decoded by dwebp; pixels whose alpha is 0 may lose their colour,
  as the format allows, and nothing else may change;
- PNG at a drawn level, and TIFF with every compression (LZW and Deflate with and without
  the predictor), reopened in the same mode with the same bytes;
- lossy WebP when the picture has alpha: the alpha plane reopens exactly.

A finding prints its seed, what broke and a replay command; `--replay SEED` runs that case
alone and prints its drawing.

    PYTHONPATH=build/python python3 fuzz/lossless_roundtrip_fuzz.py --seconds 600 --processes 2
    PYTHONPATH=build/python python3 fuzz/lossless_roundtrip_fuzz.py --seeds 0:200
    PYTHONPATH=build/python python3 fuzz/lossless_roundtrip_fuzz.py --replay 1234

Exit status: 0 without findings, 1 with findings.
"""

import argparse
import io
import json
import multiprocessing
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

CONTENTS = ["gradient_noisy_middle", "noisy_blocks", "flat_blocks", "photo", "few_colours", "strokes"]
ALPHAS = ["none", "opaque", "noisy", "noisy_with_zeros", "smooth", "opaque_noisy_block", "binary"]
TIFF_OPTIONS = [{"compression": "raw"}, {"compression": "packbits"},
                {"compression": "tiff_lzw"}, {"compression": "tiff_lzw", "predictor": True},
                {"compression": "tiff_adobe_deflate"}, {"compression": "tiff_deflate", "predictor": True}]


def draw(seed):
    rng = random.Random(seed)
    if rng.random() < 0.2:
        w, h = rng.randint(1, 64), rng.randint(1, 64)
    else:
        # Log-uniform sides: most pictures hold some thousands of pixels, a few 512 a side.
        w, h = (int(round(48 * (512 / 48) ** rng.random())) for _ in range(2))
    return {"content": rng.choice(CONTENTS), "grey": rng.random() < 0.4, "alpha": rng.choice(ALPHAS),
            "size": (w, h), "method": rng.randint(0, 6), "quality": rng.randint(0, 100),
            "png_level": rng.randint(0, 9), "pixels_seed": rng.getrandbits(32)}


def box(rng, w, h):
    """A random rectangle of at least one pixel inside a w x h picture."""
    x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
    return x0, y0, int(rng.integers(x0 + 1, w + 1)), int(rng.integers(y0 + 1, h + 1))


def gradient(np, rng, w, h):
    y, x = np.mgrid[0:h, 0:w]
    return x * rng.uniform(-3, 3) + y * rng.uniform(-3, 3) + rng.uniform(0, 255)


def plane(np, rng, content, w, h):
    """One channel of the content, as integers (clipped to 0..255 by the caller)."""
    if content == "gradient_noisy_middle":
        p = gradient(np, rng, w, h)
        p[h // 3:2 * h // 3, w // 3:2 * w // 3] = rng.integers(0, 256, (2 * h // 3 - h // 3, 2 * w // 3 - w // 3))
        return p
    if content == "noisy_blocks":
        p = gradient(np, rng, w, h)
        for _ in range(int(rng.integers(1, 6))):
            x0, y0, x1, y1 = box(rng, w, h)
            p[y0:y1, x0:x1] = rng.integers(0, 256, (y1 - y0, x1 - x0))
        return p
    if content == "flat_blocks":
        p = np.full((h, w), float(rng.integers(0, 256)))
        for _ in range(int(rng.integers(1, 12))):
            x0, y0, x1, y1 = box(rng, w, h)
            p[y0:y1, x0:x1] = rng.integers(0, 256) if rng.random() < 0.8 else rng.integers(0, 256, (y1 - y0, x1 - x0))
        return p
    if content == "photo":
        y, x = np.mgrid[0:h, 0:w]
        p = np.full((h, w), rng.uniform(60, 200))
        for _ in range(3):
            p += rng.uniform(10, 60) * np.sin(x / rng.uniform(4, 80) + rng.uniform(0, 6)) * \
                np.cos(y / rng.uniform(4, 80) + rng.uniform(0, 6))
        return p + rng.normal(0, rng.uniform(0.5, 12), (h, w))
    if content == "few_colours":
        levels = int(rng.integers(2, 12))
        return np.floor(np.clip(gradient(np, rng, w, h), 0, 255) / 256 * levels) * (255 // (levels - 1))
    # strokes: a flat background with short runs of ink repeated along rows and columns.
    p = np.full((h, w), float(rng.integers(200, 256)))
    stamp = rng.integers(0, 120, (int(rng.integers(1, 9)), int(rng.integers(1, 9))))
    sh, sw = stamp.shape
    for _ in range(int(rng.integers(1, 2 + w * h // 64))):
        x0, y0 = int(rng.integers(0, w)), int(rng.integers(0, h))
        part = stamp[:h - y0, :w - x0]
        p[y0:y0 + part.shape[0], x0:x0 + part.shape[1]] = part
    return p


def alpha_plane(np, rng, kind, w, h):
    if kind == "opaque":
        return np.full((h, w), 255)
    if kind == "noisy":
        return rng.integers(1, 256, (h, w))
    if kind == "noisy_with_zeros":
        return rng.integers(0, 256, (h, w))
    if kind == "smooth":
        return gradient(np, rng, w, h)
    if kind == "opaque_noisy_block":
        a = np.full((h, w), 255)
        x0, y0, x1, y1 = box(rng, w, h)
        a[y0:y1, x0:x1] = rng.integers(0, 256, (y1 - y0, x1 - x0))
        return a
    # binary: only 0 and 255, in blocks and speckles.
    a = (rng.random((h, w)) < 0.1) * 255
    for _ in range(int(rng.integers(1, 6))):
        x0, y0, x1, y1 = box(rng, w, h)
        a[y0:y1, x0:x1] = 255 * int(rng.integers(0, 2))
    return a


def picture(np, case):
    """(mode, size, bytes) of the case's picture."""
    rng = np.random.default_rng(case["pixels_seed"])
    w, h = case["size"]
    colour = [plane(np, rng, case["content"], w, h)]
    if not case["grey"]:
        colour += [plane(np, rng, case["content"], w, h) for _ in range(2)]
    bands = colour
    if case["alpha"] != "none":
        bands = colour + [alpha_plane(np, rng, case["alpha"], w, h)]
    px = np.clip(np.stack(bands, -1), 0, 255).astype(np.uint8)
    mode = {(1, False): "L", (1, True): "LA", (3, False): "RGB", (3, True): "RGBA"}[(len(colour), len(bands) > len(colour))]
    return mode, (w, h), np.ascontiguousarray(px).tobytes()


def rgba_of(np, mode, size, data):
    """The picture as an h x w x 4 array."""
    w, h = size
    px = np.frombuffer(data, np.uint8).reshape(h, w, len(mode))
    colour = px[..., :1].repeat(3, 2) if mode[0] == "L" else px[..., :3]
    alpha = px[..., -1:] if mode.endswith("A") else np.full((h, w, 1), 255, np.uint8)
    return np.concatenate([colour, alpha], 2)


def lossless_differences(np, want, got):
    """Bytes that differ, leaving out the colour of pixels whose alpha is 0."""
    if got.shape != want.shape:
        return -1
    visible = want[..., 3] != 0
    return int((got[..., 3] != want[..., 3]).sum() + (got[..., :3] != want[..., :3])[visible].sum())


def dwebp_rgba(np, data, size):
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "in.webp"), os.path.join(tmp, "out.pam")
        with open(src, "wb") as f:
            f.write(data)
        proc = subprocess.run(["dwebp", "-quiet", src, "-pam", "-o", out], capture_output=True)
        if proc.returncode != 0:
            return None, proc.stderr.decode(errors="replace").strip()
        with open(out, "rb") as f:
            pam = f.read()
    w, h = size
    return np.frombuffer(pam[-w * h * 4:], np.uint8).reshape(h, w, 4), ""


def reopen(core, data):
    return core.Image.open(io.BytesIO(data))


def saved(im, fmt, **options):
    buf = io.BytesIO()
    im.save(buf, fmt, **options)
    return buf.getvalue()


def run_case(np, core, seed, dwebp=False):
    """The case and the list of what broke (empty when every round trip held)."""
    case = draw(seed)
    mode, size, data = picture(np, case)
    im = core.Image.frombytes(mode, size, data)
    want = rgba_of(np, mode, size, data)
    broke = []

    def attempt(label, fn):
        try:
            problem = fn()
        except Exception as error:  # a failure to reopen is a finding like any other
            problem = "%s: %s" % (type(error).__name__, error)
        if problem:
            broke.append("%s: %s" % (label, problem))

    webp = saved(im, "WEBP", lossless=True, method=case["method"], quality=case["quality"])

    def module_webp():
        back = reopen(core, webp).convert("RGBA")
        got = np.frombuffer(back.tobytes_unpacked(), np.uint8).reshape(want.shape)
        n = lossless_differences(np, want, got)
        return n and "%d bytes differ" % n

    def dwebp_webp():
        got, error = dwebp_rgba(np, webp, size)
        if got is None:
            return "dwebp refused it (%s)" % error
        n = lossless_differences(np, want, got)
        return n and "%d bytes differ" % n

    def exact(fmt, **options):
        def check():
            back = reopen(core, saved(im, fmt, **options))
            if back.mode != mode or back.size != size:
                return "reopened as %s %s" % (back.mode, back.size)
            got = back.tobytes_unpacked()
            if len(got) != len(data):
                return "%d bytes instead of %d" % (len(got), len(data))
            n = int((np.frombuffer(got, np.uint8) != np.frombuffer(data, np.uint8)).sum())
            return n and "%d bytes differ" % n
        return check

    def lossy_alpha():
        back = reopen(core, saved(im, "WEBP", method=case["method"], quality=case["quality"])).convert("RGBA")
        got = np.frombuffer(back.tobytes_unpacked(), np.uint8).reshape(want.shape)
        n = int((got[..., 3] != want[..., 3]).sum())
        return n and "%d alpha bytes differ" % n

    attempt("lossless WebP reopened", module_webp)
    if dwebp:
        attempt("lossless WebP through dwebp", dwebp_webp)
    attempt("PNG level %d" % case["png_level"], exact("PNG", compress_level=case["png_level"]))
    for options in TIFF_OPTIONS:
        attempt("TIFF %s" % options, exact("TIFF", **options))
    if mode.endswith("A"):
        attempt("lossy WebP alpha plane", lossy_alpha)
    return case, broke


def worker(args):
    seed, dwebp = args
    import numpy as np
    from vellum import _core as core
    case, broke = run_case(np, core, seed, dwebp)
    return seed, case, broke


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--seeds", help="FIRST:LAST, the seeds to run instead of a timed campaign")
    ap.add_argument("--replay", type=int)
    ap.add_argument("--processes", type=int, default=1)
    ap.add_argument("--json", action="store_true", help="end with a summary line in JSON")
    args = ap.parse_args()
    dwebp = shutil.which("dwebp") is not None
    if args.replay is not None:
        import numpy as np
        from vellum import _core as core
        case, broke = run_case(np, core, args.replay, dwebp)
        print(case)
        print("\n".join(broke) or "every round trip held")
        return 1 if broke else 0
    if args.seeds:
        first, last = (int(v) for v in args.seeds.split(":"))
        seeds = range(first, last)
    else:
        start = random.randrange(1 << 30)
        seeds = range(start, start + (1 << 30))
    deadline = time.monotonic() + args.seconds
    done, findings = 0, []
    # The seeds go out a batch at a time, so that a timed campaign stops soon after its
    # deadline and never queues more work than it runs.
    batch = 8 * args.processes
    with multiprocessing.get_context("spawn").Pool(args.processes) as pool:
        for at in range(0, len(seeds), batch):
            if not args.seeds and time.monotonic() > deadline:
                break
            for seed, case, broke in pool.imap(worker, [(s, dwebp) for s in seeds[at:at + batch]]):
                done += 1
                if broke:
                    findings.append(seed)
                    print("FINDING seed %d: %s; %s" % (seed, "; ".join(broke), case))
                    print("  replay: python3 fuzz/lossless_roundtrip_fuzz.py --replay %d" % seed, flush=True)
    print("%d cases, %d findings%s" % (done, len(findings), "" if dwebp else " (dwebp not installed)"))
    if args.json:
        print(json.dumps({"cases": done, "findings": findings, "dwebp": dwebp}))
    return 1 if findings else 0


if __name__ == "__main__":
    sys.exit(main())
