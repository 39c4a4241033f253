"""Colour strings and palettes from Python: getrgb, getcolor and the palette_
functions."""

import os

import pytest

from conftest import native_docstring


@pytest.mark.parametrize("specifier, expected", [
    ("red", (255, 0, 0)),
    ("#ff0000", (255, 0, 0)),
    ("#ff000080", (255, 0, 0, 128)),
    ("#f008", (255, 0, 0, 136)),
    ("#F00", (255, 0, 0)),
    ("#FF000080", (255, 0, 0, 128)),
    ("rgb(1, 2, 3)", (1, 2, 3)),
    ("rgb(300, 2, 3)", (300, 2, 3)),
    ("RGBA(1, 2, 3, 255)", (1, 2, 3, 255)),
    ("rgba(1, 2, 3, 255)", (1, 2, 3, 255)),  # four items whatever the alpha
    ("rgba(1,2,3,0)", (1, 2, 3, 0)),
    ("hsl(0, 100%, 50%)", (255, 0, 0)),
])
def test_getrgb(core, specifier, expected):
    value = core.getrgb(specifier)
    assert value == expected
    assert all(type(v) is int for v in value)


@pytest.mark.parametrize("specifier, message", [
    ("nocolor", "unknown color specifier: 'nocolor'"),
    ("#12345", "unknown color specifier: '#12345'"),
    ("x" * 101, "color specifier is too long"),
])
def test_getrgb_errors(core, specifier, message):
    with pytest.raises(ValueError) as info:
        core.getrgb(specifier)
    assert str(info.value) == message


@pytest.mark.parametrize("mode, expected", [
    ("L", 76), ("1", 76), ("I", 76), ("F", 76), ("I;16", 76), ("I;16B", 76),
    ("LA", (76, 255)),
    ("RGB", (255, 0, 0)), ("P", (255, 0, 0)), ("CMYK", (255, 0, 0)), ("YCbCr", (255, 0, 0)),
    ("RGBA", (255, 0, 0, 255)), ("PA", (255, 0, 0, 255)),
    ("HSV", (0, 255, 255)),
])
def test_getcolor_shapes(core, mode, expected):
    assert core.getcolor("red", mode) == expected


def test_getcolor_keeps_the_alpha(core):
    assert core.getcolor("#00ff0080", "RGBA") == (0, 255, 0, 128)
    assert core.getcolor("#00ff0080", "LA") == (150, 128)


def test_getcolor_errors(core):
    with pytest.raises(KeyError) as info:
        core.getcolor("red", "XYZ")
    assert info.value.args == ("XYZ",)
    with pytest.raises(ValueError, match="unknown color specifier"):
        core.getcolor("nocolor", "L")
    with pytest.raises(TypeError):
        core.getcolor((255, 0, 0), "L")


# ---- palettes ---------------------------------------------------------------------


@pytest.mark.parametrize("palette, color, mode, expected", [
    (b"", (1, 2, 3), "RGB", (b"\x01\x02\x03", 0)),
    (b"\x01\x02\x03", (1, 2, 3), "RGB", (b"\x01\x02\x03", 0)),
    (b"\x01\x02\x03", [4, 5, 6], "RGB", (b"\x01\x02\x03\x04\x05\x06", 1)),
    (bytearray(b""), (1, 2, 3, 255), "RGB", (b"\x01\x02\x03", 0)),
    (b"", (1, 2, 3), "RGBA", (b"\x01\x02\x03\xff", 0)),
    (b"", (1, 2, 3, 4), "RGBA", (b"\x01\x02\x03\x04", 0)),
    ([9, 9, 9], (1, 2, 3), "RGB", (b"\x09\x09\x09\x01\x02\x03", 1)),
])
def test_palette_getcolor_validate(core, palette, color, mode, expected):
    assert core.palette_getcolor_validate(palette, color, mode) == expected


@pytest.mark.parametrize("color, message", [
    (5, "unknown color specifier: 5"),
    ("red", "unknown color specifier: 'red'"),
    ((1, 2, 300), "unknown color specifier: (1, 2, 300)"),
    ((1.0, 2, 3), "unknown color specifier: (1.0, 2, 3)"),
    ((1, 2, 3, 128), "cannot add non-opaque RGBA color to RGB palette"),
])
def test_palette_getcolor_validate_errors(core, color, message):
    with pytest.raises(ValueError) as info:
        core.palette_getcolor_validate(b"", color, "RGB")
    assert str(info.value) == message


def test_palette_getcolor_validate_raises_repr_failure(core):
    class Bad:
        def __repr__(self):
            raise ZeroDivisionError("no repr")

    with pytest.raises(ZeroDivisionError, match="no repr"):
        core.palette_getcolor_validate(b"", Bad(), "RGB")


def full_palette():
    return bytes(v for i in range(256) for v in (i, i, 255 - i))


