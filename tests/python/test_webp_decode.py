"""Opening lossless WebP files from Python: mode, size and exact pixels, and the errors of
damaged files, and the lossy and animated fixtures."""

import io
import pathlib
import random
import shutil
import subprocess

import pytest

DATA = pathlib.Path(__file__).resolve().parent.parent / "data" / "formats"
needs_cwebp = pytest.mark.skipif(shutil.which("cwebp") is None, reason="cwebp is not installed")


def cwebp_lossless(tmp_path, width, height, rgba):
    pam = tmp_path / "in.pam"
    out = tmp_path / "out.webp"
    header = f"P7\nWIDTH {width}\nHEIGHT {height}\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
    pam.write_bytes(header.encode() + rgba)
    subprocess.run(["cwebp", "-quiet", "-lossless", "-exact", str(pam), "-o", str(out)], check=True)
    return out.read_bytes()


def picture(width, height, alpha, seed):
    rnd = random.Random(seed)
    out = bytearray()
    for y in range(height):
        for x in range(width):
            out += bytes(((x * 5 + rnd.randrange(6)) & 255, (y * 9) & 255, (x ^ y) & 255))
            out.append(((x * 3 + y) & 255) if alpha else 255)
    return bytes(out)


@needs_cwebp
@pytest.mark.parametrize("alpha", [False, True])
@pytest.mark.parametrize("size", [(1, 1), (31, 17), (200, 3)])
def test_lossless_files_open_with_their_pixels(core, tmp_path, alpha, size):
    rgba = picture(*size, alpha, size[0])
    data = cwebp_lossless(tmp_path, *size, rgba)
    for source in (io.BytesIO(data), str(tmp_path / "out.webp")):
        image = core.Image.open(source)
        assert (image.format, image.mode, image.size) == ("WEBP", "RGBA" if alpha else "RGB", size)
        want = rgba if alpha else b"".join(rgba[i:i + 3] for i in range(0, len(rgba), 4))
        assert image.tobytes_unpacked() == want


def test_tool_made_fixture_decodes_to_its_pattern(core):
    image = core.Image.open(DATA / "lossless.webp")
    assert (image.mode, image.size) == ("RGB", (5, 3))
    want = b"".join(bytes((40 * x, 80 * y, 20 * (x + y))) for y in range(3) for x in range(5))
    assert image.tobytes_unpacked() == want


def test_damaged_bitstream_fails_when_pixels_are_needed(core):
    data = bytearray((DATA / "lossless.webp").read_bytes())
    for i in range(25, len(data)):
        data[i] = 0xFF
    image = core.Image.open(io.BytesIO(bytes(data)))  # the header is still sound
    assert image.size == (5, 3)
    with pytest.raises(OSError, match="cannot load this image"):
        image.tobytes_unpacked()


@pytest.mark.parametrize("name, mode", [("lossy.webp", "RGB"), ("alpha.webp", "RGBA"), ("anim.webp", "RGBA")])
def test_lossy_and_animated_fixtures_open(core, name, mode):
    image = core.Image.open(DATA / name)
    assert (image.mode, image.size) == (mode, (5, 3))
    assert len(image.tobytes_unpacked()) == 5 * 3 * len(mode)


TAILS = [b"\x01", b"\x01\x02\x03", b"\x01\x02\x03\x04\x05\x06", bytes(7), b"VP8 \xf0\xff\xff\xff"]


@pytest.mark.parametrize("tail", TAILS, ids=lambda t: f"{len(t)}-bytes")
@pytest.mark.parametrize("name", ["alpha.webp", "anim.webp"])
def test_bytes_after_the_file_change_nothing(core, tmp_path, name, tail):
    """Nothing after the RIFF container is read as the file's chunks: an extended
    (VP8X) file followed by a few stray bytes opens as a simple file with a tail
    does, with the pixels of the file alone."""
    data = (DATA / name).read_bytes()
    alone = core.Image.open(io.BytesIO(data))
    path = tmp_path / "tail.webp"
    path.write_bytes(data + tail)
    image = core.Image.open(str(path))
    assert (image.mode, image.size) == (alone.mode, alone.size)
    assert image.tobytes_unpacked() == alone.tobytes_unpacked()


@needs_cwebp
@pytest.mark.skipif(shutil.which("dwebp") is None, reason="dwebp is not installed")
@pytest.mark.parametrize("tail", TAILS[:3], ids=lambda t: f"{len(t)}-bytes")
def test_a_tool_made_file_with_alpha_and_a_tail_opens_as_dwebp_shows_it(core, tmp_path, tail):
    # A lossy picture with alpha: cwebp writes the extended header, an ALPH and a VP8 chunk.
    pam = tmp_path / "in.pam"
    pam.write_bytes(b"P7\nWIDTH 23\nHEIGHT 9\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n"
                    + picture(23, 9, True, 5))
    subprocess.run(["cwebp", "-quiet", "-q", "80", str(pam), "-o", str(tmp_path / "alpha.webp")], check=True)
    data = (tmp_path / "alpha.webp").read_bytes()
    assert data[12:16] == b"VP8X"
    path = tmp_path / "tail.webp"
    path.write_bytes(data + tail)
    shown = subprocess.run(["dwebp", "-quiet", str(path), "-pam", "-o", "-"], check=True, capture_output=True).stdout
    image = core.Image.open(str(path))
    assert image.mode == "RGBA"
    assert image.tobytes_unpacked() == shown[-23 * 9 * 4:]
