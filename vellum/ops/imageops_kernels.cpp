// The ImageOps tone kernels: see imageops_kernels.hpp.
#include "vellum/ops/imageops_kernels.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

#include "vellum/checked_dims.hpp"
#include "vellum/color/formulas.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/point_eval.hpp"

namespace vellum::ops::imageops_kernels {

using kernel_frame::Bytes;
using kernel_frame::DynamicTag;
using kernel_frame::VlmError;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageRgb8;

namespace {

using Table = PointTable;

// Chooses the parallel row path; the pixel count is formed in 64 bits so the product of two 32-bit
// sides cannot wrap before the comparison.
bool large(const DynamicImage& img) { return std::uint64_t{img.width()} * img.height() >= kernel_frame::SEQUENTIAL_PIXELS; }

// Only "LA" and "RGBA" are refused, with an OS error naming the mode; every other mode passes.
VlmResult<void> refuse_alpha_modes(const ModeText& mode) {
    if (kernel_frame::mode_is(mode, "LA") || kernel_frame::mode_is(mode, "RGBA"))
        return std::unexpected(VlmError::os_error("not supported for mode " + *mode));
    return {};
}

// The 8-bit grey form of a mask image, checked to have the given size.
VlmResult<ImageLuma8> mask_luma(const pipeline::ImageRef& mask, std::uint32_t w, std::uint32_t h) {
    // The mask is materialised first and its failure is passed on unchanged; the grey conversion
    // comes before the size test, so a mask of any layout is accepted if its size equals (w, h).
    auto pixels = image::materialize_for_ops(*mask);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    ImageLuma8 luma = pixels->to_luma8();
    if (luma.width() != w || luma.height() != h) return std::unexpected(VlmError::value_error("images do not match"));
    return luma;
}

// `table` applied to every band of the image's 8-bit RGB form, given back the
// input's layout; 8-bit grey and RGB are mapped directly (the same bytes).
VlmResult<DynamicImage> map_rgb_form(const DynamicImage& input, const Table& table) {
    // An empty image comes back as a copy before any table is built or any conversion runs.
    if (input.width() == 0 || input.height() == 0) return input.clone();
    // The one table is repeated for three bands, giving the 768-byte band-after-band layout passed
    // to map_channels.
    std::array<std::uint8_t, 768> tables{};
    for (std::size_t b = 0; b < 3; ++b) std::copy(table.begin(), table.end(), tables.begin() + b * 256);
    const DynamicTag tag = input.tag();
    // Grey uses only the first 256 bytes and RGB all 768, so both keep their storage; every other
    // layout is mapped on its RGB form and turned back into its own tag by preserve_mode.
    if (tag == DynamicTag::ImageLuma8 || tag == DynamicTag::ImageRgb8) {
        return point_eval::map_channels(input, std::span<const std::uint8_t>(tables).first(input.channel_count() * 256));
    }
    auto mapped = point_eval::map_channels(DynamicImage(input.to_rgb8()), tables);
    if (!mapped) return mapped;
    return image::preserve_mode(tag, std::move(*mapped));
}

// A truncating f64 to u64 conversion: negative and NaN give 0, beyond the range
// the largest value.
std::uint64_t trunc_u64(double v) {
    // The negated test also catches NaN, which fails every comparison, and zero.
    if (!(v > 0.0)) return 0;
    // The literal rounds to 2^64 as a double, so this catches every value whose cast would
    // overflow; the largest double below it still converts.
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

}  // namespace

// Bytewise complement: for an 8-bit value ~v equals 255 - v, so the result matches invert_table;
// `in` and `out` each cover n bytes.
PICTOR_CLONED(void, complement, (const std::uint8_t* in, std::uint8_t* out, std::size_t n), (in, out, n)) {
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(~in[i]);
}

namespace {

// Integer division rounded toward negative infinity where C++ `/` truncates toward zero:
// floor_div(-7, 2) gives q = -3, r = -1, signs differ, so -4. `b` must not be zero.
std::int32_t floor_div(std::int32_t a, std::int32_t b) {
    const std::int32_t q = a / b, r = a % b;
    return (r != 0 && ((r < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

PointTable invert_table() noexcept {
    PointTable t;
    for (std::size_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(255 - v);
    return t;
}

PointTable posterize_table(std::uint8_t bits) noexcept {
    // The mask keeps the top `bits` bits: bits = 3 shifts 255 left by 5, giving 0xE0, so 0xB7 maps
    // to 0xA0; the `% 8` makes both 0 and 8 shift by 0, an identity table.
    const auto mask = static_cast<std::uint8_t>((255u << ((8u - bits) % 8u)) & 0xFFu);
    PointTable t;
    for (std::size_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(v & mask);
    return t;
}

PointTable solarize_table(std::uint8_t threshold) noexcept {
    PointTable t;
    // Values at or above the threshold are inverted, so a threshold of 0 inverts every value.
    for (std::uint32_t v = 0; v < 256; ++v) t[v] = static_cast<std::uint8_t>(v >= threshold ? 255 - v : v);
    return t;
}

VlmResult<std::vector<std::uint8_t>> autocontrast_lut(const DynamicImage& input, const pipeline::ImageRef& mask,
                                                      double cutoff) {
    const std::uint32_t w = input.width(), h = input.height();
    // Unlike the kernels, an empty image is an error here, and the pixel limit is checked before
    // the histogram is built.
    if (w == 0 || h == 0) return std::unexpected(checked_dims::zero_dimensions_error(w, h));
    if (auto n = checked_dims::check_max_pixels(w, h); !n) return std::unexpected(std::move(n).error());
    std::optional<DynamicImage> holder;
    // `holder` owns any 8-bit copy and `in8` refers either to it or to `input`, so holder must
    // outlive every use of in8.
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(input, holder);
    const std::size_t c = in8.channel_count();
    std::optional<ImageLuma8> m;
    if (mask) {
        auto luma = mask_luma(mask, w, h);
        if (!luma) return std::unexpected(std::move(luma).error());
        m = std::move(*luma);
    }
    // One 64-bit histogram per band of the 8-bit form.
    std::vector<std::array<std::uint64_t, 256>> hist(c);
    for (auto& band : hist) band.fill(0);
    const std::span<const std::uint8_t> src = in8.as_bytes();
    const std::size_t pixels = std::size_t{w} * h;
    std::uint64_t counted = 0;
    for (std::size_t p = 0; p < pixels; ++p) {
        // A zero mask byte drops the pixel from every band, and `counted` holds only the pixels
        // kept.
        if (m && m->as_raw()[p] == 0) continue;
        ++counted;
        for (std::size_t b = 0; b < c; ++b) ++hist[b][src[p * c + b]];
    }
    std::vector<std::uint8_t> lut(c * 256);
    // Each band starts as the identity, which is returned whole when the mask excludes every
    // pixel.
    for (std::size_t k = 0; k < lut.size(); ++k) lut[k] = static_cast<std::uint8_t>(k & 255);
    if (counted == 0) return lut;
    const double n = static_cast<double>(counted);
    // Targets are truncated fractions of the counted pixels: for 1000 pixels and cutoff 2,
    // lo_target is 20 and hi_target 980; hi is capped at counted - 1 so a bin is still found when
    // cutoff is 0.
    const std::uint64_t lo_target = trunc_u64(cutoff * n / 100.0);
    const std::uint64_t hi_target = std::min(counted - 1, trunc_u64((100.0 - cutoff) * n / 100.0));
    for (std::size_t b = 0; b < c; ++b) {
        std::uint64_t cum = 0;
        std::optional<std::size_t> lo, hi;
        for (std::size_t i = 0; i < 256; ++i) {
            cum += hist[b][i];
            // Each bound is the first bin whose running count exceeds its target, so lo skips
            // cutoff percent of the darkest pixels and hi the brightest.
            if (!lo && cum > lo_target) lo = i;
            if (!hi && cum > hi_target) hi = i;
        }
        // hi is always found because the running count ends at counted, above hi_target; lo is
        // missing only when cutoff reaches 100, and then falls back to 0.
        const std::size_t l = lo.value_or(0), u = hi.value_or(255);
        // A band whose bounds meet or cross, such as one holding a single value, keeps its
        // identity table.
        if (u <= l) continue;
        // The stretch sends l to 0 and u to 255: with l = 50 and u = 200, scale is 1.7 and shift
        // 85, so 100 maps to 85; results outside 0..255 are clamped and the rest truncated.
        const double scale = 255.0 / static_cast<double>(u - l);
        const double shift = static_cast<double>(l) * scale;
        for (std::size_t i = 0; i < 256; ++i) {
            const double v = scale * static_cast<double>(i) - shift;
            lut[b * 256 + i] = v < 0.0 ? 0 : v > 255.0 ? 255 : static_cast<std::uint8_t>(v);
        }
    }
    return lut;
}

// Three 256-entry tables, red then green then blue, each piecewise linear from black below
// blackpoint, through mid at midpoint when given, to white from whitepoint on.
std::array<std::uint8_t, 768> colorize_lut(std::array<std::uint8_t, 3> black, std::array<std::uint8_t, 3> white,
                                           std::optional<std::array<std::uint8_t, 3>> mid, std::uint8_t blackpoint,
                                           std::uint8_t midpoint, std::uint8_t whitepoint) {
    std::array<std::uint8_t, 768> lut{};
    const std::int32_t bp = blackpoint, mp = midpoint, wp = whitepoint;
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int32_t bl = black[k], wh = white[k];
        for (std::int32_t i = 0; i < 256; ++i) {
            std::int32_t v;
            // Each divisor is positive where it is used: the mid branch needs bp <= i < mp, the
            // next needs i < wp with i >= mp (or i >= bp without mid), so out-of-order points skip
            // a segment rather than divide by zero.
            if (i < bp) {
                v = bl;
            } else if (mid && i < mp) {
                v = bl + floor_div((i - bp) * ((*mid)[k] - bl), mp - bp);
            } else if (i < wp) {
                v = mid ? (*mid)[k] + floor_div((i - mp) * (wh - (*mid)[k]), wp - mp)
                        : bl + floor_div((i - bp) * (wh - bl), wp - bp);
            } else {
                v = wh;
            }
            lut[k * 256 + static_cast<std::size_t>(i)] = numeric::clamp_byte(v);
        }
    }
    return lut;
}

VlmResult<DynamicImage> cpu_invert(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    if (auto p = kernel_frame::expect_op<PipelineOp::Invert>(op); !p) return std::unexpected(std::move(p).error());
    // An empty image is copied back unchanged before any allocation.
    if (input.width() == 0 || input.height() == 0) return input.clone();
    // Float layouts are complemented on their 8-bit form; every integer layout keeps
    // its storage with each byte complemented, which for 16-bit samples is 65535 - v.
    std::optional<DynamicImage> holder;
    // Only these two float layouts are narrowed; the 8-bit path below then serves the narrowed
    // copy and every native 8-bit layout.
    const bool is_float = input.tag() == DynamicTag::ImageRgb32F || input.tag() == DynamicTag::ImageRgba32F;
    const DynamicImage& src = is_float ? kernel_frame::narrow_to_8bit(input, holder) : input;
    if (kernel_frame::is_8bit(src.tag())) {
        const std::size_t c = src.channel_count();
        // The output is left uninitialised because complement writes each byte of every row.
        auto out = kernel_frame::alloc_output_for_overwrite(src.width(), src.height(), static_cast<std::uint8_t>(c));
        if (!out) return std::unexpected(std::move(out).error());
        const std::uint8_t* in = src.as_bytes().data();
        const std::size_t row = std::size_t{src.width()} * c;
        // Rows run in parallel once the image reaches SEQUENTIAL_PIXELS; each row reads the input
        // at the same byte offset it writes.
        kernel_frame::for_each_row(*out, row, src.height(), large(src), [&](std::uint32_t y, std::span<std::uint8_t> dst) {
            complement(in + std::size_t{y} * row, dst.data(), dst.size());
        });
        return kernel_frame::wrap_output(src.tag(), src.width(), src.height(), std::move(*out), c);
    }
    // Wider integer layouts are complemented in place on a copy; the constexpr test leaves
    // non-integral samples untouched.
    DynamicImage out = src.clone();
    out.visit([&](auto& buf) {
        auto samples = buf.inner_pixels_mut();
        using S = std::remove_cvref_t<decltype(samples[0])>;
        if constexpr (std::is_integral_v<S>) {
            for (S& v : samples) v = static_cast<S>(~v);
        }
    });
    return out;
}

VlmResult<DynamicImage> cpu_posterize(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    auto p = kernel_frame::expect_op<PipelineOp::Posterize>(op);
    if (!p) return std::unexpected(std::move(p).error());
    // Posterize, like solarize below, goes through map_rgb_form, so its one table applies equally
    // to every band.
    return map_rgb_form(input, posterize_table((*p)->bits));
}

VlmResult<DynamicImage> cpu_solarize(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    auto p = kernel_frame::expect_op<PipelineOp::Solarize>(op);
    if (!p) return std::unexpected(std::move(p).error());
    return map_rgb_form(input, solarize_table((*p)->threshold));
}

VlmResult<DynamicImage> cpu_grayscale(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    if (auto p = kernel_frame::expect_op<PipelineOp::Grayscale>(op); !p) return std::unexpected(std::move(p).error());
    using kernel_frame::mode_is;
    // Bilevel data becomes strictly 0 or 255: any non-zero grey is 255.
    if (mode_is(mode, "1")) {
        ImageLuma8 l = input.to_luma8();
        for (auto& v : l.inner_pixels_mut()) v = v ? 255 : 0;
        return DynamicImage(std::move(l));
    }
    if (mode_is(mode, "F")) return DynamicImage(color::f_to_l(input));
    if (mode_is(mode, "I")) return DynamicImage(color::i_to_l(input));
    // Takes the first byte of each three-byte pixel, with no weighting of the other two bands.
    if (mode_is(mode, "YCbCr")) {
        const ImageRgb8 rgb = input.to_rgb8();
        ImageLuma8 l = ImageLuma8::new_(rgb.width(), rgb.height());
        const auto src = rgb.inner_pixels();
        auto dst = l.inner_pixels_mut();
        for (std::size_t i = 0; i < dst.size(); ++i) dst[i] = src[3 * i];
        return DynamicImage(std::move(l));
    }
    // CMYK has its own grey conversion, HSV is turned into RGB first, and all other modes take the
    // general grayscale path; each gives an 8-bit grey image.
    VlmResult<ImageLuma8> grey = mode_is(mode, "CMYK") ? color::cmyk_to_grayscale(input)
                                 : mode_is(mode, "HSV") ? color::vlm_grayscale_inner(DynamicImage(color::hsv_to_rgb(input)), true)
                                                        : color::vlm_grayscale_inner(input, true);
    if (!grey) return std::unexpected(std::move(grey).error());
    return DynamicImage(std::move(*grey));
}

VlmResult<DynamicImage> cpu_colorize(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    auto p = kernel_frame::expect_op<PipelineOp::Colorize>(op);
    if (!p) return std::unexpected(std::move(p).error());
    const auto& c = **p;
    // The output is always 8-bit RGB: the input is reduced to grey and each grey value indexes the
    // three tables.
    const auto lut = colorize_lut(c.black, c.white, c.mid, c.black_point, c.mid_point, c.white_point);
    const ImageLuma8 luma = input.to_luma8();
    ImageRgb8 out = ImageRgb8::new_(luma.width(), luma.height());
    const auto src = luma.inner_pixels();
    auto dst = out.inner_pixels_mut();
    for (std::size_t i = 0; i < src.size(); ++i)
        for (std::size_t k = 0; k < 3; ++k) dst[3 * i + k] = lut[k * 256 + src[i]];
    return DynamicImage(std::move(out));
}

VlmResult<DynamicImage> cpu_autocontrast(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    // Alpha modes are refused before the payload is even checked.
    if (auto ok = refuse_alpha_modes(mode); !ok) return std::unexpected(std::move(ok).error());
    auto p = kernel_frame::expect_op<PipelineOp::Autocontrast>(op);
    if (!p) return std::unexpected(std::move(p).error());
    // Empty images are copied here because autocontrast_lut treats zero size as an error.
    if (input.width() == 0 || input.height() == 0) return input.clone();
    auto lut = autocontrast_lut(input, (*p)->mask, (*p)->cutoff);
    if (!lut) return std::unexpected(std::move(lut).error());
    std::optional<DynamicImage> holder;
    // The result is the 8-bit form of the input, not its original layout; the table holds 256
    // entries per band of that same form.
    return point_eval::map_channels(kernel_frame::narrow_to_8bit(input, holder), *lut);
}

namespace {

// The equalize tables of `src_img` counting the pixels under non-zero bytes of `m`
// (all pixels without one).
std::vector<std::uint8_t> equalize_tables(const DynamicImage& src_img, const std::optional<ImageLuma8>& m) {
    const std::uint32_t w = src_img.width(), h = src_img.height();
    // A grey image has three equal bands of its RGB form: count and map it as one.
    const std::size_t c = src_img.tag() == DynamicTag::ImageLuma8 ? 1 : 3;
    const std::span<const std::uint8_t> src = src_img.as_bytes();
    const std::size_t pixels = std::size_t{w} * h;
    std::array<std::array<std::uint32_t, 256>, 3> hist{};
    // With a mask, only pixels under non-zero mask bytes are counted; mask_luma has already
    // matched its size to the image.
    if (m) {
        const auto mb = m->inner_pixels();
        for (std::size_t i = 0; i < pixels; ++i)
            if (mb[i] != 0)
                for (std::size_t b = 0; b < c; ++b) ++hist[b][src[i * c + b]];
    } else if (c == 1) {
        // Four counts tables, summed after: runs of equal bytes then do not wait on
        // the store of one count before the next increment of it, and the loop's
        // speed no longer depends on where the linker places it.
        std::array<std::array<std::uint32_t, 256>, 4> part{};
        std::size_t i = 0;
        for (; i + 4 <= pixels; i += 4)
            for (std::size_t k = 0; k < 4; ++k) ++part[k][src[i + k]];
        // The tail counts the zero to three pixels left after the four-wide steps, all into the
        // first table.
        for (; i < pixels; ++i) ++part[0][src[i]];
        for (std::size_t v = 0; v < 256; ++v) hist[0][v] = part[0][v] + part[1][v] + part[2][v] + part[3][v];
    } else {
        // RGB bytes are counted per band.
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t b = 0; b < 3; ++b) ++hist[b][src[i * 3 + b]];
    }
    std::vector<std::uint8_t> tables(c * 256);
    for (std::size_t b = 0; b < c; ++b) {
        std::uint8_t* t = tables.data() + b * 256;
        for (std::size_t i = 0; i < 256; ++i) t[i] = static_cast<std::uint8_t>(i);
        // `last` ends as the count of the highest value present, which is left out of the spread,
        // and `nz` counts the distinct values.
        std::uint32_t nz = 0, last = 0, total = 0;
        for (std::size_t i = 0; i < 256; ++i) {
            total += hist[b][i];
            if (hist[b][i] != 0) {
                ++nz;
                last = hist[b][i];
            }
        }
        // A band with one value, or with fewer than 255 pixels below its top value, keeps the
        // identity; this also keeps step at least 1 for the division below.
        if (nz < 2 || total - last < 255) continue;
        const std::uint32_t s = total - last, step = s / 255;
        // n starts at half a step for rounding, and t[i] uses the count of values below i: with
        // 600 pixels at 0 and 400 at 255, s is 600, step 2, n 1, so 0 maps to 0 and 255 to
        // min(601/2, 255) = 255.
        std::uint32_t n = s / 510;
        for (std::size_t i = 0; i < 256; ++i) {
            t[i] = static_cast<std::uint8_t>(std::min<std::uint32_t>(n / step, 255));
            n += hist[b][i];
        }
    }
    return tables;
}

}  // namespace

// Expects 8-bit grey or 8-bit RGB, since equalize_tables reads one or three bytes per pixel; the
// mask is checked against this image's size, and there is no empty-image or mode check here.
VlmResult<std::vector<std::uint8_t>> equalize_lut(const DynamicImage& src_img, const pipeline::ImageRef& mask) {
    std::optional<ImageLuma8> m;
    if (mask) {
        auto luma = mask_luma(mask, src_img.width(), src_img.height());
        if (!luma) return std::unexpected(std::move(luma).error());
        m = std::move(*luma);
    }
    return equalize_tables(src_img, m);
}

VlmResult<DynamicImage> cpu_equalize(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    if (auto ok = refuse_alpha_modes(mode); !ok) return std::unexpected(std::move(ok).error());
    auto p = kernel_frame::expect_op<PipelineOp::Equalize>(op);
    if (!p) return std::unexpected(std::move(p).error());
    const std::uint32_t w = input.width(), h = input.height();
    if (w == 0 || h == 0) return input.clone();
    // The empty case returns before the pixel limit and the mask are examined.
    if (auto n = checked_dims::check_max_pixels(w, h); !n) return std::unexpected(std::move(n).error());
    std::optional<DynamicImage> holder;
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(input, holder);
    std::optional<ImageLuma8> m;
    if ((*p)->mask) {
        auto luma = mask_luma((*p)->mask, w, h);
        if (!luma) return std::unexpected(std::move(luma).error());
        m = std::move(*luma);
    }
    const bool grey = in8.tag() == DynamicTag::ImageLuma8;
    std::optional<DynamicImage> rgb_holder;
    // Layouts other than grey and RGB are counted and mapped on their RGB form, matching the one-
    // or three-byte reads of equalize_tables.
    if (!grey && in8.tag() != DynamicTag::ImageRgb8) rgb_holder = DynamicImage(in8.to_rgb8());
    const DynamicImage& src_img = rgb_holder ? *rgb_holder : in8;
    const auto tables = equalize_tables(src_img, m);
    auto mapped = point_eval::map_channels(src_img, tables);
    if (!mapped) return mapped;
    // preserve_mode turns the mapped grey or RGB result back into the input's own layout tag.
    return image::preserve_mode(input.tag(), std::move(*mapped));
}

}  // namespace vellum::ops::imageops_kernels
