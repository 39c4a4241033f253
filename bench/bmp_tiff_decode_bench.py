#!/usr/bin/env python3
"""BMP and uncompressed TIFF decoding against OpenCV's imdecode (run as a black box).

Work: a 5000 x 5000 image of noise over gradients, as RGB, RGBA and L, saved by this
library as BMP and as TIFF; both sides decode the same file from memory.
  Image.open(BytesIO(data)).load()   vs cv2.imdecode(buffer, IMREAD_UNCHANGED)
Each case runs once to warm up, then the two sides alternate for --repeats rounds; the
best time of each side is kept. The comparison runs pinned to one CPU (OpenCV told to
use one thread) and with every CPU. Then each side decodes each file once more in a
fresh child process that reports its peak resident memory above what it held before
the decode (the encoded file already read there): the decoded pixels alone are
71.5 MiB (RGB), 95.4 MiB (RGBA) and 23.8 MiB (L).

Goal: <= 1.2 x the peer's time on one thread.

    PYTHONPATH=build/python python3 bench/bmp_tiff_decode_bench.py [--repeats 5]

OpenCV and numpy are installed with pip by this script when missing.
"""
import io
import os
import subprocess
import sys
import tempfile

from peer_timing import gradient_noise, opencv_peer, run_main, time_cases

W, H = 5000, 5000
MODES = ("RGB", "RGBA", "L")
FORMATS = ("BMP", "TIFF")


def encoded_files(np, _core):
    """{(format, mode): file bytes} written by this library's encoders."""
    rng = np.random.default_rng(1)
    rgba = gradient_noise(np, rng, W, H, bands=4)
    arrays = {"RGB": np.ascontiguousarray(rgba[..., :3]), "RGBA": rgba, "L": np.ascontiguousarray(rgba[..., 1])}
    files = {}
    for mode, arr in arrays.items():
        img = _core.Image.frombytes(mode, (W, H), arr.tobytes())
        for fmt in FORMATS:
            out = io.BytesIO()
            img.save(out, fmt)
            files[(fmt, mode)] = out.getvalue()
    return files


def peak_kib():
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def peak_child(side, path):
    """One decode of the file at `path` in this fresh process, the file's bytes already
    read; prints the growth of the peak in MiB."""
    cv2, np, _core = opencv_peer("one")
    with open(path, "rb") as f:
        data = f.read()
    buf = np.frombuffer(data, np.uint8)
    base = peak_kib()
    if side == "ours":
        im = _core.Image.open(io.BytesIO(data))
        im.load()
    else:
        im = cv2.imdecode(buf, cv2.IMREAD_UNCHANGED)
    print((peak_kib() - base) / 1024)


def child(threads, repeats):
    cv2, np, _core = opencv_peer(threads)
    files = encoded_files(np, _core)

    def ours(data):
        def run():
            im = _core.Image.open(io.BytesIO(data))
            im.load()
            return im
        return run

    def theirs(data):
        buf = np.frombuffer(data, np.uint8)
        return lambda: cv2.imdecode(buf, cv2.IMREAD_UNCHANGED)

    # Both sides must read the same pixels (OpenCV gives blue, green, red[, alpha]).
    for (fmt, mode), data in files.items():
        mine = np.frombuffer(ours(data)().tobytes_unpacked(), np.uint8)
        peer = theirs(data)()
        if peer.ndim == 3:
            peer = peer[..., [2, 1, 0, 3][: peer.shape[2]]]
        if mine.size != peer.size:
            print(f"  note: {fmt} {mode}: OpenCV reads {peer.shape}, this library {mine.size} bytes", flush=True)
        elif not (mine == peer.reshape(-1)).all():
            # OpenCV reads an RGBA TIFF as premultiplied colours; the alpha must still agree.
            assert mode == "RGBA" and (mine[3::4] == peer[..., 3].reshape(-1)).all(), (fmt, mode)
            print(f"  note: {fmt} {mode}: OpenCV premultiplies the colours by alpha", flush=True)

    cases = [(f"{fmt} decode {mode}", "imdecode", ours(data), theirs(data))
             for (fmt, mode), data in files.items()]
    time_cases(threads, cases, repeats)
    if threads == "one":
        print("peak RSS of one decode above the process's size before it (MiB):", flush=True)
        with tempfile.TemporaryDirectory() as tmp:
            for (fmt, mode), data in files.items():
                path = os.path.join(tmp, "image")
                with open(path, "wb") as f:
                    f.write(data)
                peaks = []
                for side in ("ours", "opencv"):
                    out = subprocess.run([sys.executable, __file__, "--peak", side, path], check=True,
                                         capture_output=True, text=True, env=os.environ).stdout
                    peaks.append(float(out.strip().splitlines()[-1]))  # after the load line the child prints
                print(f"    {fmt:<4} decode {mode:<5} ours {peaks[0]:7.1f}  imdecode {peaks[1]:7.1f}  "
                      f"ratio {peaks[0] / peaks[1]:5.2f}", flush=True)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--peak":
        peak_child(*sys.argv[2:])
        return
    run_main(__file__, child,
             lambda repeats: f"{W}x{H}, best of {repeats}; ratio = ours / peer (goal: <= 1.2 on one thread)")


if __name__ == "__main__":
    main()
