#include "vellum/ops/combine_kernels.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/blend_rows_avx2.hpp"
#include "vellum/ops/chops_kernels.hpp"
#include "vellum/ops/prefetch.hpp"

namespace vellum::ops::combine_kernels {

const DynamicImage& as_layout(const DynamicImage& img, raster::dynamic::DynamicTag tag,
                              std::optional<DynamicImage>& holder) {
    using raster::dynamic::DynamicTag;
    if (img.tag() == tag) return img;
    switch (tag) {
        case DynamicTag::ImageLuma8: holder.emplace(img.to_luma8()); break;
        case DynamicTag::ImageLumaA8: holder.emplace(img.to_luma_alpha8()); break;
        case DynamicTag::ImageRgb8: holder.emplace(img.to_rgb8()); break;
        default: holder.emplace(img.to_rgba8()); break;
    }
    return *holder;
}

namespace {

using image::Image;
using kernel_frame::Bytes;
using kernel_frame::VlmError;
using pipeline::ConvertMode;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma8;

DynamicTag layout_of_bands(std::size_t bands) {
    switch (bands) {
        case 1: return DynamicTag::ImageLuma8;
        case 2: return DynamicTag::ImageLumaA8;
        case 3: return DynamicTag::ImageRgb8;
        default: return DynamicTag::ImageRgba8;
    }
}

VlmResult<DynamicImage> wrap(std::uint32_t w, std::uint32_t h, Bytes bytes, std::size_t bands, std::string_view kernel) {
    auto img = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(bytes), bands, true);
    if (!img) return std::unexpected(kernel_frame::buffer_error(kernel));
    return std::move(*img);
}

VlmResult<Bytes> output(std::uint32_t w, std::uint32_t h, std::size_t bands) {
    if (w == 0 || h == 0) return Bytes{};
    return kernel_frame::alloc_output(w, h, static_cast<std::uint8_t>(bands));
}

// The fourth byte of every pixel of the RGBA form.
ImageLuma8 alpha_plane(const DynamicImage& img) {
    const auto rgba = img.to_rgba8();
    const auto px = rgba.inner_pixels();
    std::vector<std::uint8_t> alpha(std::size_t{rgba.width()} * rgba.height());
    for (std::size_t i = 0; i < alpha.size(); ++i) alpha[i] = px[i * 4 + 3];
    return *ImageLuma8::from_raw(rgba.width(), rgba.height(), std::move(alpha));
}

// ---------------------------------------------------------------------------------------
// Merge.

struct Plane {
    const std::uint8_t* data;
    std::size_t stride;  // the plane's own width
};

VlmResult<DynamicImage> merge_planes(const DynamicImage& input, const PipelineOp::Merge& m) {
    const std::uint32_t w = input.width(), h = input.height();
    std::size_t bands = 0;
    switch (m.mode) {
        case ConvertMode::L:
        case ConvertMode::P:
        case ConvertMode::One: bands = 1; break;
        case ConvertMode::LA: bands = 2; break;
        case ConvertMode::RGB:
        case ConvertMode::YCbCr:
        case ConvertMode::HSV: bands = 3; break;
        case ConvertMode::RGBA:
        case ConvertMode::CMYK: bands = 4; break;
        default: return std::unexpected(VlmError::value_error("Unsupported merge mode"));
    }
    if (bands == 1) return DynamicImage(input.to_luma8());

    std::vector<ImageLuma8> owned;
    owned.reserve(bands);
    owned.push_back(input.to_luma8());
    for (std::size_t k = 1; k < bands; ++k) {
        if (!m.bands || k >= m.bands->size() || !(*m.bands)[k])
            return std::unexpected(VlmError::value_error("wrong number of bands"));
        auto px = chops_kernels::materialize_operand(*(*m.bands)[k]);
        if (!px) return std::unexpected(std::move(px).error());
        // A band its own pipeline made smaller than band 0 cannot fill the result.
        if ((*px)->width() < w || (*px)->height() < h) return std::unexpected(VlmError::value_error("size mismatch"));
        owned.push_back((*px)->to_luma8());
    }
    std::array<Plane, 4> planes{};
    for (std::size_t k = 0; k < bands; ++k) planes[k] = {owned[k].inner_pixels().data(), owned[k].width()};

    auto out = output(w, h, bands);
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t flip = m.mode_name == "LAB" ? 0x80 : 0;
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(*out, std::size_t{w} * bands, h, parallel, [&](std::uint32_t y, std::span<std::uint8_t> row) {
        for (std::size_t k = 0; k < bands; ++k) {
            const std::uint8_t* p = planes[k].data + std::size_t{y} * planes[k].stride;
            const std::uint8_t x_or = k == 0 ? 0 : flip;
            for (std::size_t x = 0; x < w; ++x) row[x * bands + k] = static_cast<std::uint8_t>(p[x] ^ x_or);
        }
    });
    return wrap(w, h, std::move(*out), bands, "merge:");
}

// ---------------------------------------------------------------------------------------
// Blend.

// The f64 steps over a row, compiled for AVX-512 and AVX2 as well where the build
// targets plain x86-64: IEEE lanes without contraction give the scalar bytes.
PICTOR_CLONED_WIDE(void, blend_row,
                   (std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, double one_minus,
                    double alpha),
                   (out, a, b, n, one_minus, alpha)) {
    for (std::size_t i = 0; i < n; ++i) {
        double v = one_minus * static_cast<double>(a[i]) + alpha * static_cast<double>(b[i]);
        v = v < 0.0 ? 0.0 : v;
        v = v > 255.0 ? 255.0 : v;
        out[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(v));
    }
}

// The same f64 steps with the clamp after the truncation, for weights of magnitude
// at most 2^22 (so |v| < 2^31 and the truncation to 32 bits is defined): truncating
// first gives the same byte (v < 0 truncates to at most 0, v > 255 to at least 255),
// and the clamp on integers vectorises to a minimum and a maximum where the f64
// selects do not.
constexpr double TRUNC_FIRST_LIMIT = 4194304.0;

PICTOR_CLONED_WIDE(void, blend_row_trunc,
                   (std::uint8_t* __restrict out, const std::uint8_t* __restrict a, const std::uint8_t* __restrict b,
                    std::size_t n, double one_minus, double alpha),
                   (out, a, b, n, one_minus, alpha)) {
    // Blocks of samples, each asking for both operands' bytes four blocks ahead
    // (ops/prefetch.hpp).
    constexpr std::size_t BLOCK = 256;
    for (std::size_t i0 = 0; i0 < n; i0 += BLOCK) {
        prefetch::ahead(a, i0 + 4 * BLOCK, BLOCK);
        prefetch::ahead(b, i0 + 4 * BLOCK, BLOCK);
        const std::size_t i1 = std::min(n, i0 + BLOCK);
        for (std::size_t i = i0; i < i1; ++i) {
            const double v = one_minus * static_cast<double>(a[i]) + alpha * static_cast<double>(b[i]);
            out[i] = numeric::clamp_byte(static_cast<std::int32_t>(v));
        }
    }
}

// Weights that are exact in 20-bit fixed point (0.5, 0.25, 0.75, 2, -1, ...) blend in
// integers: with A and B the weights times 2^20, A*a + B*b is exactly 2^20 times the
// f64 value of the two products and their sum (each is exact in 53 bits), so its
// floor is the truncation of the f64 steps for non-negative values and the clamps
// agree. Weights of magnitude at most 2 keep A*255 + B*255 inside 32 bits.
constexpr int FIXED_BITS = 20;

PICTOR_CLONED(void, blend_row_fixed,
              (std::uint8_t * out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, std::int32_t wa,
               std::int32_t wb),
              (out, a, b, n, wa, wb)) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t q = (wa * static_cast<std::int32_t>(a[i]) + wb * static_cast<std::int32_t>(b[i])) >> FIXED_BITS;
        out[i] = numeric::clamp_byte(q);
    }
}

