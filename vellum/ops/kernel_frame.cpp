// The common kernel frame: see kernel_frame.hpp.
#include "vellum/ops/kernel_frame.hpp"

#include <algorithm>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"

namespace vellum::ops::kernel_frame {

// Builds "expected {key} op" as a ValueError.
VlmError wrong_op(std::string_view key) {
    std::string text = "expected ";
    text.append(key);
    text.append(" op");
    return VlmError::value_error(std::move(text));
}

bool mode_is(const ModeText& mode, std::string_view name) noexcept { return mode && *mode == name; }

VlmError buffer_error(std::string_view kernel) {
    std::string text(kernel);
    text.append(" buffer error");
    return VlmError::value_error(std::move(text));
}

// Relies on the order of DynamicTag: every layout at or before ImageRgba8 counts as 8-bit, every
// later one as wide, so inserting a tag changes the result.
bool is_8bit(DynamicTag tag) noexcept { return static_cast<int>(tag) <= static_cast<int>(DynamicTag::ImageRgba8); }

// The channel count picks the conversion; any count of four or more narrows to RGBA8. When
// narrowing happens the returned reference points into `holder`, so `holder` must outlive every
// use of it.
const DynamicImage& narrow_to_8bit(const DynamicImage& input, std::optional<DynamicImage>& holder) {
    if (is_8bit(input.tag())) return input;
    switch (input.channel_count()) {
        case 1: holder.emplace(input.to_luma8()); break;
        case 2: holder.emplace(input.to_luma_alpha8()); break;
        case 3: holder.emplace(input.to_rgb8()); break;
        default: holder.emplace(input.to_rgba8()); break;
    }
    return *holder;
}

// CheckedDims validates the sides and the byte count before anything is allocated, so an oversized
// request fails with its DimensionError instead of allocating.
VlmResult<Bytes> alloc_output(std::uint32_t width, std::uint32_t height, std::uint8_t channels) {
    auto dims = checked_dims::CheckedDims::new_(width, height, channels);
    if (!dims) return std::unexpected(std::move(dims).error());
    return dims->alloc_buffer();
}

VlmResult<OverwriteBytes> alloc_output_for_overwrite(std::uint32_t width, std::uint32_t height,
                                                     std::uint8_t channels) {
    auto dims = checked_dims::CheckedDims::new_(width, height, channels);
    if (!dims) return std::unexpected(std::move(dims).error());
    return dims->alloc_for_overwrite();
}

// Copies exactly width x height x channels bytes from the start of the input's bytes, so the input
// must hold at least that many; the allocation is recorded before the copy.
VlmResult<Bytes> copy_output(const DynamicImage& in8) {
    auto dims = checked_dims::CheckedDims::new_(in8.width(), in8.height(), in8.channel_count());
    if (!dims) return std::unexpected(std::move(dims).error());
    compute::record_pipeline_allocation(dims->bytes);
    const auto src = in8.as_bytes();
    return Bytes(src.begin(), src.begin() + static_cast<std::ptrdiff_t>(dims->bytes));
}

void for_each_row(std::span<std::uint8_t> out, std::size_t row_bytes, std::uint32_t height, bool parallel,
                  const std::function<void(std::uint32_t, std::span<std::uint8_t>)>& row) {
    if (row_bytes == 0 || height == 0) return;
    // Rows are limited by both the height and the buffer, rounding the buffer up so a partial last
    // row still runs. For example, a 10-byte buffer with 4-byte rows and height 5 gives min(5, 3)
    // = 3 rows, and row 2 gets only 2 bytes.
    const std::size_t rows = std::min<std::size_t>(height, (out.size() + row_bytes - 1) / row_bytes);
    const auto run = [&](std::size_t begin, std::size_t end) {
        for (std::size_t y = begin; y < end; ++y) {
            const std::size_t start = y * row_bytes;
            const std::size_t len = std::min(row_bytes, out.size() - start);
            row(static_cast<std::uint32_t>(y), out.subspan(start, len));
        }
    };
    // A single row is never handed to the pool.
    if (parallel && rows > 1)
        compute::parallel::parallel_for(0, rows, run);
    else
        run(0, rows);
}

// Nothing runs for zero items; one item, or a sequential call, runs body(0, count) once on the
// calling thread.
void for_each_range(std::size_t count, bool parallel, const std::function<void(std::size_t, std::size_t)>& body) {
    if (count == 0) return;
    if (parallel && count > 1)
        compute::parallel::parallel_for(0, count, body);
    else
        body(0, count);
}

namespace {

// Shared by both wrap_output overloads so zero-filled and overwrite vectors take the same
// validation. preserve_mode then gives the 8-bit result the input's layout.
template <typename Vec>
VlmResult<DynamicImage> wrap_any(DynamicTag input_layout, std::uint32_t width, std::uint32_t height, Vec bytes,
                                 std::size_t channels) {
    auto img = image_utils::raw_bytes_to_image_with_empty(width, height, std::move(bytes), channels, false);
    if (!img) return std::unexpected(std::move(img).error());
    return image::preserve_mode(input_layout, std::move(*img));
}

}  // namespace

VlmResult<DynamicImage> wrap_output(DynamicTag input_layout, std::uint32_t width, std::uint32_t height, Bytes bytes,
                                    std::size_t channels) {
    return wrap_any(input_layout, width, height, std::move(bytes), channels);
}

VlmResult<DynamicImage> wrap_output(DynamicTag input_layout, std::uint32_t width, std::uint32_t height,
                                    OverwriteBytes bytes, std::size_t channels) {
    return wrap_any(input_layout, width, height, std::move(bytes), channels);
}

}  // namespace vellum::ops::kernel_frame
