#include "pictor/codecs/gif/median_cut.hpp"

#include <algorithm>
#include <limits>
#include <numeric>

#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::median_cut {

using error::CodecError;
using error::check_cancelled;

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

namespace {

// A colour of the work list: its index in the caller's list, its pixel count and its value.
struct Item {
    std::uint32_t index;
    std::uint32_t count;
    Rgb rgb;
};

// `n` checks of the token, as a walk of that many 1,024-step units would make them.
std::expected<void, CodecError> check_times(const WorkBudgetToken* token, std::uint64_t n) {
    if (token == nullptr) return {};
    for (std::uint64_t i = 0; i < n; ++i) PICTOR_TRY(check_cancelled(token));
    return {};
}

std::uint32_t saturating_add32(std::uint32_t a, std::uint64_t b) {
    const std::uint64_t sum = std::uint64_t{a} + b;
    return sum > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max()
                                                           : static_cast<std::uint32_t>(sum);
}

// The colour indices in hash order: by (hash mod L, hash), equal hashes in input order. A
// counting pass over the buckets keeps input order inside each bucket; a bucket holds about
// three colours, and its own order is then settled by (hash, index).
std::vector<std::uint32_t> hash_order(std::span<const Rgb> colours, std::uint32_t length) {
    const std::size_t n = colours.size();
    std::vector<std::uint32_t> hashes(n);
    std::vector<std::uint32_t> bucket_end(std::size_t{length} + 1, 0);
    for (std::size_t i = 0; i < n; ++i) {
        hashes[i] = pixel_hash(colours[i]);
        ++bucket_end[hashes[i] % length + 1];
    }
    for (std::size_t b = 1; b <= length; ++b) bucket_end[b] += bucket_end[b - 1];
    std::vector<std::uint32_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[bucket_end[hashes[i] % length]++] = static_cast<std::uint32_t>(i);
    // bucket_end[b] now ends bucket b, which starts where bucket b - 1 ends.
    const auto before = [&](std::uint32_t a, std::uint32_t b) {
        return hashes[a] != hashes[b] ? hashes[a] < hashes[b] : a < b;
    };
    std::size_t begin = 0;
    for (std::size_t b = 0; b < length; ++b) {
        const std::size_t end = bucket_end[b];
        if (end - begin > 16) {
            std::sort(order.begin() + begin, order.begin() + end, before);
        } else {
            for (std::size_t i = begin + 1; i < end; ++i) {
                const std::uint32_t x = order[i];
                std::size_t j = i;
                for (; j > begin && before(x, order[j - 1]); --j) order[j] = order[j - 1];
                order[j] = x;
            }
        }
        begin = end;
    }
    return order;
}

void bound(MedianBox& box, std::span<const Item> items) {
    box.lo = {255, 255, 255};
    box.hi = {0, 0, 0};
    for (const Item& it : items) {
        for (int c = 0; c < 3; ++c) {
            box.lo[c] = std::min(box.lo[c], it.rgb[c]);
            box.hi[c] = std::max(box.hi[c], it.rgb[c]);
        }
    }
}

std::uint64_t volume_of(const MedianBox& box) {
    if (box.begin == box.end) return 0;
    std::uint64_t volume = 1;
    for (int c = 0; c < 3; ++c) volume *= std::uint64_t{box.hi[c]} - box.lo[c] + 1;
    return volume;
}

// A leaf's colour indices by R descending, equal R in rank order (the range's own order).
std::vector<std::uint32_t> r_list(std::span<const Item> items) {
    std::vector<std::uint32_t> out(items.size());
    if (items.size() <= 64) {
        std::vector<Item> sorted(items.begin(), items.end());
        std::stable_sort(sorted.begin(), sorted.end(), [](const Item& a, const Item& b) { return a.rgb[0] > b.rgb[0]; });
        for (std::size_t i = 0; i < sorted.size(); ++i) out[i] = sorted[i].index;
        return out;
    }
    std::array<std::size_t, 257> start{};
    for (const Item& it : items) ++start[255 - it.rgb[0] + 1];
    for (std::size_t v = 1; v <= 256; ++v) start[v] += start[v - 1];
    for (const Item& it : items) out[start[255 - it.rgb[0]]++] = it.index;
    return out;
}

}  // namespace

