// The GIF quantisers as they were before they were made fast: see reference_quantizers.hpp.
#include "tests/pictor/codecs/gif/reference_quantizers.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <numeric>
#include <unordered_map>

#include "pictor/numeric.hpp"

namespace gif_reference {

using pictor::WorkBudgetToken;
using pictor::codecs::error::CodecError;
using pictor::codecs::error::check_cancelled;
using pictor::codecs::gif::median_cut::pixel_hash;
namespace numeric = pictor::numeric;

namespace {

// Counts the steps of one phase and asks the token for cancellation on every 1024th, at steps
// 1024, 2048 and so on; with no token nothing is counted.
struct Ticker {
    const WorkBudgetToken* token;
    std::uint64_t steps = 0;
    std::expected<void, CodecError> step() {
        if (token == nullptr || (++steps & 1023) != 0) return {};
        return check_cancelled(token);
    }
};

// Adds without wrapping, stopping at the 32-bit maximum.
std::uint32_t saturating_add32(std::uint32_t a, std::uint32_t b) { return numeric::saturating_add(a, b); }

constexpr std::uint8_t kPrimeUnits[16] = {0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};

// The next bucket count: twice the old one plus one, then raised one at a time until kPrimeUnits
// marks its value mod 16.
std::uint64_t grow_length(std::uint64_t length) {
    length = 2 * length + 1;
    while (kPrimeUnits[length % 16] == 0) ++length;
    return length;
}

// Growth is due once the entry count k passes three times the bucket count, and stops once that
// triple would not fit in 32 bits; length 11 first grows at k = 34, as 3 × 11 = 33.
bool needs_growth(std::uint64_t length, std::uint64_t k) {
    const std::uint64_t triple = 3 * length;
    return triple <= std::numeric_limits<std::uint32_t>::max() && triple < k;
}

// A node of the median-cut tree. A split box keeps only its children's positions in boxes. An
// unsplit box keeps, per channel, its colour indices sorted by that channel descending with ties
// by rank, and the summed counts of those colours.
struct Box {
    bool split = false;
    std::size_t left = 0;
    std::size_t right = 0;
    std::array<std::vector<std::uint32_t>, 3> lists;
    std::uint32_t pixel_count = 0;
};

// A max-heap of box positions keyed by pixel_count, read through the boxes vector passed to each
// call.
struct Heap {
    std::vector<std::size_t> slots;

