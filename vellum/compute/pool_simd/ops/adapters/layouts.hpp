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
