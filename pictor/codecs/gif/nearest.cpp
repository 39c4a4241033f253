#include "pictor/codecs/gif/nearest.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <numeric>

#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::nearest {

using error::CodecError;
using error::check_cancelled;
using median_cut::Rgb;

namespace {

std::uint32_t distance(const std::uint8_t* x, const std::uint8_t* y) {
    std::uint32_t d = 0;
    for (int c = 0; c < 3; ++c) {
        const int diff = int{x[c]} - int{y[c]};
        d += static_cast<std::uint32_t>(diff * diff);
    }
    return d;
}

std::expected<void, CodecError> tick_every_1024(std::uint64_t i, const WorkBudgetToken* token) {
    if (token && i != 0 && i % 1024 == 0) return check_cancelled(token);
    return {};
}

}  // namespace

NearestHistogram::NearestHistogram()
    : slots_(static_cast<std::uint32_t*>(std::calloc(std::size_t{1} << 24, sizeof(std::uint32_t)))) {
    if (!slots_) throw std::bad_alloc();
}

void NearestHistogram::record(Rgb colour) {
    std::uint32_t& slot = slots_.get()[key(colour)];
    if (slot != 0) {
        counts[slot - 1] = numeric::saturating_add<std::uint32_t>(counts[slot - 1], 1);
        return;
    }
    colours.push_back(colour);
    counts.push_back(1);
    slot = static_cast<std::uint32_t>(colours.size());
}

void record_rgb_nearest_color(NearestHistogram& histogram, Rgb colour) { histogram.record(colour); }

std::expected<NearestResult, CodecError> quantize_rgb_nearest(std::span<const std::uint8_t> rgb,
                                                              const WorkBudgetToken* token) {
    const std::size_t pixels = rgb.size() / 3;
    const auto colour_at = [&](std::size_t i) {
        const std::uint8_t* p = rgb.data() + 3 * i;
        return Rgb{p[0], p[1], p[2]};
    };

    NearestHistogram histogram;
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        histogram.record(colour_at(i));
    }
    const std::size_t n = histogram.colours.size();
    PICTOR_TRY_ASSIGN(const auto leaves, median_cut::vellum_median_cut_leaves(
                                             histogram.colours, histogram.counts, std::min<std::size_t>(n, 256), token));

    // Entries: each box's count-weighted mean, rounded half up.
    const std::size_t entries = leaves.size();
    std::vector<std::uint8_t> palette(3 * entries);
    std::vector<std::uint8_t> box(n, 0);
    for (std::size_t i = 0; i < entries; ++i) {
        std::array<std::uint64_t, 3> sum{};
        std::uint64_t weight = 0;
        for (const std::uint32_t c : leaves[i]) {
            const std::uint64_t count = histogram.counts[c];
            for (int ch = 0; ch < 3; ++ch) {
                sum[ch] = numeric::saturating_add(sum[ch], numeric::saturating_mul(count, std::uint64_t{histogram.colours[c][ch]}));
            }
            weight = numeric::saturating_add(weight, count);
            box[c] = static_cast<std::uint8_t>(i);
        }
        for (int ch = 0; ch < 3; ++ch) {
            palette[3 * i + ch] =
                weight == 0 ? 0 : static_cast<std::uint8_t>(numeric::saturating_add(sum[ch], weight / 2) / weight);
        }
    }

    // Every entry's neighbours in order of (distance, entry number), built once per palette
    // rather than once per colour: the order depends on the entries only.
    std::vector<std::uint8_t> order(entries * entries);
    std::vector<std::uint32_t> order_distance(entries * entries);
    for (std::size_t y = 0; y < entries; ++y) {
        std::uint8_t* row = order.data() + y * entries;
        std::iota(row, row + entries, std::uint8_t{0});
        const auto d_to_y = [&](std::size_t k) { return distance(&palette[3 * k], &palette[3 * y]); };
        std::sort(row, row + entries, [&](std::uint8_t a, std::uint8_t b) {
            const std::uint32_t da = d_to_y(a), db = d_to_y(b);
            return da != db ? da < db : a < b;
        });
        for (std::size_t k = 0; k < entries; ++k) order_distance[y * entries + k] = d_to_y(row[k]);
    }

    // The nearest entry of each distinct colour: a candidate must be strictly nearer than the
    // best so far, and entries further than 4 x (distance to the own entry) from the own entry
    // cannot be nearer (triangle inequality on the squared distances' roots), so the walk stops.
    std::vector<std::uint8_t> choice(n, 0);
    std::uint64_t tests = 0;
    for (std::size_t c = 0; c < n; ++c) {
        PICTOR_TRY(tick_every_1024(c, token));
        const std::uint8_t* colour = histogram.colours[c].data();
        const std::size_t y = box[c];
        std::uint8_t best = static_cast<std::uint8_t>(y);
        std::uint32_t best_d = distance(&palette[3 * y], colour);
        const std::uint64_t limit = 4 * std::uint64_t{best_d};
        for (std::size_t k = 0; k < entries; ++k) {
            PICTOR_TRY(tick_every_1024(++tests, token));
            if (order_distance[y * entries + k] > limit) break;
            const std::uint8_t e = order[y * entries + k];
            const std::uint32_t d = distance(&palette[3 * e], colour);
            if (d < best_d) {
                best = e;
                best_d = d;
            }
        }
        choice[c] = best;
    }

    // Compaction: the chosen entries in ascending order.
    std::array<bool, 256> used{};
    for (const std::uint8_t e : choice) used[e] = true;
    std::array<std::uint8_t, 256> remap{};
    NearestResult out;
    for (std::size_t e = 0; e < entries; ++e) {
        if (!used[e]) continue;
        remap[e] = static_cast<std::uint8_t>(out.palette.size() / 3);
        out.palette.insert(out.palette.end(), palette.begin() + 3 * e, palette.begin() + 3 * e + 3);
    }
    for (std::uint8_t& e : choice) e = remap[e];

    out.indices.resize(pixels);
    Rgb last{};
    std::uint8_t last_index = 0;
    bool have_last = false;
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        const Rgb colour = colour_at(i);
        if (!have_last || colour != last) {
            last = colour;
            last_index = choice[histogram.position(colour)];
            have_last = true;
        }
        out.indices[i] = last_index;
    }
    return out;
}

}  // namespace pictor::codecs::gif::nearest
