"""Opening encoded files lazily and saving images to paths and file objects."""

import errno
import io
import os
import pathlib
import random

import pytest
import tiff_fixtures

WRITABLE = ["PNG", "BMP", "TIFF", "ICO"]


@pytest.fixture
def sample(core):
    return core.Image.frombytes("RGB", (5, 3), bytes(range(45)))


def encoded(image, fmt):
    out = io.BytesIO()
    image.save(out, fmt)
    return out.getvalue()


@pytest.mark.parametrize("fmt", WRITABLE)
def test_round_trip_through_file_objects(core, sample, fmt):
    data = encoded(sample, fmt)
    opened = core.Image.open(io.BytesIO(data))
    assert (opened.format, opened.mode, opened.size) == (fmt, "RGB", (5, 3))
    assert opened.tobytes_unpacked() == sample.tobytes_unpacked()


@pytest.mark.parametrize("name, fmt", [("a.png", "PNG"), ("b.BMP", "BMP"), ("c.old.tif", "TIFF"), ("d.ico", "ICO")])
def test_round_trip_through_paths(core, sample, tmp_path, name, fmt):
    target = tmp_path / name
    # str, bytes and os.PathLike are all paths.
    for fp in (str(target), os.fsencode(target), target):
        target.unlink(missing_ok=True)
        sample.save(fp, None)
        opened = core.Image.open(fp)
        assert opened.format == fmt
        assert opened.tobytes_unpacked() == sample.tobytes_unpacked()


def test_open_reads_the_file_object_once_and_decodes_nothing(core, sample):
    class Reader:
        calls = 0

        def read(self):
            Reader.calls += 1
            return bytearray(encoded(sample, "PNG"))

    opened = core.Image.open(Reader())
    assert Reader.calls == 1
    assert repr(opened) == "<Image size=5x3 mode=RGB format=PNG>"


def test_open_of_a_missing_path(core, tmp_path):
    missing = tmp_path / "missing.png"
    for fp, filename in ((str(missing), str(missing)), (os.fsencode(missing), os.fsencode(missing)),
                         (missing, str(missing))):
        with pytest.raises(FileNotFoundError) as raised:
            core.Image.open(fp)
        assert raised.value.errno == errno.ENOENT == 2
        assert raised.value.strerror == "No such file or directory"
        assert raised.value.filename == filename


def test_open_of_a_directory(core, tmp_path):
    with pytest.raises(IsADirectoryError) as raised:
        core.Image.open(str(tmp_path))
    assert raised.value.errno == 21
    assert raised.value.strerror == "Is a directory"
    assert raised.value.filename == str(tmp_path)


def test_open_of_an_unknown_format(core, tmp_path):
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(io.BytesIO(b"this is no image at all"))
    text = tmp_path / "notes.png"
    text.write_bytes(b"plain text")
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(str(text))


@pytest.mark.skipif(not os.path.exists("/dev/zero"), reason="needs /dev/zero")
def test_open_of_an_endless_device_is_refused_after_its_head(core):
    # /dev/zero never ends: reading it whole used to grow without bound.
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open("/dev/zero")


def test_open_stops_reading_garbage_but_reads_images_whole(core, sample, tmp_path):
    junk = tmp_path / "junk.bin"
    junk.write_bytes(b"\0" * (1 << 20))
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(str(junk))
    # A recognised head is read to the end, however far past it the pixels lie.
    noisy = core.Image.frombytes("RGB", (64, 64), random.Random(7).randbytes(64 * 64 * 3))
    png = io.BytesIO()
    noisy.save(png, "PNG")
    assert len(png.getvalue()) > 3 * 4096
    big = tmp_path / "big.png"
    big.write_bytes(png.getvalue())
    assert core.Image.open(str(big)).tobytes_unpacked() == noisy.tobytes_unpacked()


# Files this large are mapped instead of read (kMapBytes in the binding).
MAPPED_SIZE = 5 << 20


