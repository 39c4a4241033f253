/*
 * Turns a loaded outline into a grey, 1-bit or sub-pixel bitmap, either whole
 * (render_loaded_outline) or only for a window (render_loaded_outline_window). Each mode first
 * measures the bitmap and tests it with too_large, in_range and buffer_too_large, refusing any
 * failure with the single overflow error. It then allocates a zeroed buffer and hands the outline
 * to a grays::Worker or to render_mono. Outlines are taken by value and their points are rescaled
 * or shifted in place, so each call consumes its copy. The windowed path repeats the whole path's
 * checks and still walks the contours when nothing is drawn, so both paths fail alike.
 */
#include "lettrine/render.hpp"

#include "lettrine/grays/worker.hpp"
#include "lettrine/render/mono.hpp"
#include "lettrine/render/outline_walk.hpp"

#include <algorithm>
#include <span>
#include <vector>

namespace lettrine::render {

namespace {

using api::GlyphBitmap;
using api::GlyphPixelMode;
using error::FontError;
using Limit = std::optional<std::pair<std::uint16_t, std::uint16_t>>;

// Every refusal in this file, whatever limit was crossed, is this one error kind.
std::unexpected<FontError> overflow() { return error::fail(FontError::Kind::RasterizerBufferOverflow); }

// The size and position limits every mode shares; all in 64 bits.
bool too_large(std::int64_t width, std::int64_t rows, std::int64_t left, std::int64_t bottom, std::int64_t top,
               const Limit& limit) {
    // Each side must fit in 16 bits: 65,535 rows pass and 65,536 do not.
    if (width >= 65536 || rows >= 65536) return true;
    // Top, bottom, left and the right edge (left + width) must all lie within a signed 25-bit
    // range.
    if (top > 16'777'215 || bottom < -16'777'216 || left < -16'777'216 || left + width > 16'777'215) return true;
    // This applies only when a ppem limit is given: each side may be at most ten times its axis's
    // ppem, so with (12, 12) a width of 120 passes and 121 is refused.
    if (limit && (rows > 10 * std::int64_t{limit->second} || width > 10 * std::int64_t{limit->first})) return true;
    return false;
}

// A negative byte count is refused, as is any count above kMaxBitmapBytes (268,435,456).
bool buffer_too_large(std::int64_t bytes) { return bytes < 0 || static_cast<std::uint64_t>(bytes) > kMaxBitmapBytes; }

// Coordinates this far out cannot belong to a bitmap inside the limits and
// would only make the rasterisers walk millions of empty cells.
constexpr std::int64_t kCoordLimit = std::int64_t{1} << 29;

// The oversampled path scales points by 4; the conic forward differencing
// holds 24.8 coordinates in 32.32, so a scaled point must stay below 2^31 in
// 24.8, i.e. the unscaled point below 2^27 in 26.6. Placed outlines narrower
// than the 8,192-pixel limit are far inside this.
constexpr std::int64_t kOversampledCoordLimit = std::int64_t{1} << 27;

// Inclusive extremes of the outline's points, in the points' 26.6 units.
struct PointBox {
    std::int64_t x_min, y_min, x_max, y_max;
};
PointBox point_box(const font::LoadedOutline& o) {
    // points[0] seeds the box, so the outline must hold at least one point.
    PointBox b{o.points[0].x, o.points[0].y, o.points[0].x, o.points[0].y};
    for (const auto& p : o.points) {
        b.x_min = std::min<std::int64_t>(b.x_min, p.x);
        b.y_min = std::min<std::int64_t>(b.y_min, p.y);
        b.x_max = std::max<std::int64_t>(b.x_max, p.x);
        b.y_max = std::max<std::int64_t>(b.y_max, p.y);
    }
    return b;
}
// Whether every point of the box lies in [-limit, limit) on both axes.
bool in_range(const PointBox& b, std::int64_t limit = kCoordLimit) {
    return b.x_min >= -limit && b.y_min >= -limit && b.x_max < limit && b.y_max < limit;
}

// Narrows the 64-bit measures into the bitmap's 32-bit fields; callers pass only values their
// limit checks accepted. Every mode, mono included, reports 256 grey levels.
GlyphBitmap make_bitmap(std::vector<std::uint8_t> buffer, std::int64_t width, std::int64_t rows, std::int64_t pitch,
                        std::int64_t left, std::int64_t top, GlyphPixelMode mode) {
    GlyphBitmap bm;
    bm.buffer = std::move(buffer);
    bm.width = static_cast<std::uint32_t>(width);
    bm.rows = static_cast<std::uint32_t>(rows);
    bm.pitch = static_cast<std::int32_t>(pitch);
    bm.left = static_cast<std::int32_t>(left);
    bm.top = static_cast<std::int32_t>(top);
    bm.num_grays = 256;
    bm.pixel_mode = mode;
    return bm;
}

// Reorders the box into ClipBox's field order: x_min, x_max, y_min, y_max.
grays::ClipBox clip_of(const font::OutlineBox& b) { return grays::ClipBox{b.x_min, b.x_max, b.y_min, b.y_max}; }

error::FontResult<GlyphBitmap> render_oversampled(font::LoadedOutline& o, std::int64_t width, std::int64_t rows,
                                                  std::int32_t left, std::int32_t top, grays::RasterScratch& scratch) {
    // On top of render_gray's checks, the oversampled bitmap needs a width below 8,192, box edges
    // inside kCoordLimit and points inside kOversampledCoordLimit, all before anything is
    // multiplied by 4.
    if (width >= 8192) return overflow();
    auto in = [](std::int64_t v) { return v >= -kCoordLimit && v < kCoordLimit; };
    if (!in(o.box.x_min) || !in(o.box.y_min) || !in(o.box.x_max) || !in(o.box.y_max) ||
        !in_range(point_box(o), kOversampledCoordLimit))
        return overflow();
    const std::int64_t sw = 4 * width, sh = 4 * rows;
    // The raster holds 16 subpixels per pixel, so a 100x50 bitmap needs 400x200 = 80,000 bytes.
    if (buffer_too_large(sw * sh)) return overflow();
    // Points are scaled in place; the outline is the caller's consumed copy.
    for (auto& p : o.points) {
        p.x *= 4;
        p.y *= 4;
    }
    const grays::ClipBox clip{o.box.x_min * 4, o.box.x_max * 4, o.box.y_min * 4, o.box.y_max * 4};
    std::vector<std::uint8_t> big(static_cast<std::size_t>(sw * sh), 0);
    grays::Worker worker(scratch, big, sh, 0, 0, sw, 1, 0, o.flags);
    if (auto r = worker.convert_glyph(o, clip); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width * rows), 0);
    for (std::int64_t sy = 0; sy < sh; ++sy) {
        const std::uint8_t* src = big.data() + sy * sw;
        std::uint8_t* dst = out.data() + (sy / 4) * width;
        for (std::int64_t sx = 0; sx < sw; ++sx) {
            // Each output pixel sums its 4x4 subpixels, each rounded to sixteenths: a full
            // subpixel of 255 adds (255+8)>>4 = 16. Partial sums stay at or below 240, and only a
            // fully covered pixel reaches 256, which s - (s >> 8) turns into 255 before the store.
            const unsigned s = dst[sx / 4] + ((src[sx] + 8u) >> 4);
            dst[sx / 4] = static_cast<std::uint8_t>(s - (s >> 8));
        }
    }
    return make_bitmap(std::move(out), width, rows, width, left, top, GlyphPixelMode::Gray);
}

// Order of cases: limits first, then an empty bitmap when a side is zero or negative, then the
// oversampled path for outlines flagged as overlapping, and otherwise one Worker pass over a
// buffer whose pitch equals its width.
error::FontResult<GlyphBitmap> render_gray(font::LoadedOutline& o, std::int32_t left, std::int32_t bottom,
                                           std::int32_t top, const Limit& limit, grays::RasterScratch& scratch) {
    // The box is in whole pixels here, and its differences are the bitmap's sides. They are taken
    // in 64 bits so that extreme int32 edges cannot overflow.
    const std::int64_t width = std::int64_t{o.box.x_max} - o.box.x_min;
    const std::int64_t rows = std::int64_t{o.box.y_max} - o.box.y_min;
    if (too_large(width, rows, left, bottom, top, limit)) return overflow();
    // Empty grey bitmaps are placed at 0, 0, not at left/top.
    if (width <= 0 || rows <= 0) return make_bitmap({}, 0, 0, 0, 0, 0, GlyphPixelMode::Gray);
    if (o.flags & font::kOutlineOverlap) return render_oversampled(o, width, rows, left, top, scratch);
    // Only the direct path tests the points against kCoordLimit here; the oversampled path applies
    // its own tighter limit.
    if (!in_range(point_box(o)) || buffer_too_large(width * rows)) return overflow();
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(width * rows), 0);
    grays::Worker worker(scratch, buf, rows, 0, 0, width, 1, 0, o.flags);
    if (auto r = worker.convert_glyph(o, clip_of(o.box)); !r) return std::unexpected(r.error());
    return make_bitmap(std::move(buf), width, rows, width, left, top, GlyphPixelMode::Gray);
}

