// A deliberately plain reference for the resampling kernels: every output pixel is
// computed on its own, straight from the kernel function, with no tables shared
// between pixels, no caches and no threads. Slow on purpose; used on small images.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>
#include <utility>
#include <vector>

namespace naive {

using Kernel = double (*)(double);

// The source samples and normalised weights of one output position.
struct Taps {
    long first = 0;
    std::vector<double> w;
};

// Weights of output position i along an axis of `in` samples. `lo`/`hi` is the
// sampled span of the source (0 and in for a whole-axis resize). `fixed_order`
// picks the argument order of the fixed-point tables ((x + 0.5) - centre) instead
// of the float tables ((x - centre) + 0.5).
inline Taps taps(long i, long in, Kernel k, double support, double scale, double lo, bool fixed_order) {
    double fscale = scale;
    if (!(fscale >= 1.0)) fscale = 1.0;
    const double reach = fscale * support;
    const double centre = scale * (double(i) + 0.5) + lo;
    double top = std::trunc(reach + centre + 0.5);
    double bottom = std::trunc(centre - reach + 0.5);
    if (top > double(in)) top = double(in);
    if (bottom < 0) bottom = 0;
    Taps t;
    t.first = long(bottom);
    const double inv = 1.0 / fscale;
    double total = 0;
    for (long x = long(bottom); x < long(top); ++x) {
        const double arg = fixed_order ? ((double(x) + 0.5) - centre) * inv : ((double(x) - centre) + 0.5) * inv;
        t.w.push_back(k(arg));
        total += t.w.back();
    }
    if (total != 0)
        for (double& v : t.w) v /= total;
    return t;
}

// Round half away from zero of w * 2^22.
inline long long fixed(double w) { return (long long)std::round(w * 4194304.0); }

inline int clip_shift(long long s) {
    long long v = s + (1LL << 21);
    v = v >= 0 ? v >> 22 : -((-v + (1LL << 22) - 1) >> 22);  // floor division
    return int(std::clamp(v, 0LL, 255LL));
}

struct Img8 {
    long w = 0, h = 0, ch = 1;
    std::vector<std::uint8_t> px;
    int at(long x, long y, long c) const { return px[(y * w + x) * ch + c]; }
};

// The 8-bit two-pass resize of a box (lo_x, lo_y) - (hi_x, hi_y) of the source.
// With `alpha` colour is premultiplied ((c * a + 127) / 255) before weighting and
// divided back (c * 255.0 / a, truncated, at most 255) after.
inline Img8 resize8(const Img8& s, long ow, long oh, Kernel k, double support, double lo_x, double lo_y,
                    double hi_x, double hi_y, bool alpha) {
    Img8 o{ow, oh, s.ch, std::vector<std::uint8_t>(ow * oh * s.ch)};
    const double sx = (hi_x - lo_x) / double(ow);
    const double sy = (hi_y - lo_y) / double(oh);
    auto src = [&](long x, long y, long c) {
        const int v = s.at(x, y, c);
        if (!alpha || c == s.ch - 1) return v;
        return (v * s.at(x, y, s.ch - 1) + 127) / 255;
    };
    for (long y = 0; y < oh; ++y) {
        const Taps ty = taps(y, s.h, k, support, sy, lo_y, true);
        for (long x = 0; x < ow; ++x) {
            const Taps tx = taps(x, s.w, k, support, sx, lo_x, true);
            int res[4] = {0, 0, 0, 0};
            for (long c = 0; c < s.ch; ++c) {
                long long vsum = 0;
                for (std::size_t j = 0; j < ty.w.size(); ++j) {
                    const long row = ty.first + long(j);
                    long long hsum = 0;
                    for (std::size_t i = 0; i < tx.w.size(); ++i) hsum += fixed(tx.w[i]) * src(tx.first + long(i), row, c);
                    const int mid = tx.w.empty() ? 0 : clip_shift(hsum);
                    vsum += fixed(ty.w[j]) * mid;
                }
                res[c] = ty.w.empty() ? 0 : clip_shift(vsum);
            }
            if (alpha) {
                const int a = res[s.ch - 1];
                if (a != 0)
                    for (long c = 0; c + 1 < s.ch; ++c) res[c] = std::min(255, int(std::trunc(res[c] * 255.0 / a)));
            }
            for (long c = 0; c < s.ch; ++c) o.px[(y * ow + x) * s.ch + c] = std::uint8_t(res[c]);
        }
    }
    return o;
}

// 16-bit samples (any channel count): double weights, products added in tap order,
// intermediate and result rounded half away from zero and clamped to 0..65535.
inline std::vector<std::uint16_t> resize16(const std::vector<std::uint16_t>& s, long w, long h, long ch, long ow,
                                           long oh, Kernel k, double support) {
    auto round16 = [](double v) {
        const double r = v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
        return std::uint16_t(std::clamp(r, 0.0, 65535.0));
    };
    std::vector<std::uint16_t> o(ow * oh * ch);
    for (long y = 0; y < oh; ++y) {
        const Taps ty = taps(y, h, k, support, double(h) / double(oh), 0.0, false);
        for (long x = 0; x < ow; ++x) {
            const Taps tx = taps(x, w, k, support, double(w) / double(ow), 0.0, false);
            for (long c = 0; c < ch; ++c) {
                double v = 0;
                for (std::size_t j = 0; j < ty.w.size(); ++j) {
                    double hv = 0;
                    for (std::size_t i = 0; i < tx.w.size(); ++i) {
                        const double p = tx.w[i] * double(s[((ty.first + long(j)) * w + tx.first + long(i)) * ch + c]);
                        hv = hv + p;
                    }
                    const double p = ty.w[j] * double(round16(hv));
                    v = v + p;
                }
                o[(y * ow + x) * ch + c] = round16(v);
            }
        }
    }
    return o;
}

// "F" resize, horizontal first: the horizontal sums add the products of whole
// groups of 16 taps rounded one by one and fuse the others; the vertical sums fuse
// every tap.
inline std::vector<float> resize_f(const std::vector<float>& s, long w, long h, long ow, long oh, Kernel k,
                                   double support, bool skip_h, bool skip_v) {
    std::vector<float> mid(ow * h);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < ow; ++x) {
            if (skip_h) {
                mid[y * ow + x] = s[y * w + x];
                continue;
            }
            const Taps t = taps(x, w, k, support, double(w) / double(ow), 0.0, false);
            const std::size_t n = t.w.size();
            const std::size_t plain = n - n % 16;
            double acc = 0;
            for (std::size_t i = 0; i < n; ++i) {
                const double v = s[y * w + t.first + long(i)];
                if (i < plain) {
                    const double p = t.w[i] * v;
                    acc = acc + p;
                } else {
                    acc = std::fma(t.w[i], v, acc);
                }
            }
            mid[y * ow + x] = float(acc);
        }
    if (skip_v) return mid;
    std::vector<float> o(ow * oh);
    for (long y = 0; y < oh; ++y) {
        const Taps t = taps(y, h, k, support, double(h) / double(oh), 0.0, false);
        for (long x = 0; x < ow; ++x) {
            double acc = 0;
            for (std::size_t j = 0; j < t.w.size(); ++j) acc = std::fma(t.w[j], double(mid[(t.first + long(j)) * ow + x]), acc);
            o[y * ow + x] = float(acc);
        }
    }
    return o;
}

