"""Image.point and ImagePointTransform: byte tables and callables queued as one
Eval operation, affine maps of the scalar modes, float tables into "F", and the
transform arithmetic."""

import struct

import pytest


def img(core, mode, size, data):
    return core.Image.frombytes(mode, size, bytes(data))


def px(image):
    return list(image.tobytes_unpacked())


def words(core, mode, fmt, values):
    return core.Image.frombytes(mode, (len(values), 1), struct.pack(f"<{len(values)}{fmt}", *values))


def unwords(image, fmt):
    data = image.tobytes_unpacked()
    return list(struct.unpack(f"<{len(data) // struct.calcsize(fmt)}{fmt}", data))


def scale_offset(core, make):
    """The (scale, offset) of the transform `make(T)` builds, read back through
    point on an "F" image holding 0 and 1."""
    out = words(core, "F", "f", [0.0, 1.0]).point(lambda x: make(core.ImagePointTransform))
    y0, y1 = unwords(out, "f")
    return (y1 - y0, y0)


ARITHMETIC = [
    (lambda T: -T(2, 3), (-2, -3)),
    (lambda T: T(2, 3) + 1, (2, 4)),
    (lambda T: 1 + T(2, 3), (2, 4)),
    (lambda T: T(2, 3) - 1, (2, 2)),
    (lambda T: 10 - T(2, 3), (-2, 7)),
    (lambda T: T(2, 3) * 2, (4, 6)),
    (lambda T: 2 * T(2, 3), (4, 6)),
    (lambda T: T(2, 3) / 2, (1, 1.5)),
    (lambda T: T(2, 3) + T(1, 1), (3, 4)),
    (lambda T: T(2, 3) - T(0.5, 5), (1.5, -2)),
    (lambda T: T(scale=2, offset=3) * 0.5 + 1, (1, 2.5)),
]


@pytest.mark.parametrize("make, expected", ARITHMETIC)
def test_transform_arithmetic(core, make, expected):
    assert scale_offset(core, make) == pytest.approx(expected)


def test_transform_arithmetic_errors(core):
    T = core.ImagePointTransform
    t = T(2, 3)
    cases = [
        (lambda: t * t, TypeError, "cannot multiply two point transforms"),
        (lambda: t / T(1, 0), TypeError, "cannot divide by a point transform"),
        (lambda: t / 0, ZeroDivisionError, "float division by zero"),
        (lambda: t / -0.0, ZeroDivisionError, "float division by zero"),
        (lambda: t + "a", TypeError, "point transform operands must be numeric"),
        (lambda: "a" - t, TypeError, "point transform operands must be numeric"),
        (lambda: 2 / t, TypeError, "unsupported operand"),
    ]
    for call, exc, text in cases:
        with pytest.raises(exc, match=text):
            call()
    with pytest.raises(TypeError):
        T(1)
    assert "Temporary affine transform object" in T.__doc__


SCALAR = [
    # mode, struct format, samples, callable, expected
    ("I", "i", [-3, 3, 1], lambda x: x * 2.5, [-7, 7, 2]),
    ("I", "i", [1, -1], lambda x: x * 1e10, [2147483647, -2147483648]),
    ("I", "i", [5, 6], lambda x: x * 2 + 3, [13, 15]),
    ("I", "i", [5, 6], lambda x: 7, [7, 7]),
    ("I;16", "H", [30, 200], lambda x: 100 - x, [70, 0]),
    ("I;16", "H", [100, 0], lambda x: x * 1000, [65535, 0]),
    ("F", "f", [3.0, -1.0], lambda x: x * 0.1, [struct.unpack("<f", struct.pack("<f", 0.1 * 3.0))[0],
                                                  struct.unpack("<f", struct.pack("<f", -0.1))[0]]),
]


@pytest.mark.parametrize("mode, fmt, samples, fn, expected", SCALAR)
def test_scalar_modes_apply_the_affine_map(core, mode, fmt, samples, fn, expected):
    out = words(core, mode, fmt, samples).point(fn)
    assert out.mode == mode
    assert unwords(out, fmt) == expected


