#!/usr/bin/env python3
"""Two builds of the module must decode lossy WebP files to the same pixels and fail on the same
files with the same errors, at every instruction level: a speed change of the lossy decoder is
checked with this before it is timed.

A corpus is written once: cwebp files at qualities 0 to 100, methods 0 to 6, with and without
transparency, with the simple and the normal loop filter, one to four segments, sharpness and
filter strengths, sizes from 1 x 1 to a few hundred pixels on a side (odd and even, below and
above one macroblock); files of this library's own lossy encoder (the pictures of the encoder's
byte comparison, qualities 0 to 100, methods 0, 4 and 6); animations made with img2webp from
lossy frames; the WebP files under tests/data and the WebP seeds of the fuzz targets; and cut
and damaged copies of a subset (cut inside the first partition and inside the token partition,
bytes flipped in either, a token partition's size changed). --big adds the two 12-megapixel
files of the decode benchmark.

Then each build, in a child process of its own, opens and loads every file at each
instruction level ("baseline", "x86-64-v3", "x86-64-v4", capped with the test hook) and writes
what it got (mode, size and the pixels, or the error's type and message); the outcomes are
compared file by file and level by level. Exits 1 when any outcome differs.

    python3 bench/webp_lossy_decode_same_bytes.py --a /work/base/build/python --b build/python [--big]
"""
import contextlib
import io
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile

import same_bytes
from same_bytes import pnm

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent
LEVELS = ("baseline", "x86-64-v3", "x86-64-v4")


def photo(np, width, height, seed):
    """A photo-like RGB picture with fine detail and grain (every kind of token)."""
    return same_bytes.photo(np, width, height, seed, periods=(23.0, 19.0), shade=0.6, grain=18, noise=10)