// One row of the blend.
void blend_samples(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, double one_minus,
                   double alpha, const std::optional<FixedWeights>& fixed) {
    if (fixed) return blend_row_fixed_point(out, a, b, n, *fixed);
    if (std::fabs(one_minus) <= TRUNC_FIRST_LIMIT && std::fabs(alpha) <= TRUNC_FIRST_LIMIT)  // NaN fails
        return blend_row_f64(out, a, b, n, one_minus, alpha);
    if (std::isfinite(alpha)) return blend_row(out, a, b, n, one_minus, alpha);
    // An infinite or NaN weight makes NaN values: the checked per-sample steps.
    for (std::size_t i = 0; i < n; ++i) out[i] = blend_sample(one_minus, alpha, a[i], b[i]);
}

}  // namespace

std::optional<FixedWeights> exact_fixed_weights(double one_minus, double alpha) {
    if (!(std::fabs(one_minus) <= 2.0 && std::fabs(alpha) <= 2.0)) return std::nullopt;  // NaN too
    const double sa = std::ldexp(one_minus, FIXED_BITS), sb = std::ldexp(alpha, FIXED_BITS);
    if (sa != std::nearbyint(sa) || sb != std::nearbyint(sb)) return std::nullopt;
    return FixedWeights{static_cast<std::int32_t>(sa), static_cast<std::int32_t>(sb)};
}

