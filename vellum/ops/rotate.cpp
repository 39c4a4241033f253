// Rotate kernel: see rotate.hpp.
#include "vellum/ops/rotate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/geometry/layout_bytes.hpp"
#include "vellum/ops/geometry/scalar_sampling.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/premultiply.hpp"

namespace vellum::ops::rotate {
namespace {

using error::VlmError;
using geometry::sampling::fill_pixel;
using geometry::sampling::Filter;
using geometry::sampling::fix16;
using geometry::sampling::Samples;
using raster::dynamic::DynamicTag;

// Multiplying degrees by this gives the angle negated and in radians. The matrix built from it
// maps output positions back to input ones.
constexpr double DEG_TO_NEG_RAD = -0.017453292519943295;
// The tiles of a quarter turn that keeps the size: bands of rows, strips of
// pixels, and the staging bytes a band is written into.
constexpr std::size_t QUARTER_BAND_ROWS = 64;
constexpr std::size_t QUARTER_STRIP = 64;
// Staging buffer of 512 KiB. A band is staged only when at least QUARTER_STAGE_MIN_ROWS result
// rows fit in it.
constexpr std::size_t QUARTER_STAGE_BYTES = std::size_t{512} << 10;
constexpr std::size_t QUARTER_STAGE_MIN_ROWS = 8;

// False when no mode is given, so an absent mode matches no name.
bool mode_is(const ModeText& mode, const char* name) { return mode && *mode == name; }

// Everything one row of the sampling paths needs.
struct RowJob {
    RotationMatrix m;
    // Nearest takes nearest_row, and every other filter takes filtered_row.
    Filter filter;
    bool pa;       // "PA": no half-pixel shift, no clamp
    bool scalar;   // "F" or "I" values in four-byte storage
    bool is_float; // scalar kind
    std::uint32_t out_w;
    // Left at zero when the job is built. sample_all fills it in from the image it samples.
    std::size_t px_bytes;
    // Not owned: it points into rotate_image's fill_px, which outlives every row written.
    const std::uint8_t* fill;
};

// Positions are stepped with 16 fractional bits, and the shift by 16 takes the whole pixel. Row y
// starts at the input position of the centre of output pixel (0, y) and adds a and d per output
// pixel. Wrapping arithmetic makes far-off positions wrap rather than overflow.
template <typename S>
void nearest_row(const Samples<S>& src, const RowJob& job, std::uint32_t y, std::uint8_t* out) {
    const RotationMatrix& m = job.m;
    const std::int64_t a0 = fix16(m.a), a1 = fix16(m.b), a3 = fix16(m.d), a4 = fix16(m.e);
    const std::int64_t x0 = fix16((m.a * 0.5 + m.c) + m.b * 0.5);
    const std::int64_t y0 = fix16((m.d * 0.5 + m.f) + m.e * 0.5);
    std::int64_t xx = numeric::wrapping_add(x0, numeric::wrapping_mul(a1, std::int64_t{y}));
    std::int64_t yy = numeric::wrapping_add(y0, numeric::wrapping_mul(a4, std::int64_t{y}));
    const auto* base = reinterpret_cast<const std::uint8_t*>(src.data);
    for (std::uint32_t x = 0; x < job.out_w; ++x, out += job.px_bytes) {
        // The sign tests come first, so a negative position always takes the fill, even one whose
        // whole part would read -1.
        if (xx >= 0 && yy >= 0 && (xx >> 16) < src.width && (yy >> 16) < src.height) {
            const auto idx = static_cast<std::uint32_t>(src.width * static_cast<std::uint32_t>(yy >> 16) +
                                                        static_cast<std::uint32_t>(xx >> 16));
            std::memcpy(out, base + std::size_t{idx} * job.px_bytes, job.px_bytes);
        } else {
            std::memcpy(out, job.fill, job.px_bytes);
        }
        xx = numeric::wrapping_add(xx, a0);
        yy = numeric::wrapping_add(yy, a3);
    }
}

// Compiled for x86-64-v3 as well (each fused multiply-add one instruction instead of
// a library call); both clones give the same correctly rounded results.
PICTOR_CLONED_TEMPLATE((template <typename S>), (S), void, filtered_row,
                       (const Samples<S>& src, const RowJob& job, std::uint32_t y, std::uint8_t* out),
                       (src, job, y, out)) {
    // Each output pixel is sampled at its centre (x + 0.5, y + 0.5). The y terms are computed once
    // per row.
    const RotationMatrix& m = job.m;
    const double w = src.width, h = src.height;
    const double v = y + 0.5;
    const double bv = m.b * v, ev = m.e * v;
    S px[4];
    for (std::uint32_t x = 0; x < job.out_w; ++x, out += job.px_bytes) {
        const double u = x + 0.5;
        const double xin = m.c + std::fma(m.a, u, bv);
        const double yin = m.f + std::fma(m.d, u, ev);
        if (job.scalar) {
            if (!(xin >= 0 && xin < w && yin >= 0 && yin < h)) {
                std::memcpy(out, job.fill, 4);
                continue;
            }
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(src.data);
            if (job.is_float) {
                const float r = geometry::scalar_sampling::sample_f32({bytes, src.width, src.height}, job.filter,
                                                                      xin - 0.5, yin - 0.5);
                std::memcpy(out, &r, 4);
            } else {
                const std::int32_t r = geometry::scalar_sampling::sample_i32({bytes, src.width, src.height},
                                                                             job.filter, xin - 0.5, yin - 0.5);
                std::memcpy(out, &r, 4);
            }
            continue;
        }
        double xs, ys;
        bool inside;
        // In PA mode positions are neither shifted nor clamped. Otherwise a position shifted by
        // half a pixel is inside on [-0.5, w - 0.5). Bilinear then clamps it, so a shifted -0.3
        // reads pixel 0 alone.
        if (job.pa) {
            xs = xin, ys = yin;
            inside = xs >= 0 && xs < w && ys >= 0 && ys < h;
        } else {
            xs = xin - 0.5, ys = yin - 0.5;
            inside = xs >= -0.5 && xs < w - 0.5 && ys >= -0.5 && ys < h - 0.5;
            if (inside && job.filter == Filter::Bilinear) {
                xs = std::clamp(xs, 0.0, w - 1);
                ys = std::clamp(ys, 0.0, h - 1);
            }
        }
        if (!inside) {
            std::memcpy(out, job.fill, job.px_bytes);
            continue;
        }
        // The interpolator fills up to four samples, and only px_bytes of them are copied, one per
        // channel.
        geometry::sampling::interpolate(src, job.filter, xs, ys, px);
        std::memcpy(out, px, job.px_bytes);
    }
}

// Samples every output row of `src` (the possibly premultiplied input).
VlmResult<DynamicImage> sample_all(const DynamicImage& src, const DynamicImage& like, RowJob job,
                                   std::uint32_t out_h) {
    // The pixel size is taken from src, which is possibly the premultiplied copy. CheckedDims
    // refuses a zero or oversized output before anything is allocated.
    const std::size_t px_bytes = std::size_t{src.bytes_per_sample()} * src.channel_count();
    auto dims = checked_dims::CheckedDims::new_(job.out_w, out_h, static_cast<std::uint8_t>(px_bytes));
    if (!dims) return std::unexpected(dims.error());
    std::vector<std::uint8_t> out = dims->alloc_buffer();
    job.px_bytes = px_bytes;
    const std::size_t row_bytes = std::size_t{job.out_w} * px_bytes;
    src.visit([&](const auto& b) {
        using S = typename std::remove_cvref_t<decltype(b)>::Subpixel;
        const Samples<S> s{b.as_raw().data(), b.width(), b.height(), std::remove_cvref_t<decltype(b)>::CHANNEL_COUNT};
        // Each row writes only its own bytes of out, so ranges of rows can run on different
        // threads.
        auto rows = [&](std::size_t y0, std::size_t y1) {
            for (std::size_t y = y0; y < y1; ++y) {
                std::uint8_t* row = out.data() + y * row_bytes;
                if (job.filter == Filter::Nearest)
                    nearest_row(s, job, static_cast<std::uint32_t>(y), row);
                else
                    filtered_row(s, job, static_cast<std::uint32_t>(y), row);
            }
        };
        // Small outputs are sampled on the calling thread.
        if (dims->pixels < kernel_frame::SEQUENTIAL_PIXELS)
            rows(0, out_h);
        else
            compute::parallel::parallel_for(0, out_h, 1, rows);
    });
    // The layout comes from like, the caller's image, not from the premultiplied copy.
    return geometry::layout_bytes::wrap_like(like, job.out_w, out_h, std::move(out));
}

}  // namespace

// Printing with 15 fixed decimals and reading back snaps tiny residues. cos of -90 degrees
// computes as about 6.1e-17, prints as 0.000000000000000 and reads back as exactly 0, so
// quarter-turn matrices hold exact zeros and ones. The 400-byte buffer holds the fixed form of any
// finite double.
double round_15(double v) {
    char buf[400];
    const auto printed = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 15);
    if (printed.ec != std::errc{}) return v;
    double back = 0.0;
    const auto read = std::from_chars(buf, printed.ptr, back);
    if (read.ec != std::errc{} || read.ptr != printed.ptr) return v;
    return back;
}