// Draws three passes into one buffer, one per subpixel. Each pass shifts the outline by 21/64 of a
// pixel along the subpixel axis.
error::FontResult<GlyphBitmap> render_lcd(font::LoadedOutline& o, std::int32_t left, std::int32_t top,
                                          bool vertical, const Limit& limit, grays::RasterScratch& scratch) {
    const PointBox pb = point_box(o);
    if (!in_range(pb)) return overflow();
    // The 21-unit padding is added on the subpixel axis only, so the shifted passes still fall
    // inside the measured box.
    const std::int64_t pad_x = vertical ? 0 : 21, pad_y = vertical ? 21 : 0;
    // Floors the padded minimum and ceils the padded maximum to pixels. For example, horizontal x
    // from 0 to 640 gives x0 = -21 >> 6 = -1 and x1 = 724 >> 6 = 11, so w = 12.
    const std::int64_t x0 = (pb.x_min - pad_x) >> 6, x1 = (pb.x_max + pad_x + 63) >> 6;
    const std::int64_t y0 = (pb.y_min - pad_y) >> 6, y1 = (pb.y_max + pad_y + 63) >> 6;
    const std::int64_t w = x1 - x0, h = y1 - y0;
    const std::int64_t out_left = std::int64_t{left} + x0;
    // The top is moved by how far the padded pixel top lies above the outline box's top edge.
    const std::int64_t out_top = std::int64_t{top} + y1 - o.box.y_max;
    // There are three bytes per pixel along the subpixel axis, so the example's w = 12 gives out_w
    // = 36.
    const std::int64_t out_w = vertical ? w : 3 * w, out_h = vertical ? 3 * h : h;
    if (too_large(out_w, out_h, out_left, out_top - h, out_top, limit)) return overflow();
    // Horizontal rows are padded to a multiple of 4 bytes, so 3 * 11 = 33 becomes 36; vertical
    // rows stay w bytes.
    const std::int64_t pitch = vertical ? w : (3 * w + 3) & ~std::int64_t{3};
    if (buffer_too_large(pitch * out_h)) return overflow();
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(pitch * out_h), 0);
    // With a zero side the all-zero buffer is returned and the outline is never walked.
    if (w > 0 && h > 0) {
        const grays::ClipBox clip{0, static_cast<std::int32_t>(w), 0, static_cast<std::int32_t>(h)};
        for (int pass = 0; pass < 3; ++pass) {
            const std::int64_t shift = 21 * (1 - pass);  // +21, 0, -21
            // ox and oy move pixel (x0, y0) of the outline to the buffer's origin, at 64 units per
            // pixel.
            std::int64_t ox = -64 * x0, oy = -64 * y0, offset;
            if (vertical) {
                oy -= shift;
                offset = pass * w;
            } else {
                ox += shift;
                offset = pass;
            }
            // Horizontal passes use the row pitch, a step of 3 and offset pass, so the three
            // passes interleave within each row. Vertical passes use rows 3 * w bytes apart and
            // offset pass * w, so one source row becomes three consecutive bitmap rows.
            grays::Worker worker(scratch, buf, h, ox, oy, vertical ? 3 * w : pitch, vertical ? 1 : 3, offset,
                                 o.flags);
            if (auto r = worker.convert_glyph(o, clip); !r) return std::unexpected(r.error());
        }
    }
    return make_bitmap(std::move(buf), out_w, out_h, pitch, out_left, out_top,
                       vertical ? GlyphPixelMode::LcdV : GlyphPixelMode::Lcd);
}

