/*
 * Maps span drawing and single-pixel writes onto the masked 16-byte block stores of
 * kernels::draw_rows(). A span is clipped to its row, and the row's byte range is checked against
 * the buffer with overflow-checked arithmetic. The surviving pixels are then handed to the
 * kernel's span writer as byte offsets within that row. simd_draw_span only builds the ink pattern
 * for simd_draw_span_pattern. simd_put_pixel clones the image, calls simd_put_pixel_native for one
 * block store, and turns a false result into NotImplementedError.
 */
#include "vellum/compute/pool_simd/ops/adapters/draw_span.hpp"

#include <algorithm>
#include <cstring>

#include "pictor/numeric.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/telemetry.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace num = pictor::numeric;

namespace {

VlmError internal(const char* text) { return VlmError::internal_error(text); }

VlmError put_pixel_refusal() {
    return VlmError::not_implemented_error("SIMD PutPixel is unsupported for the validated image layout/parameters");
}

}  // namespace

VlmResult<DrawCounts> simd_draw_span_pattern(std::span<std::uint8_t> bytes, std::uint32_t width,
                                             std::uint32_t height, std::int64_t first_x, std::int64_t last_x,
                                             std::uint64_t y, const kernels::InkPattern& ink, bool blend) {
    // A span wholly off the image, or a zero-width image, is not an error: it returns empty counts
    // before any offset is computed.
    if (y >= height || width == 0 || last_x < 0 || first_x >= std::int64_t{width}) return DrawCounts{};
    // Clips the span to the row, e.g. width 10, first_x -3, last_x 20 gives xa 0 and xb 9; an
    // inverted span still leaves xa > xb and returns empty counts.
    const std::int64_t xa = std::max<std::int64_t>(first_x, 0), xb = std::min<std::int64_t>(last_x, width - 1);
    if (xa > xb) return DrawCounts{};
    // The stride, start and end checks below prove that row y lies wholly inside `bytes` before
    // any pointer arithmetic.
    const std::size_t bpp = ink.bpp;
    const auto stride = num::checked_mul(std::uint64_t{width}, std::uint64_t{bpp});
    if (!stride) return std::unexpected(internal("SIMD draw row stride overflow"));
    const auto start = num::checked_mul(y, *stride);
    if (!start) return std::unexpected(internal("SIMD draw row offset overflow"));
    const auto end = num::checked_add(*start, *stride);
    if (!end) return std::unexpected(internal("SIMD draw row end overflow"));
    if (bytes.size() < *end) return std::unexpected(internal("SIMD draw row buffer shape mismatch"));
    // xa <= xb < width, so both products fit once the stride does.
    const std::uint64_t lo = static_cast<std::uint64_t>(xa) * bpp, hi = (static_cast<std::uint64_t>(xb) + 1) * bpp;
    // The kernel works in whole 16-byte blocks inside the row, so a row narrower than one block is
    // refused rather than written past its end.
    if (*stride < 16) return std::unexpected(internal("SIMD draw row has no vector block"));
    // lo and hi are byte offsets within the row, e.g. bpp 3 and pixels 0..9 give lo 0 and hi 30;
    // blending is passed on only for 3-byte pixels.
    return kernels::draw_rows().span(bytes.data() + *start, *stride, lo, hi, ink, blend && bpp == 3);
}

VlmResult<DrawCounts> simd_draw_span(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                     std::int64_t first_x, std::int64_t last_x, std::uint64_t y, std::size_t bpp,
                                     std::uint32_t ink, bool blend) {
    if (bpp < 1 || bpp > 4) return std::unexpected(internal("SIMD draw row stride overflow"));
    return simd_draw_span_pattern(bytes, width, height, first_x, last_x, y, kernels::ink_pattern(ink, bpp), blend);
}

VlmResult<bool> simd_put_pixel_native(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                                      std::size_t bpp, std::uint32_t x, std::uint32_t y, std::uint32_t ink) {
    if (x >= width || y >= height || bpp < 1 || bpp > 4) return false;
    const auto stride = num::checked_mul(std::uint64_t{width}, std::uint64_t{bpp});
    if (!stride) return std::unexpected(internal("SIMD PutPixel row stride overflow"));
    const auto row = num::checked_mul(std::uint64_t{y}, *stride);
    // An overflowed row product leaves no offset, so it reports the same offset-overflow error.
    const auto offset = row ? num::checked_add(*row, std::uint64_t{x} * bpp) : std::nullopt;
    if (!offset) return std::unexpected(internal("SIMD PutPixel offset overflow"));
    const auto end = num::checked_add(*offset, std::uint64_t{bpp});
    if (!end) return std::unexpected(internal("SIMD PutPixel end overflow"));
    // A pixel whose bytes would end past the buffer is reported as false, not as an error.
    if (*end > bytes.size()) return false;
    const kernels::InkPattern pattern = kernels::ink_pattern(ink, bpp);
    const auto& rows = kernels::draw_rows();
    if (bytes.size() >= 16) {
        // The 16-byte window starts at the pixel's offset but is pulled back to size - 16 so it
        // stays inside the buffer; only the bytes in [offset, end) are written.
        rows.block(bytes.data(), std::min<std::uint64_t>(bytes.size() - 16, *offset), *offset, *end, pattern, false);
    } else {
        // A buffer shorter than one block: the block is built aside and only
        // the buffer's own bytes go back.
        std::uint8_t block[16] = {};
        std::memcpy(block, bytes.data(), bytes.size());
        rows.block(block, 0, *offset, *end, pattern, false);
        std::memcpy(bytes.data(), block, bytes.size());
    }
    return true;
}

VlmResult<DynamicImage> simd_put_pixel(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* p = op.get_if<PipelineOp::PutPixel>();
    if (!p) return std::unexpected(VlmError::value_error("expected PutPixel op"));
    const Channels bpp = native_draw_layout(image.tag(), mode);
    // Negative coordinates are refused here, before the casts to uint32 below could wrap them into
    // large values.
    if (!bpp || p->x < 0 || p->y < 0) return std::unexpected(put_pixel_refusal());
    // The write goes to a clone, so the caller's image is never changed.
    DynamicImage out = image.clone();
    auto bytes = out.as_bytes_mut();
    if (!bytes) return std::unexpected(put_pixel_refusal());
    auto done = simd_put_pixel_native(*bytes, out.width(), out.height(), *bpp, static_cast<std::uint32_t>(p->x),
                                      static_cast<std::uint32_t>(p->y), p->value);
    if (!done) return std::unexpected(std::move(done).error());
    if (!*done) return std::unexpected(put_pixel_refusal());
    record_pipeline_operation_path("vector");
    record_pipeline_operation_vector_blocks(1);
    return out;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
