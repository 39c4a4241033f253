"""The text methods of ImageDraw called without a font use the embedded
default font, opened once per process and size: they write nothing to the
terminal or the log (the font carries only the Unicode character maps the
engine reads, while a font with a map of the Macintosh byte encoding has it
skipped with a logged warning), their results do not depend on which sizes
were used before, and threads and forked children can draw with it."""

import io
import logging
import os
import threading

import pytest

from fork_race import run_fork_race


def draw_all(core):
    """Every text method with the default font, at the default and another size."""
    d = core.ImageDraw(core.Image.new("RGB", (80, 40), (255, 255, 255)))
    d.text((2, 2), "Hello", (0, 0, 0))
    d.multiline_text((2, 12), "a\nb", (200, 0, 0), font_size=13)
    return (d.image.tobytes_unpacked(), d.textbbox((0, 0), "Hello"), d.textlength("Hello", font_size=13),
            d.multiline_textbbox((0, 0), "a\nb", font_size=13), core.ImageFont.load_default(11).getlength("Hi"))


def test_default_font_text_writes_nothing(core, capfd, caplog):
    caplog.set_level(logging.DEBUG)
    first = draw_all(core)
    second = draw_all(core)
    out, err = capfd.readouterr()
    assert (out, err) == ("", "")
    assert [r.getMessage() for r in caplog.records] == []
    assert first == second


class _Records(logging.Handler):
    def __init__(self):
        super().__init__(logging.DEBUG)
        self.records = []

    def emit(self, record):
        self.records.append(record)


def test_a_format_0_map_is_skipped_with_a_warning_and_the_default_font_logs_nothing(core):
    from fontTools.ttLib.tables._c_m_a_p import cmap_format_0, cmap_format_4

    from outline_font_fixtures import LETTER_CMAP, LETTERS, build_font

    def tables(font):
        out = []
        for platform, encoding, table in ((1, 0, cmap_format_0(0)), (3, 1, cmap_format_4(4))):
            table.platformID, table.platEncID, table.language = platform, encoding, 0
            table.cmap = {code: name for code, name in LETTER_CMAP.items()}
            out.append(table)
        return out

    logger = logging.getLogger("lettrine.tt.cmap")
    handler = _Records()
    logger.addHandler(handler)
    try:
        # Sizes no other test uses, so the default font is opened here.
        d = core.ImageDraw(core.Image.new("L", (60, 20), 0))
        d.multiline_text((1, 1), "Hello", 255, font_size=23.75)
        d.text((1, 1), "Hello", 255, font=core.ImageFont.load_default(31.5))
        assert handler.records == []
        font = core.ImageFont.truetype(io.BytesIO(build_font(LETTERS, LETTER_CMAP, cmap_tables=tables)), 20)
        assert [(r.name, r.levelno, r.getMessage()) for r in handler.records] == [
            ("lettrine.tt.cmap", logging.WARNING, "[cmap] unsupported format 0: ignoring charmap record")]
        # The Unicode map beside it still maps the text.
        assert font.getlength("AV") == 2 * 600 * 20 * 64 // 1000
    finally:
        logger.removeHandler(handler)


def test_a_default_font_size_gives_the_same_text_whatever_came_before(core):
    """Many sizes in turn (more than stay open at once), then the first again."""

    def drawn(size):
        d = core.ImageDraw(core.Image.new("L", (60, 40), 0))
        d.multiline_text((1, 1), "Ag", 255, font_size=size)
        return d.image.tobytes_unpacked()

    sizes = [9, 10.5, 12, 13, 14, 15, 16, 17, 18, 19, 20]
    before = {s: drawn(s) for s in sizes}
    assert len(set(before.values())) == len(sizes)  # every size draws differently
    for s in reversed(sizes):
        assert drawn(s) == before[s]
    with pytest.raises(ValueError):
        drawn(0)
    with pytest.raises(ValueError):
        drawn(-3)
    assert drawn(9) == before[9]


def test_threads_draw_with_the_shared_default_font(core):
    def drawn():
        d = core.ImageDraw(core.Image.new("L", (50, 20), 0))
        d.text((1, 1), "Shared", 255)
        d.multiline_text((1, 10), "x", 255, font_size=7)
        return d.image.tobytes_unpacked()

    want = drawn()
    results, errors = [], []

    def work():
        try:
            for _ in range(20):
                results.append(drawn())
        except Exception as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(results) == 80 and set(results) == {want}


@pytest.mark.forks_with_threads
@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_a_forked_child_draws_text():
    draw = "_core.ImageDraw(_core.Image.new('L', (40, 12))).text((1, 1), 'fork', 255)"
    run_fork_race(setup=draw, churn=draw, child=draw, forks=10, timeout=60)
