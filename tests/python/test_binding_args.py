"""The binding frame's argument matching and converters, through _bindtest."""

import inspect
import math

import pytest


def call_error(fn, *args, **kwargs):
    with pytest.raises(Exception) as raised:
        fn(*args, **kwargs)
    return raised.value


# ---- matching, worded as Python words its own TypeErrors ---------------------

@pytest.mark.parametrize("args, kwargs, message", [
    ((), {}, "echo() missing 2 required positional arguments: 'a' and 'b'"),
    ((1,), {}, "echo() missing 1 required positional argument: 'b'"),
    ((1, 2, 3, 4), {}, "echo() takes from 2 to 3 positional arguments but 4 were given"),
    ((1, 2), {"d": 3}, "echo() got an unexpected keyword argument 'd'"),
    ((1, 2), {"a": 3}, "echo() got multiple values for argument 'a'"),
])
def test_matching_errors(bindtest, args, kwargs, message):
    error = call_error(bindtest.echo, *args, **kwargs)
    assert type(error) is TypeError
    assert str(error) == message
    # Matching errors name no parameter in a note.
    assert not getattr(error, "__notes__", None)


def echo(a, b, c=None):
    pass


def keywords(a, *, k, opt=None):
    pass


def test_matching_errors_are_those_of_a_python_function(bindtest):
    cases = [
        (echo, (), {}), (echo, (1,), {}), (echo, (1, 2, 3, 4), {}), (echo, (1, 2), {"d": 3}),
        (echo, (1, 2), {"a": 3}), (echo, (1, 2, 3), {"a": 3, "b": 4}),
        (keywords, (1,), {}), (keywords, (1, 2), {}), (keywords, (1, 2), {"k": 3}),
        (keywords, (), {"k": 1}), (keywords, (1,), {"k": 1, "x": 2}),
    ]
    for python_fn, args, kwargs in cases:
        expected = str(call_error(python_fn, *args, **kwargs))
        native = getattr(bindtest, python_fn.__name__)
        assert str(call_error(native, *args, **kwargs)) == expected, (args, kwargs)


def test_three_missing_names_are_listed_as_python_lists_them(bindtest):
    error = call_error(bindtest.emit)
    assert str(error) == "emit() missing 3 required positional arguments: 'level', 'target', and 'message'"


def test_no_parameters(bindtest):
    assert bindtest.nothing() is True
    assert str(call_error(bindtest.nothing, 1)) == "nothing() takes 0 positional arguments but 1 was given"
    assert str(call_error(bindtest.nothing, x=1)) == "nothing() got an unexpected keyword argument 'x'"


def test_methods_count_self_as_python_does(bindtest):
    image = bindtest.Image()
    assert str(call_error(image.add)) == "Image.add() missing 1 required positional argument: 'amount'"
    assert str(call_error(image.add, 1, 2)) == "Image.add() takes 2 positional arguments but 3 were given"
    assert str(call_error(bindtest.Image.make, 1, 2)) == "Image.make() takes 2 positional arguments but 3 were given"
    assert str(call_error(bindtest.Image.twice)) == "Image.twice() missing 1 required positional argument: 'value'"
    assert (str(call_error(bindtest.Image, 1, 2, 3))
            == "Image.__new__() takes from 1 to 3 positional arguments but 4 were given")


def test_arguments_by_position_or_keyword(bindtest):
    assert bindtest.echo(1, 2) == (1, 2, None)
    assert bindtest.echo(1, c=3, b=2) == (1, 2, 3)
    assert bindtest.echo(b=2, a=1) == (1, 2, None)
    assert bindtest.keywords(1, k=2) == (1, 2, None)
    assert bindtest.keywords(a=1, k=2, opt=3) == (1, 2, 3)
    assert bindtest.Image(value=4, mode="P").mode == "P"


def test_text_signatures(bindtest):
    assert bindtest.echo.__text_signature__ == "(a, b, c=None)"
    assert str(inspect.signature(bindtest.keywords)) == "(a, *, k, opt=None)"
    assert bindtest.raise_error.__text_signature__ == '(variant, text="")'
    assert bindtest.Image.add.__text_signature__ == "($self, amount)"
    assert bindtest.Image.make.__text_signature__ == "($cls, value)"
    assert bindtest.Image.twice.__text_signature__ == "(value)"
    assert str(inspect.signature(bindtest.Image().plus)) == "(other)"
    # Prose after the signature is the docstring.
    assert bindtest.nothing.__doc__ == "Takes nothing."
    assert bindtest.Image.plus.__doc__ == "Adds the other image's value."
    assert bindtest.echo.__doc__ is None


# ---- converters ----------------------------------------------------------------------

class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class Floaty:
    def __float__(self):
        return 2.5


@pytest.mark.parametrize("fn, value, expected", [
    ("to_u8", 0, 0), ("to_u8", 255, 255), ("to_u8", True, 1), ("to_u8", Index(7), 7),
    ("to_i32", -2**31, -2**31), ("to_i32", 2**31 - 1, 2**31 - 1),
    ("to_u32", 2**32 - 1, 2**32 - 1), ("to_i64", -2**63, -2**63), ("to_u64", 2**64 - 1, 2**64 - 1),
    ("to_f64", 1, 1.0), ("to_f64", 0.25, 0.25), ("to_f64", Floaty(), 2.5), ("to_f64", Index(3), 3.0),
    ("to_bool", True, True), ("to_bool", False, False),
    ("to_str", "ümlaut", "ümlaut"),
    ("to_bytes", b"\x00ab", b"\x00ab"), ("to_bytes", bytearray(b"xy"), b"xy"),
    ("to_bytes", [0, 1, 255], b"\x00\x01\xff"), ("to_bytes", (7,), b"\x07"),
    ("to_bytes", memoryview(b"mv"), b"mv"),
    ("to_size", (3, 4), (3, 4)),
    ("to_floats", [1, 2.5], [1.0, 2.5]), ("to_floats", (), []),
    ("to_texts", ("a", "b"), ["a", "b"]),
    ("optional_u8", None, None), ("optional_u8", 9, 9),
])
def test_conversions(bindtest, fn, value, expected):
    result = getattr(bindtest, fn)(value)
    assert result == expected
    assert type(result) is type(expected)


