// The executor's names for the rows of the vector kernels' layout table: which
// storages and tracked modes each family of vector kernels takes, as the number of
// interleaved bytes per pixel it sees (none: the family refuses).
//
// The table itself, its two-valued cells, the mode-only maps and the buffer
// contracts are admission's (vellum/compute/pool_simd/admission_layouts.hpp), so
// that admission never admits a pair an adapter would refuse or the other way
// round. Here each row is asked by the storage variant's tag; the shape twins take
// the storage kind of a shape (kinds 0 to 3 are the four 8-bit variants, 4 the
// 16-bit grey storage, 5 any other). What is the executor's own is the conversion
// layout below.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;

using pool_simd::AlphaLayout;
using pool_simd::BilinearLayout;
using pool_simd::Channels;
using pool_simd::EnhanceLayout;
// 16-bit grey storage, mode absent or of the "I;16" family, and exactly width x
// height elements.
using pool_simd::has_valid_luma16_copy_bytes;
// A 16-bit grey storage of an explicit "I;16" family mode, not empty, converted
// into "L", "LA", "RGB", "RGBA" or "CMYK".
using pool_simd::native_convert_luma16_supported;
// By mode text alone (the mode of a second operand image).
using pool_simd::logical_byte_channels;
using pool_simd::native_module_blend_mode_channels;

// The row of `f` for a storage variant given by its tag.
inline Channels layout_row(LayoutFamily f, DynamicTag v, const ModeText& m) noexcept {
    return layout_channels(f, static_cast<std::uint8_t>(v), m);
}

inline Channels native_byte_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Byte, v, m);
}
inline Channels native_filter_byte_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::FilterByte, v, m);
}
inline Channels native_copy_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Copy, v, m);
}
inline Channels native_chops_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Chops, v, m);
}
inline Channels native_invert_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Invert, v, m);
}
inline Channels native_brightness_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Brightness, v, m);
}
inline Channels native_point_channels(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Point, v, m);
}
inline Channels native_autocontrast_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Autocontrast, v, m);
}
inline Channels native_draw_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Draw, v, m);
}
inline Channels native_pad_channels_for_image(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Pad, v, m);
}
inline Channels native_grayscale_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Grayscale, v, m);
}
// Bytes per pixel; also 2 for 16-bit grey storage with no mode or an "I;16" mode.
inline Channels native_rotate_layout(DynamicTag v, const ModeText& m) noexcept {
    return layout_row(LayoutFamily::Rotate, v, m);
}

// Solarize and Posterize: the byte layout's one- and three-band pairs.
inline Channels native_tone_layout(DynamicTag v, const ModeText& m) noexcept {
    return tone_layout_channels(static_cast<std::uint8_t>(v), m);
}

// Enhancement kernels: bytes per pixel and how many leading bytes change (the
// rest, an alpha byte, is kept).
inline std::optional<EnhanceLayout> native_enhance_layout(DynamicTag v, const ModeText& m) noexcept {
    return pool_simd::native_enhance_layout(static_cast<std::uint8_t>(v), m);
}
// Bilinear resampling: bytes per pixel and the alpha byte's index, if any.
inline std::optional<BilinearLayout> native_affine_bilinear_layout(DynamicTag v, const ModeText& m) noexcept {
    return pool_simd::native_affine_bilinear_layout(static_cast<std::uint8_t>(v), m);
}
// Fit and reduce: bytes per pixel and whether the last one is an alpha that
// weights the others.
inline std::optional<AlphaLayout> native_fit_layout_for_image(DynamicTag v, const ModeText& m) noexcept {
    return pool_simd::native_fit_layout_for_image(static_cast<std::uint8_t>(v), m);
}
inline std::optional<AlphaLayout> native_reduce_layout(DynamicTag v, const ModeText& m) noexcept {
    return pool_simd::native_reduce_layout(static_cast<std::uint8_t>(v), m);
}

// Mode conversion: what a vector conversion of this storage into `target` needs.
// f_target 2 means there is no vector conversion (targets "P" and "1", or a
// source the byte classifier refuses); otherwise 1 for an "F" target, else 0.
struct NativeConvertLayout {
    std::size_t target_channels = 0;
    std::size_t source_channels = 0;
    bool grey_source = false;
    bool rgbx_source = false;
    bool luma_target = false;
    bool cmyk_target = false;
    bool hsv_target = false;
    bool ycbcr_target = false;
    bool i_target = false;
    std::uint8_t f_target = 2;
    bool operator==(const NativeConvertLayout&) const = default;
};
NativeConvertLayout native_convert_layout(DynamicTag variant, pipeline::ConvertMode target, const ModeText& mode);

// Shape twins (kind = storage kind of a shape, 0 to 5).
// Bytes per pixel of kinds 0 to 3 (the 8-bit variants of 1 to 4 channels).
inline Channels shape_channels(std::uint8_t kind) noexcept {
    return kind <= 3 ? Channels(std::uint32_t{kind} + 1) : std::nullopt;
}
inline Channels shape_native_byte_channels(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::Byte, k, m);
}
inline bool shape_native_filter_byte_channels(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::FilterByte, k, m).has_value();
}
inline Channels shape_native_copy_channels(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::Copy, k, m);
}
inline Channels shape_native_identity_copy_channels(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::IdentityCopy, k, m);
}
inline Channels shape_native_chops_channels(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::Chops, k, m);
}
inline Channels shape_draw_channels(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::Draw, k, m);
}
inline Channels native_pad_channels_for_shape(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::Pad, k, m);
}
inline Channels shape_native_rotate_channels(std::uint8_t k, const ModeText& m) noexcept {
    return shape_layout_channels(LayoutFamily::Rotate, k, m);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