namespace {

// The box tree over lists[0]: `max_colours` − 1 cuts (fewer when the boxes run out), each box
// a range of one of the two lists (lists[1] is scratch of the same length). Which colours
// share a box depends only on the values and counts, not on the order of the list.
using WorkLists = std::array<std::vector<Item>, 2>;

std::expected<std::vector<MedianBox>, CodecError> cut_boxes(WorkLists& lists, std::uint32_t pixel_count,
                                                            std::size_t max_colours, const WorkBudgetToken* token) {
    std::vector<MedianBox> boxes(1);
    boxes[0].end = lists[0].size();
    boxes[0].pixel_count = pixel_count;
    bound(boxes[0], lists[0]);
    lists[1].resize(lists[0].size());

    VellumBoxHeap heap;
    heap.add(0, boxes);

    for (std::size_t iteration = 1; max_colours >= 2 && iteration < max_colours; ++iteration) {
        if (token) PICTOR_TRY(check_cancelled(token));
        // The largest box that holds more than one colour; single colours stay leaves.
        std::size_t at = 0;
        bool found = false;
        while (!heap.empty()) {
            at = heap.remove(boxes);
            if (volume_of(boxes[at]) > 1) {
                found = true;
                break;
            }
        }
        if (!found) break;
        const MedianBox parent = boxes[at];

        // Channel by weighted range; ties keep the earlier channel.
        static constexpr std::uint32_t kWeight[3] = {77, 150, 29};
        int channel = 0;
        std::uint32_t best = (std::uint32_t{parent.hi[0]} - parent.lo[0]) * kWeight[0];
        for (int c = 1; c < 3; ++c) {
            const std::uint32_t f = (std::uint32_t{parent.hi[c]} - parent.lo[c]) * kWeight[c];
            if (f > best) {
                best = f;
                channel = c;
            }
        }

        // The cut, walked by value rather than by colour: the walk from the highest value
        // stops inside the first value whose running count passes half the box and then takes
        // the rest of that value, so it always ends on a whole value.
        const std::span<const Item> range(lists[parent.list].data() + parent.begin, parent.end - parent.begin);
        std::array<std::uint64_t, 256> weight{};
        std::array<std::uint32_t, 256> colours_at{};
        for (const Item& it : range) {
            weight[it.rgb[channel]] += it.count;
            ++colours_at[it.rgb[channel]];
        }
        std::uint32_t left = 0;
        std::size_t included = 0;
        int threshold = parent.lo[channel];
        for (int v = parent.hi[channel]; v >= parent.lo[channel]; --v) {
            if (colours_at[v] == 0) continue;
            left = saturating_add32(left, weight[v]);
            included += colours_at[v];
            if (saturating_add32(left, left) > parent.pixel_count) {
                threshold = v;
                break;
            }
        }
        std::uint64_t walked = included;
        if (included == range.size()) {
            // Everything was taken: give back the lowest value instead.
            const std::uint8_t last = parent.lo[channel];
            walked += colours_at[last];
            included -= colours_at[last];
            left = left > weight[last] ? static_cast<std::uint32_t>(left - weight[last]) : 0;
            threshold = last + 1;
        }
        // The token sees what walking the cut and partitioning three lists entry by entry gives.
        PICTOR_TRY(check_times(token, (walked + 3 * std::uint64_t{range.size()}) / 1024));

        // The halves, each in order, into the same range of the other list: the left half
        // (values at or above the threshold) first. The side an item goes to selects where it
        // is written, with the bounds of both halves kept on the way; nothing branches on it.
        MedianBox lbox, rbox;
        lbox.pixel_count = left;
        rbox.pixel_count = parent.pixel_count > left ? parent.pixel_count - left : 0;
        lbox.list = rbox.list = static_cast<std::uint8_t>(parent.list ^ 1);
        lbox.begin = parent.begin;
        lbox.end = rbox.begin = parent.begin + included;
        rbox.end = parent.end;
        Item* to_left = lists[lbox.list].data() + lbox.begin;
        Item* to_right = lists[rbox.list].data() + rbox.begin;
        std::array<std::uint8_t, 3> llo{255, 255, 255}, lhi{0, 0, 0}, rlo{255, 255, 255}, rhi{0, 0, 0};
        for (const Item& it : range) {
            const bool is_left = it.rgb[channel] >= threshold;
            Item*& to = is_left ? to_left : to_right;
            *to++ = it;
            for (int c = 0; c < 3; ++c) {
                const std::uint8_t v = it.rgb[c];
                llo[c] = std::min(llo[c], is_left ? v : std::uint8_t{255});
                lhi[c] = std::max(lhi[c], is_left ? v : std::uint8_t{0});
                rlo[c] = std::min(rlo[c], is_left ? std::uint8_t{255} : v);
                rhi[c] = std::max(rhi[c], is_left ? std::uint8_t{0} : v);
            }
        }
        lbox.lo = llo;
        lbox.hi = lhi;
        rbox.lo = rlo;
        rbox.hi = rhi;

        boxes[at].split = true;
        boxes[at].left = boxes.size();
        boxes[at].right = boxes.size() + 1;
        boxes.push_back(lbox);
        boxes.push_back(rbox);
        heap.add(boxes.size() - 2, boxes);
        heap.add(boxes.size() - 1, boxes);
    }
    return boxes;
}

// The leaf boxes in tree order (left subtree before right), walked with an explicit stack.
std::vector<std::size_t> leaves_in_order(const std::vector<MedianBox>& boxes) {
    std::vector<std::size_t> leaves;
    std::vector<std::size_t> stack{0};
    while (!stack.empty()) {
        const std::size_t at = stack.back();
        stack.pop_back();
        const MedianBox& b = boxes[at];
        if (b.split) {
            stack.push_back(b.right);
            stack.push_back(b.left);
        } else {
            leaves.push_back(at);
        }
    }
    return leaves;
}

std::uint32_t total_count(std::span<const std::uint32_t> counts) {
    std::uint32_t total = 0;
    for (std::uint32_t v : counts) total = numeric::wrapping_add(total, v);
    return total;
}

// The checks a walk of the bucket count entry by entry, the hash-order sort, the rank pass and
// a sort per channel list give the token.
std::expected<void, CodecError> check_ordering(const WorkBudgetToken* token, std::size_t n) {
    return check_times(token, n / 1024 + 1 + n / 1024 + 3);
}

}  // namespace

