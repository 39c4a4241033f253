"""PNG colour keys (tRNS on grey and RGB images): kept with the opened image,
reported, applied as alpha, and written back; and PNG image data followed by bytes
after its zlib stream."""

import io
import shutil
import struct
import subprocess
import zlib

import pytest

from png_fixtures import chunks_of, png


def be16(*values):
    return struct.pack(f">{len(values)}H", *values)


# (name, bit depth, colour type, width, one raw row, tRNS payload) -> (mode, the
# tRNS payload written back, alpha of each pixel after apply_transparency, pixels
# after apply_transparency). 16-bit RGB is held as 8-bit RGB with an 8-bit key; the
# pixel that shares only the key's high bytes stays opaque.
CASES = [
    ("grey 1-bit", 1, 0, 4, bytes([0b1010_0000]), be16(1),
     "1", be16(1), [0, 255, 0, 255], bytes([255, 0, 0, 255, 255, 0, 0, 255])),
    ("grey 2-bit", 2, 0, 3, bytes([0b00_01_11_00]), be16(1),
     "L", be16(85), [255, 0, 255], bytes([0, 255, 85, 0, 255, 255])),
    ("grey 8-bit", 8, 0, 3, bytes([7, 200, 7]), be16(7),
     "L", be16(7), [0, 255, 0], bytes([7, 0, 200, 255, 7, 0])),
    ("grey 16-bit", 16, 0, 3, be16(0x1234, 0x1235, 0x00FF), be16(0x1234),
     "I;16", be16(0x1234), [0, 255, 255], bytes([255, 0, 255, 255, 255, 255])),
    ("rgb 8-bit", 8, 2, 2, bytes([1, 2, 3, 1, 2, 4]), be16(1, 2, 3),
     "RGB", be16(1, 2, 3), [0, 255], bytes([1, 2, 3, 0, 1, 2, 4, 255])),
    ("rgb 16-bit", 16, 2, 3, be16(0x1234, 0x5678, 0x9ABC, 0x1200, 0x5678, 0x9ABC, 0xFFFF, 0, 0),
     be16(0x1234, 0x5678, 0x9ABC),
     "RGB", be16(0x12, 0x56, 0x9A), [0, 255, 255],
     bytes([0x12, 0x56, 0x9A, 0, 0x11, 0x56, 0x9A, 255, 0xFF, 0, 0, 255])),
]


def keyed_png(depth, colour_type, width, row, trns):
    return png(width, 1, depth, colour_type, [row], [(b"tRNS", trns)])


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
def test_colour_key_is_kept_applied_and_written_back(core, tmp_path, case):
    _, depth, ct, width, row, trns, mode, written, alpha, applied = case
    opened = core.Image.open(io.BytesIO(keyed_png(depth, ct, width, row, trns)))
    # Known from the header, before any pixel is decoded.
    assert opened.mode == mode
    assert opened.has_transparency_data()

    # Saved back, the file carries the key and reopens with it.
    path = tmp_path / "keyed.png"
    opened.save(str(path), None)
    data = path.read_bytes()
    assert dict(chunks_of(data))[b"tRNS"] == written
    again = core.Image.open(str(path))
    assert (again.mode, again.tobytes_unpacked()) == (opened.mode, opened.tobytes_unpacked())
    assert again.has_transparency_data()

    # Turned into alpha: matching pixels 0, all others 255.
    opened.apply_transparency()
    assert opened.mode == ("RGBA" if ct == 2 else "LA")
    assert opened.tobytes_unpacked() == applied
    bands = 4 if ct == 2 else 2
    assert list(opened.tobytes_unpacked()[bands - 1::bands]) == alpha
    # Once applied, the key is gone; a second call changes nothing.
    opened.apply_transparency()
    assert opened.tobytes_unpacked() == applied

    # Outside readers: the file is valid and its key marks the same pixels.
    if shutil.which("pngcheck"):
        assert subprocess.run(["pngcheck", str(path)], capture_output=True).returncode == 0
    if shutil.which("convert"):
        rgba = subprocess.run(["convert", str(path), "-depth", "8", "rgba:-"], capture_output=True,
                              check=True).stdout
        assert list(rgba[3::4]) == alpha