def test_optional_and_omittable(bindtest):
    # Left out and None both mean "not given" for an optional parameter...
    assert bindtest.optional_u8() is None
    # ...but an omittable one only takes a left-out argument as not given.
    assert bindtest.omittable() == "absent"
    assert bindtest.omittable(16) == "16"
    error = call_error(bindtest.omittable, None)
    assert type(error) is TypeError
    assert error.__notes__ == ["while processing 'bits_per_pixel'"]


@pytest.mark.parametrize("fn, value, kind, message", [
    ("to_u8", 256, OverflowError, "unsigned byte integer is greater than maximum"),
    ("to_u8", -1, OverflowError, "can't convert negative int to unsigned"),
    ("to_u32", 2**32, OverflowError, "unsigned integer is greater than maximum"),
    ("to_i32", 2**31, OverflowError, "signed integer is greater than maximum"),
    ("to_i32", -2**31 - 1, OverflowError, "signed integer is less than minimum"),
    ("to_i64", 2**63, OverflowError, None),
    ("to_u64", -1, OverflowError, "can't convert negative int to unsigned"),
    ("to_u64", 2**64, OverflowError, None),
    ("to_u8", 1.5, TypeError, "'float' object cannot be interpreted as an integer"),
    ("to_i64", "3", TypeError, "'str' object cannot be interpreted as an integer"),
    ("to_f64", "1.0", TypeError, "must be real number, not str"),
    ("to_bool", 1, TypeError, "'int' object cannot be converted to 'bool'"),
    ("to_bool", None, TypeError, "'NoneType' object cannot be converted to 'bool'"),
    ("to_str", b"x", TypeError, "'bytes' object cannot be converted to 'str'"),
    ("to_bytes", "text", TypeError, "'str' object cannot be converted to a byte list"),
    ("to_bytes", 5, TypeError, "'int' object cannot be converted to 'Sequence'"),
    ("to_bytes", [1, 256], OverflowError, "unsigned byte integer is greater than maximum"),
    ("to_bytes", [1, "a"], TypeError, "'str' object cannot be interpreted as an integer"),
    ("to_size", [3, 4], TypeError, "'list' object cannot be converted to 'tuple'"),
    ("to_size", (3, 4, 5), TypeError, "expected a tuple of length 2, got a tuple of length 3"),
    ("to_size", (3, -4), OverflowError, "can't convert negative int to unsigned"),
    ("to_floats", "12", TypeError, "'str' object cannot be converted to a list"),
    ("to_floats", [1, None], TypeError, "must be real number, not NoneType"),
    ("to_texts", ["a", 1], TypeError, "'int' object cannot be converted to 'str'"),
    ("optional_u8", 1000, OverflowError, "unsigned byte integer is greater than maximum"),
])
def test_conversion_failures_keep_their_exception_and_gain_a_note(bindtest, fn, value, kind, message):
    error = call_error(getattr(bindtest, fn), value)
    assert type(error) is kind
    if message is not None:
        assert str(error) == message
    parameter = {"to_bytes": "data", "to_size": "size", "to_floats": "values", "to_texts": "values"}.get(fn, "value")
    assert error.__notes__ == [f"while processing '{parameter}'"]


def test_note_names_the_failing_parameter_among_several(bindtest):
    error = call_error(bindtest.emit, 3, "target", 5)
    assert error.__notes__ == ["while processing 'message'"]
    error = call_error(bindtest.emit, "3", "target", "m")
    assert error.__notes__ == ["while processing 'level'"]


def test_numpy_boolean_scalars_are_booleans(bindtest):
    numpy = pytest.importorskip("numpy")
    assert bindtest.to_bool(numpy.bool_(True)) is True
    assert bindtest.to_bool(numpy.bool_(False)) is False
    with pytest.raises(TypeError):
        bindtest.to_bool(numpy.int64(1))


def test_results(bindtest):
    assert bindtest.results() == (True, -5, 2**64 - 1, 1.5, "téxt", b"\x00\xff", [1, 2], (3, "x"), None, None)
    assert math.isclose(bindtest.to_f64(1e300), 1e300)


def test_the_frame_counts_its_hold_of_the_interpreter_lock(bindtest):
    assert bindtest.hold_count() == 1


# ---- the fp argument: path or file object ------------------------------------------

def test_host_paths(bindtest, tmp_path):
    import io
    import os
    import pathlib

    class BytesPath:
        def __fspath__(self):
            return b"/from/bytes"

    assert bindtest.host_path("dir/file.png") == b"dir/file.png"
    assert bindtest.host_path("ü.png") == os.fsencode("ü.png")
    assert bindtest.host_path(pathlib.Path("a") / "b.png") == os.fsencode(os.path.join("a", "b.png"))
    assert bindtest.host_path(b"raw/\xff.png") == b"raw/\xff.png"
    # A zero byte would cut the name short at the file calls: refused in
    # every form a path takes.
    for holed in ("a\x00b", b"a\x00b", pathlib.PurePosixPath("a\x00b")):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            bindtest.host_path(holed)
    assert bindtest.host_path(io.BytesIO(b"data")) is None
    assert bindtest.host_path(BytesPath()) is None
    assert bindtest.host_path(bytearray(b"x")) is None
    assert bindtest.host_path(3) is None
