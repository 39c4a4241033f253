// The bitmap font (vellum::font::vlmfont): a glyph sheet image plus a
// "VLMfont" descriptor that gives, for each of the 256 byte values, where its
// glyph lies on the sheet, where it goes relative to the pen and how far the
// pen then moves. Text is a byte string (Latin-1), one glyph per byte; no
// kerning, scaling or anti-aliasing beyond what the sheet holds.
//
// Descriptor bytes: the line "VLMfont\n"; one line that is skipped; any
// number of information lines (kept); the line "DATA\n"; then 256 records of
// ten big-endian i16 values (dx, dy, dst_x0, dst_y0, dst_x1, dst_y1, src_x0,
// src_y0, src_x1, src_y1), record n for byte n. Bytes after the 5,120-byte
// table are ignored.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::font::vlmfont {

using error::VlmError;
using error::VlmResult;

inline constexpr std::size_t GLYPH_COUNT = 256;
inline constexpr std::size_t RECORD_BYTES = 20;
inline constexpr std::size_t TABLE_BYTES = GLYPH_COUNT * RECORD_BYTES;  // 5,120
// The longest text any text operation accepts, in characters (bytes here).
inline constexpr std::size_t MAX_TEXT_LENGTH = 1'000'000;

// The SystemError text of a mask that cannot be made (a sheet whose raster was
// cut short, a glyph record whose boxes disagree, a zero line height): the
// failure is reported as the method call's own failure.
inline constexpr const char* GETMASK_FAILURE =
    "<method 'getmask' of 'VlmFont' objects> returned a result with an exception set";

// One glyph record after clipping to the sheet. Boxes are half-open; the
// destination box is relative to the pen (y downward).
struct VlmGlyph {
    std::int32_t dx = 0, dy = 0;
    std::int32_t dst_x0 = 0, dst_y0 = 0, dst_x1 = 0, dst_y1 = 0;
    std::int32_t src_x0 = 0, src_y0 = 0, src_x1 = 0, src_y1 = 0;
    friend bool operator==(const VlmGlyph&, const VlmGlyph&) = default;
};

// A raw PBM sheet whose raster was cut short after a CR LF separator. It
// loads as a blank sheet of its size, and the font made from it fails at
// getmask (not at load), as stored fonts of this kind always have.
struct DeferredSheet {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// What a glyph sheet file opens to.
using GlyphImage = std::variant<image::Image, DeferredSheet>;

// A rendered line: one byte per pixel, rows packed (width x height bytes).
struct VlmMask {
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::string mode;  // "1" (pixels 0 or 255) or "L"
};

// The text of the text operations: bytes taken as they are, or a text (UTF-8)
// encoded as Latin-1.
struct VlmFontTextInput {
    struct Bytes {
        std::vector<std::uint8_t> data;
    };
    struct Str {
        std::string text;
    };
    std::variant<Bytes, Str> value;

    // Bytes unchanged; a text as Latin-1, its first character above U+00FF
    // failing with UnicodeEncodeError (position counted in characters).
    VlmResult<std::vector<std::uint8_t>> into_bytes() &&;
};

struct VlmFont {
    std::vector<std::uint8_t> sheet;               // width x height grey bytes ("1": 0 or 255)
    // The information lines, each with its line feed, as they follow one
    // another in the descriptor (one buffer: a file of many short lines
    // costs no more than its own size); info_lines() splits them.
    std::vector<std::uint8_t> info;
    std::optional<VlmError> pending_error;         // set for a DeferredSheet; returned by getmask
    std::array<VlmGlyph, GLYPH_COUNT> glyphs{};    // clipped to the sheet
    std::int32_t width = 0;                        // sheet width
    std::int32_t height = 0;                       // sheet height
    std::int32_t ysize = 0;                        // line height
    std::int32_t baseline = 0;                     // the pen's starting row
    std::string mode;                              // "1" or "L"

    // The bytes of a sheet file: any image the codec layer opens, else (when
    // they start with "P1" or "P4") a PBM file read by the reader of
    // vlmfont_pbm.hpp; else the codec's error.
    static VlmResult<GlyphImage> open_vlmfont_glyph_image(std::span<const std::uint8_t> bytes);

    // A font from a descriptor and its sheet. The sheet must be "1" or "L"
    // (TypeError "invalid font image mode"); it is decoded here. Then the
    // descriptor: SyntaxError "Not a VLMfont file" for a wrong magic line,
    // ValueError "descriptor table has wrong size" for a missing line end,
    // "DATA" line or table bytes.
    static VlmResult<VlmFont> from_vlmfont_glyph_data(std::span<const std::uint8_t> descriptor, GlyphImage sheet);

    // The information lines, each ending with its line feed.
    std::vector<std::span<const std::uint8_t>> info_lines() const;

    // The font embedded in the library.
    static VlmResult<VlmFont> load_default();

    // The sum of the advances of the bytes before the first zero byte.
    // ValueError "too many characters in string" above MAX_TEXT_LENGTH bytes;
    // DimensionError "VLMfont text width overflow" beyond i32.
    VlmResult<std::int32_t> textwidth(std::span<const std::uint8_t> text) const;

    // The text drawn from the pen at (0, baseline): each glyph's sheet box
    // copied over (not blended into) the mask, pixels outside the mask
    // skipped. Errors in the order: the width's, a negative width or height,
    // a zero height with a non-zero width, the pending error, the pixel
    // limit, then per glyph a bad record and a pen overflow.
    VlmResult<VlmMask> getmask(std::span<const std::uint8_t> text) const;
};

}  // namespace vellum::font::vlmfont
