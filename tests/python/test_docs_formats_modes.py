"""The table of modes in docs/formats.md is what saving does: every cell, an
image of that mode saved in that format reopens in the mode the cell names,
or the save raises OSError and writes nothing where the cell says "refused"."""

import io
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]


def modes_table():
    """{(mode, format): cell} of the page's "Modes" table."""
    section = (ROOT / "docs" / "formats.md").read_text().split("\n## Modes\n", 1)[1].split("\n## ", 1)[0]
    lines = section.splitlines()
    rows = [line for line in lines if line.startswith("| ")]
    formats = [cell.strip() for cell in rows[0].strip("|").split("|")][1:]
    cells = {}
    for row in rows[1:]:
        mode, *values = (cell.strip().strip('"') for cell in row.strip("|").split("|"))
        cells.update({(mode, f): v for f, v in zip(formats, values)})
    return cells


CELLS = modes_table()


def test_the_table_covers_every_format_the_page_saves():
    assert {f for _, f in CELLS} == {"PNG", "JPEG", "GIF", "TIFF", "BMP", "ICO", "WEBP"}
    assert len({m for m, _ in CELLS}) >= 15


@pytest.mark.parametrize("mode, fmt", sorted(CELLS), ids=[f"{m}-{f}" for m, f in sorted(CELLS)])
def test_a_saved_mode_reopens_as_the_page_says(core, mode, fmt):
    image = core.Image.new(mode, (16, 16))
    out = io.BytesIO()
    if CELLS[(mode, fmt)] == "refused":
        with pytest.raises(OSError):
            image.save(out, fmt)
        assert out.getvalue() == b""
        return
    image.save(out, fmt)
    out.seek(0)
    back = core.Image.open(out)
    back.load()
    assert (back.format, back.mode, back.size) == (fmt, CELLS[(mode, fmt)], (16, 16))
