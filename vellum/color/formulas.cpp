// The mode colour formulas. Every pixel is independent, so the loops run on the
// data-parallel pool in chunks of pixels; results do not depend on the chunking.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/checked_dims.hpp"
#include "vellum/color.hpp"
#include "vellum/color/inverse_rows.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/numeric.hpp"

namespace vellum::color {
namespace {

// Loops over fewer pixels than this run on the calling thread. Larger ones go to parallel_for,
// with this value as the grain.
constexpr std::size_t PIXEL_GRAIN = 1 << 16;

// body(i) for every pixel index i below n.
template <typename F>
void for_each_pixel(std::size_t n, F&& body) {
    if (n < PIXEL_GRAIN) {
        for (std::size_t i = 0; i < n; ++i) body(i);
        return;
    }
    // Chunks run concurrently, so body(i) must write only the bytes of pixel i.
    compute::parallel::parallel_for(0, n, PIXEL_GRAIN, [&](std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) body(i);
    });
}

// Width is widened to size_t before the multiplication, so the product is taken in size_t.
std::size_t pixel_count(const DynamicImage& img) { return std::size_t{img.width()} * img.height(); }

// The bytes are combined little-endian whatever the host byte order. The cast is two's complement
// under C++20, so FF FF FF FF reads as -1.
std::int32_t read_i32(const std::uint8_t* p) noexcept {
    const std::uint32_t u = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
                            std::uint32_t{p[3]} << 24;
    return static_cast<std::int32_t>(u);
}

// The same four bytes reinterpreted as a float, so the pixels of "F" images stored in the RGBA8
// view decode bit for bit.
float read_f32(const std::uint8_t* p) noexcept { return std::bit_cast<float>(static_cast<std::uint32_t>(read_i32(p))); }

// Writes least significant byte first, the inverse of read_i32.
void write_u32(std::uint8_t* p, std::uint32_t u) noexcept {
    p[0] = static_cast<std::uint8_t>(u);
    p[1] = static_cast<std::uint8_t>(u >> 8);
    p[2] = static_cast<std::uint8_t>(u >> 16);
    p[3] = static_cast<std::uint8_t>(u >> 24);
}

// The grey buffer of the three checked routines: refuses more than MAX_PIXELS
// pixels, then allocates zero-filled and records the allocation.
error::VlmResult<ImageLuma8> new_grey_buffer(const DynamicImage& img) {
    // The size check comes before the allocation, so an oversize image fails without allocating
    // anything.
    const auto checked = checked_dims::check_max_pixels(img.width(), img.height());
    if (!checked) return std::unexpected(checked.error());
    ImageLuma8 out(img.width(), img.height());
    compute::record_pipeline_allocation(*checked);
    return out;
}

// An ImageRgb8 whose three channels all hold the grey byte of each pixel.
ImageRgb8 grey_to_rgb(const ImageLuma8& grey) {
    ImageRgb8 out(grey.width(), grey.height());
    const std::uint8_t* src = grey.as_raw().data();
    std::uint8_t* dst = out.inner_pixels_mut().data();
    for_each_pixel(grey.len(), [&](std::size_t i) { dst[3 * i] = dst[3 * i + 1] = dst[3 * i + 2] = src[i]; });
    return out;
}

// A three-byte row kernel over the image's RGB storage, into a fresh buffer; other
// layouts are first read as RGB and converted in place.
ImageRgb8 rows_to_rgb(const DynamicImage& img, void (*rows)(const std::uint8_t*, std::uint8_t*, std::size_t)) {
    // The kernel takes (source, destination, pixel count). Chunks are offset by 3 * b bytes
    // because each pixel is three bytes.
    const std::size_t n = pixel_count(img);
    auto run = [&](const std::uint8_t* s, std::uint8_t* d) {
        if (n < PIXEL_GRAIN) {
            rows(s, d, n);
            return;
        }
        compute::parallel::parallel_for(0, n, PIXEL_GRAIN, [&](std::size_t b, std::size_t e) {
            rows(s + 3 * b, d + 3 * b, e - b);
        });
    };
    if (const auto* rgb = img.get_if<ImageRgb8>()) {
        // Every pixel is written by the kernel: no clearing first.
        ImageRgb8 out = ImageRgb8::for_overwrite(img.width(), img.height());
        run(rgb->as_raw().data(), out.inner_pixels_mut().data());
        return out;
    }
    // Other layouts become a new RGB image, and the kernel runs with source and destination as the
    // same pointer. Each kernel must therefore derive a pixel only from its own three input bytes.
    ImageRgb8 out = img.to_rgb8();
    std::uint8_t* p = out.inner_pixels_mut().data();
    run(p, p);
    return out;
}

constexpr std::int32_t ycc_entry(int i, double c) {
    // Fixed point with 6 fractional bits. For i = 255 and 1.402: 127 * 1.402 * 64 + 0.5 =
    // 11395.96, truncated to 11395. For i = 0 the value is -11484.68, truncated toward zero to
    // -11484.
    const double v = static_cast<double>(i - 128) * c * 64.0 + 0.5;
    return static_cast<std::int32_t>(v);  // |v| < 2^15: truncation is defined
}

// One entry per byte value of Cb or Cr, with 128 as the zero point, all computed at compile time.
constexpr YccTables make_ycc_tables() {
    YccTables t{};
    for (int i = 0; i < 256; ++i) {
        t.r_cr[i] = ycc_entry(i, 1.402);
        t.g_cb[i] = ycc_entry(i, -0.34414);
        t.g_cr[i] = ycc_entry(i, -0.71414);
        t.b_cb[i] = ycc_entry(i, 1.772);
    }
    return t;
}

constexpr YccTables YCC_TABLES = make_ycc_tables();

using numeric::clamp_byte;

}  // namespace