RotationMatrix rotation_matrix(std::uint32_t width, std::uint32_t height, double alpha,
                               std::optional<std::pair<double, double>> center,
                               std::optional<std::pair<double, double>> translate) {
    const double theta = alpha * DEG_TO_NEG_RAD;
    RotationMatrix m{};
    m.a = round_15(std::cos(theta));
    m.b = round_15(std::sin(theta));
    m.d = round_15(-std::sin(theta));
    // The rotation's diagonal entries are both the rounded cosine.
    m.e = m.a;
    const double w = width, h = height;
    const auto [cx, cy] = center.value_or(std::pair{w / 2.0, h / 2.0});
    const auto [tx, ty] = translate.value_or(std::pair{0.0, 0.0});
    // The matrix maps the output point (u, v) to M((u, v) - centre - translate) + centre. With
    // alpha 0, c = -cx - tx + cx = -tx, so input x = u - tx and the image moves right by tx.
    const double x = (-cx) - tx, y = (-cy) - ty;
    m.c = (m.a * x + m.b * y) + cx;
    m.f = (m.d * x + m.e * y) + cy;
    return m;
}

// The four image corners are mapped by the matrix, and the box's sides are rounded outwards.
// Example: 90 degrees on a 4 x 2 image gives a = 0, b = -1, d = 1, e = 0. The x values span 2 and
// the y values span 4, so the extent is (2, 4).
std::pair<double, double> expanded_extent(const RotationMatrix& m, std::uint32_t width, std::uint32_t height) {
    const double w = width, h = height;
    const double corners[4][2] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
    double min_x = 0, max_x = 0, min_y = 0, max_y = 0;
    bool nan = false;
    for (int k = 0; k < 4; ++k) {
        const double x = corners[k][0], y = corners[k][1];
        const double xp = (m.a * x + m.b * y) + m.c;
        const double yp = (m.d * x + m.e * y) + m.f;
        // A NaN corner would fail every min/max comparison silently, so it is tracked apart and
        // makes both sizes NaN.
        nan = nan || std::isnan(xp) || std::isnan(yp);
        if (k == 0 || xp < min_x) min_x = xp;
        if (k == 0 || xp > max_x) max_x = xp;
        if (k == 0 || yp < min_y) min_y = yp;
        if (k == 0 || yp > max_y) max_y = yp;
    }
    if (nan) return {NAN, NAN};
    return {std::ceil(max_x) - std::floor(min_x), std::ceil(max_y) - std::floor(min_y)};
}

