#include "vellum/compute/pool_simd/ops/kernels/resample_tables.hpp"

#include <algorithm>

#include "vellum/ops/resize/fixed_point.hpp"
#include "vellum/ops/resize/halving.hpp"
#include "vellum/ops/resize/periodic_taps.hpp"
#include "vellum/ops/resize/small_weights.hpp"

namespace vellum::compute::pool_simd::ops::kernels {

namespace {

using vellum::ops::vlm_resize::FilterCoeffs;

// Whether window i of `c` is the exact bilinear halving, by the CPU's check.
bool bilinear_window(const FilterCoeffs& c, std::size_t i) {
    if (c.tap_count[i] != 4) return false;
    std::int32_t w[4];
    for (std::size_t k = 0; k < 4; ++k) w[k] = static_cast<std::int32_t>(c.weights[c.weight_offset[i] + k]);
    const auto sw = vellum::ops::resize::small_weights::of(w, 4);
    return sw && vellum::ops::resize::halving::is_halving(*sw);
}

struct Parts {
    std::int16_t a;
    std::int16_t b;
};

// w = a x 2^9 + b, 0 <= b < 2^9 (w is below 2^31 / 255 in magnitude).
Parts split(std::int64_t w) {
    const std::int64_t b = w & ((std::int64_t{1} << WEIGHT_SPLIT) - 1);
    return {static_cast<std::int16_t>((w - b) >> WEIGHT_SPLIT), static_cast<std::int16_t>(b)};
}

std::uint32_t pack(std::int16_t lo, std::int16_t hi) {
    return static_cast<std::uint32_t>(static_cast<std::uint16_t>(lo)) |
           (static_cast<std::uint32_t>(static_cast<std::uint16_t>(hi)) << 16);
}

// The four-output blocks of grey rows: taken where every window of the block has
// at most 4 taps and all of them lie within 16 bytes from the block's first tap.
void add_blocks(const FilterCoeffs& c, HorizontalTable& t) {
    const std::size_t blocks = c.xmin.size() / 4;
    t.block_ok.assign(blocks, 0);
    t.block_base.assign(blocks, 0);
    t.block_shuffle.assign(16 * blocks, 0xFF);
    t.block_weights.assign(32 * blocks, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t base = UINT64_MAX, end = 0;
        bool ok = true;
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t i = 4 * b + j;
            const std::uint64_t n = c.tap_count[i];
            if (n > 4) ok = false;
            if (n == 0) continue;
            base = std::min(base, c.xmin[i]);
            end = std::max(end, c.xmin[i] + n);
        }
        if (base == UINT64_MAX) base = end = 0;  // no taps at all: zero outputs
        if (!ok || end - base > 16) continue;
        t.block_ok[b] = 1;
        t.block_base[b] = base;
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t i = 4 * b + j;
            for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
                t.block_shuffle[16 * b + 4 * j + k] = static_cast<std::uint8_t>(c.xmin[i] - base + k);
                const Parts p = split(c.weights[c.weight_offset[i] + k]);
                // High parts: outputs 0-1 in [0, 8), 2-3 in [8, 16); low parts 16 later.
                t.block_weights[32 * b + 4 * j + k] = p.a;
                t.block_weights[32 * b + 16 + 4 * j + k] = p.b;
            }
        }
    }
}

// The eight-output blocks of grey rows: taken where every window of the block
// has at most 2 taps and all of them lie within 16 bytes from the block's first
// tap. Kept only when some block qualifies.
void add_blocks8(const FilterCoeffs& c, HorizontalTable& t) {
    const std::size_t blocks = c.xmin.size() / 8;
    std::vector<std::uint8_t> ok(blocks, 0);
    std::vector<std::uint64_t> bases(blocks, 0);
    std::vector<std::uint8_t> shuffle(16 * blocks, 0xFF);
    std::vector<std::int16_t> weights(32 * blocks, 0);
    bool any = false;
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t base = UINT64_MAX, end = 0;
        bool fits = true;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::size_t i = 8 * b + j;
            const std::uint64_t n = c.tap_count[i];
            if (n > 2) fits = false;
            if (n == 0) continue;
            base = std::min(base, c.xmin[i]);
            end = std::max(end, c.xmin[i] + n);
        }
        if (base == UINT64_MAX) base = end = 0;
        if (!fits || end - base > 16) continue;
        ok[b] = 1;
        any = true;
        bases[b] = base;
        for (std::size_t j = 0; j < 8; ++j) {
            const std::size_t i = 8 * b + j;
            for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
                shuffle[16 * b + 2 * j + k] = static_cast<std::uint8_t>(c.xmin[i] - base + k);
                const Parts p = split(c.weights[c.weight_offset[i] + k]);
                weights[32 * b + 2 * j + k] = p.a;
                weights[32 * b + 16 + 2 * j + k] = p.b;
            }
        }
    }
    if (!any) return;
    t.block8_ok = std::move(ok);
    t.block8_base = std::move(bases);
    t.block8_shuffle = std::move(shuffle);
    t.block8_weights = std::move(weights);
}

