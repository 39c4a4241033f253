/*
 * Converts RGB or RGBA pixels to 4:2:0 planes for the encoder. Luma is taken per pixel. Each
 * chroma sample comes from a 2x2 group whose samples are averaged in a linear domain through the
 * gamma tables, weighted by alpha when the group is partly transparent. The gamma tables are built
 * on first use and then shared by every call. For RGBA input, fully transparent pixels then get
 * the mean luma of their block's visible pixels, and runs of fully transparent 8x8 blocks are
 * flattened to one colour.
 */
#include "pictor/codecs/webp/encode/vp8/yuv.hpp"

#include <algorithm>
#include <cmath>

#include "pictor/fork_safe.hpp"

namespace pictor::codecs::webp::encode::vp8 {
namespace {

GammaTables build_gamma_tables() {
    GammaTables t;
    for (int i = 0; i < 256; ++i) {
        // Byte to linear 0..4095 by a 0.8 power, rounded; 255 gives trunc(4095.5) = 4095, so four
        // samples sum to at most 16380.
        const double v = 4095.0 * std::pow(i / 255.0, 0.8) + 0.5;
        t.gamma_to_linear[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(std::min(std::trunc(v), 65535.0));
    }
    // 33 points, one per 512 of the linear sum, so index s >> 9 plus one stays within the table
    // for s up to 16380.
    t.linear_to_gamma = {0,   3,   8,   13,  19,  25,  31,  38,  45,  52,  60,  67,  75,  83,  91,  99, 107,
                         116, 124, 133, 142, 151, 160, 169, 178, 187, 197, 206, 216, 226, 235, 245, 255};
    return t;
}

// Four times the gamma-space value of a linear sum of four samples (0..16380).
std::int32_t to_gamma(const GammaTables& t, std::uint32_t s) noexcept {
    const std::uint32_t i = s >> 9;
    const std::uint32_t f = s & 511;
    // Interpolates between neighbouring points with weights summing to 512 and shifts by 7,
    // leaving four times the gamma value; e.g. s = 16380: i = 31, f = 508, (245·4 + 255·508 + 64)
    // >> 7 = 1020 = 4 · 255.
    return static_cast<std::int32_t>((t.linear_to_gamma[i] * (512 - f) + t.linear_to_gamma[i + 1] * f + 64) >> 7);
}

std::uint8_t clamp_byte(std::int32_t v) noexcept { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

}  // namespace

const GammaTables& gamma_tables() {
    static constinit pictor::fork_safe::OnceValue<GammaTables> cell;
    // Built once on the first call; later calls return the same tables.
    return cell.get([] { return build_gamma_tables(); });
}


// Returns true, with nothing changed, when every pixel of the block has alpha 0, and false
// otherwise. In a mixed block the alpha-0 pixels take the integer mean luma of the others; e.g. 16
// visible pixels summing to 1600 set them to 100. Only luma is touched.
bool smoothen_transparent_luma(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint8_t* luma,
                               std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) noexcept {
    std::uint32_t n = 0;
    std::uint32_t sum = 0;
    for (std::uint32_t j = y; j < y + h; ++j) {
        for (std::uint32_t i = x; i < x + w; ++i) {
            const std::size_t p = static_cast<std::size_t>(j) * width + i;
            if (rgba[p * 4 + 3] != 0) {
                ++n;
                sum += luma[p];
            }
        }
    }
    if (n == 0) return true;
    // No transparent pixel: nothing to smooth.
    if (n >= w * h) return false;
    const auto mean = static_cast<std::uint8_t>(sum / n);
    for (std::uint32_t j = y; j < y + h; ++j) {
        for (std::uint32_t i = x; i < x + w; ++i) {
            const std::size_t p = static_cast<std::size_t>(j) * width + i;
            if (rgba[p * 4 + 3] == 0) luma[p] = mean;
        }
    }
    return false;
}

namespace {

// Counts the pixels a block visits; one check per 1024.
template <class Check>
std::expected<void, error::CodecError> visit(Cadence<Check, 1024>& cadence, std::uint32_t pixels) {
    // Unchecked builds skip the loop; with checks, there is one tick per pixel.
    if constexpr (Check::kActive) {
        for (std::uint32_t i = 0; i < pixels; ++i) PICTOR_TRY(cadence.tick());
    }
    return {};
}

// Smooths every 8x8 block (and the narrower edge blocks) and flattens runs of fully
// transparent full blocks in a band to the colour of the run's first block.
template <class Check>
std::expected<void, error::CodecError> flatten_transparent(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                           std::uint32_t height, Planes& p, Check check) {
    Cadence<Check, 1024> cadence{check};
    // Chroma width, rounded up for odd widths.
    const std::uint32_t cw = width - width / 2;
    const std::uint32_t full_w = width & ~7U;
    const std::uint32_t full_h = height & ~7U;
    for (std::uint32_t y = 0; y < full_h; y += 8) {
        // Runs restart in each band of 8 rows.
        bool previous = false;
        std::uint8_t l = 0, cu = 0, cv = 0;
        for (std::uint32_t x = 0; x < full_w; x += 8) {
            const bool transparent = smoothen_transparent_luma(rgba, width, p.y.data(), x, y, 8, 8);
            PICTOR_TRY(visit(cadence, 64));
            if (transparent) {
                // A run's first block keeps its own top-left luma and chroma, which smoothing left
                // as they were because the whole block is transparent; the following blocks of the
                // run copy them.
                if (!previous) {
                    l = p.y[static_cast<std::size_t>(y) * width + x];
                    const std::size_t c = static_cast<std::size_t>(y / 2) * cw + x / 2;
                    cu = p.u[c];
                    cv = p.v[c];
                }
                for (std::uint32_t j = 0; j < 8; ++j) {
                    std::fill_n(p.y.begin() + static_cast<std::ptrdiff_t>((y + j) * static_cast<std::size_t>(width) + x), 8, l);
                }
                for (std::uint32_t j = 0; j < 4; ++j) {
                    const std::size_t c = static_cast<std::size_t>(y / 2 + j) * cw + x / 2;
                    std::fill_n(p.u.begin() + static_cast<std::ptrdiff_t>(c), 4, cu);
                    std::fill_n(p.v.begin() + static_cast<std::ptrdiff_t>(c), 4, cv);
                }
            }
            previous = transparent;
        }
        // Partial blocks at the right and bottom edges are only smoothed; their chroma is not
        // flattened.
        if (full_w < width) {
            smoothen_transparent_luma(rgba, width, p.y.data(), full_w, y, width - full_w, 8);
            PICTOR_TRY(visit(cadence, (width - full_w) * 8));
        }
    }
    if (full_h < height) {
        for (std::uint32_t x = 0; x < full_w; x += 8) {
            smoothen_transparent_luma(rgba, width, p.y.data(), x, full_h, 8, height - full_h);
            PICTOR_TRY(visit(cadence, 8 * (height - full_h)));
        }
        if (full_w < width) {
            // The corner block is smoothed without a tick.
            smoothen_transparent_luma(rgba, width, p.y.data(), full_w, full_h, width - full_w, height - full_h);
        }
    }
    return {};
}

}  // namespace

template <class Check>
std::expected<Planes, error::CodecError> to_yuv420(std::span<const std::uint8_t> px, int channels,
                                                   std::uint32_t width, std::uint32_t height, Check check) {
    const GammaTables& g = gamma_tables();
    const std::uint32_t cw = width - width / 2;
    const std::uint32_t ch = height - height / 2;
    const auto n = static_cast<std::size_t>(width) * height;
    const auto cn = static_cast<std::size_t>(cw) * ch;
    Planes p;
    // Room for the padding to whole macroblocks, which is then added in place.
    const std::size_t padded_w = (static_cast<std::size_t>(width) + 15) & ~std::size_t{15};
    const std::size_t padded_h = (static_cast<std::size_t>(height) + 15) & ~std::size_t{15};
    // Sizes are rounded up to multiples of 16, e.g. width 17 becomes 32; chroma takes half of
    // each.
    p.y.reserve(padded_w * padded_h);
    p.u.reserve(padded_w / 2 * (padded_h / 2));
    p.v.reserve(padded_w / 2 * (padded_h / 2));
    p.y.assign(n, 0);
    p.u.assign(cn, 0);
    p.v.assign(cn, 0);
    // Bytes per pixel; the first three are read as colour, and the fourth as alpha when channels
    // is 4.
    const auto stride = static_cast<std::size_t>(channels);
    Cadence<Check, 1024> cadence{check};
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* s = px.data() + i * stride;
        p.y[i] = rgb_to_y(s[0], s[1], s[2]);
        PICTOR_TRY(cadence.tick());
    }
    for (std::uint32_t cy = 0; cy < ch; ++cy) {
        // On an odd last row or column the group repeats that edge sample; e.g. width 5 with cx =
        // 2 gives x0 = x1 = 4.
        const std::uint32_t y0 = 2 * cy, y1 = std::min(2 * cy + 1, height - 1);
        for (std::uint32_t cx = 0; cx < cw; ++cx) {
            const std::uint32_t x0 = 2 * cx, x1 = std::min(2 * cx + 1, width - 1);
            const std::uint8_t* q[4] = {
                px.data() + (static_cast<std::size_t>(y0) * width + x0) * stride,
                px.data() + (static_cast<std::size_t>(y0) * width + x1) * stride,
                px.data() + (static_cast<std::size_t>(y1) * width + x0) * stride,
                px.data() + (static_cast<std::size_t>(y1) * width + x1) * stride,
            };
            std::uint32_t a = 0;
            // Alpha sum of the group, 0..1020; it stays 0 for RGB input, so the plain sum is
            // taken.
            if (channels == 4) a = std::uint32_t{q[0][3]} + q[1][3] + q[2][3] + q[3][3];
            std::array<std::int32_t, 3> gamma{};
            for (int c = 0; c < 3; ++c) {
                std::uint32_t s = 0;
                // Fully opaque and fully transparent groups, like RGB input, use the plain sum of
                // four linear samples.
                if (a == 0 || a == 1020) {
                    for (const std::uint8_t* pix : q) s += g.gamma_to_linear[pix[c]];
                } else {
                    std::uint32_t weighted = 0;
                    for (const std::uint8_t* pix : q) weighted += std::uint32_t{g.gamma_to_linear[pix[c]]} * pix[3];
                    // 524288 is 4 · 2^17, so this scales the alpha-weighted sum to about four
                    // times the weighted mean, the same scale as the plain sum of four.
                    s = ((524288U / a) * weighted) >> 17;
                }
                gamma[static_cast<std::size_t>(c)] = to_gamma(g, s);
            }
            const std::int32_t r = gamma[0], gg = gamma[1], b = gamma[2];
            const std::size_t o = static_cast<std::size_t>(cy) * cw + cx;
            p.u[o] = clamp_byte((-9719 * r - 19081 * gg + 28800 * b + 33685504) >> 18);
            p.v[o] = clamp_byte((28800 * r - 24116 * gg - 4684 * b + 33685504) >> 18);
            PICTOR_TRY(cadence.tick());
        }
    }
    // The transparency clean-up runs after both planes are complete, and one more check follows
    // it.
    if (channels == 4) {
        PICTOR_TRY(flatten_transparent(px, width, height, p, check));
        PICTOR_TRY(check());
    }
    return p;
}

// The two instantiations: without checks and with them.
template std::expected<Planes, error::CodecError> to_yuv420<Unchecked>(std::span<const std::uint8_t>, int,
                                                                       std::uint32_t, std::uint32_t, Unchecked);
template std::expected<Planes, error::CodecError> to_yuv420<Checked>(std::span<const std::uint8_t>, int,
                                                                     std::uint32_t, std::uint32_t, Checked);

}  // namespace pictor::codecs::webp::encode::vp8
