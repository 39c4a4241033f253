// The median-cut quantiser as it was before it was made fast: see reference_median_cut.hpp.
#include "tests/vellum/ops/quantize/reference_median_cut.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include <numeric>

namespace quantize_reference {

using vellum::ops::quantize::MedianCutBox;
using vellum::ops::quantize::MedianCutEntry;
using vellum::ops::quantize::MedianCutResult;

namespace {

// Squared Euclidean distance of two RGB triples; the channels promote to int so the differences
// keep their sign, and the largest value, 3 × 255², fits in 32 bits.
std::uint32_t rgb_dist2(const std::uint8_t* a, const std::uint8_t* b) {
    const std::int32_t dr = a[0] - b[0], dg = a[1] - b[1], db = a[2] - b[2];
    return static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
}

// Each entry's distances to all others and the others in order of (distance, entry number).
struct Neighbours {
    std::size_t k = 0;
    // Row-major k × k matrix of squared distances between palette entries.
    std::vector<std::uint32_t> dist;
    std::vector<std::uint16_t> rows;  // k x (k - 1)

    // Each row sorts the other k − 1 entries by distance to entry i, ties by entry number, so the
    // rows depend only on the palette; entry numbers fit 16 bits because k is at most 256.
    Neighbours(const std::uint8_t* palette, std::size_t k_) : k(k_), dist(k_ * k_) {
        for (std::size_t i = 0; i < k; ++i)
            for (std::size_t j = 0; j < k; ++j) dist[i * k + j] = rgb_dist2(palette + 3 * i, palette + 3 * j);
        std::vector<std::uint16_t> row;
        for (std::size_t i = 0; i < k; ++i) {
            row.clear();
            for (std::size_t j = 0; j < k; ++j)
                if (j != i) row.push_back(static_cast<std::uint16_t>(j));
            std::sort(row.begin(), row.end(), [&](std::uint16_t a, std::uint16_t b) {
                const std::uint32_t da = dist[i * k + a], db = dist[i * k + b];
                return da != db ? da < db : a < b;
            });
            rows.insert(rows.end(), row.begin(), row.end());
        }
    }
    // With d0 the squared distance from the pixel to `start`, any entry more than 2·√d0 from start
    // is farther from the pixel than start is (triangle inequality), so the scan stops at the
    // first neighbour whose squared distance to start exceeds 4·d0; rows are sorted, so every
    // later one exceeds it too and the result is the exact nearest entry. Example: d0 = 9 gives a
    // limit of 36, so only neighbours within distance 6 of start are measured.
    std::uint32_t nearest_from(std::uint32_t start, const std::uint8_t* pixel, const std::uint8_t* palette) const {
        const std::uint32_t d0 = rgb_dist2(pixel, palette + 3 * start);
        const std::uint32_t limit = 4 * d0;
        std::uint32_t best = d0, index = start;
        for (std::size_t n = 0; n + 1 < k; ++n) {
            const std::uint16_t j = rows[start * (k - 1) + n];
            if (dist[start * k + j] > limit) break;
            const std::uint32_t dj = rgb_dist2(pixel, palette + 3 * j);
            // Strict comparison: start wins a tie, and among the others the first in row order
            // does.
            if (dj < best) {
                best = dj;
                index = j;
            }
        }
        return index;
    }
};

// 131,072 slots, a power of two so the hash and probe wrap with a mask; the histogram is rebuilt
// as soon as it holds more than MAX_KEYS keys, so at most 65,537 are stored, the table stays about
// half full at most and a probe always reaches a free slot.
constexpr std::size_t TABLE_SLOTS = 0x20000;
constexpr std::size_t MAX_KEYS = 65536;

struct Slot {
    std::uint64_t count = 0;
    // Sums are of the unshifted channel values, so palette means keep full precision after keys
    // are coarsened; r, g, b are the key at the current scale.
    std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    bool used = false;
};

inline std::size_t slot_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Multiplies each channel by its own constant, XORs them and keeps the low 17 bits as the
    // starting slot.
    const std::uint32_t h = (std::uint32_t{r} * 463u) ^ (std::uint32_t{g} * 2577664u) ^ (std::uint32_t{b} * 4259643392u);
    return h & (TABLE_SLOTS - 1);
}

// The colour histogram: a fixed table of slots with linear probing.
class Histogram {
public:
    Histogram() : slots_(TABLE_SLOTS) {}

