#include "pictor/codecs/gif/nearest.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <numeric>

#include "pictor/numeric.hpp"
#include "pictor/parallel.hpp"

namespace pictor::codecs::gif::nearest {

using error::CodecError;
using error::check_cancelled;
using median_cut::Rgb;

namespace {

// Pixels (or distinct colours) a parallel chunk handles: large enough that a chunk costs far
// more than handing it to a thread.
constexpr std::size_t kChunk = std::size_t{1} << 16;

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

// The palette entries and, for each entry y, all entries in order of (distance to y, entry
// number) with those distances: the order the search from y walks.
struct Neighbourhood {
    std::size_t entries = 0;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> order;
    std::vector<std::uint32_t> order_distance;

    explicit Neighbourhood(std::vector<std::uint8_t> p) : entries(p.size() / 3), palette(std::move(p)) {
        order.resize(entries * entries);
        order_distance.resize(entries * entries);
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
    }

    // The nearest entry to `colour` found from its own box's entry y: a candidate must be
    // strictly nearer than the best so far, and entries further than 4 x (distance to y) from
    // y cannot be nearer (triangle inequality on the squared distances' roots), so the walk
    // stops there. `walked` counts the entries looked at, the one that ends the walk included.
    std::uint8_t nearest(const std::uint8_t* colour, std::size_t y, std::uint64_t& walked) const {
        std::uint8_t best = static_cast<std::uint8_t>(y);
        std::uint32_t best_d = distance(&palette[3 * y], colour);
        const std::uint64_t limit = 4 * std::uint64_t{best_d};
        const std::uint8_t* row = order.data() + y * entries;
        const std::uint32_t* row_distance = order_distance.data() + y * entries;
        for (std::size_t k = 0; k < entries; ++k) {
            ++walked;
            if (row_distance[k] > limit) break;
            const std::uint32_t d = distance(&palette[3 * row[k]], colour);
            if (d < best_d) {
                best = row[k];
                best_d = d;
            }
        }
        return best;
    }
};

// The quantiser's histogram and, once the palette is chosen, its map from colour to index:
// one 32-bit count per 24-bit colour in the cube layout of pictor/colour_cube.hpp, and the colours
// in order of first appearance. Counting a pixel costs one read and write of the table, where
// a list of colours with a count each would cost a second, scattered access. The mapping then
// reuses the same memory as one index byte per colour.
class ColourTable {
public:
    ColourTable() : counts_(static_cast<std::uint32_t*>(std::calloc(colour_cube::kColours, sizeof(std::uint32_t)))) {
        if (!counts_) throw std::bad_alloc();
    }

    // Counts `n` pixels of the colour `rgb`, saturating.
    void count(const std::uint8_t* rgb, std::uint64_t n = 1) {
        const std::uint32_t key = colour_cube::key(rgb);
        std::uint32_t& count = counts_.get()[key];
        if (count == 0) keys_.push_back(key);
        count = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{count} + n, 0xFFFFFFFFu));
    }

    // The counted colours in order of first appearance, and their counts.
    void list(std::vector<Rgb>& colours, std::vector<std::uint32_t>& counts) const {
        colours.reserve(keys_.size());
        counts.reserve(keys_.size());
        for (const std::uint32_t key : keys_) {
            colours.push_back(colour_cube::colour(key));
            counts.push_back(counts_.get()[key]);
        }
    }

    // From here on the table maps each listed colour to `index[c]`; counts are gone.
    void become_index(std::span<const Rgb> colours, std::span<const std::uint8_t> index) noexcept {
        auto* bytes = reinterpret_cast<std::uint8_t*>(counts_.get());
        for (std::size_t c = 0; c < colours.size(); ++c) bytes[colour_cube::key(colours[c].data())] = index[c];
    }
    std::uint8_t index(const std::uint8_t* rgb) const noexcept {
        return reinterpret_cast<const std::uint8_t*>(counts_.get())[colour_cube::key(rgb)];
    }

private:
    struct Free {
        void operator()(std::uint32_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint32_t, Free> counts_;
    std::vector<std::uint32_t> keys_;
};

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
    const std::uint8_t* px = rgb.data();