namespace {

// The expanded plan: the output size and the matrix moved so that the turned
// image sits centred in it.
RotationPlan expanded_plan(const RotationMatrix& m, std::uint32_t width, std::uint32_t height, std::uint32_t out_w,
                           std::uint32_t out_h) {
    // c and f are moved by the matrix applied to minus half the growth. For the 4 x 2 image turned
    // by 90 degrees into 2 x 4, the shift is M(1, -1), which lines up the output centre with the
    // input centre.
    RotationPlan plan{m, out_w, out_h};
    const double x = (static_cast<double>(out_w) - width) * -0.5;
    const double y = (static_cast<double>(out_h) - height) * -0.5;
    plan.m.c += m.a * x + m.b * y;
    plan.m.f += m.d * x + m.e * y;
    return plan;
}

// An absent pair counts as finite, since the defaults are used instead.
bool finite_pair(const std::optional<std::pair<double, double>>& p) {
    return !p || (std::isfinite(p->first) && std::isfinite(p->second));
}

}  // namespace

RotationPlan plan_rotation(std::uint32_t width, std::uint32_t height, double alpha, bool expand,
                           std::optional<std::pair<double, double>> center,
                           std::optional<std::pair<double, double>> translate) {
    const RotationMatrix m = rotation_matrix(width, height, alpha, center, translate);
    if (!expand) return RotationPlan{m, width, height};
    const auto [nw, nh] = expanded_extent(m, width, height);
    // Sizes beyond 32 bits are saturated here. checked_rotation_plan refuses them instead.
    return expanded_plan(m, width, height, numeric::saturating_cast<std::uint32_t>(nw),
                         numeric::saturating_cast<std::uint32_t>(nh));
}