    // The slot of key (r, g, b): the one holding it, or the first free one.
    std::size_t find(std::uint8_t r, std::uint8_t g, std::uint8_t b) const {
        std::size_t s = slot_of(r, g, b);
        while (slots_[s].used && !(slots_[s].r == r && slots_[s].g == g && slots_[s].b == b))
            s = (s + 1) & (TABLE_SLOTS - 1);
        return s;
    }
    // Adds `count` pixels with the given sums; true when the key is new.
    bool add(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint64_t count, std::uint64_t sr, std::uint64_t sg,
             std::uint64_t sb) {
        Slot& slot = slots_[find(r, g, b)];
        const bool fresh = !slot.used;
        if (fresh) {
            slot.used = true;
            slot.r = r;
            slot.g = g;
            slot.b = b;
            // entries_ counts distinct keys and is what triggers rescaling.
            ++entries_;
        }
        slot.count += count;
        slot.sum_r += sr;
        slot.sum_g += sg;
        slot.sum_b += sb;
        return fresh;
    }
    std::size_t entries() const { return entries_; }
    const std::vector<Slot>& slots() const { return slots_; }

private:
    std::vector<Slot> slots_;
    std::size_t entries_ = 0;
};

// A box of the split tree: once split, left holds the upper part and right the lower part; a node
// without left is a leaf.
struct Node {
    std::optional<std::uint32_t> left, right;
    MedianCutBox box;
};

// A max-heap of node numbers from position 1, ordered by the priority of each node.
class BoxHeap {
public:
    // Position 0 is a placeholder so the children of position k sit at 2k and 2k + 1.
    BoxHeap() : heap_(1, 0) {}
    bool empty() const { return heap_.size() <= 1; }
    // Priorities are stored per node number and must be set before the node is added, since add
    // compares them at once.
    void set_priority(std::uint32_t node, std::uint32_t p) {
        if (priority_.size() <= node) priority_.resize(node + 1, 0);
        priority_[node] = p;
    }
    void add(std::uint32_t node) {
        heap_.push_back(node);
        std::size_t k = heap_.size() - 1;
        // Sifts up only while strictly greater, so a node of equal priority stays below its
        // parent.
        while (k > 1 && pri(heap_[k]) > pri(heap_[k / 2])) {
            std::swap(heap_[k], heap_[k / 2]);
            k /= 2;
        }
    }
    // Requires a non-empty heap. Moves the last node to the root and sifts it down toward the
    // larger child, still swapping when parent and child are equal, so the order among equal
    // counts follows these rules exactly.
    std::uint32_t pop() {
        const std::uint32_t top = heap_[1];
        heap_[1] = heap_.back();
        heap_.pop_back();
        const std::size_t n = heap_.size() - 1;
        std::size_t k = 1;
        while (2 * k <= n) {
            std::size_t child = 2 * k;
            if (child + 1 <= n && pri(heap_[child]) < pri(heap_[child + 1])) ++child;
            if (pri(heap_[k]) > pri(heap_[child])) break;
            std::swap(heap_[k], heap_[child]);
            k = child;
        }
        return top;
    }

private:
    std::uint32_t pri(std::uint32_t node) const { return priority_[node]; }
    std::vector<std::uint32_t> heap_;
    std::vector<std::uint32_t> priority_;
};

// Inclusive on every axis; keys are at the histogram's current scale.
inline bool inside(const MedianCutBox& b, const MedianCutEntry& e) {
    return e.r >= b.min_r && e.r <= b.max_r && e.g >= b.min_g && e.g <= b.max_g && e.b >= b.min_b && e.b <= b.max_b;
}

// Counts the key cells of the box: sides 11, 1 and 1 give 11; even a full 256³ cube fits in 32
// bits.
inline std::uint32_t volume_of(const MedianCutBox& b) {
    return (std::uint32_t{b.max_r} - b.min_r + 1) * (std::uint32_t{b.max_g} - b.min_g + 1) *
           (std::uint32_t{b.max_b} - b.min_b + 1);
}

// The bounding box of the keys of the entries inside `box`, with their count.
std::optional<MedianCutBox> shrink(const MedianCutBox& box, std::span<const MedianCutEntry> entries) {
    MedianCutBox out;
    bool any = false;
    std::uint32_t count = 0;
    for (const auto& e : entries) {
        if (!inside(box, e)) continue;
        if (!any) {
            out.min_r = out.max_r = e.r;
            out.min_g = out.max_g = e.g;
            out.min_b = out.max_b = e.b;
            any = true;
        } else {
            out.min_r = std::min(out.min_r, e.r);
            out.max_r = std::max(out.max_r, e.r);
            out.min_g = std::min(out.min_g, e.g);
            out.max_g = std::max(out.max_g, e.g);
            out.min_b = std::min(out.min_b, e.b);
            out.max_b = std::max(out.max_b, e.b);
        }
        // Counts are narrowed to 32 bits, as is the box count.
        count += static_cast<std::uint32_t>(e.count);
    }
    // No entry inside, or a zero total, yields no box, which makes try_split give up.
    if (!any || count == 0) return std::nullopt;
    out.count = count;
    out.volume = volume_of(out);
    return out;
}


}  // namespace

