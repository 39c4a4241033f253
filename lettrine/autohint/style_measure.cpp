// Measuring a style on the face's own glyphs: digits of equal advance,
// standard stem widths from a reference character, and the blue zones from
// the style's blue strings; then the cached, scaled record per style.
#include "lettrine/autohint/accent_classes.hpp"
#include "lettrine/autohint/coverage_lookup.hpp"
#include "lettrine/autohint/latin.hpp"
#include "lettrine/autohint/loader.hpp"
#include "lettrine/autohint/style_metrics.hpp"
#include "lettrine/autohint/styles.hpp"
#include "lettrine/autohint/trace_text.hpp"

#include <algorithm>
#include <cstdlib>
#include <optional>

namespace lettrine::autohint::metrics {

using namespace types;
using tt::glyf::GlyphOutline;

namespace {

using trace::kTarget;

bool tracing() { return trace::enabled(); }

std::optional<GlyphOutline> outline_of(const tables::FontData& face, std::uint32_t glyph) {
    // Glyph 0 and ids beyond 16 bits give no outline.
    if (glyph == 0 || glyph > 0xFFFF) return std::nullopt;
    auto o = face.load_glyph_outline(static_cast<std::uint16_t>(glyph));
    if (!o) return std::nullopt;
    return **o;
}

std::uint16_t hmtx_advance(const tables::FontData& face, std::uint32_t glyph) {
    const auto& m = face.hmtx.metrics;
    if (m.empty()) return 0;
    // Glyphs past the metrics array take the last entry's advance; an empty array gives 0.
    return glyph < m.size() ? m[glyph].advance_width : m.back().advance_width;
}

void default_widths(AfLatinMetrics& m, Dimension d) {
    auto& a = m.axis[static_cast<int>(d)];
    // For upem 1000 this gives a standard width of 24 and a threshold of 4. A width_count of 0
    // means no measured widths.
    a.standard_width = m.units_per_em * 50 / 2048;
    a.edge_distance_threshold = m.units_per_em * 50 / 10240;
    a.width_count = 0;
}

void measure_widths(const tables::FontData& face, AfLatinMetrics& m, std::string_view tag) {
    std::uint32_t glyph = 0;
    // The first standard character that the cmap maps decides the glyph measured.
    for (const char32_t c : styles::standard_characters(tag)) {
        glyph = face.cmap.char_index(c).value_or(0);
        if (glyph != 0) break;
    }
    if (glyph == 0) {
        default_widths(m, Dimension::Horz);
        default_widths(m, Dimension::Vert);
        return;
    }
    const auto outline = outline_of(face, glyph);
    if (!outline) return;  // both axes keep 0
    // A CJK style with an empty outline goes on. reload then loads no points, no width pair is
    // found, and the per-axis fallback sets the defaults.
    if (!m.cjk && (outline->points.empty() || outline->end_points.empty())) {
        default_widths(m, Dimension::Horz);
        default_widths(m, Dimension::Vert);
        return;
    }
    GlyphHints hints;
    // A scale of 0x10000 is one in 16.16, and the points passed as scaled are the font-unit
    // coordinates, so segment positions and widths come out in font units.
    hints.x_scale = hints.y_scale = 0x10000;
    AfLatinMetrics bare;
    bare.units_per_em = m.units_per_em;
    bare.script_flag = m.script_flag;
    // The hinter works on a fresh metrics record holding only upem and the script flag.
    hints.metrics = std::move(bare);
    std::vector<loader::ScaledPoint> unscaled;
    unscaled.reserve(outline->points.size());
    for (const auto& p : outline->points) unscaled.push_back({p.x, p.y, static_cast<std::uint8_t>(p.on_curve ? 1 : 0)});
    loader::reload(hints, *outline, unscaled, m.units_per_em, 0);
    for (const Dimension d : {Dimension::Horz, Dimension::Vert}) {
        latin::compute_segments(hints, d);
        latin::link_segments_inner(hints, d, 0, {}, kMaxWidths);
        auto& axis = m.axis[static_cast<int>(d)];
        const auto& segs = hints.axis[static_cast<int>(d)].segments;
        std::size_t n = 0;
        for (Index a = 0; a < segs.size() && n < kMaxWidths; ++a) {
            const Index b = segs[a].link;
            // Only mutually linked segment pairs count, each once, through its lower index.
            if (b == kNone || b <= a || b >= segs.size() || segs[b].link != a) continue;
            axis.widths[n++].org = std::abs(segs[a].pos - segs[b].pos);
        }
        // The quantizing threshold is upem / 100, which is 10 for upem 1000.
        latin::sort_and_quantize_widths(n, axis.widths, m.units_per_em / 100);
        axis.width_count = n;
        if (n == 0) {
            if (m.cjk) default_widths(m, d);
            else axis.standard_width = axis.edge_distance_threshold = 0;
        } else {
            // The first width after sorting becomes the standard width, and a fifth of it the
            // edge-distance threshold: 90 gives 18.
            axis.standard_width = axis.widths[0].org;
            axis.edge_distance_threshold = axis.standard_width / 5;
        }
    }
}

// Moves bits 0 to 3 up by one and keeps bits 5 and 6, dropping bit 4. Example: 0x13 gives 0x6.
std::uint32_t zone_flags(std::uint32_t f) { return ((f & 0xF) << 1) | (f & 0x60); }

std::int32_t median(std::vector<std::int32_t>& v) {
    std::sort(v.begin(), v.end());
    // Needs a non-empty vector, which it reorders. For an even count it takes the upper middle:
    // index 2 of 4.
    return v[v.size() / 2];
}

// The blue-measurement view of one contour: indices start..end.
struct Ring {
    const std::vector<tt::glyf::GlyphPoint>& pts;
    std::size_t start, end;
    // next and prev wrap within start..end, so walks never leave the contour.
    std::size_t next(std::size_t i) const { return i == end ? start : i + 1; }
    std::size_t prev(std::size_t i) const { return i == start ? end : i - 1; }
    std::int32_t x(std::size_t i) const { return pts[i].x; }
    std::int32_t y(std::size_t i) const { return pts[i].y; }
    bool on(std::size_t i) const { return pts[i].on_curve; }
    std::size_t size() const { return end - start + 1; }
};

struct Measured {
    std::int32_t y;
    bool round;
};

// One character of a latin blue string: its extremum and whether it is
// round (an off-curve end of its flat run) or flat.
std::optional<Measured> measure_char(const GlyphOutline& o, std::uint32_t flags, std::int32_t upem, char32_t ch,
                                     std::int32_t& highest, std::int32_t& lowest) {
    const bool top = (flags & 0x3) != 0;
    std::optional<std::size_t> best;
    std::size_t best_start = 0, best_end = 0;
    std::size_t start = 0;
    // Finds the extreme point over contours with more than one point; ties keep the first, and a
    // bad end stops the scan.
    for (const auto e16 : o.end_points) {
        const std::size_t end = e16;
        if (end >= o.points.size() || end < start) break;
        if (end > start) {
            for (std::size_t i = start; i <= end; ++i) {
                const std::int32_t y = o.points[i].y;
                const bool better = !best || (top ? y > o.points[*best].y : y < o.points[*best].y);
                // highest and lowest span the whole blue string and only widen. For a top string,
                // each new best raises highest and every other point can lower lowest; a bottom
                // string does the reverse.
                if (better) {
                    best = i;
                    best_start = start;
                    best_end = end;
                    if (top) highest = std::max(highest, y);
                    else lowest = std::min(lowest, y);
                } else if (top) {
                    lowest = std::min(lowest, y);
                } else {
                    highest = std::max(highest, y);
                }
            }
        }
        start = end + 1;
    }
    if (!best) return std::nullopt;
    const Ring r{o.points, best_start, best_end};
    const std::size_t b = *best;
    std::int32_t best_y = r.y(b);
    const bool trace = tracing() && (ch == U'e' || ch == U'c') && best_y > 1000;
    const char cname = static_cast<char>(ch);
    // The flat run around the extremum.
    auto far = [&](std::size_t i) {
        const std::int64_t dy = std::abs(std::int64_t{r.y(i)} - best_y);
        const std::int64_t dx = std::abs(std::int64_t{r.x(i)} - r.x(b));
        // A point ends the flat run when it is more than 5 units off the extremum's y and its
        // slope is at least 1/20: with dy = 6 it stops at dx = 120 but not at 121.
        return dy > 5 && dy * 20 >= dx;
    };
    std::size_t first = b, last = b, stop_back = b, stop_fwd = b;
    // first and last end as the outermost points before a stop on each side; if nothing stops a
    // walk, it covers the whole contour.
    for (std::size_t i = r.prev(b); i != b; i = r.prev(i)) {
        const bool stop = far(i);
        if (trace) {
            log::write(log::Level::Trace, kTarget,
                       trace::format("[BLUE_WALK] ch={} prev={} x={} y={} dist={} x_diff={} stop={}", cname, i, r.x(i),
                                   r.y(i), std::abs(r.y(i) - best_y), std::abs(r.x(i) - r.x(b)), stop));
        }
        if (stop) {
            stop_back = i;
            break;
        }
        first = i;
    }
    for (std::size_t i = r.next(b); i != b; i = r.next(i)) {
        const bool stop = far(i);
        if (trace) {
            log::write(log::Level::Trace, kTarget,
                       trace::format("[BLUE_WALK] ch={} next={} x={} y={} dist={} x_diff={} stop={}", cname, i, r.x(i),
                                   r.y(i), std::abs(r.y(i) - best_y), std::abs(r.x(i) - r.x(b)), stop));
        }
        if (stop) {
            stop_fwd = i;
            break;
        }
        last = i;
    }
    (void)stop_back;
    auto on_points = [&](std::size_t from, std::size_t to) {
        std::optional<std::size_t> f, l;
        // Gives the first and last on-curve points met walking forward from `from` to `to`, at
        // most one lap.
        for (std::size_t i = from, guard = 0; guard < r.size(); i = r.next(i), ++guard) {
            if (r.on(i)) {
                if (!f) f = i;
                l = i;
            }
            if (i == to) break;
        }
        return std::pair{f, l};
    };
    auto [on_first, on_last] = on_points(first, last);
    std::size_t run_first = first, run_last = last;

    // With flag 0x10, a narrow tip (x span under upem / 25) that is not nearly the whole contour
    // is exchanged for a nearby flat stretch when one is found.
    if ((flags & 0x10) && std::abs(std::int64_t{r.x(first)} - r.x(last)) < upem / 25 &&
        static_cast<std::int64_t>(last) - static_cast<std::int64_t>(first) + 2 <=
            static_cast<std::int64_t>(r.size()) - 1) {
        std::optional<std::int32_t> a;
        // a is the x of the nearest earlier point whose x differs from the extremum's; if there is
        // none, the character is rejected.
        for (std::size_t i = r.prev(b); i != b; i = r.prev(i)) {
            if (r.x(i) != r.x(b)) {
                a = r.x(i);
                break;
            }
        }
        if (!a) return std::nullopt;
        std::optional<std::size_t> s;
        std::optional<std::size_t> found;
        std::size_t cur = last;
        for (std::size_t guard = 0; guard <= r.size(); ++guard) {
            // s is the first point from last onward within upem / 4 of the extremum's height. A
            // steep step from s (dy at least 6 and dx no more than 20 dy) drops it, and a step of
            // at least upem / 25 away from a's side ends the search at n.
            if (!s && std::abs(std::int64_t{r.y(cur)} - best_y) <= upem / 4) s = cur;
            const std::size_t n = r.next(cur);
            if (s) {
                const std::int64_t dy = std::abs(std::int64_t{r.y(n)} - r.y(*s));
                const std::int64_t dx = std::abs(std::int64_t{r.x(n)} - r.x(*s));
                if (dy >= 6 && dx <= 20 * dy) {
                    s.reset();
                } else if ((r.x(n) > r.x(*s)) == (*a < r.x(b)) && dx >= upem / 25) {
                    found = n;
                    break;
                }
            }
            // The search stops on coming back to first, and the guard bounds it to one lap plus a
            // step.
            if (n == first) break;
            cur = n;
        }
        if (found && s) {
            const std::size_t n = *found;
            const bool wide = std::abs(std::int64_t{r.x(stop_fwd)} - r.x(*s)) <=
                              20 * std::abs(std::int64_t{r.y(stop_fwd)} - best_y);
            std::optional<std::size_t> joined;
            // The run extends past n over points within 6 units of s's height, or without that
            // limit when wide holds, up to first at most.
            if (n != first) {
                for (std::size_t m = r.next(n), guard = 0; guard < r.size(); m = r.next(m), ++guard) {
                    if (!(std::abs(std::int64_t{r.y(m)} - r.y(*s)) < 6 || wide)) break;
                    joined = m;
                    if (m == first) break;
                }
            }
            // The measured height becomes s's height, and the run now spans s to the last joined
            // point.
            run_first = *s;
            run_last = joined.value_or(n);
            best_y = r.y(*s);
            auto [f1, l1] = on_points(*s, n);
            on_first = on_points(*s, run_last).first;
            on_last = joined ? joined : l1;
            (void)f1;
        }
    }
    bool round;
    // On-curve ends more than upem / 14 apart (71 for upem 1000) make the run flat; otherwise an
    // off-curve end of the run makes it round.
    if (on_first && on_last && std::abs(std::int64_t{r.x(*on_first)} - r.x(*on_last)) > upem / 14) round = false;
    else round = !r.on(run_first) || !r.on(run_last);
    if (trace) {
        log::write(log::Level::Trace, kTarget,
                   trace::format("[BLUE_ROUND] ch={} round={} best_x={} best_y={} on_first={} on_last={} seg_first={} "
                               "seg_last={} on_curve={}",
                               cname, round, r.x(b), best_y, on_first ? std::int64_t(*on_first) : -1,
                               on_last ? std::int64_t(*on_last) : -1, run_first, run_last, r.on(b)));
    }
    // Flag 0x4 rejects round characters from this string.
    if ((flags & 0x4) && round) return std::nullopt;
    if (tracing()) {
        log::write(log::Level::Trace, kTarget, trace::format("[BLUE_METRIC] ch={} round={} y={}",
                                                           static_cast<std::uint32_t>(ch), round, best_y));
    }
    return Measured{best_y, round};
}

std::optional<GlyphOutline> blue_outline(const tables::FontData& face, char32_t ch, bool glyf_only) {
    const std::uint32_t g = coverage_glyph(face.cmap, ch);
    if (g == 0) return std::nullopt;
    // glyf_only rejects any face that has CFF or CFF2 data.
    if (glyf_only && (face.cff || face.cff2)) return std::nullopt;
    auto o = outline_of(face, g);
    if (!o || o->points.size() < 3 || o->end_points.empty()) return std::nullopt;
    return o;
}

void latin_blues(const tables::FontData& face, AfLatinMetrics& m, const styles::StyleRecord& style) {
    auto& zones = m.axis[1].blues;
    for (const auto& bs : style.blues) {
        std::vector<std::int32_t> flats, rounds;
        std::int32_t highest = 0, lowest = 0;
        for (const char32_t ch : bs.chars) {
            const auto o = blue_outline(face, ch, false);
            if (!o) continue;
            const auto r = measure_char(*o, bs.flags, m.units_per_em, ch, highest, lowest);
            if (!r) continue;
            (r->round ? rounds : flats).push_back(r->y);
        }
        // A string whose characters all failed gives no zone.
        if (flats.empty() && rounds.empty()) continue;
        const bool top = (bs.flags & 0x3) != 0;
        BlueZone z;
        if (rounds.empty()) {
            z.ref.org = z.shoot.org = median(flats);
        } else if (flats.empty()) {
            z.ref.org = z.shoot.org = median(rounds);
        } else {
            z.ref.org = median(flats);
            z.shoot.org = median(rounds);
            // An overshoot on the inner side of the reference collapses both to their mean: a top
            // zone with ref 700 and shoot 690 gives 695.
            if (top ? z.shoot.org < z.ref.org : z.shoot.org > z.ref.org) {
                z.ref.org = z.shoot.org = static_cast<std::int32_t>((std::int64_t{z.ref.org} + z.shoot.org) / 2);
            }
        }
        if (tracing()) {
            log::write(log::Level::Trace, kTarget,
                       trace::format("[BLUE_FINAL] entry={} flats={} rounds={} ref_idx={} shoot_idx={} ref={} shoot={}",
                                   zones.size(), flats.size(), rounds.size(), flats.size() / 2, rounds.size() / 2,
                                   z.ref.org, z.shoot.org));
        }
        z.highest = highest;
        z.lowest = lowest;
        z.flags = zone_flags(bs.flags);
        zones.push_back(z);
    }
    m.axis[1].blue_count = zones.size();
    if (zones.size() < 2) return;
    // Top zones are compared by their reference line, the others by their
    // overshoot; a zone reaching above the next one in that order is cut.
    auto upper = [](const BlueZone& z) { return (z.flags & 0x6) != 0; };
    std::vector<std::size_t> order(zones.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // upper reads the bits zone_flags moved up from the string's top bits, so it matches top.
    auto key = [&](std::size_t i) { return upper(zones[i]) ? zones[i].ref.org : zones[i].shoot.org; };
    for (std::size_t i = 1; i < order.size(); ++i) {
        // Insertion sort is stable, so zones with equal keys keep their string order.
        for (std::size_t j = i; j > 0 && key(order[j]) < key(order[j - 1]); --j) std::swap(order[j], order[j - 1]);
    }
    auto edge = [&](std::size_t i) -> std::int32_t& { return upper(zones[i]) ? zones[i].shoot.org : zones[i].ref.org; };
    for (std::size_t i = 0; i + 1 < order.size(); ++i) {
        // Each zone is compared only with its immediate successor in that order.
        if (edge(order[i]) > edge(order[i + 1])) edge(order[i]) = edge(order[i + 1]);
    }
}

void cjk_blues(const tables::FontData& face, AfLatinMetrics& m, const styles::StyleRecord& style) {
    auto& zones = m.axis[1].blues;
    for (const auto& bs : style.blues) {
        // Strings with flag 0x2 are skipped, and flag 0x1 marks a top string.
        if (bs.flags & 0x2) continue;
        const bool top = (bs.flags & 0x1) != 0;
        std::vector<std::int32_t> fills, flats;
        bool after_separator = false;
        for (const char32_t ch : bs.chars) {
            // Characters before the separator are fills, and those after it are flats.
            if (ch == styles::kBlueSeparator) {
                after_separator = true;
                continue;
            }
            const auto o = blue_outline(face, ch, true);
            if (!o) continue;
            std::optional<std::int32_t> value;
            std::size_t start = 0;
            for (const auto e16 : o->end_points) {
                const std::size_t end = e16;
                if (end >= o->points.size() || end < start) break;
                if (end > start) {
                    for (std::size_t i = start; i <= end; ++i) {
                        const std::int32_t y = o->points[i].y;
                        // Per character, the extreme y over contours with more than one point.
                        if (!value || (top ? y > *value : y < *value)) value = y;
                    }
                }
                start = end + 1;
            }
            if (value) (after_separator ? flats : fills).push_back(*value);
        }
        if (fills.empty() && flats.empty()) continue;
        BlueZone z;
        if (flats.empty()) {
            z.ref.org = z.shoot.org = median(fills);
        } else if (fills.empty()) {
            z.ref.org = z.shoot.org = median(flats);
        } else {
            const std::int32_t fill = median(fills), flat = median(flats);
            // A flat median beyond the fill median on the outer side collapses both to their mean;
            // otherwise fill is the reference and flat the overshoot. Example: a top zone with
            // fill 800 and flat 820 gives 810.
            if (fill != flat && ((top && flat > fill) || (!top && flat < fill))) {
                z.ref.org = z.shoot.org = static_cast<std::int32_t>((std::int64_t{fill} + flat) / 2);
            } else {
                z.ref.org = fill;
                z.shoot.org = flat;
            }
        }
        // Only the top bit is kept, moved to bit 1.
        z.flags = (bs.flags & 0x1) << 1;
        zones.push_back(z);
    }
    m.axis[1].blue_count = zones.size();
}

}  // namespace

AfLatinMetrics measure_style(const tables::FontData& face, std::size_t style, std::span<const std::uint8_t> non_base,
                             std::span<const std::uint8_t> digits) {
    // The record index is clamped to the last style, while m.style keeps the value passed in.
    const auto& rec = styles::kStyles[std::min(style, styles::kStyleCount - 1)];
    AfLatinMetrics m;
    m.style = style;
    m.units_per_em = face.head.units_per_em;
    m.non_base.assign(non_base.begin(), non_base.end());
    m.digits.assign(digits.begin(), digits.end());
    m.cjk = styles::uses_cjk_writing_system(rec.tag);
    m.script_flag = styles::has_script_flag(rec.tag);
    std::optional<std::uint16_t> digit_advance;
    m.digits_have_same_width = true;
    // Digits the cmap does not map are skipped, so with fewer than two present,
    // digits_have_same_width stays true.
    for (char32_t c = U'0'; c <= U'9'; ++c) {
        const std::uint32_t g = face.cmap.char_index(c).value_or(0);
        if (g == 0) continue;
        const std::uint16_t adv = hmtx_advance(face, g);
        if (digit_advance && *digit_advance != adv) m.digits_have_same_width = false;
        digit_advance = adv;
    }
    m.fixed_pitch = face.post && face.post->is_fixed_pitch != 0;
    m.accent_classes = std::make_shared<const std::vector<std::uint32_t>>(
        accents::glyph_class_map(face.cmap, face.maxp.num_glyphs));
    measure_widths(face, m, rec.tag);
    if (styles::has_cjk_blue_zones(rec.tag)) cjk_blues(face, m, rec);
    else if (!styles::has_no_blue_zones(rec.tag)) latin_blues(face, m, rec);
    return m;
}

std::shared_ptr<const AfLatinMetrics> get_metrics_for_style(const globals::FaceGlobals& g, std::size_t style,
                                                            std::int32_t x_scale, std::int32_t y_scale) {
    g.ensure_coverage();
    // Returns null when coverage is absent or the style is out of range.
    if (!g.coverage->has_value() || style >= globals::kStyleCount) return nullptr;
    // The first call for a style fixes its record, and later calls return it as held, whatever
    // scales they pass.
    if (auto held = (*g.metrics)[style]) return held;
    AfLatinMetrics m;
    if (g.font_data) {
        m = measure_style(*g.font_data, style, (*g.coverage)->non_base, (*g.coverage)->digit);
    } else {
        // Without font data the record carries only the style and the coverage arrays: no widths
        // and no zones.
        m.style = style;
        m.non_base = (*g.coverage)->non_base;
        m.digits = (*g.coverage)->digit;
    }
    if (m.cjk) {
        cjk::scale_axis(m.axis[0], x_scale);
        cjk::scale_axis(m.axis[1], y_scale);
    } else {
        const std::uint32_t limit = *g.x_height_increase_limit;
        std::uint32_t ppem = 0;
        if (limit != 0) {
            // Taking x_scale as a 16.16 factor into 26.6, >> 22 divides by 65536 and by 64,
            // rounding to nearest: upem 2048 with x_scale 32768 gives 16 ppem.
            const std::int64_t p = (std::int64_t{m.units_per_em} * x_scale + (std::int64_t{1} << 21)) >> 22;
            ppem = static_cast<std::uint32_t>(std::clamp<std::int64_t>(p, 0, UINT32_MAX));
        }
        // ppem stays 0 when the limit is 0.
        m.axis[1].org_scale = latin::metrics_scale_dim_with_increase_x_height(m, x_scale, y_scale, limit, ppem);
        m.axis[0].org_scale = x_scale;
    }
    auto shared = std::make_shared<const AfLatinMetrics>(std::move(m));
    (*g.metrics)[style] = shared;
    return shared;
}

}  // namespace lettrine::autohint::metrics
