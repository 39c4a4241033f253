// ImageOps front ends (vellum::ops::imageops): the colour, mask and mode
// resolvers of the image-operations functions, and the checks that queue the
// tone operations (Invert, Posterize, Solarize, Grayscale, Colorize,
// Autocontrast, Equalize). Nothing here touches pixels; each front end either
// refuses with the error the binding raises or returns the image with one
// operation appended.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::imageops {

using error::VlmError;
using error::VlmResult;
using image::Image;

// A colour argument: none, a text, an integer, a sequence of integers, or an
// invalid object (floats included).
struct ImageOpsColor {
    struct Invalid {};
    std::variant<std::monostate, std::string, std::int64_t, std::vector<std::int64_t>, Invalid> value;
};

// A mask argument: none, a copy of the mask's core image, or an object carrying
// no core image (its Python type name).
struct ImageOpsMask {
    struct Invalid {
        std::string type_name;
    };
    std::variant<std::monostate, Image, Invalid> value;
};

// The 16-bit grey modes: "I;16", "I;16L", "I;16B", "I;16N".
bool is_luma_mode(std::string_view mode) noexcept;

// One integer as a pixel of `mode` (R in the low byte): "F" the bits of the
// value as f32, "I" its low 32 bits, otherwise the value clamped to 0..255 and
// placed as the mode's pixel ("1", "L", the "I;16" family: c, c, c, 255; "LA":
// c, c, c, 0; "PA", "RGBA": c, 0, 0, 0; others c, 0, 0, 255).
std::uint32_t scalar(std::int64_t value, std::string_view mode) noexcept;

// The colour as four bytes of one pixel of `mode`, or nothing for none. Texts go
// through the colour parser (and the mode's colour lookup for longer modes).
VlmResult<std::optional<std::uint32_t>> resolve_imageops_color(const ImageOpsColor& color, std::string_view mode);

// "L" and "RGB" pass; "P" is NotImplementedError "mode P support coming soon";
// others OSError "not supported for mode {}".
VlmResult<void> validate_autocontrast_mode(const Image& image);

// A mask must be "1" or "L" ("bad transparency mask") and of the image's size
// ("images do not match"), the mode checked first; an object without a core
// image is AttributeError "'{}' object has no attribute 'load'".
VlmResult<void> validate_imageops_mask(const Image& image, const ImageOpsMask& mask);

// "L", "RGB" and "P" queue Equalize (with the mask, when given, restricting the
// histogram); others OSError "not supported for mode {}".
VlmResult<Image> equalize(const Image& image, std::optional<Image> mask = std::nullopt);

// Every mode but "P" (NotImplementedError) and "LA", "PA", "RGBA", "CMYK" (OSError).
VlmResult<Image> invert(const Image& image);
// "L" and "RGB"; bits 0 is stored as 1, above 8 as 8.
VlmResult<Image> posterize(const Image& image, std::uint8_t bits);
// Every mode but "P", "LA", "RGBA", "CMYK", "I", "F" and the "I;16" family.
VlmResult<Image> solarize(const Image& image, std::uint8_t threshold);
// Every mode.
VlmResult<Image> grayscale(const Image& image);

// Colorize after its colours are resolved: "L" only, AssertionError with an
// empty text otherwise, and for points out of order (blackpoint <= whitepoint,
// and with a mid colour blackpoint <= midpoint <= whitepoint).
struct ColorizeArgs {
    std::array<std::uint8_t, 3> black{};
    std::array<std::uint8_t, 3> white{};
    std::optional<std::array<std::uint8_t, 3>> mid{};
    std::uint8_t blackpoint = 0;
    std::uint8_t midpoint = 127;
    std::uint8_t whitepoint = 255;
};
// The mode rule of colorize alone (the binding checks it before the colours).
VlmResult<void> validate_colorize_mode(const Image& image);
VlmResult<Image> colorize(const Image& image, const ColorizeArgs& args);

// The mask is checked first (when given), then the mode; the operation keeps a
// shared handle to the mask copy.
VlmResult<Image> autocontrast(const Image& image, double cutoff, std::optional<Image> mask = std::nullopt);

// Flip (top-bottom) and Mirror (left-right), queued without any check.
Image flip(const Image& image);
Image mirror(const Image& image);
// The border must fit the size (the width test first: "Coordinate 'right' is less
// than 'left'", then "Coordinate 'lower' is less than 'upper'"); the image's size
// error is passed on.
VlmResult<Image> crop_border(const Image& image, std::uint32_t border);

}  // namespace vellum::ops::imageops
