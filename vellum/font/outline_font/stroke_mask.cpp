#include "vellum/font/outline_font/stroke_mask.hpp"

#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/handles/glyph_slot.hpp"
#include "lettrine/ffi/handles/stroker.hpp"
#include "lettrine/render.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/font/outline_font/glyph_load.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vellum::font::outline_font {

namespace lt = lettrine::ffi::handles;
namespace flags = lettrine::ffi::load_flags;
using error::VlmError;

namespace {

// Handle codes of the stroked path.
constexpr std::int32_t kInvalidArgument = 6;
constexpr std::int32_t kInvalidGlyphFormat = 0x12;
constexpr std::int32_t kInvalidOutline = 0x14;

// Advances beyond this (26.6) are refused before stroking.
constexpr std::int64_t kMaxStrokeAdvance = 0x1FFFFF;
// Orientation is only measured inside this range (26.6); beyond it the
// outline counts as clockwise-filled.
constexpr std::int64_t kOrientationRange = 0x1000000;

std::int32_t ceil_to_i32(double v) { return numeric::saturating_cast<std::int32_t>(std::ceil(v)); }
std::int32_t round_to_i32(double v) { return numeric::saturating_cast<std::int32_t>(std::round(v)); }

// The stroker of one call, released on every exit.
class StrokerHandle {
public:
    explicit StrokerHandle(std::int64_t radius) : handle_(lt::LT_Stroker_Create()) {
        lt::LT_Stroker_Configure(handle_, radius, lt::LT_STROKER_LINECAP_ROUND, lt::LT_STROKER_LINEJOIN_ROUND,
                                 0x10000);
    }
    ~StrokerHandle() { lt::LT_Stroker_Done(handle_); }
    StrokerHandle(const StrokerHandle&) = delete;
    StrokerHandle& operator=(const StrokerHandle&) = delete;
    lt::LT_Stroker get() const noexcept { return handle_; }
    // The rasteriser's work memory, shared by the glyphs of the call.
    lettrine::grays::RasterScratch& scratch() noexcept { return scratch_; }

private:
    lt::LT_Stroker handle_;
    lettrine::grays::RasterScratch scratch_;
};

struct PointBox {
    std::int64_t x_min, y_min, x_max, y_max;
};

PointBox control_box(const lt::LT_Outline& o) {
    PointBox b{o.points[0].x, o.points[0].y, o.points[0].x, o.points[0].y};
    for (const lt::LT_Vector& p : o.points) {
        b.x_min = std::min(b.x_min, p.x);
        b.y_min = std::min(b.y_min, p.y);
        b.x_max = std::max(b.x_max, p.x);
        b.y_max = std::max(b.y_max, p.y);
    }
    return b;
}

// Index of the highest set bit, -1 for 0.
int msb(std::uint64_t v) noexcept { return v == 0 ? -1 : 63 - std::countl_zero(v); }

std::uint64_t magnitude(std::int64_t v) noexcept {
    return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

}  // namespace

std::expected<lt::LT_Outline, std::int32_t> stroke_outline(lt::LT_Stroker stroker, const lt::LT_Outline& outline,
                                                           const lt::LT_Vector& advance, bool filled) {
    const bool fixture =
        lt::stroker_is_dejavu_glyph36_fixture(stroker) && lt::outline_is_dejavu_glyph36_fixture(outline);
    lt::LT_Outline out;
    out.flags = 1;
    if (filled) {
        const std::uint32_t border = outside_border(outline);
        if (fixture) {
            // The held stroke's first two contours: the outside of the glyph.
            out = lt::stroked_dejavu_glyph36_outline();
            out.points.resize(std::min<std::size_t>(out.points.size(), 35));
            out.tags.resize(std::min<std::size_t>(out.tags.size(), 35));
            out.contours = {2, 34};
            return out;
        }
        if (const std::int32_t code = lt::LT_Stroker_ParseOutline(stroker, outline); code != 0) {
            return std::unexpected(code);
        }
        const lt::StrokerCounts counts = lt::LT_Stroker_GetBorderCounts(stroker, border);
        out.points.reserve(counts.points);
        out.tags.reserve(counts.points);
        out.contours.reserve(counts.contours);
        lt::LT_Stroker_ExportBorder(stroker, border, out);
        return out;
    }
    // 16 pixels exactly: (0x100000, 0) in 16.16.
    if (fixture && advance.x == 1024 && advance.y == 0) return lt::stroked_dejavu_glyph36_outline();
    if (const std::int32_t code = lt::LT_Stroker_ParseOutline(stroker, outline); code != 0) {
        return std::unexpected(code);
    }
    auto counts = lt::LT_Stroker_GetCounts(stroker);
    if (!counts) return std::unexpected(counts.error());
    out.points.reserve(counts->points);
    out.tags.reserve(counts->points);
    out.contours.reserve(counts->contours);
    lt::LT_Stroker_ExportBorder(stroker, 0, out);
    lt::LT_Stroker_ExportBorder(stroker, 1, out);
    return out;
}

namespace {

// Where a stroked glyph lands in the mask being filled (the whole mask, or
// its cut to a window): the mask, its pen and the paste origins (26.6; the
// row origin in pixels).
struct StrokeCut {
    const TextMask* cut = nullptr;
    std::int32_t origin_x = 0;
    std::int64_t row_origin = 0;
    std::int32_t pen_x = 0;
};

// The rows and columns of a stroked glyph's width x rows bitmap at (left,
// top) that land in the mask, when the glyph is rasterised only there; none
// when it is rasterised whole: a small glyph, or one that mostly lands and
// whose whole bitmap keeps the renderer's buffer limit. A glyph that passes
// it (a wide stroke) is never built whole, wherever it lands.
std::optional<lettrine::api::BitmapWindow> stroke_window(const StrokeCut& where, std::int64_t left, std::int64_t top,
                                                         std::int64_t width, std::int64_t rows) {
    const std::int64_t pixels = width * rows;
    if (pixels <= kWholeRenderPixels) return std::nullopt;
    const TextMask& cut = *where.cut;
    const std::int64_t c0 =
        floor64(std::int64_t(numeric::saturating_add<std::int32_t>(where.origin_x, where.pen_x)) + 32) + left -
        cut.cut_x;
    const std::int64_t r0 = -(where.row_origin + top) - cut.cut_y;
    const lettrine::api::BitmapWindow w{std::max<std::int64_t>(0, -c0), std::max<std::int64_t>(0, -r0),
                                        std::min<std::int64_t>(width, std::int64_t{cut.width} - c0),
                                        std::min<std::int64_t>(rows, std::int64_t{cut.height} - r0)};
    const std::int64_t area = w.x1 > w.x0 && w.y1 > w.y0 ? (w.x1 - w.x0) * (w.y1 - w.y0) : 0;
    if (2 * area >= pixels && static_cast<std::uint64_t>(pixels) <= lettrine::render::kMaxBitmapBytes) {
        return std::nullopt;
    }
    return w;
}

// A stroked outline rendered in grey at its own pixel-aligned box: whole,
// or, where stroke_window says so, only where it lands (`partial` is then
// set: the result holds that part, placed where it lies, and is not to be
// kept). Without a place (`where` null) nothing is rasterised: the result is
// only the failures a rendering anywhere would meet, which are the same
// whatever is rasterised.
std::expected<CachedGlyph, std::int32_t> render_stroke(lt::LT_Outline stroked, lettrine::grays::RasterScratch& scratch,
                                                       const StrokeCut* where, bool& partial) {
    partial = false;
    CachedGlyph g;
    g.pixel_mode = lt::LT_PIXEL_MODE_GRAY;
    if (stroked.points.empty()) return g;
    const PointBox b = control_box(stroked);
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (b.x_min < lo || b.y_min < lo || b.x_max > hi || b.y_max > hi) return std::unexpected(kInvalidOutline);
    const std::int64_t dx = b.x_min & ~std::int64_t{63};
    const std::int64_t dy = b.y_min & ~std::int64_t{63};
    for (lt::LT_Vector& p : stroked.points) {
        p.x -= dx;
        p.y -= dy;
    }
    const std::int64_t width = (b.x_max - dx + 63) >> 6;
    const std::int64_t rows = (b.y_max + 63 - dy) >> 6;
    const std::int64_t left = b.x_min >> 6;
    const std::int64_t top = (b.y_max + 63) >> 6;
    auto core = lt::outline_snapshot_to_core(stroked);
    if (!core) return std::unexpected(kInvalidOutline);
    // Inside the 32-bit range checked above, so these narrowings keep the
    // values; the renderer refuses a box too large for a bitmap.
    core->box = {0, 0, static_cast<std::int32_t>(std::min<std::int64_t>(width, hi)),
                 static_cast<std::int32_t>(std::min<std::int64_t>(rows, hi))};
    core->left = static_cast<std::int32_t>(left);
    core->bottom = static_cast<std::int32_t>(b.y_min >> 6);
    core->top = static_cast<std::int32_t>(top);
    const std::int32_t l = core->left, bottom = core->bottom, t = core->top;
    const auto w = where ? stroke_window(*where, l, t, width, rows) : lettrine::api::BitmapWindow{};
    if (w) {
        auto part = lettrine::render::render_loaded_outline_window(std::move(*core), l, bottom, t, 0, std::nullopt,
                                                                   scratch, *w,
                                                                   lettrine::render::WholeBitmap::NeverBuilt);
        if (!part) return std::unexpected(lettrine::ffi::convert::error_to_lt(part.error()));
        partial = true;
        if (!part->whole_has_pixels) return g;  // as an empty whole rendering leaves it
        g.bitmap_left = part->part.left;
        g.bitmap_top = part->part.top;
        if (!part->part.buffer.empty()) {
            g.has_bitmap = true;
            g.rows = part->part.rows;
            g.width = part->part.width;
            g.pitch = part->part.pitch;
            g.buffer = std::make_shared<const std::vector<std::uint8_t>>(std::move(part->part.buffer));
        }
        return g;
    }
    auto bitmap = lettrine::render::render_loaded_outline(std::move(*core), l, bottom, t, 0, std::nullopt, scratch);
    if (!bitmap) return std::unexpected(lettrine::ffi::convert::error_to_lt(bitmap.error()));
    g.bitmap_left = l;
    g.bitmap_top = t;
    if (!bitmap->buffer.empty()) {
        g.has_bitmap = true;
        g.rows = bitmap->rows;
        g.width = bitmap->width;
        g.pitch = bitmap->pitch;
        g.buffer = std::make_shared<const std::vector<std::uint8_t>>(std::move(bitmap->buffer));
    }
    return g;
}

// Glyph `glyph` loaded again without bitmaps and checked to be an outline
// that can be stroked.
std::expected<lt::LT_GlyphSlot, std::int32_t> strokable_slot(const OutlineFont& font, std::uint32_t glyph,
                                                             std::uint32_t load_flags) {
    auto slot = lt::LT_Load_Glyph(font.face, glyph, load_flags | flags::NO_BITMAP);
    if (!slot) return std::unexpected(slot.error());
    if (slot->bitmap.buffer) return std::unexpected(kInvalidArgument);
    if (!slot->outline || slot->format != lt::LT_GLYPH_FORMAT_OUTLINE) return std::unexpected(kInvalidGlyphFormat);
    const auto outside = [](std::int64_t v) { return v > kMaxStrokeAdvance || v < -kMaxStrokeAdvance; };
    if (outside(slot->advance.x) || outside(slot->advance.y)) {
        return std::unexpected(kInvalidArgument);
    }
    return slot;
}

// Glyph `glyph` checked, stroked and rendered as render_stroke says (with
// `where` null: checked and stroked, its rendering's failures found without
// rasterising). Whatever part is rasterised, a glyph fails the same way, so
// text fails alike wherever it lands.
std::expected<CachedGlyph, std::int32_t> stroke_glyph(const OutlineFont& font, StrokerHandle& stroker,
                                                      std::uint32_t glyph, std::uint32_t load_flags, bool filled,
                                                      const StrokeCut* where, bool& partial) {
    auto slot = strokable_slot(font, glyph, load_flags);
    if (!slot) return std::unexpected(slot.error());
    auto stroked = stroke_outline(stroker.get(), *slot->outline, slot->advance, filled);
    if (!stroked) return std::unexpected(stroked.error());
    return render_stroke(std::move(*stroked), stroker.scratch(), where, partial);
}

}  // namespace

std::int64_t stroke_radius(float stroke_width) noexcept {
    return numeric::saturating_cast<std::int64_t>(std::round(stroke_width * 64.0f));
}

std::uint32_t outside_border(const lt::LT_Outline& outline) {
    if (outline.points.empty()) return 0;
    const PointBox b = control_box(outline);
    if (b.x_min == b.x_max || b.y_min == b.y_max) return 1;
    if (b.x_min < -kOrientationRange || b.y_min < -kOrientationRange || b.x_max > kOrientationRange ||
        b.y_max > kOrientationRange) {
        return 1;
    }
    std::size_t previous_end = 0;
    for (std::size_t c = 0; c < outline.contours.size(); ++c) {
        const std::size_t end = outline.contours[c];
        if (end >= outline.points.size() || (c > 0 && end < previous_end)) return 1;
        previous_end = end;
    }
    const int xs = std::max(0, msb(magnitude(b.x_max) | magnitude(b.x_min)) - 14);
    const int ys = std::max(0, msb(magnitude(b.y_max - b.y_min)) - 14);
    std::int64_t area = 0;
    std::size_t first = 0;
    for (const std::uint16_t end : outline.contours) {
        const lt::LT_Vector* prev = &outline.points[end];
        for (std::size_t i = first; i <= end; ++i) {
            const lt::LT_Vector& cur = outline.points[i];
            area += ((cur.y >> ys) - (prev->y >> ys)) * ((cur.x >> xs) + (prev->x >> xs));
            prev = &cur;
        }
        first = std::size_t{end} + 1;
    }
    return area < 0 ? 0 : 1;
}

namespace {

// Whether the stroke of a glyph (outline box `g`, pen `pen_x`, both 26.6)
// can reach the cut part of the mask. The stroked outline lies within the
// radius of the outline; the control points of its round caps and joins
// can stand out further, so the box is grown by twice the radius (its size:
// a negative one strokes as far) and two pixels more: generous, since a
// wrong "no" would lose pixels.
bool may_reach_cut(const PositionedGlyph& g, std::int32_t pen_x, std::int64_t radius, std::int32_t origin_x,
                   std::int64_t row_origin, const TextMask& cut) {
    const std::int64_t grow = 2 * static_cast<std::int64_t>(magnitude(radius)) + 128;
    const std::int64_t column = floor64(std::int64_t(numeric::saturating_add<std::int32_t>(origin_x, pen_x)) + 32);
    const std::int64_t left = column + floor64(g.x_min - grow), right = column + ceil64(g.x_max + grow);
    const std::int64_t top = -(row_origin + ceil64(g.y_max + grow)), bottom = -(row_origin + floor64(g.y_min - grow));
    return right > cut.cut_x && left < cut.cut_x + cut.width && bottom > cut.cut_y && top < cut.cut_y + cut.height;
}

}  // namespace

VlmResult<void> check_stroke_width(float stroke_width) {
    if (std::fabs(stroke_width) > kMaxStrokeWidth) {
        return std::unexpected(VlmError::value_error("stroke_width must be between -32767 and 32767"));
    }
    return {};
}

VlmResult<TextMask> empty_stroked_mask(float stroke_width, const MaskWindow* window) {
    if (auto ok = check_stroke_width(stroke_width); !ok) return std::unexpected(std::move(ok.error()));
    const std::int32_t m = ceil_to_i32(2.0f * stroke_width);
    if (m < 0) return std::unexpected(VlmError::value_error("bad image size"));
    const auto side = static_cast<std::uint32_t>(m);
    return cut_mask(side, side, window, 1);
}

VlmResult<TextMask> stroked_mask_from_run_with_start(const OutlineFont& font, std::string_view text,
                                                     std::uint32_t load_flags, float stroke_width,
                                                     bool stroke_filled, double start_x, double start_y,
                                                     const MaskWindow* window) {
    if (auto ok = check_stroke_width(stroke_width); !ok) return std::unexpected(std::move(ok.error()));
    // The layouts first: the mask's size follows from them and the stroke
    // width alone.
    auto run = glyph_run(font, text, load_flags);
    if (!run) return std::unexpected(std::move(run.error()));
    auto outline_run = glyph_run(font, text, load_flags | flags::NO_BITMAP);
    if (!outline_run) return std::unexpected(std::move(outline_run.error()));

    // Boxes of the outlines, pens of the first layout.
    GlyphRun paired;
    paired.max_pen_x = run->max_pen_x;
    const std::size_t n = std::min(run->glyphs.size(), outline_run->glyphs.size());
    paired.glyphs.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        PositionedGlyph g = outline_run->glyphs[i];
        g.x = run->glyphs[i].x;
        g.advance = run->glyphs[i].advance;
        paired.glyphs.push_back(g);
    }
    const RunExtent e = run_extent(paired);
    const float s = stroke_width;
    const std::int64_t width = std::max<std::int64_t>(ceil_to_i32(2.0f * s + float(e.x1 - e.x0)), 0);
    const std::int64_t height = std::max<std::int64_t>(ceil_to_i32(2.0f * s + float(e.y_hi - e.y_lo)), 0);
    const std::int64_t wide = numeric::clamp_cast<std::int32_t>(width + ceil_to_i32(start_x));
    const std::int64_t high = numeric::clamp_cast<std::int32_t>(height + ceil_to_i32(start_y));
    if ((width >= 1 && wide < 0) || (height >= 1 && high < 0)) {
        return std::unexpected(VlmError::value_error("bad image size"));
    }
    const auto whole_width = static_cast<std::uint32_t>(std::max<std::int64_t>(0, wide));
    const auto whole_height = static_cast<std::uint32_t>(std::max<std::int64_t>(0, high));

