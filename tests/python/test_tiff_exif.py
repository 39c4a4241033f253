"""The EXIF block of an image opened from a TIFF file: the file's structure, with
its strip and tile data read as zeros. Its length, header, directories and tag
values are the file's own, so its tags read as the file's; files made by our
writer (directory first), tiffcp (directory last; strips, tiles, pages, big
endian) and convert, hand-built layouts with values between and after the
strips, and hostile layouts."""

import io
import random
import shutil
import struct
import subprocess

import pytest

import tiff_fixtures as tf


def noise(core, size, seed=1):
    w, h = size
    return core.Image.frombytes("RGB", size, random.Random(seed).randbytes(w * h * 3))


def tiff_of(core, image):
    out = io.BytesIO()
    image.save(out, "TIFF")
    return out.getvalue()


def tool(name):
    path = shutil.which(name)
    if path is None:
        pytest.skip(f"{name} is installed by scripts/setup.sh")
    return path


def tiffcp(tmp_path, data, *args, extra=()):
    """tiffcp's copy of `data` (and of `extra` files, as further pages)."""
    sources = []
    for i, d in enumerate((data,) + tuple(extra)):
        sources.append(tmp_path / f"in{i}.tif")
        sources[-1].write_bytes(d)
    out = tmp_path / "out.tif"
    subprocess.run([tool("tiffcp"), *args, *map(str, sources), str(out)], check=True, capture_output=True)
    return out.read_bytes()


def convert_tool(tmp_path, image):
    convert = tool("convert")
    src = tmp_path / "in.png"
    image.save(str(src), "PNG")
    out = tmp_path / "im.tif"
    subprocess.run([convert, str(src), "-compress", "none", "-define", "tiff:rows-per-strip=7", str(out)],
                   check=True, capture_output=True)
    return out.read_bytes()


def values_between_and_after_strips(core):
    """Two strips with a description and an EXIF directory between them, the
    resolution values after them and the page's table last; a second page."""
    pixels = random.Random(4).randbytes(8 * 6 * 3)
    b = tf.Builder("<")
    s1 = b.blob(pixels[:72])
    description = b.blob(b"between the strips\0")
    exif_ifd = b.ifd([(36867, 2, b"2024:01:02 03:04:05\0"), (37510, 7, b"ASCII\0\0\0user comment")])
    s2 = b.blob(pixels[72:])
    xres = b.blob(struct.pack("<II", 72, 1))
    s3 = b.blob(pixels[:72])
    entries = tf.rgb_page(8, 6, [(s1, 72), (s2, 72)]) + [
        (270, 2, ("at", description, 19)), (282, 5, ("at", xres, 1)), (34665, 4, [exif_ifd])]
    first = b.ifd(sorted(entries), first=True)
    second = b.ifd(tf.rgb_page(8, 3, [(s3, 72)]))
    b.link(first, second)
    return b.bytes()


def made_by(kind, core, tmp_path):
    ours = tiff_of(core, noise(core, (40, 30)))
    if kind == "ours":
        return ours
    if kind == "tiffcp strips":
        return tiffcp(tmp_path, ours, "-r", "3")
    if kind == "tiffcp tiles":
        return tiffcp(tmp_path, ours, "-t", "-w", "16", "-l", "16")
    if kind == "tiffcp pages":
        return tiffcp(tmp_path, ours, "-r", "4", extra=(tiff_of(core, noise(core, (9, 7), seed=2)),))
    if kind == "tiffcp big endian":
        return tiffcp(tmp_path, ours, "-B", "-r", "5")
    if kind == "convert":
        return convert_tool(tmp_path, noise(core, (40, 30)))
    return values_between_and_after_strips(core)


KINDS = ["ours", "tiffcp strips", "tiffcp tiles", "tiffcp pages", "tiffcp big endian", "convert",
         "values between and after strips"]
# Whether the first page's directory follows its data (convert's choice is its own).
DIRECTORY_LAST = {"ours": False, "tiffcp strips": True, "tiffcp tiles": True, "tiffcp pages": True,
                  "tiffcp big endian": True, "values between and after strips": True}


def check_block(data, block):
    """The block keeps the file's length, tags and structure and reads zeros for data."""
    assert len(block) == len(data)
    assert tf.tags(block) == tf.tags(data)
    assert block == tf.expected_block(data)
    data_bytes = [i for a, b in tf.data_ranges(data) for i in range(a, b)]
    assert any(data[i] for i in data_bytes)  # the zeros are seen, not there already
    structure = {i for a, b in tf.structure_ranges(data) for i in range(a, b)}
    assert all(block[i] == 0 for i in data_bytes if i not in structure)


