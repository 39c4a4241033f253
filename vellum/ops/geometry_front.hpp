// Geometry front ends (vellum::ops::geometry_front): the argument rules of the
// resize, transpose, reduce and thumbnail methods. Each routine checks what the
// caller converted from its arguments, in a fixed order with fixed messages,
// and appends one pending operation to a copy of the image; no pixel work is
// done here (thumbnail reads the current pixels, because its target size
// depends on the real size).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/transpose.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::geometry_front {

using error::VlmError;
using error::VlmResult;
using image::Image;
using transpose::TransposeMethod;
using vlm_resize::ResampleFilter;

// The name of an argument's type, kept when the argument is of no usable kind.
struct TypeName {
    std::string name;
    friend bool operator==(const TypeName&, const TypeName&) = default;
};

// A resample argument: absent (not given or None), an integer, or a text (a str,
// or the str() of any other object).
struct ResampleInput {
    std::variant<std::monostate, std::int64_t, std::string> value;
    bool absent() const noexcept { return std::holds_alternative<std::monostate>(value); }
};

// The message tail listing the six filters with their Python numbers.
inline constexpr std::string_view ALL_FILTERS_HINT =
    "Use Image.Resampling.NEAREST (0), Image.Resampling.LANCZOS (1), Image.Resampling.BILINEAR (2), "
    "Image.Resampling.BICUBIC (3), Image.Resampling.BOX (4) or Image.Resampling.HAMMING (5)";

// Python numbering (NEAREST 0, LANCZOS 1, BILINEAR 2, BICUBIC 3, BOX 4,
// HAMMING 5) or an all-upper / all-lower name to the filter; absent gives
// Bicubic. Otherwise ValueError "Unknown resampling filter ({}). Use ...".
VlmResult<ResampleFilter> parse_resample_input(const ResampleInput& input);

// Palette and bilevel images are resampled with Nearest: indexed storage, an
// explicit mode "P", "PA" or "1", or an unopened source with a palette header.
bool resamples_nearest(const Image& image);
// A palette image for reduce and transform: indexed storage, explicit mode "P",
// or an unopened source with a palette header ("PA" is not one).
bool is_palette_image(const Image& image);

// Appends Resize (filter forced to Nearest by `resamples_nearest`).
Image resize_with_filter(const Image& image, std::uint32_t width, std::uint32_t height, ResampleFilter filter);

// The resize method: filter first, then the size (ValueError "height and width
// must be > 0", OverflowError "signed integer is greater than maximum"), then
// the optional box (ValueError "box can't be empty" when reversed), which is
// cropped before the resize.
VlmResult<Image> resize(const Image& image, std::int64_t width, std::int64_t height, const ResampleInput& resample,
                        std::optional<std::array<std::int32_t, 4>> box);

// A transpose argument: an integer, a text, or the type name of anything else.
struct TransposeInput {
    std::variant<std::int64_t, std::string, TypeName> value;
};

// The seven method names, indexed by TransposeMethod.
inline constexpr std::array<std::string_view, 7> TRANSPOSE_NAMES = {
    "FLIP_LEFT_RIGHT", "FLIP_TOP_BOTTOM", "ROTATE_90", "ROTATE_180", "ROTATE_270", "TRANSPOSE", "TRANSVERSE"};

// 0..6 to its name (ValueError "No such transpose operation" otherwise); a text
// passes; a type name is TypeError "'{}' object cannot be interpreted as an integer".
VlmResult<std::string> normalize_transpose_input(const TransposeInput& input);
// Appends Transpose for one of the seven exact names; ValueError "Unknown
// transpose method: {}. Use ..." for any other text.
VlmResult<Image> transpose(const Image& image, std::string_view name);

// The reduce factor: one integer (both axes), a sequence of integers, a
// sequence holding a float, or the type name of anything else.
struct FloatSequence {};
struct ReduceFactor {
    std::variant<std::int64_t, std::vector<std::int64_t>, FloatSequence, TypeName> value;
};
// The reduce box: none, a sequence of integers, or the type name of anything else.
struct ReduceBox {
    std::variant<std::monostate, std::vector<std::int64_t>, TypeName> value;
};

// Each value narrowed to 32 bits; the first that does not fit is OverflowError
// "signed integer is greater than maximum" / "... less than minimum".
VlmResult<std::vector<std::int32_t>> narrow_reduce_box(std::span<const std::int64_t> values);

// The reduce method: factor kind and length, palette images (only (1, 1)
// without a box), factor values, then the box (cropped before reducing).
VlmResult<Image> reduce(const Image& image, const ReduceFactor& factor, const ReduceBox& box);

// The size thumbnail gives a W x H image asked to fit (rw, rh), or nothing when
// it already fits; the errors of the size rules ("division by zero", "scale
// must be > 0", the zero-width rules). `resample` is parsed where the rules
// say, so its error comes in the right place.
struct ThumbnailPlan {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    ResampleFilter filter = ResampleFilter::Bicubic;
};
VlmResult<std::optional<ThumbnailPlan>> plan_thumbnail(std::uint32_t width, std::uint32_t height, std::int64_t rw,
                                                       std::int64_t rh, const ResampleInput& resample);

// The thumbnail method: computes the image's pixels, plans the size and returns
// the image with Thumbnail appended, or nothing when the image already fits.
VlmResult<std::optional<Image>> thumbnail(const Image& image, std::int64_t rw, std::int64_t rh,
                                          const ResampleInput& resample);

}  // namespace vellum::ops::geometry_front
