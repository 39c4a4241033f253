/*
 * Builds the masks of laid-out text: one-byte coverage masks, four-byte colour masks, and masks
 * paired with the offset at which they are drawn, each optionally cut to a window. mask_geometry
 * lays out the run and sizes the whole mask. cut_mask then allocates either that mask or only its
 * overlap with the window, under the pixel limit. place_run loads every glyph and fixes the 26.6
 * origins, and paste_rendered_bitmaps or the colour loop composes the bitmaps into the buffer.
 * mask_with_offset checks the options, picks the plain, stroked, colour or grey path, and adds the
 * cut's position to the anchored origin; the OutlineFont methods send option-free calls down the
 * shorter start-only paths.
 */
#include "vellum/font/outline_font/text_mask.hpp"

#include "lettrine/ffi/convert.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/font/outline_font/glyph_load.hpp"
#include "vellum/font/outline_font/stroke_mask.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vellum::font::outline_font {

namespace lt = lettrine::ffi::handles;
namespace flags = lettrine::ffi::load_flags;
using error::VlmError;

namespace {

// Load-flag bit that mask_load_flags adds for a mode "1" target and drops for "RGBA".
constexpr std::uint32_t kMonoTarget = 0x20000;

// Half away from zero, saturated to 32 bits (NaN gives 0).
std::int32_t round_to_i32(double v) { return numeric::saturating_cast<std::int32_t>(std::round(v)); }
// Ceiling, saturated like round_to_i32; used on the pen start, so a start of 0.2 adds one whole
// pixel to the mask's side.
std::int32_t ceil_to_i32(double v) { return numeric::saturating_cast<std::int32_t>(std::ceil(v)); }

// The laid-out run and the size its mask needs; both sides stay 0 for an empty run, and a side is
// 0 when the start moves zero-extent ink below zero.
struct MaskGeometry {
    GlyphRun run;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// The run, and the mask's size for a pen start of (start_x, start_y): the
// ink extent grown by the start's whole-pixel ceiling. "bad image size"
// when the start moves the ink entirely off the mask's origin side. (The
// pixel limit bounds what is allocated, the whole mask or its cut to a
// window: cut_mask.)
VlmResult<MaskGeometry> mask_geometry(const OutlineFont& font, std::string_view text, std::uint32_t load_flags,
                                      double start_x, double start_y) {
    auto run = glyph_run(font, text, load_flags);
    if (!run) return std::unexpected(std::move(run.error()));
    MaskGeometry g;
    g.run = std::move(*run);
    // An empty run keeps a 0 x 0 size; the callers then return a mask without a buffer.
    if (g.run.glyphs.empty()) return g;
    const RunExtent e = run_extent(g.run);
    // Extents are clamped to 32 bits but held in 64, so adding the start below cannot overflow
    // before it is clamped again.
    const std::int64_t w = numeric::clamp_cast<std::int32_t>(e.x1 - e.x0);
    const std::int64_t h = numeric::clamp_cast<std::int32_t>(e.y_hi - e.y_lo);
    const std::int64_t cx = ceil_to_i32(start_x);
    const std::int64_t cy = ceil_to_i32(start_y);
    const std::int64_t wide = numeric::clamp_cast<std::int32_t>(w + cx);
    const std::int64_t high = numeric::clamp_cast<std::int32_t>(h + cy);
    // Example: ink 10 pixels wide with start_x -12 gives cx -12 and wide -2, which is refused; a
    // start of -10 gives wide 0, an empty mask rather than an error. Ink with no extent on a side
    // is never refused for that side.
    if ((w >= 1 && wide < 0) || (h >= 1 && high < 0)) return std::unexpected(VlmError::value_error("bad image size"));
    // Negative sides can only reach here for zero-extent ink, and become 0.
    g.width = static_cast<std::uint32_t>(std::max<std::int64_t>(0, wide));
    g.height = static_cast<std::uint32_t>(std::max<std::int64_t>(0, high));
    return g;
}

// Whole-rendered bitmaps of a run, with the leftmost bitmap column relative to the pen (never
// above 0) and the highest bitmap top (never below 0), both starting from 0.
struct RenderedRun {
    std::vector<RenderedBitmap> bitmaps;
    std::int64_t min_left = 0;
    std::int64_t max_top = 0;
};

VlmResult<RenderedRun> render_run(const OutlineFont& font, const GlyphRun& run, std::uint32_t load_flags) {
    RenderedRun out;
    out.bitmaps.reserve(run.glyphs.size());
    for (const PositionedGlyph& pg : run.glyphs) {
        // Rendering through load_glyph also fills the glyph cache, so later calls for the same
        // glyph are lookups.
        auto slot = load_glyph(font, pg.glyph, load_flags | flags::RENDER);
        if (!slot) return std::unexpected(lt_error_to_vlm(slot.error()));
        const CachedGlyph& g = **slot;
        // The pen x is 26.6; the +32 is a half-pixel bias before floor64, then the bitmap's left
        // bearing gives the first column.
        out.min_left = std::min(out.min_left, floor64(std::int64_t(pg.x) + 32) + g.bitmap_left);
        out.max_top = std::max<std::int64_t>(out.max_top, g.bitmap_top);
        // A glyph without a bitmap, such as a space, still widens min_left and max_top but has
        // nothing to paste.
        if (g.has_bitmap) {
            out.bitmaps.push_back(rendered_bitmap(g, pg.x));
        }
    }
    return out;
}

// The first destination column of a bitmap placed at the origins.
std::int64_t first_column(std::int32_t pen_x, std::int64_t left, std::int32_t origin_x) {
    return floor64(std::int64_t(numeric::saturating_add<std::int32_t>(origin_x, pen_x)) + 32) + left;
}
std::int64_t first_column(const RenderedBitmap& b, std::int32_t origin_x) {
    return first_column(b.x, b.left, origin_x);
}

// The glyph bitmaps of a run ready to paste, and the origins (26.6) they
// are pasted at for a pen start.
struct PlacedRun {
    // Bitmaps to paste, whole or only the part inside the cut.
    std::vector<RenderedBitmap> bitmaps;
    // 26.6 origins; origin_x moves min_left to column start_x, origin_y puts max_top on the row
    // given by start_y.
    std::int32_t origin_x = 0;
    std::int32_t origin_y = 0;
};

// Without a cut, every glyph rendered whole. With one (a mask cut to a
// window), each glyph's placement decides where it lands, and only the part
// of a large glyph inside the cut is rasterised: the bytes are those of the
// whole rendering, at a cost bounded by the cut, not by the glyphs' size.
// Every glyph is loaded for rendering either way, so failures are alike.
VlmResult<PlacedRun> place_run(const OutlineFont& font, const GlyphRun& run, std::uint32_t load_flags, double start_x,
                               double start_y, const TextMask* cut) {
    PlacedRun out;
    // Without a cut, every glyph is rendered whole and the origins come from those renderings.
    if (!cut) {
        auto rendered = render_run(font, run, load_flags);
        if (!rendered) return std::unexpected(std::move(rendered.error()));
        out.bitmaps = std::move(rendered->bitmaps);
        // Example: min_left -2 with start_x 0 gives origin_x 128, two pixels, so a bitmap reaching
        // two pixels left of the pen lands at column 0.
        out.origin_x = round_to_i32((start_x - double(rendered->min_left)) * 64.0);
        out.origin_y = round_to_i32((-double(rendered->max_top) - start_y) * 64.0);
        return out;
    }
    // With a cut, only placements are loaded first; they give the same min_left and max_top as
    // whole renderings, so the origins match the uncut path.
    const std::uint32_t render_flags = load_flags | flags::RENDER;
    std::vector<std::shared_ptr<const CachedGlyph>> placed;
    placed.reserve(run.glyphs.size());
    std::int64_t min_left = 0, max_top = 0;
    for (const PositionedGlyph& pg : run.glyphs) {
        auto g = load_glyph_placement(font, pg.glyph, render_flags);
        // Every glyph's placement is loaded before anything is pasted, so a glyph that cannot load
        // fails the call even if it lands outside the cut.
        if (!g) return std::unexpected(lt_error_to_vlm(g.error()));
        min_left = std::min(min_left, floor64(std::int64_t(pg.x) + 32) + (*g)->bitmap_left);
        max_top = std::max<std::int64_t>(max_top, (*g)->bitmap_top);
        placed.push_back(std::move(*g));
    }
    out.origin_x = round_to_i32((start_x - double(min_left)) * 64.0);
    out.origin_y = round_to_i32((-double(max_top) - start_y) * 64.0);
    // Row origin as paste_rendered_bitmaps computes it, so r0 here is the row that bitmap will be
    // pasted at.
    const std::int64_t row_origin = floor64(std::int64_t(out.origin_y) + 32);
    for (std::size_t i = 0; i < placed.size(); ++i) {
        const CachedGlyph& g = *placed[i];
        const std::int32_t pen_x = run.glyphs[i].x;
        if (!g.has_bitmap) continue;
        // A placement that already carries the rendered bitmap is pasted as it is.
        if (!g.placement_only) {
            out.bitmaps.push_back(rendered_bitmap(g, pen_x));
            continue;
        }
        // The glyph's bitmap seen from the cut: the columns and rows of it
        // that land there.
        const std::int64_t c0 = first_column(pen_x, g.bitmap_left, out.origin_x) - cut->cut_x;
        const std::int64_t r0 = -(row_origin + g.bitmap_top) - cut->cut_y;
        // The visible part in bitmap coordinates, half-open: example, c0 -5 with a 20-pixel-wide
        // glyph and a cut 100 wide gives columns 5 to 20.
        const lettrine::api::BitmapWindow w{std::max<std::int64_t>(0, -c0), std::max<std::int64_t>(0, -r0),
                                            std::min<std::int64_t>(g.width, std::int64_t{cut->width} - c0),
                                            std::min<std::int64_t>(g.rows, std::int64_t{cut->height} - r0)};
        // Nothing of the glyph lands in the cut: skipped after its placement was checked.
        if (w.x1 <= w.x0 || w.y1 <= w.y0) continue;
        // At least half the bitmap visible renders it whole: a 40 x 40 glyph with 30 x 30 seen
        // gives 1800 ≥ 1600, whole; with 20 x 20 seen, 800 < 1600, only the part.
        if (2 * (w.x1 - w.x0) * (w.y1 - w.y0) >= std::int64_t{g.width} * g.rows) {
            // Most of it is seen: rendered whole, and cached when it fits.
            auto whole = load_glyph(font, run.glyphs[i].glyph, render_flags);
            if (!whole) return std::unexpected(lt_error_to_vlm(whole.error()));
            if ((*whole)->has_bitmap) out.bitmaps.push_back(rendered_bitmap(**whole, pen_x));
            continue;
        }
        // Rasterises only window w of the glyph; rendered_bitmap then takes that part's own size
        // and bearings.
        auto part = load_glyph_part(font, run.glyphs[i].glyph, render_flags, w);
        if (!part) return std::unexpected(lt_error_to_vlm(part.error()));
        if (part->has_bitmap) out.bitmaps.push_back(rendered_bitmap(*part, pen_x));
    }
    return out;
}

// Calls f(dest_row, dest_col, src_row, src_col) for the source pixels that
// land inside a width x height raster.
template <class F>
void for_each_visible(const RenderedBitmap& b, std::int64_t c0, std::int64_t r0, std::uint32_t width,
                      std::uint32_t height, F&& f) {
    // Rows and columns clipped to the raster; when a start passes its end the loops run zero
    // times.
    const std::int64_t i_begin = std::max<std::int64_t>(0, -r0);
    const std::int64_t i_end = std::min<std::int64_t>(b.rows, std::int64_t(height) - r0);
    const std::int64_t j_begin = std::max<std::int64_t>(0, -c0);
    const std::int64_t j_end = std::min<std::int64_t>(b.width, std::int64_t(width) - c0);
    for (std::int64_t i = i_begin; i < i_end; ++i) {
        for (std::int64_t j = j_begin; j < j_end; ++j) {
            f(static_cast<std::size_t>(r0 + i), static_cast<std::size_t>(c0 + j), static_cast<std::uint32_t>(i),
              static_cast<std::uint32_t>(j));
        }
    }
}

std::uint8_t byte_at(const RenderedBitmap& b, std::uint32_t row, std::uint64_t offset_in_row) {
    // A bitmap with no buffer reads as fully uncovered.
    if (!b.buffer) return 0;
    // A negative pitch stores rows bottom-up, so the row index is flipped before the offset is
    // taken.
    const std::uint64_t stored_row = b.pitch < 0 ? std::uint64_t(b.rows) - 1 - row : row;
    const std::uint64_t pitch = static_cast<std::uint64_t>(std::abs(std::int64_t(b.pitch)));
    const std::uint64_t at = stored_row * pitch + offset_in_row;
    // Reads beyond the buffer give 0 instead of touching memory outside it.
    return at < b.buffer->size() ? (*b.buffer)[static_cast<std::size_t>(at)] : 0;
}

}  // namespace

// Coverage 0–255 of one pixel, whatever the bitmap's pixel mode.
std::uint8_t bitmap_coverage(const RenderedBitmap& b, std::uint32_t row, std::uint32_t column) {
    switch (b.pixel_mode) {
    case 1:
        // One bit per pixel, leftmost pixel in the high bit; a set bit is full coverage.
        return (byte_at(b, row, column / 8) >> (7 - column % 8)) & 1 ? 255 : 0;
    case 3:
        // Two bits per pixel, leftmost first; the values 0–3 are scaled by 85 to 0, 85, 170, 255.
        return static_cast<std::uint8_t>(((byte_at(b, row, column / 4) >> (6 - 2 * (column % 4))) & 3) * 85);
    case 4: {
        const std::uint8_t byte = byte_at(b, row, column / 2);
        // Four bits per pixel, high nibble first; scaled by 17 so 15 gives 255.
        return static_cast<std::uint8_t>(((column % 2 == 0) ? (byte >> 4) : (byte & 0x0F)) * 17);
    }
    case 7: {
        // Four bytes per pixel in blue, green, red, alpha order.
        const std::uint64_t base = std::uint64_t(column) * 4;
        const std::uint32_t blue = byte_at(b, row, base), green = byte_at(b, row, base + 1),
                            red = byte_at(b, row, base + 2), alpha = byte_at(b, row, base + 3);
        // A transparent pixel returns early, which also keeps the division below from being by
        // zero.
        if (alpha == 0) return 0;
        // Alpha less the luminance the (premultiplied) colour already
        // carries: dark colour pixels cover, light ones less so.
        const std::uint32_t luma = (blue * blue * 4731u + green * green * 46868u + red * red * 13937u) >> 16;
        return static_cast<std::uint8_t>(alpha - luma / alpha);
    }
    default:
        // Any other mode is read as one byte per pixel.
        return byte_at(b, row, column);
    }
}

void paste_rendered_bitmaps(std::span<const RenderedBitmap> bitmaps, std::span<std::uint8_t> buffer,
                            std::uint32_t width, std::uint32_t height, std::int32_t origin_x, std::int32_t origin_y,
                            std::int64_t cut_x, std::int64_t cut_y) {
    // Rows grow downward while bitmap tops grow upward, so a bitmap's first row is the negated sum
    // of the rounded origin row and its top, less the cut's row.
    const std::int64_t row_origin = floor64(std::int64_t(origin_y) + 32);
    for (const RenderedBitmap& b : bitmaps) {
        const std::int64_t c0 = first_column(b, origin_x) - cut_x;
        const std::int64_t r0 = -(row_origin + b.top) - cut_y;
        for_each_visible(b, c0, r0, width, height, [&](std::size_t r, std::size_t c, std::uint32_t i, std::uint32_t j) {
            const std::uint32_t v = bitmap_coverage(b, i, j);
            if (v == 0) return;
            std::uint8_t& d = buffer[r * width + c];
            // Coverages combine as v + d(255 − v)/255, the (t + t>>8)>>8 being a rounded division
            // by 255: d 128 and v 128 give t 16384 and 192, near the exact 191.75.
            const std::uint32_t t = d * (255u - v) + 128u;
            d = static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, v + ((t + (t >> 8)) >> 8)));
        });
    }
}

