// Maximum-coverage quantiser and k-means refinement: see max_coverage.hpp.
#include "vellum/ops/quantize/max_coverage.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/numeric.hpp"
#include "vellum/ops/quantize/colour_cache.hpp"
#include "vellum/ops/quantize/neighbours.hpp"

namespace vellum::ops::quantize {
namespace {

// With at most 33 distinct colours (3 x 11) the chain count stays at this value;
// maxcoverage_chain_count grows it from here.
constexpr std::uint32_t INITIAL_SIZE = 11;

// A table size is accepted only when its remainder mod 16 is 1, 3, 7, 9, 11 or 13; growth steps
// over every other size.
bool admissible(std::uint32_t v) {
    switch (v % 16) {
        case 1: case 3: case 7: case 9: case 11: case 13: return true;
        default: return false;
    }
}

// floor(sum / n + 0.5) in double, truncated and limited to 0..255.
std::uint8_t mean_channel(std::uint64_t sum, std::uint64_t n) {
    // n must be nonzero: callers pass either a pixel count above zero or a count raised to at
    // least 1.
    const double v = std::floor(static_cast<double>(sum) / static_cast<double>(n) + 0.5);
    return numeric::saturating_cast<std::uint8_t>(v);
}

void update_palette(std::vector<std::uint8_t>& palette, const std::vector<std::uint64_t>& counts,
                    const std::vector<std::uint64_t>& sums) {
    const std::size_t k = palette.size() / 3;
    for (std::size_t e = 0; e < k; ++e) {
        // Raising n to 1 only keeps the division defined; an entry with no pixels becomes black
        // (0, 0, 0) whatever its sums.
        const std::uint64_t n = std::max<std::uint64_t>(counts[e], 1);
        for (int c = 0; c < 3; ++c) palette[3 * e + c] = counts[e] == 0 ? 0 : mean_channel(sums[3 * e + c], n);
    }
}

}  // namespace

// Replays the table's growth, each step taking the first admissible value from 2 size + 1 up; for
// 40 distinct colours, 40 > 33 gives 23 (23 mod 16 = 7), and 40 <= 69 stops there.
std::uint32_t maxcoverage_chain_count(std::uint64_t distinct) {
    std::uint64_t size = INITIAL_SIZE;
    // The table grows when its count passes 3 * size; one growth at a time.
    while (distinct > 3 * size) {
        std::uint64_t v = 2 * size + 1;
        while (!admissible(static_cast<std::uint32_t>(v))) ++v;
        size = v;
    }
    return static_cast<std::uint32_t>(size);
}

std::uint32_t maxcoverage_chain_of(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint32_t chains) {
    // The products wrap modulo 2^32 before the XOR, so the chain depends only on the colour and
    // the chain count.
    const std::uint32_t h = (std::uint32_t{r} * 463u) ^ (std::uint32_t{g} * 2577664u) ^ (std::uint32_t{b} * 4259643392u);
    return h % chains;
}

std::vector<std::uint32_t> maxcoverage_visit_order(std::span<const std::uint8_t> rgb) {
    // Distinct colours in ascending order from a bit per colour.
    std::vector<std::uint64_t> seen(std::size_t{1} << 18, 0);
    // One bit per 24-bit colour across 2^18 words of 64 bits; repeated pixels set the same bit,
    // and a trailing partial pixel is ignored.
    for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) {
        const std::uint32_t c = std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
        seen[c >> 6] |= std::uint64_t{1} << (c & 63);
    }
    std::vector<std::uint32_t> colours;
    // Words are read in ascending order, and the lowest set bit first within each, so colours come
    // out ascending.
    for (std::size_t w = 0; w < seen.size(); ++w)
        for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
            colours.push_back(static_cast<std::uint32_t>(w << 6 | static_cast<unsigned>(std::countr_zero(bits))));
    // Stable bucketing by chain keeps ascending colour order inside each chain.
    const std::uint32_t chains = maxcoverage_chain_count(colours.size());
    // Counting sort: start[c + 1] counts chain c, and the prefix sums below turn start[c] into the
    // first slot of chain c.
    std::vector<std::uint32_t> start(std::size_t{chains} + 1, 0), chain_of(colours.size());
    for (std::size_t i = 0; i < colours.size(); ++i) {
        const std::uint32_t c = colours[i];
        chain_of[i] = maxcoverage_chain_of(c >> 16, (c >> 8) & 0xFF, c & 0xFF, chains);
        ++start[chain_of[i] + 1];
    }
    for (std::size_t k = 1; k < start.size(); ++k) start[k] += start[k - 1];
    std::vector<std::uint32_t> order(colours.size());
    // Advancing start[c] as each slot fills keeps colours in ascending order within their chain.
    for (std::size_t i = 0; i < colours.size(); ++i) order[start[chain_of[i]]++] = colours[i];
    return order;
}

