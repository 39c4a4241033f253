/*
 * Converts interleaved RGB to full-size Y, Cb and Cr planes and shrinks one plane by sampling
 * factors, checking a work budget token when one is given. Both functions use the file-local
 * Countdown, which spends one unit per 1024 inner steps, alongside a check at the start of every
 * row. Without a token, rgb_to_ycbcr hands the whole job to the batch kernel, and downsample uses
 * a row kernel for 2x cases and a plain copy for 1x1.
 */
#include "pictor/codecs/jpeg/encode/colour.hpp"

#include <algorithm>

namespace pictor::codecs::jpeg::encode {

namespace {

// Spends a unit once per `kInterval` steps; the count is not reset at row starts.
class Countdown {
public:
    static constexpr std::uint32_t kInterval = 1024;
    // Counts down from 1024, and the call that finds one or fewer left refills the count and
    // spends a unit. A fresh Countdown therefore spends on its 1024th call and then on every
    // 1024th call after it: calls 1024, 2048, 3072.
    std::expected<void, CodecError> step(const WorkBudgetToken* token) {
        if (left_ >= 2) {
            --left_;
            return {};
        }
        left_ = kInterval;
        return error::check_cancelled(token);
    }

private:
    std::uint32_t left_ = kInterval;
};

}  // namespace

std::expected<kernels::YCbCrPlanes, CodecError> rgb_to_ycbcr(std::span<const std::uint8_t> rgb, std::size_t width,
                                                             std::size_t height, const WorkBudgetToken* token) {
    // With no token nothing is checked, and the batch kernel alone decides the result.
    if (token == nullptr) return kernels::rgb_to_ycbcr_batch(rgb, width, height);
    const std::size_t total = width * height;
    kernels::YCbCrPlanes planes{std::vector<std::uint8_t>(total), std::vector<std::uint8_t>(total),
                                std::vector<std::uint8_t>(total)};
    // These are the pixels the input can supply; a short input leaves the rest of the planes at
    // the zeros the vectors start with. E.g. width 4, height 2 and 18 bytes give n = 6, so row 0
    // fills 0..3, row 1 fills 4 and 5, and 6 and 7 stay 0.
    const std::size_t n = std::min(rgb.size() / 3, total);
    Countdown countdown;
    for (std::size_t row = 0; row < height; ++row) {
        // This runs for every row, even once the input has run out.
        PICTOR_TRY(error::check_cancelled(token));
        const std::size_t end = std::min(row * width + width, n);
        for (std::size_t i = row * width; i < end; ++i) {
            const auto p = kernels::rgb_to_ycbcr_pixel(rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]);
            planes.y[i] = p.y;
            planes.cb[i] = p.cb;
            planes.cr[i] = p.cr;
            PICTOR_TRY(countdown.step(token));
        }
    }
    return planes;
}

std::expected<std::vector<std::uint8_t>, CodecError> downsample(std::span<const std::uint8_t> plane,
                                                                std::size_t width, std::size_t height,
                                                                std::size_t out_width, std::size_t out_height,
                                                                std::uint8_t h, std::uint8_t v,
                                                                const WorkBudgetToken* token) {
    std::vector<std::uint8_t> out(out_width * out_height);
    // Returns before any row is read, because height - 1 and width - 1 below would wrap on a zero
    // size.
    if (width == 0 || height == 0 || out_width == 0 || out_height == 0) return out;
    Countdown countdown;
    for (std::size_t y = 0; y < out_height; ++y) {
        PICTOR_TRY(error::check_cancelled(token));
        // Source rows for output row y are clamped to the last row: with v = 2 and height 5,
        // output row 2 reads rows 4 and 4.
        const std::size_t r0 = std::min(y * v, height - 1);
        const std::size_t r1 = v == 2 ? std::min(y * v + 1, height - 1) : r0;
        const std::uint8_t* a = plane.data() + r0 * width;
        const std::uint8_t* b = plane.data() + r1 * width;
        std::uint8_t* dst = out.data() + y * out_width;
        // These are token-free shortcuts. 1x2, and every case when a token is given, go to the
        // per-sample loop, which for 1x1 gives the same copy with the last column repeated.
        if (token == nullptr && h == 2) {
            kernels::downsample_row_2x(a, v == 2 ? b : nullptr, width, dst, out_width);
            continue;
        }
        if (token == nullptr && h == 1 && v == 1) {
            // A copy, the last column repeated past the row's end.
            const std::size_t n = std::min(width, out_width);
            std::copy(a, a + n, dst);
            std::fill(dst + n, dst + out_width, a[width - 1]);
            continue;
        }
        for (std::size_t x = 0; x < out_width; ++x) {
            unsigned value;
            if (h == 2) {
                const std::size_t c0 = std::min(2 * x, width - 1), c1 = std::min(2 * x + 1, width - 1);
                if (v == 2) {
                    // The bias alternates by column, +1 at even x and +2 at odd x. E.g. samples
                    // 10, 11, 10, 11 sum to 42, giving (42 + 1) >> 2 = 10 at even x and (42 + 2)
                    // >> 2 = 11 at odd x.
                    value = (a[c0] + a[c1] + b[c0] + b[c1] + 1 + (x & 1)) >> 2;
                } else {
                    // Pairs use the same alternation: 10 and 11 give 21 >> 1 = 10 at even x and 22
                    // >> 1 = 11 at odd x.
                    value = (a[c0] + a[c1] + (x & 1)) >> 1;
                }
            } else {
                const std::size_t c0 = std::min(x, width - 1);
                // 1x2 has no bias: 10 and 11 give 10.
                value = v == 2 ? (a[c0] + b[c0]) / 2U : a[c0];
            }
            dst[x] = static_cast<std::uint8_t>(value);
            if (token != nullptr) PICTOR_TRY(countdown.step(token));
        }
    }
    return out;
}

}  // namespace pictor::codecs::jpeg::encode
