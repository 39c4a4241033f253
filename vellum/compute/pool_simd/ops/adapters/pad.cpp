// "Pad" on the vector backend: the image resized to fit inside the target (the
// vector resize), then placed on a canvas of the target size filled with the fill
// pixel (the CPU's canvas). See resample.hpp.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/crop_expand.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/imageops_geometry_kernels.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

VlmError refused() {
    return VlmError::not_implemented_error("SIMD Pad is unsupported for the validated image layout/parameters");
}

bool mode_in(const ModeText& mode, std::initializer_list<std::string_view> names) {
    if (!mode) return false;
    for (std::string_view n : names)
        if (*mode == n) return true;
    return false;
}

// Blocks and tail bytes of a span of n bytes.
RowCounts span_counts(std::uint64_t n) { return {(n + 15) / 16, n % 16}; }

// A cw x ch canvas of `px` bytes a pixel with a sw x sh image at (x, y): each row
// the image crosses fills its left and right spans and copies the image's part,
// every other row is filled whole.
RowCounts canvas_counts(std::uint64_t cw, std::uint64_t ch, std::uint64_t sw, std::uint64_t sh, std::uint64_t x,
                        std::uint64_t y, std::uint64_t px) {
    const std::uint64_t copy = x < cw ? std::min(sw, cw - x) : 0;
    const std::uint64_t image_rows = copy != 0 && y < ch ? std::min(sh, ch - y) : 0;
    const RowCounts whole = span_counts(cw * px), left = span_counts(x * px), image = span_counts(copy * px),
                    right = span_counts((cw - std::min(cw, x + copy)) * px);
    return {image_rows * (left.blocks + image.blocks + right.blocks) + (ch - image_rows) * whole.blocks,
            image_rows * (left.tail + image.tail + right.tail) + (ch - image_rows) * whole.tail};
}

}  // namespace

VlmResult<DynamicImage> simd_pad(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto p = vellum::ops::kernel_frame::expect_op<PipelineOp::Pad>(op);
    if (!p) return std::unexpected(std::move(p).error());
    const auto& pad = **p;
    namespace isz = vellum::ops::imageops_size;
    const auto tag = image.tag();
    const bool grey16 = tag == raster::dynamic::DynamicTag::ImageLuma16;
    if ((static_cast<std::uint8_t>(tag) > 3 && !grey16) ||
        (mode_in(mode, {"F", "I"}) && tag != raster::dynamic::DynamicTag::ImageRgba8) ||
        !native_pad_supported_for_image(image, pad.width, pad.height, pad.filter, mode))
        return std::unexpected(refused());
    const auto size = isz::pad_contained(image.width(), image.height(), pad.width, pad.height);
    if (!size) return std::unexpected(size.error());
    // Samples that must not be mixed (bilevel, palette indices) take Nearest; the
    // picked "1" bytes are kept (vellum/ops/bilevel.hpp).
    const std::uint8_t filter = mode_in(mode, {"1", "P", "PA"}) ? 0 : pad.filter;
    auto resize = [&](std::uint32_t w, std::uint32_t h) {
        auto out = simd_resample("Pad", image, w, h, filter, mode);
        if (!out && out.error().kind() == VlmError::Kind::NotImplementedError) return VlmResult<DynamicImage>(std::unexpected(refused()));
        return out;
    };
    if (size->first == pad.width && size->second == pad.height) return resize(pad.width, pad.height);
    // The canvas is refused before any resampling.
    if (auto ok = isz::check_canvas(pad.width, pad.height); !ok) return std::unexpected(ok.error());
    const auto [x, y] = isz::pad_offsets(pad.width, pad.height, *size, pad.centering_x, pad.centering_y);
    // At its own size the image is placed as it is (a resize would only copy it):
    // the vector resize runs where the size changes, and the canvas is the CPU's
    // (a fill and one copy a row, which no vector kernel of ours does faster).
    std::optional<DynamicImage> resized;
    if (size->first != image.width() || size->second != image.height()) {
        auto r = resize(size->first, size->second);
        if (!r) return r;
        resized.emplace(std::move(*r));
    } else if (!vellum::ops::vlm_resize::resample_filter_from_code(pad.filter)) {
        return std::unexpected(VlmError::value_error("unknown resampling filter " + std::to_string(pad.filter)));
    }
    const DynamicImage& placed = resized ? *resized : image;
    auto out = vellum::ops::imageops_geometry_kernels::pad_canvas(placed, mode, pad.width, pad.height, x, y, pad.fill);
    if (!out) return out;
    // The resize's own counts stay; the canvas adds its fills and copies, counted
    // as 16-byte blocks and tail bytes of each span a row fills or copies.
    const std::size_t px = grey16 ? 2 : placed.channel_count();
    const RowCounts counts = canvas_counts(pad.width, pad.height, placed.width(), placed.height(), x, y, px);
    record_pipeline_operation_vector_blocks(counts.blocks);
    record_pipeline_operation_scalar_tail(counts.tail);
    record_pipeline_operation_path("vector");
    return out;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
