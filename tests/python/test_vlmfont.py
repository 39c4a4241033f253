"""Bitmap fonts from Python: VlmFont.load, load_path and load_default, the
measuring methods and getmask.

Fonts are written to a temporary directory: a "VLMfont" descriptor and a
glyph sheet beside it, built here (PBM text, PNG through the image core or
the netpbm and ImageMagick tools as black boxes). A small Python model of the
renderer, which copies sheet rectangles as the descriptor says, is compared
with getmask on random fonts and texts."""

import gc
import io
import os
import pathlib
import random
import shutil
import struct
import subprocess
import sys
import threading

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
GETMASK_FAILURE = "<method 'getmask' of 'VlmFont' objects> returned a result with an exception set"


def table(records):
    """The 5,120-byte metrics table; `records` maps a byte value to its ten
    values (dx, dy, dst_x0, dst_y0, dst_x1, dst_y1, src_x0, src_y0, src_x1, src_y1)."""
    out = bytearray(5120)
    for code, record in records.items():
        struct.pack_into(">10h", out, 20 * code, *record)
    return bytes(out)


def descriptor(records, info=b"", second=b";;;;;;10;\n"):
    return b"VLMfont\n" + second + info + b"DATA\n" + table(records)


def p1(rows):
    """A plain PBM of rows of 0/1 ink flags (ink is white: PBM 0)."""
    body = "\n".join(" ".join("0" if v else "1" for v in row) for row in rows)
    return f"P1\n# a sheet\n{len(rows[0])} {len(rows)}\n{body}\n".encode()


def p4(rows, separator=b"\n"):
    width = len(rows[0])
    raster = bytearray()
    for row in rows:
        for x in range(0, width, 8):
            byte = 0
            for bit in range(8):
                if x + bit >= width or not row[x + bit]:
                    byte |= 0x80 >> bit
            raster.append(byte)
    return f"P4 {width} {len(rows)}".encode() + separator + bytes(raster)


def pixels(image):
    """One value per pixel: 0/255 for a "1" image, the bytes for "L"."""
    return list(image.tobytes_unpacked())


def write_font(directory, name, records, sheets, info=b""):
    """Writes NAME.vlm and one sheet per (suffix, bytes); returns the descriptor path."""
    path = directory / f"{name}.vlm"
    path.write_bytes(descriptor(records, info))
    for suffix, data in sheets.items():
        (directory / f"{name}{suffix}").write_bytes(data)
    return path


# A 12 x 4 sheet with three glyphs side by side and their records: each box
# covers three rows above the baseline and one below; 'c' is one column
# narrower and drawn one column right of its pen.
SHEET = [
    [1, 1, 1, 1, 0, 1, 0, 0, 1, 1, 0, 0],
    [1, 0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0],
    [1, 1, 1, 1, 0, 1, 0, 1, 0, 0, 1, 0],
    [1, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1],
]
RECORDS = {
    ord("a"): (5, 0, 0, -3, 4, 1, 0, 0, 4, 4),
    ord("b"): (5, 0, 0, -3, 4, 1, 4, 0, 8, 4),
    ord("c"): (4, 0, 1, -3, 4, 1, 9, 0, 12, 4),
}


@pytest.fixture
def small_font(core, tmp_path):
    return core.VlmFont.load(str(write_font(tmp_path, "small", RECORDS, {".pbm": p1(SHEET)})))


# ---- the format's edge cases ----------------------------------------------------

GOOD = descriptor(RECORDS)
CASES = [
    # (descriptor, sheet, outcome): an exception (type, message) raised by
    # load, or a check of the loaded font.
    ("crlf magic", b"VLMfont\r\n" + GOOD[8:], p1(SHEET), (SyntaxError, "Not a VLMfont file")),
    ("short magic", b"VLMfon", p1(SHEET), (SyntaxError, "Not a VLMfont file")),
    ("table 5119", GOOD[:-1], p1(SHEET), (ValueError, "descriptor table has wrong size")),
    ("table 5121", GOOD + b"\0", p1(SHEET), "loads"),
    ("second line DATA", b"VLMfont\nDATA\n" + table(RECORDS), p1(SHEET),
     (ValueError, "descriptor table has wrong size")),
    ("second line DATA, then DATA", b"VLMfont\nDATA\nDATA\n" + table(RECORDS), p1(SHEET), "loads"),
    ("no line after the magic", b"VLMfont\n" + b"x" * 6000, p1(SHEET), (ValueError, "descriptor table has wrong size")),
    # PBM sheets that cannot be read give way to the next suffix; with none
    # left the font has no sheet.
    ("P1 short", GOOD, b"P1 2 1 0", (OSError, "cannot find glyph data file {base}.{{gif|pbm|png}}")),
    ("P1 bad token", GOOD, b"P1 2 1 0 2", (OSError, "cannot find glyph data file {base}.{{gif|pbm|png}}")),
    ("P4 truncated", GOOD, b"P4 8 1\n", (OSError, "cannot find glyph data file {base}.{{gif|pbm|png}}")),
    ("P4 huge header", GOOD, b"P4 100000 100000\n",
     (OSError, "cannot find glyph data file {base}.{{gif|pbm|png}}")),
    ("P4 cut short after CR LF", GOOD, b"P4 8 1\r\n", "deferred"),
]


