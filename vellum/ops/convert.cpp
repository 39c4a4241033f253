// Convert kernel: see convert.hpp.
#include "vellum/ops/convert.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/convert_rows.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::convert {
namespace {

using error::VlmError;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

constexpr std::array<double, 8> YCBCR_COEFFS = {0.299, 0.587, 0.114, -0.16874, -0.33126, 0.5, -0.41869, -0.08131};
enum : std::size_t { Y_R, Y_G, Y_B, CB_R, CB_G, HALF, CR_G, CR_B };

// The rounded luma the grey conversions share.
inline std::uint8_t luma(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t sum = 19595u * r + 38470u * g + 7471u * b + 32768u;
    return static_cast<std::uint8_t>(sum >> 16);
}

// Pixels per chunk of the parallel loops; small images run on the calling thread.
constexpr std::size_t CHUNK = 1 << 16;

// Applies `f(rgb, out)` to every pixel's 8-bit RGB form, writing `channels` bytes
// per pixel, and wraps the result as the 8-bit layout of that channel count. 8-bit
// RGB and RGBA storage is read in place (RGBA's first three bytes are its RGB
// form); other layouts go through to_rgb8 first. Chunks of pixels run on the pool.
template <std::size_t Channels, typename F>
VlmResult<DynamicImage> map_rgb(const DynamicImage& src, F f) {
    std::optional<ImageRgb8> converted;
    const std::uint8_t* s = nullptr;
    bool four = false;
    if (const auto* rgb = src.get_if<ImageRgb8>()) {
        s = rgb->as_raw().data();
    } else if (const auto* rgba = src.get_if<ImageRgba8>()) {
        s = rgba->as_raw().data();
        four = true;
    } else {
        converted = src.to_rgb8();
        s = converted->as_raw().data();
    }
    const std::uint32_t w = src.width(), h = src.height();
    const std::size_t n = std::size_t{w} * h;
    std::vector<std::uint8_t> out(n * Channels);
    std::uint8_t* d = out.data();
    // Constant strides let the compiler vectorise the simple formulas.
    auto run = [&](std::size_t begin, std::size_t end) {
        if (four) {
            for (std::size_t i = begin; i < end; ++i) f(s + 4 * i, d + Channels * i, i);
        } else {
            for (std::size_t i = begin; i < end; ++i) f(s + 3 * i, d + Channels * i, i);
        }
    };
    if (n <= CHUNK) run(0, n);
    else compute::parallel::parallel_for(0, n, CHUNK, run);
    return image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), Channels, true);
}

// Rounded luma of `n` pixels of `Stride` bytes (R, G, B first), in a form the
// compiler vectorises (integer arithmetic: every clone gives the same bytes).
PICTOR_CLONED_TEMPLATE((template <std::size_t Stride>), (Stride), void, luma_rows,
                       (const std::uint8_t* __restrict s, std::uint8_t* __restrict d, std::size_t n), (s, d, n)) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t sum = 19595u * s[Stride * i] + 38470u * s[Stride * i + 1] + 7471u * s[Stride * i + 2] + 32768u;
        d[i] = static_cast<std::uint8_t>(sum >> 16);
    }
}

using RowKernel = void (*)(const std::uint8_t* src, std::size_t stride, std::uint8_t* dst, std::size_t n);

void luma_row_kernel(const std::uint8_t* s, std::size_t stride, std::uint8_t* d, std::size_t n) {
    if (stride == 4) luma_rows<4>(s, d, n);
    else luma_rows<3>(s, d, n);
}

