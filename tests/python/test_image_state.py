"""State, bytes and metadata methods of Image: properties, representation,
copy, load, verify, the single-frame answers, raw bytes and the XBM form."""

import io

import pytest
import tiff_fixtures
from conftest import clash_while_loading


@pytest.fixture
def png_bytes(core):
    out = io.BytesIO()
    core.Image.frombytes("RGB", (40, 30), bytes(i % 251 for i in range(3600))).save(out, "PNG")
    return out.getvalue()


def test_properties_and_representation(core, png_bytes):
    im = core.Image.new("LA", (7, 4))
    assert (im.mode, im.size, im.width, im.height, im.format) == ("LA", (7, 4), 7, 4, None)
    assert repr(im) == "<Image size=7x4 mode=LA format=Unknown>"
    opened = core.Image.open(io.BytesIO(png_bytes))
    assert repr(opened) == "<Image size=40x30 mode=RGB format=PNG>"
    assert repr(opened.copy()) == "<Image size=40x30 mode=RGB format=Unknown>"
    assert opened.format == "PNG"  # copy leaves the receiver alone
    with pytest.raises(AttributeError):
        im.mode = "L"
    assert core.Image.mode.__doc__ is None  # properties carry no docstring


def test_copy_is_independent_of_its_receiver(core):
    im = core.Image.frombytes("L", (2, 1), b"\x01\x02")
    twin = im.copy()
    assert twin is not im and type(twin) is core.Image
    assert twin.tobytes_unpacked() == b"\x01\x02"


def test_load_keeps_the_answers(core, png_bytes):
    opened = core.Image.open(io.BytesIO(png_bytes))
    before = opened.tobytes_unpacked()
    assert opened.load() is None
    assert repr(opened) == "<Image size=40x30 mode=RGB format=PNG>"
    assert opened.tobytes_unpacked() == before
    assert opened.load() is None  # loading a loaded image does nothing


def corrupt_image_data(png):
    data = bytearray(png)
    at = data.index(b"IDAT") + 10
    data[at] ^= 0xFF
    return bytes(data)


def test_verify(core, png_bytes):
    assert core.Image.open(io.BytesIO(png_bytes)).verify() is None
    assert core.Image.new("RGB", (3, 3)).verify() is None
    assert core.Image.new("P", (3, 3)).verify() is None
    # The header is intact, so opening succeeds; the structural check fails.
    broken = core.Image.open(io.BytesIO(corrupt_image_data(png_bytes)))
    assert repr(broken) == "<Image size=40x30 mode=RGB format=PNG>"
    with pytest.raises(OSError) as raised:
        broken.verify()
    assert type(raised.value) is OSError
    assert "CRC" in str(raised.value)
    # Once more: the stored answer is reported again.
    with pytest.raises(OSError):
        broken.verify()


def test_load_of_broken_data_and_the_error_representation(core, png_bytes):
    broken = core.Image.open(io.BytesIO(corrupt_image_data(png_bytes)))
    with pytest.raises(OSError):
        broken.load()
    # The header still answers size and mode.
    assert repr(broken) == "<Image size=40x30 mode=RGB format=PNG>"


def test_seek_and_tell(core):
    im = core.Image()
    assert im.seek(0) is None
    assert im.tell() == 0
    with pytest.raises(EOFError, match="^no more images in file$"):
        im.seek(1)
    with pytest.raises(OverflowError) as raised:
        im.seek(-1)
    assert raised.value.__notes__ == ["while processing 'frame'"]
    with pytest.raises(TypeError):
        im.seek(0.0)


def test_fixed_answers(core):
    im = core.Image()
    assert im.close() is None
    assert im.tobytes_unpacked() == b"\0\0\0"  # still usable after close
    capsule = im.getim()
    assert type(capsule).__name__ == "PyCapsule"
    assert repr(capsule).startswith('<capsule object "VLM Imaging"')
    assert im.get_child_images() == [] and im.get_child_images() is not im.get_child_images()
    assert im.getxmp() == {}


def test_getexif(core):
    assert core.Image().getexif() == b""
    # A TIFF file's EXIF block is the file, its strip (the four pixels) read as zeros.
    out = io.BytesIO()
    core.Image.new("L", (2, 2), 3).save(out, "TIFF")
    data = out.getvalue()
    [(strip, end)] = tiff_fixtures.data_ranges(data)
    assert data[strip:end] == b"\3" * 4
    assert core.Image.open(io.BytesIO(data)).getexif() == data[:strip] + bytes(4) + data[end:]
    out = io.BytesIO()
    core.Image.new("L", (2, 2), 3).save(out, "PNG")
    assert core.Image.open(io.BytesIO(out.getvalue())).getexif() == b""


