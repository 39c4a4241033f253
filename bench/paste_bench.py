#!/usr/bin/env python3
"""Paste and alpha-composite speed against numpy (run as a black box).

Work: 4000 x 3000 RGBA images of noise.
  paste, no mask           vs numpy: a copy of the destination, then slice assignment
  paste through an L mask  vs numpy: ((255 - m) d + m s + 127) // 255 in uint32
  alpha_composite          vs numpy: the integer "over" formula, vectorised in uint32
Each side starts from the same destination and ends with computed pixels: ours is
the copy, the method and `load`; numpy's is `copy()` and the formula. One warm-up,
then the sides alternate for --repeats rounds; the best time of each is kept. Run
in fresh child processes pinned to one CPU and with every CPU (numpy is one thread
either way); the last child measures the peak memory of a colour paste whose region
is 10^5 x 10^5 on a 100 x 100 image.

Goals: paste without mask <= 1.5 x numpy; masked paste and alpha_composite <= 0.5 x
numpy on one thread; the all-thread speed-up of alpha_composite is reported.

    PYTHONPATH=build/python python3 bench/paste_bench.py [--repeats 5]
"""
import argparse
import os
import resource
import subprocess
import sys
import time

W, H = 4000, 3000
SW, SH = 3000, 2000  # the pasted image, at (500, 500)


class Wrap:
    def __init__(self, image):
        self._native_image = image


def over_np(d, s):
    d = d.astype(np.uint32)
    s = s.astype(np.uint32)
    sa, da = s[..., 3:], d[..., 3:]
    outa255 = sa * 255 + da * (255 - sa)
    coef1 = sa * 8323200 // np.maximum(outa255, 1)
    coef2 = 32640 - coef1
    t = coef2 * d[..., :3] + coef1 * s[..., :3] + 16384
    colour = np.minimum((t + (t >> 8)) >> 15, 255)
    ta = outa255 + 128
    alpha = np.minimum((ta + (ta >> 8)) >> 8, 255)
    out = np.concatenate([colour, alpha], axis=-1)
    return np.where(sa == 0, d, out).astype(np.uint8)


def child(threads, repeats):
    if threads == "one":
        os.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})
    global np
    import numpy as np
    from vellum import _core

    rng = np.random.default_rng(1)
    dst = rng.integers(0, 256, (H, W, 4), dtype=np.uint8)
    src = rng.integers(0, 256, (SH, SW, 4), dtype=np.uint8)
    ovl = rng.integers(0, 256, (H, W, 4), dtype=np.uint8)
    msk = rng.integers(0, 256, (SH, SW), dtype=np.uint8)
    ours_dst = _core.Image.frombytes("RGBA", (W, H), dst.tobytes())
    ours_src = Wrap(_core.Image.frombytes("RGBA", (SW, SH), src.tobytes()))
    ours_ovl = _core.Image.frombytes("RGBA", (W, H), ovl.tobytes())
    ours_msk = Wrap(_core.Image.frombytes("L", (SW, SH), msk.tobytes()))
    for im in (ours_dst, ours_src._native_image, ours_ovl, ours_msk._native_image):
        im.load()

    def paste_ours(mask=None):
        im = ours_dst.copy()
        im.paste(ours_src, (500, 500), mask)
        im.load()
        return im

    def paste_np():
        a = dst.copy()
        a[500:500 + SH, 500:500 + SW] = src
        return a

    def paste_mask_np():
        a = dst.copy()
        region = a[500:500 + SH, 500:500 + SW].astype(np.uint32)
        m = msk[..., None].astype(np.uint32)
        a[500:500 + SH, 500:500 + SW] = ((255 - m) * region + m * src + 127) // 255
        return a

    def composite_ours():
        im = ours_dst.copy()
        im.alpha_composite(ours_ovl)
        im.load()
        return im

    def composite_np():
        return over_np(dst, ovl)

    # The formulas agree with ours before anything is timed.
    assert paste_ours().tobytes_unpacked() == paste_np().tobytes()
    assert paste_ours(ours_msk).tobytes_unpacked() == paste_mask_np().tobytes()
    assert composite_ours().tobytes_unpacked() == composite_np().tobytes()

    cases = [
        ("paste, no mask", paste_ours, paste_np),
        ("paste, L mask", lambda: paste_ours(ours_msk), paste_mask_np),
        ("alpha_composite", composite_ours, composite_np),
    ]
    for name, mine, theirs in cases:
        mine(), theirs()
        best = [1e9, 1e9]
        for _ in range(repeats):
            for side, f in enumerate((mine, theirs)):
                t0 = time.perf_counter()
                f()
                best[side] = min(best[side], time.perf_counter() - t0)
        print(f"{threads:>3} {name:<16} ours {best[0] * 1e3:8.1f} ms  numpy {best[1] * 1e3:8.1f} ms  "
              f"ratio {best[0] / best[1]:5.2f}", flush=True)


def huge_region():
    from vellum import _core

    before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    im = _core.Image.new("RGBA", (100, 100), 0)
    im.paste((1, 2, 3), (0, 0, 100000, 100000))
    im.load()
    after = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"colour paste, region 100000 x 100000 on 100 x 100: peak RSS grew {(after - before) / 1024:.1f} MiB "
          f"(the whole region would be {100000 * 100000 * 4 / 2**30:.0f} GiB)")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--child", choices=["one", "all", "huge"])
    args = ap.parse_args()
    if args.child == "huge":
        huge_region()
        return
    if args.child:
        child(args.child, args.repeats)
        return
    print(f"{W}x{H} RGBA, best of {args.repeats}; ratio = ours / numpy "
          "(goals: paste <= 1.5; masked paste and alpha_composite <= 0.5 on one thread)")
    for side in ("one", "all", "huge"):
        subprocess.run([sys.executable, __file__, "--child", side, "--repeats", str(args.repeats)], check=True)


if __name__ == "__main__":
    main()