    bool empty() const noexcept { return slots.empty(); }
    void add(std::size_t box, const std::vector<Box>& boxes) {
        slots.push_back(box);
        std::size_t slot = slots.size() - 1;
        const std::uint32_t key = boxes[box].pixel_count;
        while (slot != 0) {
            const std::size_t parent = (slot - 1) / 2;
            // The comparison is strict, so a box added with a count equal to its parent's stays
            // below it; this decides which of two equal boxes comes out first.
            if (!(boxes[slots[parent]].pixel_count < key)) break;
            slots[slot] = slots[parent];
            slot = parent;
        }
        slots[slot] = box;
    }
    // Takes the box with the largest count, so the heap must not be empty; the last slot then
    // sinks from the root along the larger child, the right one only when strictly larger.
    std::size_t remove(const std::vector<Box>& boxes) {
        const std::size_t top = slots.front();
        const std::size_t moving = slots.back();
        slots.pop_back();
        if (slots.empty()) return top;
        const std::uint32_t key = boxes[moving].pixel_count;
        std::size_t slot = 0;
        for (;;) {
            std::size_t child = 2 * slot + 1;
            if (child >= slots.size()) break;
            if (child + 1 < slots.size() && boxes[slots[child]].pixel_count < boxes[slots[child + 1]].pixel_count)
                ++child;
            // The moving box stops only above a child with a strictly smaller count, so it sinks
            // past children with an equal count.
            if (key > boxes[slots[child]].pixel_count) break;
            slots[slot] = slots[child];
            slot = child;
        }
        slots[slot] = moving;
        return top;
    }
};

// Squared distance over the three channels, at most 3 × 255² = 195075, which fits in 32 bits.
std::uint32_t distance(const std::uint8_t* x, const std::uint8_t* y) {
    std::uint32_t d = 0;
    for (int c = 0; c < 3; ++c) {
        const int diff = int{x[c]} - int{y[c]};
        d += static_cast<std::uint32_t>(diff * diff);
    }
    return d;
}

// A cancellation check at every nonzero multiple of 1024; i = 0 never checks.
std::expected<void, CodecError> tick_every_1024(std::uint64_t i, const WorkBudgetToken* token) {
    if (token && i != 0 && i % 1024 == 0) return check_cancelled(token);
    return {};
}

}  // namespace

std::expected<Leaves, CodecError> median_cut_leaves(
    std::span<const Rgb> colours, std::span<const std::uint32_t> counts, std::size_t max_colours,
    const WorkBudgetToken* token) {
    const std::size_t n = colours.size();

    // Bucket count, walked entry by entry so that a token sees the same units of work.
    std::uint64_t length = 11;
    Ticker ticker{token};
    // Runs once per histogram entry though only the final length is used, so the token sees n
    // steps here.
    for (std::uint64_t k = 1; k <= n; ++k) {
        if (needs_growth(length, k)) length = grow_length(length);
        PICTOR_TRY(ticker.step());
    }

    // Hash order and ranks: by (hash mod L, hash), ties in input order. Sorting the packed keys
    // with the input position as the last key gives that order without a stable sort.
    struct Keyed {
        std::uint64_t key;
        std::uint32_t index;
    };
    std::vector<Keyed> keyed(n);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t hash = pixel_hash(colours[i]);
        // The bucket fills the high 32 bits and the full hash the low ones, so one compare orders
        // by bucket, then hash; equal keys mean equal hashes, kept in input order by the index.
        keyed[i] = {(hash % length) << 32 | hash, static_cast<std::uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    if (token) PICTOR_TRY(check_cancelled(token));
    // The rank of a colour is its position in this order; the lists below are filled in it.
    std::vector<std::uint32_t> order(n);
    // Each phase counts its steps from zero, so its checks fall at its own 1024th, 2048th step.
    ticker.steps = 0;
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = keyed[i].index;
        PICTOR_TRY(ticker.step());
    }
    keyed = {};

    // The root with its three channel lists: by channel value descending, ties by rank. A
    // counting sort over the 256 values, filled in rank order, gives exactly that order.
    std::vector<Box> boxes(1);
    Box& root = boxes[0];
    for (int c = 0; c < 3; ++c) {
        std::array<std::size_t, 257> start{};
        // Value v counts into slot 256 - v, so after the prefix sums start[255 - v] is where v
        // begins and 255 comes first: for values 10, 200, 10 the 200 goes to position 0 and the
        // two 10s to 1 and 2.
        for (const Rgb& colour : colours) ++start[255 - colour[c] + 1];
        for (std::size_t v = 1; v <= 256; ++v) start[v] += start[v - 1];
        std::vector<std::uint32_t>& list = root.lists[c];
        list.resize(n);
        // Walking colours in rank order places equal values by rank, the tie rule of every list.
        for (const std::uint32_t idx : order) list[start[255 - colours[idx][c]]++] = idx;
        if (token) PICTOR_TRY(check_cancelled(token));
    }
    order = {};
    // The root's count wraps modulo 2^32, while the sums in the cut below saturate.
    for (std::uint32_t v : counts) root.pixel_count = numeric::wrapping_add(root.pixel_count, v);

    Heap heap;
    heap.add(0, boxes);
    // Scratch flags per colour, set for the left side of a cut and cleared before the next.
    std::vector<std::uint8_t> in_left(n, 0);

    // Each pass splits one box and adds one leaf, so at most max_colours leaves come out; below 2
    // the root stays the only leaf.
    for (std::size_t iteration = 1; max_colours >= 2 && iteration < max_colours; ++iteration) {
        if (token) PICTOR_TRY(check_cancelled(token));
        // The largest box that holds more than one colour; single colours stay leaves.
        std::size_t at = 0;
        bool found = false;
        std::array<std::uint8_t, 3> lo{}, hi{};
        // Boxes with a single value in every channel have volume 1 and leave the heap for good as
        // leaves; once none is left to split the loop ends early.
        while (!heap.empty()) {
            at = heap.remove(boxes);
            const Box& b = boxes[at];
            std::uint64_t volume = 1;
            for (int c = 0; c < 3; ++c) {
                // Lists run descending, so the front gives the highest value and the back the
                // lowest.
                hi[c] = colours[b.lists[c].front()][c];
                lo[c] = colours[b.lists[c].back()][c];
                volume *= std::uint64_t{hi[c]} - lo[c] + 1;
            }
            if (volume > 1) {
                found = true;
                break;
            }
        }
        if (!found) break;

        // Channel by weighted range; ties keep the earlier channel.
        static constexpr std::uint32_t kWeight[3] = {77, 150, 29};
        int channel = 0;
        // Weighted ranges compete and only a strictly larger one wins: ranges 10, 5 and 20 score
        // 770, 750 and 580, so red is cut. As volume is above 1, the chosen channel's highest
        // value is above its lowest.
        std::uint32_t best = (std::uint32_t{hi[0]} - lo[0]) * kWeight[0];
        for (int c = 1; c < 3; ++c) {
            const std::uint32_t f = (std::uint32_t{hi[c]} - lo[c]) * kWeight[c];
            if (f > best) {
                best = f;
                channel = c;
            }
        }

        // The cut: past the median pixel, then through the run of its value.
        Box parent = std::move(boxes[at]);
        const std::vector<std::uint32_t>& list = parent.lists[channel];
        const auto value = [&](std::size_t i) { return colours[list[i]][channel]; };
        std::uint32_t left = 0;
        std::size_t included = 0;
        ticker.steps = 0;
        // Adds colours in list order until twice the running count exceeds the parent's total:
        // counts 5, 1, 1, 3 of total 10 stop after the second, as 2 × 6 = 12 > 10 while 2 × 5 = 10
        // is not.
        while (included < list.size()) {
            left = saturating_add32(left, counts[list[included]]);
            ++included;
            PICTOR_TRY(ticker.step());
            const std::uint32_t twice = saturating_add32(left, left);
            if (twice > parent.pixel_count) break;
        }
        // Takes the rest of the last value's run, so no channel value is split between the two
        // boxes.
        while (included < list.size() && value(included) == value(included - 1)) {
            left = saturating_add32(left, counts[list[included]]);
            ++included;
            PICTOR_TRY(ticker.step());
        }
        // If every colour was taken, the run of the lowest value goes back to the right box; the
        // channel holds more than one value, so both sides keep a colour.
        if (included == list.size()) {
            const std::uint8_t last = value(list.size() - 1);
            while (included > 0 && value(included - 1) == last) {
                --included;
                const std::uint32_t c = counts[list[included]];
                // Clamps at 0 because the saturating sums above can leave left below the true
                // total.
                left = left > c ? left - c : 0;
                PICTOR_TRY(ticker.step());
            }
        }
        for (std::size_t i = 0; i < included; ++i) in_left[list[i]] = 1;

        Box lbox, rbox;
        lbox.pixel_count = left;
        rbox.pixel_count = parent.pixel_count > left ? parent.pixel_count - left : 0;
        // Filtering each parent list in its own order keeps both children's lists sorted by value,
        // then rank, without sorting again.
        for (int c = 0; c < 3; ++c) {
            lbox.lists[c].reserve(included);
            rbox.lists[c].reserve(list.size() - included);
            for (std::uint32_t idx : parent.lists[c]) {
                (in_left[idx] ? lbox.lists[c] : rbox.lists[c]).push_back(idx);
                PICTOR_TRY(ticker.step());
            }
        }
        // lbox.lists[0] holds exactly the marked colours, so clearing through it resets in_left
        // without a pass over all n.
        for (std::uint32_t idx : lbox.lists[0]) in_left[idx] = 0;

        // A split box keeps only its links; its lists are not read again.
        boxes[at].split = true;
        // The split box keeps the parent's count and links to its children, which take the next
        // two positions.
        boxes[at].pixel_count = parent.pixel_count;
        boxes[at].left = boxes.size();
        boxes[at].right = boxes.size() + 1;
        boxes.push_back(std::move(lbox));
        boxes.push_back(std::move(rbox));
        heap.add(boxes.size() - 2, boxes);
        heap.add(boxes.size() - 1, boxes);
    }

    // Leaves in tree order, walked with an explicit stack.
    Leaves leaves;
    // Right is pushed before left, so left subtrees are walked first and leaves come out in
    // left-to-right order, each as its red-channel list.
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        Box& b = boxes[at];
        if (b.split) {
            stack.push_back(b.right);
            stack.push_back(b.left);
        } else {
            leaves.push_back(std::move(b.lists[0]));
        }
    }
    return leaves;
}


