"""Saving images as JPEG from Python: the files reopen and decode with the reference decoder."""

import io
import shutil
import subprocess

import pytest


def gradient(core, mode, size=(40, 24)):
    w, h = size
    if mode == "RGB":
        data = bytes(v for y in range(h) for x in range(w) for v in ((5 * x) % 256, (9 * y) % 256, (x + y) % 256))
    elif mode == "CMYK":
        data = bytes(v for y in range(h) for x in range(w) for v in (4 * x, 8 * y, 100, 30))
    else:
        data = bytes((6 * x + 3 * y) % 256 for y in range(h) for x in range(w))
    return core.Image.frombytes(mode, size, data)


def saved(image, fmt="JPEG"):
    out = io.BytesIO()
    image.save(out, fmt)
    return out.getvalue()


def reference_decode(data):
    """The reference decoder's PNM output of a file, without its header."""
    djpeg = shutil.which("djpeg")
    if djpeg is None:
        pytest.fail("djpeg is required (scripts/setup.sh installs it)")
    pnm = subprocess.run([djpeg, "-pnm"], input=data, capture_output=True, check=True).stdout
    fields, i = 0, 0
    while fields < 4:
        while not pnm[i:i + 1].isspace():
            i += 1
        fields += 1
        i += 1
    return pnm[i:]


def mean_abs_difference(a, b):
    assert len(a) == len(b)
    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)


def bilevel(core, size=(40, 24)):
    w, h = size
    # Vertical bars 8 pixels wide, shifting by a byte every 8 rows.
    return core.Image.frombytes("1", size, bytes(0xFF if (x + y // 8) % 2 else 0x00 for y in range(h) for x in range(w // 8)))


@pytest.mark.parametrize("mode, reopened, tolerance", [("RGB", "RGB", 4), ("L", "L", 4), ("1", "L", 12)])
def test_saved_files_reopen_and_decode(core, mode, reopened, tolerance):
    image = bilevel(core) if mode == "1" else gradient(core, mode)
    data = saved(image)
    assert data[:2] == b"\xff\xd8" and data[-2:] == b"\xff\xd9"
    opened = core.Image.open(io.BytesIO(data))
    assert (opened.format, opened.mode, opened.size) == ("JPEG", reopened, (40, 24))
    # "1" pixels unpack to 0 and 255, the samples the file stores.
    assert mean_abs_difference(reference_decode(data), image.tobytes_unpacked()) < tolerance


def test_save_by_extension(core, tmp_path):
    image = gradient(core, "RGB")
    for name in ("a.jpg", "b.JPEG", "c.jpe", "d.jfif"):
        target = tmp_path / name
        image.save(str(target), None)
        assert target.read_bytes()[:3] == b"\xff\xd8\xff"
        assert core.Image.open(str(target)).format == "JPEG"


@pytest.mark.parametrize("mode, name", [("RGBA", "Rgba8"), ("P", "P8")])
def test_modes_jpeg_cannot_hold_are_refused(core, mode, name):
    with pytest.raises(OSError) as raised:
        core.Image.new(mode, (4, 4)).save(io.BytesIO(), "JPEG")
    assert type(raised.value) is OSError
    assert str(raised.value).endswith("JPEG cannot encode mode " + name)


def test_cmyk_saves_with_its_own_layout(core):
    image = gradient(core, "CMYK")
    data = saved(image)
    opened = core.Image.open(io.BytesIO(data))
    assert (opened.format, opened.mode, opened.size) == ("JPEG", "CMYK", (40, 24))
    # Stored inverted with an Adobe marker: the reference decoder's RGB is (255 - c)(255 - k) / 255.
    rgb = reference_decode(data)
    cmyk = image.tobytes_unpacked()
    expected = bytes((255 - cmyk[4 * (i // 3) + i % 3]) * (255 - cmyk[4 * (i // 3) + 3]) // 255 for i in range(len(rgb)))
    assert mean_abs_difference(rgb, expected) < 4


def cjpeg_of(pnm, *args):
    cjpeg = shutil.which("cjpeg")
    if cjpeg is None:
        pytest.fail("cjpeg is required (scripts/setup.sh installs it)")
    return subprocess.run([cjpeg, *args], input=pnm, capture_output=True, check=True).stdout


def textured(core, mode, size, seed):
    import random
    rng = random.Random(seed)
    w, h = size
    channels = 3 if mode == "RGB" else 1
    data = bytes((((x * (31 + 7 * c) + y * (13 + 3 * c)) % 256) ^ (64 if (x // 7 + y // 5) % 2 else 0)) + rng.randrange(40) & 0xFF
                 for y in range(h) for x in range(w) for c in range(channels))
    header = b"P6" if mode == "RGB" else b"P5"
    if mode == "1":
        # Bilevel rows packed most significant bit first; the file holds them as 0 and 255.
        grey = bytes(255 if v >= 128 else 0 for v in data)
        packed = bytes(sum(0x80 >> i for i in range(8) if x + i < w and grey[y * w + x + i])
                       for y in range(h) for x in range(0, w, 8))
        return core.Image.frombytes("1", size, packed), header + b"\n%d %d\n255\n" % size + grey
    return core.Image.frombytes(mode, size, data), header + b"\n%d %d\n255\n" % size + data


# Saving with the default options (quality 75, 4:2:0) writes the reference encoder's bytes for
# the same pixels, through the streaming encoders for images of 1024 pixels or more. Colour
# images at an even height that is not a multiple of 16 are the one exception (next test).
@pytest.mark.parametrize("mode, size", [("RGB", (64, 48)), ("RGB", (100, 33)), ("RGB", (37, 16)), ("RGB", (20, 20)),
                                        ("RGB", (1023, 17)), ("L", (64, 20)), ("L", (33, 35)), ("L", (31, 8)),
                                        ("1", (45, 30))])
def test_default_save_writes_the_reference_bytes(core, mode, size):
    image, pnm = textured(core, mode, size, seed=size[0] * 7 + size[1])
    assert saved(image) == cjpeg_of(pnm, "-quality", "75")


# From RGB, the fused encoder makes the chroma rows below an even, non-multiple-of-16 height
# from the last image row alone, where the reference repeats the last chroma row: the files
# differ, but only in what codes the last MCU row's chroma: decoded rows 0..14, whose chroma
# comes from the first MCU row alone (row 15 is smoothed with chroma row 8), agree.
def test_default_save_at_an_even_height_differs_in_the_last_chroma_rows_only(core):
    image, pnm = textured(core, "RGB", (64, 20), seed=3)
    ours, reference = saved(image), cjpeg_of(pnm, "-quality", "75")
    assert ours != reference
    sos = ours.index(b"\xff\xda")
    assert ours[:sos] == reference[:sos]  # the same headers
    row = 64 * 3
    assert reference_decode(ours)[:15 * row] == reference_decode(reference)[:15 * row]
