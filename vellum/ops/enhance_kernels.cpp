// The brightness, contrast and colour saturation kernels: see enhance_kernels.hpp.
#include "vellum/ops/enhance_kernels.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>

#include "vellum/color/formulas.hpp"
#include "vellum/ops/point_eval.hpp"

namespace vellum::ops::enhance_kernels {

using kernel_frame::DynamicTag;
using Table = std::array<std::uint8_t, 256>;

namespace {

// Only this mode takes the four-sample path in apply_tables, contrast and saturation; every other
// mode goes through the 8-bit layout.
bool is_cmyk(const ModeText& mode) { return kernel_frame::mode_is(mode, "CMYK"); }

// Whether the last channel of an 8-bit layout is alpha.
bool has_alpha(const DynamicImage& in8) { return in8.channel_count() == 2 || in8.channel_count() == 4; }

// The RGBA storage of a CMYK image (already RGBA in every consistent pipeline).
const DynamicImage& cmyk_storage(const DynamicImage& input, std::optional<DynamicImage>& holder) {
    // Storage that is already RGBA is used in place. Otherwise the converted copy lives in the
    // caller's `holder`, so the returned reference is valid only while that holder lives.
    if (input.tag() == DynamicTag::ImageRgba8) return input;
    holder.emplace(input.to_rgba8());
    return *holder;
}

// Rules that depend on the sample alone run as tables: `colour` for the colour
// samples and `ink_k` for K of a CMYK image; alpha maps to itself.
VlmResult<DynamicImage> apply_tables(const DynamicImage& input, const ModeText& mode, const Table& colour,
                                     const Table& ink_k) {
    // Up to four 256-entry tables laid back to back, one per channel: table k occupies entries
    // 256k to 256k + 255.
    std::array<std::uint8_t, 1024> tables{};
    std::optional<DynamicImage> holder;
    if (is_cmyk(mode)) {
        const DynamicImage& rgba = cmyk_storage(input, holder);
        // C, M and Y share the colour table, and K, which sits in the RGBA alpha slot, gets its
        // own, so the fourth channel is never kept as alpha on this path.
        for (std::size_t k = 0; k < 3; ++k) std::copy(colour.begin(), colour.end(), tables.begin() + 256 * k);
        std::copy(ink_k.begin(), ink_k.end(), tables.begin() + 768);
        return point_eval::map_channels(rgba, tables);
    }
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(input, holder);
    const std::size_t channels = in8.channel_count();
    for (std::size_t k = 0; k < channels; ++k) {
        // In 2- and 4-channel layouts the last channel is alpha and gets the identity table. For
        // LA, table 0 is `colour` and table 1 maps v to v.
        const bool alpha = has_alpha(in8) && k + 1 == channels;
        for (std::size_t v = 0; v < 256; ++v)
            tables[256 * k + v] = alpha ? static_cast<std::uint8_t>(v) : colour[v];
    }
    // The span is cut to 256 × channels entries (768 for RGB), so map_channels receives exactly
    // one table per channel of the layout.
    return point_eval::map_channels(in8, std::span<const std::uint8_t>(tables).first(256 * channels));
}

// The grey value of every pixel summed exactly: CMYK through its RGB colour, other
// layouts through the rounded luma of their colour samples.
std::uint64_t grey_sum(const DynamicImage& img, bool cmyk) {
    const std::size_t channels = img.channel_count();
    // The product is taken in size_t, so large width × height does not wrap in 32 bits.
    const std::size_t pixels = std::size_t{img.width()} * img.height();
    const std::uint8_t* px = img.as_bytes().data();
    // Each range sums into a local 64-bit counter and adds it once, so the atomic is touched once
    // per range rather than once per pixel.
    std::atomic<std::uint64_t> total{0};
    // Images below SEQUENTIAL_PIXELS are summed in a single pass.
    const bool parallel = pixels >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_range(pixels, parallel, [&](std::size_t begin, std::size_t end) {
        std::uint64_t s = 0;
        for (std::size_t i = begin; i < end; ++i) {
            const std::uint8_t* p = px + channels * i;
            if (cmyk) {
                // Each of C, M and Y is combined with K by cmyk_channel into an RGB sample, and
                // the grey of that colour is what counts.
                s += color::grey_from_rgb(color::cmyk_channel(p[0], p[3]), color::cmyk_channel(p[1], p[3]),
                                          color::cmyk_channel(p[2], p[3]), true);
            } else if (channels < 3) {
                s += p[0];  // the rounded luma of (g, g, g) is g
            } else {
                s += color::grey_from_rgb(p[0], p[1], p[2], true);
            }
        }
        total.fetch_add(s, std::memory_order_relaxed);
    });
    return total.load();
}

// Per-pixel saturation rule over one span of pixels of C channels (C = 1 to 4).
PICTOR_CLONED_TEMPLATE((template <std::size_t C>), (C), void, saturate_span,
                       (const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, double f),
                       (in, out, pixels, f)) {
    // The C < 3 and C == 2 || C == 4 tests are fixed per instantiation, so each of the four copies
    // has its own constant branches.
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = in + C * i;
        std::uint8_t* o = out + C * i;
        // For a grey layout g equals the sample itself, so saturation_sample(g, g, f) = T(g) and
        // grey pixels come out unchanged for any finite f. For example, L 100 with f = 2 stays
        // 100.
        const int g = C < 3 ? p[0] : color::grey_from_rgb(p[0], p[1], p[2], true);
        // The number of colour samples: 1 for L, 1 for LA, 3 for RGB, 3 for RGBA.
        const std::size_t colour = C == 2 || C == 4 ? C - 1 : C;
        for (std::size_t k = 0; k < colour; ++k) o[k] = saturation_sample(g, p[k], f);
        // The alpha sample is copied unchanged.
        if (colour < C) o[C - 1] = p[C - 1];
    }
}

PICTOR_CLONED(void, saturate_cmyk_span, (const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, double f),
              (in, out, pixels, f)) {
    // The weight given to the inverted grey when K is mixed.
    const double g = 1.0 - f;
    for (std::size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* p = in + 4 * i;
        std::uint8_t* o = out + 4 * i;
        // The RGB colour of the ink, computed in integers: r = (255 − K)(255 − C) / 255. For
        // example, C = 0 and K = 51 give nk = 204 and r = 204.
        const unsigned nk = 255u - p[3];
        const auto r = static_cast<std::uint8_t>(nk * (255u - p[0]) / 255u);
        const auto gr = static_cast<std::uint8_t>(nk * (255u - p[1]) / 255u);
        const auto b = static_cast<std::uint8_t>(nk * (255u - p[2]) / 255u);
        const int l = color::grey_from_rgb(r, gr, b, true);
        // C, M and Y are only scaled by f. With f = 0 they become 0, and K becomes T(255 − L), a
        // pure grey ink.
        for (std::size_t k = 0; k < 3; ++k) o[k] = clamp_trunc(double(p[k]) * f);
        o[3] = clamp_trunc(double(p[3]) * f + g * double(255 - l));
    }
}

// Any channel count other than 1, 2 or 3 takes the 4-channel form.
void saturate_pixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels, double f,
                     bool cmyk) {
    // CMYK storage is always the 4-channel RGBA layout here, so `channels` is not consulted.
    if (cmyk) return saturate_cmyk_span(in, out, pixels, f);
    switch (channels) {
        case 1: saturate_span<1>(in, out, pixels, f); break;
        case 2: saturate_span<2>(in, out, pixels, f); break;
        case 3: saturate_span<3>(in, out, pixels, f); break;
        default: saturate_span<4>(in, out, pixels, f); break;
    }
}

}  // namespace

