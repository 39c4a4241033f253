// Which storages and tracked modes each family of vector kernels takes, as the
// number of interleaved bytes per pixel it sees (none: the family refuses).
//
// A storage knows only its layout; the tracked mode (absent: the layout is the
// mode) says what the bytes mean. A family accepts a pair only where its kernels
// give the CPU backend's bytes for it, so e.g. "RGBa" is copied and rotated but
// never inverted, and "P" indices are inverted but never brightened. Mode texts
// are compared byte for byte: "rgb" or "RGBx" is refused everywhere.
//
// The answers live in one table per storage variant (layouts.cpp); the shape
// twins answer the same for the storage kinds of a shape (kinds 0 to 3 are the
// four 8-bit variants, 4 the 16-bit grey storage, 5 any other), so that a walk
// over shapes and a run over storages agree.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;

using Channels = std::optional<std::size_t>;

Channels native_byte_layout(DynamicTag variant, const ModeText& mode);
Channels native_filter_byte_layout(DynamicTag variant, const ModeText& mode);
Channels native_copy_layout(DynamicTag variant, const ModeText& mode);
Channels native_chops_layout(DynamicTag variant, const ModeText& mode);
Channels native_invert_layout(DynamicTag variant, const ModeText& mode);
Channels native_brightness_layout(DynamicTag variant, const ModeText& mode);
Channels native_point_channels(DynamicTag variant, const ModeText& mode);
Channels native_autocontrast_layout(DynamicTag variant, const ModeText& mode);
Channels native_draw_layout(DynamicTag variant, const ModeText& mode);
Channels native_pad_channels_for_image(DynamicTag variant, const ModeText& mode);
Channels native_grayscale_layout(DynamicTag variant, const ModeText& mode);
// Bytes per pixel; also 2 for 16-bit grey storage with no mode or an "I;16" mode.
Channels native_rotate_layout(DynamicTag variant, const ModeText& mode);

// Enhancement kernels: bytes per pixel and how many leading bytes change (the
// rest, an alpha byte, is kept).
struct EnhanceLayout {
    std::size_t channels;
    std::size_t changed;
    bool operator==(const EnhanceLayout&) const = default;
};
std::optional<EnhanceLayout> native_enhance_layout(DynamicTag variant, const ModeText& mode);

// Bilinear resampling: bytes per pixel and the alpha byte's index, if any.
struct BilinearLayout {
    std::size_t channels;
    std::optional<std::size_t> alpha;
    bool operator==(const BilinearLayout&) const = default;
};
std::optional<BilinearLayout> native_affine_bilinear_layout(DynamicTag variant, const ModeText& mode);

// Fit and reduce: bytes per pixel and whether the last one is an alpha that
// weights the others.
struct AlphaLayout {
    std::size_t channels;
    bool alpha;
    bool operator==(const AlphaLayout&) const = default;
};
std::optional<AlphaLayout> native_fit_layout_for_image(DynamicTag variant, const ModeText& mode);
std::optional<AlphaLayout> native_reduce_layout(DynamicTag variant, const ModeText& mode);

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
// A 16-bit grey storage of an explicit "I;16" family mode, not empty, converted
// into "L", "LA", "RGB", "RGBA" or "CMYK".
bool native_convert_luma16_supported(const DynamicImage& image, pipeline::ConvertMode target, const ModeText& mode);

// 16-bit grey storage, mode absent or of the "I;16" family, and exactly width x
// height elements.
bool has_valid_luma16_copy_bytes(const DynamicImage& image, const ModeText& mode);

// Shape twins (kind = storage kind of a shape, 0 to 5).
Channels shape_channels(std::uint8_t kind);
Channels shape_native_byte_channels(std::uint8_t kind, const ModeText& mode);
bool shape_native_filter_byte_channels(std::uint8_t kind, const ModeText& mode);
Channels shape_native_copy_channels(std::uint8_t kind, const ModeText& mode);
Channels shape_native_identity_copy_channels(std::uint8_t kind, const ModeText& mode);
Channels shape_native_chops_channels(std::uint8_t kind, const ModeText& mode);
Channels shape_draw_channels(std::uint8_t kind, const ModeText& mode);
Channels native_pad_channels_for_shape(std::uint8_t kind, const ModeText& mode);
Channels shape_native_rotate_channels(std::uint8_t kind, const ModeText& mode);

// By mode text alone (the mode of a second operand image).
Channels logical_byte_channels(std::string_view mode);
Channels native_module_blend_mode_channels(std::string_view mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
