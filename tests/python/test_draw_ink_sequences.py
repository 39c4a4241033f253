"""Inks given as sequences: exact tuples and lists are read as colour sequences
at once, while subclasses that are also numbers (an __index__ or __float__ of
their own) still count as that number; the errors of sequences that are no
colour stay as they were."""

import pytest


class IndexTuple(tuple):
    def __index__(self):
        return 7


class FloatList(list):
    def __float__(self):
        return 9.0


def first_pixel(core, mode, ink):
    d = core.ImageDraw(core.Image.new(mode, (4, 2), 0))
    d.point([(0, 0)], ink)
    d.rectangle((1, 0, 1, 0), ink, None, 1)
    px = d.image.tobytes_unpacked()
    step = len(px) // 8
    assert px[step:2 * step] == px[:step]  # the rectangle's pixel matches the point's
    return px[:step]


@pytest.mark.parametrize("mode, ink, want", [
    ("L", (1, 2, 3), b"\x01"),
    ("RGB", (1, 2, 3), b"\x01\x02\x03"),
    ("L", [4, 5, 6], b"\x04"),
    ("RGB", [4, 5, 6], b"\x04\x05\x06"),
    ("RGBA", (9, 8, 7, 6), b"\x09\x08\x07\x06"),
    ("L", IndexTuple((1, 2, 3)), b"\x07"),
    ("RGB", IndexTuple((1, 2, 3)), b"\x07\x00\x00"),
])
def test_sequence_and_number_inks(core, mode, ink, want):
    assert first_pixel(core, mode, ink) == want


@pytest.mark.parametrize("mode, ink, message", [
    ("L", FloatList([1, 2]), "color must be int or single-element tuple"),
    ("RGB", FloatList([1, 2]), "color must be int or tuple"),
    ("L", (1.5, 2), "color must be int, or tuple of one, three or four elements"),
    ("RGB", ("a",), "color must be int, or tuple of one, three or four elements"),
    ("RGB", (), "color must be int, or tuple of one, three or four elements"),
    ("L", [], "color must be int, or tuple of one, three or four elements"),
    ("RGB", (2**70, 1), "color must be int, or tuple of one, three or four elements"),
    ("L", [[1]], "color must be int, or tuple of one, three or four elements"),
])
def test_sequence_inks_that_are_no_colour(core, mode, ink, message):
    d = core.ImageDraw(core.Image.new(mode, (4, 2), 0))
    with pytest.raises(TypeError) as e:
        d.point([(0, 0)], ink)
    assert str(e.value) == message
    with pytest.raises(TypeError) as e:
        d.line([(0, 0), (1, 1)], ink)
    assert str(e.value) == message
