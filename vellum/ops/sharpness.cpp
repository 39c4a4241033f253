// The sharpness kernel: see sharpness.hpp.
#include "vellum/ops/sharpness.hpp"

#include "vellum/ops/enhance_kernels.hpp"

namespace vellum::ops::sharpness {

using kernel_frame::DynamicTag;

namespace {

// The smoothing weights are f32 constants, so every product below is rounded in single precision.
constexpr float K1 = 1.0f / 13.0f;  // the nearest f32 to 1/13
constexpr float K5 = 5.0f / 13.0f;  // the nearest f32 to 5/13

// A NaN or non-positive sum gives 0 through the negated comparison. A value at or above 255 gives
// 255; anything in between is truncated toward zero, so 254.9 gives 254.
inline std::uint8_t smooth_clamp(float a) noexcept {
    if (!(a > 0.0f)) return 0;
    if (a >= 255.0f) return 255;
    return static_cast<std::uint8_t>(a);
}

// One output row (y interior) of `C` channels of which the first `colour` are
// smoothed and blended; the rest (alpha) is copied. `up`, `mid`, `down` are rows
// y - 1, y, y + 1 of W.
PICTOR_CLONED_TEMPLATE((template <std::size_t C, std::size_t colour>), (C, colour), void, sharpen_row,
                       (const std::uint8_t* up, const std::uint8_t* mid, const std::uint8_t* down, std::uint8_t* out,
                        std::size_t w, double g, double f),
                       (up, mid, down, out, w, g, f)) {
    // Columns 0 and w - 1 keep s equal to the source sample, so only interior columns are
    // smoothed.
    for (std::size_t x = 0; x < w; ++x) {
        const bool border = x == 0 || x + 1 == w;
        for (std::size_t c = 0; c < C; ++c) {
            const std::size_t i = C * x + c;
            // Channels from index colour upward are copied unchanged; for example, channel 1 of a
            // two-channel image or channel 3 of RGBA.
            if (c >= colour) {
                out[i] = mid[i];
                continue;
            }
            std::uint8_t s = mid[i];
            if (!border) {
                const std::size_t l = i - C, r = i + C;
                // The additions follow a fixed order: the row below, then 0.5, then the own row,
                // then the row above. For a uniform patch of 100 the total is about 3*100/13 + 0.5
                // + 700/13 + 300/13 ≈ 100.5, which truncates to 100.
                float a = (float(down[l]) * K1 + float(down[i]) * K1) + float(down[r]) * K1;
                a = a + 0.5f;
                const float b = (float(mid[l]) * K1 + float(mid[i]) * K5) + float(mid[r]) * K1;
                a = a + b;
                const float t = (float(up[l]) * K1 + float(up[i]) * K1) + float(up[r]) * K1;
                a = a + t;
                s = smooth_clamp(a);
            }
            // g is 1 - f. A factor of 0 gives the smoothed sample, 1 gives the source, and 2 gives
            // 2W - S, which sharpens. Each product is formed in double before clamp_trunc.
            out[i] = enhance_kernels::clamp_trunc(g * double(s) + f * double(mid[i]));
        }
    }
}

// A border row: S equals W there, so only the blend of W with itself.
template <std::size_t C, std::size_t colour>
void blend_row(const std::uint8_t* mid, std::uint8_t* out, std::size_t w, double g, double f) {
    // S equals W on border rows, so every colour sample becomes clamp_trunc(g*W + f*W); the
    // remaining channels are copied.
    for (std::size_t i = 0; i < C * w; ++i)
        out[i] = i % C < colour ? enhance_kernels::clamp_trunc(g * double(mid[i]) + f * double(mid[i])) : mid[i];
}

// Picks the kernel for row y. Images narrower or lower than 3, and the first and last rows, use
// the plain blend. Because y >= 1 there, mid - stride and mid + stride stay inside the source.
template <std::size_t C, std::size_t colour>
void row_of(const std::uint8_t* src, std::uint8_t* out, std::uint32_t y, std::uint32_t w, std::uint32_t h, double g,
            double f) {
    const std::size_t stride = std::size_t{w} * C;
    const std::uint8_t* mid = src + stride * y;
    if (w < 3 || h < 3 || y == 0 || y + 1 == h) return blend_row<C, colour>(mid, out, w, g, f);
    sharpen_row<C, colour>(mid - stride, mid, mid + stride, out, w, g, f);
}

}  // namespace

// f is the op's factor and g = 1 - f. A CMYK image is worked on as RGBA8 storage; any other mode
// is narrowed to its 8-bit layout.
VlmResult<DynamicImage> cpu_sharpness(const DynamicImage& input, const PipelineOp& op, const ModeText& mode) {
    auto s = kernel_frame::expect_op<PipelineOp::Sharpness>(op);
    if (!s) return std::unexpected(std::move(s).error());
    const double f = (*s)->factor;
    const double g = 1.0 - f;
    const bool cmyk = kernel_frame::mode_is(mode, "CMYK");
    std::optional<DynamicImage> holder;
    if (cmyk && input.tag() != DynamicTag::ImageRgba8) holder.emplace(input.to_rgba8());
    // w8 may refer into holder, so holder must stay alive for the whole call.
    const DynamicImage& w8 = cmyk ? (holder ? *holder : input) : kernel_frame::narrow_to_8bit(input, holder);
    const std::uint32_t w = w8.width(), h = w8.height();
    // An empty image comes back as a clone of the 8-bit working image.
    if (w == 0 || h == 0) return w8.clone();
    const std::size_t channels = w8.channel_count();
    auto out = kernel_frame::alloc_output(w, h, static_cast<std::uint8_t>(channels));
    if (!out) return std::unexpected(std::move(out).error());
    const std::uint8_t* src = w8.as_bytes().data();
    // Images below SEQUENTIAL_PIXELS pixels are processed row by row on one thread; larger ones
    // let for_each_row run rows in parallel.
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(*out, std::size_t{w} * channels, h, parallel,
                               [&](std::uint32_t y, std::span<std::uint8_t> dst) {
                                   // One channel is luma, two is luma plus a copied alpha, and
                                   // three is all colour. Four channels smooth all samples for
                                   // CMYK and keep the alpha otherwise; any other channel count
                                   // also falls to the four-channel case.
                                   switch (channels) {
                                       case 1: row_of<1, 1>(src, dst.data(), y, w, h, g, f); break;
                                       case 2: row_of<2, 1>(src, dst.data(), y, w, h, g, f); break;
                                       case 3: row_of<3, 3>(src, dst.data(), y, w, h, g, f); break;
                                       default:
                                           if (cmyk)
                                               row_of<4, 4>(src, dst.data(), y, w, h, g, f);
                                           else
                                               row_of<4, 3>(src, dst.data(), y, w, h, g, f);
                                           break;
                                   }
                               });
    // The result is wrapped with w8's tag, so it has the working image's layout, not necessarily
    // the input's.
    return kernel_frame::wrap_output(w8.tag(), w, h, std::move(*out), channels);
}

}  // namespace vellum::ops::sharpness