MaxCoverageResult maxcoverage_quantize_rgb(std::span<const std::uint8_t> rgb, std::uint32_t colors,
                                           std::uint32_t kmeans) {
    const std::size_t n = rgb.size() / 3;
    // colors 0 gives one entry, and anything above 256 gives 256.
    const std::size_t k_size = colors == 0 ? 1 : std::min<std::uint32_t>(colors, 256);
    MaxCoverageResult out;
    // No pixels: one black palette entry and no indices.
    if (n == 0) {
        out.palette.assign(3, 0);
        return out;
    }
    bool uniform = true;
    for (std::size_t i = 1; i < n && uniform; ++i) uniform = std::memcmp(&rgb[3 * i], &rgb[0], 3) == 0;
    // A single colour fills all k_size entries and every pixel maps to entry 0, skipping the
    // search.
    if (uniform) {
        out.indices.assign(n, 0);
        for (std::size_t i = 0; i < k_size; ++i) out.palette.insert(out.palette.end(), rgb.begin(), rgb.begin() + 3);
        return out;
    }

    // Mean colour.
    std::uint64_t sum[3] = {0, 0, 0};
    for (std::size_t j = 0; j < n; ++j)
        for (int c = 0; c < 3; ++c) sum[c] += rgb[3 * j + c];
    std::uint8_t reference[3];
    // The rounded mean of all pixels, weighted by repetition; it only seeds the first pick.
    for (int c = 0; c < 3; ++c) reference[c] = mean_channel(sum[c], n);

    // Farthest-point selection over the distinct colours in the table's visiting
    // order (which decides ties), each with its distance to the nearest pick so far.
    const std::vector<std::uint32_t> order = maxcoverage_visit_order(rgb);
    std::vector<std::uint8_t> colour(3 * order.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        colour[3 * i] = static_cast<std::uint8_t>(order[i] >> 16);
        colour[3 * i + 1] = static_cast<std::uint8_t>(order[i] >> 8);
        colour[3 * i + 2] = static_cast<std::uint8_t>(order[i]);
    }
    std::vector<std::uint32_t> value(order.size(), UINT32_MAX);
    for (std::size_t l = 0; l < k_size; ++l) {
        std::uint32_t best = 0;
        // When every distance is 0 (all distinct colours already picked) the pick falls back to
        // the first pixel's colour, so entries repeat.
        const std::uint8_t* pick = &rgb[0];
        for (std::size_t i = 0; i < order.size(); ++i) {
            const std::uint32_t d = rgb_dist2(reference, &colour[3 * i]);
            // At l == 1 the distances to the mean are dropped, since the mean is not a palette
            // entry; from then on each colour keeps its minimum over the picks.
            value[i] = l == 1 ? d : std::min(value[i], d);
            if (value[i] > best) {
                best = value[i];
                pick = &colour[3 * i];
            }
        }
        out.palette.insert(out.palette.end(), pick, pick + 3);
        std::memcpy(reference, pick, 3);
    }

    // Mapping from entry 0, each colour searched once.
    const Neighbours nb = build_neighbours(out.palette, k_size, true);
    std::vector<std::uint32_t> indices(n, 0);
    ColourCache mapped;
    for (std::size_t j = 0; j < n; ++j) {
        const std::uint32_t key = ColourCache::pack(&rgb[3 * j]);
        if (auto hit = mapped.find(key)) {
            indices[j] = *hit;
            continue;
        }
        indices[j] = nb.nearest_from(0, &rgb[3 * j], out.palette.data());
        mapped.insert(key, indices[j]);
    }

    // kmeans - 1 becomes the change threshold: kmeans 1 runs passes until one changes nothing or
    // the pass limit is reached.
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
    // The palette first becomes the means of the colours already assigned to each entry, before
    // any reassignment.
    update_palette(palette, counts, sums);
    Neighbours nb = build_neighbours(palette, k, true);

    for (std::uint32_t pass = 1;; ++pass) {
        // A fresh cache each pass, since answers for the previous palette are stale; within a pass
        // every pixel of one colour takes the first answer found, whatever its own current index.
        ColourCache seen;
        std::uint64_t changes = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint32_t key = ColourCache::pack(&rgb[3 * i]);
            const std::uint32_t cur = indices[i];
            std::uint32_t next;
            if (auto hit = seen.find(key)) {
                next = *hit;
            } else {
                next = cur < k ? nb.nearest_from(cur, &rgb[3 * i], palette.data()) : cur;
                seen.insert(key, next);
            }
            if (next == cur) continue;
            // An index from outside the palette has no sums to leave.
            if (next < k) {
                // Counts and sums move with the pixel, so update_palette needs no rescan of the
                // image.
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
        // update_palette and resort_neighbours run only when another pass follows.
        if (changes <= threshold || pass >= KMEANS_MAX_PASSES) break;
        update_palette(palette, counts, sums);
        resort_neighbours(nb, palette);
    }
}

}  // namespace vellum::ops::quantize