def test_scalar_mode_refusals(core):
    with pytest.raises(TypeError):
        words(core, "I", "i", [1]).point(lambda x: "seven")
    with pytest.raises(ValueError, match="^point operation not supported for this mode$"):
        words(core, "I;16", "H", [1]).point(list(range(256)))
    with pytest.raises(ZeroDivisionError):
        words(core, "F", "f", [1.0]).point(lambda x: 1 / 0)


def test_callable_on_byte_modes(core):
    grey = img(core, "L", (6, 1), [0, 1, 2, 3, 4, 255])
    assert px(grey.point(lambda x: x / 2)) == [0, 0, 1, 2, 2, 128]  # round half to even
    assert px(grey.point(lambda x: 300 if x else -5)) == [0, 255, 255, 255, 255, 255]
    rgb = img(core, "RGB", (1, 1), [10, 20, 30])
    assert px(rgb.point(lambda x: x + 1)) == [11, 21, 31]
    with pytest.raises(ValueError, match="^LUT function failed: AttributeError: 'NoneType' object has no attribute "
                                         "'__round__'$"):
        grey.point(lambda x: None)
    with pytest.raises(ValueError, match="^LUT function failed: ZeroDivisionError: division by zero$"):
        grey.point(lambda x: 1 / (x - 7))
    with pytest.raises(ValueError, match="^LUT function must return an integer$"):
        grey.point(lambda x: 2 ** 40)


def test_tables_band_by_band(core):
    ramp = list(range(256))
    rgb = img(core, "RGB", (2, 1), [1, 2, 3, 4, 5, 6])
    table = [255 - v for v in ramp] + [v // 2 for v in ramp] + [0] * 256
    assert px(rgb.point(table)) == [254, 1, 0, 251, 2, 0]
    assert px(rgb.point(bytes(table))) == [254, 1, 0, 251, 2, 0]
    la = img(core, "LA", (1, 1), [200, 100])
    assert px(la.point([v // 2 for v in ramp] + [v // 4 for v in ramp])) == [100, 25]
    cmyk = img(core, "CMYK", (1, 1), [1, 2, 3, 4])
    out = cmyk.point(bytearray([v + 1 for v in range(255)] + [0]) * 4)
    assert out.mode == "CMYK" and px(out) == [2, 3, 4, 5]
    with pytest.raises(ValueError, match="^wrong number of lut entries$"):
        rgb.point(ramp)
    with pytest.raises(OverflowError):  # the conversion's own error
        rgb.point([256] * 768)
    with pytest.raises(TypeError, match="^type str doesn't define __round__ method$"):
        rgb.point("abc")
    with pytest.raises(TypeError, match="^type str doesn't define __round__ method$"):
        rgb.point("abc", "F")


def test_two_points_in_a_row_equal_the_calls_run_apart(core):
    rgb = img(core, "RGB", (3, 2), range(18))
    t1 = [(7 * v + 3) % 256 for v in range(256)] * 3
    t2 = [255 - v for v in range(256)] + list(range(256)) + [v // 3 for v in range(256)]
    together = px(rgb.point(t1).point(t2))
    middle = img(core, "RGB", (3, 2), rgb.point(t1).tobytes_unpacked())
    assert together == px(middle.point(t2))
    assert together == [t2[256 * (i % 3) + t1[i]] for i in range(18)]


def test_float_tables_into_F(core):
    table = [v * 0.5 - 1.0 for v in range(256)]
    out = img(core, "L", (2, 1), [7, 255]).point(table, "F")
    assert out.mode == "F" and out.size == (2, 1)
    assert unwords(out, "f") == [2.5, 126.5]
    out = img(core, "L", (1, 1), [3]).point(lambda v: v / 3, "F")
    assert unwords(out, "f") == [1.0]
    with pytest.raises(ValueError, match="^wrong number of lut entries$"):
        img(core, "L", (1, 1), [3]).point(table[:255], "F")
    # On an RGB image the target mode plays no part: a 768-entry byte table applies.
    rgb = img(core, "RGB", (1, 1), [1, 2, 3])
    assert px(rgb.point(list(range(256)) * 3, "F")) == [1, 2, 3]