std::optional<RotationPlan> checked_rotation_plan(std::uint32_t width, std::uint32_t height, double alpha,
                                                  bool expand, std::optional<std::pair<double, double>> center,
                                                  std::optional<std::pair<double, double>> translate) {
    if (!std::isfinite(alpha) || !finite_pair(center) || !finite_pair(translate)) return std::nullopt;
    const RotationMatrix m = rotation_matrix(width, height, alpha, center, translate);
    if (!expand) return RotationPlan{m, width, height};
    const auto [nw, nh] = expanded_extent(m, width, height);
    // NaN fails both comparisons.
    if (!(nw >= 0.0 && nw <= 4294967295.0 && nh >= 0.0 && nh <= 4294967295.0)) return std::nullopt;
    // The range test above keeps both sizes within uint32_t before the conversion.
    return expanded_plan(m, width, height, static_cast<std::uint32_t>(nw), static_cast<std::uint32_t>(nh));
}

VlmResult<DynamicImage> rotate_90_non_expand(const DynamicImage& image, int direction, const FillBytes& fill) {
    const std::uint32_t w = image.width(), h = image.height();
    const std::size_t px_bytes = std::size_t{image.bytes_per_sample()} * image.channel_count();
    auto dims = checked_dims::CheckedDims::new_(w, h, static_cast<std::uint8_t>(px_bytes));
    if (!dims) return std::unexpected(dims.error());
    std::vector<std::uint8_t> out = dims->alloc_buffer();
    const std::vector<std::uint8_t> fill_px = fill_pixel(image, fill, false);
    // r and t are half the difference between the sides. ceil and floor split an odd difference,
    // so turned pixels land on whole positions.
    const double r = (static_cast<double>(h) - w) * 0.5;
    const double t = (static_cast<double>(w) - h) * 0.5;
    const auto ceil_r = static_cast<std::int64_t>(std::ceil(r)), floor_r = static_cast<std::int64_t>(std::floor(r));
    const auto ceil_t = static_cast<std::int64_t>(std::ceil(t)), floor_t = static_cast<std::int64_t>(std::floor(t));
    const std::uint8_t* src = image.as_bytes().data();
    // Result row y is source column sx: rows go in bands and each band in strips
    // of QUARTER_STRIP pixels, so that the source lines a strip reads serve all
    // the band's rows. A band is written into a staging buffer and copied out
    // whole where QUARTER_STAGE_MIN_ROWS rows fit in it: each result line is then
    // written once, not stored into piecemeal from many strips far apart.
    const std::size_t row_bytes = std::size_t{w} * px_bytes;
    // Rows of the staging buffer that fit. A zero-width image gives 0 and is never staged. An RGBA
    // row of 4096 pixels is 16384 bytes, so 32 rows fit and the band is 32 rows. A 100000-pixel
    // RGBA row fits only once, so bands of 64 rows are written straight into out.
    const std::size_t fit = row_bytes == 0 ? 0 : QUARTER_STAGE_BYTES / row_bytes;
    const bool staged = fit >= QUARTER_STAGE_MIN_ROWS;
    const std::size_t band_rows = staged ? std::min(fit, QUARTER_BAND_ROWS) : QUARTER_BAND_ROWS;
    std::vector<std::uint8_t> stage(staged ? std::min<std::size_t>(band_rows, h) * row_bytes : 0);
    for (std::size_t y0 = 0; y0 < h; y0 += band_rows) {
        const std::size_t y1 = std::min<std::size_t>(y0 + band_rows, h);
        std::uint8_t* rows = staged ? stage.data() : out.data() + y0 * row_bytes;
        // Pixels of 1 to 4 bytes are copied with their size known to the compiler.
        const auto tile = [&]<std::size_t P>() {
            const std::size_t pb = P == 0 ? px_bytes : P;
            for (std::size_t x0 = 0; x0 < w; x0 += QUARTER_STRIP) {
                const std::size_t x1 = std::min<std::size_t>(x0 + QUARTER_STRIP, w);
                for (std::size_t y = y0; y < y1; ++y) {
                    const auto yi = static_cast<std::int64_t>(y);
                    std::uint8_t* d = rows + (y - y0) * row_bytes + x0 * pb;
                    for (std::size_t x = x0; x < x1; ++x, d += pb) {
                        const auto xi = static_cast<std::int64_t>(x);
                        std::int64_t sx, sy;
                        // Example, direction 0 on a 4 x 2 image: r = -1 and t = 1, so sx = 2 - y
                        // and sy = x - 1. Output columns 0 and 3 take the fill, and the turned 2 x
                        // 2 part sits in columns 1 and 2.
                        if (direction == 0) {
                            sx = std::int64_t{w} - 1 - yi + ceil_r;
                            sy = xi - floor_t;
                        } else {
                            sx = yi - floor_r;
                            sy = std::int64_t{h} - 1 - xi + ceil_t;
                        }
                        const std::uint8_t* from = fill_px.data();
                        // Source positions outside the image read the fill pixel instead.
                        if (sx >= 0 && sx < w && sy >= 0 && sy < h)
                            from = src + (static_cast<std::size_t>(sy) * w + static_cast<std::size_t>(sx)) * pb;
                        if constexpr (P == 0)
                            std::memcpy(d, from, pb);
                        else
                            std::memcpy(d, from, P);
                    }
                }
            }
        };
        switch (px_bytes) {
            case 1: tile.template operator()<1>(); break;
            case 2: tile.template operator()<2>(); break;
            case 3: tile.template operator()<3>(); break;
            case 4: tile.template operator()<4>(); break;
            default: tile.template operator()<0>(); break;
        }
        // Only the band's y1 - y0 rows are copied out, so a short last band copies no staging left
        // over from earlier bands.
        if (staged) std::memcpy(out.data() + y0 * row_bytes, stage.data(), (y1 - y0) * row_bytes);
    }
    return geometry::layout_bytes::wrap_like(image, w, h, std::move(out));
}

