#!/usr/bin/env python3
"""Two builds of the module must decode JPEG files to the same pixels and fail on the same
files with the same errors: a speed change of the decoder is checked with this before it is
timed. A corpus is written once (cjpeg for every sampling layout, restart interval, progression,
grey, RGB, odd sizes and qualities; this library's own encoder for CMYK; cut and damaged copies
of a subset: cut inside the scan, at a marker, bytes flipped, a restart marker's number changed,
garbage after the data), then each build opens and loads every file in a child process of its
own and writes what it got (mode, size and the pixels, or the error's type and message); the
outcomes are compared file by file. Exits 1 when any outcome differs.

    python3 bench/jpeg_decode_same_bytes.py --a /work/before/python --b build/python [--big]
"""
import io
import os
import subprocess
import sys

import same_bytes

LAYOUTS = {
    "420": ["-sample", "2x2"],
    "422": ["-sample", "2x1"],
    "440": ["-sample", "1x2"],
    "444": ["-sample", "1x1"],
    "411": ["-sample", "4x1"],
    "grey": ["-grayscale"],
    "rgb": ["-rgb"],
}
# (name, size, options): every layout at an odd size, with and without restarts, baseline
# and progressive; plus qualities and sizes that stress the code paths.
EXTRAS = [
    ("q100_444", ["-quality", "100", "-sample", "1x1"]),
    ("q5_420", ["-quality", "5", "-sample", "2x2"]),
    ("q50_optimize", ["-quality", "50", "-optimize"]),
    ("q90_restart_rows", ["-quality", "90", "-restart", "1"]),
    ("q90_restart_7b", ["-quality", "90", "-restart", "7B"]),
    ("q97_prog_grey", ["-quality", "97", "-progressive", "-grayscale"]),
]


def ppm(np, w, h, seed):
    return same_bytes.pnm(same_bytes.photo(np, w, h, seed))


def cjpeg(options, data):
    return subprocess.run(["cjpeg", *options], input=data, stdout=subprocess.PIPE, check=True).stdout


def damaged(name, jpg):
    """Cut and broken copies of one file."""
    out = {}
    sos = jpg.find(b"\xff\xda")
    scan = sos + 2 + int.from_bytes(jpg[sos + 2:sos + 4], "big")
    n = len(jpg)
    out[name + "_cut_mid"] = jpg[:scan + (n - scan) // 2]
    out[name + "_cut_early"] = jpg[:scan + 7]
    out[name + "_cut_no_eoi"] = jpg[:-2]
    out[name + "_cut_header"] = jpg[:sos + 3]
    for k, where in enumerate((0.1, 0.5, 0.9)):
        b = bytearray(jpg)
        i = scan + int((n - 2 - scan) * where)
        b[i] ^= 0x5A
        out["%s_flip%d" % (name, k)] = bytes(b)
    b = bytearray(jpg)
    # A run of damaged bytes: codes that decode to faults or past the block end.
    for i in range(scan + (n - scan) // 3, scan + (n - scan) // 3 + 40):
        b[i] = (b[i] * 37 + 11) & 0xFF if b[i] != 0xFF else 0xFF
    out[name + "_smear"] = bytes(b)
    # A marker inside the scan data.
    mid = scan + (n - scan) // 2
    out[name + "_marker_mid"] = jpg[:mid] + b"\xff\xd9" + jpg[mid:]
    out[name + "_fill_ff"] = jpg[:mid] + b"\xff\xff\xff\x00" + jpg[mid:]
    rst = jpg.find(b"\xff\xd1", scan)
    if rst > 0:
        b = bytearray(jpg)
        b[rst + 1] = 0xD5  # the restart marker's number out of sequence
        out[name + "_rst_wrong"] = bytes(b)
        out[name + "_rst_cut"] = jpg[:rst + 1]
    out[name + "_garbage_tail"] = jpg[:-2] + bytes(range(256)) + b"\xff\xd9"
    return out


def make_corpus(directory, big):
    import numpy as np
    from vellum import _core
    files = {}
    for w, h in ((1, 1), (7, 5), (33, 17), (64, 48), (129, 97), (250, 187)):
        src = ppm(np, w, h, seed=w)
        for layout, options in LAYOUTS.items():
            for restart in ([], ["-restart", "1"], ["-restart", "3B"]):
                for prog in ([], ["-progressive"]):
                    tag = "%s_%dx%d%s%s" % (layout, w, h, "_rst" + restart[1] if restart else "",
                                           "_prog" if prog else "")
                    files[tag] = cjpeg(["-quality", "90", "-dct", "int", *options, *restart, *prog], src)
    src = ppm(np, 321, 203, seed=9)
    for name, options in EXTRAS:
        files[name] = cjpeg(["-dct", "int", *options], src)
    # Four-channel files from this library's own encoder (cjpeg writes none from a PPM).
    px = same_bytes.photo(np, 77, 45, seed=4)
    cmyk = np.concatenate([px, px[..., :1] // 2], -1)
    for q in (30, 95):
        buf = io.BytesIO()
        _core.Image.frombytes("CMYK", (77, 45), np.ascontiguousarray(cmyk).tobytes()).save(buf, "JPEG", quality=q)
        files["cmyk_q%d" % q] = buf.getvalue()
    for key in ("420_129x97_rst1", "444_250x187", "grey_64x48_rst3B", "422_250x187_prog", "411_129x97_rst1_prog",
                "cmyk_q95", "rgb_33x17"):
        files.update(damaged(key, files[key]))
    if big:
        src = ppm(np, 4000, 3000, seed=1)
        for layout in ("420", "444", "422", "grey"):
            files["big_" + layout] = cjpeg(["-quality", "90", "-dct", "int", *LAYOUTS[layout]], src)
        files["big_420_prog"] = cjpeg(["-quality", "90", "-dct", "int", "-progressive"], src)
    for name, data in files.items():
        with open(os.path.join(directory, name + ".jpg"), "wb") as f:
            f.write(data)


def main():
    return same_bytes.corpus_main(__file__, make_corpus, "add 12 MP files of every layout")


if __name__ == "__main__":
    sys.exit(main())
