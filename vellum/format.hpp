// Format names as the host gives them ("png", "JPG", ...), parsed into the codec
// library's format identifier.
#pragma once

#include <string_view>

#include "pictor/types.hpp"
#include "vellum/error.hpp"

namespace vellum::format {

// Case-insensitive (ASCII), whole text: "jpg"/"jpe"/"jpeg"/"jfif", "png"/"apng",
// "gif", "bmp", "webp", "tif"/"tiff", "ico"/"cur", "avif"/"avifs". Anything else:
// UnknownFormat "Unsupported format: {text}".
error::VlmResult<pictor::types::ImageFormat> parse_format_str(std::string_view text);

}  // namespace vellum::format
