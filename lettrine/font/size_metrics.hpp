// A face's active size: scales from font units to 26.6 pixels, pixels per
// em and the scaled line metrics, made from a character size, a pixel size
// or a size request. The resolution is 72 dpi, so points equal pixels.
// Scales are computed in 64 bits: one that leaves the 32-bit range makes a
// character size invalid and saturates a pixel size.
#pragma once

#include "lettrine/tables.hpp"

#include <cstdint>
#include <optional>

namespace lettrine::font {

struct SizeMetrics {
    std::int32_t x_scale = 0;  // 16.16
    std::int32_t y_scale = 0;
    std::int32_t ascender = 0;  // 26.6
    std::int32_t descender = 0;
    std::int32_t height = 0;
    std::int32_t max_advance = 0;
    std::uint32_t x_resolution = 0;
    std::uint32_t y_resolution = 0;
    std::int32_t x_size = 0;  // 26.6
    std::int32_t y_size = 0;
    std::uint16_t x_ppem = 0;
    std::uint16_t y_ppem = 0;
    friend bool operator==(const SizeMetrics&, const SizeMetrics&) = default;

    // Fails (nullopt) for a ppem of 65536 or more, a scale beyond 32 bits,
    // or a colour-bitmap face without a strike of that size.
    static std::optional<SizeMetrics> try_from_char_size(std::int32_t width, std::int32_t height,
                                                         const tables::FontData& face);
    // try_from_char_size, or a 1 x 1 pixel size when that fails.
    static SizeMetrics from_char_size(std::int32_t width, std::int32_t height, const tables::FontData& face);
    static SizeMetrics from_pixel_size(std::uint32_t width, std::uint32_t height, const tables::FontData& face);
    // Fills ascender, descender, height and max_advance from the face's own
    // metrics at the scales already set.
    SizeMetrics with_face_metrics(const tables::FontData& face) const;
};

// The handle layer's size request.
struct SizeRequest {
    std::int64_t width = 0;   // 26.6, or a 16.16 scale for request type 4
    std::int64_t height = 0;
    std::uint32_t horizontal_resolution = 0;  // 0 means 72
    std::uint32_t vertical_resolution = 0;
    std::uint8_t request_type = 0;  // 0 em square, 1 real dimensions, 2 bbox, 3 cell, 4 scales
};

// request_size outcomes.
inline constexpr int kSizeApplied = 4;
inline constexpr int kSizeZeroReference = 0;
inline constexpr int kSizeInvalid = 1;
inline constexpr int kSizeZeroPpem = 2;
inline constexpr int kSizeUnsupportedRequest = 3;

// The size a request asks for, or the outcome code that refuses it.
struct RequestedSize {
    std::optional<SizeMetrics> size;
    int outcome = kSizeApplied;
};
RequestedSize size_for_request(const SizeRequest& request, const tables::FontData& face);

// The face's vertical line metrics in font units (OS/2 typo, hhea or
// win values by the face's own preference).
struct LineMetrics {
    std::int32_t ascender = 0;
    std::int32_t descender = 0;
    std::int32_t height = 0;
};
LineMetrics face_line_metrics(const tables::FontData& face);

// Writes a face's scale state for its new active size.
void sync_active_size_metrics(tables::ScaleState& state, const tables::FontData& face, const SizeMetrics& size);

// (ppem * 2^22 + upem / 2) / upem, 0x7FFFFFFF for upem 0; 64-bit, unclamped.
std::int64_t pixel_scale(std::uint64_t ppem, std::uint16_t upem) noexcept;

// Whether the face's bitmaps are colour strikes that replace its outlines.
bool has_color_strikes(const tables::FontData& face) noexcept;

// round(char_size * 64), half away from zero; saturating, NaN giving 0.
std::int32_t char_size_26_6(float char_size) noexcept;

}  // namespace lettrine::font
