#include "vellum/ops/reduce.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::reduce {

namespace {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageRgba8;

struct Geometry {
    std::uint32_t w, h, fx, fy, out_w, out_h;
    std::uint32_t full_cols() const { return w / fx; }
    std::uint32_t full_rows() const { return h / fy; }
    std::uint32_t box_w(std::uint32_t c) const { return c < full_cols() ? fx : w % fx; }
    std::uint32_t box_h(std::uint32_t r) const { return r < full_rows() ? fy : h % fy; }
};

std::uint32_t ceil_div(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::uint32_t>((std::uint64_t{a} + b - 1) / b);
}

template <typename F>
void for_rows(const Geometry& g, F&& row_fn) {
    if (std::uint64_t{g.w} * g.h < kernel_frame::SEQUENTIAL_PIXELS) {
        for (std::uint32_t r = 0; r < g.out_h; ++r) row_fn(r);
    } else {
        compute::parallel::parallel_for(0, g.out_h, 1, [&](std::size_t lo, std::size_t hi) {
            for (std::size_t r = lo; r < hi; ++r) row_fn(static_cast<std::uint32_t>(r));
        });
    }
}

void reduce_8bit(const std::uint8_t* s, const Geometry& g, std::size_t ch, bool premultiply, std::uint8_t* out) {
    const BoxAverage avg[4] = {
        box_average(std::uint64_t{g.fx} * g.fy),
        box_average(std::uint64_t{g.w % g.fx} * g.fy),
        box_average(std::uint64_t{g.fx} * (g.h % g.fy)),
        box_average(std::uint64_t{g.w % g.fx} * (g.h % g.fy)),
    };
    for_rows(g, [&](std::uint32_t r) {
        const std::uint32_t y0 = r * g.fy;
        const std::uint32_t bh = g.box_h(r);
        const bool edge_row = r >= g.full_rows();
        std::uint64_t sum[4];
        for (std::uint32_t c = 0; c < g.out_w; ++c) {
            const std::uint32_t x0 = c * g.fx;
            const std::uint32_t bw = g.box_w(c);
            const BoxAverage& a = avg[(c >= g.full_cols() ? 1 : 0) + (edge_row ? 2 : 0)];
            std::fill(sum, sum + 4, std::uint64_t{0});
            for (std::uint32_t y = y0; y < y0 + bh; ++y) {
                const std::uint8_t* p = s + (std::size_t{y} * g.w + x0) * ch;
                for (std::uint32_t x = 0; x < bw; ++x, p += ch) {
                    if (premultiply) {
                        const std::uint8_t alpha = p[ch - 1];
                        for (std::size_t k = 0; k + 1 < ch; ++k) sum[k] += premultiply::premultiply_byte(p[k], alpha);
                        sum[ch - 1] += alpha;
                    } else {
                        for (std::size_t k = 0; k < ch; ++k) sum[k] += p[k];
                    }
                }
            }
            std::uint8_t* o = out + (std::size_t{r} * g.out_w + c) * ch;
            for (std::size_t k = 0; k < ch; ++k) o[k] = a.average(sum[k]);
            if (premultiply) {
                const std::uint8_t alpha = o[ch - 1];
                if (alpha != 0)
                    for (std::size_t k = 0; k + 1 < ch; ++k)
                        o[k] = static_cast<std::uint8_t>(std::min<std::uint32_t>(255u, o[k] * 255u / alpha));
            }
        }
    });
}

// 16-bit and float layouts: per-channel average, rounded half up for integers.
template <typename Buf>
Buf reduce_wide(const Buf& src, const Geometry& g) {
    using T = typename Buf::Subpixel;
    constexpr std::size_t CH = Buf::CHANNEL_COUNT;
    Buf out(g.out_w, g.out_h);
    const T* s = src.as_raw().data();
    T* d = out.inner_pixels_mut().data();
    for_rows(g, [&](std::uint32_t r) {
        const std::uint32_t y0 = r * g.fy;
        const std::uint32_t bh = g.box_h(r);
        for (std::uint32_t c = 0; c < g.out_w; ++c) {
            const std::uint32_t x0 = c * g.fx;
            const std::uint32_t bw = g.box_w(c);
            const std::uint64_t n = std::uint64_t{bw} * bh;
            std::conditional_t<std::is_floating_point_v<T>, double, std::uint64_t> sum[CH] = {};
            for (std::uint32_t y = y0; y < y0 + bh; ++y) {
                const T* p = s + (std::size_t{y} * g.w + x0) * CH;
                for (std::uint32_t x = 0; x < bw; ++x, p += CH)
                    for (std::size_t k = 0; k < CH; ++k) sum[k] += p[k];
            }
            T* o = d + (std::size_t{r} * g.out_w + c) * CH;
            for (std::size_t k = 0; k < CH; ++k) {
                if constexpr (std::is_floating_point_v<T>)
                    o[k] = static_cast<T>(sum[k] / static_cast<double>(n));
                else
                    o[k] = static_cast<T>((sum[k] + n / 2) / n);
            }
        }
    });
    return out;
}

template <bool IS_FLOAT>
VlmResult<DynamicImage> reduce_words(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                     std::uint32_t fx, std::uint32_t fy) {
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    ImageRgba8 out(out_w, out_h);
    if (out_w == 0 || out_h == 0) return DynamicImage(std::move(out));
    const ImageRgba8 rgba = src.get_if<ImageRgba8>() ? *src.get_if<ImageRgba8>() : src.to_rgba8();
    const std::uint32_t w = rgba.width();
    const std::uint32_t h = rgba.height();
    fx = std::max<std::uint32_t>(fx, 1);
    fy = std::max<std::uint32_t>(fy, 1);
    const std::uint8_t* s = rgba.as_raw().data();
    std::uint8_t* d = out.inner_pixels_mut().data();
    using S = std::conditional_t<IS_FLOAT, float, std::int32_t>;
    auto px = [&](std::uint32_t x, std::uint32_t y) {
        S v;
        std::memcpy(&v, s + (std::size_t{y} * w + x) * 4, 4);
        return v;
    };
    // A group of samples is added in the sample type first: i32 wrapping, f32 rounded.
    // Where two NaNs meet, a group's first pair keeps the second sample's NaN and
    // every later addition (of the group, and of the f64 sum) the running sum's:
    // the vector backend makes the same choice.
    auto add = [](S sum, S b) -> S {
        if constexpr (IS_FLOAT)
            return numeric::add_keeping_nan(sum, b);
        else
            return numeric::wrapping_add(sum, b);
    };
    auto first_pair = [&](S a, S b) -> S { return add(b, a); };
    auto accumulate = [](double& ss, double x) { ss = numeric::add_keeping_nan(ss, x); };
    const std::uint32_t full_cols = w / fx;
    const std::uint32_t full_rows = h / fy;
    for (std::uint32_t r = 0; r < out_h; ++r) {
        const std::uint64_t y0 = std::uint64_t{r} * fy;
        const std::uint32_t bh = y0 >= h ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(fy, h - y0));
        for (std::uint32_t c = 0; c < out_w; ++c) {
            const std::uint64_t x0 = std::uint64_t{c} * fx;
            const std::uint32_t bw = x0 >= w ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(fx, w - x0));
            double ss = 0.0;
            const auto X = static_cast<std::uint32_t>(x0);
            const auto Y = static_cast<std::uint32_t>(y0);
            if (r < full_rows && c < full_cols) {
                std::uint32_t yy = 0;
                for (; yy + 1 < bh; yy += 2) {
                    std::uint32_t xx = 0;
                    for (; xx + 1 < bw; xx += 2) {
                        const S g = add(add(first_pair(px(X + xx, Y + yy), px(X + xx + 1, Y + yy)), px(X + xx, Y + yy + 1)),
                                        px(X + xx + 1, Y + yy + 1));
                        accumulate(ss, static_cast<double>(g));
                    }
                    if (xx < bw) accumulate(ss, static_cast<double>(first_pair(px(X + xx, Y + yy), px(X + xx, Y + yy + 1))));
                }
                if (yy < bh) {
                    std::uint32_t xx = 0;
                    for (; xx + 1 < bw; xx += 2)
                        accumulate(ss, static_cast<double>(first_pair(px(X + xx, Y + yy), px(X + xx + 1, Y + yy))));
                    if (xx < bw) accumulate(ss, static_cast<double>(px(X + xx, Y + yy)));
                }
            } else {
                for (std::uint32_t yy = 0; yy < bh; ++yy)
                    for (std::uint32_t xx = 0; xx < bw; ++xx) accumulate(ss, static_cast<double>(px(X + xx, Y + yy)));
            }
            const double area = static_cast<double>(std::uint64_t{bw} * bh);
            std::uint32_t bits = 0;
            if (area > 0.0) {
                if constexpr (IS_FLOAT) {
                    bits = std::bit_cast<std::uint32_t>(static_cast<float>((1.0 / area) * ss));
                } else {
                    const double x = ss / area;
                    const double rr = x < 0.0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5);
                    bits = std::bit_cast<std::uint32_t>(numeric::saturating_cast<std::int32_t>(rr));
                }
            }
            std::memcpy(d + (std::size_t{r} * out_w + c) * 4, &bits, 4);
        }
    }
    return DynamicImage(std::move(out));
}

}  // namespace

