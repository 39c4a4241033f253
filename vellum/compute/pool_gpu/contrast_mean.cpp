// The midpoint a Contrast pulls toward: the rounded mean grey value of the image
// it runs on, computed on the host before the batch is uploaded (the shader only
// blends each sample with it).
#include <cstring>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/ops/pixel_ops.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

std::uint64_t grey(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    // The weights sum to 65536, so white stays white: (255 x 65536 + 32768) >> 16 = 255, and the
    // added 32768 rounds half up.
    return (19595u * r + 38470u * g + 7471u * b + 32768u) >> 16;
}

// a x b / 255 rounded, the CMYK-to-RGB product.
std::uint32_t mul_div_255(std::uint32_t a, std::uint32_t b) {
    // Adding t >> 8 before the final shift divides by 255 rather than 256: 255 x 255 gives t =
    // 65153, then (65153 + 254) >> 8 = 255.
    const std::uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// With no mode text any layout passes; with mode text, it must equal `want`.
bool mode_is(const ModeText& mode, const char* want) { return !mode || *mode == want; }

}  // namespace

std::optional<std::uint8_t> gpu_contrast_mean(const DynamicImage& image, const ModeText& mode) {
    std::size_t channels = 0;
    enum class Sum { Luma, Rgb, Cmyk } how = Sum::Luma;
    switch (image.tag()) {
        case DynamicTag::ImageLuma8:
            if (!mode_is(mode, "L")) return std::nullopt;
            channels = 1;
            break;
        case DynamicTag::ImageLumaA8:
            if (!mode_is(mode, "LA")) return std::nullopt;
            channels = 2;
            break;
        case DynamicTag::ImageRgb8:
            if (!mode_is(mode, "RGB")) return std::nullopt;
            channels = 3, how = Sum::Rgb;
            break;
        case DynamicTag::ImageRgba8:
            // RGBA8 storage under mode text CMYK holds C, M, Y, K bytes, which are turned into RGB
            // before the grey is taken.
            if (mode && *mode == "CMYK") how = Sum::Cmyk;
            else if (mode_is(mode, "RGBA")) how = Sum::Rgb;
            else return std::nullopt;
            channels = 4;
            break;
        default: return std::nullopt;
    }
    const std::uint64_t n = std::uint64_t{image.width()} * image.height();
    const auto bytes = image.as_bytes();
    // An empty image, or a buffer whose length is not w x h x channels, gives no mean.
    if (n == 0 || n * channels != bytes.size()) return std::nullopt;
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes.size(); i += channels) {
        const std::uint8_t* p = bytes.data() + i;
        switch (how) {
            case Sum::Luma: sum += p[0]; break;
            case Sum::Rgb: sum += grey(p[0], p[1], p[2]); break;
            case Sum::Cmyk: {
                // Each band is (255 - K) minus that times the ink over 255, floored at 0: no ink
                // and no black give 255.
                const std::uint32_t k = 255u - p[3];
                auto band = [k](std::uint32_t c) {
                    const std::uint32_t m = mul_div_255(c, k);
                    return k > m ? k - m : 0u;
                };
                sum += grey(band(p[0]), band(p[1]), band(p[2]));
                break;
            }
        }
    }
    // Adding 0.5 before the truncating cast rounds to nearest: a sum of 301 over 2 pixels gives
    // 150.5 + 0.5, so 151.
    const double mean = static_cast<double>(sum) / static_cast<double>(n) + 0.5;
    return static_cast<std::uint8_t>(std::min(mean, 255.0));
}

std::optional<std::uint8_t> gpu_contrast_mean_after_exact_prefix(const DynamicImage& image, OpSpan ops,
                                                                 const ModeText& mode) {
    std::optional<std::size_t> first;
    for (std::size_t i = 0; i < ops.size(); ++i) {
        if (ops[i].kind() != OpKind::Contrast) continue;
        if (first) return std::nullopt;  // a second Contrast needs the first one's result
        first = i;
    }
    // Only a single Contrast at op 0 or op 1 is handled; no Contrast, or one later in the list,
    // gives nothing.
    if (!first || *first >= 2) return std::nullopt;
    if (*first == 0) return gpu_contrast_mean(image, mode);
    // One PutPixel before it: replayed on a host copy.
    const auto* put = ops[0].get_if<PipelineOp::PutPixel>();
    // The op before it must be a PutPixel with flag 0 and a pixel inside the image; the mean is
    // then taken over the image op_put_pixel returns, not over the input.
    if (!put || put->flag != 0 || put->x < 0 || put->y < 0) return std::nullopt;
    const auto x = static_cast<std::uint32_t>(put->x), y = static_cast<std::uint32_t>(put->y);
    if (x >= image.width() || y >= image.height()) return std::nullopt;
    auto written = ops::pixel_ops::op_put_pixel(image, x, y, put->value);
    if (!written) return std::nullopt;
    return gpu_contrast_mean(*written, mode);
}

}  // namespace vellum::compute::pool_gpu