std::optional<std::pair<MedianCutBox, MedianCutBox>> try_split(const MedianCutBox& box,
                                                               std::span<const MedianCutEntry> entries) {
    // A box of a single pixel or a single key cell cannot be split.
    if (box.count <= 1 || box.volume <= 1) return std::nullopt;
    // Each side is weighted by 77, 150 or 29 for red, green and blue, and the largest weighted
    // side is cut, ties going to red, then green. Example: sides 10, 5 and 30 weigh 770, 750 and
    // 870, so blue is cut.
    const std::uint32_t wr = 77u * (box.max_r - box.min_r);
    const std::uint32_t wg = 150u * (box.max_g - box.min_g);
    const std::uint32_t wb = 29u * (box.max_b - box.min_b);
    int axis = 2;
    if (wr >= wb && wr >= wg) axis = 0;
    else if (wg >= wb && wg >= wr) axis = 1;

    auto component = [axis](const MedianCutEntry& e) { return axis == 0 ? e.r : axis == 1 ? e.g : e.b; };
    std::vector<std::pair<std::uint8_t, std::uint32_t>> pairs;
    for (const auto& e : entries)
        if (inside(box, e)) pairs.emplace_back(component(e), static_cast<std::uint32_t>(e.count));
    if (pairs.empty()) return std::nullopt;
    // Stable sort by the axis value, then merging equal values, leaves one (value, count) pair per
    // distinct value in ascending order.
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::uint8_t, std::uint32_t>> merged;
    for (const auto& p : pairs) {
        if (!merged.empty() && merged.back().first == p.first) merged.back().second += p.second;
        else merged.push_back(p);
    }
    // When all entries share one value on the chosen axis there is no cut, even if another axis
    // could be cut.
    if (merged.size() < 2) return std::nullopt;

    // Median from the top: the first position, walking down, whose counts from there
    // up make more than half the box.
    std::size_t g = 0;
    std::uint32_t t = 0;
    // Example: counts 1 at value 10 and 3 at value 20 in a box of 4: at i = 1, t = 3 and 4 < 6, so
    // g = 1. With four values of one pixel each, t first exceeds half at i = 1, leaving 10 alone
    // below.
    for (std::size_t i = merged.size(); i-- > 0;) {
        t += merged[i].second;
        if (std::uint64_t{box.count} < 2 * std::uint64_t{t}) {
            g = i;
            break;
        }
    }
    // At least 1, so the lowest value always stays in the lower part and each part gets a distinct
    // value.
    const std::size_t m = std::max<std::size_t>(g, 1);

    // Upper starts at merged[m] and lower ends at merged[m − 1], adjacent distinct values, so each
    // entry of the box falls in exactly one part; shrink then tightens both to their entries.
    MedianCutBox upper = box, lower = box;
    std::uint8_t* up_min = axis == 0 ? &upper.min_r : axis == 1 ? &upper.min_g : &upper.min_b;
    std::uint8_t* lo_max = axis == 0 ? &lower.max_r : axis == 1 ? &lower.max_g : &lower.max_b;
    *up_min = merged[m].first;
    *lo_max = merged[m - 1].first;
    auto up = shrink(upper, entries);
    auto lo = shrink(lower, entries);
    if (!up || !lo) return std::nullopt;
    return std::make_pair(*up, *lo);
}