@pytest.mark.parametrize("kind", KINDS)
def test_tiff_exif_is_the_structure_with_the_data_zeroed(core, tmp_path, kind):
    data = made_by(kind, core, tmp_path)
    if kind in DIRECTORY_LAST:
        assert (tf.directories(data)[0].offset > len(data) // 2) == DIRECTORY_LAST[kind]
    im = core.Image.open(io.BytesIO(data))
    block = im.getexif()
    check_block(data, block)
    # Every image made from the file answers the same: loaded, copied, cropped.
    cropped = im.crop((1, 1, 5, 5))
    im.load()
    for derived in (im, im.copy(), cropped, cropped.resize((2, 2))):
        assert derived.getexif() == block
    # From a path (mapped when large, read when small) as from memory.
    path = tmp_path / "file.tif"
    path.write_bytes(data)
    assert core.Image.open(str(path)).getexif() == block


def test_tiff_exif_of_a_large_mapped_file_with_padding(core, tmp_path):
    """A file large enough to be mapped, its directory after the data and padding
    after that: the block ends with the structure, its data zeroed."""
    data = tiffcp(tmp_path, tiff_of(core, noise(core, (1300, 1400))), "-r", "16")
    path = tmp_path / "big.tif"
    path.write_bytes(data + b"\xff" * 4096)
    block = core.Image.open(str(path)).getexif()
    check_block(data, block)


def test_hostile_strips_keep_the_structure(core):
    """Strips over the directory and its values, strips past the file's end and
    strips of absurd length: the structure keeps its bytes, the rest of each strip
    inside the file reads as zeros."""
    pixels = bytes(range(1, 145))
    b = tf.Builder("<")
    s1 = b.blob(pixels)
    description = b.blob(b"inside the strip\0")
    size_before_ifd = len(b.data)
    # Strip 2 starts inside strip 1 and runs over the description and the table;
    # strip 3 lies past the end; strip 4 starts inside and claims 4 GB.
    entries = tf.rgb_page(8, 6, [(s1, 144), (s1 + 100, 400), (1 << 30, 16), (s1 + 4, 0xFFFFFFFF)])
    ifd = b.ifd(entries + [(270, 2, ("at", description, 17))], first=True)
    data = b.bytes()
    im = core.Image.open(io.BytesIO(data))
    block = im.getexif()
    assert len(block) == len(data)
    assert tf.tags(block) == tf.tags(data)
    assert block[description:description + 17] == b"inside the strip\0"
    assert block[:8] == data[:8] and block[size_before_ifd:] == data[size_before_ifd:]
    assert ifd > size_before_ifd
    assert block[s1:description] == bytes(description - s1)
    assert block[description + 17:size_before_ifd].strip(b"\0") == b""


@pytest.mark.parametrize("directory,at", [("page", "beyond the end"), ("page", "over the strips"),
                                          ("EXIF directory", "over the strips")])
def test_values_outside_the_file_are_no_structure(core, directory, at):
    """Metadata values that do not fit in the file (an ICC profile, a description, a
    private tag, on the page or in its EXIF directory) are absent: the file opens with
    its pixels, and the block still reads zeros for every strip byte, those the values
    would run over included."""
    pixels = random.Random(6).randbytes(8 * 6 * 3)
    b = tf.Builder("<")
    s1 = b.blob(pixels[:72])
    s2 = b.blob(pixels[72:])
    start = 1 << 24 if at == "beyond the end" else s1 + 5
    broken = [(270, 2, ("at", start, 1 << 16)), (34675, 7, ("at", start, 3144)), (65000, 4, ("at", start, 1 << 30))]
    exif_ifd = b.ifd([(36867, 2, b"2024:01:02 03:04:05\0")] + (broken if directory == "EXIF directory" else []))
    page = tf.rgb_page(8, 6, [(s1, 72), (s2, 72)]) + [(34665, 4, [exif_ifd])]
    b.ifd(sorted(page + (broken if directory == "page" else []), key=lambda e: e[0]), first=True)
    data = b.bytes()
    im = core.Image.open(io.BytesIO(data))
    assert (im.mode, im.tobytes_unpacked()) == ("RGB", pixels)
    check_block(data, im.getexif())


def test_directory_loops_end(core):
    """A page chain that returns to its first page, and EXIF and sub-image
    directories pointing back at themselves and at the page: read once each."""
    pixels = bytes(range(72))
    b = tf.Builder(">")
    s1 = b.blob(pixels)
    exif_ifd = b.ifd([(34665, 4, [0]), (36867, 2, b"2024:01:02 03:04:05\0")])
    # The EXIF directory's own pointer is set to itself once its offset is known.
    b.data[exif_ifd + 2 + 8:exif_ifd + 2 + 12] = struct.pack(">I", exif_ifd)
    entries = tf.rgb_page(8, 3, [(s1, 72)]) + [(330, 4, [0, 0]), (34665, 4, [exif_ifd])]
    page = b.ifd(sorted(entries), first=True)
    b.link(page, page)
    data = bytearray(b.bytes())
    # The sub-image offsets point at the page itself and at the EXIF directory.
    n = struct.unpack(">H", data[page:page + 2])[0]
    for k in range(n):
        e = page + 2 + 12 * k
        if struct.unpack(">H", data[e:e + 2])[0] == 330:
            (at,) = struct.unpack(">I", data[e + 8:e + 12])
            data[at:at + 8] = struct.pack(">II", page, exif_ifd)
    data = bytes(data)
    block = core.Image.open(io.BytesIO(data)).getexif()
    assert len(block) == len(data)
    assert block == tf.expected_block(data)
    assert block[s1:s1 + 72] == bytes(72)


def test_entry_counts_past_the_file_are_not_followed(core):
    """A second page whose strip arrays claim 2^30 entries (running past the file):
    its strips are not known, so only the first page's data is zeroed, and the
    claimed arrays are kept up to the file's end."""
    pixels = bytes(range(1, 73))
    b = tf.Builder("<")
    s1 = b.blob(pixels)
    s2 = b.blob(pixels)
    page = b.ifd(tf.rgb_page(8, 3, [(s1, 72)]), first=True)
    huge = [e for e in tf.rgb_page(8, 3, [(s2, 72)]) if e[0] not in (273, 279)]
    arrays = b.blob(bytes(64))
    second = b.ifd(sorted(huge + [(273, 4, ("at", arrays, 1 << 30)), (279, 4, ("at", arrays, 1 << 30))]))
    b.link(page, second)
    data = b.bytes()
    block = core.Image.open(io.BytesIO(data)).getexif()
    assert block == tf.expected_block(data)
    assert block[s1:s1 + 72] == bytes(72) and block[s2:] == data[s2:]


def test_exif_transpose_of_a_tiff(core, tmp_path):
    """A TIFF whose page has Orientation 6 turns upright; the turned image's block
    is the file's without the Orientation entry, its data still zeros."""
    data = tiffcp(tmp_path, tiff_of(core, noise(core, (40, 30))), "-r", "6")
    path = tmp_path / "turned.tif"
    path.write_bytes(data)
    subprocess.run([tool("tiffset"), "-s", "274", "6", str(path)], check=True, capture_output=True)
    data = path.read_bytes()
    im = core.Image.open(str(path))
    before = im.getexif()
    check_block(data, before)
    turned = core.ops_exif_transpose(im)
    assert turned.size == (30, 40)
    assert turned.tobytes_unpacked() == im.transpose("ROTATE_270").tobytes_unpacked()
    block = turned.getexif()
    assert len(block) == len(data)
    page = tf.directories(data)[0]
    table = (page.offset, page.offset + 2 + 12 * len(page.entries) + 4)
    # Outside the page's table, nothing moved; inside it, the entries lost Orientation.
    assert block[:table[0]] == before[:table[0]] and block[table[1]:] == before[table[1]:]
    rewritten = tf.directories(block)[0]
    assert [e[0] for e in rewritten.entries] == [e[0] for e in page.entries if e[0] != 274]
    width = {e[0]: e for e in rewritten.entries}[256]
    assert (width[1], rewritten.ints(256)) == (4, [40])  # widened to LONG
    assert {e[0]: e[4] for e in rewritten.entries if e[0] != 256} == {
        e[0]: e[4] for e in page.entries if e[0] not in (256, 274)}
    assert core.ops_exif_transpose(turned).size == (30, 40)  # upright now: nothing to do

