"""Segments after a JPEG scan's data.

Baseline: DHT, DQT, DRI, DNL, DAC, APPn and COM segments between the scan's data and the EOI
are passed over by their lengths, and TEM markers (which have none) by their two bytes; the
scan is decoded with the tables it began with, and a DNL's height is not read (the frame gives
one). Progressive: each component is dequantised with the
quantisation table it had when its first scan began, whatever DQT segments follow.

Every file here is a picture saved by the module (or made by cjpeg) with segments spliced in.
Its pixels must equal a twin, the file without the segment (or, where a redefined table does
apply, the file holding that table from the start), and djpeg's, where it is installed. Each
table-changing segment is shown to change the picture where it applies, so a reader that used
it could not pass.
"""

import functools
import shutil
import struct
import subprocess

import pytest

from jpeg_fixtures import (assert_twin_and_djpeg, chunks, decoded, djpeg_run, rebuild, scan_count, segment,
                           textured_jpeg, textured_rgb)

SIZE = (37, 21)

BASELINE = ["4:2:0", "4:2:0, restarts", "4:4:4, restarts", "4:4:4", "grey"]
PROGRESSIVE = ["progressive 4:2:0", "progressive 4:4:4"]


@functools.cache
def _saved(core, layout):
    return textured_jpeg(core, SIZE, layout)


def _pixels(core, data):
    return decoded(core, data, SIZE)


def _check(core, data, want):
    assert_twin_and_djpeg(_pixels(core, data), want, data)


def _changes_the_picture(core, data, plain):
    """Whether the file decodes to other pixels than `plain`, or not at all."""
    try:
        return _pixels(core, data) != plain
    except OSError:
        return True


def _other_tables(core):
    """DHT segments that give tables 0 the chroma codes of a colour file: other codes for
    every symbol, so a scan decoded with them comes out otherwise (or not at all)."""
    dhts = [c for c in chunks(_saved(core, "4:2:0")) if c[1] == 0xC4 and c[4] in (0x01, 0x11)]
    assert len(dhts) == 2
    return b"".join(c[:4] + bytes([c[4] & 0xF0]) + c[5:] for c in dhts)


def _own(core, layout, code):
    return next(c for c in chunks(_saved(core, layout)) if c[1] == code)


OTHER_DQT = segment(0xDB, b"\x00" + bytes([50] * 64) + b"\x01" + bytes([40] * 64))
# 16-bit values, each the bytes FF D9: a reader that searched for the EOI would stop inside.
FFD9_DQT = segment(0xDB, b"\x10" + b"\xff\xd9" * 64)

# A temporary-use marker, which has no length, and arithmetic conditioning for DC tables 0 and
# 1 and AC tables 0 and 1, which a Huffman-coded scan has no use for.
TEM = b"\xff\x01"
DAC = segment(0xCC, b"\x00\x11\x10\x05\x01\x22\x11\x3f")

# (case, the segments after the scan's data, whether they hold tables that would change the
# picture if the scan were decoded with them).
ROWS = [
    ("DNL", lambda core, layout: segment(0xDC, struct.pack(">H", 7)), False),
    ("DNL of the frame height", lambda core, layout: segment(0xDC, struct.pack(">H", SIZE[1])), False),
    ("DHT, the file's own", lambda core, layout: _own(core, layout, 0xC4), False),
    ("DHT, other tables", lambda core, layout: _other_tables(core), True),
    ("DQT, the file's own", lambda core, layout: _own(core, layout, 0xDB), False),
    ("DQT, other tables", lambda core, layout: OTHER_DQT, True),
    ("DQT holding FF D9", lambda core, layout: FFD9_DQT, True),
    ("DRI", lambda core, layout: segment(0xDD, b"\x00\x01"), False),
    ("DRI 0", lambda core, layout: segment(0xDD, b"\x00\x00"), False),
    ("all, with APP1 and COM", lambda core, layout: _other_tables(core) + OTHER_DQT + segment(0xDD, b"\x00\x02")
     + segment(0xDC, b"\x00\x05") + segment(0xE1, b"Exif\x00\x00\xff\xd8\xff\xd9") + b"\xff\xff"
     + segment(0xFE, b"after the scan"), True),
    ("TEM", lambda core, layout: TEM, False),
    ("TEMs and fill bytes", lambda core, layout: TEM + b"\xff" + TEM, False),
    ("DAC", lambda core, layout: DAC, False),
    ("DAC of length 2", lambda core, layout: segment(0xCC), False),
    ("TEM and DAC among the others", lambda core, layout: TEM + _other_tables(core) + DAC + TEM + OTHER_DQT
     + segment(0xDD, b"\x00\x02") + DAC + segment(0xFE, b"after the scan") + TEM, False),
]


