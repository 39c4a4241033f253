// Filter front end (vellum::ops::filter): the mode precondition every filter
// operation shares, the table of built-in convolution kernels and the front end
// that queues one of them by name.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/image.hpp"

namespace vellum::ops::filter {

using error::VlmResult;
using image::Image;

// A built-in kernel: size 3 or 5, weights row by row (row 0 applies below the
// centre), scale and offset.
struct BuiltinFilterKernel {
    std::string_view name;
    std::uint32_t size = 3;
    std::array<float, 25> weights{};  // the first size*size are used
    float scale = 1.0f;
    float offset = 0.0f;
};

// The ten built-in kernels, in a fixed order.
std::span<const BuiltinFilterKernel> builtin_kernels() noexcept;
// The kernel of that exact name, or nothing.
const BuiltinFilterKernel* find_builtin(std::string_view name) noexcept;

// Whether `mode` may be filtered by the filter `name` (exact names):
//  "P": only "Mode", else ValueError "cannot filter palette images";
//  "F": only the four rank filters, else "image has wrong mode";
//  "PA": not "GaussianBlur";
//  the "I;16" family: never (its samples are wider than any filter reads);
//  "I": not "GaussianBlur", "BoxBlur", "UnsharpMask" or "Mode", which would mix
//  the bytes of its 32-bit samples.
VlmResult<void> validate_filter_mode(std::string_view mode, std::string_view name);
// The same for an image; an error reading its mode is passed on.
VlmResult<void> validate_filter(const Image& image, std::string_view name);

// validate_filter, then filter_push.
VlmResult<Image> filter(const Image& image, std::string_view name);
// Queues the built-in kernel `name` (Filter3x3 or Filter5x5); any other name is
// NotImplementedError "Filter '{name}' not yet implemented".
VlmResult<Image> filter_push(const Image& image, std::string_view name);

}  // namespace vellum::ops::filter
