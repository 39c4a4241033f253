/*
 * Prints glyph outlines as text and supplies the parsing and printing helpers the other glyph
 * commands share. outline_command turns --coords into 16.16 design values, builds per-face glyph
 * data with them, and rebuilds it for a named instance when --instance is given and the face has
 * fvar. It then hands print_glyphs a callback that loads one outline and its advance and formats
 * them with describe_glyph. describe_glyph ends with an SVG path that svg_path builds contour by
 * contour from the end-point indexes.
 */
#include "outline.hpp"

#include "lettrine/font/var_coords.hpp"
#include "lettrine/tables.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace lettrine_dump {

using namespace lettrine;

namespace {

std::string num(double v) {
    char buf[32];
    // %g keeps six significant digits: 0.5 gives "0.5", 100 gives "100", and 1234567 gives
    // "1.23457e+06".
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::string point_text(double x, double y) {
    std::string s = num(x);
    s += ' ';
    s += num(y);
    return s;
}

// Appends a command letter and its points ("Q1 2 3 4").
void command(std::string& d, char op, std::initializer_list<std::pair<double, double>> pts) {
    d += op;
    bool first = true;
    for (const auto& [x, y] : pts) {
        if (!first) d += ' ';
        d += point_text(x, y);
        first = false;
    }
}

// One contour of quadratic points: implied on-curve points between two
// off-curve ones, a start on the first on-curve point (or the midpoint of
// the last and first when there is none).
std::string quadratic_contour(std::span<const tt::glyf::GlyphPoint> pts) {
    const std::size_t n = pts.size();
    std::size_t first_on = n;
    for (std::size_t i = 0; i < n; ++i) {
        if (pts[i].on_curve) {
            first_on = i;
            break;
        }
    }
    // Example: on (0,0), off (10,10), off (20,0) starts at (0,0) and yields "M0 0Q10 10 15 5Q20 0
    // 0 0Z".
    double sx = 0, sy = 0;
    std::size_t begin = 0;
    if (first_on < n) {
        sx = pts[first_on].x, sy = pts[first_on].y, begin = first_on + 1;
    } else {
        // With no on-curve point, the midpoint of the last and first points is the start: off
        // (0,0) and off (10,0) start at (5,0).
        sx = (double(pts[n - 1].x) + pts[0].x) / 2, sy = (double(pts[n - 1].y) + pts[0].y) / 2;
    }
    std::string d;
    command(d, 'M', {{sx, sy}});
    std::optional<std::pair<double, double>> control;
    // When the start is an on-curve point it is already drawn, so n-1 points follow; with none,
    // all n points act as controls.
    for (std::size_t k = 0; k < n - (first_on < n ? 1 : 0); ++k) {
        const auto& p = pts[(begin + k) % n];
        if (p.on_curve) {
            if (control) command(d, 'Q', {*control, {p.x, p.y}});
            else command(d, 'L', {{p.x, p.y}});
            control.reset();
        } else {
            // Two off-curve points in a row imply an on-curve point at their midpoint, which ends
            // the pending curve.
            if (control) command(d, 'Q', {*control, {(control->first + p.x) / 2, (control->second + p.y) / 2}});
            control = std::pair<double, double>(p.x, p.y);
        }
    }
    // A pending control curves back to the start point before the contour is closed.
    if (control) command(d, 'Q', {*control, {sx, sy}});
    d += 'Z';
    return d;
}

// One contour of cubic points (tags in the low two bits: 1 on-curve, 2
// cubic control); contours start on an on-curve point.
std::string cubic_contour(std::span<const tt::glyf::GlyphPoint> pts) {
    std::string d;
    command(d, 'M', {{pts[0].x, pts[0].y}});
    std::vector<const tt::glyf::GlyphPoint*> controls;
    // k runs up to size so the last step wraps to pts[0] and closes the contour: on (0,0), c
    // (0,10), c (10,10), on (10,0) gives "M0 0C0 10 10 10 10 0Z".
    for (std::size_t k = 1; k <= pts.size(); ++k) {
        const auto& p = pts[k % pts.size()];
        // Any point whose low two bits are not 1 is gathered as a control.
        if ((p.flags & 3) != 1) {
            controls.push_back(&p);
            continue;
        }
        if (controls.size() == 2) {
            command(d, 'C', {{controls[0]->x, controls[0]->y}, {controls[1]->x, controls[1]->y}, {p.x, p.y}});
        } else if (k < pts.size() || !controls.empty()) {
            command(d, 'L', {{p.x, p.y}});
        }
        controls.clear();
    }
    d += 'Z';
    return d;
}

std::string svg_path(const tt::glyf::GlyphOutline& o) {
    std::string d;
    std::size_t start = 0;
    for (std::uint16_t end : o.end_points) {
        // Stops at the first end index that goes backwards or past the points; contours already
        // drawn are kept.
        if (end < start || end >= o.points.size()) break;
        const auto contour = std::span(o.points).subspan(start, end - start + 1);
        d += o.is_cubic ? cubic_contour(contour) : quadratic_contour(contour);
        start = std::size_t{end} + 1;
    }
    return d;
}

// Appends the words of one line, separated by spaces, and a newline.
void line(std::string& s, std::initializer_list<std::string_view> words) {
    bool first = true;
    for (auto w : words) {
        if (!first) s += ' ';
        s += w;
        first = false;
    }
    s += '\n';
}

}  // namespace

std::string describe_error(std::uint16_t g, const error::FontError& e) {
    std::string s;
    line(s, {"glyph", std::to_string(g), "error", e.display()});
    return s;
}

std::string describe_glyph(std::uint16_t g, const tt::glyf::GlyphOutline& o, std::optional<std::int32_t> advance) {
    using std::to_string;
    std::string s;
    // composite is tested first, so a composite with no points is still "composite".
    const char* kind = o.is_composite ? "composite" : o.points.empty() ? "empty" : "simple";
    line(s, {"glyph", to_string(g), kind, "contours", to_string(o.contour_count), "points", to_string(o.points.size()),
             "box", to_string(o.x_min), to_string(o.y_min), to_string(o.x_max), to_string(o.y_max), "lsb",
             to_string(o.lsb), "advance", advance ? to_string(*advance) : std::string("-")});
    s += "ends";
    for (auto e : o.end_points) {
        s += ' ';
        s += to_string(e);
    }
    s += '\n';
    for (const auto& p : o.points) line(s, {"pt", to_string(p.x), to_string(p.y), to_string(p.flags)});
    for (const auto& c : o.components) {
        line(s, {"comp", to_string(c.glyph_index), to_string(c.flags), to_string(c.argument1), to_string(c.argument2),
                 to_string(c.xx), to_string(c.xy), to_string(c.yx), to_string(c.yy)});
    }
    line(s, {"ins", to_string(o.instructions.size())});
    line(s, {"path", svg_path(o)});
    return s;
}

namespace {

std::string describe(const tables::FontData& fd, std::uint16_t g, bool& failed) {
    auto outline = fd.load_glyph_outline(g);
    if (!outline) {
        // failed is only ever set, never cleared, so one failure in a run stays visible to
        // print_glyphs.
        failed = true;
        return describe_error(g, outline.error());
    }
    const auto& o = **outline;
    // The advance lookup is given the component count for composites and the point count
    // otherwise.
    const std::size_t count = o.is_composite ? o.components.size() : o.points.size();
    auto advance = fd.hmtx_hori_advance_with_gvar_delta(g, count);
    return describe_glyph(g, o, advance ? std::optional<std::int32_t>(*advance) : std::nullopt);
}

}  // namespace

std::optional<std::vector<std::int32_t>> parse_coords(const std::string& text) {
    std::vector<std::int32_t> v;
    const char* p = text.data();
    const char* end = text.data() + text.size();
    while (p < end) {
        double d = 0;
        auto [next, ec] = std::from_chars(p, end, d);
        // Non-numbers, infinities and magnitudes of 32768 or more fail; the bound keeps d × 65536
        // inside int32.
        if (ec != std::errc() || !std::isfinite(d) || std::fabs(d) >= 32768) return std::nullopt;
        // "650,-4.3" gives 42598400 and round(-281804.8) = -281805.
        v.push_back(static_cast<std::int32_t>(std::lround(d * 65536)));
        p = next;
        // Values must be separated by commas; a trailing comma ("1,") is accepted, and empty text
        // gives an empty vector, not nullopt.
        if (p < end && *p++ != ',') return std::nullopt;
    }
    return v;
}

int outline_command(const FaceTables& face, const std::string& glyph, const std::optional<std::string>& coords,
                    std::optional<std::uint32_t> instance) {
    std::vector<std::int32_t> design;
    if (coords) {
        auto given = parse_coords(*coords);
        if (!given) {
            std::fprintf(stderr, "lettrine_dump: bad --coords\n");
            // A bad --coords is a command-line error, so the status is 2.
            return 2;
        }
        design = std::move(*given);
    }
    auto fd = tables::build_sfnt_font_data(face.file, face.face_index, design);
    if (!fd) {
        std::fprintf(stderr, "%s\n", fd.error().display().c_str());
        return 1;
    }
    // --instance is ignored when the face has no fvar; otherwise its coordinates replace any
    // --coords and the glyph data is built again.
    if (instance && (*fd)->fvar) {
        design = font::design_variation_coords_for_named_instance(&*(*fd)->fvar, *instance);
        fd = tables::build_sfnt_font_data(face.file, face.face_index, design);
        if (!fd) {
            std::fprintf(stderr, "%s\n", fd.error().display().c_str());
            return 1;
        }
    }
    // The callback captures fd by reference, so fd must outlive the print_glyphs call.
    return print_glyphs(glyph, (*fd)->maxp.num_glyphs,
                        [&](std::uint16_t g, bool& failed) { return describe(**fd, g, failed); });
}

int print_glyphs(const std::string& glyph, std::uint32_t count,
                 const std::function<std::string(std::uint16_t, bool&)>& describe_one) {
    bool failed = false;
    // With "all", error lines go to stdout among the others and the status is 0 even when glyphs
    // fail.
    if (glyph == "all") {
        for (std::uint32_t g = 0; g < count; ++g) {
            const std::string s = describe_one(static_cast<std::uint16_t>(g), failed);
            std::fwrite(s.data(), 1, s.size(), stdout);
        }
        return 0;
    }
    std::uint32_t g = 0;
    const auto [end, ec] = std::from_chars(glyph.data(), glyph.data() + glyph.size(), g);
    // Decimal only; indexes above 0xFFFF are rejected here, but the index is not checked against
    // count.
    if (ec != std::errc() || end != glyph.data() + glyph.size() || g > 0xFFFF) {
        std::fprintf(stderr, "lettrine_dump: bad glyph index\n");
        return 2;
    }
    const std::string s = describe_one(static_cast<std::uint16_t>(g), failed);
    // A failed single glyph goes to stderr instead of stdout.
    std::fwrite(s.data(), 1, s.size(), failed ? stderr : stdout);
    return failed ? 1 : 0;
}

}  // namespace lettrine_dump