// A row kernel applied to 8-bit RGB or RGBA storage (stride 3 or 4), `Channels`
// bytes out per pixel, in pixel chunks on the pool.
template <std::size_t Channels>
VlmResult<DynamicImage> rows_of(const std::uint8_t* s, std::size_t stride, std::uint32_t w, std::uint32_t h,
                                RowKernel kernel) {
    const std::size_t n = std::size_t{w} * h;
    // Every kernel writes all `Channels` bytes of each pixel of its range: the
    // output starts uninitialised instead of being cleared on this thread first.
    auto out = raster::samples::for_overwrite<std::uint8_t>(n * Channels);
    auto run = [&](std::size_t begin, std::size_t end) {
        kernel(s + stride * begin, stride, out.data() + Channels * begin, end - begin);
    };
    if (n <= CHUNK) run(0, n);
    else compute::parallel::parallel_for(0, n, CHUNK, run);
    return image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), Channels, true);
}

// A row kernel over the source's 8-bit RGB form: RGB and RGBA storage in place,
// other layouts through to_rgb8.
template <std::size_t Channels>
VlmResult<DynamicImage> rows_of_rgb(const DynamicImage& src, RowKernel kernel) {
    if (const auto* rgb = src.get_if<ImageRgb8>())
        return rows_of<Channels>(rgb->as_raw().data(), 3, src.width(), src.height(), kernel);
    if (const auto* rgba = src.get_if<ImageRgba8>())
        return rows_of<Channels>(rgba->as_raw().data(), 4, src.width(), src.height(), kernel);
    const ImageRgb8 converted = src.to_rgb8();
    return rows_of<Channels>(converted.as_raw().data(), 3, src.width(), src.height(), kernel);
}

// Bytes of a source pixel's own alpha for "LA": the LA8 alpha byte, the RGBA8
// fourth byte unless the mode says it is padding, 255 otherwise.
std::vector<std::uint8_t> source_alpha(const DynamicImage& src, const ModeText& mode) {
    const std::size_t n = std::size_t{src.width()} * src.height();
    std::vector<std::uint8_t> alpha(n, 255);
    if (const auto* la = src.get_if<ImageLumaA8>()) {
        const std::uint8_t* s = la->as_raw().data();
        for (std::size_t i = 0; i < n; ++i) alpha[i] = s[i * 2 + 1];
    } else if (const auto* rgba = src.get_if<ImageRgba8>(); rgba && !(mode && *mode == "RGBX")) {
        const std::uint8_t* s = rgba->as_raw().data();
        for (std::size_t i = 0; i < n; ++i) alpha[i] = s[i * 4 + 3];
    }
    return alpha;
}

bool is_grey_layout(const DynamicImage& src) {
    return src.tag() == DynamicTag::ImageLuma8 || src.tag() == DynamicTag::ImageLumaA8;
}

// "CMYK" and "YCbCr" from a grey source work on its luma bytes.
template <typename F>
VlmResult<DynamicImage> map_luma(const DynamicImage& src, std::size_t channels, F f) {
    const ImageLuma8 l = src.to_luma8();
    const std::size_t n = std::size_t{l.width()} * l.height();
    std::vector<std::uint8_t> out(n * channels);
    const std::uint8_t* s = l.as_raw().data();
    for (std::size_t i = 0; i < n; ++i) f(s[i], out.data() + i * channels);
    return image_utils::raw_bytes_to_image_with_empty(l.width(), l.height(), std::move(out), channels, true);
}

}  // namespace

const std::array<YcbcrTable, 8>& ycbcr_tables() {
    // Computed while compiling: nothing is built on first use.
    static constexpr std::array<YcbcrTable, 8> TABLES = [] {
        std::array<YcbcrTable, 8> t{};
        for (std::size_t k = 0; k < YCBCR_COEFFS.size(); ++k)
            for (int v = 0; v < 256; ++v)
                t[k][v] = numeric::saturating_cast<std::int32_t>((v * YCBCR_COEFFS[k]) * 64.0 + 0.5);
        return t;
    }();
    return TABLES;
}

std::array<std::uint8_t, 3> rgb_to_ycbcr(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const auto& t = ycbcr_tables();
    const std::int32_t y = (t[Y_R][r] + t[Y_G][g] + t[Y_B][b]) >> 6;
    const std::int32_t cb = ((t[CB_R][r] + t[CB_G][g] + t[HALF][b]) >> 6) + 128;
    const std::int32_t cr = ((t[HALF][r] + t[CR_G][g] + t[CR_B][b]) >> 6) + 128;
    // Kept to the low 8 bits (a defined modular conversion).
    return {static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(cb), static_cast<std::uint8_t>(cr)};
}