@pytest.mark.parametrize("layout", BASELINE)
@pytest.mark.parametrize("make, changes", [r[1:] for r in ROWS], ids=[r[0] for r in ROWS])
def test_segments_after_a_baseline_scan_leave_it_as_it_is(core, layout, make, changes):
    saved = _saved(core, layout)
    plain = _pixels(core, saved)
    segments = make(core, layout)
    if changes:
        assert _changes_the_picture(core, rebuild(saved, before_first_scan=segments), plain)
    _check(core, rebuild(saved, before_eoi=segments), plain)


# The segments a baseline file may hold between its scan's data and the EOI.
PASSED_OVER = {0xC4, 0xCC, 0xDB, 0xDC, 0xDD, 0xFE, *range(0xE0, 0xF0)}

# Every marker code that can follow the data (not a stuffed byte, a fill byte or a restart
# marker), as a segment of two payload bytes before the EOI, and TEM as it stands, without a
# length: (case, bytes, whether they are passed over).
AFTER_THE_SCAN = [(hex(code), segment(code, b"\x00\x11"), code in PASSED_OVER)
                  for code in range(0x01, 0xFF) if not 0xD0 <= code <= 0xD7 and code != 0xD9]
AFTER_THE_SCAN.append(("TEM alone", TEM, True))


@pytest.mark.parametrize("layout", ["4:2:0", "4:4:4, restarts", "grey"])
def test_every_marker_after_a_baseline_scan(core, layout):
    # The kinds passed over decode as the file without them; any other is refused, never read
    # as other pixels. Each that djpeg decodes to the same picture without a warning is passed
    # over here too.
    saved = _saved(core, layout)
    plain = _pixels(core, saved)
    for case, after, passed_over in AFTER_THE_SCAN:
        data = rebuild(saved, before_eoi=after)
        oracle = djpeg_run(data)
        if oracle is not None and oracle == (plain, False):
            assert passed_over, f"{case}: djpeg takes it as it takes the file without it"
        if passed_over:
            assert _pixels(core, data) == plain, case
            continue
        try:
            got = _pixels(core, data)
        except OSError as e:
            assert str(e) == "cannot load this image", case
        else:
            assert got == plain, case


@pytest.mark.parametrize("layout", PROGRESSIVE)
def test_a_dqt_after_any_progressive_scan_changes_nothing(core, layout):
    # Every component of these files begins in the first scan (the interleaved DC scan), so
    # a table redefined after any scan, the last included, comes too late for all of them.
    saved = _saved(core, layout)
    plain = _pixels(core, saved)
    assert _changes_the_picture(core, rebuild(saved, before_first_scan=OTHER_DQT), plain)
    scans = scan_count(saved)
    assert scans > 2
    for after in range(1, scans + 1):
        _check(core, rebuild(saved, after_scan=(after, OTHER_DQT)), plain)
    _check(core, rebuild(saved, before_eoi=OTHER_DQT + FFD9_DQT), plain)


HAVE_CJPEG = shutil.which("cjpeg") is not None


@pytest.mark.skipif(not HAVE_CJPEG, reason="cjpeg missing")
def test_a_component_keeps_the_table_of_its_own_first_scan(core, tmp_path):
    # One DC scan per component: a chroma table redefined after Y's first scan and before
    # the chroma's applies to the chroma (as if the file held it from the start), and changes
    # nothing after their first scans.
    (tmp_path / "in.ppm").write_bytes(b"P6\n%d %d\n255\n" % SIZE + textured_rgb(*SIZE))
    (tmp_path / "scans.txt").write_text("0: 0 0 0 0; 1: 0 0 0 0; 2: 0 0 0 0; 0: 1 63 0 0; 1: 1 63 0 0; 2: 1 63 0 0;")
    jpg = subprocess.run(["cjpeg", "-dct", "int", "-sample", "2x2", "-scans", str(tmp_path / "scans.txt"),
                          str(tmp_path / "in.ppm")], capture_output=True, check=True).stdout
    assert scan_count(jpg) == 6
    plain = _pixels(core, jpg)
    chroma = segment(0xDB, b"\x01" + bytes([40] * 64))
    from_the_start = rebuild(jpg, before_first_scan=chroma)
    assert _pixels(core, from_the_start) != plain
    _check(core, rebuild(jpg, after_scan=(1, chroma)), _pixels(core, from_the_start))
    for after in (3, 4, 6):
        _check(core, rebuild(jpg, after_scan=(after, chroma)), plain)