const YccTables& ycc_tables() noexcept { return YCC_TABLES; }

std::uint8_t cmyk_channel(std::uint8_t x, std::uint8_t k) noexcept {
    // Computes inv - round(inv * x / 255); adding t >> 8 before the last shift divides by 255 with
    // rounding. For k = 0 and x = 255: t = 65153, (65153 + 254) >> 8 = 255, giving 0. For x = 0
    // the result is 255, and k = 255 gives 0 for every x.
    const std::uint32_t inv = 255u - k;
    const std::uint32_t t = inv * x + 128u;
    const std::int32_t v = static_cast<std::int32_t>(inv) - static_cast<std::int32_t>((t + (t >> 8)) >> 8);
    return static_cast<std::uint8_t>(v < 0 ? 0 : v);
}

std::uint8_t grey_from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b, bool round) noexcept {
    // The weights sum to 65536, so they are about 0.299, 0.587 and 0.114 in 16-bit fixed point,
    // and round adds one half. White gives 255 * 65536 + 32768, which shifts to 255, so the result
    // never reaches 256.
    const std::uint32_t v = std::uint32_t{r} * 19595u + std::uint32_t{g} * 38470u + std::uint32_t{b} * 7471u +
                            (round ? 32768u : 0u);
    return static_cast<std::uint8_t>(v >> 16);
}

ImageRgb8 cmyk_to_rgb(const DynamicImage& img) {
    // The four bytes of each pixel are taken as C, M, Y and K.
    const ImageRgba8 cmyk = img.to_rgba8();
    ImageRgb8 out(cmyk.width(), cmyk.height());
    const std::uint8_t* s = cmyk.as_raw().data();
    std::uint8_t* d = out.inner_pixels_mut().data();
    for_each_pixel(pixel_count(img), [&](std::size_t i) {
        const std::uint8_t* p = s + 4 * i;
        d[3 * i] = cmyk_channel(p[0], p[3]);
        d[3 * i + 1] = cmyk_channel(p[1], p[3]);
        d[3 * i + 2] = cmyk_channel(p[2], p[3]);
    });
    return out;
}