// Where the 1-bit bitmap of an outline lands and its size, refused where it
// passes the limits.
struct MonoPlace {
    // box is in whole pixels from mono_box; pitch is mono_pitch of the width.
    MonoBox box;
    std::int64_t width, rows, out_left, out_top, pitch;
};
// Places the bitmap's top at bottom + box.t, measured from bottom unlike the grey path, which uses
// top. Both render_mono_mode and mono_window call this, so the whole and windowed paths refuse
// alike.
error::FontResult<MonoPlace> mono_place(const font::LoadedOutline& o, std::int32_t left, std::int32_t bottom,
                                        const Limit& limit) {
    const PointBox pb = point_box(o);
    if (!in_range(pb)) return overflow();
    const MonoBox box = mono_box(pb.x_min, pb.y_min, pb.x_max, pb.y_max);
    const std::int64_t width = box.r - box.l, rows = box.t - box.bo;
    const std::int64_t out_left = std::int64_t{left} + box.l, out_top = std::int64_t{bottom} + box.t;
    if (too_large(width, rows, out_left, out_top - rows, out_top, limit)) return overflow();
    const std::int64_t pitch = mono_pitch(width);
    if (buffer_too_large(pitch * rows)) return overflow();
    return MonoPlace{box, width, rows, out_left, out_top, pitch};
}