@pytest.mark.parametrize("fmt", ["PNG", "BMP", "TIFF", "ICO", "JPEG", "GIF"])
def test_large_files_open_as_small_ones(core, tmp_path, fmt):
    """A file large enough to be mapped (an image followed by padding) gives
    the pixels that the image alone gives."""
    noisy = core.Image.frombytes("RGB", (31, 17), random.Random(3).randbytes(31 * 17 * 3))
    data = encoded(noisy, fmt)
    small, padded = tmp_path / "small.img", tmp_path / "padded.img"
    small.write_bytes(data)
    padded.write_bytes(data + b"\0" * (MAPPED_SIZE - len(data)))
    expected = core.Image.open(str(small))
    opened = core.Image.open(str(padded))
    assert (opened.format, opened.size, opened.mode) == (expected.format, expected.size, expected.mode)
    assert opened.tobytes_unpacked() == expected.tobytes_unpacked()
    # A TIFF's EXIF block is the file's structure, not the padding after it (its
    # strip reads as zeros).
    assert opened.getexif() == expected.getexif()
    if fmt == "TIFF":
        assert expected.getexif() == tiff_fixtures.expected_block(data) and len(data) == len(expected.getexif())
    # What detection cannot name is refused the same way when mapped.
    padded.write_bytes(b"\x89PNX" + b"\0" * MAPPED_SIZE)
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(str(padded))


@pytest.mark.parametrize("fmt", ["PNG", "BMP", "TIFF", "JPEG"])
def test_large_bytes_read_from_a_file_object(core, tmp_path, fmt):
    """Large `bytes` read from a file object are shared by the image rather than copied
    (a TIFF excepted: its file is its EXIF block, kept as a copy): the image holds one
    reference to them for as long as it needs them, from any thread, and gives the
    pixels and EXIF block the same file gives through a path."""
    import gc
    import sys
    import threading

    noisy = core.Image.frombytes("RGB", (1400, 1300), random.Random(5).randbytes(1400 * 1300 * 3))
    data = encoded(noisy, fmt) + b"\0" * (MAPPED_SIZE if fmt == "JPEG" else 0)
    assert len(data) >= MAPPED_SIZE
    path = tmp_path / "big.img"
    path.write_bytes(data)
    expected = core.Image.open(str(path))
    shared = fmt != "TIFF"

    before = sys.getrefcount(data)
    opened = core.Image.open(io.BytesIO(data))
    assert sys.getrefcount(data) == before + shared
    copy = opened.copy()
    assert sys.getrefcount(data) == before + shared  # the copy shares the same bytes
    # Loading on another thread (without the interpreter lock) drops the opened
    # file's hold; the copy still decodes from the bytes.
    worker = threading.Thread(target=opened.load)
    worker.start()
    worker.join()
    assert sys.getrefcount(data) == before + shared
    assert opened.tobytes_unpacked() == expected.tobytes_unpacked()
    assert opened.getexif() == expected.getexif()
    assert copy.tobytes_unpacked() == expected.tobytes_unpacked()
    del copy
    gc.collect()
    assert sys.getrefcount(data) == before
    # Alone, the image lets the bytes go when it loads, there on the worker thread.
    alone = core.Image.open(io.BytesIO(data))
    assert sys.getrefcount(data) == before + shared
    worker = threading.Thread(target=alone.load)
    worker.start()
    worker.join()
    assert sys.getrefcount(data) == before
    assert alone.tobytes_unpacked() == expected.tobytes_unpacked()
    # The bytes outlive the caller's name for them.
    again = core.Image.open(io.BytesIO(bytes(data)))
    gc.collect()
    assert again.tobytes_unpacked() == expected.tobytes_unpacked()


def test_open_formats_restrict_detection(core, sample):
    data = encoded(sample, "PNG")
    assert core.Image.open(io.BytesIO(data), formats=("png",)).format == "PNG"
    assert core.Image.open(io.BytesIO(data), "r", ["BMP", "PNG"]).format == "PNG"
    with pytest.raises(ValueError, match="^memory$"):
        core.Image.open(io.BytesIO(data), formats=["BMP"])
    with pytest.raises(ValueError, match="^Unsupported format: nope$"):
        core.Image.open(io.BytesIO(data), formats=["PNG", "nope"])


@pytest.mark.parametrize("mode, formats, error, message", [
    ("rb", None, ValueError, "bad mode 'rb'"),
    (1, None, ValueError, "bad mode 1"),
    (("r",), None, ValueError, "bad mode ('r',)"),
    ("w", "PNG", ValueError, "bad mode 'w'"),  # the mode is examined first
    (None, "PNG", TypeError, "formats must be a list or tuple"),
    ("r", ["PNG", 1], TypeError, "formats must be a list or tuple"),
    (None, {"PNG"}, TypeError, "formats must be a list or tuple"),
])
def test_open_input_errors(core, mode, formats, error, message):
    for call in (lambda: core.Image.open(io.BytesIO(b""), mode, formats),
                 lambda: core.Image.validate_open_inputs(mode, formats)):
        with pytest.raises(error) as raised:
            call()
        assert str(raised.value) == message