std::expected<std::vector<std::vector<std::uint32_t>>, CodecError> vellum_median_cut_leaves(
    std::span<const Rgb> colours, std::span<const std::uint32_t> counts, std::size_t max_colours,
    const WorkBudgetToken* token) {
    const std::size_t n = colours.size();
    PICTOR_TRY(check_ordering(token, n));
    std::vector<std::uint32_t> order = hash_order(colours, hash_table_length(n));

    // The work list in rank order: every box's range then stays in rank order.
    WorkLists lists;
    lists[0].resize(n);
    for (std::size_t k = 0; k < n; ++k) lists[0][k] = {order[k], counts[order[k]], colours[order[k]]};
    order = {};
    PICTOR_TRY_ASSIGN(const std::vector<MedianBox> boxes, cut_boxes(lists, total_count(counts), max_colours, token));

    std::vector<std::vector<std::uint32_t>> leaves;
    for (const std::size_t at : leaves_in_order(boxes)) {
        const MedianBox& b = boxes[at];
        leaves.push_back(r_list(std::span<const Item>(lists[b.list].data() + b.begin, b.end - b.begin)));
    }
    return leaves;
}

std::expected<LeafMembership, CodecError> median_cut_leaf_of(std::span<const Rgb> colours,
                                                             std::span<const std::uint32_t> counts,
                                                             std::size_t max_colours, const WorkBudgetToken* token) {
    const std::size_t n = colours.size();
    PICTOR_TRY(check_ordering(token, n));
    WorkLists lists;
    lists[0].resize(n);
    for (std::size_t k = 0; k < n; ++k) lists[0][k] = {static_cast<std::uint32_t>(k), counts[k], colours[k]};
    PICTOR_TRY_ASSIGN(const std::vector<MedianBox> boxes, cut_boxes(lists, total_count(counts), max_colours, token));

    LeafMembership out;
    out.leaf_of.resize(n);
    const std::vector<std::size_t> leaves = leaves_in_order(boxes);
    out.leaves = leaves.size();
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        const MedianBox& b = boxes[leaves[l]];
        for (std::size_t k = b.begin; k < b.end; ++k) out.leaf_of[lists[b.list][k].index] = static_cast<std::uint32_t>(l);
    }
    return out;
}

}  // namespace pictor::codecs::gif::median_cut