// When a side is zero or there are no contours, the zeroed buffer is returned without rasterising.
error::FontResult<GlyphBitmap> render_mono_mode(font::LoadedOutline& o, std::int32_t left, std::int32_t bottom,
                                                const Limit& limit, MonoScratch& scratch) {
    const auto place = mono_place(o, left, bottom, limit);
    if (!place) return std::unexpected(place.error());
    const auto [box, width, rows, out_left, out_top, pitch] = *place;
    for (auto& p : o.points) {
        // 64 * box.l is the box's left edge in 26.6, so box.l = -2 adds 128 to every x; the box's
        // lower-left pixel corner becomes the origin.
        p.x = static_cast<std::int32_t>(p.x - 64 * box.l);
        p.y = static_cast<std::int32_t>(p.y - 64 * box.bo);
    }
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(pitch * rows), 0);
    if (width > 0 && rows > 0 && o.contour_count > 0)
        if (auto r = render_mono(o, width, rows, pitch, buf, scratch); !r) return std::unexpected(r.error());
    return make_bitmap(std::move(buf), width, rows, pitch, out_left, out_top, GlyphPixelMode::Mono);
}

// A window, clipped to a width x rows bitmap; empty when they do not meet.
api::BitmapWindow clipped(const api::BitmapWindow& w, std::int64_t width, std::int64_t rows) {
    // Intersects the window with [0, width) x [0, rows); for example, window x from -5 to 3 on a
    // 10-wide bitmap keeps 0 to 3.
    api::BitmapWindow c{std::max<std::int64_t>(w.x0, 0), std::max<std::int64_t>(w.y0, 0),
                        std::min<std::int64_t>(w.x1, width), std::min<std::int64_t>(w.y1, rows)};
    if (c.x1 <= c.x0 || c.y1 <= c.y0) return api::BitmapWindow{};
    return c;
}
bool empty(const api::BitmapWindow& w) { return w.x1 <= w.x0 || w.y1 <= w.y0; }