def test_keys_that_no_pixel_can_have_are_no_transparency(core):
    for depth, ct, row, trns in [(2, 0, bytes([0b00011100]), be16(4)),    # beyond 2 bits
                                 (8, 0, bytes([1, 2, 3]), be16(256)),     # beyond 8 bits
                                 (8, 2, bytes([1, 2, 3]), be16(1, 2))]:   # payload too short
        image = core.Image.open(io.BytesIO(keyed_png(depth, ct, 3 if ct == 0 else 1, row, trns)))
        assert not image.has_transparency_data()
        out = io.BytesIO()
        image.save(out, "PNG")
        assert b"tRNS" not in dict(chunks_of(out.getvalue()))


def test_key_follows_operations_that_keep_the_mode(core):
    image = core.Image.open(io.BytesIO(keyed_png(8, 2, 2, bytes([1, 2, 3, 9, 9, 9]), be16(1, 2, 3))))
    cropped = image.crop((0, 0, 1, 1))
    assert cropped.has_transparency_data()
    out = io.BytesIO()
    cropped.save(out, "PNG")
    assert dict(chunks_of(out.getvalue()))[b"tRNS"] == be16(1, 2, 3)
    cropped.apply_transparency()
    assert cropped.tobytes_unpacked() == bytes([1, 2, 3, 0])


def test_icons_keep_the_key_in_their_png_entry(core):
    image = core.Image.open(io.BytesIO(keyed_png(8, 0, 3, bytes([7, 200, 7]), be16(7))))
    out = io.BytesIO()
    image.save(out, "ICO")
    icon = core.Image.open(io.BytesIO(out.getvalue()))
    assert (icon.format, icon.mode) == ("ICO", "L")
    assert icon.has_transparency_data()
    icon.apply_transparency()
    assert icon.tobytes_unpacked() == bytes([7, 0, 200, 255, 7, 0])


@pytest.mark.parametrize("tail", [b"\x00", b"junk", b"\x00" * 100])
def test_bytes_after_the_zlib_stream_are_tolerated(core, tail):
    rows = [bytes([1, 2, 3]), bytes([4, 5, 6])]
    stream = zlib.compress(b"".join(b"\x00" + r for r in rows))
    image = core.Image.open(io.BytesIO(png(3, 2, 8, 0, rows, idat=stream + tail)))
    assert image.tobytes_unpacked() == b"".join(rows)
    # A damaged checksum is still refused.
    broken = stream[:-1] + bytes([stream[-1] ^ 1]) + tail
    with pytest.raises(OSError):
        core.Image.open(io.BytesIO(png(3, 2, 8, 0, rows, idat=broken))).tobytes_unpacked()


@pytest.mark.parametrize("case", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("target", ["RGBA", "LA"])
def test_conversion_to_a_mode_with_alpha_applies_the_key(core, case, target):
    _, depth, ct, width, row, trns, mode, _, alpha, applied = case
    opened = core.Image.open(io.BytesIO(keyed_png(depth, ct, width, row, trns)))
    converted = opened.convert(target)
    assert converted.mode == target
    bands = len(target)
    assert list(converted.tobytes_unpacked()[bands - 1::bands]) == alpha
    # The colours are those of the applied image converted the same way.
    reference = core.Image.open(io.BytesIO(keyed_png(depth, ct, width, row, trns)))
    reference.apply_transparency()
    assert converted.tobytes_unpacked() == reference.convert(target).tobytes_unpacked()
    # The source keeps its key; conversions to modes without alpha ignore it.
    assert opened.has_transparency_data()
    assert opened.convert("RGB").mode == "RGB"
