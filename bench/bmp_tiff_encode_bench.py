#!/usr/bin/env python3
"""BMP and uncompressed TIFF save against OpenCV's encoders (run as a black box).

Work: a 5000 x 5000 image of noise over gradients, as RGB, RGBA and L.
  Image.save(BytesIO, "BMP")   vs cv2.imencode(".bmp")
  Image.save(BytesIO, "TIFF")  vs cv2.imencode(".tiff", no compression)
Both sides start from pixels in memory and end with the encoded file in memory.
Each case runs once to warm up, then the two sides alternate for --repeats rounds;
the best time of each side is kept. The comparison runs twice, each time in a fresh
child process: pinned to one CPU (OpenCV told to use one thread) and with every CPU.

Goal: <= 1.2 x the peer on one thread. The save hands the image's pixels to the encoder in
place and encodes straight into the bytes object the BytesIO receives (which copies it, as
the peer's numpy array copies its encoded buffer); build/bench/bench_bmp_tiff_encoder_bench
times the encoders alone on the same work, and bench/save_memory_bench.py the memory a save
takes.

    PYTHONPATH=build/python python3 bench/bmp_tiff_encode_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
import io

from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 5000, 5000


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    rng = np.random.default_rng(1)
    rgba = gradient_noise(np, rng, W, H, bands=4)
    rgb = np.ascontiguousarray(rgba[..., :3])
    grey = np.ascontiguousarray(rgba[..., 1])
    # OpenCV takes (blue, green, red[, alpha]) pixels.
    bgr = np.ascontiguousarray(rgb[..., ::-1])
    bgra = np.ascontiguousarray(rgba[..., [2, 1, 0, 3]])
    images = {
        "RGB": (_core.Image.frombytes("RGB", (W, H), rgb.tobytes()), bgr),
        "RGBA": (_core.Image.frombytes("RGBA", (W, H), rgba.tobytes()), bgra),
        "L": (_core.Image.frombytes("L", (W, H), grey.tobytes()), grey),
    }
    tiff_none = [cv2.IMWRITE_TIFF_COMPRESSION, 1]

    def ours(img, fmt):
        def run():
            out = io.BytesIO()
            img.save(out, fmt)
            return out
        return run

    # The two BMP writers store the same pixel rows (bottom-up, padded to 4 bytes).
    for mode, (img, arr) in images.items():
        mine = ours(img, "BMP")().getvalue()
        ok, theirs = cv2.imencode(".bmp", arr)
        assert ok
        stride = (W * arr.itemsize * (1 if arr.ndim == 2 else arr.shape[2]) + 3) // 4 * 4
        assert mine[-stride * H:] == theirs.tobytes()[-stride * H:], mode

    cases = []
    for mode, (img, arr) in images.items():
        cases.append((f"BMP save {mode}", "imencode", ours(img, "BMP"),
                      lambda arr=arr: cv2.imencode(".bmp", arr)))
    for mode, (img, arr) in images.items():
        cases.append((f"TIFF save {mode}", "imencode", ours(img, "TIFF"),
                      lambda arr=arr: cv2.imencode(".tiff", arr, tiff_none)))
    time_cases(threads, cases, repeats)


def main():
    run_main(__file__, child,
             lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / peer (goal: <= 1.2 on one thread)")


if __name__ == "__main__":
    main()