// "I" resize: fused sums, each pass rounded half away from zero and clamped to i32.
inline std::vector<std::int32_t> resize_i(const std::vector<std::int32_t>& s, long w, long h, long ow, long oh,
                                          Kernel k, double support, double box_w, double box_h) {
    auto r32 = [](double v) {
        if (std::isnan(v)) return std::int32_t(0);
        const double r = v < 0 ? std::trunc(v - 0.5) : std::trunc(v + 0.5);
        return std::int32_t(std::clamp(r, -2147483648.0, 2147483647.0));
    };
    std::vector<std::int32_t> mid(ow * h), o(ow * oh);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < ow; ++x) {
            const Taps t = taps(x, w, k, support, box_w / double(ow), 0.0, false);
            double acc = 0;
            for (std::size_t i = 0; i < t.w.size(); ++i) acc = std::fma(t.w[i], double(s[y * w + t.first + long(i)]), acc);
            mid[y * ow + x] = r32(acc);
        }
    for (long y = 0; y < oh; ++y) {
        const Taps t = taps(y, h, k, support, box_h / double(oh), 0.0, false);
        for (long x = 0; x < ow; ++x) {
            double acc = 0;
            for (std::size_t j = 0; j < t.w.size(); ++j) acc = std::fma(t.w[j], double(mid[(t.first + long(j)) * ow + x]), acc);
            o[y * ow + x] = r32(acc);
        }
    }
    return o;
}