error::VlmResult<ImageLuma8> cmyk_to_grayscale(const DynamicImage& img) {
    // The grey buffer is made first, so an oversize image fails before any conversion work.
    auto out = new_grey_buffer(img);
    if (!out) return out;
    const ImageRgba8 cmyk = img.to_rgba8();
    const std::uint8_t* s = cmyk.as_raw().data();
    std::uint8_t* d = out->inner_pixels_mut().data();
    for_each_pixel(pixel_count(img), [&](std::size_t i) {
        const std::uint8_t* p = s + 4 * i;
        // The rounded luma of the converted channels, taken in one pass with no intermediate RGB
        // image.
        d[i] = grey_from_rgb(cmyk_channel(p[0], p[3]), cmyk_channel(p[1], p[3]), cmyk_channel(p[2], p[3]), true);
    });
    return out;
}

error::VlmResult<ImageLuma8> cmyk_to_grayscale_truncate(const DynamicImage& img) {
    // Here an empty image is an error, and that error comes before the size check.
    if (img.width() == 0 || img.height() == 0)
        return std::unexpected(checked_dims::zero_dimensions_error(img.width(), img.height()));
    auto out = new_grey_buffer(img);
    if (!out) return out;
    const ImageRgb8 rgb = cmyk_to_rgb(img);
    const std::uint8_t* s = rgb.as_raw().data();
    std::uint8_t* d = out->inner_pixels_mut().data();
    for_each_pixel(pixel_count(img), [&](std::size_t i) {
        const std::uint8_t* p = s + 3 * i;
        // Decimal weights with truncating division: (255, 0, 0) gives 76245 / 1000 = 76. The
        // largest possible sum, 255000, fits easily in 32 bits.
        d[i] = static_cast<std::uint8_t>((p[0] * 299u + p[1] * 587u + p[2] * 114u) / 1000u);
    });
    return out;
}

// round chooses between rounding and truncating the fixed-point luma; both variants share this
// loop.
error::VlmResult<ImageLuma8> vlm_grayscale_inner(const DynamicImage& img, bool round) {
    auto out = new_grey_buffer(img);
    if (!out) return out;
    const ImageRgb8 rgb = img.to_rgb8();
    const std::uint8_t* s = rgb.as_raw().data();
    std::uint8_t* d = out->inner_pixels_mut().data();
    for_each_pixel(pixel_count(img), [&](std::size_t i) {
        const std::uint8_t* p = s + 3 * i;
        d[i] = grey_from_rgb(p[0], p[1], p[2], round);
    });
    return out;
}

error::VlmResult<ImageLumaA8> vlm_grayscale_alpha(const DynamicImage& img) {
    // The grey is computed with rounding, and its errors are passed on unchanged.
    const auto grey = vlm_grayscale_inner(img, true);
    if (!grey) return std::unexpected(grey.error());
    ImageLumaA8 out(grey->width(), grey->height());
    const std::uint8_t* s = grey->as_raw().data();
    std::uint8_t* d = out.inner_pixels_mut().data();
    for_each_pixel(grey->len(), [&](std::size_t i) {
        d[2 * i] = s[i];
        // Every pixel gets an opaque alpha, because the grey comes from an RGB view and any source
        // alpha is gone.
        d[2 * i + 1] = 255;
    });
    return out;
}

ImageRgba8 rgb_to_cmyk_inverse(const ImageRgb8& rgb) {
    ImageRgba8 out(rgb.width(), rgb.height());
    const std::uint8_t* s = rgb.as_raw().data();
    std::uint8_t* d = out.inner_pixels_mut().data();
    for_each_pixel(std::size_t{rgb.width()} * rgb.height(), [&](std::size_t i) {
        // Each ink is the complement of its channel, and black is left at 0: (255, 0, 0) becomes
        // (0, 255, 255, 0).
        d[4 * i] = static_cast<std::uint8_t>(255 - s[3 * i]);
        d[4 * i + 1] = static_cast<std::uint8_t>(255 - s[3 * i + 1]);
        d[4 * i + 2] = static_cast<std::uint8_t>(255 - s[3 * i + 2]);
        d[4 * i + 3] = 0;
    });
    return out;
}

