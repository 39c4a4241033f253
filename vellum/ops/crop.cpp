// Crop and border-crop kernels: see crop.hpp.
#include "vellum/ops/crop.hpp"

#include <cstring>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/image_utils.hpp"

namespace vellum::ops::crop {

using error::VlmError;

VlmResult<DynamicImage> crop_box(const DynamicImage& image, std::uint32_t left, std::uint32_t upper,
                                 std::uint32_t right, std::uint32_t lower) {
    if (right < left)
        return std::unexpected(VlmError::internal_error("crop pipeline width underflow after normalization"));
    if (lower < upper)
        return std::unexpected(VlmError::internal_error("crop pipeline height underflow after normalization"));
    const std::uint32_t src_w = image.width(), src_h = image.height();
    // Checking the bounds after the two underflow tests means left and upper are also inside the
    // image, so every source row read below lies within the input.
    if (right > src_w || lower > src_h)
        return std::unexpected(VlmError::internal_error("crop pipeline box outside the image"));
    const std::uint32_t w = right - left, h = lower - upper;

    if (image.bytes_per_sample() != 1) {
        // 16-bit and float layouts: the raster layer's copy. Its result is no
        // larger than the input, so no new limit applies.
        return image.crop_imm(left, upper, w, h);
    }

    const std::uint8_t c = image.channel_count();
    // CheckedDims refuses a zero side or too many pixels, so an empty box ends here with that
    // error rather than as an empty image.
    auto dims = checked_dims::CheckedDims::new_(w, h, c);
    if (!dims) return std::unexpected(dims.error());
    auto out = dims->alloc_for_overwrite();
    const std::uint8_t* src = image.as_bytes().data();
    const std::size_t row_bytes = std::size_t{w} * c;
    // Output row y is the w * c bytes starting at column `left` of source row upper + y. For
    // example, upper 5, left 2, src_w 100 and c 3 put row 0 at byte (5 * 100 + 2) * 3 = 1506. The
    // rows never overlap, so any split over y gives the same bytes.
    auto copy_rows = [&](std::size_t y0, std::size_t y1) {
        for (std::size_t y = y0; y < y1; ++y)
            std::memcpy(out.data() + y * row_bytes, src + ((upper + y) * std::size_t{src_w} + left) * c, row_bytes);
    };
    // dims->bytes is the output size, so only crops of at least 4 MiB of output use the pool;
    // smaller ones stay on the calling thread.
    if (dims->bytes < PARALLEL_CROP_BYTES)
        copy_rows(0, h);
    else
        compute::parallel::parallel_for(0, h, 1, copy_rows);
    return image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), c, false);
}

VlmResult<DynamicImage> crop_border(const DynamicImage& image, std::int64_t border) {
    if (border < 0) return std::unexpected(VlmError::value_error("border must not be negative"));
    // border came from 32 bits, so twice it fits 64 bits.
    const std::uint64_t d = 2 * static_cast<std::uint64_t>(border);
    const std::uint32_t w = image.width(), h = image.height();
    // The comparison is done in 64 bits, so a large border cannot wrap. For example, width 10 with
    // border 6 gives d = 12 and is refused; border 5 gives d = 10 and leaves a side of 0.
    if (w < d) return std::unexpected(VlmError::value_error("Coordinate 'right' is less than 'left'"));
    if (h < d) return std::unexpected(VlmError::value_error("Coordinate 'lower' is less than 'upper'"));
    const auto b = static_cast<std::uint32_t>(border);
    // Both checks have passed, so w - d and h - d are non-negative and fit 32 bits.
    return image.crop_imm(b, b, static_cast<std::uint32_t>(w - d), static_cast<std::uint32_t>(h - d));
}

VlmResult<DynamicImage> cpu_crop(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    // get_if gives null when op holds another operation, which is refused with a ValueError.
    const auto* c = op.get_if<PipelineOp::Crop>();
    if (!c) return std::unexpected(VlmError::value_error("expected Crop op"));
    return crop_box(image, c->x0, c->y0, c->x1, c->y1);
}

VlmResult<DynamicImage> cpu_crop_border(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto* c = op.get_if<PipelineOp::CropBorder>();
    if (!c) return std::unexpected(VlmError::value_error("expected CropBorder op"));
    return crop_border(image, c->border);
}

}  // namespace vellum::ops::crop