// Every contour walked without drawing: the outline's failures, at no cost
// in pixels.
struct NoSink {
    void begin_contour(std::size_t) {}
    void end_contour() {}
    void move_to(WalkPoint) {}
    void line_to(WalkPoint) {}
    void conic_to(WalkPoint, WalkPoint) {}
    void cubic_to(WalkPoint, WalkPoint, WalkPoint) {}
};
// Points go in unscaled, and any error walk_outline gives is returned, so a window that misses the
// bitmap still fails where the whole rendering would.
error::FontResult<void> walk_only(const font::LoadedOutline& o) {
    NoSink sink;
    auto identity = [](const font::OutlinePoint& p) { return WalkPoint{p.x, p.y}; };
    return walk_outline(o, identity, sink);
}

// A bitmap rendered whole as the part: all of it when the window meets it,
// none of its pixels when not.
BitmapPart whole_part(GlyphBitmap bitmap, const api::BitmapWindow& window) {
    BitmapPart p;
    // Read before the bitmap is moved. whole keeps its size and placement but drops its bytes, and
    // the cut starts at the top-left corner.
    p.whole_has_pixels = !bitmap.buffer.empty();
    p.whole = bitmap;
    p.whole.buffer.clear();
    p.cut = api::BitmapCut{0, 0, bitmap.width, bitmap.rows};
    p.part = std::move(bitmap);
    // A window that misses the bitmap leaves part with size and placement but no bytes.
    if (empty(clipped(window, p.whole.width, p.whole.rows))) p.part.buffer.clear();
    return p;
}