std::uint8_t BoxAverage::average(std::uint64_t sum) const noexcept {
    if (n >= EXACT_DIVISION_FROM) return static_cast<std::uint8_t>(std::min<std::uint64_t>((sum + amend) / n, 255));
    return static_cast<std::uint8_t>((((sum + amend) * mult) >> 24) & 0xff);
}

BoxAverage box_average(std::uint64_t n) noexcept {
    // Above 2^24 pixels the quotient is 0; 256 * n itself would wrap to 0
    // for boxes of 2^56 pixels or more (factors near 2^31 each).
    const std::uint64_t boxes = std::max<std::uint64_t>(n, 1);
    const std::uint64_t mult = boxes > (std::uint64_t{1} << 24) ? 0 : (std::uint64_t{1} << 32) / (256 * boxes);
    return {static_cast<std::uint32_t>(mult), static_cast<std::uint32_t>(std::min<std::uint64_t>(n / 2, UINT32_MAX)), n};
}

VlmResult<DynamicImage> execute_reduce(const DynamicImage& src, std::uint32_t fx, std::uint32_t fy,
                                       std::optional<std::string_view> mode) {
    if (fx <= 1 && fy <= 1) return src.clone();
    fx = std::max<std::uint32_t>(fx, 1);
    fy = std::max<std::uint32_t>(fy, 1);
    const std::uint32_t w = src.width();
    const std::uint32_t h = src.height();
    const Geometry g{w, h, fx, fy, ceil_div(w, fx), ceil_div(h, fy)};
    const DynamicTag tag = src.tag();
    auto mode_is = [&](std::initializer_list<std::string_view> names) {
        return mode && std::find(names.begin(), names.end(), *mode) != names.end();
    };
    if (tag == DynamicTag::ImageRgba8 && mode_is({"F"})) return reduce_f_thumbnail(src, g.out_w, g.out_h, fx, fy);
    if (tag == DynamicTag::ImageRgba8 && mode_is({"I"})) return reduce_i_thumbnail(src, g.out_w, g.out_h, fx, fy);

    const std::uint8_t ch = src.channel_count();
    auto dims = checked_dims::CheckedDims::new_(g.out_w, g.out_h, ch);
    if (!dims) return std::unexpected(dims.error());
    if (tag == DynamicTag::ImageLuma16 && vlm_resize::luma16_resample_big_endian(mode)) {
        // Samples stored high byte first: average their values, not their storage.
        auto swapped = [](raster::dynamic::ImageLuma16 b) {
            for (std::uint16_t& s : b.inner_pixels_mut()) s = std::byteswap(s);
            return b;
        };
        return DynamicImage(swapped(reduce_wide(swapped(*src.get_if<raster::dynamic::ImageLuma16>()), g)));
    }
    if (static_cast<std::uint8_t>(tag) >= 4) {
        return src.visit([&](const auto& buf) { return DynamicImage(reduce_wide(buf, g)); });
    }
    const bool premultiply = (tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgba8) &&
                             !mode_is({"F", "I", "CMYK", "RGBa", "RGBX"});
    auto out = dims->alloc_for_overwrite();  // every output pixel is a box's average
    reduce_8bit(src.as_bytes().data(), g, ch, premultiply, out.data());
    return vlm_resize::raw_to_dynamic_owned(std::move(out), g.out_w, g.out_h, ch);
}

VlmResult<DynamicImage> reduce_i_thumbnail(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                           std::uint32_t fx, std::uint32_t fy) {
    return reduce_words<false>(src, out_w, out_h, fx, fy);
}

VlmResult<DynamicImage> reduce_f_thumbnail(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                           std::uint32_t fx, std::uint32_t fy) {
    return reduce_words<true>(src, out_w, out_h, fx, fy);
}

}  // namespace vellum::ops::reduce