// Composes colour (r, g, b) at coverage c over a straight-alpha RGBA pixel, leaving it
// straight-alpha.
void compose_color_pixel(std::uint8_t* px, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t c) noexcept {
    if (c == 0) return;
    const std::uint32_t cov = c;
    // i is the destination alpha that shows through, still scaled by 255.
    const std::uint32_t i = (255u - cov) * px[3];
    const std::uint32_t j = cov + (i + 127u) / 255u;  // at least 1: cov > 0
    const std::uint8_t colour[3] = {r, g, b};
    for (int k = 0; k < 3; ++k) {
        // Each channel is the alpha-weighted mean of source and destination, rounded by j/2: with
        // c 255, i is 0 and j 255, so the channel becomes the source colour; over a transparent
        // pixel it is the source colour too.
        const std::uint32_t v = (colour[k] * cov + (i * px[k] + 127u) / 255u + j / 2u) / j;
        px[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, v));
    }
    px[3] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, j));
}

RenderedBitmap rendered_bitmap(const CachedGlyph& g, std::int32_t pen_x) {
    return RenderedBitmap{g.rows, g.width, g.pitch, g.buffer, g.pixel_mode, pen_x, g.bitmap_left, g.bitmap_top};
}

TextMask empty_mask() { return TextMask{}; }