VlmResult<DynamicImage> cpu_brightness(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    auto b = kernel_frame::expect_op<PipelineOp::Brightness>(op);
    if (!b) return std::unexpected(std::move(b).error());
    const double f = (*b)->factor;
    // With f exactly 1 the table would be the identity. For the listed modes an 8-bit input is
    // cloned without mapping; other modes and wide storage still run the tables.
    if (f == 1.0 && kernel_frame::is_8bit(input.tag())) {
        static constexpr std::array<std::string_view, 9> COPIED = {"L",    "LA",   "RGB",  "HSV",  "RGBA",
                                                                   "RGBa", "RGBX", "CMYK", "YCbCr"};
        if (!mode || std::find(COPIED.begin(), COPIED.end(), *mode) != COPIED.end()) return input.clone();
    }
    Table t{};
    // For example, with f = 1.5, v = 100 gives 150 and v = 200 gives 300, which clamps to 255. A
    // negative f gives 0 everywhere.
    for (std::size_t v = 0; v < 256; ++v) t[v] = clamp_trunc(double(v) * f);
    // The same table serves K, so on CMYK all four ink samples scale alike.
    return apply_tables(input, mode, t, t);
}

VlmResult<DynamicImage> cpu_contrast(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    auto c = kernel_frame::expect_op<PipelineOp::Contrast>(op);
    if (!c) return std::unexpected(std::move(c).error());
    const double f = (*c)->factor;
    const bool cmyk = is_cmyk(mode);
    std::optional<DynamicImage> holder;
    // Grey is measured on the very storage that is then mapped, and `measured` is passed on so
    // apply_tables works from the same pixels.
    const DynamicImage& measured = cmyk ? cmyk_storage(input, holder) : kernel_frame::narrow_to_8bit(input, holder);
    // An empty image leaves m = 0, which avoids dividing by zero.
    const std::uint64_t n = std::uint64_t{input.width()} * input.height();
    double m = 0.0;
    if (n > 0) {
        const double s = static_cast<double>(grey_sum(measured, cmyk));
        // Rounding half up: a mean of 127.5 gives 128. fmin caps the result at 255.
        m = std::fmin(std::trunc(s / static_cast<double>(n) + 0.5), 255.0);
    }
    Table colour{}, ink_k{};
    if (cmyk) {
        // For CMYK, m is the grey of the RGB colour, and K is offset by 255 − m because ink rises
        // as grey falls. With f = 0, C, M and Y become 0 and K becomes 255 − m.
        const double ck = (1.0 - f) * (255.0 - m);
        for (std::size_t v = 0; v < 256; ++v) {
            colour[v] = clamp_trunc(f * double(v));
            ink_k[v] = clamp_trunc(ck + f * double(v));
        }
    } else {
        // For example, m = 100 and f = 0.5 give k = 50, so v = 200 maps to 150. With f = 0 every
        // colour sample becomes m.
        const double k = m * (1.0 - f);
        for (std::size_t v = 0; v < 256; ++v) colour[v] = clamp_trunc(k + f * double(v));
    }
    return apply_tables(measured, mode, colour, ink_k);
}