@pytest.mark.parametrize("desc, sheet, outcome", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_format_edge_cases(core, tmp_path, desc, sheet, outcome):
    (tmp_path / "f.vlm").write_bytes(desc)
    (tmp_path / "f.pbm").write_bytes(sheet)
    path = str(tmp_path / "f.vlm")
    if isinstance(outcome, tuple):
        kind, message = outcome
        with pytest.raises(kind) as raised:
            core.VlmFont.load(path)
        assert type(raised.value) is kind
        assert str(raised.value) == message.format(base=tmp_path / "f")
    elif outcome == "loads":
        font = core.VlmFont.load(path)
        assert font.getsize("abc") == (14, 4)
    else:
        # The raster is missing: the font loads blank and measures, and only
        # a mask with glyphs fails.
        font = core.VlmFont.load(path)
        # The records are clipped to the 8 x 1 sheet: no box reaches below
        # the baseline any more.
        assert font.getsize("ab") == (10, 3)
        assert font.getmask("").size == (0, 3)
        with pytest.raises(SystemError, match="^" + GETMASK_FAILURE.replace("(", r"\(").replace(")", r"\)") + "$"):
            font.getmask("a")


def test_plain_pbm_sheet_values(core, tmp_path):
    # "P1 2 1 0 1": white then black, the glyph copied as (255, 0).
    path = write_font(tmp_path, "two", {ord("x"): (2, 0, 0, -1, 2, 0, 0, 0, 2, 1)}, {".pbm": b"P1 2 1 0 1"})
    mask = core.VlmFont.load(str(path)).getmask("x")
    assert (mask.mode, mask.size) == ("1", (2, 1))
    assert pixels(mask) == [255, 0]


def test_source_box_left_of_the_sheet_is_clipped(core, tmp_path):
    # src_x0 -2 with dst_x0 0 draws the sheet's first columns two columns in.
    rows = [[1, 0, 1], [0, 1, 1]]
    path = write_font(tmp_path, "clip", {ord("q"): (5, 0, 0, -2, 5, 0, -2, 0, 3, 2)}, {".pbm": p1(rows)})
    mask = core.VlmFont.load(str(path)).getmask("q")
    assert mask.size == (5, 2)
    assert pixels(mask) == [0, 0, 255, 0, 255, 0, 0, 0, 255, 255]


def test_text_stops_at_the_first_zero(small_font):
    assert small_font.getsize("ab\x00cd") == small_font.getsize("ab") == (10, 4)
    assert small_font.getlength(b"ab\x00cd") == 10
    assert pixels(small_font.getmask("ab\x00cd")) == pixels(small_font.getmask("ab"))


def test_latin1_text(core, tmp_path):
    path = write_font(tmp_path, "latin", {0xE9: (3, 0, 0, -1, 1, 0, 0, 0, 1, 1)}, {".pbm": b"P1 1 1 0"})
    font = core.VlmFont.load(str(path))
    assert font.getsize("é") == font.getsize(b"\xe9") == (3, 1)
    assert pixels(font.getmask("é")) == pixels(font.getmask(b"\xe9")) == [255, 0, 0]
    with pytest.raises(UnicodeEncodeError) as raised:
        font.getsize("€")
    error = raised.value
    assert (error.encoding, error.object, error.start, error.end, error.reason) == (
        "latin-1", "€", 0, 1, "ordinal not in range(256)")
    assert str(error) == "'latin-1' codec can't encode character '\\u20ac' in position 0: ordinal not in range(256)"
    with pytest.raises(UnicodeEncodeError) as raised:
        font.getmask("éé\U0001f600")
    assert raised.value.start == 2
    assert str(raised.value) == ("'latin-1' codec can't encode character '\\U0001f600' in position 2: "
                                 "ordinal not in range(256)")


# ---- the same sheet in every form ---------------------------------------------------

def tool(name):
    found = shutil.which(name)
    if found is None:
        pytest.skip(f"{name} is not installed")
    return found


def test_every_sheet_form_gives_the_same_masks(core, tmp_path):
    raw = p4(SHEET)
    forms = {"plain": p1(SHEET), "raw": raw}
    forms["netpbm png"] = subprocess.run([tool("pnmtopng")], input=raw, capture_output=True, check=True).stdout
    grey = tmp_path / "grey.png"
    subprocess.run([tool("convert"), "pbm:-", "-depth", "8", "-define", "png:color-type=0",
                    "-define", "png:bit-depth=8", str(grey)], input=raw, check=True)
    forms["grey png"] = grey.read_bytes()
    assert core.Image.open(str(grey)).mode == "L"
    assert core.Image.open(io.BytesIO(forms["netpbm png"])).mode == "1"

    masks = {}
    for n, (name, data) in enumerate(forms.items()):
        suffix = ".png" if "png" in name else ".pbm"
        font = core.VlmFont.load(str(write_font(tmp_path, f"form{n}", RECORDS, {suffix: data})))
        assert font.file == str(tmp_path / f"form{n}{suffix}")
        images = [font.getmask(text) for text in ("abc", "cab", "a", "ccc")]
        assert all(im.mode == ("L" if name == "grey png" else "1") for im in images)
        masks[name] = [(im.size, pixels(im)) for im in images]
    reference = masks.pop("plain")
    assert reference[0][0] == (14, 4)
    assert any(255 in p for _, p in reference)
    for name, got in masks.items():
        assert got == reference, name


def test_sheets_of_other_modes_give_way(core, tmp_path):
    path = write_font(tmp_path, "modes", RECORDS, {".pbm": p1(SHEET)})
    flat = [255 * v for row in SHEET for v in row]
    core.Image.frombytes("RGB", (12, 4), bytes(v for v in flat for _ in range(3))).save(str(tmp_path / "modes.png"), "PNG")
    palette = core.Image.frombytes("L", (12, 4), bytes(flat)).convert("P")
    palette.save(str(tmp_path / "modes.gif"), "GIF")
    assert core.Image.open(str(tmp_path / "modes.gif")).mode == "P"
    font = core.VlmFont.load(str(path))
    assert font.file == str(tmp_path / "modes.pbm")
    assert font.getsize("a") == (5, 4)


# ---- the model ---------------------------------------------------------------------

def model_getmask(records, sheet, sheet_w, sheet_h, text):
    """(width, height, pixel list) or (exception type, message), copying sheet
    rectangles as the records say."""
    clipped = {}
    for code in range(256):
        dx, dy, dx0, dy0, dx1, dy1, sx0, sy0, sx1, sy1 = records.get(code, (0,) * 10)
        if sx0 < 0:
            dx0, sx0 = dx0 - sx0, 0
        if sy0 < 0:
            dy0, sy0 = dy0 - sy0, 0
        if sx1 > sheet_w:
            dx1, sx1 = dx1 + sheet_w - sx1, sheet_w
        if sy1 > sheet_h:
            dy1, sy1 = dy1 + sheet_h - sy1, sheet_h
        clipped[code] = (dx, dy, dx0, dy0, dx1, dy1, sx0, sy0, sx1, sy1)
    top = min(0, *(r[3] for r in clipped.values()))
    ysize = max(0, *(r[5] for r in clipped.values())) - top
    text = text.split(b"\0")[0]
    width = sum(clipped[b][0] for b in text)
    if width < 0:
        return ValueError, "VLMfont text width is negative"
    if width == 0:
        return 0, ysize, []
    if ysize == 0:
        return SystemError, GETMASK_FAILURE
    mask = [0] * (width * ysize)
    pen_x, pen_y = 0, -top
    for b in text:
        dx, dy, dx0, dy0, dx1, dy1, sx0, sy0, sx1, sy1 = clipped[b]
        w, h = sx1 - sx0, sy1 - sy0
        if w < 0 or h < 0 or dx1 - dx0 != w or dy1 - dy0 != h:
            return SystemError, GETMASK_FAILURE
        for j in range(h):
            for i in range(w):
                x, y = pen_x + dx0 + i, pen_y + dy0 + j
                if 0 <= x < width and 0 <= y < ysize:
                    mask[y * width + x] = sheet[(sy0 + j) * sheet_w + sx0 + i]
        pen_x, pen_y = pen_x + dx, pen_y + dy
    return width, ysize, mask


def random_record(rng, sheet_w, sheet_h):
    w, h = rng.randint(0, 5), rng.randint(0, 4)
    sx0, sy0 = rng.randint(-3, sheet_w + 1), rng.randint(-3, sheet_h + 1)
    dx0, dy0 = rng.randint(-4, 5), rng.randint(-6, 2)
    dx1, dy1 = dx0 + w, dy0 + h
    if rng.random() < 0.04:
        dx1 += rng.choice((-1, 1))  # boxes that disagree
    dx = rng.randint(-6, -1) if rng.random() < 0.15 else rng.randint(0, 7)
    dy = rng.randint(-2, 2) if rng.random() < 0.3 else 0
    return (dx, dy, dx0, dy0, dx1, dy1, sx0, sy0, sx0 + w, sy0 + h)


def test_getmask_matches_the_model(core, tmp_path):
    rng = random.Random(1117)
    sheet_w, sheet_h = 13, 9
    sheet = [rng.choice((0, 0, rng.randint(1, 255))) for _ in range(sheet_w * sheet_h)]
    core.Image.frombytes("L", (sheet_w, sheet_h), bytes(sheet)).save(str(tmp_path / "sheet.png"), "PNG")
    outcomes = set()
    for trial in range(60):
        alphabet = rng.sample(range(1, 256), 6)
        records = {code: random_record(rng, sheet_w, sheet_h) for code in alphabet}
        (tmp_path / "sheet.vlm").write_bytes(descriptor(records))
        font = core.VlmFont.load(str(tmp_path / "sheet.vlm"))
        for _ in range(5):
            text = bytes(rng.choice(alphabet + [0] * (rng.random() < 0.2)) for _ in range(rng.randint(0, 8)))
            want = model_getmask(records, sheet, sheet_w, sheet_h, text)
            if isinstance(want[0], type):
                with pytest.raises(want[0]) as raised:
                    font.getmask(text)
                assert str(raised.value) == want[1]
                outcomes.add(want[0].__name__)
            else:
                got = font.getmask(text)
                assert (got.mode, got.size) == ("L", want[:2]), (records, text)
                assert list(got.tobytes_unpacked()) == want[2], (records, text)
                outcomes.add("empty" if want[0] == 0 else "mask")
    # The random fonts reached every outcome.
    assert outcomes == {"mask", "empty", "SystemError", "ValueError"}


# ---- the default font ----------------------------------------------------------------

def test_default_font(core):
    font = core.VlmFont.load_default()
    assert font.file is None
    assert font.info == []
    assert font.getsize("Hello") == (30, 11)
    assert font.getbbox("Hello") == (0, 0, 30, 11)
    assert font.getlength("Hello") == 30
    used = [c for c in range(1, 256) if font.getlength(bytes([c])) != 0]
    assert used == list(range(32, 127)) + list(range(161, 256))
    assert {font.getlength(bytes([c])) for c in used} == {6}
    for c in used:
        if c == 32:
            continue
        mask = font.getmask(bytes([c]))
        assert mask.mode == "1" and mask.size == (6, 11)
        assert 255 in pixels(mask), c
    # Descenders reach the bottom row and capitals the top one.
    assert any(pixels(font.getmask("g"))[6 * 10:])
    assert any(pixels(font.getmask("\xc9"))[:6])


def test_default_font_files_are_reproduced(tmp_path):
    face = pathlib.Path("/usr/share/fonts/X11/misc/6x12-ISO8859-1.pcf.gz")
    if not face.exists():
        pytest.skip("the misc-fixed face (xfonts-base) is not installed")
    script = ROOT / "scripts" / "fonts" / "make_default_bitmap_font.py"
    subprocess.run([sys.executable, str(script), str(tmp_path)], check=True, capture_output=True)
    committed = ROOT / "vellum" / "font" / "default_bitmap"
    for name in ("default.vlm", "default.png"):
        assert (tmp_path / name).read_bytes() == (committed / name).read_bytes(), name


# ---- loading -------------------------------------------------------------------------

def test_sheet_suffix_order(core, tmp_path):
    other = [[1 - v for v in row] for row in SHEET]
    png = tmp_path / "both.png"
    core.Image.frombytes("1", (12, 4), p4(other)[len(b"P4 12 4\n"):]).save(str(png), "PNG")
    path = write_font(tmp_path, "both", RECORDS, {".pbm": p1(SHEET)})
    font = core.VlmFont.load(str(path))
    assert font.file == str(png)
    png.unlink()
    font = core.VlmFont.load(str(path))
    assert font.file == str(tmp_path / "both.pbm")


@pytest.mark.parametrize("name, sheet_base", [("x", "x"), (".hidden", ".hidden"), ("a.b.vlm", "a.b")])
def test_sheet_name_from_the_descriptor_name(core, tmp_path, name, sheet_base):
    (tmp_path / name).write_bytes(descriptor(RECORDS))
    (tmp_path / f"{sheet_base}.pbm").write_bytes(p1(SHEET))
    font = core.VlmFont.load(str(tmp_path / name))
    assert font.file == str(tmp_path / f"{sheet_base}.pbm")


def test_load_errors(core, tmp_path):
    with pytest.raises(FileNotFoundError):
        core.VlmFont.load(str(tmp_path / "missing.vlm"))
    (tmp_path / "lonely.vlm").write_bytes(descriptor(RECORDS))
    with pytest.raises(OSError) as raised:
        core.VlmFont.load(str(tmp_path / "lonely.vlm"))
    assert type(raised.value) is OSError
    assert str(raised.value) == f"cannot find glyph data file {tmp_path / 'lonely'}.{{gif|pbm|png}}"
    with pytest.raises(ValueError, match="^embedded null byte$"):
        core.VlmFont.load(str(tmp_path / "x\0.vlm"))
    with pytest.raises(ValueError, match="^embedded null byte$"):
        core.VlmFont.load_path("x\0.vlm")
    with pytest.raises(TypeError):
        core.VlmFont.load(b"font.vlm")
    with pytest.raises(TypeError, match="cannot create 'vellum._core.VlmFont' instances"):
        core.VlmFont()


def test_endless_files_are_not_read_to_their_end(core, tmp_path):
    if not os.path.exists("/dev/zero"):
        pytest.skip("no /dev/zero")
    (tmp_path / "zero.vlm").symlink_to("/dev/zero")
    (tmp_path / "zero.pbm").write_bytes(p1(SHEET))
    with pytest.raises(SyntaxError, match="^Not a VLMfont file$"):
        core.VlmFont.load(str(tmp_path / "zero.vlm"))
    path = write_font(tmp_path, "endless", RECORDS, {".pbm": p1(SHEET)})
    (tmp_path / "endless.png").symlink_to("/dev/zero")
    assert core.VlmFont.load(str(path)).file == str(tmp_path / "endless.pbm")


def test_load_path_searches_sys_path(core, tmp_path, monkeypatch):
    first, second = tmp_path / "first", tmp_path / "second"
    first.mkdir()
    second.mkdir()
    # A descriptor without a sheet in the first directory is passed over.
    (first / "found.vlm").write_bytes(descriptor(RECORDS))
    write_font(second, "found", RECORDS, {".pbm": p1(SHEET)})
    # A broken descriptor is found out once its sheet is.
    write_font(second, "broken", RECORDS, {".pbm": p1(SHEET)})
    (second / "broken.vlm").write_bytes(b"not a font")
    monkeypatch.setattr(sys, "path", ["", str(first), str(second)])
    monkeypatch.chdir(tmp_path)
    font = core.VlmFont.load_path("found.vlm")
    assert font.file == str(second / "found.pbm")
    # An absolute name replaces the directories.
    assert core.VlmFont.load_path(str(second / "found.vlm")).file == str(second / "found.pbm")
    # A broken descriptor stops the search.
    with pytest.raises(SyntaxError, match="^Not a VLMfont file$"):
        core.VlmFont.load_path("broken.vlm")

    with pytest.raises(OSError) as raised:
        core.VlmFont.load_path("nowhere.vlm")
    assert str(raised.value) == 'cannot find font file "nowhere.vlm" in sys.path'
    # A file of that name in the current directory earns a hint.
    monkeypatch.setattr(sys, "path", [str(second)])
    (tmp_path / "local.vlm").write_bytes(b"whatever")
    with pytest.raises(OSError) as raised:
        core.VlmFont.load_path("local.vlm")
    assert str(raised.value) == ('cannot find font file "local.vlm" in sys.path, '
                                 'did you mean ImageFont.load("local.vlm") instead?')

    monkeypatch.setattr(sys, "path", "not a list")
    with pytest.raises(TypeError):
        core.VlmFont.load_path("found.vlm")


# ---- methods -------------------------------------------------------------------------

def test_text_arguments(small_font):
    assert small_font.getsize(b"abc") == small_font.getsize("abc") == (14, 4)
    assert small_font.getsize(bytearray(b"ab")) == small_font.getsize([97, 98]) == (10, 4)
    assert small_font.getbbox("c") == (0, 0, 4, 4)
    for bad in (123, None, [256]):
        with pytest.raises((TypeError, ValueError, OverflowError)) as raised:
            small_font.getsize(bad)
        # The conversion's own error, not an argument error naming "text".
        assert "text" not in "".join(getattr(raised.value, "__notes__", []))
    with pytest.raises(TypeError):
        small_font.getsize(123)


def test_getmask_modes(small_font):
    assert pixels(small_font.getmask("a", "RGBA")) == pixels(small_font.getmask("a"))
    assert small_font.getmask("a", mode="L").mode == "1"
    with pytest.raises(TypeError):
        small_font.getmask("a", None)
    empty = small_font.getmask("")
    assert (empty.mode, empty.size) == ("1", (0, 4))
    # A width that is not a multiple of 8, and a set bit for every non-zero byte.
    mask = small_font.getmask("abc")
    assert mask.size == (14, 4)
    assert pixels(mask)[:14] == [255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0]


def test_members_and_signatures(core, small_font):
    cls = core.VlmFont
    assert cls.getmask.__text_signature__ == '($self, text, mode="")'
    assert cls.getsize.__text_signature__ == "($self, text)"
    assert cls.load.__text_signature__ == "(filename)"
    assert small_font.info == []
    with pytest.raises(AttributeError):
        small_font.file = "x"


def test_info_lines(core, tmp_path):
    path = write_font(tmp_path, "info", RECORDS, {".pbm": p1(SHEET)}, info=b"first\nsecond\r\n")
    assert core.VlmFont.load(str(path)).info == [b"first\n", b"second\r\n"]


def test_hostile_sizes(core, tmp_path):
    wide = {c: (32767, 0, 0, 0, 0, 0, 0, 0, 0, 0) for c in range(256)}
    font = core.VlmFont.load(str(write_font(tmp_path, "wide", wide, {".pbm": p1(SHEET)})))
    with pytest.raises(ValueError, match="^VLMfont text width overflow$"):
        font.getsize("a" * 1_000_000)
    with pytest.raises(ValueError, match="^VLMfont text width overflow$"):
        font.getmask(b"a" * 1_000_000)
    with pytest.raises(ValueError, match="^too many characters in string$"):
        font.getlength("a" * 1_000_001)

    # A line of 65,535 rows and 9 glyphs of 32,767 columns: refused before
    # anything is allocated.
    tall = {ord("t"): (32767, 0, 0, -32768, 0, 32767, 0, 0, 0, 0)}
    font = core.VlmFont.load(str(write_font(tmp_path, "tall", tall, {".pbm": p1(SHEET)})))
    assert font.getsize("t") == (32767, 65535)
    pixels_wanted = 32767 * 9 * 65535
    with pytest.raises(ValueError) as raised:
        font.getmask("t" * 9)
    assert str(raised.value) == (f"image size {pixels_wanted} exceeds MAX_PIXELS (268435456) — "
                                 "increase limit with CheckedDims::set_max_pixels()")


def test_bound_to_its_thread(core, small_font, monkeypatch):
    errors = []

    def use():
        for call in (lambda: small_font.getsize("a"), lambda: small_font.getmask("a"), lambda: small_font.info):
            try:
                call()
            except RuntimeError as error:
                errors.append(str(error))
        # The static methods need no object.
        errors.append(core.VlmFont.load_default().getsize("a"))

    worker = threading.Thread(target=use)
    worker.start()
    worker.join()
    message = "_core::PyVlmFont is unsendable, but sent to another thread"
    assert errors == [message, message, message, (6, 11)]
    assert small_font.getsize("a") == (5, 4)

    gc.collect()
    seen = []
    monkeypatch.setattr(sys, "unraisablehook", seen.append)
    holder = [core.VlmFont.load_default()]
    worker = threading.Thread(target=holder.clear)
    worker.start()
    worker.join()
    gc.collect()
    assert [str(s.exc_value) for s in seen] == [
        "_core::PyVlmFont is unsendable, but is being dropped on another thread"]