// Allocates the mask, or only its overlap with the window, and records where that overlap sits in
// the whole mask.
VlmResult<TextMask> cut_mask(std::uint32_t width, std::uint32_t height, const MaskWindow* window,
                             std::size_t bytes_per_pixel) {
    std::int64_t x0 = 0, y0 = 0, x1 = width, y1 = height;
    if (window) {
        x0 = std::max(x0, window->x0);
        y0 = std::max(y0, window->y0);
        x1 = std::min(x1, window->x1);
        y1 = std::min(y1, window->y1);
    }
    // A window missing the mask gives an empty mask without checking the pixel limit.
    if (x1 <= x0 || y1 <= y0) return TextMask{};
    // The pixel limit applies to what is allocated: example, a 100 x 50 mask with window (-10,
    // 20)–(40, 80) allocates 40 x 30 at (0, 20).
    if (auto ok = checked_dims::check_max_pixels(static_cast<std::uint32_t>(x1 - x0), static_cast<std::uint32_t>(y1 - y0));
        !ok) {
        return std::unexpected(std::move(ok.error()));
    }
    TextMask mask;
    mask.width = static_cast<std::int32_t>(x1 - x0);
    mask.height = static_cast<std::int32_t>(y1 - y0);
    // cut_x and cut_y shift every paste and are added to the returned offset by mask_with_offset.
    mask.cut_x = x0;
    mask.cut_y = y0;
    mask.buffer.assign(std::size_t(mask.width) * std::size_t(mask.height) * bytes_per_pixel, 0);
    return mask;
}

