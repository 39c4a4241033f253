#include "vellum/ops/reduce.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"
#include "vellum/ops/resize/alpha_rows.hpp"
#include "vellum/ops/resize/reduce_rows.hpp"
#include "vellum/ops/resize/reduce_wide_rows.hpp"
#include "vellum/ops/resize/reduce_word_rows.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/raster/samples.hpp"

namespace vellum::ops::reduce {

namespace {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageRgba8;
namespace reduce_rows = resize::reduce_rows;
namespace reduce_word_rows = resize::reduce_word_rows;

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

// Calls rows(lo, hi) over ranges of output rows that cover them all: in order on
// the calling thread for small sources, on the data-parallel pool for others
// (each range is one work item, with its own scratch).
template <typename F>
void for_rows(const Geometry& g, F&& rows) {
    if (std::uint64_t{g.w} * g.h < kernel_frame::SEQUENTIAL_PIXELS) {
        rows(std::uint32_t{0}, g.out_h);
    } else {
        compute::parallel::parallel_for(0, g.out_h, [&](std::size_t lo, std::size_t hi) {
            rows(static_cast<std::uint32_t>(lo), static_cast<std::uint32_t>(hi));
        });
    }
}

// Boxes of up to this many pixels take the row kernels: their sums and averages
// fit 32-bit arithmetic (reduce_rows.hpp).
constexpr std::uint64_t ROW_KERNEL_PIXELS = 65536;

bool row_kernels_fit(const Geometry& g) {
    return std::uint64_t{std::min(g.fx, g.w)} * std::min(g.fy, g.h) <= ROW_KERNEL_PIXELS;
}

// Boxes too large for the row kernels: each box summed on its own in 64 bits.
void reduce_8bit_large(const std::uint8_t* s, const Geometry& g, std::size_t ch, bool premultiply,
                       std::uint8_t* out) {
    const BoxAverage avg[4] = {
        box_average(std::uint64_t{g.fx} * g.fy),
        box_average(std::uint64_t{g.w % g.fx} * g.fy),
        box_average(std::uint64_t{g.fx} * (g.h % g.fy)),
        box_average(std::uint64_t{g.w % g.fx} * (g.h % g.fy)),
    };
    for_rows(g, [&](std::uint32_t lo, std::uint32_t hi) {
        for (std::uint32_t r = lo; r < hi; ++r) {
            const std::uint32_t y0 = r * g.fy;
            const std::uint32_t bh = g.box_h(r);
            const bool edge_row = r >= g.full_rows();
            for (std::uint32_t c = 0; c < g.out_w; ++c) {
                const std::uint32_t x0 = c * g.fx;
                const std::uint32_t bw = g.box_w(c);
                const BoxAverage& a = avg[(c >= g.full_cols() ? 1 : 0) + (edge_row ? 2 : 0)];
                std::uint64_t sum[4] = {0, 0, 0, 0};
                for (std::uint32_t y = y0; y < y0 + bh; ++y) {
                    const std::uint8_t* p = s + (std::size_t{y} * g.w + x0) * ch;
                    for (std::uint32_t x = 0; x < bw; ++x, p += ch) {
                        if (premultiply) {
                            const std::uint8_t alpha = p[ch - 1];
                            for (std::size_t k = 0; k + 1 < ch; ++k)
                                sum[k] += premultiply::premultiply_byte(p[k], alpha);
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
        }
    });
}

// One output row at a time: the 2 x 2 boxes of a halving straight from their two
// source rows; every other box from the column sums of its rows (the columns
// that the halving left, if any), averaged box by box. With premultiplication the
// source rows are premultiplied into scratch first (opaque rows read as they
// are), and the finished output row is turned back to straight colour:
// min(255, v * 255 / a) is trunc(v * 255.0 / a), alpha_rows::unpremultiply's
// byte.
void reduce_8bit(const std::uint8_t* s, const Geometry& g, std::size_t ch, bool premultiply, std::uint8_t* out) {
    if (!row_kernels_fit(g)) return reduce_8bit_large(s, g, ch, premultiply, out);
    auto average = [](std::uint64_t n) {
        const BoxAverage b = box_average(n);
        return reduce_rows::Average{b.mult, b.amend};
    };
    const reduce_rows::Average avg[4] = {
        average(std::uint64_t{g.fx} * g.fy),
        average(std::uint64_t{g.w % g.fx} * g.fy),
        average(std::uint64_t{g.fx} * (g.h % g.fy)),
        average(std::uint64_t{g.w % g.fx} * (g.h % g.fy)),
    };
    const std::size_t in_row = std::size_t{g.w} * ch, out_row = std::size_t{g.out_w} * ch;
    const std::uint32_t full_cols = g.full_cols(), full_rows = g.full_rows(), edge_w = g.w % g.fx;
    const bool halving = g.fx == 2 && g.fy == 2;
    for_rows(g, [&](std::uint32_t lo, std::uint32_t hi) {
        // Scratch written before it is read: no zero fill.
        const std::unique_ptr<std::uint32_t[]> sums(new std::uint32_t[in_row]);
        const std::unique_ptr<std::uint8_t[]> pm(premultiply ? new std::uint8_t[2 * in_row] : nullptr);
        for (std::uint32_t r = lo; r < hi; ++r) {
            const std::size_t y0 = std::size_t{r} * g.fy;
            const bool edge_row = r >= full_rows;
            std::uint8_t* o = out + r * out_row;
            std::uint32_t first_col = 0;
            if (halving && !edge_row) {
                const std::uint8_t* r0 = s + y0 * in_row;
                // The rows of this range's next halving, if any.
                const bool more = r + 1 < hi && r + 1 < full_rows;
                const std::uint8_t* n0 = more ? r0 + 2 * in_row : nullptr;
                const std::uint8_t* n1 = more ? r0 + 3 * in_row : nullptr;
                if (premultiply)
                    reduce_rows::halve_alpha(ch, r0, r0 + in_row, o, full_cols, pm.get(), n0, n1);
                else
                    reduce_rows::halve(ch, r0, r0 + in_row, o, full_cols, n0, n1);
                first_col = full_cols;
            }
            if (first_col < g.out_w) {
                const std::size_t from = std::size_t{first_col} * g.fx * ch, len = in_row - from;
                const std::size_t bh = g.box_h(r);
                for (std::size_t y = y0; y < y0 + bh; ++y) {
                    const std::uint8_t* row = s + y * in_row + from;
                    if (premultiply) row = resize::alpha_rows::premultiplied(row, len / ch, ch, pm.get());
                    (y == y0 ? reduce_rows::start_sums : reduce_rows::add_sums)(row, sums.get(), len);
                }
                const std::size_t full = full_cols - first_col;
                reduce_rows::box_averages(ch, sums.get(), g.fx, full, avg[edge_row ? 2 : 0], o + first_col * ch);
                if (edge_w != 0)
                    reduce_rows::box_averages(ch, sums.get() + full * g.fx * ch, edge_w, 1, avg[edge_row ? 3 : 1],
                                              o + std::size_t{full_cols} * ch);
            }
            if (premultiply)
                resize::alpha_rows::unpremultiply(o + std::size_t{first_col} * ch, g.out_w - first_col, ch);
        }
    });
}

// 16-bit and float layouts, each box on its own: per-channel average, rounded
// half up for integers (16-bit boxes of more rows than reduce_16bit takes).
template <typename Buf>
Buf reduce_wide(const Buf& src, const Geometry& g) {
    using T = typename Buf::Subpixel;
    constexpr std::size_t CH = Buf::CHANNEL_COUNT;
    Buf out = Buf::for_overwrite(g.out_w, g.out_h);  // every box writes its pixel
    const T* s = src.as_raw().data();
    T* d = out.inner_pixels_mut().data();
    for_rows(g, [&](std::uint32_t lo, std::uint32_t hi) {
        for (std::uint32_t r = lo; r < hi; ++r) {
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
        }
    });
    return out;
}

// 16-bit layouts: the column sums of each output row's source rows in 32 bits,
// then each box's rounded average (sum + n / 2) / n, the same samples as
// reduce_wide's.
template <typename Buf>
Buf reduce_16bit(const Buf& src, const Geometry& g) {
    namespace wide = resize::reduce_wide_rows;
    constexpr std::size_t CH = Buf::CHANNEL_COUNT;
    Buf out = Buf::for_overwrite(g.out_w, g.out_h);  // every box writes its pixel
    const std::uint16_t* s = src.as_raw().data();
    std::uint16_t* d = out.inner_pixels_mut().data();
    const std::size_t in_row = std::size_t{g.w} * CH, out_row = std::size_t{g.out_w} * CH;
    const std::uint32_t full_cols = g.full_cols(), edge_w = g.w % g.fx;
    const wide::RoundedDivide avg[4] = {
        wide::RoundedDivide(std::uint64_t{g.fx} * g.fy),
        wide::RoundedDivide(std::uint64_t{edge_w} * g.fy),
        wide::RoundedDivide(std::uint64_t{g.fx} * (g.h % g.fy)),
        wide::RoundedDivide(std::uint64_t{edge_w} * (g.h % g.fy)),
    };
    for_rows(g, [&](std::uint32_t lo, std::uint32_t hi) {
        // Scratch written before it is read: no zero fill.
        const std::unique_ptr<std::uint32_t[]> sums(new std::uint32_t[in_row]);
        for (std::uint32_t r = lo; r < hi; ++r) {
            const std::size_t y0 = std::size_t{r} * g.fy, bh = g.box_h(r);
            const bool edge_row = r >= g.full_rows();
            for (std::size_t y = y0; y < y0 + bh; ++y)
                (y == y0 ? wide::start_sums : wide::add_sums)(s + y * in_row, sums.get(), in_row);
            std::uint16_t* o = d + r * out_row;
            wide::box_averages(CH, sums.get(), g.fx, full_cols, avg[edge_row ? 2 : 0], o);
            if (edge_w != 0)
                wide::box_averages(CH, sums.get() + std::size_t{full_cols} * g.fx * CH, edge_w, 1,
                                   avg[edge_row ? 3 : 1], o + std::size_t{full_cols} * CH);
        }
    });
    return out;
}

// Any 16-bit layout: reduce_16bit, or for boxes too tall for its 32-bit column
// sums reduce_wide.
template <typename Buf>
Buf reduce_samples16(const Buf& src, const Geometry& g) {
    if (std::min(g.fy, g.h) <= resize::reduce_wide_rows::SUM_ROWS) return reduce_16bit(src, g);
    return reduce_wide(src, g);
}

template <bool IS_FLOAT>
VlmResult<DynamicImage> reduce_words(const DynamicImage& src, std::uint32_t out_w, std::uint32_t out_h,
                                     std::uint32_t fx, std::uint32_t fy) {
    if (auto ok = checked_dims::check_max_pixels(out_w, out_h); !ok) return std::unexpected(ok.error());
    if (out_w == 0 || out_h == 0) return DynamicImage(ImageRgba8(out_w, out_h));
    // The words are read where they are; another layout is converted first.
    std::optional<ImageRgba8> converted;
    if (!src.get_if<ImageRgba8>()) converted = src.to_rgba8();
    const ImageRgba8& rgba = converted ? *converted : *src.get_if<ImageRgba8>();
    const std::uint32_t w = rgba.width();
    const std::uint32_t h = rgba.height();
    fx = std::max<std::uint32_t>(fx, 1);
    fy = std::max<std::uint32_t>(fy, 1);
    const std::uint8_t* s = rgba.as_raw().data();
    // Every output word is written below.
    auto out = raster::samples::for_overwrite<std::uint8_t>(std::size_t{out_w} * out_h * 4);
    std::uint8_t* d = out.data();
    using S = std::conditional_t<IS_FLOAT, float, std::int32_t>;
    const std::uint32_t full_cols = w / fx;
    const std::uint32_t full_rows = h / fy;
    // The word of a box cut by the right or bottom edge (or wholly past it): its
    // samples added one by one in f64, row by row. Where two NaNs meet the
    // running sum's is kept (as in the whole boxes' sums; the vector backend makes
    // the same choice).
    auto edge_box = [&](std::uint32_t c, std::uint32_t r) -> std::uint32_t {
        const std::uint64_t y0 = std::uint64_t{r} * fy;
        const std::uint32_t bh = y0 >= h ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(fy, h - y0));
        const std::uint64_t x0 = std::uint64_t{c} * fx;
        const std::uint32_t bw = x0 >= w ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(fx, w - x0));
        double ss = 0.0;
        for (std::uint64_t y = y0; y < y0 + bh; ++y)
            for (std::uint64_t x = x0; x < x0 + bw; ++x) {
                S v;
                std::memcpy(&v, s + (y * w + x) * 4, 4);
                ss = numeric::add_keeping_nan(ss, static_cast<double>(v));
            }
        const double area = static_cast<double>(std::uint64_t{bw} * bh);
        if (area == 0.0) return 0;
        if constexpr (IS_FLOAT) {
            return std::bit_cast<std::uint32_t>(static_cast<float>((1.0 / area) * ss));
        } else {
            const double x = ss / area;
            const double rr = x < 0.0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5);
            return std::bit_cast<std::uint32_t>(numeric::saturating_cast<std::int32_t>(rr));
        }
    };
    // Whole boxes: a row of them at a time (the same sums, see reduce_word_rows.hpp).
    const std::uint32_t whole_cols = std::min(full_cols, out_w);
    const bool halving = fx == 2 && fy == 2;
    for_rows(Geometry{w, h, fx, fy, out_w, out_h}, [&](std::uint32_t lo, std::uint32_t hi) {
        // Scratch written before it is read: no zero fill.
        const std::size_t group_bytes = halving ? 0 : std::size_t{whole_cols} * fx * 4;
        const std::unique_ptr<unsigned char[]> groups(new unsigned char[group_bytes]);
        const std::unique_ptr<double[]> sums(new double[halving ? 0 : whole_cols]);
        for (std::uint32_t r = lo; r < hi; ++r) {
            std::uint8_t* o = d + std::size_t{r} * out_w * 4;
            std::uint32_t c = 0;
            if (r < full_rows && whole_cols != 0) {
                const std::uint8_t* r0 = s + std::size_t{r} * fy * w * 4;
                const std::size_t row = std::size_t{w} * 4;
                const bool more = r + 1 < hi && r + 1 < full_rows;  // this range halves the next rows too
                if (halving)
                    reduce_word_rows::halve_words(!IS_FLOAT, r0, r0 + row, o, whole_cols, more ? r0 + 2 * row : nullptr,
                                                  more ? r0 + 3 * row : nullptr);
                else
                    reduce_word_rows::box_words(!IS_FLOAT, r0, row, fx, fy, whole_cols,
                                                groups.get(), sums.get(), o);
                c = whole_cols;
            }
            for (; c < out_w; ++c) {
                const std::uint32_t bits = edge_box(c, r);
                std::memcpy(o + std::size_t{c} * 4, &bits, 4);
            }
        }
    });
    return vlm_resize::raw_to_dynamic_owned(std::move(out), out_w, out_h, 4);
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
    if (static_cast<std::uint8_t>(tag) >= 4) {
        return src.visit([&](const auto& buf) {
            using Buf = std::decay_t<decltype(buf)>;
            if constexpr (std::is_same_v<typename Buf::Subpixel, std::uint16_t>)
                return DynamicImage(reduce_samples16(buf, g));
            else
                return DynamicImage(reduce_wide(buf, g));
        });
    }
    const bool premultiply = (tag == DynamicTag::ImageLumaA8 || tag == DynamicTag::ImageRgba8) &&
                             !mode_is({"F", "I", "CMYK", "RGBa", "RGBX"});
    auto out = dims->alloc_for_overwrite();  // every output pixel is a box's average
    reduce_8bit(src.as_bytes().data(), g, ch, premultiply, out.data());
    return vlm_resize::raw_to_dynamic_owned(std::move(out), g.out_w, g.out_h, ch);
}

void reduce_bytes(const std::uint8_t* src, std::uint32_t w, std::uint32_t h, std::size_t ch, std::uint32_t fx,
                  std::uint32_t fy, bool premultiply, std::uint8_t* out) {
    reduce_8bit(src, Geometry{w, h, fx, fy, ceil_div(w, fx), ceil_div(h, fy)}, ch, premultiply, out);
}

raster::dynamic::ImageLuma16 reduce_luma16(const raster::dynamic::ImageLuma16& src, std::uint32_t fx,
                                           std::uint32_t fy) {
    const std::uint32_t w = src.width(), h = src.height();
    return reduce_samples16(src, Geometry{w, h, fx, fy, ceil_div(w, fx), ceil_div(h, fy)});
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