// The window's rows and columns of the grey bitmap render_gray gives. The
// rasteriser's cells only ever depend on point differences and whole-pixel
// positions, and cells left of the clip carry their cover into the first
// column: moving the outline by whole pixels and clipping to the window
// gives each pixel of it the byte the whole rendering gives.
error::FontResult<BitmapPart> gray_window(font::LoadedOutline& o, std::int32_t left, std::int32_t bottom,
                                          std::int32_t top, const Limit& limit, grays::RasterScratch& scratch,
                                          const api::BitmapWindow& window, WholeBitmap whole) {
    // These are the same sides and size limit as render_gray; the buffer checks below apply only
    // when the whole bitmap may later be built.
    const std::int64_t width = std::int64_t{o.box.x_max} - o.box.x_min;
    const std::int64_t rows = std::int64_t{o.box.y_max} - o.box.y_min;
    if (too_large(width, rows, left, bottom, top, limit)) return overflow();
    BitmapPart p;
    if (width <= 0 || rows <= 0) {
        p.whole = make_bitmap({}, 0, 0, 0, 0, 0, GlyphPixelMode::Gray);
        p.part = p.whole;
        return p;
    }
    const bool oversampled = (o.flags & font::kOutlineOverlap) != 0;
    const bool built = whole == WholeBitmap::MayBeBuilt;
    if (oversampled) {
        auto in = [](std::int64_t v) { return v >= -kCoordLimit && v < kCoordLimit; };
        // These are render_oversampled's checks, and 16 * width * rows is the size of its 4x4
        // raster.
        if (width >= 8192 || !in(o.box.x_min) || !in(o.box.y_min) || !in(o.box.x_max) || !in(o.box.y_max) ||
            !in_range(point_box(o), kOversampledCoordLimit) || (built && buffer_too_large(16 * width * rows)))
            return overflow();
    } else if (!in_range(point_box(o)) || (built && buffer_too_large(width * rows))) {
        return overflow();
    }
    // whole mirrors render_gray's result without bytes; it has pixels because both sides are
    // positive here.
    p.whole = make_bitmap({}, width, rows, width, left, top, GlyphPixelMode::Gray);
    p.whole_has_pixels = true;
    const api::BitmapWindow w = clipped(window, width, rows);
    if (empty(w)) {
        // Nothing is rasterised, but the contours are still walked so that any outline error is
        // returned as the whole rendering would return it.
        if (auto r = walk_only(o); !r) return std::unexpected(r.error());
        p.part = make_bitmap({}, 0, 0, 0, left, top, GlyphPixelMode::Gray);
        p.cut = api::BitmapCut{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows)};
        return p;
    }
    // Example: rows = 10 and a window covering rows 2 to 5 from the top give ph = 3 and shift_y =
    // 5, the bottom-up index of the window's lowest row.
    const std::int64_t pw = w.x1 - w.x0, ph = w.y1 - w.y0;
    // Whole pixel (x, y), y up from the bottom row, is window pixel
    // (x - x0, y - (rows - y1)).
    const std::int64_t shift_x = w.x0, shift_y = rows - w.y1;
    const int scale = oversampled ? 4 : 1;
    if (oversampled) {
        for (auto& pt : o.points) {
            pt.x *= 4;
            pt.y *= 4;
        }
    }
    const std::int64_t sw = scale * pw, sh = scale * ph;
    // The clip is the box moved by the shift and scaled, then clamped to the part's raster, so
    // only the window's cells are kept.
    const grays::ClipBox clip{
        static_cast<std::int32_t>(std::clamp<std::int64_t>(scale * (o.box.x_min - shift_x), 0, sw)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(scale * (o.box.x_max - shift_x), 0, sw)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(scale * (o.box.y_min - shift_y), 0, sh)),
        static_cast<std::int32_t>(std::clamp<std::int64_t>(scale * (o.box.y_max - shift_y), 0, sh))};
    std::vector<std::uint8_t> raster(static_cast<std::size_t>(sw * sh), 0);
    // The outline is moved by minus the shift, at 64 units per pixel and times 4 when oversampled,
    // so window pixel (0, 0) lands on raster pixel (0, 0).
    grays::Worker worker(scratch, raster, sh, -scale * shift_x * 64, -scale * shift_y * 64, sw, 1, 0, o.flags);
    if (auto r = worker.convert_glyph(o, clip); !r) return std::unexpected(r.error());
    std::vector<std::uint8_t> out;
    // This is the same 4x4 downsampling as in render_oversampled.
    if (oversampled) {
        out.assign(static_cast<std::size_t>(pw * ph), 0);
        for (std::int64_t sy = 0; sy < sh; ++sy) {
            const std::uint8_t* src = raster.data() + sy * sw;
            std::uint8_t* dst = out.data() + (sy / 4) * pw;
            for (std::int64_t sx = 0; sx < sw; ++sx) {
                const unsigned s = dst[sx / 4] + ((src[sx] + 8u) >> 4);
                dst[sx / 4] = static_cast<std::uint8_t>(s - (s >> 8));
            }
        }
    } else {
        out = std::move(raster);
    }
    // The part is placed w.x0 pixels right of the whole bitmap's top-left corner and w.y0 rows
    // below it.
    p.part = make_bitmap(std::move(out), pw, ph, pw, left + w.x0, top - w.y0, GlyphPixelMode::Gray);
    p.cut = api::BitmapCut{w.x0, w.y0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows)};
    return p;
}