VlmResult<TextMask> mask_from_run_with_start(const OutlineFont& font, std::string_view text,
                                             std::uint32_t load_flags, double start_x, double start_y,
                                             const MaskWindow* window) {
    auto geometry = mask_geometry(font, text, load_flags, start_x, start_y);
    if (!geometry) return std::unexpected(std::move(geometry.error()));
    // A zero-size geometry returns its sides without a buffer, before any window or pixel limit is
    // applied.
    if (geometry->width == 0 || geometry->height == 0) {
        return TextMask{{}, std::int32_t(geometry->width), std::int32_t(geometry->height)};
    }
    auto cut = cut_mask(geometry->width, geometry->height, window, 1);
    if (!cut) return std::unexpected(std::move(cut.error()));
    TextMask mask = std::move(*cut);
    // The window missed the mask: nothing to place or paste.
    if (mask.width == 0) return mask;
    // Where each glyph's bitmap reaches places all of them: every glyph is
    // placed (a cache hit once seen); only what lands in the cut pastes.
    auto placed = place_run(font, geometry->run, load_flags, start_x, start_y, window ? &mask : nullptr);
    if (!placed) return std::unexpected(std::move(placed.error()));
    paste_rendered_bitmaps(placed->bitmaps, mask.buffer, std::uint32_t(mask.width), std::uint32_t(mask.height),
                           placed->origin_x, placed->origin_y, mask.cut_x, mask.cut_y);
    return mask;
}

