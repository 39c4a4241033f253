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
#include "vellum/ops/imageops.hpp"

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

using imageops::ImageOpsColor;
using imageops::is_luma_mode;

// The rotate method after argument conversion: non-finite angle with expand,
// filter classification and validation, mode, fill colour, centre and
// translate, then Rotate with the angle brought into [0, 360).
VlmResult<Image> rotate(const Image& image, double angle, const ResampleInput& resample, bool expand,
                        const RotatePointInput& center, const RotatePointInput& translate,
                        const ImageOpsColor& fillcolor);

}  // namespace vellum::ops::rotate_front