def test_full_palette(core):
    palette = full_palette()
    with pytest.raises(ValueError, match="^cannot allocate more than 256 colors$"):
        core.palette_getcolor_validate(palette, (1, 2, 3), "RGB")
    assert core.palette_getcolor_validate(palette, (7, 7, 248), "RGB") == (palette, 7)
    with pytest.raises(ValueError, match="^cannot allocate more than 256 colors$"):
        core.palette_getcolor_append(palette, 1, 2, 3, 255, "RGB")
    assert core.palette_getcolor_append(palette, 200, 200, 55, 255, "RGB") == 200


def test_palette_getcolor_append_leaves_the_palette(core):
    palette = bytearray(b"\x01\x02\x03")
    assert core.palette_getcolor_append(palette, 4, 5, 6, 255, "RGB") == 1
    assert core.palette_getcolor_append(palette, 4, 5, 6, 255, "RGB") == 1
    assert palette == bytearray(b"\x01\x02\x03")
    assert core.palette_getcolor_append(b"\x01\x02\x03\x04", 1, 2, 3, 4, "RGBA") == 0
    assert core.palette_getcolor_append(b"\x01\x02\x03\x04", 1, 2, 3, 5, "RGBA") == 1


@pytest.mark.parametrize("args, exc", [
    ((b"", 256, 0, 0, 255, "RGB"), OverflowError),
    ((b"", -1, 0, 0, 255, "RGB"), OverflowError),
    ((b"", 1.0, 0, 0, 255, "RGB"), TypeError),
    (("abc", 1, 0, 0, 255, "RGB"), TypeError),
    ((b"", 1, 0, 0, 255, None), TypeError),
])
def test_palette_getcolor_append_argument_errors(core, args, exc):
    with pytest.raises(exc):
        core.palette_getcolor_append(*args)


def expected_text(palette, mode, width):
    lines = ["# Palette", "# Mode: " + mode]
    for i in range(256):
        entry = [palette[i * width + k] if i * width + k < len(palette) else 0 for k in range(width)]
        lines.append(" ".join(str(v) for v in [i] + entry))
    return "\n".join(lines) + "\n"


@pytest.mark.parametrize("palette, mode, width", [
    (b"", "RGB", 3),
    (b"", "L", 1),
    (b"\x01\x02\x03\x04\x05", "RGBA", 4),
    (bytes(range(256)) * 4, "P", 1),
    (bytes(range(10)), "weird mode", 3),
])
def test_palette_to_text(core, palette, mode, width):
    assert core.palette_to_text(palette, mode) == expected_text(palette, mode, width)


def test_palette_save_to_file(core, tmp_path):
    path = tmp_path / "palette.txt"
    path.write_text("old content that is much longer than nothing" * 1000)
    palette = full_palette()
    assert core.palette_save_to_file(palette, "RGB", str(path)) is None
    assert path.read_text() == core.palette_to_text(palette, "RGB")


def test_palette_save_to_file_errors(core, tmp_path):
    missing = str(tmp_path / "missing" / "palette.txt")
    with pytest.raises(OSError) as info:
        core.palette_save_to_file(b"", "RGB", missing)
    assert str(info.value).startswith("Cannot write palette file: ")
    assert str(info.value).endswith(" (os error 2)")
    nul = str(tmp_path / "a\x00b")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        core.palette_save_to_file(b"", "RGB", nul)
    assert os.listdir(tmp_path) == []
    with pytest.raises(TypeError):
        core.palette_save_to_file(b"", "RGB", tmp_path / "p.txt")


@pytest.mark.skipif(not os.path.exists("/dev/full"), reason="needs /dev/full")
def test_palette_save_to_file_reports_a_failed_write(core):
    with pytest.raises(OSError) as info:
        core.palette_save_to_file(b"", "RGB", "/dev/full")
    assert str(info.value).startswith("Cannot write palette file: ")
    assert "(os error 28)" in str(info.value)


def test_docstrings(core):
    assert native_docstring(core.getrgb) == "getrgb(color)\n--\n\n"
    assert native_docstring(core.getcolor) == "getcolor(color, mode)\n--\n\n"
    assert native_docstring(core.palette_getcolor_validate) == (
        "palette_getcolor_validate(palette, color, mode)\n--\n\n"
        "Validate a color for palette mode, append it, and return the\n"
        "updated palette and the color index.\n"
        "Handles mode-specific logic: RGB mode rejects non-opaque RGBA,\n"
        "RGBA mode auto-fills missing alpha to 255.")
    assert native_docstring(core.palette_save_to_file) == (
        "palette_save_to_file(palette, mode, fp)\n--\n\nSave palette data to a text file.")
    assert native_docstring(core.palette_getcolor_append).startswith("palette_getcolor_append(palette, r, g, b, a, mode)\n--\n\n")
    assert native_docstring(core.palette_to_text).startswith("palette_to_text(palette, mode)\n--\n\n")