VlmResult<TextMask> color_mask_from_run_with_start(const OutlineFont& font, std::string_view text,
                                                   std::uint32_t load_flags, std::uint32_t ink, double start_x,
                                                   double start_y, const MaskWindow* window) {
    // Only SFNT faces take it (the operation leaves others alone). The
    // face's palette cells are shared, interior-mutable state: the font
    // itself is only read.
    lt::LT_Palette_Set_Foreground_Color(
        const_cast<lt::LT_Face&>(font.face),
        lt::LT_Color{std::uint8_t(ink >> 16), std::uint8_t(ink >> 8), std::uint8_t(ink), 255});
    // The foreground colour is set before layout, so the colour glyphs rendered for this call use
    // this ink.
    auto geometry = mask_geometry(font, text, load_flags, start_x, start_y);
    if (!geometry) return std::unexpected(std::move(geometry.error()));
    if (geometry->width == 0 || geometry->height == 0) {
        return TextMask{{}, std::int32_t(geometry->width), std::int32_t(geometry->height)};
    }
    auto cut = cut_mask(geometry->width, geometry->height, window, 4);
    if (!cut) return std::unexpected(std::move(cut.error()));
    TextMask mask = std::move(*cut);
    if (mask.width == 0) return mask;
    auto placed = place_run(font, geometry->run, load_flags, start_x, start_y, window ? &mask : nullptr);
    if (!placed) return std::unexpected(std::move(placed.error()));
    const std::uint32_t width = std::uint32_t(mask.width), height = std::uint32_t(mask.height);
    const std::int32_t origin_x = placed->origin_x;
    const std::int64_t row_origin = floor64(std::int64_t(placed->origin_y) + 32);
    // Ink packs red in the low byte, green in the next, blue in the third.
    const auto ink_r = std::uint8_t(ink), ink_g = std::uint8_t(ink >> 8), ink_b = std::uint8_t(ink >> 16);
    for (const RenderedBitmap& b : placed->bitmaps) {
        const std::int64_t c0 = first_column(b, origin_x) - mask.cut_x;
        const std::int64_t r0 = -(row_origin + b.top) - mask.cut_y;
        for_each_visible(b, c0, r0, width, height, [&](std::size_t r, std::size_t c, std::uint32_t i, std::uint32_t j) {
            std::uint8_t* px = &mask.buffer[(r * width + c) * 4];
            // Colour bitmaps hold premultiplied blue, green, red, alpha; each channel is divided
            // by alpha back to straight colour and alpha becomes the coverage.
            if (b.pixel_mode == 7) {
                const std::uint64_t base = std::uint64_t(j) * 4;
                const std::uint32_t alpha = byte_at(b, i, base + 3);
                if (alpha == 0) return;
                auto straight = [&](std::uint32_t v) {
                    return static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, v * 255u / alpha));
                };
                compose_color_pixel(px, straight(byte_at(b, i, base + 2)), straight(byte_at(b, i, base + 1)),
                                    straight(byte_at(b, i, base)), static_cast<std::uint8_t>(alpha));
            } else {
                // Every other bitmap paints the ink at its coverage.
                compose_color_pixel(px, ink_r, ink_g, ink_b, bitmap_coverage(b, i, j));
            }
        });
    }
    return mask;
}

