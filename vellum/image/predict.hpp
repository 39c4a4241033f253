// Predicting a pipeline's size and mode from its operations, without running them.
// Each step maps the size (or mode) before an operation to the one after it, or to
// "unknown" (nothing) when only running the operation can tell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "vellum/pipeline.hpp"

namespace vellum::image::predict {

using Size = std::pair<std::uint32_t, std::uint32_t>;  // width, height

// A computed side (64-bit float) as a size: unknown when negative (other than -0),
// infinite, NaN or above 4294967295; otherwise rounded to nearest, ties to even.
std::optional<std::uint32_t> float_to_size(double v) noexcept;

// The size after `op` on an image of size `in`; nothing when unknown.
std::optional<Size> size_after(const pipeline::PipelineOp& op, Size in) noexcept;

// The expanded size of a rotation of a w x h image.
std::optional<Size> rotate_expand_size(const pipeline::PipelineOp::Rotate& op, Size in) noexcept;

// The mode after `op` on an image whose mode is `in`; nothing when unknown.
std::optional<std::string> mode_after(const pipeline::PipelineOp& op, std::string in);

}  // namespace vellum::image::predict
