// Images from objects with an array interface: the shape and element type pick the
// mode and the raw layout of the bytes, and sample formats that no image mode stores
// (signed or big-endian integers, doubles, big-endian floats) are converted to the
// 32-bit samples of "I" or "F".
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::array {

using error::VlmResult;
using image::Image;

struct ArrayLayout {
    std::string mode;
    std::string raw_mode;
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    std::size_t dimensions = 0;
};

// TypeError "Cannot handle this data type: (1, 1[, extra...]), {typestr}" when no
// row of the type table matches; ValueError "Too many dimensions: {n} > {limit}.";
// IndexError "tuple index out of range" for an empty shape; OverflowError "signed
// integer is greater than maximum" for a side above 32 bits.
VlmResult<ArrayLayout> resolve_array_layout(std::span<const std::uint64_t> shape, std::string_view typestr,
                                            std::optional<std::string_view> mode);

// The image of a resolved layout from the element bytes in C order. DimensionError
// (as frombytes) above the pixel limit, before anything is converted; OverflowError
// "array buffer size overflow"; ValueError "not enough image data"; frombytes' own
// errors for the raw modes it reads directly.
VlmResult<Image> from_resolved_array_interface(const ArrayLayout& layout, std::span<const std::uint8_t> data);

}  // namespace vellum::ops::array
