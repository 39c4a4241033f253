"""Transparency in lossy WebP saves travels as a coded alpha plane that reopens exactly (here
and in dwebp) whenever the coding is shorter than the raw plane; lossless saves of photos,
grey pictures and soft-edged transparency use the predictor (and cross-colour) transforms and
reopen exactly, colour compared only where alpha is not 0."""

import io
import math
import random
import shutil
import subprocess

import pytest

from png_fixtures import png

TOOLS = all(shutil.which(t) for t in ("dwebp", "webpinfo"))
needs_tools = pytest.mark.skipif(not TOOLS, reason="the webp command-line tools are not installed")


def dwebp_rgba(tmp_path, data):
    src, out = tmp_path / "d.webp", tmp_path / "d.pam"
    src.write_bytes(data)
    subprocess.run(["dwebp", "-quiet", str(src), "-pam", "-o", str(out)], check=True)
    pam = out.read_bytes()
    return pam[pam.index(b"ENDHDR\n") + 7:]


def webpinfo_ok(tmp_path, data):
    path = tmp_path / "i.webp"
    path.write_bytes(data)
    return "No error detected" in subprocess.run(["webpinfo", str(path)], capture_output=True, text=True).stdout


def alph_payload(data):
    """The payload of the ALPH chunk of an extended file."""
    at = data.index(b"ALPH")
    size = int.from_bytes(data[at + 4:at + 8], "little")
    return data[at + 8:at + 8 + size]


def soft_disc(w, h):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            a = max(0, min(255, int((min(w, h) * 0.4 - math.hypot(x - w / 2, y - h / 2)) * 18)))
            out += bytes(((x * 3) % 256, (y * 5) % 256, (x + y) % 256, a))
    return bytes(out)


def photo(w, h, seed):
    rng = random.Random(seed)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            v = 128 + 60 * math.sin(x / 9.0) + 50 * math.cos(y / 7.0 + x / 23.0)
            out += bytes((max(0, min(255, int(v + rng.randrange(8)))),
                          max(0, min(255, int(v * 0.8 + 20 + rng.randrange(8)))),
                          max(0, min(255, int(255 - v * 0.6 + rng.randrange(8)))), 255))
    return bytes(out)


def visible(rgba):
    return bytes(v for i in range(0, len(rgba), 4) for v in (rgba[i:i + 4] if rgba[i + 3] else bytes(4)))


def first_transform(data):
    assert data[12:16] == b"VP8L"
    bits = data[25]
    return (bits >> 1) & 3 if bits & 1 else None


@needs_tools
def test_lossy_alpha_is_exact_for_rgba_la_and_p(core, tmp_path):
    w, h = 37, 29
    rgba = soft_disc(w, h)
    la = bytes(v for i in range(0, len(rgba), 4) for v in (rgba[i], rgba[i + 3]))
    palette = bytes(range(48))
    trns = bytes([0, 128, 255, 64, 7])
    rows = [bytes((x * y + x) % 16 for x in range(w)) for y in range(h)]
    p_alpha = bytes(trns[k] if k < len(trns) else 255 for row in rows for k in row)
    cases = [
        ("RGBA", core.Image.frombytes("RGBA", (w, h), rgba), rgba[3::4]),
        ("LA", core.Image.frombytes("LA", (w, h), la), la[1::2]),
        ("P", core.Image.open(io.BytesIO(png(w, h, 8, 3, rows, [(b"PLTE", palette), (b"tRNS", trns)]))), p_alpha),
    ]
    for name, image, alpha in cases:
        buf = io.BytesIO()
        image.save(buf, "WEBP")
        data = buf.getvalue()
        assert data[12:16] == b"VP8X", name
        assert webpinfo_ok(tmp_path, data), name
        back = core.Image.open(io.BytesIO(data))
        assert back.mode == "RGBA", name
        assert back.tobytes_unpacked()[3::4] == alpha, name
        assert dwebp_rgba(tmp_path, data)[3::4] == alpha, name


def test_soft_edges_get_a_coded_plane_and_tiny_planes_stay_raw(core):
    w, h = 64, 48
    buf = io.BytesIO()
    core.Image.frombytes("RGBA", (w, h), soft_disc(w, h)).save(buf, "WEBP")
    payload = alph_payload(buf.getvalue())
    assert payload[0] == 0x01
    assert len(payload) < w * h // 3
    buf = io.BytesIO()
    core.Image.frombytes("RGBA", (1, 1), bytes([9, 9, 9, 128])).save(buf, "WEBP")
    assert alph_payload(buf.getvalue()) == b"\x00\x80"


def check_lossless(core, tmp_path, w, h, rgba):
    buf = io.BytesIO()
    core.Image.frombytes("RGBA", (w, h), rgba).save(buf, "WEBP", lossless=True)
    data = buf.getvalue()
    back = core.Image.open(io.BytesIO(data))
    got = back.tobytes_unpacked()
    if back.mode == "RGB":
        got = b"".join(got[i:i + 3] + b"\xff" for i in range(0, len(got), 3))
    assert visible(got) == visible(rgba)
    if TOOLS:
        assert visible(dwebp_rgba(tmp_path, data)) == visible(rgba)
        assert webpinfo_ok(tmp_path, data)
    return data


@pytest.mark.parametrize("w,h", [(1, 1), (1, 17), (9, 7), (61, 35), (200, 3)] + [(w, 5) for w in range(2, 9)])
def test_lossless_pictures_that_take_the_predictor(core, tmp_path, w, h):
    # Photo: many colours, smooth; grey: red = green = blue (the fixed predictor); soft edges:
    # many colours where alpha falls to 0 and the colour there is not kept.
    pictures = {
        "photo": photo(w, h, w + h),
        "grey": bytes(v for p in range(w * h) for v in ((p * 7 + p // w * 3) % 256,) * 3 + (255,)),
        "soft": soft_disc(w, h),
    }
    kinds = {}
    for name, rgba in pictures.items():
        kinds[name] = first_transform(check_lossless(core, tmp_path, w, h, rgba))
    if w * h > 2000:
        assert kinds["photo"] in (0, 2), kinds  # predictor, or subtract-green then predictor
        assert kinds["grey"] in (0, 2), kinds
