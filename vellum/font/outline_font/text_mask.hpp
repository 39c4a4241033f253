// Text masks: the glyphs of a laid-out run rendered and pasted into one
// raster (grey or monochrome, one byte a pixel; or colour, four bytes a
// pixel, straight RGBA), plus the offset of the raster's top-left pixel
// from the text origin. The pieces (rendering a run, pasting rendered
// bitmaps, the colour composition) are shared with the drawing of text
// onto images.
#pragma once

#include "vellum/font/outline_font.hpp"
#include "vellum/font/outline_font/glyph_run.hpp"
#include "vellum/font/text_options.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vellum::font::outline_font {

struct TextMask {
    std::vector<std::uint8_t> buffer;  // rows packed, top row first
    std::int32_t width = 0;
    std::int32_t height = 0;
    // Where the buffer's top-left pixel lies in the whole mask: 0 except
    // for a mask cut to a window (drawing asks only for what it can show).
    std::int64_t cut_x = 0;
    std::int64_t cut_y = 0;
};

// The pixels of a mask that are wanted, in the whole mask's coordinates:
// columns x0 .. x1 - 1 and rows y0 .. y1 - 1 (drawing passes the image's
// rectangle as seen from the mask's top-left pixel). A mask cut to a window
// holds exactly the bytes the whole mask holds there, but glyphs that fall
// outside it are not pasted (nor stroked), and a mask that misses it
// entirely renders nothing and comes back empty.
struct MaskWindow {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

struct MaskWithOffset {
    TextMask mask;
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// One rendered glyph waiting to be pasted.
struct RenderedBitmap {
    std::uint32_t rows = 0;
    std::uint32_t width = 0;
    std::int32_t pitch = 0;  // negative: rows stored bottom-up
    std::shared_ptr<const std::vector<std::uint8_t>> buffer;
    std::uint8_t pixel_mode = 0;  // 1 mono, 2 grey, 3 2-bit, 4 4-bit, 5/6 LCD, 7 BGRA
    std::int32_t x = 0;     // pen position of the glyph, 26.6
    std::int32_t left = 0;  // pixels
    std::int32_t top = 0;   // pixels, upward from the baseline
};

// A rendered glyph of the cache, waiting to be pasted at pen `pen_x` (26.6).
RenderedBitmap rendered_bitmap(const CachedGlyph& g, std::int32_t pen_x);

// The coverage 0..255 of source pixel (row, column) of a bitmap; bytes past
// the end of the buffer read as 0.
std::uint8_t bitmap_coverage(const RenderedBitmap& bitmap, std::uint32_t row, std::uint32_t column);

// Pastes grey and monochrome bitmaps into a one-byte mask; origins in 26.6.
// Overlaps combine as d = v + d x (255 - v) / 255, rounded.
// `cut_x`, `cut_y`: the buffer is the part of a larger mask that starts at
// that column and row.
void paste_rendered_bitmaps(std::span<const RenderedBitmap> bitmaps, std::span<std::uint8_t> buffer,
                            std::uint32_t width, std::uint32_t height, std::int32_t origin_x, std::int32_t origin_y,
                            std::int64_t cut_x = 0, std::int64_t cut_y = 0);

// The part of a width x height mask inside `window` (the whole mask
// without one), as a TextMask of that size with its cut origin set and a
// zeroed buffer; an empty TextMask when the window misses the mask. The
// pixel limit of every image buffer holds for the part before it is
// allocated.
VlmResult<TextMask> cut_mask(std::uint32_t width, std::uint32_t height, const MaskWindow* window,
                             std::size_t bytes_per_pixel);

// Composes colour `rgb` at coverage `c` onto the straight RGBA pixel `px`
// (c = 0 leaves it as it is).
void compose_color_pixel(std::uint8_t* px, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t c) noexcept;

// Grey (or, with the monochrome target 0x20000, monochrome) mask of `text`
// rendered from the pen start (start_x, start_y).
VlmResult<TextMask> mask_from_run_with_start(const OutlineFont& font, std::string_view text,
                                             std::uint32_t load_flags, double start_x, double start_y,
                                             const MaskWindow* window = nullptr);

// Colour mask: the glyphs' own colours for colour glyphs, the ink's for the
// others. Sets the face's palette foreground to the ink first (SFNT faces).
VlmResult<TextMask> color_mask_from_run_with_start(const OutlineFont& font, std::string_view text,
                                                   std::uint32_t load_flags, std::uint32_t ink, double start_x,
                                                   double start_y, const MaskWindow* window = nullptr);

// Every non-zero byte v becomes (ink red, green, blue, v); 0 becomes 0000.
TextMask grayscale_mask_to_rgba(const TextMask& mask, std::uint32_t ink);

TextMask empty_mask();

VlmResult<TextMask> getmask(const OutlineFont& font, std::string_view text);
VlmResult<MaskWithOffset> getmask2(const OutlineFont& font, std::string_view text);
VlmResult<MaskWithOffset> getmask2_with_start(const OutlineFont& font, std::string_view text, double start_x,
                                              double start_y);
VlmResult<MaskWithOffset> getmask2_with_options(const OutlineFont& font, std::string_view text,
                                                const ImageFontTextOptions& options);
// The same mask cut to `window`, given relative to the text origin (the
// point the offset is measured from): the offset then places the cut part.
// Failures are those of the whole mask; glyphs outside the window are laid
// out but not pasted or stroked.
VlmResult<MaskWithOffset> getmask2_in_window(const OutlineFont& font, std::string_view text,
                                             const ImageFontTextOptions& options, const MaskWindow& window);

// The load flags of a mask or box call: the monochrome target for mode
// "1", COLOR for mode "RGBA" or for colour glyphs asked for without stroke.
std::uint32_t mask_load_flags(const ImageFontTextOptions& options);

// UnsupportedLibraqm when direction, features or language is given.
VlmResult<void> refuse_shaping_options(const ImageFontTextOptions& options);

// The options of a text call that are refused before any layout, in this
// order: direction, features or language (refuse_shaping_options); a stroke
// width that is not a finite number (ValueError "stroke_width must be
// finite"); a bad anchor (check_anchor). Every mask and box call checks
// them first, so a refusal costs nothing however long or large the text.
VlmResult<void> check_text_options(const ImageFontTextOptions& options);

}  // namespace vellum::font::outline_font
