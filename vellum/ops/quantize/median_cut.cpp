// Median-cut quantiser: see median_cut.hpp.
#include "vellum/ops/quantize/median_cut.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "pictor/colour_cube.hpp"
#include "vellum/ops/kernel_frame.hpp"
#include "vellum/ops/quantize/neighbours.hpp"

namespace vellum::ops::quantize {
namespace {

constexpr std::size_t TABLE_SLOTS = 0x20000;
constexpr std::size_t MAX_KEYS = 65536;

struct Slot {
    std::uint64_t count = 0;
    std::uint64_t sum_r = 0, sum_g = 0, sum_b = 0;
    std::uint8_t r = 0, g = 0, b = 0;
    bool used = false;
};

// A multiplicative hash of the packed key. Which slot a key lands in never shows in the
// result: only the set of keys with their counts and sums does.
inline std::size_t slot_of(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t packed = std::uint32_t{r} << 16 | std::uint32_t{g} << 8 | b;
    return (packed * 0x9E3779B1u) >> 15;  // the top 17 bits: 0x20000 slots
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
    // Makes the free slot `s` the entry of key (r, g, b), with nothing counted yet.
    void claim(std::size_t s, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        Slot& slot = slots_[s];
        slot.used = true;
        slot.r = r;
        slot.g = g;
        slot.b = b;
        ++entries_;
    }
    // Adds `count` pixels with the given sums; true when the key is new.
    bool add(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint64_t count, std::uint64_t sr, std::uint64_t sg,
             std::uint64_t sb) {
        const std::size_t s = find(r, g, b);
        const bool fresh = !slots_[s].used;
        if (fresh) claim(s, r, g, b);
        Slot& slot = slots_[s];
        slot.count += count;
        slot.sum_r += sr;
        slot.sum_g += sg;
        slot.sum_b += sb;
        return fresh;
    }
    // Adds one pixel of full colour p to the occupied slot `s`.
    void add_at(std::size_t s, const std::uint8_t* p) {
        Slot& slot = slots_[s];
        slot.count += 1;
        slot.sum_r += p[0];
        slot.sum_g += p[1];
        slot.sum_b += p[2];
    }
    std::size_t entries() const { return entries_; }
    const std::vector<Slot>& slots() const { return slots_; }

private:
    std::vector<Slot> slots_;
    std::size_t entries_ = 0;
};

struct Node {
    std::optional<std::uint32_t> left, right;
    MedianCutBox box;
};

// A max-heap of node numbers from position 1, ordered by the priority of each node.
class BoxHeap {
public:
    BoxHeap() : heap_(1, 0) {}
    bool empty() const { return heap_.size() <= 1; }
    void set_priority(std::uint32_t node, std::uint32_t p) {
        if (priority_.size() <= node) priority_.resize(node + 1, 0);
        priority_[node] = p;
    }
    void add(std::uint32_t node) {
        heap_.push_back(node);
        std::size_t k = heap_.size() - 1;
        while (k > 1 && pri(heap_[k]) > pri(heap_[k / 2])) {
            std::swap(heap_[k], heap_[k / 2]);
            k /= 2;
        }
    }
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

inline bool inside(const MedianCutBox& b, const MedianCutEntry& e) {
    return e.r >= b.min_r && e.r <= b.max_r && e.g >= b.min_g && e.g <= b.max_g && e.b >= b.min_b && e.b <= b.max_b;
}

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
        count += static_cast<std::uint32_t>(e.count);
    }
    if (!any || count == 0) return std::nullopt;
    out.count = count;
    out.volume = volume_of(out);
    return out;
}


// The split of a tree node's box, as try_split gives it, computed from the node's own entries
// instead of a scan of all of them: leaf boxes are disjoint and every entry lies in the boxes
// of the nodes above its leaf, so the entries inside a node's box are exactly those handed to
// it. `ids` lists them (entry numbers); on a split it is reordered so that the upper box's
// entries come first, and the number of those is returned with the two boxes.
struct Split {
    MedianCutBox upper, lower;
    std::size_t upper_entries = 0;
};

std::optional<Split> split_node(const MedianCutBox& box, std::span<std::uint32_t> ids,
                                std::span<const MedianCutEntry> entries) {
    if (box.count <= 1 || box.volume <= 1 || ids.empty()) return std::nullopt;
    const std::uint32_t wr = 77u * (box.max_r - box.min_r);
    const std::uint32_t wg = 150u * (box.max_g - box.min_g);
    const std::uint32_t wb = 29u * (box.max_b - box.min_b);
    int axis = 2;
    if (wr >= wb && wr >= wg) axis = 0;
    else if (wg >= wb && wg >= wr) axis = 1;
    auto component = [axis](const MedianCutEntry& e) { return axis == 0 ? e.r : axis == 1 ? e.g : e.b; };

    // The counts by component value: the sorted and merged pairs of try_split (the 32-bit
    // sums wrap alike in any order).
    std::array<std::uint32_t, 256> count_at{};
    std::array<bool, 256> present{};
    for (const std::uint32_t id : ids) {
        const MedianCutEntry& e = entries[id];
        count_at[component(e)] += static_cast<std::uint32_t>(e.count);
        present[component(e)] = true;
    }
    std::array<std::uint8_t, 256> values{};
    std::size_t distinct = 0;
    for (std::size_t v = 0; v < 256; ++v)
        if (present[v]) values[distinct++] = static_cast<std::uint8_t>(v);
    if (distinct < 2) return std::nullopt;
    std::size_t g = 0;
    std::uint32_t t = 0;
    for (std::size_t i = distinct; i-- > 0;) {
        t += count_at[values[i]];
        if (std::uint64_t{box.count} < 2 * std::uint64_t{t}) {
            g = i;
            break;
        }
    }
    const std::uint8_t threshold = values[std::max<std::size_t>(g, 1)];

    // The upper part (components from the threshold up) first, with both parts' bounds.
    const auto upper_end = std::partition(ids.begin(), ids.end(),
                                          [&](std::uint32_t id) { return component(entries[id]) >= threshold; });
    const auto shrink_ids = [&](std::span<const std::uint32_t> part) -> std::optional<MedianCutBox> {
        if (part.empty()) return std::nullopt;
        MedianCutBox out;
        const MedianCutEntry& first = entries[part.front()];
        out.min_r = out.max_r = first.r;
        out.min_g = out.max_g = first.g;
        out.min_b = out.max_b = first.b;
        std::uint32_t count = 0;
        for (const std::uint32_t id : part) {
            const MedianCutEntry& e = entries[id];
            out.min_r = std::min(out.min_r, e.r);
            out.max_r = std::max(out.max_r, e.r);
            out.min_g = std::min(out.min_g, e.g);
            out.max_g = std::max(out.max_g, e.g);
            out.min_b = std::min(out.min_b, e.b);
            out.max_b = std::max(out.max_b, e.b);
            count += static_cast<std::uint32_t>(e.count);
        }
        if (count == 0) return std::nullopt;
        out.count = count;
        out.volume = volume_of(out);
        return out;
    };
    const std::size_t upper_entries = static_cast<std::size_t>(upper_end - ids.begin());
    auto up = shrink_ids(ids.first(upper_entries));
    auto lo = shrink_ids(ids.subspan(upper_entries));
    if (!up || !lo) return std::nullopt;
    return Split{*up, *lo, upper_entries};
}

// The palette index of every distinct full colour of a large image, searched once per colour
// (in parallel) instead of once per pixel, in a table of one byte per 24-bit colour laid out
// in colour cubes (pictor/colour_cube.hpp), so that similar pixels read nearby bytes.
class ColourTable {
public:
    ColourTable() : bytes_(static_cast<std::uint8_t*>(std::calloc(pictor::colour_cube::kColours, 1))) {
        if (!bytes_) throw std::bad_alloc();
    }
    std::uint8_t& operator[](std::uint32_t key) { return bytes_.get()[key]; }
    std::uint8_t operator[](std::uint32_t key) const { return bytes_.get()[key]; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const noexcept { std::free(p); }
    };
    std::unique_ptr<std::uint8_t, Free> bytes_;
};

// The cube keys of the distinct colours of `rgb`, ascending, found through one bit per colour.
std::vector<std::uint32_t> distinct_colours(std::span<const std::uint8_t> rgb) {
    std::vector<std::uint64_t> seen(pictor::colour_cube::kColours / 64, 0);
    const std::size_t n = rgb.size() / 3;
    std::uint32_t last = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t key = pictor::colour_cube::key(&rgb[3 * i]);
        if (key == last) continue;
        last = key;
        seen[key >> 6] |= std::uint64_t{1} << (key & 63);
    }
    std::vector<std::uint32_t> out;
    for (std::size_t w = 0; w < seen.size(); ++w) {
        for (std::uint64_t bits = seen[w]; bits != 0; bits &= bits - 1)
            out.push_back(static_cast<std::uint32_t>(w << 6 | static_cast<unsigned>(std::countr_zero(bits))));
    }
    return out;
}

}  // namespace

