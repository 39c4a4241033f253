// The paste plan: whether, and how, the vector backend pastes one image onto
// another. It fixes the destination's byte layout under its tracked mode, the
// optional mask's layout, and where the placed source overlaps the destination,
// before any pixel is touched, so that admission and the paste, composite and
// put-data kernels agree on every condition. Pure; never fails: every problem
// (including an error reading the source's or mask's mode or size) refuses.
//
// Destination layouts (storage, tracked mode -> text, bytes per pixel):
//   L8    none "L" | "1" "L" "P" as given          1
//   LA8   none "LA" | "LA" "PA" as given           2
//   RGB8  none "RGB" | "RGB" "HSV" "YCbCr"         3
//   RGBA8 none "RGBA" | "RGBA" "CMYK" "RGBa" "RGBX" "F" "I"   4
//   L16   none or an "I;16" family mode -> "I;16" 2 (plan builders only)
// Mask layouts: flag clear with an "L" or "1" mask (1 channel, byte 0); flag set
// with "LA" (2, byte 1) or "RGBA"/"RGBa" (4, byte 3).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/image.hpp"

namespace vellum::compute::pool_simd {

struct NativePasteLayout {
    std::string_view mode;  // a static text
    std::uint32_t bytes_per_pixel = 0;
};

struct NativePasteMaskLayout {
    std::uint32_t channels = 0;
    std::uint32_t mask_byte = 0;
};

struct NativePasteRegion {
    bool present = false;
    std::uint64_t src_x = 0, src_y = 0, dst_x = 0, dst_y = 0, width = 0, height = 0;
};

enum class PastePlanKind : std::uint8_t { NoMask = 0, Masked = 1, Refused = 2 };

struct NativePastePlan {
    PastePlanKind kind = PastePlanKind::Refused;
    std::uint32_t mask_channels = 0;
    std::uint32_t mask_byte = 0;
    NativePasteLayout layout{};
    NativePasteRegion region{};  // all 0 when nothing overlaps
    std::uint32_t source_width = 0;
    std::uint32_t source_height = 0;
};

// The 8-bit destination layouts (the L16 row is added by the plan builders).
std::optional<NativePasteLayout> native_paste_layout(std::uint8_t variant, const ModeText& mode) noexcept;
std::optional<NativePasteLayout> native_paste_shape_layout(std::uint8_t kind, const ModeText& mode) noexcept;
std::optional<NativePasteMaskLayout> native_paste_mask_layout(std::string_view mask_mode, bool mask_alpha) noexcept;

// The overlap of a sw x sh source placed at (x, y) with a dw x dh destination.
NativePasteRegion native_paste_region(std::uint32_t dw, std::uint32_t dh, std::uint32_t sw, std::uint32_t sh,
                                      std::int32_t x, std::int32_t y) noexcept;

// Source width and height are the operation's (signed: a negative one refuses).
NativePastePlan native_paste_plan_from_layout(std::uint32_t dw, std::uint32_t dh, const NativePasteLayout& layout,
                                              const image::Image* source, std::int32_t x, std::int32_t y,
                                              std::int32_t source_width, std::int32_t source_height,
                                              const image::Image* mask, bool mask_alpha);
NativePastePlan native_paste_plan_for_image(const DynamicImage& dest, const image::Image* source, std::int32_t x,
                                            std::int32_t y, std::int32_t source_width, std::int32_t source_height,
                                            const image::Image* mask, bool mask_alpha, const ModeText& mode);
NativePastePlan native_paste_plan_for_shape(const NativeShape& shape, const image::Image* source, std::int32_t x,
                                            std::int32_t y, std::int32_t source_width, std::int32_t source_height,
                                            const image::Image* mask, bool mask_alpha, const ModeText& mode);
// Whether the storage really holds `layout`, with its pixel and byte counts below
// 2^32 and its byte length exactly width x height x bytes per pixel.
bool native_paste_actual_layout(const DynamicImage& image, const NativePasteLayout& layout) noexcept;

}  // namespace vellum::compute::pool_simd
