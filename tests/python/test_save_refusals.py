"""Saves refused before anything is written, with messages a user can act on: every
documented option given a value of the wrong type names that option, and an image with an
empty side names the side, for every format, to a path and to a file object."""

import os
import pathlib
import re

import pytest

FORMATS_PAGE = pathlib.Path(__file__).resolve().parents[2] / "docs" / "formats.md"


def documented_options():
    """(format, option) of every row of the "Saving" option table of the formats page."""
    text = FORMATS_PAGE.read_text(encoding="utf-8")
    section = text[text.index("## Saving"):]
    section = section[:section.index("\n## ", 1)]
    pairs = []
    for line in section.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if len(cells) == 3 and re.fullmatch(r"[A-Z]+", cells[0]) and "`" in cells[1]:
            pairs += [(cells[0], name) for name in re.findall(r"`([a-z_]+)`", cells[1])]
    return pairs


# A value of the wrong type for each option, and what the message says the option takes.
WRONG = {
    ("JPEG", "quality"): (7.5, "an int, not 'float'"),
    ("JPEG", "subsampling"): (2.0, "a str or an int, not 'float'"),
    ("JPEG", "progressive"): (1, "a bool, not 'int'"),
    ("JPEG", "optimize"): ("yes", "a bool, not 'str'"),
    ("JPEG", "restart_marker_rows"): ("4", "an int, not 'str'"),
    ("JPEG", "exif"): ("x", "bytes-like: 'str' object cannot be converted to a byte list"),
    ("PNG", "compress_level"): ("9", "an int, not 'str'"),
    ("PNG", "optimize"): (1, "a bool, not 'int'"),
    ("PNG", "write_gamma"): (1, "a bool, not 'int'"),
    ("PNG", "write_srgb"): ("yes", "a bool, not 'str'"),
    ("PNG", "write_physical_size"): (1.0, "a bool, not 'float'"),
    ("PNG", "write_comment"): (b"", "a bool, not 'bytes'"),
    ("PNG", "write_time"): (0, "a bool, not 'int'"),
    ("TIFF", "compression"): (5, "a str, not 'int'"),
    ("TIFF", "predictor"): (2, "a bool, not 'int'"),
    ("GIF", "interlace"): (0, "a bool, not 'int'"),
    ("GIF", "loop"): (1.0, "an int, not 'float'"),
    ("GIF", "disposal"): ("0", "an int, not 'str'"),
    ("ICO", "bitmap_format"): (1, "a str, not 'int'"),
    ("ICO", "sizes"): ([[20, 12]], "a list of (width, height) tuples: 'list' object cannot be converted to 'tuple'"),
    ("WEBP", "quality"): ("80", "an int, not 'str'"),
    ("WEBP", "method"): (4.0, "an int, not 'float'"),
    ("WEBP", "lossless"): (1, "a bool, not 'int'"),
    ("WEBP", "icc_profile"): ("x", "bytes-like: 'str' object cannot be converted to a byte list"),
    ("WEBP", "exif"): ("x", "bytes-like: 'str' object cannot be converted to a byte list"),
    ("WEBP", "xmp"): (3, "bytes-like"),
}


def test_every_documented_option_has_a_wrong_type_case():
    documented = documented_options()
    assert len(set(documented)) == len(documented)
    assert set(documented) == set(WRONG)


class Recorder:
    def __init__(self):
        self.calls = 0

    def write(self, chunk):
        self.calls += 1
        return len(chunk)


@pytest.mark.parametrize("fmt, option", sorted(WRONG))
def test_a_wrong_type_names_the_option(core, tmp_path, fmt, option):
    value, takes = WRONG[(fmt, option)]
    image = core.Image.new("RGB", (20, 12), (10, 20, 30))
    writer = Recorder()
    with pytest.raises(TypeError) as raised:
        image.save(writer, fmt, **{option: value})
    assert str(raised.value).startswith(f"{option} must be {takes}"), str(raised.value)
    assert raised.value.__notes__ == [f"while processing '{option}'"]
    assert writer.calls == 0
    target = tmp_path / ("out." + fmt.lower())
    with pytest.raises(TypeError, match=f"^{option} must be "):
        image.save(str(target), None, **{option: value})
    assert os.listdir(tmp_path) == []


# Element faults keep the converter's exception type, under the option's name.
ELEMENTS = [
    ("JPEG", dict(exif=[300]), OverflowError, "exif must be bytes-like: "),
    ("WEBP", dict(xmp=[1, "a"]), TypeError, "xmp must be bytes-like: 'str' object cannot be interpreted as an integer"),
    ("ICO", dict(sizes=[(20, "12")]), TypeError, "sizes must be a list of (width, height) tuples: "),
]


@pytest.mark.parametrize("fmt, options, error, start", ELEMENTS)
def test_a_wrong_element_names_the_option(core, fmt, options, error, start):
    image = core.Image.new("RGB", (20, 12))
    with pytest.raises(error) as raised:
        image.save(Recorder(), fmt, **options)
    assert type(raised.value) is error
    assert str(raised.value).startswith(start), str(raised.value)


def test_values_of_the_right_type_still_pass(core):
    # numpy booleans and objects with __index__ are what the binding takes elsewhere.
    class Index:
        def __index__(self):
            return 50

    image = core.Image.new("RGB", (20, 12), (10, 20, 30))
    image.save(Recorder(), "WEBP", quality=Index(), method=True, lossless=False, exif=bytearray(b"Exif\0\0x"))
    image.save(Recorder(), "JPEG", quality=Index(), exif=[69, 120, 105, 102, 0, 0])
    np = pytest.importorskip("numpy")
    image.save(Recorder(), "PNG", optimize=np.bool_(True), compress_level=np.int64(3))


FORMATS = ["PNG", "JPEG", "BMP", "GIF", "TIFF", "WEBP", "ICO"]
EMPTY = [((0, 0), "its width and height are 0"), ((0, 7), "its width is 0"), ((7, 0), "its height is 0")]


@pytest.mark.parametrize("fmt", FORMATS)
@pytest.mark.parametrize("mode", ["RGB", "L", "1"])
def test_empty_images_name_the_empty_side(core, tmp_path, fmt, mode):
    for size, side in EMPTY:
        image = core.Image.new(mode, size)
        message = f"cannot write an empty image ({size[0]}x{size[1]}) as {fmt}: {side}"
        writer = Recorder()
        with pytest.raises(OSError) as raised:
            image.save(writer, fmt)
        assert str(raised.value) == message
        assert writer.calls == 0
        # To a path: nothing is made, and an old file stays as it was.
        old = tmp_path / "old.bin"
        old.write_bytes(b"old bytes")
        with pytest.raises(OSError) as raised:
            image.save(str(old), fmt.lower())
        assert str(raised.value) == message
        assert old.read_bytes() == b"old bytes"
        with pytest.raises(OSError, match=re.escape(message)):
            image.save(str(tmp_path / ("new." + fmt.lower())), None)
        assert os.listdir(tmp_path) == ["old.bin"]
