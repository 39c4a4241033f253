// Rotate front end (vellum::ops::rotate_front): the argument rules of the rotate
// method (filter, expand, centre, translate, fill colour) and the Rotate
// operation it appends. No pixel work is done here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/geometry_front.hpp"

namespace vellum::ops::rotate_front {

using error::VlmError;
using error::VlmResult;
using geometry_front::ResampleInput;
using image::Image;

// The message tail listing the three filters rotate and transform accept.
inline constexpr std::string_view ROTATE_FILTERS_HINT =
    "Use Image.Resampling.NEAREST (0), Image.Resampling.BILINEAR (2) or Image.Resampling.BICUBIC (3)";

// For a non-zero fmod(angle, 360) the filter must be NEAREST, BILINEAR or
// BICUBIC (0, 2, 3 or those upper-case names): absent is "Unknown resampling
// filter (None)...", 1/4/5 "Image.Resampling.{} ({}) cannot be used...", any
// other value "Unknown resampling filter ({})...". Returns the expand flag.
VlmResult<bool> normalize_python_rotate_at_angle(const ResampleInput& resample, bool expand, double angle);

// The centre or translate argument: none, a sequence of numbers, or another
// object (its type name and truth value).
struct RotatePointInput {
    struct Other {
        std::string type_name;
        bool truthy = false;
    };
    std::variant<std::monostate, std::vector<double>, Other> value;

    // None and two or more values pass; fewer values are IndexError "tuple index
    // out of range"; another object TypeError "'{}' object is not subscriptable".
    VlmResult<void> validate() const;
    // Values with at least one entry, or another object that is true.
    bool truthy() const noexcept;
    // The first two values of a sequence of at least two, else nothing.
    std::optional<std::pair<double, double>> point() const;
};

// A fill colour argument: none, a text, an integer, a sequence of integers, or
// an invalid object.
struct ImageOpsColor {
    struct Invalid {};
    std::variant<std::monostate, std::string, std::int64_t, std::vector<std::int64_t>, Invalid> value;
};

// The 16-bit grey modes: "I;16", "I;16L", "I;16B", "I;16N".
bool is_luma_mode(std::string_view mode) noexcept;

// One integer as a pixel of `mode` (R in the low byte): "F" the bits of the
// value as f32, "I" its low 32 bits, otherwise the value clamped to 0..255 and
// placed as the mode's pixel ("1", "L", the "I;16" family: c, c, c, 255; "LA":
// c, c, c, 0; "PA", "RGBA": c, 0, 0, 0; others c, 0, 0, 255).
std::uint32_t scalar_fill(std::int64_t value, std::string_view mode) noexcept;

// The colour as four bytes of one pixel of `mode`, or nothing for none. Texts go
// through the colour parser (and the mode's colour lookup for longer modes).
VlmResult<std::optional<std::uint32_t>> resolve_fill_color(const ImageOpsColor& color, std::string_view mode);

// The rotate method after argument conversion: non-finite angle with expand,
// filter classification and validation, mode, fill colour, centre and
// translate, then Rotate with the angle brought into [0, 360).
VlmResult<Image> rotate(const Image& image, double angle, const ResampleInput& resample, bool expand,
                        const RotatePointInput& center, const RotatePointInput& translate,
                        const ImageOpsColor& fillcolor);

}  // namespace vellum::ops::rotate_front