def test_lock_active_backend_returns_a_new_image(core):
    im = core.Image.effect_noise_from_size((8, 8), 3.0)
    locked = im.lock_active_backend()
    assert locked is not im and type(locked) is core.Image
    assert (locked.mode, locked.size) == ("L", (8, 8))
    plain = core.Image.frombytes("L", (2, 1), b"\x07\x08")
    assert plain.lock_active_backend().tobytes_unpacked() == b"\x07\x08"


RGB = bytes([1, 2, 3, 4, 5, 6])


@pytest.mark.parametrize("mode, args, expected", [
    ("RGB", [], RGB),
    ("RGB", ["RGB"], RGB),
    ("RGB", ["BGR"], bytes([3, 2, 1, 6, 5, 4])),
    ("RGB", ["RGBA"], bytes([1, 2, 3, 255, 4, 5, 6, 255])),
    ("RGB", ("RGBA", "ignored"), bytes([1, 2, 3, 255, 4, 5, 6, 255])),
])
def test_tobytes_encoded(core, mode, args, expected):
    im = core.Image.frombytes("RGB", (2, 1), RGB)
    assert im.tobytes_encoded(mode, "raw", args) == expected


def test_tobytes_encoded_rgba_to_bgra(core):
    im = core.Image.frombytes("RGBA", (2, 1), bytes(range(1, 9)))
    assert im.tobytes_encoded("RGBA", "raw", ["BGRA"]) == bytes([3, 2, 1, 4, 7, 6, 5, 8])


def test_tobytes_encoded_errors(core):
    im = core.Image.frombytes("RGB", (2, 1), RGB)
    with pytest.raises(ValueError, match="^No packer found from RGB to RGBX$"):
        im.tobytes_encoded("RGB", "raw", ["RGBX"])
    with pytest.raises(ValueError, match="^No packer found from L to RGB$"):
        im.tobytes_encoded("L", "raw", ["RGB"])
    with pytest.raises(OSError, match="^encoder jpeg not available$"):
        im.tobytes_encoded("RGB", "jpeg", [])
    with pytest.raises(TypeError):
        im.tobytes_encoded("RGB", "raw", "RGB")  # a str is no sequence of texts


def xbm(width, height, body):
    return (f"#define image_width {width}\n#define image_height {height}\n"
            f"static char image_bits[] = {{\n{body}}};").encode()


def test_tobitmap(core):
    white = core.Image.new("1", (9, 1), 255)
    assert white.tobitmap() == xbm(9, 1, "0xff,0x01\n")
    # Column 0 is the least significant bit.
    pattern = core.Image.frombytes("1", (10, 2), bytes([0b10000000, 0b01000000, 0b00000001, 0b11000000]))
    assert pattern.tobitmap() == xbm(10, 2, "0x01,0x02,0x80,0x03\n")
    # Fifteen bytes to a line.
    wide = core.Image.new("1", (8 * 16, 1), 255)
    assert wide.tobitmap() == xbm(128, 1, ",".join(["0xff"] * 15) + ",\n0xff\n")
    assert core.Image.new("1", (0, 0)).tobitmap() == xbm(0, 0, "")
    with pytest.raises(ValueError, match="^not a bitmap$"):
        core.Image.new("L", (1, 1)).tobitmap()


def test_tobytes_unpacked_spreads_bilevel_pixels(core):
    im = core.Image.frombytes("1", (3, 1), bytes([0b10100000]))
    assert im.tobytes_unpacked() == b"\xff\x00\xff"
    assert im.tobytes_encoded("1", "raw", []) == bytes([0b10100000])


def test_interpreter_lock_is_released_while_decoding(core):
    # While another thread decodes with the lock released, this thread runs
    # and finds the image exclusively borrowed. With the lock held during the
    # decode it could never see that borrow.
    clash = clash_while_loading(core, lambda im: im.size)
    # load() changes the image and holds it exclusively; a reader running meanwhile
    # proves the decoder let go of the interpreter lock.
    assert clash == "Already mutably borrowed"
