// The text layer's outline fonts: one opened face of a font file at one
// size, with what the text operations need (names, the size's metrics, a
// cache of loaded glyphs). A font is built by load_truetype_with_index from
// the file's bytes, or as a sibling of another font by
// font_variant_with_options; its size never changes. The font is driven
// only through the font engine's handle layer, and every engine failure
// becomes a core error through lt_error_to_vlm.
//
// A font belongs to one thread at a time (the Python class binds it to its
// creating thread); nothing here takes a lock.
#pragma once

#include "lettrine/ffi/handles/face_ops.hpp"
#include "vellum/error.hpp"
#include "vellum/font/outline_font/glyph_cache.hpp"
#include "vellum/font/text_options.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vellum::font::outline_font {
struct TextMask;
struct MaskWithOffset;
struct FloatBox;
struct PixelBox;
}  // namespace vellum::font::outline_font

namespace vellum::font {

using error::VlmResult;

struct OutlineSizeMetrics {
    std::uint16_t x_ppem = 0;
    std::uint16_t y_ppem = 0;
    std::int64_t x_scale = 0;  // 16.16, font units to 26.6
    std::int64_t y_scale = 0;
    std::int64_t ascender = 0;  // 26.6 pixels
    std::int64_t descender = 0;
    std::int64_t height = 0;
    std::int64_t max_advance = 0;
};

struct OutlineFont {
    lettrine::ffi::handles::LT_Library library;
    // Shared and heap-held: the face record's stream points into these
    // bytes, so they stay where they are when the font is moved; declared
    // before the face so that they outlive it.
    std::shared_ptr<const std::vector<std::uint8_t>> source;
    lettrine::ffi::handles::LT_Face face;
    std::optional<std::string> encoding;
    std::optional<std::string> layout_engine;
    std::optional<std::string> family;  // bytes as the face record gives them
    std::optional<std::string> style;
    std::int64_t index = 0;
    OutlineSizeMetrics size_metrics;
    float size = 0.0f;
    std::optional<std::uint32_t> selected_named_instance;
    // Loaded and rendered glyphs; never changes a result, only its cost.
    std::unique_ptr<outline_font::GlyphCache> cache = std::make_unique<outline_font::GlyphCache>();

    // Masks as the Python font class asks for them: a call with no option
    // but a start (or none at all) takes the short path, which gives the
    // same mask. getmask_with_options drops the offset. (text_mask.cpp)
    VlmResult<outline_font::MaskWithOffset> getmask2_with_options(std::string_view text,
                                                                  const ImageFontTextOptions& options) const;
    VlmResult<outline_font::TextMask> getmask_with_options(std::string_view text,
                                                           const ImageFontTextOptions& options) const;
    // The bytes read as Latin-1 text.
    VlmResult<outline_font::MaskWithOffset> getmask2_bytes_with_start(const std::vector<std::uint8_t>& bytes,
                                                                      double start_x, double start_y) const;

    // Measurement (measure.cpp): boxes in pixels from the ascender line,
    // lengths in pixels.
    VlmResult<outline_font::FloatBox> getbbox_with_options(std::string_view text,
                                                           const ImageFontTextOptions& options) const;
    VlmResult<float> getlength_with_options(std::string_view text, const ImageFontTextOptions& options) const;
    VlmResult<outline_font::FloatBox> getbbox_bytes_with_options(const std::vector<std::uint8_t>& bytes,
                                                                 const ImageFontTextOptions& options) const;
    VlmResult<float> getlength_bytes_with_options(const std::vector<std::uint8_t>& bytes,
                                                  const ImageFontTextOptions& options) const;
    // The box of several lines split at "\n", `spacing` pixels apart,
    // aligned "left", "center" or "right" (anything else is "left"), placed
    // at (x, y).
    VlmResult<outline_font::PixelBox> multiline_textbbox(std::int32_t x, std::int32_t y, std::string_view text,
                                                         std::int32_t spacing, std::string_view align,
                                                         const ImageFontTextOptions& options) const;
};

struct FontVariantOptions {
    std::optional<std::vector<std::uint8_t>> font_bytes;
    std::optional<float> size;
    std::optional<std::int64_t> index;
    std::optional<std::string> encoding;
    std::optional<std::string> layout_engine;
};

}  // namespace vellum::font

namespace vellum::font::outline_font {

// An OsError carrying the engine's message for a handle error code, or
// "unknown lettrine error" for a code without one. Always an error: the
// caller returns it as the failure of the operation that got the code.
error::VlmError lt_error_to_vlm(std::int32_t code);

// The size as the size error prints it: whole numbers without a fraction
// ("0", "-3"), others in the shortest text that reads back as the same
// float ("0.5", "NaN", "-inf").
std::string size_text(float size);

// Opens face `index` (bits 0-15 the face, 16-30 a named instance) of
// `source` at `size` pixels. ValueError for a size not above 0 (NaN
// included); OsError "invalid argument" for a negative index; OsError
// "unknown file format" when a head, cmap, hhea, hmtx or vhea table runs
// past the end of the bytes; otherwise the engine's code of the open, the
// charmap choice (a 4-byte encoding tag among the known ones) or the size
// request.
VlmResult<OutlineFont> load_truetype_with_index(std::vector<std::uint8_t> source, std::int64_t index,
                                                std::optional<std::string> encoding,
                                                std::optional<std::string> layout_engine, float size);
// The same over bytes already shared (load_default and variants share them).
VlmResult<OutlineFont> load_truetype_with_index(std::shared_ptr<const std::vector<std::uint8_t>> source,
                                                std::int64_t index, std::optional<std::string> encoding,
                                                std::optional<std::string> layout_engine, float size);

// A new font from `font`'s inputs with the given ones replaced; variation
// state is not carried over.
VlmResult<OutlineFont> font_variant_with_options(const OutlineFont& font, FontVariantOptions options);

// Copies the face record's index (when not negative), names and size
// metrics into the font, and empties its glyph cache; called whenever the
// face changes in place (a variation), so no glyph of the old state serves.
void copy_face_metadata(OutlineFont& font);

// The engine's format name of the face ("TrueType", "CFF", ...), or
// "Unknown".
std::string font_format(const OutlineFont& font);

}  // namespace vellum::font::outline_font