std::optional<std::pair<MedianCutBox, MedianCutBox>> try_split(const MedianCutBox& box,
                                                               std::span<const MedianCutEntry> entries) {
    if (box.count <= 1 || box.volume <= 1) return std::nullopt;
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
    std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::pair<std::uint8_t, std::uint32_t>> merged;
    for (const auto& p : pairs) {
        if (!merged.empty() && merged.back().first == p.first) merged.back().second += p.second;
        else merged.push_back(p);
    }
    if (merged.size() < 2) return std::nullopt;

    // Median from the top: the first position, walking down, whose counts from there
    // up make more than half the box.
    std::size_t g = 0;
    std::uint32_t t = 0;
    for (std::size_t i = merged.size(); i-- > 0;) {
        t += merged[i].second;
        if (std::uint64_t{box.count} < 2 * std::uint64_t{t}) {
            g = i;
            break;
        }
    }
    const std::size_t m = std::max<std::size_t>(g, 1);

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
    for (std::size_t i = 1; i < n && uniform; ++i) uniform = std::memcmp(&rgb[3 * i], &rgb[0], 3) == 0;
    if (uniform) {
        for (std::size_t i = 0; i < k_size; ++i) out.palette.insert(out.palette.end(), rgb.begin(), rgb.begin() + 3);
        return out;
    }

    // Histogram, rescaled whenever it holds more than MAX_KEYS keys. A pixel equal to the one
    // before it falls into the same slot, unless a rescale moved the slots in between.
    auto hist = std::make_unique<Histogram>();
    unsigned scale = 0;
    std::size_t last_slot = TABLE_SLOTS;  // none
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* p = &rgb[3 * i];
        if (last_slot != TABLE_SLOTS && std::memcmp(p, p - 3, 3) == 0) {
            hist->add_at(last_slot, p);
            continue;
        }
        last_slot = hist->find(p[0] >> scale, p[1] >> scale, p[2] >> scale);
        const bool fresh = !hist->slots()[last_slot].used;
        if (fresh) hist->claim(last_slot, p[0] >> scale, p[1] >> scale, p[2] >> scale);
        hist->add_at(last_slot, p);
        if (!fresh) continue;
        while (hist->entries() > MAX_KEYS) {
            ++scale;
            auto next = std::make_unique<Histogram>();
            for (const Slot& s : hist->slots())
                if (s.used) next->add(s.r >> 1, s.g >> 1, s.b >> 1, s.count, s.sum_r, s.sum_g, s.sum_b);
            hist = std::move(next);
            last_slot = TABLE_SLOTS;
        }
    }
    std::vector<MedianCutEntry> entries;
    std::vector<std::uint32_t> slot_entry(TABLE_SLOTS, 0);
    for (std::size_t s = 0; s < TABLE_SLOTS; ++s) {
        const Slot& sl = hist->slots()[s];
        if (!sl.used) continue;
        slot_entry[s] = static_cast<std::uint32_t>(entries.size());
        entries.push_back({sl.count, sl.sum_r, sl.sum_g, sl.sum_b, sl.r, sl.g, sl.b});
    }

    // Root box.
    MedianCutBox root;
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
    // Each node's entries are the range [first, first + size) of `ids`.
    std::vector<std::uint32_t> ids(entries.size());
    for (std::size_t e = 0; e < ids.size(); ++e) ids[e] = static_cast<std::uint32_t>(e);
    struct Range {
        std::size_t first = 0, size = 0;
    };
    std::vector<Node> nodes{Node{std::nullopt, std::nullopt, root}};
    std::vector<Range> ranges{Range{0, ids.size()}};
    BoxHeap heap;
    heap.set_priority(0, root.count);
    heap.add(0);

    std::size_t leaves_count = 1;
    if (k_size >= 2) {
        while (leaves_count < k_size && !heap.empty()) {
            const std::uint32_t node = heap.pop();
            std::optional<Split> split;
            const MedianCutBox box = nodes[node].box;
            const Range range = ranges[node];
            if (!nodes[node].left && box.count >= 2 && box.volume >= 2)
                split = split_node(box, std::span<std::uint32_t>(ids).subspan(range.first, range.size), entries);
            if (!split) continue;
            const auto up = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(Node{std::nullopt, std::nullopt, split->upper});
            ranges.push_back(Range{range.first, split->upper_entries});
            const auto lo = static_cast<std::uint32_t>(nodes.size());
            nodes.push_back(Node{std::nullopt, std::nullopt, split->lower});
            ranges.push_back(Range{range.first + split->upper_entries, range.size - split->upper_entries});
            nodes[node].left = up;
            nodes[node].right = lo;
            heap.set_priority(up, split->upper.count);
            heap.set_priority(lo, split->lower.count);
            heap.add(up);
            heap.add(lo);
            ++leaves_count;
        }
    }

    // Leaves depth first, left before right, without recursion.
    std::vector<std::uint32_t> leaves;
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

    // The leaf of each entry and the sums of each leaf.
    std::vector<std::uint32_t> entry_start(entries.size(), 0);
    std::vector<std::uint64_t> sums(4 * leaves.size(), 0);
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        const Range range = ranges[leaves[l]];
        for (std::size_t k = range.first; k < range.first + range.size; ++k) {
            const MedianCutEntry& e = entries[ids[k]];
            entry_start[ids[k]] = static_cast<std::uint32_t>(l);
            sums[4 * l] += e.count;
            sums[4 * l + 1] += e.sum_r;
            sums[4 * l + 2] += e.sum_g;
            sums[4 * l + 3] += e.sum_b;
        }
    }

    // Palette: rounded means of the entries in each leaf box.
    for (std::size_t l = 0; l < leaves.size(); ++l) {
        const std::uint64_t cnt = sums[4 * l];
        for (int c = 1; c <= 3; ++c)
            out.palette.push_back(cnt == 0 ? 0 : static_cast<std::uint8_t>((sums[4 * l + c] + cnt / 2) / cnt));
    }
    while (out.palette.size() < 3 * k_size) {
        const std::size_t last = out.palette.size() - 3;
        out.palette.insert(out.palette.end(), {out.palette[last], out.palette[last + 1], out.palette[last + 2]});
    }
    if (k_size == 1) return out;

    // Mapping: start at the leaf of the pixel's key, then search that entry's neighbours. The
    // answer depends on the pixel's colour only, so a large image searches each distinct colour
    // once, in parallel, and then maps its pixels through a table.
    const Neighbours nb = build_neighbours(out.palette, k_size, false);
    const std::uint8_t* pal = out.palette.data();
    const auto nearest = [&](const std::uint8_t* p) {
        const std::size_t s = hist->find(p[0] >> scale, p[1] >> scale, p[2] >> scale);
        return static_cast<std::uint8_t>(nb.nearest_from(entry_start[slot_entry[s]], p, pal));
    };
    if (n < kernel_frame::SEQUENTIAL_PIXELS) {
        for (std::size_t i = 0; i < n; ++i) out.indices[i] = nearest(&rgb[3 * i]);
        return out;
    }
    const std::vector<std::uint32_t> colours = distinct_colours(rgb);
    ColourTable table;
    kernel_frame::for_each_range(colours.size(), true, [&](std::size_t begin, std::size_t end) {
        for (std::size_t c = begin; c < end; ++c) table[colours[c]] = nearest(pictor::colour_cube::colour(colours[c]).data());
    });
    kernel_frame::for_each_range(n, true, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) out.indices[i] = table[pictor::colour_cube::key(&rgb[3 * i])];
    });
    return out;
}

}  // namespace vellum::ops::quantize
