"""Every mode an image can hold, saved in every writable format: the file reopens
with the same mode, size and pixels (or the stated mapping), or `save` raises
OSError and leaves no file behind. Outside readers check the files we write."""

import io
import shutil
import struct
import subprocess

import pytest

from netpbm import pnm_rgb
from png_fixtures import png

W, H = 5, 3
N = W * H
FORMATS = ["PNG", "TIFF", "BMP", "ICO"]
# Encoders that other work adds to the save path later; the invariant below holds
# for them from the day they land.
LATER_FORMATS = ["JPEG", "GIF", "WEBP"]

PALETTE = bytes([255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30])
INDICES = bytes(i % 4 for i in range(N))
INTS = [-5, 0, 1, 2**31 - 1, -2**31, 70000, 65535, 65536, -1, 123456789, 7, 8, 9, 10, -300]
FLOATS = [0.5, -1.25, 3e10, 0.0, 1.0, 255.0, -0.0, 1e-30, 2.5, 100.0, 0.25, 7.0, -8.5, 65536.0, 0.125]
WORDS = [0, 1, 255, 256, 0x1234, 0xFFFF, 0x8000, 42, 4096, 300, 65534, 2, 3, 4, 5]


def raw_of(mode):
    """Source bytes of a W x H image in `mode` (the mode's raw layout)."""
    if mode == "1":
        return bytes([0b10110000, 0b01001000, 0b11111000])
    if mode == "I":
        return struct.pack("<15i", *INTS)
    if mode == "F":
        return struct.pack("<15f", *FLOATS)
    if mode in ("I;16", "I;16L", "I;16N"):
        return struct.pack("<15H", *WORDS)
    if mode == "I;16B":
        return struct.pack(">15H", *WORDS)
    bands = {"L": 1, "LA": 2, "PA": 2, "RGB": 3, "HSV": 3, "YCbCr": 3}.get(mode, 4)
    data = bytearray((i * 37 + 11) % 256 for i in range(N * bands))
    if bands == 4:
        data[3], data[7], data[11] = 0, 255, 128  # transparent, opaque, half
    return bytes(data)


def make(core, mode):
    if mode == "P":
        return core.Image.open(io.BytesIO(png(W, H, 8, 3, [INDICES[y * W:(y + 1) * W] for y in range(H)],
                                              [(b"PLTE", PALETTE)])))
    return core.Image.frombytes(mode, (W, H), raw_of(mode))