// The two-output blocks of 3- and 4-byte rows: taken where both windows have at
// most 2 taps and all of them lie within 16 bytes from the block's first tap.
void add_pair_blocks(const FilterCoeffs& c, HorizontalTable& t, std::size_t ch) {
    const std::size_t blocks = c.xmin.size() / 2;
    t.block_ok.assign(blocks, 0);
    t.block_base.assign(blocks, 0);
    t.block_shuffle.assign(16 * blocks, 0xFF);
    t.block_weights.assign(32 * blocks, 0);
    for (std::size_t b = 0; b < blocks; ++b) {
        std::uint64_t base = UINT64_MAX, end = 0;
        bool ok = true;
        for (std::size_t j = 0; j < 2; ++j) {
            const std::uint64_t n = c.tap_count[2 * b + j];
            if (n > 2) ok = false;
            if (n == 0) continue;
            base = std::min(base, c.xmin[2 * b + j]);
            end = std::max(end, c.xmin[2 * b + j] + n);
        }
        if (base == UINT64_MAX) base = end = 0;
        if (!ok || (end - base) * ch > 16) continue;
        t.block_ok[b] = 1;
        t.block_base[b] = base;
        for (std::size_t j = 0; j < 2; ++j) {
            const std::size_t i = 2 * b + j;
            for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
                const Parts p = split(c.weights[c.weight_offset[i] + k]);
                for (std::size_t ch_i = 0; ch_i < ch; ++ch_i) {
                    t.block_shuffle[16 * b + 8 * j + 2 * ch_i + k] =
                        static_cast<std::uint8_t>((c.xmin[i] - base + k) * ch + ch_i);
                }
                for (std::size_t lane = 0; lane < 4; ++lane) {
                    t.block_weights[32 * b + 8 * j + 2 * lane + k] = p.a;
                    t.block_weights[32 * b + 16 + 8 * j + 2 * lane + k] = p.b;
                }
            }
        }
    }
}

// Windows long enough that spreading each row into planes once costs less than
// lining up every window's taps with byte shuffles (measured on 4928-pixel rows
// shrunk to 852): 8 taps or more on average for one and two channels, 16 for
// three; four-channel rows stay with the groups (their 16-byte loads hold whole
// pixels already).
bool planar_pays(const FilterCoeffs& c, std::size_t channels) {
    if (channels > 3 || c.tap_count.empty()) return false;
    std::uint64_t taps = 0;
    for (const std::uint64_t n : c.tap_count) taps += n;
    return taps >= (channels == 3 ? 16 : 8) * c.tap_count.size();
}

void add_planar(const FilterCoeffs& c, HorizontalTable& t) {
    const std::size_t n = c.xmin.size();
    t.planar_groups.resize(n);
    t.planar_offset.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t taps = c.tap_count[i], groups = (taps + 7) / 8;
        t.planar_groups[i] = groups;
        t.planar_offset[i] = t.planar_weights.size();
        if (taps == 0) t.first[i] = 0;  // nothing is read
        for (std::uint64_t g = 0; g < groups; ++g)
            for (const bool high : {true, false})
                for (std::uint64_t k = 8 * g; k < 8 * g + 8; ++k) {
                    const Parts p = k < taps ? split(c.weights[c.weight_offset[i] + k]) : Parts{0, 0};
                    t.planar_weights.push_back(high ? p.a : p.b);
                }
    }
}

// Whether every output i's taps of non-zero weight are exactly pixels 2i and
// 2i + 1 at 2^21 each (a 2:1 box shrink). Its sum (2^21 (p + q) + 2^21) >> 22 is
// then the rounded mean (p + q + 1) >> 1, which needs no clamping.
bool halves(const FilterCoeffs& c) {
    constexpr std::int64_t HALF = std::int64_t{1} << 21;
    if (c.xmin.empty()) return false;
    for (std::size_t i = 0; i < c.xmin.size(); ++i) {
        int found = 0;
        for (std::uint64_t k = 0; k < c.tap_count[i]; ++k) {
            const std::int64_t w = c.weights[c.weight_offset[i] + k];
            if (w == 0) continue;
            const std::uint64_t at = c.xmin[i] + k;
            if (w != HALF || (at != 2 * i && at != 2 * i + 1)) return false;
            ++found;
        }
        if (found != 2) return false;
    }
    return true;
}

}  // namespace

