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
