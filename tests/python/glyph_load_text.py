"""What `lettrine_dump load` prints, read back, and the 16.16 arithmetic the
glyph loading oracles scale fontTools' coordinates with. Shared by the glyph
loading oracle tests."""


def mul_fix(a, b):
    """16.16 multiply, rounded half away from zero."""
    p = a * b
    return (p + 0x8000 - (1 if p < 0 else 0)) >> 16


def nominal_scale(size, upem):
    """The 16.16 scale of a nominal size request of size x 64."""
    return (size * 64 * 65536 + upem // 2) // upem


def parse_loads(text, tags=False):
    """gid -> {"points": [(x, y)] or, with tags, [(x, y, tag)], "advance"}, or
    {"error": text} for a glyph that failed to load."""
    glyphs = {}
    current = None
    for line in text.splitlines():
        word, _, rest = line.partition(" ")
        values = rest.split()
        if word == "glyph":
            current = {"points": [], "advance": int(values[4])} if values[1] != "error" else {"error": rest}
            glyphs[int(values[0])] = current
        elif word == "pt":
            point = tuple(int(v) for v in values[:3 if tags else 2])
            current["points"].append(point)
    return glyphs


def type1_glyph_order(charstrings):
    """The glyph names of a Type 1 font by our glyph index: the order of its
    CharStrings dictionary, except that .notdef is glyph 0 (swapped with
    whatever the dictionary lists first)."""
    names = list(charstrings.keys())
    if ".notdef" in names:
        k = names.index(".notdef")
        names[0], names[k] = names[k], names[0]
    return names
