#include "pictor/codecs/gif/median_cut.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::median_cut {

using error::CodecError;
using error::check_cancelled;

namespace {

// Checks the token once per 1,024 steps of a walk.
struct Ticker {
    const WorkBudgetToken* token;
    std::uint64_t steps = 0;
    std::expected<void, CodecError> step() {
        if (token == nullptr || (++steps & 1023) != 0) return {};
        return check_cancelled(token);
    }
};

std::uint32_t saturating_add32(std::uint32_t a, std::uint32_t b) { return numeric::saturating_add(a, b); }

}  // namespace

std::uint32_t pixel_hash(Rgb c) noexcept {
    const std::uint32_t r = numeric::wrapping_mul<std::uint32_t>(c[0], 463u);
    const std::uint32_t g = numeric::wrapping_mul<std::uint32_t>(std::uint32_t{c[1]} << 8, 10069u);
    const std::uint32_t b = numeric::wrapping_mul<std::uint32_t>(std::uint32_t{c[2]} << 16, 64997u);
    return r ^ g ^ b;
}

namespace {
constexpr std::uint8_t kPrimeUnits[16] = {0, 1, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 0};

std::uint64_t grow_length(std::uint64_t length) {
    length = 2 * length + 1;
    while (kPrimeUnits[length % 16] == 0) ++length;
    return length;
}

bool needs_growth(std::uint64_t length, std::uint64_t k) {
    const std::uint64_t triple = 3 * length;
    return triple <= std::numeric_limits<std::uint32_t>::max() && triple < k;
}
}  // namespace

std::uint32_t hash_table_length(std::uint64_t n) noexcept {
    std::uint64_t length = 11;
    // At most one growth per entry, and a growth always happens at entry 3L + 1: jump there.
    while (needs_growth(length, n)) length = grow_length(length);
    return static_cast<std::uint32_t>(length);
}

void VellumBoxHeap::add(std::size_t box, const std::vector<MedianBox>& boxes) {
    slots.push_back(box);
    std::size_t slot = slots.size() - 1;
    const std::uint32_t key = boxes[box].pixel_count;
    while (slot != 0) {
        const std::size_t parent = (slot - 1) / 2;
        if (!(boxes[slots[parent]].pixel_count < key)) break;
        slots[slot] = slots[parent];
        slot = parent;
    }
    slots[slot] = box;
}

std::size_t VellumBoxHeap::remove(const std::vector<MedianBox>& boxes) {
    const std::size_t top = slots.front();
    const std::size_t moving = slots.back();
    slots.pop_back();
    if (slots.empty()) return top;
    const std::uint32_t key = boxes[moving].pixel_count;
    std::size_t slot = 0;
    for (;;) {
        std::size_t child = 2 * slot + 1;
        if (child >= slots.size()) break;
        if (child + 1 < slots.size() && boxes[slots[child]].pixel_count < boxes[slots[child + 1]].pixel_count) ++child;
        if (key > boxes[slots[child]].pixel_count) break;
        slots[slot] = slots[child];
        slot = child;
    }
    slots[slot] = moving;
    return top;
}

