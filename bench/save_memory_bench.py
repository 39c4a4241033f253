#!/usr/bin/env python3
"""Peak memory and time of Image.save: how much a save adds to what the process holds.

Work: a photo-like 12-megapixel RGB image (4000 x 3000) saved as JPEG (the default quality 75
and quality 90), and a 5000 x 5000 RGB image saved as BMP and as uncompressed TIFF, each into a
BytesIO and into a file path. Each case runs in a fresh child process: the image is made, the
process's peak resident memory is restarted (/proc/self/clear_refs), the first save runs, and
the rise of the peak over what the process held before it is printed next to the size of the
file (the rise minus the file is what the save needs besides its output; bench/save_peak.py
says how the rise is measured). The best time of --repeats further saves follows. Linux only.

    python3 bench/save_memory_bench.py [--python-path build/python] [--repeats 5] [--only JPEG]
        [--default-options]

--default-options runs only the saves without options (a build from before save took any).
"""
import argparse
import os
import subprocess
import sys

from save_peak import child_env

CHILD = r"""
import gc, io, os, sys, time
import numpy as np
from vellum import _core
from save_peak import peak_rise_kib
fmt, width, height, options, target, repeats = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), eval(sys.argv[4]), \
    sys.argv[5], int(sys.argv[6])
y, x = np.mgrid[0:height, 0:width].astype(np.float32)
img = np.empty((height, width, 3), np.float32)
img[..., 0] = 128 + 90 * np.sin(x / 310.0) * np.cos(y / 170.0)
img[..., 1] = 110 + 70 * np.sin((x + y) / 240.0)
img[..., 2] = 100 + 60 * np.cos(x / 95.0 - y / 130.0)
img += np.random.default_rng(1).normal(0, 6, img.shape).astype(np.float32)
image = _core.Image.frombytes("RGB", (width, height), np.clip(img, 0, 255).astype(np.uint8).tobytes())
del x, y, img
gc.collect()


def save():
    out = io.BytesIO() if target == "bytesio" else target
    image.save(out, fmt, **options)
    return out


rise, out = peak_rise_kib(save)
size = len(out.getvalue()) if target == "bytesio" else os.path.getsize(target)
del out
best = 1e9
for _ in range(repeats):
    t0 = time.perf_counter()
    save()
    best = min(best, time.perf_counter() - t0)
print(rise, size, best)
"""

# name, format, width, height, options
CASES = [
    ("JPEG q75 (default)", "JPEG", 4000, 3000, {}),
    ("JPEG q90", "JPEG", 4000, 3000, {"quality": 90}),
    ("BMP", "BMP", 5000, 5000, {}),
    ("TIFF", "TIFF", 5000, 5000, {}),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--python-path", default=os.path.join(here, "..", "build", "python"))
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--only", help="run the cases whose name contains this text")
    ap.add_argument("--default-options", action="store_true")
    args = ap.parse_args()
    env = child_env(args.python_path)
    target_file = os.path.join("/tmp", "save_memory_bench_%d" % os.getpid())
    print("Image.save from %s: peak rise of the first save, best of %d later ones" % (args.python_path, args.repeats))
    for name, fmt, width, height, options in CASES:
        if (args.only and args.only not in name) or (args.default_options and options):
            continue
        for target in ("bytesio", target_file + "." + fmt.lower()):
            res = subprocess.run([sys.executable, "-c", CHILD, fmt, str(width), str(height), repr(options), target,
                                  str(args.repeats)], env=env, check=True, capture_output=True, text=True)
            rise, size, best = res.stdout.split()
            rise, size = int(rise), int(size)
            print("%-20s %-8s %5.1f MP  file %6.1f MiB  peak rise %6.1f MiB  rise - file %6.1f MiB  %7.1f ms"
                  % (name, "BytesIO" if target == "bytesio" else "path", width * height / 1e6, size / 2**20,
                     rise / 1024, rise / 1024 - size / 2**20, float(best) * 1e3), flush=True)
            if target != "bytesio":
                os.remove(target)


if __name__ == "__main__":
    main()
