/*
 * Implements Contrast by computing the image's mean grey and building a 256-entry byte table per
 * band, which native_table_image applies. contrast_admits checks the factor and the enhancement
 * layout. simd_contrast repeats that check, sums grey over all pixels with grey_sum, rounds the
 * mean and fills the tables. The CMYK K band gets its own formula, and bands from layout.changed
 * on get an identity table.
 */
#include "vellum/compute/pool_simd/ops/adapters/contrast.hpp"

#include <array>
#include <cmath>
#include <vector>

#include "vellum/color/formulas.hpp"
#include "vellum/compute/pool_simd/ops/adapters/colour.hpp"
#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"
#include "vellum/compute/pool_simd/ops/adapters/point.hpp"
#include "vellum/compute/pool_simd/ops/kernels/colour_rows.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/ops/enhance_kernels.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

namespace kf = vellum::ops::kernel_frame;
using vellum::ops::enhance_kernels::clamp_trunc;

// True only for a present mode equal to "CMYK"; an absent mode is not CMYK.
bool is_cmyk(const ModeText& mode) { return mode && *mode == "CMYK"; }

// w x h x channels bytes exactly and at least 8 of them.
bool sized(const DynamicImage& image, std::size_t channels) {
    const std::uint64_t n = std::uint64_t{image.width()} * image.height() * channels;
    // The 2^40 cap keeps the byte count, and so pixels x 255, far inside uint64, so grey_sum
    // cannot overflow; the 8-byte floor also makes the pixel count non-zero.
    return n >= 8 && n == image.as_bytes().size() && n < (std::uint64_t{1} << 40);
}

// The sum of every pixel's grey value, exact.
std::uint64_t grey_sum(const DynamicImage& image, std::size_t channels, bool cmyk) {
    const std::uint8_t* px = image.as_bytes().data();
    const std::size_t w = image.width(), h = image.height();
    std::uint64_t s = 0;
    // CMYK pixels are four bytes; C, M and Y each combine with K through cmyk_channel, and the
    // three results go through grey_from_rgb.
    if (cmyk) {
        for (std::size_t i = 0; i < w * h; ++i) {
            const std::uint8_t* p = px + 4 * i;
            s += vellum::color::grey_from_rgb(vellum::color::cmyk_channel(p[0], p[3]),
                                              vellum::color::cmyk_channel(p[1], p[3]),
                                              vellum::color::cmyk_channel(p[2], p[3]), true);
        }
        return s;
    }
    // In one- and two-band layouts the grey is each pixel's first byte, so the alpha byte of a
    // two-band pixel is skipped.
    if (channels < 3) {
        for (std::size_t i = 0; i < w * h; ++i) s += px[channels * i];
        return s;
    }
    // RGB and RGBA: the rounded luma of each row from the colour rows.
    kernels::ColourPlan plan;
    plan.target = kernels::ColourTarget::L;
    plan.source = channels;
    const auto& rows = kernels::colour_rows();
    // One row-sized buffer, reused for every row, since convert writes one luma byte per pixel.
    std::vector<std::uint8_t> luma(w);
    for (std::size_t y = 0; y < h; ++y) {
        rows.convert(px + y * w * channels, luma.data(), w, plan);
        for (const std::uint8_t v : luma) s += v;
    }
    return s;
}

}  // namespace

bool contrast_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    // NaN or infinite factors are refused here, before any table is built.
    if (op.kind() != pipeline::OpKind::Contrast || !std::isfinite(op.as<PipelineOp::Contrast>().factor)) return false;
    const auto layout = native_enhance_layout(image.tag(), mode);
    return layout && sized(image, layout->channels);
}

VlmResult<DynamicImage> simd_contrast(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    auto c = kf::expect_op<PipelineOp::Contrast>(op);
    if (!c) return std::unexpected(std::move(c).error());
    // simd_contrast re-checks admission, so a call that skipped contrast_admits still gets a
    // not-implemented error rather than reading a wrongly sized buffer.
    if (!contrast_admits(op, image, mode))
        return std::unexpected(
            VlmError::not_implemented_error("SIMD Contrast is unsupported for the validated image layout/parameters"));
    const double f = (*c)->factor;
    const bool cmyk = is_cmyk(mode);
    const auto layout = *native_enhance_layout(image.tag(), mode);
    const std::size_t channels = layout.channels;
    const std::uint64_t n = std::uint64_t{image.width()} * image.height();
    const double s = static_cast<double>(grey_sum(image, channels, cmyk));
    // Rounded mean capped at 255; e.g. s = 1000 over n = 8 pixels gives trunc(125.5) = 125.
    const double m = std::fmin(std::trunc(s / static_cast<double>(n) + 0.5), 255.0);
    std::array<std::uint8_t, 256> colour{}, ink_k{};
    if (cmyk) {
        // For CMYK, C, M and Y are only scaled by f, and K gets the offset (1 - f)(255 - m); e.g.
        // f = 0.5 and m = 55 give a K table of clamp_trunc(100 + 0.5 v).
        const double ck = (1.0 - f) * (255.0 - m);
        for (std::size_t v = 0; v < 256; ++v) {
            colour[v] = clamp_trunc(f * double(v));
            ink_k[v] = clamp_trunc(ck + f * double(v));
        }
    } else {
        // e.g. m = 100 and f = 2 give k = -100, so v = 120 maps to clamp_trunc(140) and v = 30 to
        // clamp_trunc(-40).
        const double k = m * (1.0 - f);
        for (std::size_t v = 0; v < 256; ++v) colour[v] = clamp_trunc(k + f * double(v));
    }
    // One table per band, 256 entries each, laid out band after band: band b's entry for v sits at
    // 256 b + v.
    std::vector<std::uint8_t> bands(channels * 256);
    for (std::size_t b = 0; b < channels; ++b)
        for (std::size_t v = 0; v < 256; ++v)
            bands[256 * b + v] = cmyk && b == 3       ? ink_k[v]
                                 : b < layout.changed ? colour[v]
                                                      : static_cast<std::uint8_t>(v);
    // Hands the per-band tables to native_table_image, with the op's name for its messages.
    return native_table_image(image, mode, channels, bands, "Contrast");
}

}  // namespace vellum::compute::pool_simd::ops::adapters