bool pairs_halve(const FilterCoeffs& c) { return halves(c); }

bool table_usable(const FilterCoeffs& c, std::uint32_t in_size) {
    const std::size_t n = c.xmin.size();
    if (c.tap_count.size() != n || c.weight_offset.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t t = c.tap_count[i];
        if (t == 0) continue;
        if (t > MAX_TAPS || c.xmin[i] > in_size || t > in_size - c.xmin[i]) return false;
        if (c.weight_offset[i] > c.weights.size() || t > c.weights.size() - c.weight_offset[i]) return false;
    }
    // Every weight is then below 2^31 / 255 in magnitude, so its high part
    // (below 2^31 / 255 / 2^9 = 16,448) fits 16 bits.
    return vellum::ops::resize::fixed_point::fits_i32(c);
}

std::optional<HorizontalTable> horizontal_table(const FilterCoeffs& c, std::uint32_t in_size, std::size_t channels) {
    if (channels < 1 || channels > 4 || !table_usable(c, in_size)) return std::nullopt;
    const std::size_t n = c.xmin.size();
    const std::size_t g_taps = group_taps(channels);
    HorizontalTable t;
    t.first = c.xmin;
    t.groups.resize(n);
    t.offset.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t taps = c.tap_count[i];
        const std::uint64_t groups = (taps + g_taps - 1) / g_taps;
        t.groups[i] = groups;
        t.offset[i] = t.weights.size();
        auto part = [&](std::uint64_t k, bool high) -> std::int16_t {
            if (k >= taps) return 0;
            const Parts p = split(c.weights[c.weight_offset[i] + k]);
            return high ? p.a : p.b;
        };
        for (std::uint64_t g = 0; g < groups; ++g) {
            const std::uint64_t k0 = g * g_taps;
            for (const bool high : {true, false}) {
                if (channels == 1) {
                    for (std::uint64_t k = 0; k < 16; ++k) t.weights.push_back(part(k0 + k, high));
                } else if (channels == 2) {
                    for (std::uint64_t pair = 0; pair < 4; ++pair)
                        for (int r = 0; r < 2; ++r) {
                            t.weights.push_back(part(k0 + 2 * pair, high));
                            t.weights.push_back(part(k0 + 2 * pair + 1, high));
                        }
                    // (a0 a1 a0 a1 a2 a3 a2 a3 | a4 a5 a4 a5 a6 a7 a6 a7)
                } else {
                    for (std::uint64_t pair = 0; pair < 2; ++pair)
                        for (int r = 0; r < 4; ++r) {
                            t.weights.push_back(part(k0 + 2 * pair, high));
                            t.weights.push_back(part(k0 + 2 * pair + 1, high));
                        }
                }
            }
        }
    }
    if (channels == 1) {
        add_blocks(c, t);
        add_blocks8(c, t);
    }
    if (channels >= 3) add_pair_blocks(c, t, channels);
    if (planar_pays(c, channels)) add_planar(c, t);
    t.halving = halves(c);
    if (const auto run = vellum::ops::resize::periodic_taps::find_run(c);
        run && run->step == 2 && bilinear_window(c, run->x0)) {
        t.bilinear_x0 = run->x0;
        t.bilinear_x1 = run->x1;
        t.bilinear_first = c.xmin[run->x0];
    }
    return t;
}

std::optional<VerticalTable> vertical_table(const FilterCoeffs& c, std::uint32_t in_size) {
    if (!table_usable(c, in_size)) return std::nullopt;
    const std::size_t n = c.xmin.size();
    VerticalTable t;
    t.halving = halves(c);
    for (std::size_t i = 0; i < n; ++i)
        if (bilinear_window(c, i)) {
            t.bilinear.resize(n);
            t.bilinear[i] = 1;
        }
    t.offset.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t taps = c.tap_count[i];
        t.offset[i] = t.pairs.size();
        for (std::uint64_t k = 0; k < taps; k += 2) {
            const Parts p0 = split(c.weights[c.weight_offset[i] + k]);
            const Parts p1 = k + 1 < taps ? split(c.weights[c.weight_offset[i] + k + 1]) : Parts{0, 0};
            t.pairs.push_back(pack(p0.a, p1.a));
            t.pairs.push_back(pack(p0.b, p1.b));
        }
    }
    return t;
}

}  // namespace vellum::compute::pool_simd::ops::kernels
