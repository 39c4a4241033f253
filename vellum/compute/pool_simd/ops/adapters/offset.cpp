/*
 * Shifts an image circularly by whole pixels, producing the CPU offset's bytes. Grey 16-bit images
 * that pass the vectorized 16-bit check go through `native_luma16_image_from_bytes` with two-byte
 * pixels. Other images must fit a copy layout and hold exactly w x h x channels bytes. Both routes
 * turn each signed offset into a source start with `wrap_start`. They then hand the bytes to
 * `shift`, which picks the narrow or per-row wide kernel form and returns the counts that `record`
 * logs.
 */
#include "vellum/compute/pool_simd/ops/adapters/offset.hpp"

#include <string>
#include <vector>

#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/pool_simd/admission_layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/luma16.hpp"
#include "vellum/compute/pool_simd/ops/kernels/offset_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

VlmError refused() {
    return VlmError::not_implemented_error("SIMD Offset is unsupported for the validated image layout/parameters");
}

// (-d) mod n in [0, n), the source start of a shift by d (as the CPU computes it).
std::uint64_t wrap_start(std::int32_t d, std::uint32_t n) {
    // C++ % keeps the sign of d, so a negative remainder is negated and a positive one is taken
    // from n. With n = 10: d = 3 gives 7, d = -3 gives 3, d = 13 gives 7 and d = 0 gives 0. n must
    // be nonzero, and both callers return before this for an empty image.
    const std::int64_t r = std::int64_t{d} % std::int64_t{n};
    return static_cast<std::uint64_t>(r > 0 ? std::int64_t{n} - r : -r);
}

void record(kernels::OffsetCounts c) {
    record_pipeline_operation_vector_blocks(c.blocks);
    record_pipeline_operation_scalar_tail(c.tail);
    record_pipeline_operation_path("native-copy");
}

// The shifted bytes of a W x H image of c-byte pixels; `wide` takes the circular
// row form.
kernels::OffsetCounts shift(const std::uint8_t* src, std::uint8_t* out, std::uint32_t w, std::uint32_t h,
                            std::size_t c, std::uint64_t ax, std::uint64_t ay, bool wide) {
    const auto& rows = kernels::offset_rows();
    if (!wide) return rows.narrow(src, w, h, c, ax, ay, out);
    const std::size_t n = std::size_t{w} * c;
    kernels::OffsetCounts sum;
    for (std::uint64_t y = 0; y < h; ++y) {
        // Output row y reads source row (y + ay) mod h. With h = 4 and ay = 1, rows 0..3 come from
        // source rows 1, 2, 3, 0. The row kernel then rotates within the row by ax pixels of c
        // bytes.
        const std::uint64_t sy = (y + ay) % h;
        const auto r = rows.wide_row(src + sy * n, n, static_cast<std::size_t>(ax * c), out + y * n);
        sum.blocks += r.blocks;
        sum.tail += r.tail;
    }
    return sum;
}

}  // namespace

VlmResult<DynamicImage> simd_offset(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* o = op.get_if<PipelineOp::Offset>();
    if (!o) return std::unexpected(VlmError::value_error("expected Offset op"));
    const std::uint32_t w = image.width(), h = image.height();
    const auto bytes = image.as_bytes();
    if (image.tag() == DynamicTag::ImageLuma16 && has_vectorized_luma16_offset(image, mode)) {
        if (w == 0 || h == 0) {
            record({});
            return image.clone();
        }
        return native_luma16_image_from_bytes(w, h, "offset", [&](std::uint8_t* to) {
            // Here the wide form is taken once a row has at least 16 two-byte samples.
            record(shift(bytes.data(), to, w, h, 2, wrap_start(o->x_offset, w), wrap_start(o->y_offset, h), w >= 16));
        });
    }
    const auto c = layout_channels(LayoutFamily::Copy, variant_of(image), mode);
    if (!c) return std::unexpected(refused());
    if (w == 0 || h == 0) {
        // A zero-sized image that still carries bytes does not match its size and is refused
        // rather than copied.
        if (!bytes.empty()) return std::unexpected(refused());
        record({});
        return image.clone();
    }
    const std::size_t n = std::size_t{w} * h * *c;
    if (!extent_32(w, h, *c) || bytes.size() != n) return std::unexpected(refused());
    auto out = raster::samples::for_overwrite<std::uint8_t>(n);
    record(shift(bytes.data(), out.data(), w, h, *c, wrap_start(o->x_offset, w), wrap_start(o->y_offset, h),
                 std::size_t{w} * *c >= 16));
    auto wrapped = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), *c, false);
    if (!wrapped) return wrapped;
    // The result is rebuilt from raw bytes and a channel count, so `preserve_mode` restores the
    // input's storage tag.
    return image::preserve_mode(image.tag(), std::move(*wrapped));
}

}  // namespace vellum::compute::pool_simd::ops::adapters