def with_alpha(np, px, seed):
    h, w = px.shape[:2]
    y, x = np.mgrid[0:h, 0:w]
    soft = np.clip((1.2 - np.hypot((x - w / 2) / max(w / 2, 1), (y - h / 2) / max(h / 2, 1))) * 500, 0, 255)
    hard = np.where((x // 7 + y // 5 + seed) % 3 == 0, 0, soft)
    return np.concatenate([px, hard.astype(np.uint8)[..., None]], -1)


def cwebp(tmp, name, src_bytes, suffix, options):
    src = tmp / ("src" + suffix)
    src.write_bytes(src_bytes)
    out = tmp / (name + ".webp")
    subprocess.run(["cwebp", "-quiet", *options, str(src), "-o", str(out)], check=True)
    return out.read_bytes()


def chunks(data):
    """(fourcc, payload offset, payload size) of a RIFF WebP file's chunks."""
    out, pos = [], 12
    while pos + 8 <= len(data):
        size = struct.unpack("<I", data[pos + 4:pos + 8])[0]
        out.append((data[pos:pos + 4], pos + 8, size))
        pos += 8 + size + (size & 1)
    return out


def with_payload(data, payload):
    """The file with its "VP8 " chunk's payload replaced, chunk and RIFF sizes made to match, so
    that the container is whole and what is wrong is inside the frame."""
    out = bytearray()
    for fourcc, start, size in chunks(data):
        body = payload if fourcc == b"VP8 " else data[start:start + size]
        out += fourcc + struct.pack("<I", len(body)) + body + (b"\0" if len(body) & 1 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(out)) + b"WEBP" + bytes(out)


def damaged(name, data):
    """Cut and broken copies of a file with a "VP8 " chunk."""
    vp8 = [c for c in chunks(data) if c[0] == b"VP8 "]
    if not vp8:
        return {}
    _, start, size = vp8[0]
    frame = data[start:start + size]
    first = (frame[0] | frame[1] << 8 | frame[2] << 16) >> 5
    tokens = 10 + first  # the token partition (one partition: no size table)
    out = {}
    for k, where in enumerate((0.0, 0.05, 0.3, 0.6, 0.97)):
        cut = tokens + int((size - tokens) * where)
        out["%s_cut_tokens%d" % (name, k)] = with_payload(data, frame[:cut])
    out[name + "_cut_first"] = with_payload(data, frame[:10 + first // 2])
    for k, where in enumerate((0.1, 0.5, 0.9)):
        b = bytearray(frame)
        i = tokens + int((size - tokens) * where)
        for j in range(i, min(i + 6, size)):
            b[j] ^= 0x5A + 7 * k
        out["%s_flip_tokens%d" % (name, k)] = with_payload(data, bytes(b))
    b = bytearray(frame)
    b[10 + first // 3] ^= 0x21
    out[name + "_flip_first"] = with_payload(data, bytes(b))
    # The first partition's size one short and one long: the token partition starts elsewhere.
    for delta, tag in ((-1, "short"), (1, "long")):
        b = bytearray(frame)
        word = (frame[0] | frame[1] << 8 | frame[2] << 16) + (delta << 5)
        b[0:3] = bytes([word & 0xFF, (word >> 8) & 0xFF, (word >> 16) & 0xFF])
        out["%s_first_size_%s" % (name, tag)] = with_payload(data, bytes(b))
    # The whole token partition replaced with bytes that decode to long runs of large values.
    b = bytearray(frame)
    for j in range(tokens, size):
        b[j] = (0xFF, 0x7F, 0xFE, 0x00)[j % 4]
    out[name + "_tokens_garbage"] = with_payload(data, bytes(b))
    return out


def own_files(np, _core):
    """Files of this library's own lossy encoder."""
    sys.path.insert(0, str(HERE))
    import peer_timing
    import webp_corpus
    rng = np.random.default_rng(7)
    pictures = {"photo": ("RGB", peer_timing.smooth_photo(np, 333, 257)),
                "odd_17x33": ("RGB", peer_timing.smooth_photo(np, 17, 33))}
    pictures.update(webp_corpus.shared_pictures(np, rng))
    out = {}
    for name, (mode, px) in pictures.items():
        im = _core.Image.frombytes(mode, (px.shape[1], px.shape[0]), np.ascontiguousarray(px).tobytes())
        for quality in (0, 40, 75, 100):
            for method in (0, 4, 6):
                buf = io.BytesIO()
                im.save(buf, "WEBP", quality=quality, method=method)
                out["own_%s_q%d_m%d" % (name, quality, method)] = buf.getvalue()
    return out


def fuzz_seed_webps():
    """The WebP files among the fuzz targets' seeds (scripts/fuzz_seeds.py)."""
    sys.path.insert(0, str(ROOT / "scripts"))
    import fuzz_seeds
    out = {}
    with tempfile.TemporaryDirectory() as tmp, contextlib.redirect_stdout(io.StringIO()):
        fuzz_seeds.build(pathlib.Path(tmp))
        for path in sorted((pathlib.Path(tmp) / "webp").iterdir()):
            data = path.read_bytes()
            if data.startswith(b"RIFF") and data[8:12] == b"WEBP":
                out["seed_" + path.name] = data
    return out


def make_corpus(directory, big):
    import numpy as np
    from vellum import _core
    files = {}
    with tempfile.TemporaryDirectory() as tmp:
        tmp = pathlib.Path(tmp)
        src = photo(np, 129, 97, 1)
        for q in (0, 10, 30, 50, 75, 90, 100):
            for m in (0, 3, 6):
                files["cwebp_q%d_m%d" % (q, m)] = cwebp(tmp, "a", pnm(src), ".ppm", ["-q", str(q), "-m", str(m)])
        for w, h in ((1, 1), (2, 3), (7, 5), (15, 17), (16, 16), (17, 33), (33, 17), (64, 48), (250, 187)):
            px = photo(np, w, h, w * 31 + h)
            files["cwebp_%dx%d" % (w, h)] = cwebp(tmp, "a", pnm(px), ".ppm", ["-q", "80"])
            files["cwebp_%dx%d_alpha" % (w, h)] = cwebp(tmp, "a", pnm(with_alpha(np, px, w)), ".pam",
                                                        ["-q", "70", "-alpha_q", "80"])
        settings = {
            "simple_filter": ["-nostrong", "-f", "70"],
            "strong_sharp7": ["-strong", "-f", "100", "-sharpness", "7"],
            "no_filter": ["-f", "0"],
            "segments1": ["-segments", "1"],
            "segments4_sns100": ["-segments", "4", "-sns", "100"],
            "sns0": ["-sns", "0", "-q", "60"],
            "autofilter": ["-af", "-q", "85"],
            "sharp_yuv": ["-sharp_yuv", "-q", "70"],
            "partition_limit": ["-partition_limit", "100", "-q", "95"],
            "pass6": ["-pass", "6", "-q", "55"],
        }
        src = photo(np, 250, 187, 5)
        for name, options in settings.items():
            files["cwebp_" + name] = cwebp(tmp, "a", pnm(src), ".ppm", options)
        rgba = with_alpha(np, src, 3)
        for name, options in {"alpha_q0": ["-alpha_q", "0"], "alpha_q100_exact": ["-alpha_q", "100", "-exact"],
                              "alpha_filter_best": ["-alpha_filter", "best", "-q", "40"],
                              "alpha_method0": ["-alpha_method", "0", "-q", "90"]}.items():
            files["cwebp_" + name] = cwebp(tmp, "a", pnm(rgba), ".pam", options)
        noise = np.random.default_rng(9).integers(0, 256, (96, 160, 3), dtype=np.uint8)
        files["cwebp_noise_q100"] = cwebp(tmp, "a", pnm(noise), ".ppm", ["-q", "100", "-m", "6"])
        files["cwebp_noise_q5"] = cwebp(tmp, "a", pnm(noise), ".ppm", ["-q", "5"])
        if shutil.which("img2webp"):
            frames = []
            for k in range(3):
                f = tmp / ("frame%d.webp" % k)
                f.write_bytes(cwebp(tmp, "f", pnm(photo(np, 61, 45, 40 + k)), ".ppm", ["-q", str(30 + 30 * k)]))
                frames.append(str(f))
            anim = tmp / "anim.webp"
            subprocess.run(["img2webp", "-loop", "0", "-lossy", *frames, "-o", str(anim)], check=True,
                           capture_output=True)
            files["img2webp_lossy_anim"] = anim.read_bytes()
        if big:
            sys.path.insert(0, str(HERE))
            import webp_lossy_decode_bench as bench
            for name, pixels in bench.PICTURES.items():
                files["big_" + name] = cwebp(tmp, "a", pnm(pixels()), ".ppm", ["-q", "80"])
    files.update(own_files(np, _core))
    for path in sorted((ROOT / "tests" / "data").rglob("*.webp")):
        files["data_" + path.parent.name + "_" + path.stem] = path.read_bytes()
    files.update(fuzz_seed_webps())
    for key in ("cwebp_q75_m3", "cwebp_250x187", "cwebp_250x187_alpha", "cwebp_simple_filter",
                "cwebp_segments4_sns100", "own_photo_q75_m4", "cwebp_noise_q100"):
        files.update(damaged(key, files[key]))
    for name, data in files.items():
        (pathlib.Path(directory) / (name + ".webp")).write_bytes(data)


def main():
    return same_bytes.corpus_main(__file__, make_corpus, "add the two 12-megapixel files of the decode benchmark",
                                  levels=LEVELS)


if __name__ == "__main__":
    sys.exit(main())
