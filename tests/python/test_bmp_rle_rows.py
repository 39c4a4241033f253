"""Run-length coded bitmaps (RLE8 and RLE4) whose runs reach past the row end.

Some writers code each row a pixel or more wider than the image, the last run
of a row absolute. Such a run is cut at the row end, as an encoded run is: its
bytes are passed over whole and the next row starts at the end of line, so every
file here opens as the same picture stored uncompressed (its twin), and as
ImageMagick's `convert` shows it where it is installed. (`convert` cuts such a
run too where it ends before the end of the next row; a longer one it carries
on into that row, so it is compared on runs less than a row past the end.)
"""

import io
import shutil
import struct
import subprocess

import pytest

HAVE_CONVERT = shutil.which("convert") is not None

RLE8, RLE4 = 1, 2
END_OF_LINE, END_OF_BITMAP = b"\0\0", b"\0\1"


def table(bits):
    """A colour table of every index of the depth, each a colour of its own."""
    return b"".join(bytes([(i * 53) & 255, (i * 97 + 40) & 255, (i * 29 + 80) & 255, 0]) for i in range(1 << bits))


def bitmap(width, height, bits, compression, pixels):
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels), 2835, 2835, 0, 0)
    at = 14 + len(info) + (4 << bits)
    return b"BM" + struct.pack("<IHHI", at + len(pixels), 0, 0, at) + info + table(bits) + pixels