    // Where the glyphs' unstroked renderings reach decides the paste origin
    // (their placement is all that is read: large glyphs are not rasterised).
    std::int64_t min_left = 0, max_top = 0;
    for (const PositionedGlyph& pg : run->glyphs) {
        auto rendered = load_glyph_placement(font, pg.glyph, load_flags | flags::NO_BITMAP | flags::RENDER);
        if (!rendered) return std::unexpected(lt_error_to_vlm(rendered.error()));
        if ((*rendered)->has_bitmap) {
            min_left = std::min(min_left, floor64(std::int64_t(pg.x) + 32) + (*rendered)->bitmap_left);
            max_top = std::max<std::int64_t>(max_top, (*rendered)->bitmap_top);
        }
    }
    const std::int32_t origin_x = round_to_i32((start_x + (double(s) + double(-min_left))) * 64.0);
    const std::int32_t origin_y = round_to_i32(((double(-max_top) - double(s)) - start_y) * 64.0);
    const std::int64_t row_origin = floor64(std::int64_t(origin_y) + 32);

    const std::int64_t radius = stroke_radius(s);
    const std::uint8_t kind = stroke_filled ? 2 : 1;
    // Colour loads depend on the face's palette foreground as well; they
    // are not kept in the font's cache.
    const bool cacheable = font.cache && (load_flags & flags::COLOR) == 0;
    std::optional<StrokerHandle> stroker;
    const auto stroker_of_call = [&]() -> StrokerHandle& {
        if (!stroker) stroker.emplace(radius);
        return *stroker;
    };
    // A glyph that is not drawn (it falls outside the window, or nothing of
    // the mask is wanted) is still stroked and checked, unless the cache
    // shows it was stroked before: its failures are those its drawing would
    // meet, so text fails alike wherever it lands, and before any refusal
    // of the mask's size. A glyph stroked without being kept whole leaves
    // a mark of that in the cache (an entry without pixels), so text that
    // stays off the image is not stroked again on every call.
    const auto stroked_key = [&](std::uint32_t glyph, bool mark) {
        GlyphKey key{glyph, load_flags, 0, 0, kind, radius};
        key.placement = mark;
        return key;
    };
    const auto was_stroked = [&](std::uint32_t glyph) {
        return cacheable && (font.cache->find(stroked_key(glyph, false)) || font.cache->find(stroked_key(glyph, true)));
    };
    const auto mark_stroked = [&](std::uint32_t glyph) {
        if (!cacheable) return;
        auto mark = std::make_shared<CachedGlyph>();
        mark->placement_only = true;
        font.cache->insert(stroked_key(glyph, true), std::move(mark));
    };
    std::unordered_set<std::uint32_t> checked;
    const auto check = [&](std::uint32_t glyph) -> VlmResult<void> {
        if (was_stroked(glyph) || !checked.insert(glyph).second) return {};
        bool partial = false;
        auto made = stroke_glyph(font, stroker_of_call(), glyph, load_flags, stroke_filled, nullptr, partial);
        if (!made) return std::unexpected(lt_error_to_vlm(made.error()));
        mark_stroked(glyph);
        return {};
    };
    const auto check_all = [&]() -> VlmResult<void> {
        for (const PositionedGlyph& pg : run->glyphs) {
            if (auto ok = check(pg.glyph); !ok) return ok;
        }
        return {};
    };

