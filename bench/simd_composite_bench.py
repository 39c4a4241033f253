#!/usr/bin/env python3
"""Compositing on the vector backend against OpenCV and numpy (run as black
boxes), with the CPU backend's time beside them.

Work: 4000 x 3000 images of noise over gradients.
  image_alpha_composite ("RGBA")    vs numpy's vectorised integer "over" formula
  chops_multiply ("RGB")            vs cv2.multiply(scale=1/255)
  image_blend 0.3 ("RGB")           vs cv2.addWeighted
  paste through an "L" mask ("RGB") vs numpy ((255 - m)·d + m·s + 127) // 255
  image_composite ("RGB", "L" mask) vs the same numpy formula
Each operation is timed twice: CPU backend only, and with "simd" active. The
numpy formulas are the library's own, so their bytes are checked equal once;
OpenCV rounds differently, so only its time is compared. Best of --repeats
alternating rounds, one thread (OpenCV told to use one) and every CPU, each in a
fresh child. Last, a 10-operation chain (Flip, then Brightness and Mirror four
times, then Posterize) on the vector backend prints its peak of live image
bytes against two image buffers.

Goals: alpha composite <= 0.5 x numpy; elsewhere "simd" <= 0.8 x the peer on one
thread, at least 2 x faster than the CPU backend where that takes over 1.6 x the
peer's time, never slower than the CPU backend; the chain's peak no more than
two image buffers.

    PYTHONPATH=build/python python3 bench/simd_composite_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
from peer_timing import gradient_noise, opencv_peer, run_main, simd_versus_cpu

W, H = 4000, 3000


class Wrap:
    """An outside image object carrying a native image, as the Python layer does."""

    def __init__(self, image):
        self._native_image = image


def numpy_over(np, d, s):
    """The integer "over" of the library, vectorised (RGBA, uint8 arrays)."""
    sa = s[..., 3:4].astype(np.uint32)
    da = d[..., 3:4].astype(np.uint32)
    outa = sa * 255 + da * (255 - sa)
    coef1 = np.where(outa == 0, 0, sa * 8323200 // np.maximum(outa, 1))
    coef2 = 32640 - coef1
    t = coef2 * d[..., :3] + coef1 * s[..., :3] + 16384
    colour = np.minimum((t + (t >> 8)) >> 15, 255)
    ta = outa + 128
    alpha = np.minimum((ta + (ta >> 8)) >> 8, 255)
    out = np.concatenate([colour, alpha], axis=2).astype(np.uint8)
    return np.where(sa == 0, d, out)


def numpy_mask(np, d, s, m):
    w = m[..., None].astype(np.uint32)
    return (((255 - w) * d + w * s + 127) // 255).astype(np.uint8)


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(12)
    a3, b3 = gradient_noise(np, rng, W, H), gradient_noise(np, rng, W, H)
    a4, b4 = gradient_noise(np, rng, W, H, 4), gradient_noise(np, rng, W, H, 4)
    m = gradient_noise(np, rng, W, H, 1)[..., 0].copy()
    rgb_a = _core.Image.frombytes("RGB", (W, H), a3.tobytes())
    rgb_b = _core.Image.frombytes("RGB", (W, H), b3.tobytes())
    rgba_a = _core.Image.frombytes("RGBA", (W, H), a4.tobytes())
    rgba_b = _core.Image.frombytes("RGBA", (W, H), b4.tobytes())
    mask = _core.Image.frombytes("L", (W, H), m.tobytes())

    def pasted():
        out = rgb_a.copy()
        out.paste(Wrap(rgb_b), (0, 0), Wrap(mask))
        return out

    def as_array(img, bands):
        return np.frombuffer(img.tobytes_unpacked(), dtype=np.uint8).reshape(H, W, bands)

    # The numpy formulas are the library's: the same bytes on both backends.
    for backend in ("cpu", "simd"):
        (_core.enable_backend if backend == "simd" else _core.disable_backend)("simd")
        assert np.array_equal(as_array(_core.image_alpha_composite(rgba_a, rgba_b), 4), numpy_over(np, a4, b4))
        assert np.array_equal(as_array(pasted(), 3), numpy_mask(np, a3, b3, m))
        assert np.array_equal(as_array(_core.image_composite(rgb_b, rgb_a, mask), 3), numpy_mask(np, a3, b3, m))
    _core.disable_backend("simd")

    families = [
        ("alpha_composite RGBA", "numpy over", lambda: _core.image_alpha_composite(rgba_a, rgba_b),
         lambda: numpy_over(np, a4, b4)),
        ("multiply RGB", "cv2.multiply", lambda: _core.chops_multiply(rgb_a, rgb_b),
         lambda: cv2.multiply(a3, b3, scale=1 / 255)),
        ("blend 0.3 RGB", "addWeighted", lambda: _core.image_blend(rgb_a, rgb_b, 0.3),
         lambda: cv2.addWeighted(a3, 0.7, b3, 0.3, 0)),
        ("masked paste RGB", "numpy mask", pasted, lambda: numpy_mask(np, a3, b3, m)),
        ("composite RGB", "numpy mask", lambda: _core.image_composite(rgb_b, rgb_a, mask),
         lambda: numpy_mask(np, a3, b3, m)),
    ]
    simd_versus_cpu(_core, threads, families, repeats)

    # Peak live bytes of a 10-operation chain that runs mostly in place.
    _core.enable_backend("simd")
    _core.set_pipeline_telemetry(True)
    x = _core.ops_flip(rgb_a)
    for k in range(4):
        x = _core.ops_mirror(x.enhance_brightness(1.1 + k / 10))
    _core.ops_posterize(x, 5).load()
    record = _core.take_pipeline_telemetry()
    _core.disable_backend("simd")
    peak = record["resource"]["peak_live_host_bytes"]
    print(f"{threads:>3} 10-op chain on {record['actual_backend']}: {record['operation_count']} ops, peak live "
          f"{peak / 2**20:.1f} MiB = {peak / (W * H * 3):.2f} image buffers (goal <= 2)", flush=True)


def main():
    run_main(__file__, child,
             lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / peer (goals: alpha composite <= 0.5 "
                             "x numpy; simd <= 0.8 x the peer on one thread)")


if __name__ == "__main__":
    main()