def uncompressed(rows, bits, top_down=False):
    """The twin: `rows` of indices (top row first), stored without compression."""
    width = len(rows[0])
    stored = rows if top_down else rows[::-1]
    data = b""
    for row in stored:
        if bits == 8:
            line = bytes(row)
        else:
            line = bytes((row[x] << 4) | (row[x + 1] if x + 1 < width else 0) for x in range(0, width, 2))
        data += line.ljust((len(line) + 3) // 4 * 4, b"\0")
    return bitmap(width, -len(rows) if top_down else len(rows), bits, 0, data)


def encoded(count, first, second=None):
    """An encoded run: RLE8 repeats `first`; RLE4 alternates `first` and `second`."""
    return bytes([count, first if second is None else first << 4 | second])


def absolute(indices, rle4):
    """An absolute run of 3 or more indices, padded to a word (the streams here start
    on one)."""
    if rle4:
        padded = list(indices) + [0] * (len(indices) % 2)
        data = bytes(padded[i] << 4 | padded[i + 1] for i in range(0, len(padded), 2))
    else:
        data = bytes(indices)
    return bytes([0, len(indices)]) + data + b"\0" * (len(data) % 2)


def singles(indices, rle4):
    """Each index as an encoded run of one."""
    return b"".join(encoded(1, i, 0 if rle4 else None) for i in indices)


def rle_file(width, coded_rows, rle4, top_down=False):
    """A bitmap of the coded rows (top row first), each closed by an end of line."""
    stored = coded_rows if top_down else coded_rows[::-1]
    stream = b"".join(row + END_OF_LINE for row in stored) + END_OF_BITMAP
    height = len(coded_rows)
    return bitmap(width, -height if top_down else height, 4 if rle4 else 8, RLE4 if rle4 else RLE8, stream)


def shown(core, data):
    image = core.Image.open(io.BytesIO(data))
    palette = image.getpalette_with_input("RGB") if image.mode == "P" else None
    return image.mode, image.size, image.tobytes_unpacked(), palette


def magick_rgb(path):
    return subprocess.run(["convert", str(path), "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout


def filler(bits):
    """The index no picture here uses, the excess of the runs: where it shows, the
    excess was kept."""
    return (1 << bits) - 1


def index(x, y, bits):
    """The picture's index at (x, y): never the filler."""
    return (x * 5 + y * 3 + 1) % filler(bits)


def over_long_rows(width, bits, overs=(1, 2, 3)):
    """Rows of the picture, each coded as single runs up to a column, then an absolute
    run of the rest of the row and 1 to 3 pixels more (`overs`): every start column and
    excess whose run is 3 or more long, so runs of both parities at every width."""
    rows, coded = [], []
    for start in range(width):
        for over in overs:
            if width - start + over < 3:
                continue
            y = len(rows)
            row = [index(x, y, bits) for x in range(width)]
            rows.append(row)
            coded.append(singles(row[:start], bits == 4) + absolute(row[start:] + [filler(bits)] * over, bits == 4))
    return rows, coded


@pytest.mark.parametrize("top_down", [False, True], ids=["bottom-up", "top-down"])
@pytest.mark.parametrize("bits", [4, 8], ids=["RLE4", "RLE8"])
@pytest.mark.parametrize("width", range(1, 10))
def test_rows_coded_wider_than_the_image_open_as_their_twin(core, tmp_path, width, bits, top_down):
    rows, coded = over_long_rows(width, bits)
    data = rle_file(width, coded, bits == 4, top_down)
    twin = uncompressed(rows, bits, top_down)
    got = shown(core, data)
    assert got[:2] == ("P", (width, len(rows)))
    assert got == shown(core, twin)
    overs = [over for over in (1, 2, 3) if over < width]
    if HAVE_CONVERT and overs:
        (tmp_path / "rle.bmp").write_bytes(rle_file(width, over_long_rows(width, bits, overs)[1], bits == 4, top_down))
        image = core.Image.open(str(tmp_path / "rle.bmp"))
        assert magick_rgb(tmp_path / "rle.bmp") == image.convert("RGB").tobytes_unpacked()


@pytest.mark.parametrize("bits", [4, 8], ids=["RLE4", "RLE8"])
def test_the_three_by_two_picture(core, tmp_path, bits):
    # The bottom row an absolute run of four (red, green, red, green), the top row three
    # of blue: the fourth pixel is not the top row's first.
    red, green, blue = 1, 2, 3
    rle4 = bits == 4
    data = rle_file(3, [encoded(3, blue, blue if rle4 else None), absolute([red, green, red, green], rle4)], rle4)
    assert shown(core, data) == shown(core, uncompressed([[blue] * 3, [red, green, red]], bits))
    if HAVE_CONVERT:
        (tmp_path / "small.bmp").write_bytes(data)
        image = core.Image.open(str(tmp_path / "small.bmp"))
        assert magick_rgb(tmp_path / "small.bmp") == image.convert("RGB").tobytes_unpacked()


@pytest.mark.parametrize("bits", [4, 8], ids=["RLE4", "RLE8"])
def test_runs_after_the_row_end_wait_for_the_end_of_line(core, bits):
    # After an absolute run past the row end, an encoded and an absolute run on the same
    # row are dropped; the end of line then starts the next row.
    rle4 = bits == 4
    bottom = absolute([1, 2, 3, 4, 5], rle4) + encoded(2, 6, 6 if rle4 else None) + absolute([7, 8, 9], rle4)
    data = rle_file(4, [singles([10, 11, 12, 13], rle4), bottom], rle4)
    assert shown(core, data) == shown(core, uncompressed([[10, 11, 12, 13], [1, 2, 3, 4]], bits))


# A sweep: one run of every length from 1 (absolute from 3, the shortest there is) to 12
# at every start column of rows 1 to 9 pixels wide, the rest of its row single runs and a
# second row above it, against the twin of what the run puts in the row.

def swept_rows(width, start, length, kind, bits):
    """The coded bottom row and the picture's two rows (top first)."""
    rle4 = bits == 4
    before = [index(x, 0, bits) for x in range(start)]
    if kind == "absolute":
        run = [index(x, 1, bits) for x in range(start, start + length)]
        coded_run = absolute(run, rle4)
    else:
        a, b = index(start, 1, bits), index(start + 1, 2, bits)
        run = [a if rle4 is False or i % 2 == 0 else b for i in range(length)]
        coded_run = encoded(length, a, b if rle4 else None)
    after = [index(x, 0, bits) for x in range(start + length, width)]
    bottom = (before + run + after)[:width]
    top = [index(x, 5, bits) for x in range(width)]
    return singles(top, rle4), singles(before, rle4) + coded_run + singles(after, rle4), [top, bottom]


@pytest.mark.parametrize("bits", [4, 8], ids=["RLE4", "RLE8"])
def test_every_run_length_at_every_column(core, bits):
    wrong = []
    for kind in ("encoded", "absolute"):
        for width in range(1, 10):
            for start in range(width):
                for length in range(3 if kind == "absolute" else 1, 13):
                    top, bottom, rows = swept_rows(width, start, length, kind, bits)
                    got = shown(core, rle_file(width, [top, bottom], bits == 4))
                    if got != shown(core, uncompressed(rows, bits)):
                        wrong.append((kind, width, start, length))
    assert wrong == []
