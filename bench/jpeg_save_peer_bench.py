#!/usr/bin/env python3
"""Saving a 12 MP photo-like RGB image as JPEG from Python against OpenCV's imencode of the
same array, in one process, the two sides interleaved (bench/peer_timing.py): the whole user
path `im.save(BytesIO(), "JPEG", quality=Q, subsampling=S)` against
`cv2.imencode(".jpg", bgr, [IMWRITE_JPEG_QUALITY, Q, IMWRITE_JPEG_SAMPLING_FACTOR, S])`.
The one-thread child is pinned to one CPU with cv2.setNumThreads(1); the ratio is ours / peer
(goal: at most 1.0 on one thread for RGB 4:2:0 q90). The load average and the processor are
printed with the figures. Cases: RGB 4:2:0 at q90 and q75, 4:2:2 and 4:4:4 at q90, grey q90,
and the 4:2:0 q90 save into a file path against imencode plus writing its bytes to a file.

    python3 bench/jpeg_save_peer_bench.py [--repeats 7]
    python3 bench/builds_ab.py --a /work/before/python --b build/python \\
        bench/jpeg_save_peer_bench.py --threads one --repeats 7
"""
import io
import os
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import peer_timing  # noqa: E402

W, H = 4000, 3000


def processor():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown processor"


def child(threads, repeats):
    cv2, np, _core = peer_timing.opencv_peer(threads)
    print(f"{threads:>3} {processor()}", flush=True)
    arr = peer_timing.smooth_photo(np, W, H)
    rgb = _core.Image.frombytes("RGB", (W, H), arr.tobytes())
    bgr = np.ascontiguousarray(arr[:, :, ::-1])
    lum = rgb.convert("L")
    lum.load()
    grey = np.frombuffer(lum.tobytes_unpacked(), dtype=np.uint8).reshape(H, W)
    factors = {"4:2:0": cv2.IMWRITE_JPEG_SAMPLING_FACTOR_420, "4:2:2": cv2.IMWRITE_JPEG_SAMPLING_FACTOR_422,
               "4:4:4": cv2.IMWRITE_JPEG_SAMPLING_FACTOR_444}
    tmp = tempfile.mkdtemp()
    ours_path, peer_path = os.path.join(tmp, "ours.jpg"), os.path.join(tmp, "peer.jpg")

    def save_case(image, quality, sampling):
        options = {"quality": quality}
        if sampling:
            options["subsampling"] = sampling
        return lambda: image.save(io.BytesIO(), "JPEG", **options)

    def encode_case(array, quality, sampling):
        params = [cv2.IMWRITE_JPEG_QUALITY, quality]
        if sampling:
            params += [cv2.IMWRITE_JPEG_SAMPLING_FACTOR, factors[sampling]]
        return lambda: cv2.imencode(".jpg", array, params)

    def peer_to_path():
        ok, data = cv2.imencode(".jpg", bgr, [cv2.IMWRITE_JPEG_QUALITY, 90])
        with open(peer_path, "wb") as f:
            f.write(data)

    cases = [
        ("RGB 4:2:0 q90", "imencode", save_case(rgb, 90, "4:2:0"), encode_case(bgr, 90, "4:2:0")),
        ("RGB 4:2:0 q75", "imencode", save_case(rgb, 75, "4:2:0"), encode_case(bgr, 75, "4:2:0")),
        ("RGB 4:2:2 q90", "imencode", save_case(rgb, 90, "4:2:2"), encode_case(bgr, 90, "4:2:2")),
        ("RGB 4:4:4 q90", "imencode", save_case(rgb, 90, "4:4:4"), encode_case(bgr, 90, "4:4:4")),
        ("grey q90", "imencode", save_case(lum, 90, None), encode_case(grey, 90, None)),
        ("RGB 4:2:0 q90 to path", "imencode+write",
         lambda: rgb.save(ours_path, "JPEG", quality=90), peer_to_path),
    ]
    try:
        peer_timing.time_cases(threads, cases, repeats)
    finally:
        for p in (ours_path, peer_path):
            if os.path.exists(p):
                os.unlink(p)
        os.rmdir(tmp)
    print(f"{threads:>3} {peer_timing.load_note()} (after)", flush=True)


def headline(repeats):
    return (f"JPEG save of a {W}x{H} photo-like image against cv2.imencode, best of {repeats} interleaved; "
            f"ratio = ours / peer (goal <= 1.0 on one thread)")


if __name__ == "__main__":
    peer_timing.run_main(__file__, child, headline)
