"""ImageFont variations: axes and instance names against fontTools' reading
of the fvar and name tables, and switching instances checked against the
same font opened directly at a named instance (face index instance << 16)
or moved to the instance's coordinates."""

import io
import pathlib
import threading

import pytest
from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables.TupleVariation import TupleVariation

from outline_font_fixtures import LETTERS, build_font
from test_type1_oracle import number, pfb

INTER_VAR = pathlib.Path("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf")
needs_inter = pytest.mark.skipif(not INTER_VAR.exists(), reason="Inter variable font not installed")

AXES = [("wght", 100, 400, 900, "Weight"), ("TEST", -1.5, 0, 2.75, "Test axis")]
# Two instances share the name "Bold"; the one after them must still be
# reachable by its own name.
INSTANCES = [("Regular", 400), ("Bold", 700), ("Bold", 800), ("Black", 900)]


def build_variable_font(instances=INSTANCES):
    fb = FontBuilder(1000, isTTF=True)
    fb.setupGlyphOrder([".notdef", "H"])
    fb.setupCharacterMap({0x48: "H"})
    glyphs = {}
    for name, (x0, x1) in {".notdef": (50, 450), "H": (100, 500)}.items():
        pen = TTGlyphPen(None)
        pen.moveTo((x0, 0))
        pen.lineTo((x0, 700))
        pen.lineTo((x1, 700))
        pen.lineTo((x1, 0))
        pen.closePath()
        glyphs[name] = pen.glyph()
    fb.setupGlyf(glyphs)
    fb.setupHorizontalMetrics({".notdef": (500, 50), "H": (600, 100)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({"familyName": "Var Boxes", "styleName": "Regular"})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost()
    fb.setupFvar(AXES, [{"location": {"wght": w, "TEST": 0}, "stylename": n} for n, w in instances])
    # H widens with weight: its right edge and advance move 200 units at 900
    # and 100 units back at 100.
    right = [(0, 0), (0, 0), (1, 0), (1, 0), (0, 0), (1, 0), (0, 0), (0, 0)]
    fb.setupGvar({"H": [
        TupleVariation({"wght": (0, 1, 1)}, [(200 * dx, dy) for dx, dy in right]),
        TupleVariation({"wght": (-1, -1, 0)}, [(-100 * dx, dy) for dx, dy in right]),
    ]})
    out = io.BytesIO()
    fb.save(out)
    return out.getvalue()


@pytest.fixture(scope="module")
def Font(core):
    return core.ImageFont


@pytest.fixture(scope="module")
def var_bytes():
    return build_variable_font()


def open_bytes(Font, data, size=40, **kw):
    return Font.truetype(io.BytesIO(data), size, **kw)


def glyph_state(font, text="H"):
    """What text looks like in a font: its mask, box, length and metrics."""
    image, offset = font.render_with_options(text)
    return (image.size, image.tobytes_unpacked(), offset, font.getlength(text),
            font.getbbox_with_options(text), font.getmetrics())


def windows_name(tt, name_id):
    return tt["name"].getName(name_id, 3, 1, 0x409)


# ---- reading axes and names -------------------------------------------------------


def test_generated_font_axes_and_names(Font, var_bytes):
    font = open_bytes(Font, var_bytes)
    assert font.has_variations() is True
    axes = font.get_variation_axes()
    # Values truncated toward zero: -1.5 gives -1, 2.75 gives 2.
    assert axes == [{"minimum": 100, "default": 400, "maximum": 900, "name": b"Weight"},
                    {"minimum": -1, "default": 0, "maximum": 2, "name": b"Test axis"}]
    assert [list(a) for a in axes] == [["minimum", "default", "maximum", "name"]] * 2
    raw = font.getvaraxes()
    assert [(a["minimum"], a["default"], a["maximum"]) for a in raw] == [(100, 400, 900), (-1, 0, 2)]
    assert [a["name"] for a in raw] == ["Weight".encode("utf-16-be"), "Test axis".encode("utf-16-be")]
    assert font.get_variation_names() == [b"Regular", b"Bold", b"Black"]
    assert font.getvarnames() == [n.encode("utf-16-be") for n, _ in INSTANCES]


@needs_inter
def test_inter_axes_and_names_match_fonttools(Font):
    tt = TTFont(str(INTER_VAR))
    fvar = tt["fvar"]
    font = Font.truetype(str(INTER_VAR), 24)
    expected_axes = [{"minimum": int(a.minValue), "default": int(a.defaultValue), "maximum": int(a.maxValue),
                      "name": windows_name(tt, a.axisNameID).toUnicode().encode()} for a in fvar.axes]
    assert font.get_variation_axes() == expected_axes
    assert font.getvaraxes() == [dict(a, name=windows_name(tt, ax.axisNameID).toBytes())
                                 for a, ax in zip(expected_axes, fvar.axes)]
    names = [windows_name(tt, i.subfamilyNameID).toUnicode().encode() for i in fvar.instances]
    assert font.get_variation_names() == list(dict.fromkeys(names))
    assert font.getvarnames() == [windows_name(tt, i.subfamilyNameID).toBytes() for i in fvar.instances]


# ---- switching ---------------------------------------------------------------


@pytest.mark.parametrize("name, position", [("Regular", 0), ("Bold", 1), ("Black", 3)])
def test_each_name_reaches_its_own_instance(Font, var_bytes, name, position):
    by_name = open_bytes(Font, var_bytes)
    by_name.set_variation_by_name(name)
    by_axes = open_bytes(Font, var_bytes)
    by_axes.set_variation_by_axes([INSTANCES[position][1]])
    direct = open_bytes(Font, var_bytes, index=(position + 1) << 16)
    assert glyph_state(by_name) == glyph_state(by_axes) == glyph_state(direct)
    assert by_name.style == name


def test_weight_changes_the_outline_and_length(Font, var_bytes):
    font = open_bytes(Font, var_bytes, size=100)
    lengths = []
    for weight in (100, 400, 700, 900):
        font.setvaraxes((weight,))
        lengths.append(font.getlength("H"))
    # 600 units at 400, 100 less at 100, 200 more at 900: 100 px per 1000,
    # in 26.6.
    assert lengths == [50 * 64, 60 * 64, 72 * 64, 80 * 64]
    wide = font.render_with_options("H")[0].size
    font.setvaraxes([100])
    assert font.render_with_options("H")[0].size[0] < wide[0]


def test_named_instance_bytes_and_str_are_one_request(Font, var_bytes):
    font = open_bytes(Font, var_bytes)
    font.set_variation_by_name(b"Black")
    black = glyph_state(font)
    font.set_variation_by_name("Black")
    assert glyph_state(font) == black


def test_axis_changes_clear_the_selected_instance(Font, var_bytes):
    # After moving the face elsewhere, asking for the last named instance
    # again must switch back rather than do nothing.
    reference = open_bytes(Font, var_bytes)
    reference.set_variation_by_name("Bold")
    bold = glyph_state(reference)
    for move in (lambda f: f.setvarname(4), lambda f: f.set_variation_by_axes([100]),
                 lambda f: f.setvaraxes([100])):
        font = open_bytes(Font, var_bytes)
        font.set_variation_by_name("Bold")
        move(font)
        assert glyph_state(font) != bold
        font.set_variation_by_name("Bold")
        assert glyph_state(font) == bold


def test_setvarname(Font, var_bytes):
    font = open_bytes(Font, var_bytes)
    default_state = glyph_state(font)
    font.setvarname(3)
    assert glyph_state(font) == glyph_state(open_bytes(Font, var_bytes, index=3 << 16))
    assert font.style == "Bold"
    font.setvarname(0)
    assert glyph_state(font) == default_state


def test_metadata_follows_the_instance(Font, var_bytes):
    font = open_bytes(Font, var_bytes)
    font.set_variation_by_axes([900])
    direct = open_bytes(Font, var_bytes, index=4 << 16)
    assert (font.family, font.ascent, font.descent, font.height) == \
        (direct.family, direct.ascent, direct.descent, direct.height)
    assert font.get_name()[0] == "Var Boxes"


def test_font_variant_starts_at_the_default(Font, var_bytes):
    font = open_bytes(Font, var_bytes)
    default_state = glyph_state(font)
    font.set_variation_by_name("Black")
    assert glyph_state(font.font_variant()) == default_state
    assert glyph_state(font.font_variant(size=40)) == default_state


@needs_inter
def test_inter_bold_by_name_equals_bold_coordinates(Font):
    tt = TTFont(str(INTER_VAR))
    fvar = tt["fvar"]
    names = [windows_name(tt, i.subfamilyNameID).toUnicode() for i in fvar.instances]
    bold = fvar.instances[names.index("Bold")]
    by_name = Font.truetype(str(INTER_VAR), 30)
    by_name.set_variation_by_name("Bold")
    by_axes = Font.truetype(str(INTER_VAR), 30)
    by_axes.set_variation_by_axes([bold.coordinates[a.axisTag] for a in fvar.axes])
    assert glyph_state(by_name, "Hamburg") == glyph_state(by_axes, "Hamburg")
    assert by_name.style == "Bold"
    # Large enough that the grid fitting of the advance cannot hide the
    # widening (H is 2072 units wide at Thin, 2112 at Black, of 2816).
    lengths = []
    for name in ("Thin", "Regular", "Bold", "Black"):
        font = Font.truetype(str(INTER_VAR), 400)
        font.set_variation_by_name(name)
        direct = Font.truetype(str(INTER_VAR), 400, index=(names.index(name) + 1) << 16)
        assert (font.getlength("Ha"), font.getbbox_with_options("Ha"), font.getmetrics()) == \
            (direct.getlength("Ha"), direct.getbbox_with_options("Ha"), direct.getmetrics())
        lengths.append(font.getlength("H"))
    assert lengths == sorted(set(lengths))


# ---- the size across changes ----------------------------------------------------

# Fractional sizes (the font keeps its 26.6 size: 13.66 px is 874/64) and
# whole ones, which must be as they were.
SIZES = [13.66, 36.42, 7.3, 100.9, 20, 64]
# Every hundredth of a pixel would do; these are spread over small text.
SWEEP = [round(6 + 0.37 * k, 2) for k in range(60)]


@pytest.mark.parametrize("size", SWEEP)
def test_setting_the_defaults_changes_nothing_at_any_size(Font, var_bytes, size):
    plain = open_bytes(Font, var_bytes, size=size)
    varied = open_bytes(Font, var_bytes, size=size)
    varied.set_variation_by_axes([400, 0])
    assert (varied.getlength("HH"), varied.getbbox_with_options("HH"), varied.getmetrics()) == \
        (plain.getlength("HH"), plain.getbbox_with_options("HH"), plain.getmetrics())


@needs_inter
@pytest.mark.parametrize("size", SIZES)
def test_a_variable_font_keeps_its_size_across_every_change(Font, size):
    def inter(**kw):
        return Font.truetype(str(INTER_VAR), size, **kw)

    text = "Hamburg"
    plain = glyph_state(inter(), text)
    font = inter()
    font.set_variation_by_axes([400, 0])                    # the font's own defaults
    assert glyph_state(font, text) == plain
    font.setvaraxes([400, 0])
    assert glyph_state(font, text) == plain

    # A named instance chosen after opening, by name or number, is the
    # instance chosen by the face index at opening and by its coordinates.
    fvar = TTFont(str(INTER_VAR))["fvar"]
    number = next(i + 1 for i, instance in enumerate(fvar.instances)
                  if instance.coordinates == {"wght": 700, "slnt": 0})
    bold = glyph_state(inter(index=number << 16), text)
    font.set_variation_by_name("Bold")
    assert glyph_state(font, text) == bold
    by_number = inter()
    by_number.setvarname(number)
    assert glyph_state(by_number, text) == bold
    by_axes = inter()
    by_axes.set_variation_by_axes([700, 0])
    assert glyph_state(by_axes, text) == bold

    # Elsewhere, then the defaults again: as if never moved.
    font.set_variation_by_axes([333, -6.5])
    assert glyph_state(font, text) not in (plain, bold)
    font.set_variation_by_axes([400, 0])
    assert glyph_state(font, text) == plain
    font.set_variation_by_name("Bold")
    font.setvarname(0)
    assert glyph_state(font, text) == plain


def mm_type1_bytes():
    clear = ("%!PS-AdobeFont-1.0: Test-MM 001.000\n/FontName /Test-MM def\n/FontBBox {0 -200 1000 800} def\n"
             "/BlendAxisTypes [/Weight /Width] def\n/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def\n"
             "/BlendDesignMap [[[100 0] [900 1]] [[300 0] [700 1]]] def\n"
             "/WeightVector [0.25 0.25 0.25 0.25] def\n/Encoding StandardEncoding def\ncurrentfile eexec\n")
    box = number(0) + number(500) + b"\x0d" + number(50) + number(0) + b"\x15" + number(400) + b"\x06"
    return pfb(clear, {".notdef": box + b"\x0e"})


def test_multiple_master_type1_axes(Font):
    font = open_bytes(Font, mm_type1_bytes())
    assert font.has_variations() is True
    # The default blend (weights a quarter each) sits mid-range on both axes.
    assert font.getvaraxes() == [{"minimum": 100, "default": 500, "maximum": 900, "name": b""},
                                 {"minimum": 300, "default": 500, "maximum": 700, "name": b""}]
    with pytest.raises(KeyError) as info:
        font.get_variation_axes()
    assert info.value.args == ("name",)
    assert font.get_variation_names() == [] and font.getvarnames() == []
    with pytest.raises(ValueError, match="is not in list"):
        font.set_variation_by_name("Bold")


# ---- errors ------------------------------------------------------------------


STATIC_CALLS = [
    ("get_variation_axes", ()), ("getvaraxes", ()), ("get_variation_names", ()), ("getvarnames", ()),
    ("set_variation_by_name", ("Bold",)), ("set_variation_by_axes", ([400],)), ("setvaraxes", ([400],)),
    ("setvarname", (1,)),
]


@pytest.mark.parametrize("method, args", STATIC_CALLS)
def test_static_font_has_no_variations(Font, method, args):
    font = open_bytes(Font, build_font(LETTERS, {0x41: "A"}))
    assert font.has_variations() is False
    with pytest.raises(OSError, match="^invalid argument$"):
        getattr(font, method)(*args)


@pytest.mark.parametrize("call, error, message", [
    (lambda f: f.set_variation_by_name(3), AttributeError, "'int' object has no attribute 'encode'"),
    (lambda f: f.set_variation_by_name("Heavy"), ValueError, "b'Heavy' is not in list"),
    (lambda f: f.set_variation_by_name(b"\xffx"), ValueError, "b'\ufffdx' is not in list"),
    (lambda f: f.set_variation_by_axes((400,)), TypeError, "argument must be a list"),
    (lambda f: f.set_variation_by_axes(["x"]), TypeError, "argument must be a list"),
    (lambda f: f.setvarname(-1), OSError, "invalid argument"),
    (lambda f: f.setvarname(2 ** 32), OSError, "invalid argument"),
    (lambda f: f.setvarname(5), OSError, "invalid argument"),
    (lambda f: f.setvarname(1.5), TypeError, None),
    (lambda f: f.setvaraxes("ab"), TypeError, None),
    (lambda f: f.setvaraxes([object()]), TypeError, None),
])
def test_bad_requests_change_nothing(Font, var_bytes, call, error, message):
    font = open_bytes(Font, var_bytes)
    font.set_variation_by_name("Black")
    before = glyph_state(font), font.style
    with pytest.raises(error) as info:
        call(font)
    if message is not None:
        assert str(info.value) == message
    assert (glyph_state(font), font.style) == before


def test_argument_errors_name_the_parameter(Font, var_bytes):
    font = open_bytes(Font, var_bytes)
    for call, name in ((lambda: font.setvarname(1.5), "instance_index"), (lambda: font.setvaraxes("ab"), "axes")):
        with pytest.raises(TypeError) as info:
            call()
        assert any(name in note for note in getattr(info.value, "__notes__", [])), info.value


def test_setters_refuse_a_borrowed_font(Font, var_bytes):
    font = open_bytes(Font, var_bytes)

    class Reenter:
        def __float__(self):
            font.setvaraxes([700])
            return 400.0

    with pytest.raises(RuntimeError) as info:
        font.setvaraxes([Reenter()])
    assert info.value.args == ("Already borrowed",)


def test_other_thread_is_refused(Font, var_bytes):
    font = open_bytes(Font, var_bytes)
    errors = []

    def run():
        try:
            font.set_variation_by_name("Bold")
        except RuntimeError as e:
            errors.append(str(e))

    t = threading.Thread(target=run)
    t.start()
    t.join()
    assert len(errors) == 1 and "unsendable" in errors[0]


def test_signatures(Font):
    for name, sig in [("has_variations", "($self)"), ("set_variation_by_name", "($self, name)"),
                      ("setvarname", "($self, instance_index)"), ("setvaraxes", "($self, axes)")]:
        assert getattr(Font, name).__text_signature__ == sig