def unpremultiply(data):
    out = bytearray(data)
    for i in range(0, len(out), 4):
        a = out[i + 3]
        if a:
            for j in range(3):
                out[i + j] = min(255, out[i + j] * 255 // a)
    return bytes(out)


def drop_padding(data):
    return b"".join(data[i:i + 3] for i in range(0, len(data), 4))


def words_le():
    return struct.pack("<15H", *WORDS)


def bits_unpacked():
    rows = raw_of("1")
    return bytes(255 if rows[y] & (0x80 >> x) else 0 for y in range(H) for x in range(W))


# What each mode becomes after a round trip: (mode when reopened, its pixels as
# tobytes_unpacked gives them). Lossless except where stated: "RGBX" loses its
# padding byte, "RGBa" is written unpremultiplied, the "I;16" family reopens as
# "I;16" with the same values.
def reopened(mode):
    table = {
        "1": ("1", bits_unpacked()),
        "P": ("P", INDICES),
        "RGBX": ("RGB", drop_padding(raw_of("RGBX"))),
        "RGBa": ("RGBA", unpremultiply(raw_of("RGBa"))),
        "I;16": ("I;16", words_le()),
        "I;16L": ("I;16", words_le()),
        "I;16N": ("I;16", words_le()),
        "I;16B": ("I;16", words_le()),
    }
    return table.get(mode, (mode, raw_of(mode)))


PNG_REFUSED = {"PA": "cannot write mode PA as PNG", "HSV": "cannot write mode HSV as PNG",
               "YCbCr": "cannot write mode YCbCr as PNG", "CMYK": "cannot write mode CMYK as PNG",
               "F": "cannot write mode F as PNG", "I": "PNG cannot encode this image mode"}
BMP_REFUSED = {"LA": "BMP cannot encode mode La8", "PA": "cannot write mode PA as BMP",
               "HSV": "cannot write mode HSV as BMP", "YCbCr": "cannot write mode YCbCr as BMP",
               "CMYK": "cannot write mode CMYK as BMP", "I": "cannot write mode I as BMP",
               "F": "cannot write mode F as BMP", "I;16": "BMP cannot encode mode L16",
               "I;16L": "BMP cannot encode mode L16", "I;16N": "BMP cannot encode mode L16",
               "I;16B": "BMP cannot encode mode L16"}
TIFF_REFUSED = {"P": "TIFF cannot encode this image mode", "PA": "cannot write mode PA as TIFF",
                "HSV": "cannot write mode HSV as TIFF", "YCbCr": "cannot write mode YCbCr as TIFF"}
ICO_REFUSED = {"PA": "cannot write mode PA as ICO", "HSV": "cannot write mode HSV as ICO",
               "YCbCr": "cannot write mode YCbCr as ICO",
               "CMYK": "embedded ICO PNG encode: PNG cannot encode this image mode",
               "I": "embedded ICO PNG encode: PNG cannot encode this image mode",
               "F": "embedded ICO PNG encode: PNG cannot encode this image mode"}
REFUSED = {"PNG": PNG_REFUSED, "BMP": BMP_REFUSED, "TIFF": TIFF_REFUSED, "ICO": ICO_REFUSED}

MODES = ["1", "L", "P", "LA", "PA", "RGB", "HSV", "YCbCr", "RGBA", "RGBa", "RGBX", "CMYK", "I", "F",
         "I;16", "I;16L", "I;16N", "I;16B"]


def tool(name):
    if shutil.which(name) is None:
        pytest.skip(f"{name} is not installed (scripts/setup.sh installs it)")
    return name


def run(*argv):
    return subprocess.run(argv, capture_output=True, check=True).stdout


def colours(mode, pixels):
    """RGB triples of reopened pixels of `mode`."""
    if mode in ("1", "L"):
        return [(v, v, v) for v in pixels]
    if mode == "P":
        return [tuple(PALETTE[3 * i:3 * i + 3]) for i in pixels]
    step = 4 if mode == "RGBA" else 3
    return [tuple(pixels[i:i + 3]) for i in range(0, len(pixels), step)]


PNG_KIND = {"1": "1-bit grayscale", "L": "8-bit grayscale", "P": "8-bit palette",
            "LA": "16-bit grayscale+alpha", "RGB": "24-bit RGB", "RGBA": "32-bit RGB+alpha",
            "I;16": "16-bit grayscale"}
TIFF_KIND = {"1": ["min-is-black"], "L": ["Bits/Sample: 8", "min-is-black"],
             "LA": ["Extra Samples: 1<unassoc-alpha>", "Samples/Pixel: 2"], "RGB": ["RGB color", "Samples/Pixel: 3"],
             "RGBA": ["RGB color", "Extra Samples: 1<unassoc-alpha>"],
             "CMYK": ["Photometric Interpretation: separated", "Samples/Pixel: 4"],
             "I": ["Bits/Sample: 32", "Sample Format: signed integer"],
             "F": ["Bits/Sample: 32", "Sample Format: IEEE floating point"],
             "I;16": ["Bits/Sample: 16", "min-is-black"]}


def check_outside(fmt, path, mode, pixels):
    """The file as an outside reader sees it."""
    if fmt == "PNG":
        out = run(tool("pngcheck"), str(path)).decode()
        assert out.startswith("OK:") and f"({W}x{H}, {PNG_KIND[mode]}," in out, out
    elif fmt == "TIFF":
        out = run(tool("tiffinfo"), str(path)).decode()
        assert f"Image Width: {W} Image Length: {H}" in out, out
        for text in TIFF_KIND[mode]:
            assert text in out, (text, out)
    elif fmt == "BMP":
        assert pnm_rgb(run(tool("bmptopnm"), str(path))) == colours(mode, pixels)
        if mode == "RGBA" and shutil.which("convert"):
            # The alpha channel too, as a reader that keeps alpha sees it (netpbm drops it).
            assert run("convert", str(path), "-depth", "8", "rgba:-") == pixels
    else:
        out = run(tool("icotool"), "-l", str(path)).decode()
        assert f"--width={W} --height={H}" in out, out


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("mode", MODES)
def test_every_mode_round_trips_or_is_refused(core, tmp_path, mode, fmt):
    image = make(core, mode)
    path = tmp_path / f"saved.{fmt.lower()}"
    refusal = REFUSED[fmt].get(mode)
    if refusal is not None:
        with pytest.raises(OSError) as raised:
            image.save(str(path), fmt)
        assert refusal in str(raised.value)
        assert not path.exists()
        return
    image.save(str(path), fmt)
    back = core.Image.open(str(path))
    want_mode, want_pixels = reopened(mode)
    assert (back.format, back.mode, back.size) == (fmt, want_mode, (W, H))
    assert back.tobytes_unpacked() == want_pixels
    if mode == "P":
        assert bytes(back.getpalette_with_input("RGB")[:len(PALETTE)]) == PALETTE
    check_outside(fmt, path, want_mode, want_pixels)


@pytest.mark.parametrize("fmt", FORMATS + LATER_FORMATS)
@pytest.mark.parametrize("mode", MODES)
def test_save_never_writes_what_it_cannot_reopen(core, mode, fmt):
    # For every encoder, today's and later ones: an OSError and nothing written
    # to the file object, or a file that opens at the same size. Modes that no
    # codec layout carries are always refused.
    out = io.BytesIO()
    try:
        make(core, mode).save(out, fmt)
    except OSError:
        assert out.getvalue() == b""
        return
    assert mode not in ("PA", "HSV", "YCbCr")
    assert core.Image.open(io.BytesIO(out.getvalue())).size == (W, H)