void blend_row_fixed_point(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n,
                           const FixedWeights& w) {
    // At the x86-64-v3 level the hand-written row (pair multiply-adds, 32 samples a
    // step): the compiler's clone took about two and a half times as long (4000 x
    // 3000 "RGB", one thread).
    if (blend_rows_avx2::in_effect()) return blend_rows_avx2::blend_row_fixed(out, a, b, n, w.a, w.b, FIXED_BITS);
    blend_row_fixed(out, a, b, n, w.a, w.b);
}

void blend_row_f64(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, std::size_t n, double one_minus,
                   double alpha) {
    if (std::fabs(one_minus) <= TRUNC_FIRST_LIMIT && std::fabs(alpha) <= TRUNC_FIRST_LIMIT) {
        // At the x86-64-v3 level the hand-written 256-bit row: the compiler's clone of
        // the loop above spends about twice as long widening the bytes and narrowing
        // the results (4000 x 3000 "RGB", one thread).
        if (blend_rows_avx2::in_effect()) return blend_rows_avx2::blend_row_trunc(out, a, b, n, one_minus, alpha);
        return blend_row_trunc(out, a, b, n, one_minus, alpha);
    }
    blend_row(out, a, b, n, one_minus, alpha);
}

std::uint8_t blend_sample(double one_minus_alpha, double alpha, std::uint8_t a, std::uint8_t b) noexcept {
    const double pa = one_minus_alpha * static_cast<double>(a);
    const double pb = alpha * static_cast<double>(b);
    double v = pa + pb;
    if (v < 0.0) v = 0.0;
    if (v > 255.0) v = 255.0;
    return numeric::saturating_cast<std::uint8_t>(v);
}

VlmResult<DynamicImage> cpu_merge(const DynamicImage& image, const PipelineOp& op, const ModeText&) {
    const auto p = kernel_frame::expect_op<PipelineOp::Merge>(op);
    if (!p) return std::unexpected(p.error());
    if ((*p)->mode == ConvertMode::I || (*p)->mode == ConvertMode::F) return image.clone();
    return merge_planes(image, **p);
}