// 8-bit box average: ((sum + n/2) * floor(2^32 / (256 n))) >> 24 for boxes of up to
// 65,536 pixels, (sum + n/2) / n for larger ones.
inline int box_average(unsigned long long sum, unsigned long long n) {
    if (n > 65536) return int((sum + n / 2) / n);
    const unsigned long long mult = (1ULL << 32) / (256 * n);
    return int((((sum + n / 2) * mult) >> 24) & 255);
}

// Reduce by (fx, fy): each output pixel the average of its box, colour premultiplied
// by alpha when `alpha`.
inline Img8 reduce8(const Img8& s, long fx, long fy, bool alpha) {
    const long ow = (s.w + fx - 1) / fx, oh = (s.h + fy - 1) / fy;
    Img8 o{ow, oh, s.ch, std::vector<std::uint8_t>(ow * oh * s.ch)};
    for (long oy = 0; oy < oh; ++oy)
        for (long ox = 0; ox < ow; ++ox) {
            unsigned long long sum[4] = {0, 0, 0, 0}, n = 0;
            for (long y = oy * fy; y < std::min(s.h, oy * fy + fy); ++y)
                for (long x = ox * fx; x < std::min(s.w, ox * fx + fx); ++x) {
                    ++n;
                    for (long c = 0; c < s.ch; ++c) {
                        int v = s.at(x, y, c);
                        if (alpha && c + 1 < s.ch) v = (v * s.at(x, y, s.ch - 1) + 127) / 255;
                        sum[c] += v;
                    }
                }
            int res[4];
            for (long c = 0; c < s.ch; ++c) res[c] = box_average(sum[c], n);
            if (alpha && res[s.ch - 1] != 0)
                for (long c = 0; c + 1 < s.ch; ++c) res[c] = std::min(255, res[c] * 255 / res[s.ch - 1]);
            for (long c = 0; c < s.ch; ++c) o.px[(oy * ow + ox) * s.ch + c] = std::uint8_t(res[c]);
        }
    return o;
}

// "I" / "F" reduce by (fx, fy) of w x h words: each box on its own. A whole box
// adds, for each pair of rows, the group ((p(x+1, y) + p(x, y)) + p(x, y+1)) +
// p(x+1, y+1) of each pair of columns in the sample type (wrapping i32; f32 where
// two NaNs meet keeping the left operand's, made quiet) to a f64 sum from 0 (where
// two NaNs meet, the sum's), then for an odd width p(last, y+1) + p(last, y); for
// an odd height the last row's p(x+1) + p(x) pairs and its last sample. A box cut
// by an edge adds its samples one by one. "F": (1 / area) x sum to f32; "I":
// sum / area rounded half away from zero, saturated.
template <typename T>
T keep_nan_add(T keep, T other) {
    if (keep != keep && other != other) {
        using Bits = std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>;
        Bits b;
        std::memcpy(&b, &keep, sizeof b);
        b |= Bits{1} << (sizeof(T) == 4 ? 22 : 51);
        std::memcpy(&keep, &b, sizeof b);
        return keep;
    }
    return keep + other;
}