def test_validate_open_inputs_accepts(core):
    assert core.Image.validate_open_inputs() is None
    assert core.Image.validate_open_inputs("r", ("PNG",)) is None
    assert core.Image.validate_open_inputs(mode=None, formats=[]) is None


def test_embedded_null_bytes(core, sample, tmp_path):
    for fp in (b"a\0b.png", "a\0b.png", pathlib.PurePosixPath("a\0b.png")):
        with pytest.raises(ValueError, match="^embedded null byte$"):
            core.Image.open(fp)
    with pytest.raises(ValueError, match="^embedded null byte$"):
        sample.save(str(tmp_path / "x\0.png"), None)
    with pytest.raises(ValueError, match="^embedded null byte$"):
        sample.save(b"x\0.png", "PNG")
    with pytest.raises(ValueError, match="^embedded null byte$"):
        core.Image.validate_open_source(b"a\0b")
    # Only bytes are looked at.
    assert core.Image.validate_open_source(b"ab") is None
    assert core.Image.validate_open_source("a\0b") is None
    assert core.Image.validate_open_source(io.BytesIO()) is None


def test_file_object_read_results(core, sample):
    class Text:
        def read(self):
            return "not bytes"

    class Broken:
        def read(self):
            raise LookupError("no data")

    with pytest.raises(TypeError):
        core.Image.open(Text())
    with pytest.raises(LookupError, match="no data"):
        core.Image.open(Broken())
    with pytest.raises(AttributeError):
        core.Image.open(object())

    class Listy:
        def read(self):
            return list(encoded(sample, "BMP"))

    assert core.Image.open(Listy()).format == "BMP"


# ---- save --------------------------------------------------------------------


@pytest.mark.parametrize("mode, fmt, message", [
    ("F", "PNG", "cannot write mode F as PNG"),
    ("F", "png", "cannot write mode F as PNG"),
    ("CMYK", "Png", "cannot write mode CMYK as PNG"),
    ("F", "bmp", "cannot write mode F as BMP"),
    ("I", "BMP", "cannot write mode I as BMP"),
    ("CMYK", "BMP", "cannot write mode CMYK as BMP"),
])
def test_save_mode_refusals(core, mode, fmt, message):
    with pytest.raises(OSError) as raised:
        core.Image.new(mode, (2, 2)).save(io.BytesIO(), fmt)
    assert type(raised.value) is OSError
    assert str(raised.value) == message


def test_save_of_an_i_image_as_png_is_refused_by_the_encoder(core, tmp_path):
    # 32-bit integers have no PNG layout; writing their bytes as RGBA colours
    # would lose them silently.
    target = tmp_path / "i.png"
    with pytest.raises(OSError, match="PNG cannot encode this image mode"):
        core.Image.new("I", (2, 2), 1000).save(str(target), None)
    assert not target.exists()


def test_save_format_choice_errors(core, sample, tmp_path):
    with pytest.raises(ValueError) as raised:
        sample.save(str(tmp_path / "picture.xyz"), None)
    assert str(raised.value) == "unknown file extension: .xyz"
    with pytest.raises(ValueError) as raised:
        sample.save(str(tmp_path / "picture"), None)
    assert str(raised.value) == "unknown file extension: "
    with pytest.raises(ValueError) as raised:
        sample.save(str(tmp_path / ".png"), None)  # a leading dot starts no extension
    assert str(raised.value) == "unknown file extension: "
    with pytest.raises(ValueError) as raised:
        sample.save(io.BytesIO(), None)
    assert str(raised.value) == "unknown file extension: "
    with pytest.raises(KeyError) as raised:
        sample.save(io.BytesIO(), "Xyz")
    assert raised.value.args == ("Xyz",)
    # The explicit format wins over the extension.
    sample.save(str(tmp_path / "picture.xyz"), "bmp")
    assert core.Image.open(str(tmp_path / "picture.xyz")).format == "BMP"


def test_save_into_a_directory_or_missing_parent(core, tmp_path):
    # An "F" image cannot be written as PNG: the path errors come first,
    # before any encoding.
    image = core.Image.new("F", (1, 1))
    with pytest.raises(IsADirectoryError) as raised:
        image.save(str(tmp_path), "PNG")
    assert (raised.value.errno, raised.value.strerror, raised.value.filename) == (21, "Is a directory", str(tmp_path))
    target = tmp_path / "no" / "such" / "dir.png"
    with pytest.raises(FileNotFoundError) as raised:
        image.save(str(target), None)
    assert (raised.value.errno, raised.value.strerror, raised.value.filename) == (
        2, "No such file or directory", str(target))
    assert not (tmp_path / "no").exists()


