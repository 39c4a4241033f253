/*
 * Decodes TrueType outlines from glyf bytes found through loca, optionally moved by gvar deltas
 * and scaled. load_glyph_inner is the entry: it installs a component budget on the outermost call,
 * locates the glyph's bytes, and hands them to load_simple for a non-negative contour count or to
 * load_composite otherwise. load_composite parses the component records and applies variation to
 * their offsets. It then loads each component through load_glyph_inner with depth one higher and
 * the same budget pointer, and transforms, offsets and appends the child points. Simple glyphs are
 * varied before scaling, so a composite parent can rescale their recorded variation_points.
 */
#include "lettrine/tt/glyf.hpp"

#include "lettrine/be_reader.hpp"
#include "lettrine/fixed.hpp"

#include <algorithm>
#include <string>

namespace lettrine::tt::glyf {

// Replaces the box with the extremes of the points, seeded from the first point; with no points
// the box is left as it was.
void fit_box_to_points(GlyphOutline& outline) noexcept {
    if (outline.points.empty()) return;
    outline.x_min = outline.x_max = outline.points[0].x;
    outline.y_min = outline.y_max = outline.points[0].y;
    for (const auto& p : outline.points) {
        outline.x_min = std::min(outline.x_min, p.x);
        outline.x_max = std::max(outline.x_max, p.x);
        outline.y_min = std::min(outline.y_min, p.y);
        outline.y_max = std::max(outline.y_max, p.y);
    }
}

namespace {

using be_reader::BeReader;
using error::FontError;
using error::FontResult;
using fixed::mul_fix;
using fixed::wrap32;

std::unexpected<FontError> outline_error(const char* message) {
    return std::unexpected(FontError(FontError::Kind::InvalidGlyphOutline, message));
}

// Sums and shifts of coordinates wrap like the 32-bit values they are; a
// hostile glyph must not reach signed overflow.
using fixed::wrap_add;
using fixed::wrap_shl32;
// Rounds a 16.16 value to the nearest integer with halves going up: 0x18000 (1.5) gives 2 and
// -0x18000 gives -1. The 64-bit sum keeps the added 0x8000 from overflowing.
std::int32_t round16(std::int32_t d) noexcept { return static_cast<std::int32_t>((std::int64_t{d} + 0x8000) >> 16); }

constexpr std::uint16_t kArg1And2AreWords = 0x0001;
constexpr std::uint16_t kArgsAreXyValues = 0x0002;
constexpr std::uint16_t kRoundXyToGrid = 0x0004;
constexpr std::uint16_t kWeHaveAScale = 0x0008;
constexpr std::uint16_t kMoreComponents = 0x0020;
constexpr std::uint16_t kWeHaveAnXAndYScale = 0x0040;
constexpr std::uint16_t kWeHaveATwoByTwo = 0x0080;
constexpr std::uint16_t kWeHaveInstructions = 0x0100;
constexpr std::uint16_t kUseMyMetrics = 0x0200;
constexpr std::uint16_t kOverlapCompound = 0x0400;

// A half-open byte range [start, end) within glyf; start == end marks a glyph with no outline.
struct GlyphRange {
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// The glyph's extent in glyf; an empty range for a glyph without data.
FontResult<GlyphRange> locate(std::span<const std::uint8_t> glyf, std::span<const std::uint8_t> loca,
                              std::uint16_t loca_format, std::uint16_t gid, std::uint8_t depth) {
    // Entry gid and the next one bound the glyph. The long format holds 32-bit byte offsets and
    // the short one 16-bit offsets that are doubled, so either format needs gid + 2 entries.
    const BeReader l(loca);
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    std::uint64_t entries = 0;
    bool ok = false;
    if (loca_format != 0) {
        ok = l.covers(0, 4 * std::uint64_t{gid} + 8);
        if (ok) start = l.u32_in(4 * std::uint64_t{gid}), end = l.u32_in(4 * std::uint64_t{gid} + 4);
        entries = loca.size() / 4;
    } else {
        ok = l.covers(0, 2 * std::uint64_t{gid} + 4);
        if (ok) start = 2 * std::uint64_t{l.u16_in(2 * std::uint64_t{gid})}, end = 2 * std::uint64_t{l.u16_in(2 * std::uint64_t{gid} + 2)};
        entries = loca.size() / 2;
    }
    // A missing entry is the caller's bad argument at depth 0, but a malformed composite when a
    // component names it.
    if (!ok) {
        if (depth == 0) return std::unexpected(FontError(FontError::Kind::InvalidArgument, "loca: glyph index out of range"));
        return error::fail(FontError::Kind::InvalidGlyphComposite);
    }
    // Offsets are compared against at most 0xFFFFFFFF, the largest value a loca entry can hold.
    const std::uint64_t limit = std::min<std::uint64_t>(glyf.size(), 0xFFFFFFFFu);
    if (start > limit) return GlyphRange{};
    // An end past glyf is tolerated only for the last glyph, where entries equals gid + 2, and is
    // then clipped. With 5 long entries, glyph 3 ending at 1200 in a 1000-byte glyf becomes
    // [start, 1000); any other glyph becomes empty.
    if (end > limit) {
        if (entries != std::uint64_t{gid} + 2) return GlyphRange{};
        end = glyf.size();
    }
    // A reversed pair runs to the limit instead, which is empty when start already sits there.
    if (end < start) end = limit;
    if (end == start) return GlyphRange{};
    if (start > glyf.size() || end - start > glyf.size() - start) return outline_error("glyf: data out of range");
    // Ten bytes hold the contour count and the four bounding-box values that every glyph reads
    // unchecked.
    if (end - start < 10) return outline_error("glyf: glyph too short");
    return GlyphRange{start, end};
}

FontResult<GlyphOutline> load_simple(const BeReader& r, std::int16_t n, std::uint16_t gid,
                                     const hmtx::HmtxTable& hmtx, const GlyfLoadContext& ctx) {
    const std::uint64_t contours = static_cast<std::uint64_t>(n);
    // The check spans the 10-byte header, n end-point indices and the instruction length, so the
    // unchecked reads of those stay inside.
    if (!r.covers(0, 12 + 2 * contours)) return outline_error("glyf: end_pts overflow");
    GlyphOutline out;
    out.end_points.reserve(contours);
    for (std::uint64_t c = 0; c < contours; ++c) {
        const std::uint16_t e = r.u16_in(10 + 2 * c);
        // End points must rise strictly, so the last one plus one is the point count; with no
        // contours there are no points.
        if (c > 0 && e <= out.end_points.back()) {
            return outline_error("glyf: contour endpoints are not strictly increasing");
        }
        out.end_points.push_back(e);
    }
    const std::uint64_t point_count = contours == 0 ? 0 : std::uint64_t{out.end_points.back()} + 1;
    std::uint64_t at = 10 + 2 * contours;
    const std::uint16_t ins_len = r.u16_in(at);
    at += 2;
    auto ins = r.slice(at, ins_len);
    if (!ins) return outline_error("glyf: simple instructions overflow");
    out.instructions.assign(ins->begin(), ins->end());
    at += ins_len;

    std::vector<std::uint8_t> flags;
    flags.reserve(point_count);
    // A flag with bit 0x08 is followed by a count of extra copies: with 5 points, flags 0x09 then
    // 3 yield four flags. A count that would pass the point count is refused, so the loop ends
    // exactly at point_count.
    while (flags.size() < point_count) {
        auto f = r.u8(at++);
        if (!f) return outline_error("glyf: flags overflow");
        flags.push_back(*f);
        if (*f & 0x08) {
            auto count = r.u8(at++);
            if (!count) return outline_error("glyf: repeat count overflow");
            if (flags.size() + *count > point_count) return outline_error("glyf: repeat count exceeds point count");
            flags.insert(flags.end(), *count, *f);
        }
    }
    out.points.resize(point_count);
    std::int32_t pos = 0;
    // Each x is a delta from the previous one. Bit 0x02 means one unsigned byte whose sign is set
    // by bit 0x10, added when set and subtracted when clear. Without 0x02, bit 0x10 repeats the
    // previous x and its absence means a signed 16-bit delta. A byte of 5 under flag 0x02 alone
    // moves x by -5.
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::uint8_t f = flags[i];
        if (f & 0x02) {
            auto d = r.u8(at++);
            if (!d) return outline_error("glyf: x short overflow");
            pos = wrap_add(pos, (f & 0x10) ? std::int32_t{*d} : -std::int32_t{*d});
        } else if (!(f & 0x10)) {
            auto d = r.i16(at);
            if (!d) return outline_error("glyf: x long overflow");
            at += 2;
            pos = wrap_add(pos, *d);
        }
        out.points[i].x = pos;
    }
    pos = 0;
    // The y deltas follow all x deltas and use bits 0x04 and 0x20 the same way.
    for (std::size_t i = 0; i < flags.size(); ++i) {
        const std::uint8_t f = flags[i];
        if (f & 0x04) {
            auto d = r.u8(at++);
            if (!d) return outline_error("glyf: y short overflow");
            pos = wrap_add(pos, (f & 0x20) ? std::int32_t{*d} : -std::int32_t{*d});
        } else if (!(f & 0x20)) {
            auto d = r.i16(at);
            if (!d) return outline_error("glyf: y long overflow");
            at += 2;
            pos = wrap_add(pos, *d);
        }
        out.points[i].y = pos;
        out.points[i].flags = f;
        out.points[i].on_curve = (f & 1) != 0;
    }
    // The box is taken from the glyph header as stored, not from the points; only a variation
    // refits it.
    out.x_min = r.i16_in(2);
    out.y_min = r.i16_in(4);
    out.x_max = r.i16_in(6);
    out.y_max = r.i16_in(8);
    out.base_x_min = out.x_min;
    out.base_y_max = out.y_max;
    out.lsb = hmtx_lsb(hmtx, gid);
    // Bit 0x40 of the first flag marks overlapping contours and is kept as that bit.
    out.overlap = flags.empty() ? 0 : (flags[0] & 0x40);
    out.contour_count = static_cast<std::uint16_t>(contours);
    // Variation runs on font units before scaling, so its deltas and the variation_points it
    // records do not depend on the scale.
    if (ctx.gvar != nullptr) {
        auto varied = apply_simple_variation(gid, std::move(out), *ctx.gvar, ctx.coords);
        if (!varied) return std::unexpected(varied.error());
        out = std::move(*varied);
    }
    // Both paths give values in the same units. The precise one scales the coordinate taken 64
    // times larger and rounds the result back to nearest with +32 and a shift by 6.
    if (ctx.scale) {
        for (auto& p : out.points) {
            if (ctx.precise) {
                p.x = static_cast<std::int32_t>((std::int64_t{mul_fix(wrap_shl32(p.x, 6), ctx.x_scale)} + 32) >> 6);
                p.y = static_cast<std::int32_t>((std::int64_t{mul_fix(wrap_shl32(p.y, 6), ctx.y_scale)} + 32) >> 6);
            } else {
                p.x = mul_fix(p.x, ctx.x_scale);
                p.y = mul_fix(p.y, ctx.y_scale);
            }
        }
    }
    return out;
}

FontResult<GlyphOutline> load_composite(const BeReader& r, std::span<const std::uint8_t> glyf,
                                        std::span<const std::uint8_t> loca, std::uint16_t loca_format,
                                        std::uint16_t gid, const hmtx::HmtxTable& hmtx, const GlyfLoadContext& ctx) {
    // The records are parsed from the whole glyph's bytes; after is the offset just past the last
    // record, where the instruction length sits.
    auto parsed = parse_composite_components(r.bytes());
    if (!parsed) return std::unexpected(parsed.error());
    auto& [have_instructions, after, components] = *parsed;
    // gvar moves the component offsets here, before any child is loaded; each child load applies
    // its own variation.
    if (ctx.gvar != nullptr) {
        auto ok = apply_composite_variation(gid, components, *ctx.gvar, ctx.coords);
        if (!ok) return std::unexpected(ok.error());
    }
    // Children copy the parent's context, including the budget pointer, so every component in the
    // whole tree draws on one count.
    GlyfLoadContext child = ctx;
    child.depth = static_cast<std::uint8_t>(ctx.depth + 1);

    GlyphOutline out;
    std::uint64_t contours = 0;
    std::int32_t last_x_min = 0;
    std::int32_t last_lsb = 0;
    for (const auto& c : components) {
        // A zero budget fails the whole glyph, bounding the work of a composite that names the
        // same children many times.
        if (*ctx.component_budget == 0) return error::fail(FontError::Kind::InvalidGlyphComposite);
        --*ctx.component_budget;
        auto loaded = load_glyph_inner(glyf, loca, loca_format, c.glyph_index, hmtx, child);
        if (!loaded) return std::unexpected(loaded.error());
        GlyphOutline& comp = *loaded;
        // When scaling, a varied child carries unscaled 26.6 coordinates. Scaling those here and
        // rounding back by 64 replaces the child's scaled points with values taken from the finer
        // varied coordinates.
        const bool from_variation = ctx.scale && comp.variation_points.has_value();
        for (std::size_t i = 0; i < comp.points.size(); ++i) {
            std::int32_t x = comp.points[i].x;
            std::int32_t y = comp.points[i].y;
            if (from_variation && i < comp.variation_points->size()) {
                const auto [vx, vy] = (*comp.variation_points)[i];
                x = static_cast<std::int32_t>((std::int64_t{mul_fix(vx, ctx.x_scale)} + 32) >> 6);
                y = static_cast<std::int32_t>((std::int64_t{mul_fix(vy, ctx.y_scale)} + 32) >> 6);
            }
            // The component matrix is 16.16: x' = xx·x + xy·y and y' = yx·x + yy·y, each product
            // through mul_fix and the sum wrapping.
            comp.points[i].x = wrap_add(mul_fix(c.xx, x), mul_fix(c.xy, y));
            comp.points[i].y = wrap_add(mul_fix(c.yx, x), mul_fix(c.yy, y));
        }
        std::int32_t dx = 0;
        std::int32_t dy = 0;
        // Offset arguments are scaled with the outline when scaling; otherwise they pass through
        // component_xy_offset for optional grid rounding.
        if (c.args_are_xy_values) {
            if (ctx.scale) {
                dx = mul_fix(c.argument1, ctx.x_scale);
                dy = mul_fix(c.argument2, ctx.y_scale);
            } else {
                std::tie(dx, dy) = component_xy_offset(c, ctx.round_to_grid, ctx.round_x_scale, ctx.round_y_scale);
            }
        } else {
            // Point matching: argument1 indexes the points appended so far and argument2 the
            // child's transformed points. The offset puts the child point onto the parent point,
            // so parent (100, 0) and child (10, 0) give dx 90.
            const auto parent_at = static_cast<std::uint32_t>(c.argument1);
            const auto child_at = static_cast<std::uint32_t>(c.argument2);
            if (parent_at >= out.points.size() || child_at >= comp.points.size()) {
                return error::fail(FontError::Kind::InvalidGlyphComposite);
            }
            dx = wrap32(std::int64_t{out.points[parent_at].x} - comp.points[child_at].x);
            dy = wrap32(std::int64_t{out.points[parent_at].y} - comp.points[child_at].y);
        }
        // End points are 16-bit, so the merged outline stays below 65536 points and at most 0xFFFF
        // contours.
        if (out.points.size() + comp.points.size() >= 65536 || contours + comp.contour_count > 0xFFFF) {
            return error::fail(FontError::Kind::ArrayAllocationTooLarge);
        }
        const auto base = static_cast<std::uint32_t>(out.points.size());
        for (auto p : comp.points) {
            p.x = wrap_add(p.x, dx);
            p.y = wrap_add(p.y, dy);
            out.points.push_back(p);
        }
        // Child end points are shifted by the number of points already present so they index the
        // merged list.
        for (std::uint16_t e : comp.end_points) out.end_points.push_back(static_cast<std::uint16_t>(e + base));
        contours += comp.contour_count;
        last_x_min = comp.x_min;
        last_lsb = comp.lsb;
    }
    // Instructions are read only when asked for, when the components produced points, and when the
    // last record's flag says they follow.
    if (ctx.load_instructions && !out.points.empty() && have_instructions) {
        auto len = r.u16(after);
        if (!len) return outline_error("glyf: composite instruction length overflow");
        auto ins = r.slice(after + 2, *len);
        if (!ins) return outline_error("glyf: composite instructions overflow");
        out.instructions.assign(ins->begin(), ins->end());
    }
    // parse_composite_components either fails or returns at least one record, so front() exists.
    // Its overlap flag is mapped onto the simple-glyph bit 0x40.
    out.overlap = (components.front().flags & kOverlapCompound) ? 0x40 : 0;
    out.components = std::move(components);
    // x_min and lsb come from the last component loaded; the other box values are the composite's
    // own header values.
    out.x_min = last_x_min;
    out.lsb = last_lsb;
    out.y_min = r.i16_in(4);
    out.x_max = r.i16_in(6);
    out.y_max = r.i16_in(8);
    out.base_x_min = r.i16_in(2);
    out.base_y_max = out.y_max;
    out.contour_count = static_cast<std::uint16_t>(contours);
    out.is_composite = true;
    return out;
}

}  // namespace

// Glyphs covered by the metrics get their pair's lsb, and later ones index the trailing bearing
// array. With 3 metrics and 2 bearings, glyph 4 reads left_side_bearings[1] and glyph 5 gets 0.
std::int32_t hmtx_lsb(const hmtx::HmtxTable& hmtx, std::uint32_t glyph) noexcept {
    if (glyph < hmtx.metrics.size()) return hmtx.metrics[glyph].lsb;
    const std::uint64_t rest = glyph - hmtx.metrics.size();
    if (rest < hmtx.left_side_bearings.size()) return hmtx.left_side_bearings[rest];
    return 0;
}

FontResult<GlyphOutline> load_glyph_inner(std::span<const std::uint8_t> glyf, std::span<const std::uint8_t> loca,
                                          std::uint16_t loca_format, std::uint16_t glyph_index,
                                          const hmtx::HmtxTable& hmtx, const GlyfLoadContext& ctx) {
    // Depth grows by one per composite level, so this bounds the recursion.
    if (ctx.depth > kMaxComponentDepth) return outline_error("glyf: composite recursion too deep");
    // The outermost call has no budget: it makes one on its own frame and re-enters. Every nested
    // load returns before that frame ends.
    if (ctx.component_budget == nullptr) {
        std::uint32_t budget = kComponentLoadBudget;
        GlyfLoadContext own = ctx;
        own.component_budget = &budget;
        return load_glyph_inner(glyf, loca, loca_format, glyph_index, hmtx, own);
    }
    auto range = locate(glyf, loca, loca_format, glyph_index, ctx.depth);
    if (!range) return std::unexpected(range.error());
    if (range->end == range->start) return GlyphOutline{};
    // The reader covers only this glyph's bytes, so the offsets in load_simple and load_composite
    // count from the glyph's start.
    const BeReader r(glyf.subspan(range->start, range->end - range->start));
    const std::int16_t n = r.i16_in(0);
    // A non-negative contour count marks a simple glyph and a negative one a composite.
    if (n >= 0) return load_simple(r, n, glyph_index, hmtx, ctx);
    return load_composite(r, glyf, loca, loca_format, glyph_index, hmtx, ctx);
}

FontResult<std::tuple<bool, std::size_t, std::vector<CompositeComponent>>> parse_composite_components(
    std::span<const std::uint8_t> glyph) {
    const BeReader r(glyph);
    std::vector<CompositeComponent> out;
    // Records start after the 10-byte header. Each is flags, glyph index, two arguments of 2 or 4
    // bytes, and 0, 2, 4 or 8 bytes of scale; the loop runs while a record's flags carry
    // kMoreComponents.
    std::uint64_t at = 10;
    std::uint16_t flags = 0;
    do {
        if (!r.covers(at, 4)) return outline_error("glyf: composite header overflow");
        flags = r.u16_in(at);
        const std::uint64_t args = (flags & kArg1And2AreWords) ? 4 : 2;
        // Only one scale form is read: the single scale takes precedence over the x/y pair, and
        // the pair over the 2×2.
        const std::uint64_t scale = (flags & kWeHaveAScale)         ? 2
                                    : (flags & kWeHaveAnXAndYScale) ? 4
                                    : (flags & kWeHaveATwoByTwo)    ? 8
                                                                    : 0;
        if (!r.covers(at, 4 + args + scale)) return outline_error("glyf: composite component overflow");
        CompositeComponent c;
        c.flags = flags;
        c.glyph_index = r.u16_in(at + 2);
        at += 4;
        // Word arguments are signed. Byte arguments are signed offsets with kArgsAreXyValues and
        // unsigned point indices without it.
        if (flags & kArg1And2AreWords) {
            c.argument1 = r.i16_in(at);
            c.argument2 = r.i16_in(at + 2);
        } else if (flags & kArgsAreXyValues) {
            c.argument1 = static_cast<std::int8_t>(r.u8_in(at));
            c.argument2 = static_cast<std::int8_t>(r.u8_in(at + 1));
        } else {
            c.argument1 = r.u8_in(at);
            c.argument2 = r.u8_in(at + 1);
        }
        at += args;
        // Shifting an F2DOT14 left by 2 makes it 16.16: 0x4000 (1.0) becomes 0x10000.
        auto f2dot14 = [&](std::uint64_t o) { return wrap_shl32(r.i16_in(o), 2); };
        if (flags & kWeHaveAScale) {
            c.xx = c.yy = f2dot14(at);
        } else if (flags & kWeHaveAnXAndYScale) {
            c.xx = f2dot14(at);
            c.yy = f2dot14(at + 2);
        } else if (flags & kWeHaveATwoByTwo) {
            c.xx = f2dot14(at);
            c.yx = f2dot14(at + 2);
            c.xy = f2dot14(at + 4);
            c.yy = f2dot14(at + 6);
        }
        at += scale;
        c.args_are_xy_values = (flags & kArgsAreXyValues) != 0;
        c.round_xy_to_grid = (flags & kRoundXyToGrid) != 0;
        c.use_my_metrics = (flags & kUseMyMetrics) != 0;
        out.push_back(c);
    } while (flags & kMoreComponents);
    // The instructions flag is taken from the last record, and at is then the offset just past it.
    return std::tuple{(flags & kWeHaveInstructions) != 0, static_cast<std::size_t>(at), std::move(out)};
}

std::pair<std::int32_t, std::int32_t> component_xy_offset(const CompositeComponent& c, bool round_to_grid,
                                                          std::int32_t round_x_scale, std::int32_t round_y_scale) {
    // Arguments are returned unchanged unless both the component and the caller ask for grid
    // rounding.
    if (!c.round_xy_to_grid || !round_to_grid) return {c.argument1, c.argument2};
    auto snap = [](std::int32_t arg, std::int32_t scale) {
        // The offset is scaled, raised by 32 and passed to pix_floor, then divided by the same
        // scale so the result is back in the argument's units.
        const std::int32_t v = wrap_add(mul_fix(arg, scale), 32);
        return fixed::div_fix(fixed::pix_floor(v), scale);
    };
    return {snap(c.argument1, round_x_scale), snap(c.argument2, round_y_scale)};
}

FontResult<GlyphOutline> apply_simple_variation(std::uint16_t glyph_index, GlyphOutline outline,
                                                const gvar::GvarTable& gvar, std::span<const std::int32_t> coords) {
    std::vector<gvar::FixedPoint> reference;
    reference.reserve(outline.points.size());
    // The outline's points in 16.16 and its end points are passed to gvar as the reference
    // outline.
    for (const auto& p : outline.points) reference.push_back({wrap_shl32(p.x, 16), wrap_shl32(p.y, 16)});
    const gvar::InferenceOutline ref{reference, outline.end_points};
    // The count includes the four phantom points gvar adds after the outline; deltas past the
    // outline's own points are not applied.
    auto deltas = gvar.glyph_deltas_fixed_inner(glyph_index, outline.points.size() + 4, coords, &ref);
    if (!deltas) return std::unexpected(deltas.error());
    // A glyph without deltas comes back unchanged, with no variation_points.
    if (!*deltas) return outline;
    const auto& d = **deltas;
    const std::size_t n = std::min(d.size(), outline.points.size());
    std::vector<std::pair<std::int32_t, std::int32_t>> varied(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto& p = outline.points[i];
        // Each variation point is the coordinate in 26.6 plus its delta turned from 16.16 to 26.6
        // with rounding. A delta of 0x18000 (1.5) adds (0x18000 + 0x200) >> 10 = 96, while the
        // integer point moves by round16 of it, 2.
        varied[i] = {wrap_add(wrap_shl32(p.x, 6), static_cast<std::int32_t>((std::int64_t{d[i].x} + 0x200) >> 10)),
                     wrap_add(wrap_shl32(p.y, 6), static_cast<std::int32_t>((std::int64_t{d[i].y} + 0x200) >> 10))};
        p.x = wrap_add(p.x, round16(d[i].x));
        p.y = wrap_add(p.y, round16(d[i].y));
    }
    outline.variation_points = std::move(varied);
    // With no points the box is zeroed, since fit_box_to_points leaves an empty outline's box
    // untouched.
    if (outline.points.empty()) {
        outline.x_min = outline.y_min = outline.x_max = outline.y_max = 0;
        outline.base_x_min = 0;
    }
    fit_box_to_points(outline);
    return outline;
}

FontResult<void> apply_composite_variation(std::uint16_t glyph_index, std::vector<CompositeComponent>& components,
                                           const gvar::GvarTable& gvar, std::span<const std::int32_t> coords) {
    // Each component becomes one reference point at its two arguments and a contour of its own, so
    // gvar sees one point per component.
    std::vector<gvar::FixedPoint> reference;
    std::vector<std::uint16_t> ends;
    reference.reserve(components.size());
    ends.reserve(components.size());
    for (std::size_t i = 0; i < components.size(); ++i) {
        reference.push_back({wrap_shl32(components[i].argument1, 16), wrap_shl32(components[i].argument2, 16)});
        ends.push_back(static_cast<std::uint16_t>(std::min<std::size_t>(i, 0xFFFF)));
    }
    const gvar::InferenceOutline ref{reference, ends};
    auto deltas = gvar.glyph_deltas_fixed_inner(glyph_index, components.size() + 4, coords, &ref);
    if (!deltas) return std::unexpected(deltas.error());
    if (!*deltas) return {};
    const auto& d = **deltas;
    const std::size_t n = std::min(d.size(), components.size());
    for (std::size_t i = 0; i < n; ++i) {
        auto& c = components[i];
        // Point-matching arguments are point indices, so their deltas are dropped.
        if (!c.args_are_xy_values) continue;
        c.argument1 = wrap_add(c.argument1, round16(d[i].x));
        c.argument2 = wrap_add(c.argument2, round16(d[i].y));
    }
    return {};
}

}  // namespace lettrine::tt::glyf
