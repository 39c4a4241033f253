// Slow reference filters for the filter kernel tests, written straight from the
// formulas pixel by pixel: no blocking, no sliding sums, no sorting networks, no
// histograms. Images are plain (width, height, channels, bytes) records.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "vellum/raster/dynamic.hpp"

namespace filter_ref {

using namespace vellum::raster::dynamic;

// A plain image record: the samples are stored row by row with each pixel's c channel bytes
// together, so sample (x, y, ch) sits at index (y*w + x)*c + ch, and b must hold w*h*c bytes.
struct Img {
    std::uint32_t w = 0, h = 0, c = 1;
    std::vector<std::uint8_t> b;
    std::uint8_t at(std::int64_t x, std::int64_t y, std::uint32_t ch) const {
        // Coordinates outside the image are clamped to the nearest edge, so reads past a border
        // repeat the edge sample; w and h must be at least 1 or the clamp range is empty.
        x = std::clamp<std::int64_t>(x, 0, std::int64_t{w} - 1);
        y = std::clamp<std::int64_t>(y, 0, std::int64_t{h} - 1);
        return b[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * c + ch];
    }
    // Unlike at, ref does no clamping, so x and y must already lie inside the image.
    std::uint8_t& ref(std::uint32_t x, std::uint32_t y, std::uint32_t ch) { return b[(std::size_t{y} * w + x) * c + ch]; }
};

// Copies the raw bytes of the dynamic image together with its width, height and channel count.
inline Img of(const DynamicImage& d) {
    const auto s = d.as_bytes();
    return Img{d.width(), d.height(), d.channel_count(), {s.begin(), s.end()}};
}

// Maps the channel count to an 8-bit layout: 1 is luma, 2 is luma with alpha, 3 is RGB, and any
// other count is RGBA.
inline DynamicImage to_dynamic(const Img& i) {
    switch (i.c) {
        case 1: return DynamicImage(*ImageLuma8::from_raw(i.w, i.h, i.b));
        case 2: return DynamicImage(*ImageLumaA8::from_raw(i.w, i.h, i.b));
        case 3: return DynamicImage(*ImageRgb8::from_raw(i.w, i.h, i.b));
        default: return DynamicImage(*ImageRgba8::from_raw(i.w, i.h, i.b));
    }
}

// The same seed gives the same image, so a failing case repeats from run to run.
inline Img random_img(std::mt19937& rng, std::uint32_t w, std::uint32_t h, std::uint32_t c) {
    Img i{w, h, c, std::vector<std::uint8_t>(std::size_t{w} * h * c)};
    // A few runs of equal values, so ties and plateaus occur, among noise.
    for (auto& v : i.b) v = (rng() % 4 == 0) ? static_cast<std::uint8_t>(rng() % 3 * 100) : static_cast<std::uint8_t>(rng());
    return i;
}

// ---- convolution -----------------------------------------------------------------------

// f(x, y, ch) reads the sample as f32; put(x, y, ch, sum) stores the clipped sum.
template <typename Read, typename Put>
void convolve(std::uint32_t w, std::uint32_t h, std::uint32_t c, int s, const float* weights, float scale, float offset,
              Read read, Put put) {
    // d is the kernel's half width; k holds the weights already divided by scale, and its 25 slots
    // cover the largest, 5×5, kernel.
    const int d = s / 2;
    float k[25];
    for (int i = 0; i < s * s; ++i) k[i] = weights[i] / scale;
    // The 0.5 added to the offset makes the later truncation in the put callbacks round to nearest
    // for positive sums: a sum of 12.6 becomes 13.1 and is stored as 13.
    const float bias = offset + 0.5f;
    // An image narrower than the kernel keeps the caller's copy of the input unchanged; a height
    // below s needs no check because the y loop then runs zero times.
    if (w < static_cast<std::uint32_t>(s)) return;
    // Only interior positions, at least d from each border, are computed; the frame of width d
    // keeps the input values from the caller's copy.
    for (std::uint32_t y = d; y + d < h; ++y)
        for (std::uint32_t x = d; x + d < w; ++x)
            for (std::uint32_t ch = 0; ch < c; ++ch) {
                float ss = bias;
                for (int r = 0; r < s; ++r) {
                    // r = 0 reads row y + d, so the kernel's first row is applied to the lowest
                    // row of the window: the kernel is flipped vertically but not horizontally.
                    const std::int64_t row = std::int64_t{y} + d - r;
                    const float* kr = k + s * r;
                    float R;
                    // Only 3 takes the short branch, and any other size takes the five-tap one.
                    // Each row's taps are combined with fma in a fixed order, centre first for 3
                    // and second tap first for 5. Another order rounds differently, so the
                    // compared bytes would change.
                    if (s == 3) {
                        R = read(x, row, ch) * kr[1];
                        R = std::fma(read(x - 1, row, ch), kr[0], R);
                        R = std::fma(read(x + 1, row, ch), kr[2], R);
                    } else {
                        R = read(x - 1, row, ch) * kr[1];
                        R = std::fma(read(x - 2, row, ch), kr[0], R);
                        R = std::fma(read(x, row, ch), kr[2], R);
                        R = std::fma(read(x + 1, row, ch), kr[3], R);
                        R = std::fma(read(x + 2, row, ch), kr[4], R);
                    }
                    // Rows are added to the running sum one at a time, starting from the bias,
                    // again in a fixed order.
                    ss = ss + R;
                }
                put(x, y, ch, ss);
            }
}

inline Img convolve8(const Img& in, int s, const float* weights, float scale, float offset) {
    Img out = in;
    convolve(
        in.w, in.h, in.c, s, weights, scale, offset,
        [&](std::int64_t x, std::int64_t y, std::uint32_t ch) { return static_cast<float>(in.at(x, y, ch)); },
        [&](std::uint32_t x, std::uint32_t y, std::uint32_t ch, float ss) {
            std::uint8_t v;
            // NaN and non-positive sums give 0, sums of 255 or more give 255, and anything in
            // between is truncated.
            if (std::isnan(ss) || ss <= 0) v = 0;
            else if (ss >= 255) v = 255;
            else v = static_cast<std::uint8_t>(ss);
            out.ref(x, y, ch) = v;
        });
    return out;
}

inline std::vector<std::int32_t> convolve_i32(std::uint32_t w, std::uint32_t h, const std::vector<std::int32_t>& in, int s,
                                              const float* weights, float scale, float offset) {
    std::vector<std::int32_t> out = in;
    convolve(
        w, h, 1, s, weights, scale, offset,
        [&](std::int64_t x, std::int64_t y, std::uint32_t) { return static_cast<float>(in[y * w + x]); },
        [&](std::uint32_t x, std::uint32_t y, std::uint32_t, float ss) {
            std::int32_t v;
            // Negative or NaN sums give 0, and sums from 2^31 up saturate at the largest int32.
            if (std::isnan(ss) || ss < 0) v = 0;
            else if (ss >= 2147483648.0f) v = 2147483647;
            else v = static_cast<std::int32_t>(ss);
            out[std::size_t{y} * w + x] = v;
        });
    return out;
}

// ---- box blur ----------------------------------------------------------------------------

// One box pass along x (horizontal) or y of one output sample:
// sum of the 2ri+1 clamped samples times ww, the two next ones times fw, rounded.
inline Img box_pass(const Img& in, float r, bool horizontal) {
    // ri is the whole part of the radius, clamped to [0, 2^32-1], with NaN treated as 0.
    const std::int64_t ri = std::isnan(r) ? 0 : static_cast<std::int64_t>(std::min(std::max(r, 0.0f), 4294967295.0f));
    // ww is each full sample's weight in 24-bit fixed point, and fw is half the weight left over,
    // given to each of the two samples just beyond the box. For r = 1.5: ri = 1, ww = 2^24/4 =
    // 4194304, and fw = (16777216 - 3*4194304)/2 = 2097152. Three full weights and two edge
    // weights then add up to exactly 2^24.
    const float q = 16777216.0f / ((r + r) + 1.0f);
    const std::uint64_t ww = std::isnan(q) ? 0 : static_cast<std::uint64_t>(std::min(q, 4294967295.0f));
    // The subtraction is masked to 32 bits before halving, so a negative remainder wraps as 32-bit
    // unsigned arithmetic would.
    const std::uint64_t fw = ((std::uint64_t{16777216} - ww * std::uint64_t(2 * ri + 1)) & 0xFFFFFFFFu) >> 1;
    Img out = in;
    for (std::uint32_t y = 0; y < in.h; ++y)
        for (std::uint32_t x = 0; x < in.w; ++x)
            for (std::uint32_t ch = 0; ch < in.c; ++ch) {
                const auto px = [&](std::int64_t o) {
                    return std::uint64_t{horizontal ? in.at(x + o, y, ch) : in.at(x, y + o, ch)};
                };
                std::uint64_t sum = 0;
                const std::int64_t n = horizontal ? in.w : in.h;
                const std::int64_t reach = std::min<std::int64_t>(ri, n + 1);  // farther samples all repeat an end
                for (std::int64_t o = -reach; o <= reach; ++o) sum += px(o);
                // Every sample beyond reach repeats the end sample px(±reach), so the rest of the
                // box is added by one multiplication instead of a loop that could run billions of
                // times for a huge radius.
                if (ri > reach) sum += (px(-reach) + px(reach)) * std::uint64_t(ri - reach);
                // Adding 2^23 before shifting right by 24 rounds the fixed-point sum to the
                // nearest integer.
                const std::uint64_t v = (sum * ww + (px(-ri - 1) + px(ri + 1)) * fw + (1u << 23)) >> 24;
                out.ref(x, y, ch) = static_cast<std::uint8_t>(v);
            }
    return out;
}

// All horizontal passes run before any vertical one, and each pass rounds to bytes, so changing
// this order changes the result.
inline Img box_blur(Img img, std::uint32_t passes, float rx, float ry) {
    for (std::uint32_t i = 0; i < passes; ++i) img = box_pass(img, rx, true);
    for (std::uint32_t i = 0; i < passes; ++i) img = box_pass(img, ry, false);
    return img;
}

// Turns a Gaussian radius into a fractional box radius. s = r²/3, l is the largest whole radius
// with l(l+1)/3 ≤ s, and a is the fractional extension. For radius 2: s = 4/3, l = 1, a =
// (3*(2-4))/((4/3-4)*6) = 0.375, giving 1.375. Negative radii act like positive ones, and radius 0
// gives 0.
inline float gaussian_box(double radius) {
    const double r = std::abs(radius);
    const double s = r * r / 3;
    const double l = std::floor((std::sqrt(12 * s + 1) - 1) * 0.5);
    const double a = ((2 * l + 1) * (l * (l + 1) - 3 * s)) / ((s - (l + 1) * (l + 1)) * 6);
    return static_cast<float>(l + a);
}

// ---- rank filters ------------------------------------------------------------------------

template <typename T, typename Read>
T ranked(std::uint32_t size, std::uint64_t rank, std::int64_t x, std::int64_t y, Read read) {
    // The window is (2h+1)² samples with h = size/2, so an even size such as 4 uses the same 5×5
    // window as 5.
    const std::int64_t h = size / 2;
    // The thread_local buffer is reused across calls, so each sample does not allocate a new
    // window.
    thread_local std::vector<T> window;
    window.clear();
    for (std::int64_t j = -h; j <= h; ++j)
        for (std::int64_t i = -h; i <= h; ++i) window.push_back(read(x + i, y + j));
    std::sort(window.begin(), window.end());
    // A rank past the end of the window picks its largest sample.
    return window[std::min<std::uint64_t>(rank, window.size() - 1)];
}

// Each channel is ranked on its own, with edge samples repeated through Img::at.
inline Img rank8(const Img& in, std::uint32_t size, std::uint64_t rank) {
    Img out = in;
    for (std::uint32_t y = 0; y < in.h; ++y)
        for (std::uint32_t x = 0; x < in.w; ++x)
            for (std::uint32_t ch = 0; ch < in.c; ++ch)
                out.ref(x, y, ch) = ranked<std::uint8_t>(size, rank, x, y, [&](std::int64_t a, std::int64_t b) {
                    return in.at(a, b, ch);
                });
    return out;
}

// The single-channel word version clamps coordinates itself, because a plain vector has no at.
template <typename T>
std::vector<T> rank_words(std::uint32_t w, std::uint32_t h, const std::vector<T>& in, std::uint32_t size,
                          std::uint64_t rank) {
    std::vector<T> out(in.size());
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            out[std::size_t{y} * w + x] = ranked<T>(size, rank, x, y, [&](std::int64_t a, std::int64_t b) {
                a = std::clamp<std::int64_t>(a, 0, w - 1);
                b = std::clamp<std::int64_t>(b, 0, h - 1);
                return in[static_cast<std::size_t>(b) * w + static_cast<std::size_t>(a)];
            });
    return out;
}

// ---- 3D colour table ---------------------------------------------------------------------

inline std::int32_t lut_entry(double v) {
    // NaN gives 0, and values whose scaled size falls outside the 16-bit range saturate at -32768
    // or 32767.
    if (std::isnan(v)) return 0;
    const float f = static_cast<float>(v);
    const float x = f * 4080.0f;
    if (x >= 32766.5f) return 32767;
    if (x <= -32767.5f) return -32768;
    // Values below a tiny negative bound subtract 0.5 before truncation and all others add 0.5, so
    // halves round away from zero.
    const float t = v < -std::ldexp(1.0, -150) ? std::trunc(x - 0.5f) : std::trunc(x + 0.5f);
    return static_cast<std::int32_t>(std::clamp(t, -32768.0f, 32767.0f));
}

// RGBA in, four bytes per pixel out (the caller keeps 3 or 4 of them).
inline std::vector<std::uint8_t> lut(const std::vector<std::uint8_t>& rgba, std::uint32_t s1, std::uint32_t s2,
                                     std::uint32_t s3, std::uint32_t channels, bool keep_alpha,
                                     const std::vector<double>& table) {
    // scale maps a byte onto table positions with 18 fractional bits for a side of s entries: for
    // s = 2 it is 1028, and byte 255 gives 262140, which is cell 0 with a fraction just under 1.
    const auto scale = [](std::uint32_t s) { return static_cast<std::uint32_t>(((s - 1) / 255.0) * 262144.0); };
    const auto interp = [](std::int32_t a, std::int32_t b, std::int32_t s) {
        return std::int32_t(std::int16_t((a * (32768 - s) + b * s) >> 15));
    };
    std::vector<std::uint8_t> out(rgba.size());
    for (std::size_t p = 0; p < rgba.size() / 4; ++p) {
        const std::uint32_t i1 = rgba[4 * p] * scale(s1), i2 = rgba[4 * p + 1] * scale(s2), i3 = rgba[4 * p + 2] * scale(s3);
        // The high bits give the cell index on each axis. The low 18 bits, cut to 15, become the
        // weight passed to interp, which blends a and b as (a*(32768-s) + b*s) >> 15.
        const std::uint32_t ci = i1 >> 18, cj = i2 >> 18, ck = i3 >> 18;
        const std::int32_t f1 = (i1 & 0x3FFFF) >> 3, f2 = (i2 & 0x3FFFF) >> 3, f3 = (i3 & 0x3FFFF) >> 3;
        for (std::uint32_t c = 0; c < channels; ++c) {
            const auto T = [&](std::uint32_t i, std::uint32_t j, std::uint32_t k) {
                // The table's first axis varies fastest: entry (i, j, k) of channel c sits at
                // ((k*s2 + j)*s1 + i)*channels + c.
                return lut_entry(table[((std::size_t{k} * s2 + j) * s1 + i) * channels + c]);
            };
            // The eight corners are blended along the first axis, then the second, then the third,
            // and each step is cut to 16 bits.
            const std::int32_t ll = interp(T(ci, cj, ck), T(ci + 1, cj, ck), f1);
            const std::int32_t lr = interp(T(ci, cj + 1, ck), T(ci + 1, cj + 1, ck), f1);
            const std::int32_t rl = interp(T(ci, cj, ck + 1), T(ci + 1, cj, ck + 1), f1);
            const std::int32_t rr = interp(T(ci, cj + 1, ck + 1), T(ci + 1, cj + 1, ck + 1), f1);
            const std::int32_t v = interp(interp(ll, lr, f2), interp(rl, rr, f2), f3);
            // (v + 8) >> 4 drops four fractional bits with rounding, and the result is then
            // clamped to a byte.
            out[4 * p + c] = static_cast<std::uint8_t>(std::clamp((v + 8) >> 4, 0, 255));
        }
        // With three output channels, the fourth byte takes the source alpha, or 255 without
        // keep_alpha; with four channels the table supplies it too.
        if (channels == 3) out[4 * p + 3] = keep_alpha ? rgba[4 * p + 3] : 255;
    }
    return out;
}

// ---- mode filter and unsharp mask --------------------------------------------------------

inline Img mode_filter(const Img& in, std::int64_t size) {
    // A size of zero or below gives a 1×1 window, whose single count never passes the threshold,
    // so the pixel is kept; an even size such as 4 gives the 5×5 window of 5.
    const std::int64_t m = size > 0 ? size / 2 : 0;
    Img out = in;
    for (std::uint32_t y = 0; y < in.h; ++y)
        for (std::uint32_t x = 0; x < in.w; ++x)
            for (std::uint32_t ch = 0; ch < in.c; ++ch) {
                std::uint32_t hist[256] = {};
                for (std::int64_t dy = -m; dy <= m; ++dy)
                    for (std::int64_t dx = -m; dx <= m; ++dx) {
                        const std::int64_t xx = x + dx, yy = y + dy;
                        // Unlike the other references, samples outside the image are skipped
                        // rather than repeated from the edge, so border windows hold fewer counts.
                        if (xx >= 0 && xx < in.w && yy >= 0 && yy < in.h) ++hist[in.at(xx, yy, ch)];
                    }
                std::uint32_t best = 0;
                // The strict > keeps the smallest value among equally frequent ones.
                for (std::uint32_t v = 1; v < 256; ++v)
                    if (hist[v] > hist[best]) best = v;
                // Only a value seen more than twice replaces the pixel: in a 3×3 window, three
                // 100s among nine samples give 100, while nine different values keep the source
                // sample.
                out.ref(x, y, ch) = hist[best] > 2 ? static_cast<std::uint8_t>(best) : in.at(x, y, ch);
            }
    return out;
}

inline std::uint8_t unsharp(std::uint8_t s, std::uint8_t g, std::int32_t percent, std::uint8_t threshold) {
    const std::int32_t d = std::int32_t{s} - g;
    // A difference within the threshold, on either side, leaves the sample unchanged.
    if (std::abs(d) <= threshold) return s;
    // The product is formed in unsigned arithmetic, so an extreme percent wraps modulo 2^32
    // instead of overflowing a signed int.
    const std::int32_t prod = static_cast<std::int32_t>(static_cast<std::uint32_t>(d) * static_cast<std::uint32_t>(percent));
    // Division truncates toward zero. With s = 120, g = 100 and percent = 150: d = 20, prod =
    // 3000, giving 120 + 30 = 150. With d = -20 the result is 120 - 30 = 90.
    return static_cast<std::uint8_t>(std::clamp(s + prod / 100, 0, 255));
}

}  // namespace filter_ref