def test_save_to_a_bare_name_writes_into_the_current_directory(core, sample, tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    sample.save("bare.bmp", None)
    assert core.Image.open(str(tmp_path / "bare.bmp")).tobytes_unpacked() == sample.tobytes_unpacked()


def test_save_replaces_an_existing_file(core, sample, tmp_path):
    target = tmp_path / "old.png"
    target.write_bytes(b"x" * 100000)
    sample.save(str(target), None)
    assert target.read_bytes() == encoded(sample, "PNG")


def test_save_write_failure_is_an_os_error(core, sample, tmp_path):
    blocker = tmp_path / "file"
    blocker.write_bytes(b"")
    target = str(blocker / "inside.png")
    with pytest.raises(NotADirectoryError) as raised:
        sample.save(target, None)  # the parent is a plain file
    # As Python's own: errno, strerror and filename.
    assert (raised.value.errno, raised.value.strerror, raised.value.filename) == (
        errno.ENOTDIR, os.strerror(errno.ENOTDIR), target)


class ShortWriter:
    """Takes at most `limit` bytes a call, as a raw file may."""

    def __init__(self, limit):
        self.limit = limit
        self.data = bytearray()
        self.calls = 0

    def write(self, chunk):
        # The whole data first, as bytes; after a short count the rest as a
        # view of that same bytes object.
        assert type(chunk) is (bytes if self.calls == 0 else memoryview)
        self.calls += 1
        taken = chunk[:self.limit]
        self.data += taken
        return len(taken)


def test_save_to_a_file_object_writes_everything(core, sample):
    expected = encoded(sample, "PNG")
    whole = ShortWriter(10**9)
    sample.save(whole, "PNG")
    assert (bytes(whole.data), whole.calls) == (expected, 1)
    # A short count is followed by writes of the rest.
    short = ShortWriter(7)
    sample.save(short, "PNG")
    assert bytes(short.data) == expected
    assert short.calls == -(-len(expected) // 7)


def test_save_to_a_file_object_without_progress(core, sample):
    class Refusing:
        calls = 0

        def write(self, chunk):
            Refusing.calls += 1
            return 0

    with pytest.raises(OSError, match="made no progress"):
        sample.save(Refusing(), "PNG")
    assert Refusing.calls > 1

    class Silent:
        def write(self, chunk):
            pass  # returns None: nothing written, as a raw non-blocking stream says

    with pytest.raises(OSError, match="made no progress"):
        sample.save(Silent(), "PNG")

    class Failing:
        def write(self, chunk):
            raise BlockingIOError("full")

    with pytest.raises(BlockingIOError):
        sample.save(Failing(), "PNG")


def test_save_shares_the_image_with_readers_while_writing(core, sample):
    seen = []

    class Meddler:
        def write(self, chunk):
            # Saving only reads the image: other readers go on, a call that changes
            # the image is refused. Argument matching comes before the borrow, the
            # borrow before the conversion of the arguments.
            for attempt in (lambda: sample.mode, lambda: sample.seek(0), lambda: sample.seek("x"),
                            lambda: sample.copy().size, lambda: sample.seek(), lambda: repr(sample)):
                try:
                    seen.append(attempt())
                except (RuntimeError, TypeError) as error:
                    seen.append((type(error), str(error)))
            return len(chunk)

    sample.save(Meddler(), "PNG")
    w, h = sample.size
    assert seen == [
        "RGB",
        (RuntimeError, "Already borrowed"),
        (RuntimeError, "Already borrowed"),
        (w, h),
        (TypeError, "Image.seek() missing 1 required positional argument: 'frame'"),
        repr(sample),
    ]
    # The borrow is released afterwards.
    assert sample.mode == "RGB"
    sample.seek(0)


def test_save_argument_matching(core, sample):
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'format'"):
        sample.save(io.BytesIO())
    with pytest.raises(TypeError):
        sample.save(io.BytesIO(), 5)


def test_encoder_errors_are_os_errors(core):
    # The codec's own message, raised as a plain OSError.
    with pytest.raises(OSError) as raised:
        core.Image.new("RGB", (257, 1)).save(io.BytesIO(), "ICO")
    assert type(raised.value) is OSError
    assert "256" in str(raised.value)