inline std::vector<std::uint32_t> reduce_words(const std::vector<std::uint32_t>& s, long w, long h, long fx, long fy,
                                               bool integer) {
    const long ow = (w + fx - 1) / fx, oh = (h + fy - 1) / fy;
    std::vector<std::uint32_t> o(ow * oh);
    auto f = [&](long x, long y) {
        float v;
        std::memcpy(&v, &s[y * w + x], 4);
        return v;
    };
    auto i = [&](long x, long y) { return s[y * w + x]; };  // i32 bits, added modulo 2^32
    auto as_double = [&](std::uint32_t u) {
        if (integer) return double(std::int32_t(u));
        float v;
        std::memcpy(&v, &u, 4);
        return double(v);
    };
    // The samples of a group added in the order given, the running sum kept (so
    // the first sample's NaN where the first two are NaN).
    auto group = [&](std::initializer_list<std::pair<long, long>> at) {
        if (integer) {
            std::uint32_t sum = 0;
            for (auto [x, y] : at) sum += i(x, y);
            return sum;
        }
        auto it = at.begin();
        float sum = f(it->first, it->second);
        for (++it; it != at.end(); ++it) sum = keep_nan_add(sum, f(it->first, it->second));
        std::uint32_t u;
        std::memcpy(&u, &sum, 4);
        return u;
    };
    for (long oy = 0; oy < oh; ++oy)
        for (long ox = 0; ox < ow; ++ox) {
            const long x0 = ox * fx, y0 = oy * fy;
            const long bw = std::min(fx, w - x0), bh = std::min(fy, h - y0);
            double ss = 0.0;
            if (bw == fx && bh == fy) {
                long y = 0;
                for (; y + 1 < bh; y += 2) {
                    long x = 0;
                    for (; x + 1 < bw; x += 2)
                        ss = keep_nan_add(ss, as_double(group({{x0 + x + 1, y0 + y}, {x0 + x, y0 + y},
                                                               {x0 + x, y0 + y + 1}, {x0 + x + 1, y0 + y + 1}})));
                    if (x < bw) ss = keep_nan_add(ss, as_double(group({{x0 + x, y0 + y + 1}, {x0 + x, y0 + y}})));
                }
                if (y < bh) {
                    long x = 0;
                    for (; x + 1 < bw; x += 2)
                        ss = keep_nan_add(ss, as_double(group({{x0 + x + 1, y0 + y}, {x0 + x, y0 + y}})));
                    if (x < bw) ss = keep_nan_add(ss, as_double(i(x0 + x, y0 + y)));
                }
            } else {
                for (long y = 0; y < bh; ++y)
                    for (long x = 0; x < bw; ++x) ss = keep_nan_add(ss, as_double(i(x0 + x, y0 + y)));
            }
            const double area = double(bw * bh);
            std::uint32_t word;
            if (integer) {
                const double q = ss / area;
                const double r = q < 0.0 ? std::trunc(q - 0.5) : std::trunc(q + 0.5);
                word = std::uint32_t(std::int32_t(std::clamp(r, -2147483648.0, 2147483647.0)));
            } else {
                const float v = float((1.0 / area) * ss);
                std::memcpy(&word, &v, 4);
            }
            o[oy * ow + ox] = word;
        }
    return o;
}

// 16-bit reduce of w x h pixels of ch samples: each channel's box sum s of n
// samples gives (s + n / 2) / n.
inline std::vector<std::uint16_t> reduce16(const std::vector<std::uint16_t>& s, long w, long h, long ch, long fx,
                                           long fy) {
    const long ow = (w + fx - 1) / fx, oh = (h + fy - 1) / fy;
    std::vector<std::uint16_t> o(ow * oh * ch);
    for (long oy = 0; oy < oh; ++oy)
        for (long ox = 0; ox < ow; ++ox)
            for (long c = 0; c < ch; ++c) {
                unsigned long long sum = 0, n = 0;
                for (long y = oy * fy; y < std::min(h, oy * fy + fy); ++y)
                    for (long x = ox * fx; x < std::min(w, ox * fx + fx); ++x, ++n) sum += s[(y * w + x) * ch + c];
                o[(oy * ow + ox) * ch + c] = std::uint16_t((sum + n / 2) / n);
            }
    return o;
}

}  // namespace naive