std::array<std::uint8_t, 3> rgb_to_hsv(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint8_t maxc = std::max({r, g, b});
    const std::uint8_t minc = std::min({r, g, b});
    if (maxc == minc) return {0, 0, maxc};
    const float range = static_cast<float>(maxc - minc);
    const float gc = static_cast<float>(maxc - g) / range;
    const float bc = static_cast<float>(maxc - b) / range;
    float h;
    if (r == maxc) {
        h = bc - gc;
    } else {
        const float rc = static_cast<float>(maxc - r) / range;
        if (g == maxc)
            h = static_cast<float>((static_cast<double>(rc) + 2.0) - static_cast<double>(bc));
        else
            h = static_cast<float>((static_cast<double>(gc) + 4.0) - static_cast<double>(rc));
    }
    const double x = static_cast<double>(h) / 6.0 + 1.0;
    const float frac = static_cast<float>(x - std::trunc(x));
    const float s = range / static_cast<float>(maxc);
    return {numeric::saturating_cast<std::uint8_t>(static_cast<double>(frac) * 255.0),
            numeric::saturating_cast<std::uint8_t>(static_cast<double>(s) * 255.0), maxc};
}

std::int32_t rgb_to_i(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return luma(r, g, b); }

float rgb_to_f(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::int32_t sum = 299 * r + 587 * g + 114 * b;
    return static_cast<float>(sum) / 1000.0f;
}

VlmResult<DynamicImage> convert_image(const DynamicImage& src, ConvertMode target, const ModeText& mode) {
    switch (target) {
        case ConvertMode::L:
            return rows_of_rgb<1>(src, luma_row_kernel);
        case ConvertMode::LA: {
            const std::vector<std::uint8_t> alpha = source_alpha(src, mode);
            return map_rgb<2>(src, [&](const std::uint8_t* p, std::uint8_t* d, std::size_t i) {
                d[0] = luma(p[0], p[1], p[2]);
                d[1] = alpha[i];
            });
        }
        case ConvertMode::RGB: return DynamicImage(src.to_rgb8());
        case ConvertMode::RGBA: {
            ImageRgba8 out = src.to_rgba8();
            if (mode && *mode == "RGBX")
                for (auto px : out.pixels_mut()) px[3] = 255;
            return DynamicImage(std::move(out));
        }
        case ConvertMode::CMYK:
            if (is_grey_layout(src))
                return map_luma(src, 4, [](std::uint8_t l, std::uint8_t* d) {
                    d[0] = d[1] = d[2] = 0;
                    d[3] = static_cast<std::uint8_t>(255 - l);
                });
            return rows_of_rgb<4>(src, convert_rows::cmyk_rows);
        case ConvertMode::YCbCr:
            if (is_grey_layout(src))
                return map_luma(src, 3, [](std::uint8_t l, std::uint8_t* d) {
                    d[0] = l;
                    d[1] = d[2] = 128;
                });
            return rows_of_rgb<3>(src, convert_rows::ycbcr_rows);
        case ConvertMode::HSV: return rows_of_rgb<3>(src, convert_rows::hsv_rows);
        case ConvertMode::I: return rows_of_rgb<4>(src, convert_rows::i_rows);
        case ConvertMode::F: return rows_of_rgb<4>(src, convert_rows::f_rows);
        default: break;
    }
    return std::unexpected(VlmError::value_error("deferred conversion mode must be materialized first"));
}

VlmResult<DynamicImage> cpu_convert(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* c = op.get_if<PipelineOp::Convert>();
    if (!c) return std::unexpected(VlmError::value_error("expected Convert op"));
    return convert_image(image, c->mode, mode);
}

}  // namespace vellum::ops::convert
