// Maximum-coverage quantiser and k-means refinement: see max_coverage.hpp.
#include "vellum/ops/quantize/max_coverage.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vellum/numeric.hpp"
#include "vellum/ops/quantize/neighbours.hpp"

namespace vellum::ops::quantize {
namespace {

constexpr std::uint32_t INITIAL_SIZE = 11;

bool admissible(std::uint32_t v) {
    switch (v % 16) {
        case 1: case 3: case 7: case 9: case 11: case 13: return true;
        default: return false;
    }
}

// floor(sum / n + 0.5) in double, truncated and limited to 0..255.
std::uint8_t mean_channel(std::uint64_t sum, std::uint64_t n) {
    const double v = std::floor(static_cast<double>(sum) / static_cast<double>(n) + 0.5);
    return numeric::saturating_cast<std::uint8_t>(v);
}

void update_palette(std::vector<std::uint8_t>& palette, const std::vector<std::uint64_t>& counts,
                    const std::vector<std::uint64_t>& sums) {
    const std::size_t k = palette.size() / 3;
    for (std::size_t e = 0; e < k; ++e) {
        const std::uint64_t n = std::max<std::uint64_t>(counts[e], 1);
        for (int c = 0; c < 3; ++c) palette[3 * e + c] = counts[e] == 0 ? 0 : mean_channel(sums[3 * e + c], n);
    }
}

}  // namespace

MaxCoverageHash::MaxCoverageHash(std::span<const std::uint8_t> pixels) : pixels_(pixels), chains_(INITIAL_SIZE) {}

int MaxCoverageHash::compare(std::uint32_t a, std::uint32_t b) const {
    const int c = std::memcmp(&pixels_[3 * std::size_t{a}], &pixels_[3 * std::size_t{b}], 3);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

std::uint32_t MaxCoverageHash::chain_of(std::uint32_t key, std::size_t size) const {
    const std::uint8_t* p = &pixels_[3 * std::size_t{key}];
    const std::uint32_t h = (std::uint32_t{p[0]} * 463u) ^ (std::uint32_t{p[1]} * 2577664u) ^
                            (std::uint32_t{p[2]} * 4259643392u);
    return static_cast<std::uint32_t>(h % size);
}

std::optional<std::uint32_t> MaxCoverageHash::lookup(std::uint32_t key) const {
    for (const Entry& e : chains_[chain_of(key, chains_.size())]) {
        const int c = compare(e.first, key);
        if (c == 0) return e.second;
        if (c > 0) break;
    }
    return std::nullopt;
}

void MaxCoverageHash::place(std::uint32_t key, std::uint32_t value) {
    auto& chain = chains_[chain_of(key, chains_.size())];
    auto it = chain.begin();
    for (; it != chain.end(); ++it) {
        const int c = compare(it->first, key);
        if (c == 0) {
            it->second = value;
            return;
        }
        if (c > 0) break;
    }
    chain.insert(it, Entry{key, value});
    ++count_;
}

void MaxCoverageHash::insert(std::uint32_t key, std::uint32_t value) {
    const std::uint32_t before = count_;
    place(key, value);
    if (count_ == before) return;
    const std::uint64_t n = count_;
    const std::uint64_t s = chains_.size();
    std::uint64_t candidate = 0;
    if (3 * n < s) {
        for (std::uint64_t v = s / 2 - 1; v > 1; --v)
            if (admissible(static_cast<std::uint32_t>(v))) {
                candidate = v;
                break;
            }
    } else if (n > 3 * s) {
        candidate = 2 * s + 1;
        while (!admissible(static_cast<std::uint32_t>(candidate))) ++candidate;
    }
    if (candidate < INITIAL_SIZE || candidate == s) return;
    std::vector<std::vector<Entry>> old = std::move(chains_);
    chains_.assign(static_cast<std::size_t>(candidate), {});
    count_ = 0;
    for (const auto& chain : old)
        for (const Entry& e : chain) place(e.first, e.second);
}

MaxCoverageResult maxcoverage_quantize_rgb(std::span<const std::uint8_t> rgb, std::uint32_t colors,
                                           std::uint32_t kmeans) {
    const std::size_t n = rgb.size() / 3;
    const std::size_t k_size = colors == 0 ? 1 : std::min<std::uint32_t>(colors, 256);
    MaxCoverageResult out;
    if (n == 0) {
        out.palette.assign(3, 0);
        return out;
    }
    bool uniform = true;
    for (std::size_t i = 1; i < n && uniform; ++i) uniform = std::memcmp(&rgb[3 * i], &rgb[0], 3) == 0;
    if (uniform) {
        out.indices.assign(n, 0);
        for (std::size_t i = 0; i < k_size; ++i) out.palette.insert(out.palette.end(), rgb.begin(), rgb.begin() + 3);
        return out;
    }

    // Distinct colours.
    MaxCoverageHash colours(rgb);
    for (std::size_t j = 0; j < n; ++j)
        if (!colours.lookup(static_cast<std::uint32_t>(j))) colours.insert(static_cast<std::uint32_t>(j), UINT32_MAX);

    // Mean colour.
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::size_t j = 0; j < n; ++j)
        for (int c = 0; c < 3; ++c) sum[c] += rgb[3 * j + c];
    std::uint8_t reference[3];
    for (int c = 0; c < 3; ++c) reference[c] = mean_channel(sum[c], n);

    // Farthest-point selection in the table's visiting order.
    for (std::size_t l = 0; l < k_size; ++l) {
        std::uint32_t best = 0;
        const std::uint8_t* pick = &rgb[0];
        for (auto& chain : colours.chains()) {
            for (auto& entry : chain) {
                const std::uint8_t* colour = &rgb[3 * std::size_t{entry.first}];
                const std::uint32_t d = rgb_dist2(reference, colour);
                entry.second = l == 1 ? d : std::min(entry.second, d);
                if (entry.second > best) {
                    best = entry.second;
                    pick = colour;
                }
            }
        }
        out.palette.insert(out.palette.end(), pick, pick + 3);
        std::memcpy(reference, pick, 3);
    }

    // Mapping from entry 0, each colour searched once.
    const Neighbours nb = build_neighbours(out.palette, k_size, true);
    std::vector<std::uint32_t> indices(n, 0);
    MaxCoverageHash mapped(rgb);
    for (std::size_t j = 0; j < n; ++j) {
        const auto key = static_cast<std::uint32_t>(j);
        if (auto hit = mapped.lookup(key)) {
            indices[j] = *hit;
            continue;
        }
        indices[j] = nb.nearest_from(0, &rgb[3 * j], out.palette.data());
        mapped.insert(key, indices[j]);
    }

    if (kmeans > 0) kmeans_refine(rgb, out.palette, indices, kmeans - 1);
    out.indices.resize(n);
    for (std::size_t j = 0; j < n; ++j) out.indices[j] = static_cast<std::uint8_t>(indices[j]);
    return out;
}

void kmeans_refine(std::span<const std::uint8_t> rgb, std::vector<std::uint8_t>& palette,
                   std::vector<std::uint32_t>& indices, std::uint32_t threshold) {
    const std::size_t n = std::min(rgb.size() / 3, indices.size());
    const std::size_t k = palette.size() / 3;
    if (k == 0) return;
    std::vector<std::uint64_t> counts(k, 0), sums(3 * k, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t e = indices[i];
        if (e >= k) continue;
        ++counts[e];
        for (int c = 0; c < 3; ++c) sums[3 * e + c] += rgb[3 * i + c];
    }
    update_palette(palette, counts, sums);
    Neighbours nb = build_neighbours(palette, k, true);

    for (std::uint32_t pass = 1;; ++pass) {
        MaxCoverageHash seen(rgb);
        std::uint64_t changes = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const auto key = static_cast<std::uint32_t>(i);
            const std::uint32_t cur = indices[i];
            std::uint32_t next;
            if (auto hit = seen.lookup(key)) {
                next = *hit;
            } else {
                next = cur < k ? nb.nearest_from(cur, &rgb[3 * i], palette.data()) : cur;
                seen.insert(key, next);
            }
            if (next == cur) continue;
            // An index from outside the palette has no sums to leave.
            if (next < k) {
                ++counts[next];
                for (int c = 0; c < 3; ++c) sums[3 * next + c] += rgb[3 * i + c];
            }
            if (cur < k) {
                --counts[cur];
                for (int c = 0; c < 3; ++c) sums[3 * cur + c] -= rgb[3 * i + c];
            }
            indices[i] = next;
            ++changes;
        }
        if (changes <= threshold || pass >= KMEANS_MAX_PASSES) break;
        update_palette(palette, counts, sums);
        resort_neighbours(nb, palette);
    }
}

}  // namespace vellum::ops::quantize
