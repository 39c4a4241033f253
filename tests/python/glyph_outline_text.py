"""TrueType glyph outlines read with fontTools, scaled to 26.6 pixels and
written in the outline text that `lettrine_dump render` reads (see
lettrine/render/outline_text.hpp). Shared by the rasteriser tests and
bench/glyph_render_bench.py."""


def scaled_contours(font, glyph_name, ppem):
    """Contours of (x, y, tag) in 26.6 pixels: tag 1 on-curve, 0 conic."""
    glyf = font["glyf"]
    upem = font["head"].unitsPerEm
    coords, ends, flags = glyf[glyph_name].getCoordinates(glyf)
    contours, start = [], 0
    for end in ends:
        contour = []
        for i in range(start, end + 1):
            x, y = coords[i]
            contour.append((round(x * ppem * 64 / upem), round(y * ppem * 64 / upem), flags[i] & 1))
        contours.append(contour)
        start = end + 1
    return contours


def outline_text(contours, mode="gray", flags=0):
    lines = [f"mode {mode}", f"flags {flags:#x}"]
    for c in contours:
        lines.append("contour " + " ".join(f"{x} {y} {t}" for x, y, t in c))
    return "\n".join(lines) + "\nend\n"


def exact_area(contours):
    """Signed area (square 26.6 units) of quadratic contours, decomposed the
    way the rasterisers walk them."""
    total = 0.0
    for c in contours:
        n = len(c)
        if n < 2:
            continue
        # Start at an on-curve point, or at the midpoint of two conics.
        k = next((i for i, p in enumerate(c) if p[2] == 1), None)
        if k is None:
            pts = [((c[-1][0] + c[0][0]) / 2, (c[-1][1] + c[0][1]) / 2, 1)] + list(c)
        else:
            pts = list(c[k:]) + list(c[:k])
        start = pts[0]
        cur, ctrl = start, None
        for p in pts[1:] + [start]:
            if p[2] == 1:
                if ctrl is None:
                    total += (cur[0] * p[1] - p[0] * cur[1]) / 2
                else:
                    total += segment_area(cur, ctrl, p)
                    ctrl = None
                cur = p
            else:
                if ctrl is not None:
                    mid = ((ctrl[0] + p[0]) / 2, (ctrl[1] + p[1]) / 2, 1)
                    total += segment_area(cur, ctrl, mid)
                    cur = mid
                ctrl = p
        if ctrl is not None:
            total += segment_area(cur, ctrl, start)
    return total


def segment_area(p0, c, p2):
    chord = (p0[0] * p2[1] - p2[0] * p0[1]) / 2
    bulge = ((c[0] - p0[0]) * (p2[1] - p0[1]) - (p2[0] - p0[0]) * (c[1] - p0[1])) / 2
    return chord + 2.0 / 3.0 * bulge