std::expected<Quantized, CodecError> quantize_rgb_nearest(std::span<const std::uint8_t> rgb,
                                                          const WorkBudgetToken* token) {
    // Trailing bytes short of a whole pixel are ignored.
    const std::size_t pixels = rgb.size() / 3;
    const auto colour_at = [&](std::size_t i) {
        const std::uint8_t* p = rgb.data() + 3 * i;
        return Rgb{p[0], p[1], p[2]};
    };

    // The histogram, keyed by the colour's hash.
    std::vector<Rgb> colours;
    std::vector<std::uint32_t> counts;
    // Maps a colour's pixel_hash to its histogram entry, so pixels with equal hashes share one
    // entry and one count.
    std::unordered_map<std::uint32_t, std::uint32_t> position;
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        const Rgb colour = colour_at(i);
        const auto [at, fresh] = position.try_emplace(pixel_hash(colour), static_cast<std::uint32_t>(colours.size()));
        if (fresh) {
            colours.push_back(colour);
            counts.push_back(1);
        } else {
            counts[at->second] = numeric::saturating_add<std::uint32_t>(counts[at->second], 1);
        }
    }
    const std::size_t n = colours.size();
    // Asks for at most 256 boxes, fewer when there are fewer histogram entries.
    PICTOR_TRY_ASSIGN(const auto leaves, median_cut_leaves(colours, counts, std::min<std::size_t>(n, 256), token));

    const std::size_t entries = leaves.size();
    std::vector<std::uint8_t> palette(3 * entries);
    std::vector<std::uint8_t> box(n, 0);
    // Each entry is its leaf's count-weighted mean, rounded to nearest by adding half the weight:
    // counts 3 and 1 for values 10 and 20 give (50 + 2) / 4 = 13.
    for (std::size_t i = 0; i < entries; ++i) {
        std::array<std::uint64_t, 3> sum{};
        std::uint64_t weight = 0;
        for (const std::uint32_t c : leaves[i]) {
            const std::uint64_t count = counts[c];
            for (int ch = 0; ch < 3; ++ch) {
                sum[ch] = numeric::saturating_add(sum[ch], numeric::saturating_mul(count, std::uint64_t{colours[c][ch]}));
            }
            weight = numeric::saturating_add(weight, count);
            // Records each histogram entry's leaf; there are at most 256 leaves, so the number
            // fits a byte.
            box[c] = static_cast<std::uint8_t>(i);
        }
        for (int ch = 0; ch < 3; ++ch) {
            palette[3 * i + ch] =
                weight == 0 ? 0 : static_cast<std::uint8_t>(numeric::saturating_add(sum[ch], weight / 2) / weight);
        }
    }

    // For each entry y, order lists all entries by squared distance from y, ties by entry number,
    // and order_distance holds those distances in the same layout.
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

    std::vector<std::uint8_t> choice(n, 0);
    std::uint64_t tests = 0;
    for (std::size_t c = 0; c < n; ++c) {
        PICTOR_TRY(tick_every_1024(c, token));
        const std::uint8_t* colour = colours[c].data();
        const std::size_t y = box[c];
        std::uint8_t best = static_cast<std::uint8_t>(y);
        std::uint32_t best_d = distance(&palette[3 * y], colour);
        // The walk from y stops once an entry's squared distance from y exceeds 4 × best_d, that
        // is twice the colour's distance; by the triangle inequality such an entry is farther from
        // the colour than y and cannot win.
        const std::uint64_t limit = 4 * std::uint64_t{best_d};
        for (std::size_t k = 0; k < entries; ++k) {
            // tests runs across all colours, so a check falls on every 1024th candidate examined
            // in the whole search.
            PICTOR_TRY(tick_every_1024(++tests, token));
            if (order_distance[y * entries + k] > limit) break;
            const std::uint8_t e = order[y * entries + k];
            const std::uint32_t d = distance(&palette[3 * e], colour);
            // Only a strictly closer entry replaces the best, so ties keep the one met first,
            // starting with y itself.
            if (d < best_d) {
                best = e;
                best_d = d;
            }
        }
        choice[c] = best;
    }

    // Entries no colour chose are dropped and the rest renumbered in ascending order, so the
    // palette can be shorter than the leaf count.
    std::array<bool, 256> used{};
    for (const std::uint8_t e : choice) used[e] = true;
    std::array<std::uint8_t, 256> remap{};
    Quantized out;
    for (std::size_t e = 0; e < entries; ++e) {
        if (!used[e]) continue;
        remap[e] = static_cast<std::uint8_t>(out.palette.size() / 3);
        out.palette.insert(out.palette.end(), palette.begin() + 3 * e, palette.begin() + 3 * e + 3);
    }
    for (std::uint8_t& e : choice) e = remap[e];

    out.indices.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        // Each pixel finds its histogram entry again by hash and takes that entry's chosen palette
        // index.
        out.indices[i] = choice[position.at(pixel_hash(colour_at(i)))];
    }
    return out;
}

