"""The map from the core's error values to Python exceptions, through
_bindtest.raise_error(variant, text), which fails with the variant of that
index carrying `text`."""

import errno
import os

import pytest

# (variant index, exception type) for the variants raised with their carried
# text alone, without any display prefix.
TEXT_VARIANTS = [
    (0, OSError),               # IOError
    (1, OSError),               # OsError
    (2, AssertionError),        # not "assertion failed: ..."
    (3, IndexError),
    (4, KeyError),
    (6, AttributeError),
    (7, EOFError),
    (9, ValueError),            # UnidentifiedImageError: not "cannot identify image file ..."
    (10, ValueError),
    (11, OverflowError),
    (14, SyntaxError),
    (15, TypeError),
    (16, ZeroDivisionError),
    (17, SystemError),
    (19, NotImplementedError),
    (20, ValueError),           # UnknownFormat: not "unknown format: ..."
    (22, ValueError),           # PaletteError: not "palette error: ..."
    (23, Exception),            # InternalError: not "internal error: ..."
    (24, ValueError),           # DimensionError: not "invalid dimensions: ..."
]


@pytest.mark.parametrize("variant, kind", TEXT_VARIANTS)
def test_text_variants(bindtest, variant, kind):
    with pytest.raises(BaseException) as raised:
        bindtest.raise_error(variant, "the carried text")
    error = raised.value
    assert type(error) is kind
    assert error.args == ("the carried text",)


def test_key_error_prints_its_text_in_quotes(bindtest):
    with pytest.raises(KeyError) as raised:
        bindtest.raise_error(4, "missing")
    assert str(raised.value) == "'missing'"


def test_key_error_int(bindtest):
    with pytest.raises(KeyError) as raised:
        bindtest.raise_error(5, "3")
    assert raised.value.args == (3,)
    assert type(raised.value.args[0]) is int
    with pytest.raises(KeyError) as raised:
        bindtest.raise_error(5, "-9223372036854775808")
    assert raised.value.args == (-2**63,)


def test_unsupported_libraqm(bindtest):
    with pytest.raises(KeyError) as raised:
        bindtest.raise_error(8)
    text = "setting text direction, language or font features is not supported without libraqm"
    assert raised.value.args == (text,)
    assert str(raised.value) == f"'{text}'"


def test_unidentified_image_memory(bindtest):
    with pytest.raises(ValueError) as raised:
        bindtest.raise_error(9, "memory")
    assert str(raised.value) == "memory"


def test_decompression_bomb(bindtest):
    with pytest.raises(bindtest.DecompressionBombError) as raised:
        bindtest.raise_error(12, "Image size (1 pixels) exceeds limit")
    assert raised.value.args == ("Image size (1 pixels) exceeds limit",)


def test_unicode_encode_error(bindtest):
    with pytest.raises(UnicodeEncodeError) as raised:
        bindtest.raise_error(13, "aĀb")
    error = raised.value
    assert (error.encoding, error.object, error.start, error.end, error.reason) == (
        "latin-1", "aĀb", 1, 2, "ordinal not in range(256)")
    # The record's message field is not used.
    assert "display text" not in str(error)


def test_codec_error_without_prefix(bindtest):
    with pytest.raises(OSError) as raised:
        bindtest.raise_error(18, "bad parameter")
    error = raised.value
    assert type(error) is OSError
    expected = bindtest.codec_error_text("bad parameter")
    assert "bad parameter" in expected
    assert error.args == (expected,)
    assert not str(error).startswith("image processing error")


@pytest.mark.parametrize("code, kind", [
    (errno.ENOENT, FileNotFoundError),
    (errno.EACCES, OSError),
    (errno.EISDIR, OSError),
])
def test_io_errors(bindtest, code, kind):
    with pytest.raises(OSError) as raised:
        bindtest.raise_error(21, str(code))
    error = raised.value
    assert type(error) is kind
    assert error.args == (f"{os.strerror(code)} (os error {code})",)
    # A single text argument: no errno, no file name.
    assert error.errno is None
    assert error.filename is None


def test_text_errors_carry_no_errno(bindtest):
    for variant in (0, 1):
        with pytest.raises(OSError) as raised:
            bindtest.raise_error(variant, "x")
        assert raised.value.errno is None and raised.value.filename is None


def test_internal_error_is_only_an_exception(bindtest):
    with pytest.raises(Exception) as raised:
        bindtest.raise_error(23, "broken")
    assert type(raised.value) is Exception


def test_success_passes_through(bindtest):
    assert bindtest.raise_error(200) is True


def test_non_ascii_messages_round_trip(bindtest):
    # Core texts are UTF-8 and reach Python as str; the frame's own argument
    # conversion keeps any str, so a message round-trips unchanged.
    with pytest.raises(ValueError) as raised:
        bindtest.raise_error(10, "ünïcode ✓")
    assert raised.value.args == ("ünïcode ✓",)


def test_cpp_exceptions_do_not_unwind_into_the_interpreter(bindtest):
    with pytest.raises(MemoryError):
        bindtest.throw_native(True)
    with pytest.raises(SystemError, match="^native error: boom$"):
        bindtest.throw_native(False)
