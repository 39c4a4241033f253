/*
 * Sharpens an enhancement layout by blending each row with its 3 x 3 smoothed copy. The adapter
 * validates the op and the buffer, then splits the rows into ranges that may run on the pool. For
 * each row it copies the source into a scratch row, smooths the interior rows from their
 * neighbours, and blends scratch and source into the output. Telemetry is recorded at the end.
 */
#include "vellum/compute/pool_simd/ops/adapters/sharpness.hpp"

#include <cmath>
#include <cstring>
#include <vector>

#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/kernels/sharpness_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace frame = vellum::ops::kernel_frame;

VlmResult<DynamicImage> simd_sharpness(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* s = op.get_if<PipelineOp::Sharpness>();
    if (!s) return std::unexpected(VlmError::value_error("expected Sharpness op"));
    const auto layout = native_enhance_layout(image.tag(), mode);
    const std::uint32_t w = image.width(), h = image.height();
    const auto src = image.as_bytes();
    // Three rows and three columns are the least that give an interior pixel with all eight
    // neighbours. A buffer whose length is not w * h * channels is refused.
    if (!layout || !std::isfinite(s->factor) || w < 3 || h < 3 ||
        src.size() != std::size_t{w} * h * layout->channels)
        return std::unexpected(VlmError::not_implemented_error(
            "SIMD Sharpness is unsupported for the validated image layout/parameters"));
    // g and f are the weights passed to the blend for the smoothed row and the source row. For
    // example, f = 1.5 gives g = -0.5.
    const double f = s->factor, g = 1.0 - f;
    const std::size_t ch = layout->channels, row_bytes = std::size_t{w} * ch;
    auto out = frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(ch));
    if (!out) return std::unexpected(std::move(out).error());
    const auto& k = kernels::sharpness_rows();
    const std::uint8_t* in = src.data();
    frame::for_each_range(h, std::uint64_t{w} * h >= frame::SEQUENTIAL_PIXELS, [&](std::size_t y0, std::size_t y1) {
        // Each range owns its scratch row, so ranges on different threads share no writable state.
        // Source rows are only read.
        std::vector<std::uint8_t> smooth(row_bytes);
        for (std::size_t y = y0; y < y1; ++y) {
            const std::uint8_t* mid = in + y * row_bytes;
            // The first and last rows and columns keep their bytes as the smoothing.
            std::memcpy(smooth.data(), mid, row_bytes);
            // Only rows with a row above and below are smoothed. mid - row_bytes and mid +
            // row_bytes are those neighbouring source rows, and the span starts one pixel in and
            // stops one pixel before the end.
            if (y != 0 && y + 1 != h) k.smooth(mid - row_bytes, mid, mid + row_bytes, smooth.data(), ch, row_bytes - ch, ch);
            k.blend(smooth.data(), mid, out->data() + y * row_bytes, row_bytes, g, f, ch, layout->changed);
        }
    });
    // For example, w = 10 with 3 channels gives 30 row bytes. That is 2 blocks and 14 tail bytes
    // per row, each multiplied by h.
    record_pipeline_operation_vector_blocks((row_bytes + 15) / 16 * h);
    record_pipeline_operation_scalar_tail(row_bytes % 16 * h);
    record_pipeline_operation_path("vector");
    return frame::wrap_output(image.tag(), w, h, std::move(*out), ch);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
