/*
 * Runs the vector backend's "Reduce" step and picks one of three paths. simd_reduce checks the op
 * and the image's layout and mode, then answers 1 x 1 factors with a copy of the image. It sends
 * "F"/"I" data and 16-bit grey to the number reducers, and the remaining byte layouts to
 * native_reduce_bytes. native_reduce_bytes sizes the output by ceiling division, returns zeros for
 * an all-zero image, and otherwise runs the CPU's reduce rows. Each path records its own
 * telemetry, and every refusal returns the same not-implemented error.
 */
#include "vellum/compute/pool_simd/ops/adapters/reduce.hpp"
#include "vellum/compute/pool_simd/ops/adapters/reduce_numbers.hpp"

#include <algorithm>
#include <string>
#include <string_view>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_simd/admission_resample.hpp"
#include "vellum/compute/pool_simd/ops/adapters/block_counts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/copies.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/reduce.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

using raster::dynamic::DynamicTag;
namespace rd = vellum::ops::reduce;

namespace {

// The single error that every refusal in this file returns, whatever check failed.
VlmError refused() {
    return VlmError::not_implemented_error("SIMD Reduce is unsupported for the validated image layout/parameters");
}

// With no mode set this is false; otherwise the mode text must equal one of the names exactly.
bool mode_in(const ModeText& mode, std::initializer_list<std::string_view> names) {
    if (!mode) return false;
    for (std::string_view n : names)
        if (*mode == n) return true;
    return false;
}

}  // namespace

std::optional<DynamicImage> native_reduce_bytes(const DynamicImage& image, std::size_t ch, bool alpha,
                                                std::uint32_t fx, std::uint32_t fy) {
    const std::uint32_t w = image.width(), h = image.height();
    // Only 1 to 4 bytes per pixel are handled; zero factors or an empty image give none.
    if (ch < 1 || ch > 4 || fx == 0 || fy == 0 || w == 0 || h == 0) return std::nullopt;
    if (image.as_bytes().size() != std::size_t{w} * h * ch) return std::nullopt;
    // The box is clipped to the image first, so a factor of 1000 on a 640 x 480 image counts as
    // 307,200 pixels, well under 2^24.
    if (std::uint64_t{std::min(fx, w)} * std::min(fy, h) >= (std::uint64_t{1} << 24)) return std::nullopt;
    // Only the 2- and 4-channel layouts carry alpha in their last byte; for the others the
    // premultiply is dropped.
    alpha = alpha && (ch == 2 || ch == 4);
    // Ceiling division in 64 bits, so w + fx - 1 cannot wrap: a width of 10 with fx 3 gives 4
    // columns, the last box one pixel wide.
    const auto out_w = static_cast<std::uint32_t>((std::uint64_t{w} + fx - 1) / fx);
    const auto out_h = static_cast<std::uint32_t>((std::uint64_t{h} + fy - 1) / fy);
    // Every box of an all-zero image averages to 0 (colour and alpha alike): a
    // small one is answered without its sums.
    if (native_zero_byte_image(image, ch)) {
        block_counts::record_vector(block_counts::pixel_batches(out_w, out_h));
        return vellum::ops::vlm_resize::raw_to_dynamic_owned(
            std::vector<std::uint8_t>(std::size_t{out_w} * out_h * ch), out_w, out_h, ch);
    }
    auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{out_w} * out_h * ch);
    // The CPU's rows: measured faster than the column sums this backend had, at
    // every factor (they sum 2 x 2 boxes and premultiply in 512-bit registers
    // where the processor has them).
    rd::reduce_bytes(image.as_bytes().data(), w, h, ch, fx, fy, alpha, out.data());
    block_counts::record_vector(block_counts::reduce_bytes(out_w, out_h));
    return vellum::ops::vlm_resize::raw_to_dynamic_owned(std::move(out), out_w, out_h, ch);
}

VlmResult<DynamicImage> simd_reduce(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto r = vellum::ops::kernel_frame::expect_op<PipelineOp::Reduce>(op);
    if (!r) return std::unexpected(std::move(r).error());
    // A factor of 0 is taken as 1.
    const std::uint32_t fx = std::max<std::uint32_t>((*r)->x_factor, 1), fy = std::max<std::uint32_t>((*r)->y_factor, 1);
    const DynamicTag tag = image.tag();
    const bool numbers = mode_in(mode, {"F", "I"}), grey16 = tag == DynamicTag::ImageLuma16;
    if ((static_cast<std::uint8_t>(tag) > 3 && !grey16) || (numbers && tag != DynamicTag::ImageRgba8))
        return std::unexpected(refused());
    if (!native_reduce_supported_for_image(image, (*r)->x_factor, (*r)->y_factor, mode))
        return std::unexpected(refused());
    // The copy is counted in 16-byte blocks rounded up, plus the leftover bytes as a scalar tail:
    // 100 bytes give 7 blocks and a tail of 4.
    if (fx == 1 && fy == 1) {
        record_pipeline_operation_vector_blocks((image.as_bytes().size() + 15) / 16);
        record_pipeline_operation_scalar_tail(image.as_bytes().size() % 16);
        record_pipeline_operation_path("native-copy");
        return image.clone();
    }
    if (numbers || grey16) {
        auto out =
            numbers ? simd_reduce_numbers(image, fx, fy, mode_in(mode, {"I"})) : simd_reduce_luma16(image, fx, fy);
        // The number reducers return none when the storage does not match what they need; that
        // becomes the usual refusal.
        if (!out) return std::unexpected(refused());
        return std::move(*out);
    }
    const std::uint8_t ch = image.channel_count();
    const auto out_w = static_cast<std::uint32_t>((std::uint64_t{image.width()} + fx - 1) / fx);
    const auto out_h = static_cast<std::uint32_t>((std::uint64_t{image.height()} + fy - 1) / fy);
    // The output size is checked before anything is allocated, and its own error is passed on
    // unchanged.
    if (auto dims = checked_dims::CheckedDims::new_(out_w, out_h, ch); !dims) return std::unexpected(dims.error());
    // "CMYK", "RGBa" and "RGBX" in RGBA storage are averaged as plain bytes, with no premultiply
    // by the last channel.
    const bool alpha = (tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgba8) &&
                       !mode_in(mode, {"CMYK", "RGBa", "RGBX"});
    auto out = native_reduce_bytes(image, ch, alpha, fx, fy);
    // None here, such as a byte count that is not width x height x channels, also becomes the
    // refusal.
    if (!out) return std::unexpected(refused());
    return std::move(*out);
}

}  // namespace vellum::compute::pool_simd::ops::adapters
