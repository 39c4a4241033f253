// What every CPU kernel adapter has in common (vellum::ops::kernel_frame): the
// adapter signature, the test that the operation record is the adapter's own kind,
// the exact comparison of the logical mode that selects a special path, and the
// shared steps of a kernel: narrowing wide storage, sizing the output, spreading
// rows over the data-parallel pool, and wrapping the bytes back into the input's
// layout.
//
// An adapter is called by the registry's CPU executor with the current pixels (read
// only), the operation record and the logical mode the pipeline carries; it returns
// a new image owned by the caller and never writes its input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::kernel_frame {

using error::VlmError;
using error::VlmResult;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;
using ModeText = std::optional<std::string>;
using Bytes = std::vector<std::uint8_t>;
using OverwriteBytes = raster::samples::OverwriteVector<std::uint8_t>;

// The one "parallel from" threshold of the CPU kernels: work over fewer pixels
// (width x height of the image, or of the output where a kernel says so) runs on
// the calling thread, work over at least this many on the data-parallel pool.
// 2^18 = 512 x 512: below it one pass over the bytes takes well under a
// millisecond, about what waking the pool's workers and joining them costs, so
// splitting gains nothing. The bytes never depend on the choice.
inline constexpr std::uint64_t SEQUENTIAL_PIXELS = 262144;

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

// ValueError "{kernel} buffer error": a kernel's vector was shorter than the image
// it must fill. `kernel` carries its own punctuation ("filter_3x3_i32:").
VlmError buffer_error(std::string_view kernel);

// Whether the layout holds one byte per sample.
bool is_8bit(DynamicTag tag) noexcept;

// The input as 8-bit samples. 8-bit layouts are returned as they are; 16-bit and
// float layouts are narrowed by the raster conversions to the 8-bit layout of the
// same band count (alpha kept), held in `holder`. No kernel reads wide samples as
// bytes.
const DynamicImage& narrow_to_8bit(const DynamicImage& input, std::optional<DynamicImage>& holder);

// A zero-filled output of width x height x channels bytes, validated by
// CheckedDims::new (its DimensionErrors passed on) and counted in the allocation
// telemetry.
VlmResult<Bytes> alloc_output(std::uint32_t width, std::uint32_t height, std::uint8_t channels);
// The same without the zero-fill, for kernels that write every byte of their
// output before it is wrapped (and never read a byte they have not written).
VlmResult<OverwriteBytes> alloc_output_for_overwrite(std::uint32_t width, std::uint32_t height,
                                                     std::uint8_t channels);

// A copy of the 8-bit image's bytes as the output vector, sized and counted as
// alloc_output does (for kernels that start from the input and overwrite it).
VlmResult<Bytes> copy_output(const DynamicImage& in8);

// Calls row(y, bytes of row y) for every row of `out` (rows of `row_bytes` bytes,
// at most `height` of them). With `parallel` the rows are spread over the pool;
// otherwise they run in order on the calling thread. Nothing runs when the row
// length or the height is zero. Each row must be computed only from read-only data
// into its own bytes, so the result never depends on the thread count.
void for_each_row(std::span<std::uint8_t> out, std::size_t row_bytes, std::uint32_t height, bool parallel,
                  const std::function<void(std::uint32_t, std::span<std::uint8_t>)>& row);

// Calls body(begin, end) over [0, count) in pieces on the pool (or in one piece on
// the calling thread when not `parallel`).
void for_each_range(std::size_t count, bool parallel, const std::function<void(std::size_t, std::size_t)>& body);

// The finished bytes as an 8-bit image of `channels` channels (empty images
// refused, the wrapping errors passed on), given back the input's 8-bit layout.
VlmResult<DynamicImage> wrap_output(DynamicTag input_layout, std::uint32_t width, std::uint32_t height, Bytes bytes,
                                    std::size_t channels);
VlmResult<DynamicImage> wrap_output(DynamicTag input_layout, std::uint32_t width, std::uint32_t height,
                                    OverwriteBytes bytes, std::size_t channels);

}  // namespace vellum::ops::kernel_frame