ImageLuma8 i_to_l(const DynamicImage& img) {
    const ImageRgba8 src = img.to_rgba8();
    ImageLuma8 out(src.width(), src.height());
    const std::uint8_t* s = src.as_raw().data();
    std::uint8_t* d = out.inner_pixels_mut().data();
    // The four RGBA8 bytes of each pixel hold one 32-bit integer, which clamp_byte turns into the
    // grey byte.
    for_each_pixel(pixel_count(img), [&](std::size_t i) { d[i] = clamp_byte(read_i32(s + 4 * i)); });
    return out;
}

ImageRgb8 i_to_rgb(const DynamicImage& img) { return grey_to_rgb(i_to_l(img)); }

ImageLuma8 f_to_l(const DynamicImage& img) {
    const ImageRgba8 src = img.to_rgba8();
    ImageLuma8 out(src.width(), src.height());
    const std::uint8_t* s = src.as_raw().data();
    std::uint8_t* d = out.inner_pixels_mut().data();
    for_each_pixel(pixel_count(img), [&](std::size_t i) {
        const float v = read_f32(s + 4 * i);
        d[i] = numeric::saturating_cast<std::uint8_t>(v);  // NaN -> 0, clamped, truncated
    });
    return out;
}

ImageRgb8 f_to_rgb(const DynamicImage& img) { return grey_to_rgb(f_to_l(img)); }

ImageRgba8 f_to_i(const DynamicImage& img) {
    // Works in place on the copy: the bits of each four-byte float are replaced by those of its
    // saturated int32 value.
    ImageRgba8 out = img.to_rgba8();
    std::uint8_t* p = out.inner_pixels_mut().data();
    for_each_pixel(pixel_count(img), [&](std::size_t i) {
        const std::int32_t v = numeric::saturating_cast<std::int32_t>(read_f32(p + 4 * i));
        write_u32(p + 4 * i, static_cast<std::uint32_t>(v));
    });
    return out;
}

ImageRgba8 i_to_f(const DynamicImage& img) {
    ImageRgba8 out = img.to_rgba8();
    std::uint8_t* p = out.inner_pixels_mut().data();
    for_each_pixel(pixel_count(img), [&](std::size_t i) {
        // Conversion to float rounds integers above 2^24: 16777217 becomes 16777216.
        const float v = static_cast<float>(read_i32(p + 4 * i));
        write_u32(p + 4 * i, std::bit_cast<std::uint32_t>(v));
    });
    return out;
}

ImageRgb8 hsv_to_rgb(const DynamicImage& img) { return rows_to_rgb(img, inverse_rows::hsv_to_rgb_rows); }

ImageRgb8 ycbcr_to_rgb(const DynamicImage& img) { return rows_to_rgb(img, inverse_rows::ycbcr_to_rgb_rows); }

std::optional<ImageRgb8> convert_from_nonstandard(std::string_view mode, const DynamicImage& img,
                                                  std::optional<std::span<const std::uint8_t>> palette) {
    // Each listed mode has its own route to RGB. Any mode not listed yields nullopt.
    if (mode == "F") return f_to_rgb(img);
    if (mode == "I") return i_to_rgb(img);
    if (mode == "HSV") return hsv_to_rgb(img);
    if (mode == "CMYK") return cmyk_to_rgb(img);
    if (mode == "YCbCr") return ycbcr_to_rgb(img);
    if (mode != "P" && mode != "PA") return std::nullopt;

    // Palette modes read one index byte per pixel. Entries are three bytes each, so index 5 reads
    // bytes 15 to 17.
    const ImageLuma8 idx = img.to_luma8();
    ImageRgb8 out(idx.width(), idx.height());
    // With no palette, every pixel stays black.
    if (!palette) return out;
    const std::span<const std::uint8_t> pal = *palette;
    const std::uint8_t* s = idx.as_raw().data();
    std::uint8_t* d = out.inner_pixels_mut().data();
    for_each_pixel(idx.len(), [&](std::size_t i) {
        const std::size_t at = 3 * std::size_t{s[i]};
        if (at + 3 > pal.size()) return;  // beyond the palette: stays black
        d[3 * i] = pal[at];
        d[3 * i + 1] = pal[at + 1];
        d[3 * i + 2] = pal[at + 2];
    });
    return out;
}

}  // namespace vellum::color