VlmResult<DynamicImage> cpu_color_saturation(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    auto c = kernel_frame::expect_op<PipelineOp::ColorSaturation>(op);
    if (!c) return std::unexpected(std::move(c).error());
    const double f = (*c)->factor;
    const bool cmyk = is_cmyk(mode);
    std::optional<DynamicImage> holder;
    const DynamicImage& in8 = cmyk ? cmyk_storage(input, holder) : kernel_frame::narrow_to_8bit(input, holder);
    const std::uint32_t w = in8.width(), h = in8.height();
    // An empty image is returned as a copy of its 8-bit storage, with no output allocated.
    if (w == 0 || h == 0) return in8.clone();
    const std::size_t channels = in8.channel_count();
    auto out = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(channels));
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* src = in8.as_bytes().data();
    const std::size_t row = std::size_t{w} * channels;
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    // Source and destination rows share the stride `row` = w × channels, and dst.size() / channels
    // is the pixel count of one row.
    kernel_frame::for_each_row(*out, row, h, parallel, [&](std::uint32_t y, std::span<std::uint8_t> dst) {
        saturate_pixels(src + std::size_t{y} * row, dst.data(), dst.size() / channels, channels, f, cmyk);
    });
    // The result takes in8's tag, so CMYK comes back as RGBA storage.
    return kernel_frame::wrap_output(in8.tag(), w, h, std::move(*out), channels);
}

}  // namespace vellum::ops::enhance_kernels