namespace {

// The blend of the common w x h area (both sides non-zero) of a and b, which
// share the layout `tag` of `bands` bytes a pixel.
VlmResult<DynamicImage> blend_rows(const DynamicImage& a, const DynamicImage& b, DynamicTag tag, std::uint32_t w,
                                   std::uint32_t h, std::size_t bands, double alpha) {
    // Every output byte is written by its row's blend, so the output starts
    // uninitialised rather than zeroed first.
    auto out = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(bands));
    if (!out) return std::unexpected(std::move(out).error());
    const double one_minus = 1.0 - alpha;
    const auto fixed = exact_fixed_weights(one_minus, alpha);
    const auto sa = a.as_bytes(), sb = b.as_bytes();
    const std::size_t stride_a = std::size_t{a.width()} * bands, stride_b = std::size_t{b.width()} * bands;
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(*out, std::size_t{w} * bands, h, parallel, [&](std::uint32_t y, std::span<std::uint8_t> row) {
        const std::uint8_t* pa = sa.data() + y * stride_a;
        const std::uint8_t* pb = sb.data() + y * stride_b;
        blend_samples(row.data(), pa, pb, row.size(), one_minus, alpha, fixed);
    });
    return kernel_frame::wrap_output(tag, w, h, std::move(*out), bands);
}

}  // namespace

VlmResult<DynamicImage> cpu_blend(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::BlendModule>(op);
    if (!p) return std::unexpected(p.error());
    if (!(*p)->other) return std::unexpected(kernel_frame::wrong_op("BlendModule"));
    auto other = chops_kernels::materialize_operand(*(*p)->other);
    if (!other) return std::unexpected(std::move(other).error());

    std::optional<DynamicImage> narrowed;
    const DynamicImage& in = kernel_frame::narrow_to_8bit(image, narrowed);
    const bool cmyk = kernel_frame::mode_is(mode, "CMYK");
    std::size_t bands = 3;
    if (cmyk || in.holds<raster::dynamic::ImageRgba8>())
        bands = 4;
    else if (in.holds<raster::dynamic::ImageLumaA8>())
        bands = 2;
    const DynamicTag tag = layout_of_bands(bands);
    std::optional<DynamicImage> ha, hb;
    const DynamicImage& a = as_layout(in, tag, ha);
    const DynamicImage& b = as_layout(**other, tag, hb);
    // The common area: the operands' own pipelines may have left them of other sizes.
    const std::uint32_t w = std::min(a.width(), b.width()), h = std::min(a.height(), b.height());
    // An empty result takes the same way back to the input's layout below as a
    // full one: two "L" images blend to "L" whatever their size.
    auto result = w == 0 || h == 0 ? wrap(w, h, Bytes{}, bands, "blend:")
                                   : blend_rows(a, b, tag, w, h, bands, (*p)->alpha);
    if (!result || cmyk || bands != 3) return result;
    return image::preserve_mode(in.tag(), std::move(*result));
}

namespace {

// 16-bit grey ("I;16" and its byte orders) stays 16-bit: narrowed to bytes, the
// result would be an "I;16" image of one byte a pixel. Samples mix with the
// 8-bit rule on their whole values, as pasting through a mask mixes them.
VlmResult<DynamicImage> composite_luma16(const DynamicImage& image, const image::Image& other_image,
                                         const ImageLuma8& mask) {
    auto other = chops_kernels::materialize_operand(other_image);
    if (!other) return std::unexpected(std::move(other).error());
    raster::dynamic::ImageLuma16 out = (*other)->to_luma16();  // image2, with its size
    const raster::dynamic::ImageLuma16 a = image.to_luma16();
    const std::uint32_t cw = std::min({a.width(), out.width(), mask.width()});
    const std::uint32_t ch = std::min({a.height(), out.height(), mask.height()});
    const auto sa = a.inner_pixels();
    const auto sm = mask.inner_pixels();
    auto so = out.inner_pixels_mut();
    for (std::uint32_t y = 0; y < ch; ++y)
        for (std::uint32_t x = 0; x < cw; ++x) {
            const std::uint32_t m = sm[std::size_t{y} * mask.width() + x];
            std::uint16_t& o = so[std::size_t{y} * out.width() + x];
            // At most 255 * 65535 + 127: well inside 32 bits.
            o = static_cast<std::uint16_t>((m * sa[std::size_t{y} * a.width() + x] + (255 - m) * o + 127) / 255);
        }
    return DynamicImage(std::move(out));
}

}  // namespace