std::expected<std::vector<std::vector<std::uint32_t>>, CodecError> vellum_median_cut_leaves(
    std::span<const Rgb> colours, std::span<const std::uint32_t> counts, std::size_t max_colours,
    const WorkBudgetToken* token) {
    const std::size_t n = colours.size();

    // Bucket count, walked entry by entry so that a token sees the same units of work.
    std::uint64_t length = 11;
    Ticker ticker{token};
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
        keyed[i] = {(hash % length) << 32 | hash, static_cast<std::uint32_t>(i)};
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.key != b.key ? a.key < b.key : a.index < b.index; });
    if (token) PICTOR_TRY(check_cancelled(token));
    // The rank of a colour is its position in this order; the lists below are filled in it.
    std::vector<std::uint32_t> order(n);
    ticker.steps = 0;
    for (std::size_t i = 0; i < n; ++i) {
        order[i] = keyed[i].index;
        PICTOR_TRY(ticker.step());
    }
    keyed = {};

    // The root with its three channel lists: by channel value descending, ties by rank. A
    // counting sort over the 256 values, filled in rank order, gives exactly that order.
    std::vector<MedianBox> boxes(1);
    MedianBox& root = boxes[0];
    for (int c = 0; c < 3; ++c) {
        std::array<std::size_t, 257> start{};
        for (const Rgb& colour : colours) ++start[255 - colour[c] + 1];
        for (std::size_t v = 1; v <= 256; ++v) start[v] += start[v - 1];
        std::vector<std::uint32_t>& list = root.lists[c];
        list.resize(n);
        for (const std::uint32_t idx : order) list[start[255 - colours[idx][c]]++] = idx;
        if (token) PICTOR_TRY(check_cancelled(token));
    }
    order = {};
    for (std::uint32_t v : counts) root.pixel_count = numeric::wrapping_add(root.pixel_count, v);

    VellumBoxHeap heap;
    heap.add(0, boxes);
    std::vector<std::uint8_t> in_left(n, 0);

    for (std::size_t iteration = 1; max_colours >= 2 && iteration < max_colours; ++iteration) {
        if (token) PICTOR_TRY(check_cancelled(token));
        // The largest box that holds more than one colour; single colours stay leaves.
        std::size_t at = 0;
        bool found = false;
        std::array<std::uint8_t, 3> lo{}, hi{};
        while (!heap.empty()) {
            at = heap.remove(boxes);
            const MedianBox& b = boxes[at];
            std::uint64_t volume = 1;
            for (int c = 0; c < 3; ++c) {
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
        std::uint32_t best = (std::uint32_t{hi[0]} - lo[0]) * kWeight[0];
        for (int c = 1; c < 3; ++c) {
            const std::uint32_t f = (std::uint32_t{hi[c]} - lo[c]) * kWeight[c];
            if (f > best) {
                best = f;
                channel = c;
            }
        }

        // The cut: past the median pixel, then through the run of its value.
        MedianBox parent = std::move(boxes[at]);
        const std::vector<std::uint32_t>& list = parent.lists[channel];
        const auto value = [&](std::size_t i) { return colours[list[i]][channel]; };
        std::uint32_t left = 0;
        std::size_t included = 0;
        ticker.steps = 0;
        while (included < list.size()) {
            left = saturating_add32(left, counts[list[included]]);
            ++included;
            PICTOR_TRY(ticker.step());
            const std::uint32_t twice = saturating_add32(left, left);
            if (twice > parent.pixel_count) break;
        }
        while (included < list.size() && value(included) == value(included - 1)) {
            left = saturating_add32(left, counts[list[included]]);
            ++included;
            PICTOR_TRY(ticker.step());
        }
        if (included == list.size()) {
            const std::uint8_t last = value(list.size() - 1);
            while (included > 0 && value(included - 1) == last) {
                --included;
                const std::uint32_t c = counts[list[included]];
                left = left > c ? left - c : 0;
                PICTOR_TRY(ticker.step());
            }
        }
        for (std::size_t i = 0; i < included; ++i) in_left[list[i]] = 1;

        MedianBox lbox, rbox;
        lbox.pixel_count = left;
        rbox.pixel_count = parent.pixel_count > left ? parent.pixel_count - left : 0;
        for (int c = 0; c < 3; ++c) {
            lbox.lists[c].reserve(included);
            rbox.lists[c].reserve(list.size() - included);
            for (std::uint32_t idx : parent.lists[c]) {
                (in_left[idx] ? lbox.lists[c] : rbox.lists[c]).push_back(idx);
                PICTOR_TRY(ticker.step());
            }
        }
        for (std::uint32_t idx : lbox.lists[0]) in_left[idx] = 0;

        // A split box keeps only its links; its lists are not read again.
        boxes[at].split = true;
        boxes[at].pixel_count = parent.pixel_count;
        boxes[at].left = boxes.size();
        boxes[at].right = boxes.size() + 1;
        boxes.push_back(std::move(lbox));
        boxes.push_back(std::move(rbox));
        heap.add(boxes.size() - 2, boxes);
        heap.add(boxes.size() - 1, boxes);
    }

    // Leaves in tree order, walked with an explicit stack.
    std::vector<std::vector<std::uint32_t>> leaves;
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        MedianBox& b = boxes[at];
        if (b.split) {
            stack.push_back(b.right);
            stack.push_back(b.left);
        } else {
            leaves.push_back(std::move(b.lists[0]));
        }
    }
    return leaves;
}

}  // namespace pictor::codecs::gif::median_cut