// Returns one uint8 index per pixel and 3 × k_size palette bytes, where k_size is colors capped at
// 256 with 0 treated as 1; an empty image gets a single black entry and no indices. Bytes beyond
// the last whole pixel are ignored.
MedianCutResult median_cut_quantize_rgb(std::span<const std::uint8_t> rgb, std::uint32_t colors) {
    const std::size_t n = rgb.size() / 3;
    const std::size_t k_size = colors == 0 ? 1 : std::min<std::uint32_t>(colors, 256);
    MedianCutResult out;
    if (n == 0) {
        out.palette.assign(3, 0);
        return out;
    }
    out.indices.assign(n, 0);
    bool uniform = true;
    // A one-colour image skips the histogram: k_size copies of that colour, every index 0.
    for (std::size_t i = 1; i < n && uniform; ++i) uniform = std::memcmp(&rgb[3 * i], &rgb[0], 3) == 0;
    if (uniform) {
        for (std::size_t i = 0; i < k_size; ++i) out.palette.insert(out.palette.end(), rgb.begin(), rgb.begin() + 3);
        return out;
    }

    // Histogram, rescaled whenever it holds more than MAX_KEYS keys.
    auto hist = std::make_unique<Histogram>();
    // Keys are pixels shifted right by scale bits. Only a new key can push the count past
    // MAX_KEYS; then the table is rebuilt with each key halved, merging counts and sums, and scale
    // grows until the count fits, so later pixels are keyed at the new scale. An image of 90,000
    // distinct colours ends with scale at least 1.
    unsigned scale = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &rgb[3 * i];
        if (!hist->add(p[0] >> scale, p[1] >> scale, p[2] >> scale, 1, p[0], p[1], p[2])) continue;
        while (hist->entries() > MAX_KEYS) {
            ++scale;
            auto next = std::make_unique<Histogram>();
            for (const Slot& s : hist->slots())
                if (s.used) next->add(s.r >> 1, s.g >> 1, s.b >> 1, s.count, s.sum_r, s.sum_g, s.sum_b);
            hist = std::move(next);
        }
    }
    std::vector<MedianCutEntry> entries;
    // slot_entry maps each used slot to its entry number, so a pixel's hash slot later leads to
    // its leaf.
    std::vector<std::uint32_t> slot_entry(TABLE_SLOTS, 0);
    for (std::size_t s = 0; s < TABLE_SLOTS; ++s) {
        const Slot& sl = hist->slots()[s];
        if (!sl.used) continue;
        slot_entry[s] = static_cast<std::uint32_t>(entries.size());
        entries.push_back({sl.count, sl.sum_r, sl.sum_g, sl.sum_b, sl.r, sl.g, sl.b});
    }

    // Root box.
    MedianCutBox root;
    // Minimums start at 255 so the first entry lowers them.
    root.min_r = root.min_g = root.min_b = 255;
    for (const auto& e : entries) {
        root.min_r = std::min(root.min_r, e.r);
        root.max_r = std::max(root.max_r, e.r);
        root.min_g = std::min(root.min_g, e.g);
        root.max_g = std::max(root.max_g, e.g);
        root.min_b = std::min(root.min_b, e.b);
        root.max_b = std::max(root.max_b, e.b);
        root.count += static_cast<std::uint32_t>(e.count);
    }
    root.volume = volume_of(root);
    std::vector<Node> nodes{Node{std::nullopt, std::nullopt, root}};
    BoxHeap heap;
    // The heap ranks boxes by pixel count, so the most populated box is split first.
    heap.set_priority(0, root.count);
    heap.add(0);

    std::size_t leaves_count = 1;
    if (k_size >= 2) {
        // Each successful split adds one leaf; a box that cannot be split leaves the heap and
        // stays a leaf, so the loop may end with fewer than k_size leaves.
        while (leaves_count < k_size && !heap.empty()) {
            const std::uint32_t node = heap.pop();
            std::optional<std::pair<MedianCutBox, MedianCutBox>> split;
            const MedianCutBox box = nodes[node].box;
            if (!nodes[node].left && box.count >= 2 && box.volume >= 2) split = quantize_reference::try_split(box, entries);
            if (!split) continue;
            const auto up = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(Node{std::nullopt, std::nullopt, split->first});
            const auto lo = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(Node{std::nullopt, std::nullopt, split->second});
            nodes[node].left = up;
            nodes[node].right = lo;
            heap.set_priority(up, split->first.count);
            heap.set_priority(lo, split->second.count);
            heap.add(up);
            heap.add(lo);
            ++leaves_count;
        }
    }

    // Leaves depth first, left before right, without recursion.
    std::vector<std::uint32_t> leaves;
    // Pushing right before left pops the upper part first, so palette entries run upper before
    // lower at every level.
    std::vector<std::uint32_t> stack{0};
    while (!stack.empty()) {
        const std::uint32_t v = stack.back();
        stack.pop_back();
        if (!nodes[v].left) {
            leaves.push_back(v);
            continue;
        }
        stack.push_back(*nodes[v].right);
        stack.push_back(*nodes[v].left);
    }

    // The leaf of each entry. Leaf boxes are disjoint and every entry lies in the
    // box of each node above its leaf (a split hands each entry of a box to the
    // upper or the lower part), so a walk down the tree finds the one leaf whose
    // box holds the entry's key.
    std::vector<std::uint32_t> leaf_of_node(nodes.size(), 0);
    for (std::size_t l = 0; l < leaves.size(); ++l) leaf_of_node[leaves[l]] = static_cast<std::uint32_t>(l);
    std::vector<std::uint32_t> entry_start(entries.size(), 0);
    std::vector<std::uint64_t> sums(4 * leaves.size(), 0);
    for (std::size_t e = 0; e < entries.size(); ++e) {
        std::uint32_t v = 0;
        while (nodes[v].left) v = inside(nodes[*nodes[v].left].box, entries[e]) ? *nodes[v].left : *nodes[v].right;
        const std::uint32_t l = leaf_of_node[v];
        entry_start[e] = l;
        sums[4 * l] += entries[e].count;
        sums[4 * l + 1] += entries[e].sum_r;
        sums[4 * l + 2] += entries[e].sum_g;
        sums[4 * l + 3] += entries[e].sum_b;
    }

    // Palette: rounded means of the entries in each leaf box.
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        // Rounded mean with halves going up: a sum of 25 over 2 pixels gives (25 + 1) / 2 = 13; an
        // empty leaf gives black.
        const std::uint64_t cnt = sums[4 * l];
        for (int c = 1; c <= 3; ++c)
            out.palette.push_back(cnt == 0 ? 0 : static_cast<std::uint8_t>((sums[4 * l + c] + cnt / 2) / cnt));
    }
    // When fewer leaves than k_size came out, the missing entries repeat the last colour.
    while (out.palette.size() < 3 * k_size) {
        const std::size_t last = out.palette.size() - 3;
        out.palette.insert(out.palette.end(), {out.palette[last], out.palette[last + 1], out.palette[last + 2]});
    }
    // With a single entry every index stays 0.
    if (k_size == 1) return out;

    // Mapping: start at the entry's leaf, then search that entry's neighbours.
    const Neighbours nb(out.palette.data(), k_size);
    const std::uint8_t* pal = out.palette.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &rgb[3 * i];
        // The pixel's key at the final scale is already in the table, so find returns its slot,
        // which leads to its entry and leaf.
        const std::size_t s = hist->find(p[0] >> scale, p[1] >> scale, p[2] >> scale);
        const std::uint32_t start = entry_start[slot_entry[s]];
        // The index is the palette entry nearest to the full-precision pixel, ties going to the
        // leaf's own entry.
        out.indices[i] = static_cast<std::uint8_t>(nb.nearest_from(start, p, pal));
    }
    return out;
}

}  // namespace quantize_reference