VlmResult<DynamicImage> cpu_composite(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto p = kernel_frame::expect_op<PipelineOp::CompositeModule>(op);
    if (!p) return std::unexpected(p.error());
    if (!(*p)->other || !(*p)->mask) return std::unexpected(kernel_frame::wrong_op("CompositeModule"));

    auto mask_px = chops_kernels::materialize_operand(*(*p)->mask);
    if (!mask_px) return std::unexpected(std::move(mask_px).error());
    const ImageLuma8 mask = ((*p)->option & 1) != 0 ? alpha_plane(**mask_px) : (*mask_px)->to_luma8();

    if (!kernel_frame::mode_is(mode, "P") && image.holds<raster::dynamic::ImageLuma16>())
        return composite_luma16(image, *(*p)->other, mask);

    std::optional<DynamicImage> narrowed, ha, hb;
    std::shared_ptr<const DynamicImage> other;
    const DynamicImage* a = nullptr;
    DynamicTag tag = DynamicTag::ImageRgb8;
    std::size_t bands = 3;
    if (kernel_frame::mode_is(mode, "P")) {
        // Palette indices are mixed as numbers, one byte a pixel.
        auto px = image::materialize_shared_checked(*(*p)->other);
        if (!px) return std::unexpected(std::move(px).error());
        other = std::move(*px);
        tag = DynamicTag::ImageLuma8;
        bands = 1;
        a = &as_layout(image, tag, ha);
    } else {
        auto px = chops_kernels::materialize_operand(*(*p)->other);
        if (!px) return std::unexpected(std::move(px).error());
        other = std::move(*px);
        const DynamicImage& in = kernel_frame::narrow_to_8bit(image, narrowed);
        if (in.holds<raster::dynamic::ImageLumaA8>()) {
            tag = DynamicTag::ImageLumaA8;
            bands = 2;
        } else if (in.holds<raster::dynamic::ImageRgba8>()) {
            tag = DynamicTag::ImageRgba8;
            bands = 4;
        }
        a = &as_layout(in, tag, ha);
    }
    const DynamicImage& b = as_layout(*other, tag, hb);

    // The result starts as image2 and has its size; the mixed region is what all
    // three cover, each addressed with its own width.
    const std::uint32_t w2 = b.width(), h2 = b.height();
    auto out = output(w2, h2, bands);
    if (!out) return std::unexpected(std::move(out).error());
    const auto sb = b.as_bytes();
    std::copy_n(sb.begin(), out->size(), out->begin());
    const std::uint32_t cw = std::min({a->width(), w2, mask.width()});
    const std::uint32_t ch = std::min({a->height(), h2, mask.height()});
    const auto sa = a->as_bytes();
    const auto sm = mask.inner_pixels();
    for (std::uint32_t y = 0; y < ch; ++y) {
        const std::uint8_t* pa = sa.data() + std::size_t{y} * a->width() * bands;
        const std::uint8_t* pm = sm.data() + std::size_t{y} * mask.width();
        std::uint8_t* po = out->data() + std::size_t{y} * w2 * bands;
        for (std::uint32_t x = 0; x < cw; ++x)
            for (std::size_t k = 0; k < bands; ++k) {
                std::uint8_t& o = po[x * bands + k];
                o = composite_sample(pm[x], pa[x * bands + k], o);
            }
    }
    auto result = wrap(w2, h2, std::move(*out), bands, "composite:");
    if (!result || bands != 3) return result;
    return image::preserve_mode(narrowed ? narrowed->tag() : image.tag(), std::move(*result));
}

}  // namespace vellum::ops::combine_kernels
