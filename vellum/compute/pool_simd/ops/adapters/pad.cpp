// "Pad" on the vector backend: the image resized to fit inside the target (the
// vector resize), then placed on a canvas of the target size filled with the fill
// pixel (16-byte fills and row copies). See resample.hpp.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/crop_expand.hpp"
#include "vellum/compute/pool_simd/ops/adapters/resample.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/imageops_size.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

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
    const std::uint8_t filter = pad.filter <= 5 && mode_in(mode, {"1", "P", "PA"}) ? 0 : pad.filter;
    auto resize = [&](std::uint32_t w, std::uint32_t h) {
        auto out = simd_resample("Pad", image, w, h, filter, mode);
        if (!out && out.error().kind() == VlmError::Kind::NotImplementedError) return VlmResult<DynamicImage>(std::unexpected(refused()));
        return out;
    };
    if (size->first == pad.width && size->second == pad.height) return resize(pad.width, pad.height);
    // The canvas is refused before any resampling.
    if (auto ok = isz::check_canvas(pad.width, pad.height); !ok) return std::unexpected(ok.error());
    const auto [x, y] = isz::pad_offsets(pad.width, pad.height, *size, pad.centering_x, pad.centering_y);
    auto resized = resize(size->first, size->second);
    if (!resized) return resized;
    // 16-bit grey is placed as 2-byte pixels (the resized image keeps that storage).
    const std::size_t ch = grey16 ? 2 : resized->channel_count();
    // Without a colour the canvas is zero (black, transparent, index 0, 0 for "I"
    // and "F", whose four fill bytes are the number); grey and alpha take fill
    // bytes 0 and 3, a bilevel image 0 or 255, 16-bit grey fill byte 0 times 257.
    std::uint32_t pixel = pad.fill.value_or(0);
    if (mode_in(mode, {"1"})) pixel = (pixel & 0xff) == 0 ? 0 : 0xff;
    if (grey16) pixel = (pixel & 0xff) * 0x01000001u;  // bytes 0 and 3: both fill byte 0
    const std::uint32_t cw = pad.width, chh = pad.height;
    const std::size_t row = std::size_t{cw} * ch;
    auto out = raster::samples::for_overwrite<std::uint8_t>(row * chh);
    const std::uint32_t sw = resized->width(), sh = resized->height();
    const std::size_t copy_px = x < cw ? std::min<std::size_t>(sw, cw - x) : 0;
    if (grey16 && !resized->get_if<raster::dynamic::ImageLuma16>()) return std::unexpected(refused());
    const std::uint8_t* src = grey16 ? reinterpret_cast<const std::uint8_t*>(
                                           resized->get_if<raster::dynamic::ImageLuma16>()->as_raw().data())
                                     : resized->as_bytes().data();
    RowCounts counts;
    for (std::uint32_t r = 0; r < chh; ++r) {
        std::uint8_t* o = out.data() + std::size_t{r} * row;
        const bool has_image = r >= y && r - y < sh && copy_px != 0;
        const std::size_t left = has_image ? std::size_t{x} * ch : row;
        const std::size_t right = has_image ? left + copy_px * ch : row;
        const auto a = native_fill_row({o, left}, pixel, ch);
        const auto b = native_fill_row({o + right, row - right}, pixel, ch);
        if (!a || !b) return std::unexpected(refused());
        counts.blocks += a->blocks + b->blocks;
        counts.tail += a->tail + b->tail;
        if (has_image) {
            std::memcpy(o + left, src + std::size_t{r - y} * sw * ch, copy_px * ch);
            counts.blocks += (copy_px * ch + 15) / 16;
            counts.tail += copy_px * ch % 16;
        }
    }
    // The resize's own counts stay; the canvas adds its fills and copies.
    record_pipeline_operation_vector_blocks(counts.blocks);
    record_pipeline_operation_scalar_tail(counts.tail);
    record_pipeline_operation_path("vector");
    if (grey16) {
        std::vector<std::uint16_t> samples(std::size_t{cw} * chh);
        if (!samples.empty()) std::memcpy(samples.data(), out.data(), samples.size() * 2);
        auto img = raster::dynamic::ImageLuma16::from_raw(cw, chh, std::move(samples));
        if (!img) return std::unexpected(refused());
        return DynamicImage(std::move(*img));
    }
    return vellum::ops::vlm_resize::raw_to_dynamic_owned(std::move(out), cw, chh, ch);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
