// The Contrast midpoint measured on the host, before upload, so that the shader
// pulls every sample toward the same value the CPU kernel uses.
#include <cmath>

#include "vellum/color/formulas.hpp"
#include "vellum/compute/pool_gpu/admission.hpp"
#include "vellum/ops/pixel_ops.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

constexpr std::string_view OWN_MODE[4] = {"L", "LA", "RGB", "RGBA"};

}  // namespace

std::optional<std::uint8_t> gpu_contrast_mean(const DynamicImage& image, const ModeText& mode) {
    const auto layout = static_cast<std::uint8_t>(image.tag());
    if (layout > 3) return std::nullopt;
    const bool cmyk = mode && *mode == "CMYK";
    if (cmyk ? image.tag() != DynamicTag::ImageRgba8 : mode && *mode != OWN_MODE[layout]) return std::nullopt;
    const std::uint64_t channels = layout + 1u;
    const std::uint64_t n = std::uint64_t{image.width()} * image.height();
    const auto bytes = image.as_bytes();
    if (n == 0 || bytes.size() / channels != n || bytes.size() % channels != 0) return std::nullopt;
    std::uint64_t sum = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint8_t* p = bytes.data() + i * channels;
        if (cmyk)
            sum += color::grey_from_rgb(color::cmyk_channel(p[0], p[3]), color::cmyk_channel(p[1], p[3]),
                                        color::cmyk_channel(p[2], p[3]), true);
        else if (channels < 3)
            sum += p[0];
        else
            sum += color::grey_from_rgb(p[0], p[1], p[2], true);
    }
    const double m = std::trunc(static_cast<double>(sum) / static_cast<double>(n) + 0.5);
    return static_cast<std::uint8_t>(std::fmin(m, 255.0));
}

std::optional<std::uint8_t> gpu_contrast_mean_after_exact_prefix(const DynamicImage& source, OpSpan ops,
                                                                 const ModeText& mode) {
    std::optional<std::size_t> at;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind() != OpKind::Contrast) continue;
        if (at) return std::nullopt;
        at = i;
    }
    if (!at || *at > 1) return std::nullopt;
    if (*at == 0) return gpu_contrast_mean(source, mode);
    // A pixel write before it: applied to a host copy, then measured.
    const auto* put = ops[0].get_if<PipelineOp::PutPixel>();
    if (put == nullptr || put->flag != 0 || put->x < 0 || put->y < 0) return std::nullopt;
    auto written = ops::pixel_ops::op_put_pixel(source, static_cast<std::uint32_t>(put->x),
                                                static_cast<std::uint32_t>(put->y), put->value);
    if (!written) return std::nullopt;
    return gpu_contrast_mean(*written, mode);
}

}  // namespace vellum::compute::pool_gpu
