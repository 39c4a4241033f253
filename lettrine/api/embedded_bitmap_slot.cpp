// Slots for embedded bitmaps: the image as stored (grey levels by bit
// depth), or a colour image turned into coverage for callers that did not
// ask for colour.
#include "lettrine/api/load_steps.hpp"

#include <limits>

namespace lettrine::api::detail {

namespace {

using font::load_flag::kBitmapMetricsOnly;
using font::load_flag::kColor;
using font::load_flag::kVerticalLayout;

constexpr std::uint8_t kBgraMode = 4;  // tt::sbit::SbitGlyph::pixel_mode of 32-bit colour

GlyphPixelMode pixel_mode_of(std::uint8_t sbit_mode) {
    switch (sbit_mode) {
    case 0: return GlyphPixelMode::Mono;
    case 1: return GlyphPixelMode::Gray2;
    case 2: return GlyphPixelMode::Gray4;
    case 3: return GlyphPixelMode::Gray;
    default: return GlyphPixelMode::Bgra;
    }
}

std::uint16_t grey_levels_of(const tt::sbit::SbitGlyph& g) {
    switch (g.pixel_mode) {
    case 1: return 4;
    case 2: return 16;
    default: return g.gray_levels;
    }
}

}  // namespace

error::FontResult<std::vector<std::uint8_t>> bgra_to_gray(std::span<const std::uint8_t> bgra, std::uint32_t width,
                                                          std::uint32_t rows, std::uint32_t pitch) {
    constexpr auto kMaxPitch = static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max());
    // The rows must hold their pixels and lie inside the buffer.
    if (pitch > kMaxPitch || std::uint64_t{width} * 4 > pitch ||
        std::uint64_t{rows} * pitch > bgra.size()) {
        return error::invalid_truetype_font("embedded bitmap pitch invalid");
    }
    if (width > kMaxPitch) return error::invalid_truetype_font("embedded grayscale pitch too large");
    std::vector<std::uint8_t> out(std::size_t{width} * rows);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* src = bgra.data() + std::size_t{y} * pitch;
        std::uint8_t* dst = out.data() + std::size_t{y} * width;
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint32_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2], a = src[4 * x + 3];
            if (a == 0) continue;
            const std::uint32_t lum = (b * b * 4731 + g * g * 46868 + r * r * 13937) >> 16;
            // Premultiplied colour never exceeds its alpha; a colour that
            // does (a damaged image) gives no coverage rather than a
            // wrapped-around value.
            const std::uint32_t dark = lum / a;
            dst[x] = static_cast<std::uint8_t>(dark >= a ? 0 : a - dark);
        }
    }
    return out;
}

error::FontResult<GlyphSlot> embedded_bitmap_slot(tt::sbit::SbitGlyph g, font::CoreLoadFlags flags,
                                                  std::uint16_t glyph_index) {
    GlyphPixelMode mode = pixel_mode_of(g.pixel_mode);
    std::uint16_t levels = grey_levels_of(g);
    std::int32_t pitch = static_cast<std::int32_t>(g.pitch);
    const bool has_image = !g.bitmap.empty();
    if (g.pixel_mode == kBgraMode && !flags.has(kColor | kBitmapMetricsOnly)) {
        auto grey = bgra_to_gray(g.bitmap, g.width, g.rows, g.pitch);
        if (!grey) return std::unexpected(grey.error());
        g.bitmap = std::move(*grey);
        mode = GlyphPixelMode::Gray;
        levels = 256;
        pitch = static_cast<std::int32_t>(g.width);
    }
    const bool vertical = flags.has(kVerticalLayout);
    const auto& m = g.metrics;
    GlyphSlot slot;
    slot.metrics = m;
    slot.advance_x = vertical ? 0 : m.hori_advance;
    slot.advance_y = vertical ? m.vert_advance : 0;
    slot.glyph_index = glyph_index;
    slot.format = GlyphFormat::Bitmap;
    // The flag says whether the glyph has an image, also when only its
    // metrics were asked for.
    slot.bitmap_owned = has_image;
    if (has_image && !flags.has(kBitmapMetricsOnly)) {
        GlyphBitmap bm;
        bm.left = (vertical ? m.vert_bearing_x : m.hori_bearing_x) / 64;
        bm.top = (vertical ? m.vert_bearing_y : m.hori_bearing_y) / 64;
        bm.buffer = std::move(g.bitmap);
        bm.width = g.width;
        bm.rows = g.rows;
        bm.pitch = pitch;
        bm.num_grays = levels;
        bm.pixel_mode = mode;
        slot.bitmap_left = bm.left;
        slot.bitmap_top = bm.top;
        slot.bitmap = std::move(bm);
    }
    return slot;
}

}  // namespace lettrine::api::detail
