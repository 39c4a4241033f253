// What an encoder receives for an image: the codec layout that the image's mode
// means, never the storage bytes of another mode. "CMYK" goes out as Cmyk8, "I" as
// I32, "F" as F32, "1" as packed L1 rows, the "I;16" family as L16, "RGBX" without
// its padding byte as Rgb8 and "RGBa" (and "La") unpremultiplied as Rgba8 (La8).
// Modes that no codec layout can carry ("PA", "HSV", "YCbCr", "LAB") have none, so
// a save refuses them before anything is written.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "pictor/types.hpp"
#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::image {

// The codec layout that a mode name stands for; nothing for "P" (handed over with
// its palette by decoded_for_encoding) and for the modes without a codec layout.
// Modes named after a pixel layout ("L", "LA", "RGB", "RGBA", "I;16") answer their
// 8-bit (16-bit) layout here; decoded_for_encoding hands deeper storage of those
// names over as it is.
std::optional<pictor::types::ImageMode> encoding_mode_for(std::string_view mode) noexcept;

// Whether an image of this mode can be handed to an encoder at all.
bool has_encoding_layout(std::string_view mode) noexcept;

// The pixels of a non-palette image of `mode` in the layout encoders receive.
// OSError "cannot write mode {}" for a mode without a codec layout; InternalError
// when the storage is not the one the mode rides on.
error::VlmResult<pictor::types::DecodedImage> encoding_pixels(const raster::dynamic::DynamicImage& pixels,
                                                              std::string_view mode);

// The same, reading the pixels in place (shared, kept alive by the image's own handle) when
// the stored bytes already are the layout's bytes: "L", "LA", "RGB", "RGBA", "CMYK", "I",
// "F", the 16-bit modes on a little-endian host, and a mode named after its storage. The
// others ("1", "RGBX", "RGBa", "La") are converted into pixels of their own.
error::VlmResult<pictor::types::DecodedImage> shared_encoding_pixels(
    const std::shared_ptr<const raster::dynamic::DynamicImage>& pixels, std::string_view mode);

}  // namespace vellum::image
