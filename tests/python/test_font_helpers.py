"""The font helpers of the outside layer: transposed boxes and orientations, the
layout-engine choice and bounding-box tidying."""

import math
import sys
import warnings

import pytest

from conftest import native_docstring


@pytest.mark.parametrize("bbox, orientation, expected", [
    ((10, 20, 110, 50), "ROTATE_90", (0, 0, 30, 100)),
    ((10, 20, 110, 50), "ROTATE_270", (0, 0, 30, 100)),
    ((10, 20, 110, 50), "ROTATE_180", (0, 0, 100, 30)),
    ((10, 20, 110, 50), "TRANSPOSE", (0, 0, 100, 30)),
    ((10, 20, 110, 50), None, (0, 0, 100, 30)),
    ((10, 20, 110, 50), "rotate_90", (0, 0, 100, 30)),
    ((10, 20, 110, 50), "ROTATE_90 ", (0, 0, 100, 30)),
    ((5, 5, 0, 0), None, (0, 0, -5, -5)),
    # 32-bit wrap-around of the differences.
    ((-2**31, 0, 2**31 - 1, 2**31 - 1), None, (0, 0, -1, 2**31 - 1)),
    ((2**31 - 1, 0, -2**31, 0), "ROTATE_90", (0, 0, 0, 1)),
])
def test_transposed_font_bbox(core, bbox, orientation, expected):
    assert core.transposed_font_bbox(bbox, orientation) == expected


@pytest.mark.parametrize("bbox, orientation", [
    ([0, 0, 1, 1], None),
    ((0, 0, 1.5, 1), None),
    ((0, 0, 1), None),
    ((0, 0, 1, 2**31), None),
    ((0, 0, 1, 1), 2),
])
def test_transposed_font_bbox_argument_errors(core, bbox, orientation):
    with pytest.raises((TypeError, OverflowError)):
        core.transposed_font_bbox(bbox, orientation)


@pytest.mark.parametrize("value, expected", [
    (None, None), (0, "FLIP_LEFT_RIGHT"), (2, "ROTATE_90"), (6, "TRANSVERSE"), (True, "FLIP_TOP_BOTTOM"),
    ("anything", "anything"), (7, None), (-1, None), (2.5, None), ([2], None), (2**70, None),
])
def test_transposed_font_orientation(core, value, expected):
    assert core.transposed_font_orientation(value) == expected


def test_validate_transposed_font_length(core):
    for orientation in ["ROTATE_90", "ROTATE_270"]:
        with pytest.raises(ValueError, match="^text length is undefined for text rotated by 90 or 270 degrees$"):
            core.validate_transposed_font_length(orientation)
    for orientation in ["TRANSPOSE", "rotate_90", None, ""]:
        assert core.validate_transposed_font_length(orientation) is None
    with pytest.raises(TypeError):
        core.validate_transposed_font_length(2)


WARNING_TEXT = "Raqm layout was requested, but Raqm is not available. Falling back to basic layout."


def call_helper(core, value):
    return core.imagefont_normalize_layout_engine(value)


def outer_caller(core, value):
    return call_helper(core, value)


def test_layout_engine_warning(core):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        # Two frames above the function that calls the helper: this line.
        expected_line = sys._getframe().f_lineno + 1
        assert outer_caller(core, 1) == "BASIC"
    assert len(caught) == 1
    w = caught[0]
    assert w.category is UserWarning
    assert str(w.message) == WARNING_TEXT
    assert w.filename == __file__
    assert w.lineno == expected_line


@pytest.mark.parametrize("value", [None, 0, 2, "raqm", 1.0, object(), 2**70])
def test_layout_engine_without_warning(core, value):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert core.imagefont_normalize_layout_engine(value) == "BASIC"


def test_layout_engine_warning_as_error(core):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(UserWarning, match="Raqm layout was requested"):
            core.imagefont_normalize_layout_engine(True)


def test_normalize_bbox(core):
    result = core.imagefont_normalize_bbox((1.0, 2.5, -0.0, 3))
    assert result == (1, 2.5, 0, 3)
    assert [type(v) for v in result] == [int, float, int, int]
    big = core.imagefont_normalize_bbox((1e300, -1e300, float("inf"), float("nan")))
    assert big[:2] == (2**63 - 1, -2**63)
    assert big[2] == float("inf") and math.isnan(big[3])
    assert isinstance(big[2], float) and isinstance(big[3], float)


@pytest.mark.parametrize("bbox", [[1, 2, 3, 4], (1, 2, 3), (1, 2, 3, "4")])
def test_normalize_bbox_argument_errors(core, bbox):
    with pytest.raises(TypeError):
        core.imagefont_normalize_bbox(bbox)


def test_docstrings(core):
    for name, params in [
        ("transposed_font_bbox", "bbox, orientation"),
        ("transposed_font_orientation", "orientation"),
        ("validate_transposed_font_length", "orientation"),
        ("imagefont_normalize_layout_engine", "layout_engine"),
        ("imagefont_normalize_bbox", "bbox"),
    ]:
        assert native_docstring(getattr(core, name)) == f"{name}({params})\n--\n\n"
