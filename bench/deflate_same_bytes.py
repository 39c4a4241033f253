#!/usr/bin/env python3
"""Two builds of the module must write the same PNG bytes at every compression level: a speed
change of the zlib encoder is checked with this before it is timed. Each build saves a corpus
in a child process of its own at levels 0 to 9 and the files are compared byte for byte; every
file is also inflated with Python's zlib and must give back the rows it was made from.

The corpus: photo-like RGB pictures (the writer picks its filters), text, machine code and
already-compressed bytes laid out as palette images (a palette image's rows are stored
unfiltered, so the encoder sees those bytes as they are), a flat picture, and rows of one
and two bytes. --big adds the 12 MP photo of the encoder benchmarks. Exits 1 when any file
differs.

    python3 bench/deflate_same_bytes.py --a /work/before/python --b build/python [--big]
"""
import io
import os
import random
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
LEVELS = range(10)


def words(n, seed):
    rng = random.Random(seed)
    syll = ["ka", "lo", "mi", "ne", "ru", "sa", "ti", "vo", "pe", "da", "an", "or", "is", "el", "um"]
    vocab = ["".join(rng.choice(syll) for _ in range(rng.randint(1, 4))) for _ in range(3000)]
    weights = [1.0 / (i + 1) for i in range(len(vocab))]
    out = []
    size = 0
    while size < n:
        w = rng.choices(vocab, weights)[0] + rng.choice([" ", " ", " ", ", ", ". ", ".\n"])
        out.append(w)
        size += len(w)
    return "".join(out).encode()[:n]


def corpus(np, big):
    """name -> (mode, width, height, bytes)."""
    sys.path.insert(0, HERE)
    import peer_timing
    out = {}
    for name, (w, h) in {"photo_1200x900": (1200, 900), "photo_333x257": (333, 257)}.items():
        out[name] = ("RGB", w, h, peer_timing.smooth_photo(np, w, h).tobytes())
    rng = np.random.default_rng(7)
    noisy = (np.add.outer(np.arange(600), np.arange(800))[..., None] // 3 + rng.integers(0, 9, (600, 800, 3)))
    out["photo_noisy_800x600"] = ("RGB", 800, 600, (noisy % 256).astype(np.uint8).tobytes())
    text = words(2_000_000, 3)
    out["text_2mb"] = ("P", 4000, len(text) // 4000, text[: (len(text) // 4000) * 4000])
    import _ctypes  # a shared object of the interpreter: machine code and tables
    with open(_ctypes.__file__, "rb") as f:
        code = f.read(3_000_000)
    out["machine_code"] = ("P", 3000, len(code) // 3000, code[: (len(code) // 3000) * 3000])
    packed = zlib.compress(words(3_000_000, 4) + code, 9)
    out["already_compressed"] = ("P", 2048, len(packed) // 2048, packed[: (len(packed) // 2048) * 2048])
    out["flat_1000x700"] = ("RGB", 1000, 700, bytes([200, 120, 40]) * 700000)
    out["rows_of_one"] = ("P", 1, 70000, words(70000, 5))
    out["rows_of_two"] = ("P", 2, 40000, words(80000, 6))
    if big:
        out["photo_4000x3000"] = ("RGB", 4000, 3000, peer_timing.smooth_photo(np, 4000, 3000).tobytes())
    return out


def idat(png):
    data, pos = b"", 8
    while pos < len(png):
        n, kind = struct.unpack(">I4s", png[pos:pos + 8])
        if kind == b"IDAT":
            data += png[pos + 8:pos + 8 + n]
        pos += 12 + n
    return data


def encode_all(outdir, big):
    import numpy as np
    from vellum import _core
    for name, (mode, w, h, data) in corpus(np, big).items():
        im = _core.Image.frombytes(mode, (w, h), data)
        for level in LEVELS:
            buf = io.BytesIO()
            im.save(buf, "PNG", compress_level=level)
            png = buf.getvalue()
            rows = zlib.decompress(idat(png))
            if mode == "P":
                stride = w
                expect = b"".join(b"\0" + data[y * stride:(y + 1) * stride] for y in range(h))
                if rows != expect:
                    raise SystemExit(f"{name} level {level}: the inflated rows are not the image's bytes")
            elif len(rows) != h * (w * 3 + 1):
                raise SystemExit(f"{name} level {level}: inflated {len(rows)} bytes")
            with open(os.path.join(outdir, f"{name}_{level}.png"), "wb") as f:
                f.write(png)


if __name__ == "__main__":
    sys.path.insert(0, HERE)
    import same_bytes
    sys.exit(same_bytes.main(__file__, encode_all))
