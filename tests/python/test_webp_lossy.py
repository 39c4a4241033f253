"""Opening lossy WebP files from Python: plain lossy files as "RGB", lossy files with an
ALPH plane as "RGBA", and animations as their first frame drawn on the ANIM colour, all
equal to what dwebp makes of them (for animations: of the first frame, composited by the
blend rule modelled below); damaged files fail cleanly."""

import io
import random
import shutil
import struct
import subprocess

import numpy as np
import pytest

pytestmark = pytest.mark.skipif(
    any(shutil.which(t) is None for t in ("cwebp", "dwebp", "webpmux", "img2webp")),
    reason="the webp command-line tools are not installed",
)


def picture(width, height, seed, alpha):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    rgb = np.stack([128 + 90 * np.sin(x * 0.1 + seed), 128 + 70 * np.cos(y * 0.08 - x * 0.03), (x * 5 + y * 3) % 256], -1)
    rgb = rgb + rng.normal(0, 12, rgb.shape)
    a = np.where((x // 4 + y // 3) % 3 == 0, 0, (x * 11 + y * 5) % 256) if alpha else np.full((height, width), 255)
    return np.clip(np.concatenate([rgb, a[..., None]], -1), 0, 255).astype(np.uint8)


def write_pam(path, rgba):
    h, w, _ = rgba.shape
    path.write_bytes(f"P7\nWIDTH {w}\nHEIGHT {h}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n".encode() + rgba.tobytes())


def read_pam(path):
    data = path.read_bytes()
    end = data.index(b"ENDHDR\n") + 7
    fields = dict(line.split(" ", 1) for line in data[:end].decode().splitlines() if " " in line)
    h, w, d = int(fields["HEIGHT"]), int(fields["WIDTH"]), int(fields["DEPTH"])
    px = np.frombuffer(data[end:], np.uint8).reshape(h, w, d)
    if d == 3:
        px = np.concatenate([px, np.full((h, w, 1), 255, np.uint8)], -1)
    return px


def dwebp(tmp_path, webp):
    out = tmp_path / "dwebp.pam"
    subprocess.run(["dwebp", "-quiet", "-nodither", str(webp), "-pam", "-o", str(out)], check=True)
    return read_pam(out)


def cwebp(tmp_path, rgba, options, name="in"):
    src = tmp_path / f"{name}.pam"
    out = tmp_path / f"{name}.webp"
    write_pam(src, rgba)
    subprocess.run(["cwebp", "-quiet", *options, str(src), "-o", str(out)], check=True)
    return out


def ours(core, path):
    image = core.Image.open(str(path))
    w, h = image.size
    data = np.frombuffer(image.tobytes_unpacked(), np.uint8)
    return image.mode, data.reshape(h, w, 4 if image.mode == "RGBA" else 3)


@pytest.mark.parametrize(
    "size, options",
    [
        ((1, 1), ["-q", "75"]),
        ((3, 2), ["-q", "0"]),
        ((37, 29), ["-q", "100", "-sharpness", "7"]),
        ((64, 48), ["-q", "50", "-segments", "1", "-nostrong"]),
        ((101, 67), ["-q", "85", "-sns", "80", "-f", "90", "-segments", "4"]),
    ],
)
def test_lossy_files_open_as_rgb_with_dwebps_pixels(core, tmp_path, size, options):
    path = cwebp(tmp_path, picture(*size, seed=size[0], alpha=False), options)
    mode, px = ours(core, path)
    assert mode == "RGB"
    assert np.array_equal(px, dwebp(tmp_path, path)[..., :3])
    # From memory as well as from a path.
    image = core.Image.open(io.BytesIO(path.read_bytes()))
    assert (image.format, image.mode, image.size) == ("WEBP", "RGB", size)


@pytest.mark.parametrize(
    "size, alpha, options",
    [
        ((17, 150), False, ["-q", "70", "-f", "100", "-strong", "-sharpness", "0"]),
        ((150, 97), False, ["-q", "40", "-f", "100", "-nostrong"]),
        ((33, 130), True, ["-q", "60", "-f", "70", "-sharpness", "3"]),
        ((16, 64), True, ["-q", "20", "-f", "0"]),
    ],
)
def test_tall_lossy_files_match_dwebp_across_macroblock_rows(core, tmp_path, size, alpha, options):
    # Many macroblock rows under a strong loop filter: each row's output is made while the
    # rows below are still being decoded, and must not miss what their filtering changes.
    path = cwebp(tmp_path, picture(*size, seed=size[1], alpha=alpha), options)
    mode, px = ours(core, path)
    assert mode == ("RGBA" if alpha else "RGB")
    want = dwebp(tmp_path, path)
    assert np.array_equal(px, want if alpha else want[..., :3])


@pytest.mark.parametrize(
    "options",
    [
        ["-alpha_method", "0"],
        ["-alpha_method", "1", "-alpha_filter", "none"],
        ["-alpha_filter", "fast"],
        ["-alpha_filter", "best", "-q", "30"],
        ["-alpha_q", "50"],
    ],
)
def test_lossy_files_with_alpha_open_as_rgba(core, tmp_path, options):
    path = cwebp(tmp_path, picture(45, 31, seed=7, alpha=True), options)
    mode, px = ours(core, path)
    assert mode == "RGBA"
    assert np.array_equal(px, dwebp(tmp_path, path))


def test_few_alpha_levels_decode_exactly(core, tmp_path):
    # Three alpha levels: the lossless alpha plane is coded with a colour-indexing transform.
    rgba = picture(50, 20, seed=3, alpha=False)
    rgba[..., 3] = np.array([0, 128, 255], np.uint8)[(np.arange(50)[None, :] // 7 + np.arange(20)[:, None] // 5) % 3]
    path = cwebp(tmp_path, rgba, ["-alpha_method", "1", "-alpha_filter", "none", "-exact"])
    mode, px = ours(core, path)
    assert mode == "RGBA"
    assert np.array_equal(px[..., 3], rgba[..., 3])
    assert np.array_equal(px, dwebp(tmp_path, path))


# ---- animations ----------------------------------------------------------------------------


def riff_chunks(data):
    pos = 12
    while pos + 8 <= len(data):
        kind, size = data[pos:pos + 4], struct.unpack_from("<I", data, pos + 4)[0]
        yield kind, data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)


def blend(src, dst):
    """Source over destination, straight alpha, in unsigned 32-bit integer steps."""
    s = src.astype(np.uint32)
    d = dst.astype(np.uint32)
    sa, da = s[..., 3], d[..., 3]
    f = ((256 - sa) * da) >> 8
    out_a = sa + f
    scale = (1 << 24) // np.maximum(out_a, 1)
    out = np.empty_like(s)
    for c in range(3):
        out[..., c] = (scale * (sa * s[..., c] + f * d[..., c])) >> 24
    out[..., 3] = out_a
    out = np.where((sa == 255)[..., None], np.concatenate([s[..., :3], np.full_like(sa, 255)[..., None]], -1), out)
    out = np.where((da == 0)[..., None], s, out)
    out = np.where((sa == 0)[..., None], d, out)
    return out.astype(np.uint8)


def expected_first_frame(tmp_path, anim_path):
    """The canvas in the ANIM colour with the first frame (as dwebp decodes it) drawn on it."""
    data = anim_path.read_bytes()
    chunks = {}
    for kind, payload in riff_chunks(data):
        chunks.setdefault(kind, payload)  # the first ANMF is the first frame
    flags = chunks[b"VP8X"][0]
    cw = int.from_bytes(chunks[b"VP8X"][4:7], "little") + 1
    ch = int.from_bytes(chunks[b"VP8X"][7:10], "little") + 1
    b, g, r, a = chunks[b"ANIM"][:4]
    anmf = chunks[b"ANMF"]
    x = 2 * int.from_bytes(anmf[0:3], "little")
    y = 2 * int.from_bytes(anmf[3:6], "little")
    blending = (anmf[15] & 2) == 0
    frame_file = tmp_path / "frame1.webp"
    subprocess.run(["webpmux", "-get", "frame", "1", str(anim_path), "-o", str(frame_file)], check=True,
                   stdout=subprocess.DEVNULL)
    frame = dwebp(tmp_path, frame_file)
    has_alpha = (flags & 0x10) != 0
    if not has_alpha:
        frame = frame.copy()
        frame[..., 3] = 255
    canvas = np.empty((ch, cw, 4), np.uint8)
    canvas[...] = (r, g, b, a)
    fh, fw, _ = frame.shape
    region = canvas[y:y + fh, x:x + fw]
    canvas[y:y + fh, x:x + fw] = blend(frame, region) if blending else frame
    return ("RGBA" if has_alpha else "RGB"), (canvas if has_alpha else canvas[..., :3])


def img2webp(tmp_path, frames, options):
    args = ["img2webp", "-loop", "0"]
    for i, (rgba, frame_options) in enumerate(frames):
        src = tmp_path / f"f{i}.pam"
        write_pam(src, rgba)
        args += [*frame_options, str(src)]
    out = tmp_path / "anim.webp"
    subprocess.run(args + [*options, "-o", str(out)], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return out


@pytest.mark.parametrize(
    "frames",
    [
        [(False, ["-lossy", "-q", "70"]), (True, ["-lossy"])],
        [(True, ["-lossy", "-q", "40"]), (False, ["-lossless"])],
        [(True, ["-lossless"]), (True, ["-lossy"])],
        [(False, ["-lossless"]), (False, ["-lossless"])],
    ],
)
def test_img2webp_animations_open_as_their_first_frame(core, tmp_path, frames):
    made = [(picture(40, 30, seed=i, alpha=alpha), opts) for i, (alpha, opts) in enumerate(frames)]
    path = img2webp(tmp_path, made, [])
    mode, px = ours(core, path)
    want_mode, want = expected_first_frame(tmp_path, path)
    assert mode == want_mode
    assert np.array_equal(px, want)


@pytest.mark.parametrize(
    "first, bgcolor, lossy_alpha",
    [
        ("+100+6+4+1-b", "255,200,10,20", True),     # offset, dispose, no blending
        ("+100+10+2+0+b", "128,0,0,255", True),      # offset, blending over a half-transparent colour
        ("+80+0+0+0+b", "255,255,255,255", False),   # full canvas, blending, opaque lossy frame
        ("+50+4+6+0+b", "0,0,0,0", True),            # blending over a transparent canvas
    ],
)
def test_webpmux_animations_composite_on_the_anim_colour(core, tmp_path, first, bgcolor, lossy_alpha):
    small = cwebp(tmp_path, picture(14, 12, seed=5, alpha=lossy_alpha), ["-q", "60"], name="small")
    big = cwebp(tmp_path, picture(40, 30, seed=6, alpha=True), ["-lossless"], name="big")
    out = tmp_path / "mux.webp"
    subprocess.run(["webpmux", "-frame", str(small), first, "-frame", str(big), "+100", "-bgcolor", bgcolor,
                    "-o", str(out)], check=True, stdout=subprocess.DEVNULL)
    mode, px = ours(core, out)
    want_mode, want = expected_first_frame(tmp_path, out)
    assert mode == want_mode
    assert np.array_equal(px, want)


def test_blend_model_matches_the_documented_values():
    src = np.array([[[255, 0, 0, 128], [255, 255, 255, 1]]], np.uint8)
    dst = np.array([[[0, 0, 255, 255], [255, 255, 255, 255]]], np.uint8)
    assert blend(src, dst).tolist() == [[[127, 0, 126, 255], [254, 254, 254, 255]]]


# ---- damaged files -------------------------------------------------------------------------


def test_truncated_and_flipped_lossy_files_fail_cleanly(core, tmp_path):
    path = cwebp(tmp_path, picture(24, 20, seed=9, alpha=True), ["-q", "60"])
    data = path.read_bytes()
    rnd = random.Random(4)
    variants = [data[:n] for n in range(0, len(data), 3)]
    for _ in range(150):
        damaged = bytearray(data)
        for _ in range(rnd.randrange(1, 4)):
            damaged[rnd.randrange(12, len(damaged))] ^= 1 << rnd.randrange(8)
        variants.append(bytes(damaged))
    for v in variants:
        try:
            image = core.Image.open(io.BytesIO(v))
            image.tobytes_unpacked()
        except (OSError, ValueError):
            pass


@pytest.mark.parametrize("blend", ["-b", "+b"])
def test_first_frame_covering_the_canvas(core, tmp_path, blend):
    # The first frame covers the whole canvas: without blending (or with nothing to blend)
    # it is the output itself.
    big = cwebp(tmp_path, picture(40, 30, seed=7, alpha=True), ["-lossless"], name="big")
    opaque = cwebp(tmp_path, picture(40, 30, seed=8, alpha=False), ["-q", "70"], name="opaque")
    small = cwebp(tmp_path, picture(14, 12, seed=5, alpha=False), ["-q", "60"], name="small")
    for first in (big, opaque):
        out = tmp_path / "cover.webp"
        subprocess.run(["webpmux", "-frame", str(first), "+100+0+0+0" + blend, "-frame", str(small), "+100+4+2",
                        "-bgcolor", "10,20,30,40", "-o", str(out)], check=True, stdout=subprocess.DEVNULL)
        mode, px = ours(core, out)
        want_mode, want = expected_first_frame(tmp_path, out)
        assert mode == want_mode
        assert np.array_equal(px, want)

