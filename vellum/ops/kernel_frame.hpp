// What every CPU kernel adapter has in common (vellum::ops::kernel_frame): the
// adapter signature, the test that the operation record is the adapter's own kind,
// and the exact comparison of the logical mode that selects a special path.
//
// An adapter is called by the registry's CPU executor with the current pixels (read
// only), the operation record and the logical mode the pipeline carries; it returns
// a new image owned by the caller and never writes its input.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::ops::kernel_frame {

using error::VlmError;
using error::VlmResult;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using ModeText = std::optional<std::string>;

// ValueError "expected {key} op": an adapter was handed a record of another kind.
VlmError wrong_op(std::string_view key);

// The payload of kind T, or the wrong-kind error naming T's registry key (so the
// two box-blur kinds both report "BoxBlur").
template <typename T>
std::expected<const T*, VlmError> expect_op(const PipelineOp& op) {
    if (const T* p = op.get_if<T>()) return p;
    return std::unexpected(wrong_op(pipeline::variant_key(T::kind)));
}

// True only when the mode is present and equal to `name` as a whole ("I" does not
// match "I;16", and an absent mode matches nothing).
bool mode_is(const ModeText& mode, std::string_view name) noexcept;

}  // namespace vellum::ops::kernel_frame