// Turns a grey mask into RGBA, with ink colour and the grey value as alpha; zero pixels stay all
// zero. cut_x and cut_y are not carried over, so callers restore them.
TextMask grayscale_mask_to_rgba(const TextMask& mask, std::uint32_t ink) {
    TextMask out;
    out.width = mask.width;
    out.height = mask.height;
    out.buffer.resize(mask.buffer.size() * 4);
    for (std::size_t k = 0; k < mask.buffer.size(); ++k) {
        const std::uint8_t v = mask.buffer[k];
        if (v == 0) continue;
        out.buffer[k * 4] = std::uint8_t(ink);
        out.buffer[k * 4 + 1] = std::uint8_t(ink >> 8);
        out.buffer[k * 4 + 2] = std::uint8_t(ink >> 16);
        out.buffer[k * 4 + 3] = v;
    }
    return out;
}

// Whole mask from the origin with no load flags, after the character-count check.
VlmResult<TextMask> getmask(const OutlineFont& font, std::string_view text) {
    if (auto ok = check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    return mask_from_run_with_start(font, text, 0, 0.0, 0.0);
}

VlmResult<MaskWithOffset> getmask2(const OutlineFont& font, std::string_view text) {
    if (auto ok = check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    return getmask2_with_start(font, text, 0.0, 0.0);
}

VlmResult<MaskWithOffset> getmask2_with_start(const OutlineFont& font, std::string_view text, double start_x,
                                              double start_y) {
    // Checked here too because the OutlineFont methods call this directly.
    if (auto ok = check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    auto mask = mask_from_run_with_start(font, text, 0, start_x, start_y);
    if (!mask) return std::unexpected(std::move(mask.error()));
    // The layout is cached: this second run costs lookups only.
    auto box = bbox_from_run_with_flags(font, text, 0);
    if (!box) return std::unexpected(std::move(box.error()));
    return MaskWithOffset{std::move(*mask), box->x0, box->y0};
}

// "RGBA" loads colour glyphs only; other modes add the mono bit for "1", and colour only when
// embedded colour is asked and there is no stroke, since stroked masks are grey.
std::uint32_t mask_load_flags(const ImageFontTextOptions& options) {
    const bool colour_glyphs = options.embedded_color && options.stroke_width == 0.0f;
    if (options.mode && *options.mode == "RGBA") return flags::COLOR;
    std::uint32_t f = (options.mode && *options.mode == "1") ? kMonoTarget : 0;
    if (colour_glyphs) f |= flags::COLOR;
    return f;
}

VlmResult<void> refuse_shaping_options(const ImageFontTextOptions& options) {
    // Any shaping option, even an invalid feature list, is refused as unsupported.
    if (options.direction || options.features || options.language || options.features_invalid) {
        return std::unexpected(VlmError::unsupported_libraqm());
    }
    return {};
}

// Checks in order: shaping options, a finite stroke width, then the anchor against the draw call.
VlmResult<void> check_text_options(const ImageFontTextOptions& options) {
    if (auto ok = refuse_shaping_options(options); !ok) return ok;
    if (!std::isfinite(options.stroke_width)) {
        return std::unexpected(VlmError::value_error("stroke_width must be finite"));
    }
    return check_anchor(options.anchor, options.draw_call);
}

namespace {

// `window` relative to the text origin, or none for the whole mask.
VlmResult<MaskWithOffset> mask_with_offset(const OutlineFont& font, std::string_view text,
                                           const ImageFontTextOptions& options, const MaskWindow* window) {
    // Checks before layout in a fixed order: character count, options, stroke width bounds, then
    // the start's type.
    if (auto ok = check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = check_text_options(options); !ok) return std::unexpected(std::move(ok.error()));
    // A stroke too wide to draw is refused before layout, as the options are.
    if (auto ok = check_stroke_width(options.stroke_width); !ok) return std::unexpected(std::move(ok.error()));
    if (options.start_invalid) {
        return std::unexpected(VlmError::type_error("render() argument 11 must be 2-item sequence, not float"));
    }
    const bool no_mode = !options.mode || options.mode->empty();
    const bool no_ink = !options.ink || *options.ink == 0;
    // plain means no mode, stroke, anchor, embedded colour, ink or start: such a call without a
    // window takes getmask2 with its layout offset.
    const bool plain = no_mode && options.stroke_width == 0.0f && !options.anchor && !options.embedded_color &&
                       no_ink && !options.start;
    if (plain && !window) return getmask2(font, text);
    const std::uint32_t load_flags = plain ? 0 : mask_load_flags(options);
    const auto ink = static_cast<std::uint32_t>(static_cast<std::uint64_t>(options.ink.value_or(0)));
    const auto [start_x, start_y] = options.start.value_or(std::pair<double, double>{0.0, 0.0});
    const float s = options.stroke_width;
    // The offset comes from the layout alone. A window needs it first (to
    // be seen from the mask); its failures still come after the mask's, as
    // without a window, so the same call fails the same way.
    auto box = bbox_from_run_with_flags(font, text, s != 0.0f ? load_flags | flags::NO_BITMAP : load_flags);
    // An anchored box is only made from a laid-out box; a layout error is carried into it.
    VlmResult<FloatBox> anchored = box ? anchored_bbox(font.size_metrics.ascender, font.size_metrics.descender,
                                                       *box, options.anchor, options.draw_call)
                                       : VlmResult<FloatBox>(std::unexpected(box.error()));
    std::int32_t ox = 0, oy = 0;
    if (anchored) {
        // Plain calls keep the layout box's integer origin.
        if (plain) {
            ox = box->x0;
            oy = box->y0;
        } else if (s == 0.0f) {
            // Unstroked calls truncate toward zero: -2.7 gives -2.
            ox = numeric::saturating_cast<std::int32_t>(std::trunc(anchored->x0));
            oy = numeric::saturating_cast<std::int32_t>(std::trunc(anchored->y0));
        } else {
            // A stroke reaches s pixels beyond the glyphs on every side.
            const float fx = anchored->x0 - s;
            const float fy = anchored->y0 - s;
            ox = numeric::saturating_cast<std::int32_t>(std::floor(fx));
            oy = numeric::saturating_cast<std::int32_t>(fy < 0.0f ? std::floor(fy) : std::ceil(fy));
        }
    }
    MaskWindow seen;
    const MaskWindow* cut = nullptr;
    // The window is moved into mask coordinates: window (50, 40)–(150, 90) with ox 10 and oy -5
    // becomes (40, 45)–(140, 95). Without an anchored box the whole mask is built and the box
    // error returned after it.
    if (window && anchored) {
        seen = MaskWindow{window->x0 - ox, window->y0 - oy, window->x1 - ox, window->y1 - oy};
        cut = &seen;
    }
    VlmResult<TextMask> mask;
    if (s != 0.0f) {
        // Empty text gets the stroke's own empty square, since the stroked run needs text.
        mask = text.empty() ? empty_stroked_mask(s, cut)
                            : stroked_mask_from_run_with_start(font, text, load_flags, s, options.stroke_filled,
                                                               start_x, start_y, cut);
        // A colour-mask call colours the grey stroke with ink; the conversion drops the cut's
        // position, so it is saved and restored.
        if (mask && options.uses_color_mask()) {
            const std::int64_t cx = mask->cut_x, cy = mask->cut_y;
            mask = grayscale_mask_to_rgba(*mask, ink);
            mask->cut_x = cx;
            mask->cut_y = cy;
        }
    } else if (!plain && ((options.mode && *options.mode == "RGBA") || options.embedded_color)) {
        mask = color_mask_from_run_with_start(font, text, load_flags, ink, start_x, start_y, cut);
    } else {
        mask = mask_from_run_with_start(font, text, load_flags, start_x, start_y, cut);
    }
    // Errors come mask first, then layout, then anchor, matching the order of the call without a
    // window.
    if (!mask) return std::unexpected(std::move(mask.error()));
    if (!box) return std::unexpected(std::move(box.error()));
    if (!anchored) return std::unexpected(std::move(anchored.error()));
    // The offset is the origin plus the cut's position, so a cut mask lands where its part of the
    // whole mask would; the mask's cut fields are then cleared.
    const std::int64_t cx = mask->cut_x, cy = mask->cut_y;
    mask->cut_x = mask->cut_y = 0;
    return MaskWithOffset{std::move(*mask), numeric::clamp_cast<std::int32_t>(std::int64_t{ox} + cx),
                          numeric::clamp_cast<std::int32_t>(std::int64_t{oy} + cy)};
}

}  // namespace

VlmResult<MaskWithOffset> getmask2_with_options(const OutlineFont& font, std::string_view text,
                                                const ImageFontTextOptions& options) {
    return mask_with_offset(font, text, options, nullptr);
}

VlmResult<MaskWithOffset> getmask2_in_window(const OutlineFont& font, std::string_view text,
                                             const ImageFontTextOptions& options, const MaskWindow& window) {
    return mask_with_offset(font, text, options, &window);
}

namespace {

// A call with no option set but perhaps a start.
bool start_only(const ImageFontTextOptions& o) {
    return (!o.mode || o.mode->empty()) && !o.direction && !o.features && !o.language && !o.anchor &&
           !o.features_invalid && !o.embedded_color && !o.start_invalid && o.stroke_width == 0.0f &&
           (!o.ink || *o.ink == 0);
}

}  // namespace

}  // namespace vellum::font::outline_font

namespace vellum::font {

using outline_font::MaskWithOffset;
using outline_font::TextMask;

VlmResult<MaskWithOffset> OutlineFont::getmask2_with_options(std::string_view text,
                                                             const ImageFontTextOptions& options) const {
    // Start-only calls skip the option checks, having none to apply.
    if (outline_font::start_only(options)) {
        const auto [x, y] = options.start.value_or(std::pair<double, double>{0.0, 0.0});
        return outline_font::getmask2_with_start(*this, text, x, y);
    }
    return outline_font::getmask2_with_options(*this, text, options);
}

VlmResult<TextMask> OutlineFont::getmask_with_options(std::string_view text,
                                                      const ImageFontTextOptions& options) const {
    if (outline_font::start_only(options)) {
        // Without a start the mask alone is made, skipping the second layout for the offset.
        if (!options.start) {
            if (auto ok = outline_font::check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
            return outline_font::mask_from_run_with_start(*this, text, 0, 0.0, 0.0);
        }
        // With a start the mask comes from the offset path and the offset is dropped.
        auto r = outline_font::getmask2_with_start(*this, text, options.start->first, options.start->second);
        if (!r) return std::unexpected(std::move(r.error()));
        return std::move(r->mask);
    }
    auto r = outline_font::getmask2_with_options(*this, text, options);
    if (!r) return std::unexpected(std::move(r.error()));
    return std::move(r->mask);
}

VlmResult<MaskWithOffset> OutlineFont::getmask2_bytes_with_start(const std::vector<std::uint8_t>& bytes,
                                                                 double start_x, double start_y) const {
    // Each byte is taken as one Latin-1 character and converted to UTF-8 before layout.
    return outline_font::getmask2_with_start(*this, latin1_to_utf8(bytes), start_x, start_y);
}

}  // namespace vellum::font