    // The histogram. Runs of one colour are counted once a run.
    ColourTable table;
    for (std::size_t i = 0; i < pixels;) {
        PICTOR_TRY(tick_every_1024(i, token));
        const std::uint8_t* colour = px + 3 * i;
        ++i;
        // A run ends at the next pixel the token must be checked before, at the latest.
        const std::size_t stop = token ? std::min(pixels, (i + 1023) / 1024 * 1024) : pixels;
        std::size_t j = i;
        while (j < stop && px[3 * j] == colour[0] && px[3 * j + 1] == colour[1] && px[3 * j + 2] == colour[2]) ++j;
        table.count(colour, 1 + (j - i));
        i = j;
    }
    std::vector<Rgb> colours;
    std::vector<std::uint32_t> counts;
    table.list(colours, counts);
    const std::size_t n = colours.size();
    PICTOR_TRY_ASSIGN(const median_cut::LeafMembership boxes,
                      median_cut::median_cut_leaf_of(colours, counts, std::min<std::size_t>(n, 256), token));
    const std::vector<std::uint32_t>& box = boxes.leaf_of;

    // Entries: each box's count-weighted mean, rounded half up (the saturating sums come out
    // the same in any order).
    const std::size_t entries = boxes.leaves;
    std::vector<std::array<std::uint64_t, 4>> sums(entries, {0, 0, 0, 0});
    for (std::size_t c = 0; c < n; ++c) {
        std::array<std::uint64_t, 4>& sum = sums[box[c]];
        const std::uint64_t count = counts[c];
        for (int ch = 0; ch < 3; ++ch) {
            sum[ch] = numeric::saturating_add(sum[ch], numeric::saturating_mul(count, std::uint64_t{colours[c][ch]}));
        }
        sum[3] = numeric::saturating_add(sum[3], count);
    }
    std::vector<std::uint8_t> palette(3 * entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::uint64_t weight = sums[i][3];
        for (int ch = 0; ch < 3; ++ch) {
            palette[3 * i + ch] =
                weight == 0 ? 0 : static_cast<std::uint8_t>(numeric::saturating_add(sums[i][ch], weight / 2) / weight);
        }
    }
    const Neighbourhood hood(std::move(palette));

    // The nearest entry of each distinct colour, searched once per colour. Each colour's answer
    // is its own, so without a token the colours are searched in parallel chunks; a token sees
    // the colours and the walked entries in order, as one pass counts them.
    std::vector<std::uint8_t> choice(n, 0);
    if (token) {
        std::uint64_t tests = 0;
        for (std::size_t c = 0; c < n; ++c) {
            PICTOR_TRY(tick_every_1024(c, token));
            std::uint64_t walked = 0;
            choice[c] = hood.nearest(colours[c].data(), box[c], walked);
            for (std::uint64_t k = 0; k < walked; ++k) PICTOR_TRY(tick_every_1024(++tests, token));
        }
    } else {
        parallel::for_ranges(0, n, kChunk, [&](std::size_t begin, std::size_t end) {
            std::uint64_t walked = 0;
            for (std::size_t c = begin; c < end; ++c) choice[c] = hood.nearest(colours[c].data(), box[c], walked);
        });
    }

    // Compaction: the chosen entries in ascending order.
    std::array<bool, 256> used{};
    for (const std::uint8_t e : choice) used[e] = true;
    std::array<std::uint8_t, 256> remap{};
    NearestResult out;
    for (std::size_t e = 0; e < entries; ++e) {
        if (!used[e]) continue;
        remap[e] = static_cast<std::uint8_t>(out.palette.size() / 3);
        out.palette.insert(out.palette.end(), hood.palette.begin() + 3 * e, hood.palette.begin() + 3 * e + 3);
    }

    // Indices: the table now gives each colour its final index, so a pixel costs one read.
    // Pixels are independent, so without a token they are mapped in parallel chunks.
    std::vector<std::uint8_t> final_index(n);
    for (std::size_t c = 0; c < n; ++c) final_index[c] = remap[choice[c]];
    table.become_index(colours, final_index);
    out.indices.resize(pixels);
    const auto map = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out.indices[i] = table.index(px + 3 * i);
    };
    if (token) {
        for (std::size_t i = 0; i < pixels; i += 1024) {
            PICTOR_TRY(tick_every_1024(i, token));
            map(i, std::min(pixels, i + 1024));
        }
    } else {
        parallel::for_ranges(0, pixels, kChunk, map);
    }
    return out;
}

}  // namespace pictor::codecs::gif::nearest