std::expected<Quantized, CodecError> prepare_rgb(std::span<const std::uint8_t> rgb, const WorkBudgetToken* token) {
    const std::size_t pixels = rgb.size() / 3;
    const auto colour_at = [&](std::size_t i) { return Rgb{rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2]}; };
    // The exact histogram: a linear search of at most 256 colours in order of first appearance.
    std::vector<Rgb> colours;
    std::vector<std::uint32_t> counts;
    // Gives the colour's position, or colours.size() when it is absent.
    const auto find = [&](Rgb c) { return std::find(colours.begin(), colours.end(), c) - colours.begin(); };
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        const Rgb c = colour_at(i);
        const auto at = static_cast<std::size_t>(find(c));
        if (at < colours.size()) {
            counts[at] = numeric::saturating_add<std::uint32_t>(counts[at], 1);
        } else if (colours.size() >= 256) {
            return quantize_rgb_nearest(rgb.first(3 * pixels), token);
        } else {
            colours.push_back(c);
            counts.push_back(1);
        }
    }
    // Asking for as many boxes as colours lets splitting go on while any box holds two distinct
    // colours, since such a box has volume above 1, so each leaf ends with one colour.
    PICTOR_TRY_ASSIGN(const auto leaves, median_cut_leaves(colours, counts, colours.size(), token));
    Quantized out;
    std::array<std::uint8_t, 256> slot{};
    // Palette order follows leaf order, and slot maps each colour to its leaf number.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (leaves[i].empty()) continue;
        const std::uint32_t c = leaves[i].front();
        out.palette.insert(out.palette.end(), colours[c].begin(), colours[c].end());
        slot[c] = static_cast<std::uint8_t>(i);
    }
    out.indices.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        // Every colour was recorded above, so find always finds it here.
        out.indices[i] = slot[static_cast<std::size_t>(find(colour_at(i)))];
    }
    return out;
}

}  // namespace gif_reference
