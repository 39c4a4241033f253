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
#include "vellum/ops/geometry_front.hpp"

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

// ---- geometry: contain, cover, fit, scale, pad, expand ---------------------------------
// The front ends compute the sizes with half-even rounding, word the errors in the
// order the binding raises them, and queue the request (the box or factor, not the
// computed size): the kernel recomputes the geometry from the image it is given.

using geometry_front::ResampleInput;

// The image's size and its contained (covering) size in tw x th, or the size error;
// ZeroDivisionError "division by zero" for th = 0 or a 0-high image (and, covering a
// narrower box, a 0-wide one).
struct AspectDimensions {
    std::uint32_t source_width = 0, source_height = 0, width = 0, height = 0;
};
VlmResult<AspectDimensions> contain_dimensions(const Image& image, std::uint32_t tw, std::uint32_t th);
VlmResult<AspectDimensions> cover_dimensions(const Image& image, std::uint32_t tw, std::uint32_t th);
// The contained size with half-even rounding, no checks.
std::pair<std::uint32_t, std::uint32_t> pad_containment_dimensions(std::uint32_t sw, std::uint32_t sh,
                                                                   std::uint32_t tw, std::uint32_t th);

// The filter rule of contain, cover, fit and pad: absent or an integer is parsed; a
// text is refused with the unknown-filter message even when it names a filter.
VlmResult<vlm_resize::ResampleFilter> parse_box_filter(const ResampleInput& input);

// Contain and Cover: dimensions, filter, then ValueError "height and width must be
// > 0" when a changed size loses a side.
VlmResult<Image> contain(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter);
VlmResult<Image> cover(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter);

// The centering argument: a number, a sequence of numbers, or anything else.
struct CenteringInput {
    struct Invalid {};
    std::variant<double, std::vector<double>, Invalid> value;
};

// ZeroDivisionError "float division by zero" when the bleed leaves no height (a
// 0-high image included), then "division by zero" for th = 0.
VlmResult<void> validate_fit_geometry(const Image& image, std::uint32_t th, double bleed);
// ValueError "height and width must be > 0" for the degenerate widths.
VlmResult<void> validate_fit_resize_dimensions(const Image& image, std::uint32_t tw, std::uint32_t th, double bleed);
// Fit with the default filter and centering (Bicubic, 0.5, 0.5).
VlmResult<Image> fit(const Image& image, std::uint32_t tw, std::uint32_t th, double bleed);
// The whole fit function: centering unpacked (TypeError / ValueError texts of
// unpacking) and limited (not finite or outside 0..1 gives 0.5), bleed outside
// [0, 0.5) made 0, the checks above, then Fit queued.
VlmResult<Image> fit_with(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter,
                          double bleed, const CenteringInput& centering);

// One scaled side, round(factor * side) half-even: ValueError "cannot convert float
// NaN to integer", OverflowError "cannot convert float infinity to integer" or
// "signed integer is greater than maximum".
VlmResult<std::uint32_t> scale_side(std::uint32_t side, double factor);
// The scale function for a factor other than exactly 1 (the binding copies then):
// NaN, a factor <= 0, the sides, the filter (texts accepted), then zero sides (a
// copy for a 0 x 0 image).
VlmResult<Image> scale(const Image& image, double factor, const ResampleInput& filter);

// The centering components pad needs: TypeError "'float' object is not
// subscriptable" (a number), "'NoneType' object is not subscriptable" (anything
// else), IndexError "tuple index out of range" (too short); the component not
// needed is 0.5; values are not limited here.
VlmResult<std::pair<double, double>> resolve_pad_centering(const CenteringInput& centering, bool need_x,
                                                           bool need_y);
// Pad with the default filter and centering, and an already resolved colour.
Image pad(const Image& image, std::uint32_t tw, std::uint32_t th, std::optional<std::uint32_t> colour);
// The whole pad function: filter first, then size checks; colour and centering are
// examined only when the image is really padded.
VlmResult<Image> pad_with(const Image& image, std::uint32_t tw, std::uint32_t th, const ResampleInput& filter,
                          const ImageOpsColor& colour, const CenteringInput& centering);

// Expand by `border` on every side (stored saturated to the record's 31 bits, which
// fails as the true border would) with four fill bytes (R in the low byte).
Image expand(const Image& image, std::uint32_t border, std::uint32_t fill);

}  // namespace vellum::ops::imageops