// The nearest flag and the "1" and "P" modes force nearest sampling. fmod keeps the sign of the
// angle, so -90 becomes -90 + 360 = 270.
VlmResult<DynamicImage> rotate_image(const DynamicImage& image, const RotateParams& params, const ModeText& mode) {
    Filter filter = geometry::sampling::filter_from_code(params.filter);
    if (params.nearest || mode_is(mode, "1") || mode_is(mode, "P")) filter = Filter::Nearest;
    double alpha = std::fmod(params.angle, 360.0);
    if (alpha < 0) alpha += 360.0;
    FillBytes fill = params.fill;
    if (!fill.present) fill = FillBytes{};
    // For PA the fill is rebuilt from the given fill's first and fourth bytes.
    if (mode_is(mode, "PA") && fill.present) fill = FillBytes{true, {fill.c[0], fill.c[3], 0, fill.c[3]}};

    // The whole-pixel shortcuts apply only without a centre or translation. Only exact 90, 180 and
    // 270 take them, and any other angle is sampled.
    if (!params.center && !params.translate) {
        // The placeholder error is replaced in every branch that keeps shortcut true.
        VlmResult<DynamicImage> turned = std::unexpected(VlmError::internal_error("no shortcut"));
        bool shortcut = true;
        if (std::fabs(alpha) <= ZERO_ANGLE)
            turned = image.clone();
        else if (alpha == 90.0)
            turned = params.expand ? VlmResult<DynamicImage>(image.rotate270()) : rotate_90_non_expand(image, 0, fill);
        else if (alpha == 180.0)
            turned = image.rotate180();
        else if (alpha == 270.0)
            turned = params.expand ? VlmResult<DynamicImage>(image.rotate90()) : rotate_90_non_expand(image, 1, fill);
        else
            shortcut = false;
        if (shortcut) {
            if (!turned) return turned;
            // The turned image gets the input's tag back through preserve_mode, as the sampled
            // path does below.
            return image::preserve_mode(image.tag(), std::move(*turned));
        }
    }

    const RotationPlan plan = plan_rotation(image.width(), image.height(), alpha, params.expand, params.center,
                                            params.translate);
    // When premultiplying is chosen, sampling reads a premultiplied copy and the result is
    // unpremultiplied afterwards.
    const bool premul = geometry::sampling::premultiplies(image, mode, filter);
    const bool scalar = filter != Filter::Nearest && image.tag() == DynamicTag::ImageRgba8 &&
                        (mode_is(mode, "F") || mode_is(mode, "I"));
    const std::vector<std::uint8_t> fill_px = fill_pixel(image, fill, false);
    // job.fill points into fill_px, which lives until sampling ends.
    RowJob job{plan.m, filter, mode_is(mode, "PA"), scalar, mode_is(mode, "F"), plan.width, 0, fill_px.data()};
    VlmResult<DynamicImage> out = premul ? sample_all(premultiply::premultiply_alpha(image), image, job, plan.height)
                                         : sample_all(image, image, job, plan.height);
    if (!out) return out;
    if (premul) *out = premultiply::unpremultiply_alpha(*out);
    return image::preserve_mode(image.tag(), std::move(*out));
}

// get_if gives null for any other operation, which becomes the ValueError. The packed fill is
// unpacked together with its presence flag, and an absent fill is unpacked from 0 with the flag
// false.
VlmResult<DynamicImage> cpu_rotate(const DynamicImage& image, const PipelineOp& op, const ModeText& mode) {
    const auto* r = op.get_if<PipelineOp::Rotate>();
    if (!r) return std::unexpected(VlmError::value_error("expected Rotate op"));
    RotateParams p;
    p.filter = r->filter;
    p.expand = r->expand;
    p.fill = geometry::sampling::fill_from_packed(r->fill.has_value(), r->fill.value_or(0));
    p.nearest = r->force_nearest;
    p.angle = r->angle;
    p.center = r->center;
    p.translate = r->translate;
    return rotate_image(image, p, mode);
}

}  // namespace vellum::ops::rotate