// The 1-bit bitmap render_mono_mode gives, rasterised only when the window
// meets it (then whole: its rows are bits, and the callers clip).
error::FontResult<BitmapPart> mono_window(font::LoadedOutline& o, std::int32_t left, std::int32_t bottom,
                                          const Limit& limit, MonoScratch& scratch, const api::BitmapWindow& window) {
    // The size is measured first so the window can be clipped against it; the whole render below
    // measures again.
    const auto place = mono_place(o, left, bottom, limit);
    if (!place) return std::unexpected(place.error());
    const auto [box, width, rows, out_left, out_top, pitch] = *place;
    // Mono rows are bits, so a window that meets the bitmap receives all of it.
    if (!empty(clipped(window, width, rows))) {
        auto whole = render_mono_mode(o, left, bottom, limit, scratch);
        if (!whole) return std::unexpected(whole.error());
        return whole_part(std::move(*whole), window);
    }
    // The walk happens only where render_mono_mode would rasterise, so failures match it.
    if (width > 0 && rows > 0 && o.contour_count > 0) {
        if (auto r = walk_only(o); !r) return std::unexpected(r.error());
    }
    BitmapPart p;
    p.whole = make_bitmap({}, width, rows, pitch, out_left, out_top, GlyphPixelMode::Mono);
    // This matches whether render_mono_mode's buffer of pitch * rows bytes would be non-empty.
    p.whole_has_pixels = pitch * rows > 0;
    p.part = make_bitmap({}, 0, 0, 0, out_left, out_top, GlyphPixelMode::Mono);
    p.cut = api::BitmapCut{0, 0, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows)};
    return p;
}

}  // namespace

// Mode 0 goes to gray_window, 2 and 3 are rendered whole, and every other value (1, and anything
// above 3) goes to mono_window.
error::FontResult<BitmapPart> render_loaded_outline_window(font::LoadedOutline outline, std::int32_t left,
                                                           std::int32_t bottom, std::int32_t top, std::uint8_t mode,
                                                           Limit limit, grays::RasterScratch& scratch,
                                                           const api::BitmapWindow& window, WholeBitmap whole) {
    // Empty outlines and the sub-pixel modes cost little or are not asked
    // for in parts: rendered whole.
    if (outline.empty() || mode == 2 || mode == 3) {
        auto bitmap = render_loaded_outline(std::move(outline), left, bottom, top, mode, limit, scratch);
        if (!bitmap) return std::unexpected(bitmap.error());
        return whole_part(std::move(*bitmap), window);
    }
    if (mode == 0) return gray_window(outline, left, bottom, top, limit, scratch, window, whole);
    return mono_window(outline, left, bottom, limit, scratch.mono, window);
}

// Dispatches by mode: 0 grey, 2 horizontal LCD, 3 vertical LCD, anything else mono.
error::FontResult<GlyphBitmap> render_loaded_outline(font::LoadedOutline outline, std::int32_t left,
                                                     std::int32_t bottom, std::int32_t top, std::uint8_t mode,
                                                     Limit limit, grays::RasterScratch& scratch) {
    if (outline.empty()) {
        switch (mode) {
        case 0: return make_bitmap({}, 0, 0, 0, left, top, GlyphPixelMode::Gray);
        case 2: return make_bitmap({}, 0, 0, 0, 0, 0, GlyphPixelMode::Lcd);
        case 3: return make_bitmap({}, 0, 0, 0, 0, 0, GlyphPixelMode::LcdV);
        // An empty outline in mono still gives a 1x1 bitmap with a 2-byte zero row, placed at left
        // 0, top 1.
        default: return make_bitmap(std::vector<std::uint8_t>(2, 0), 1, 1, 2, 0, 1, GlyphPixelMode::Mono);
        }
    }
    switch (mode) {
    case 0: return render_gray(outline, left, bottom, top, limit, scratch);
    case 2: return render_lcd(outline, left, top, false, limit, scratch);
    case 3: return render_lcd(outline, left, top, true, limit, scratch);
    default: return render_mono_mode(outline, left, bottom, limit, scratch.mono);
    }
}

}  // namespace lettrine::render