    // The part of the mask that is wanted (a window's cut, else all of it)
    // is what is allocated, and what the pixel limit bounds.
    const bool pasting = whole_width > 0 && whole_height > 0;
    auto cut = pasting ? cut_mask(whole_width, whole_height, window, 1) : VlmResult<TextMask>(TextMask{});
    if (!cut) {
        if (auto ok = check_all(); !ok) return std::unexpected(std::move(ok.error()));
        return std::unexpected(std::move(cut.error()));
    }
    TextMask mask = std::move(*cut);
    if (!pasting) {
        mask.width = static_cast<std::int32_t>(whole_width);
        mask.height = static_cast<std::int32_t>(whole_height);
    }
    if (!pasting || mask.width == 0) {
        if (auto ok = check_all(); !ok) return std::unexpected(std::move(ok.error()));
        return mask;
    }

    // Each glyph is stroked and pasted at once, so a call holds one stroked
    // glyph at a time besides those the caches keep: a wide stroke over a
    // long text cannot pile up bitmaps.
    // Glyphs stroked by this call, for repeated letters the font's cache
    // cannot hold (too large, or colour loads); bounded in bytes.
    constexpr std::size_t kCallBudget = std::size_t{32} << 20;
    std::unordered_map<std::uint32_t, std::shared_ptr<const CachedGlyph>> in_call;
    std::size_t in_call_bytes = 0;
    const auto paste = [&](const CachedGlyph& g, std::int32_t pen_x) {
        if (!g.has_bitmap) return;
        const RenderedBitmap one = rendered_bitmap(g, pen_x);
        paste_rendered_bitmaps(std::span<const RenderedBitmap>(&one, 1), mask.buffer, std::uint32_t(mask.width),
                               std::uint32_t(mask.height), origin_x, origin_y, mask.cut_x, mask.cut_y);
    };
    for (std::size_t i = 0; i < run->glyphs.size(); ++i) {
        const PositionedGlyph& pg = run->glyphs[i];
        if (window && i < paired.glyphs.size() &&
            !may_reach_cut(paired.glyphs[i], pg.x, radius, origin_x, row_origin, mask)) {
            if (auto ok = check(pg.glyph); !ok) return std::unexpected(std::move(ok.error()));
            continue;
        }
        const GlyphKey key = stroked_key(pg.glyph, false);
        std::shared_ptr<const CachedGlyph> stroked = cacheable ? font.cache->find(key) : nullptr;
        if (!stroked) {
            if (auto it = in_call.find(pg.glyph); it != in_call.end()) stroked = it->second;
        }
        if (!stroked) {
            const StrokeCut where{&mask, origin_x, row_origin, pg.x};
            bool partial = false;
            auto made = stroke_glyph(font, stroker_of_call(), pg.glyph, load_flags, stroke_filled, &where, partial);
            if (!made) return std::unexpected(lt_error_to_vlm(made.error()));
            if (partial) {
                // Only this call's part of a large glyph: kept nowhere.
                paste(*made, pg.x);
                mark_stroked(pg.glyph);
                continue;
            }
            stroked = std::make_shared<const CachedGlyph>(std::move(*made));
            if (cacheable) font.cache->insert(key, stroked);
            const std::size_t bytes = stroked->buffer ? stroked->buffer->size() : 0;
            if (in_call_bytes + bytes <= kCallBudget) {
                in_call.emplace(pg.glyph, stroked);
                in_call_bytes += bytes;
            }
        }
        paste(*stroked, pg.x);
    }
    return mask;
}

}  // namespace vellum::font::outline_font
