// Fast octree quantiser: see octree.hpp.
#include "vellum/ops/quantize/octree.hpp"

#include <algorithm>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/numeric.hpp"

namespace vellum::ops::quantize {
namespace {

// Saturating adds: a sum that would pass the type's maximum sticks there instead of wrapping, so a
// huge bucket's count stays at UINT32_MAX.
inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return a > UINT64_MAX - b ? UINT64_MAX : a + b; }
inline std::uint32_t sat_add(std::uint32_t a, std::uint32_t b) { return a > UINT32_MAX - b ? UINT32_MAX : a + b; }
template <typename T>
inline T sat_sub(T a, T b) { return a > b ? a - b : 0; }

void add_into(OctreeBucket& to, const OctreeBucket& from) {
    to.r = sat_add(to.r, from.r);
    to.g = sat_add(to.g, from.g);
    to.b = sat_add(to.b, from.b);
    to.a = sat_add(to.a, from.a);
    to.count = sat_add(to.count, from.count);
}

inline std::uint32_t count_at(std::span<const OctreeBucket> list, std::size_t i) { return list[i].count; }

// Orders by descending count; only a strictly larger count moves left, so equal counts keep their
// order.
void insertion_sort(std::span<OctreeBucket> list) {
    for (std::size_t i = 1; i < list.size(); ++i)
        for (std::size_t j = i; j > 0 && list[j].count > list[j - 1].count; --j) std::swap(list[j], list[j - 1]);
}

// The insertion sort, abandoned once its moves exceed `limit`; true when it finished.
bool bounded_insertion_sort(std::span<OctreeBucket> list, std::size_t limit) {
    // Counts single exchanges; with the quicksort's limit of n / 4 + 1, a nearly ordered range is
    // finished here, otherwise the caller keeps partitioning the partly shuffled range.
    std::size_t moves = 0;
    for (std::size_t i = 1; i < list.size(); ++i)
        for (std::size_t j = i; j > 0 && list[j].count > list[j - 1].count; --j) {
            std::swap(list[j], list[j - 1]);
            if (++moves > limit) return false;
        }
    return true;
}

void swap_ranges(std::span<OctreeBucket> list, std::size_t a, std::size_t b, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) std::swap(list[a + i], list[b + i]);
}

// Cells holding at least one pixel; a cell emptied by subtract_octree_buckets no longer counts.
std::size_t used_cells(const OctreeCube& cube) {
    std::size_t n = 0;
    for (const auto& b : cube.buckets) n += b.count != 0;
    return n;
}

}  // namespace

// Red takes the highest index bits and alpha the lowest: bits {4, 4, 4, 0} give offsets {8, 4, 0,
// 0} and 4,096 buckets.
OctreeCube::OctreeCube(unsigned r_bits, unsigned g_bits, unsigned b_bits, unsigned a_bits)
    : bits{r_bits, g_bits, b_bits, a_bits},
      offsets{a_bits + b_bits + g_bits, a_bits + b_bits, a_bits, 0},
      buckets(std::size_t{1} << (r_bits + g_bits + b_bits + a_bits)) {}

std::size_t OctreeCube::cell(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) const {
    const std::uint8_t v[4] = {r, g, b, a};
    std::size_t out = 0;
    for (int c = 0; c < 4; ++c) {
        if (bits[c] == 0) continue;
        // The top bits[c] bits of the channel; for red with 4 bits, r = 0xAB contributes 0xA << 8.
        out |= std::size_t((v[c] >> (8 - bits[c])) & ((1u << bits[c]) - 1)) << offsets[c];
    }
    return out;
}

std::array<std::uint8_t, 4> octree_bucket_mean(const OctreeBucket& bucket) {
    if (bucket.count == 0) return {0, 0, 0, 0};
    const float n = static_cast<float>(bucket.count);
    const std::uint64_t sums[4] = {bucket.r, bucket.g, bucket.b, bucket.a};
    std::array<std::uint8_t, 4> out{};
    for (int c = 0; c < 4; ++c) out[c] = numeric::saturating_cast<std::uint8_t>(static_cast<float>(sums[c]) / n);
    return out;
}

// Walks every cell at the finer of the two resolutions per channel and adds the source cell
// covering it into the target cell covering it. Going coarser sums cells: fine {4, 4, 4, 0} to {2,
// 2, 2, 0} adds 64 fine cells into each coarse one. Going finer gives each target cell one copy of
// its source cell, so a lookup spreads unchanged.
OctreeCube copy_octree_cube(const OctreeCube& source, std::array<unsigned, 4> bits) {
    OctreeCube target(bits[0], bits[1], bits[2], bits[3]);
    unsigned top[4];
    for (int c = 0; c < 4; ++c) top[c] = std::max(source.bits[c], bits[c]);
    auto index = [](const OctreeCube& cube, const unsigned* top, const std::uint32_t* x) {
        std::size_t out = 0;
        for (int c = 0; c < 4; ++c) out |= std::size_t{x[c] >> (top[c] - cube.bits[c])} << cube.offsets[c];
        return out;
    };
    std::uint32_t x[4];
    for (x[0] = 0; x[0] < (1u << top[0]); ++x[0])
        for (x[1] = 0; x[1] < (1u << top[1]); ++x[1])
            for (x[2] = 0; x[2] < (1u << top[2]); ++x[2])
                for (x[3] = 0; x[3] < (1u << top[3]); ++x[3])
                    add_into(target.buckets[index(target, top, x)], source.buckets[index(source, top, x)]);
    return target;
}

// Removes each non-empty bucket from the cube cell its mean colour falls in, clamping every field
// at zero.
void subtract_octree_buckets(OctreeCube& cube, std::span<const OctreeBucket> buckets) {
    for (const auto& b : buckets) {
        if (b.count == 0) continue;
        const auto m = octree_bucket_mean(b);
        OctreeBucket& cell = cube.buckets[cube.cell(m[0], m[1], m[2], m[3])];
        cell.r = sat_sub(cell.r, b.r);
        cell.g = sat_sub(cell.g, b.g);
        cell.b = sat_sub(cell.b, b.b);
        cell.a = sat_sub(cell.a, b.a);
        cell.count = sat_sub(cell.count, b.count);
    }
}

void add_octree_lookup(OctreeCube& cube, std::span<const OctreeBucket> palette, std::size_t end, std::size_t start) {
    // Walks downward so that when two entries' means share a cell the lower index is written last
    // and wins: entries 2 and 5 in one cell leave 2. The index is stored in `count`.
    for (std::size_t l = end; l-- > start;) {
        const auto m = octree_bucket_mean(palette[l]);
        cube.buckets[cube.cell(m[0], m[1], m[2], m[3])].count = static_cast<std::uint32_t>(l);
    }
}

// The position of the middle count of the three.
std::size_t median_octree_bucket(std::span<const OctreeBucket> list, std::size_t a, std::size_t b, std::size_t c) {
    const std::uint32_t ca = count_at(list, a), cb = count_at(list, b), cc = count_at(list, c);
    if (cb < ca) return cc < cb ? b : (cc < ca ? c : a);
    return cc > cb ? b : (cc < ca ? a : c);
}

// Sorts by descending count with a three-way partition: counts above the pivot go left, below it
// right, and equal ones gather at both ends before being swapped into the middle. The order of
// equal counts follows this exact sequence of exchanges, and that order decides which tied buckets
// reach the palette first.
void apple_qsort_octree_buckets(std::span<OctreeBucket> whole) {
    std::span<OctreeBucket> list = whole;
    for (;;) {
        const std::size_t n = list.size();
        // Ranges under 8 are insertion sorted; above 40 the pivot is a median of three medians
        // taken at spacing n / 8.
        if (n < 8) {
            insertion_sort(list);
            return;
        }
        std::size_t mid = n / 2;
        std::size_t lo = 0, hi = n - 1;
        if (n > 40) {
            const std::size_t d = n / 8;
            lo = median_octree_bucket(list, 0, d, 2 * d);
            mid = median_octree_bucket(list, mid - d, mid, mid + d);
            hi = median_octree_bucket(list, hi - 2 * d, hi - d, hi);
        }
        std::swap(list[0], list[median_octree_bucket(list, lo, mid, hi)]);
        const std::uint32_t pivot = list[0].count;
        // While partitioning, [0, pa) holds pivot-equal counts, [pa, pb) larger ones, (pc, pd]
        // smaller ones and (pd, n) more equal ones.
        std::size_t pa = 1, pb = 1, pc = n - 1, pd = n - 1;
        bool swapped = false;
        for (;;) {
            while (pb <= pc && list[pb].count >= pivot) {
                if (list[pb].count == pivot) {
                    std::swap(list[pa], list[pb]);
                    ++pa;
                    swapped = true;
                }
                ++pb;
            }
            while (pb <= pc && list[pc].count <= pivot) {
                if (list[pc].count == pivot) {
                    std::swap(list[pc], list[pd]);
                    --pd;
                    swapped = true;
                }
                --pc;
            }
            if (pb > pc) break;
            std::swap(list[pb], list[pc]);
            swapped = true;
            ++pb;
            --pc;
        }
        // Moves both runs of equal counts between the two parts, leaving s1 = pb - pa larger
        // counts at the front and s2 = pd - pc smaller ones at the back.
        const std::size_t s = std::min(pa, pb - pa);
        swap_ranges(list, 0, pb - s, s);
        const std::size_t t = std::min(pd - pc, n - 1 - pd);
        swap_ranges(list, pb, n - t, t);
        // A pass without any exchange suggests a nearly sorted range, so a bounded insertion sort
        // is tried before recursing.
        if (!swapped && bounded_insertion_sort(list, n / 4 + 1)) return;

        const std::size_t s1 = pb - pa, s2 = pd - pc;
        // The smaller part is sorted by a call of its own (depth at most log2 n), the
        // larger one by this loop.
        if (s1 <= s2) {
            if (s1 > 1) apple_qsort_octree_buckets(list.subspan(0, s1));
            if (s2 <= 1) return;
            list = list.subspan(n - s2, s2);
        } else {
            if (s2 > 1) apple_qsort_octree_buckets(list.subspan(n - s2, s2));
            if (s1 <= 1) return;
            list = list.subspan(0, s1);
        }
    }
}

error::VlmResult<OctreeResult> quantize_octree_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                    std::uint32_t height, std::uint32_t colors, bool with_alpha) {
    return quantize_octree_pixels(rgba, 4, width, height, colors, with_alpha);
}

error::VlmResult<OctreeResult> quantize_octree_pixels(std::span<const std::uint8_t> rgba, std::size_t stride,
                                                      std::uint32_t width, std::uint32_t height, std::uint32_t colors,
                                                      bool with_alpha) {
    OctreeResult out;
    // An empty image gives no indices and no palette.
    if (width == 0 || height == 0) return out;
    const auto pixels = checked_dims::check_max_pixels(width, height);
    if (!pixels) return std::unexpected(pixels.error());
    // Only whole pixels present in the buffer are read, even when width * height is larger.
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(*pixels), rgba.size() / stride);
    const std::size_t c = colors;

    // Every fully transparent pixel takes the colour of the first one (read on
    // the fly, the input is not copied).
    const std::uint8_t* src = rgba.data();
    std::size_t first_clear = n;
    // Only 4-byte pixels are searched; with 3-byte ones `clear` stays null.
    if (stride == 4)
        for (std::size_t i = 0; i < n; ++i)
            if (src[4 * i + 3] == 0) {
                first_clear = i;
                break;
            }
    const std::uint8_t* clear = first_clear < n ? src + 4 * first_clear : nullptr;
    auto pixel = [&](std::size_t i) {
        const std::uint8_t* p = src + stride * i;
        // Any stride other than 3 reads the fourth byte as alpha.
        if (stride == 3) return std::array<std::uint8_t, 4>{p[0], p[1], p[2], 255};
        return p[3] == 0 && clear ? std::array<std::uint8_t, 4>{clear[0], clear[1], clear[2], 0}
                                  : std::array<std::uint8_t, 4>{p[0], p[1], p[2], p[3]};
    };

    // Fine cells use 13 bits (8,192 cells) with alpha and 12 (4,096) without; coarse cells use 8
    // or 6 bits.
    const std::array<unsigned, 4> fine_bits = with_alpha ? std::array<unsigned, 4>{3, 4, 3, 3}
                                                         : std::array<unsigned, 4>{4, 4, 4, 0};
    const std::array<unsigned, 4> coarse_bits = with_alpha ? std::array<unsigned, 4>{2, 2, 2, 2}
                                                           : std::array<unsigned, 4>{2, 2, 2, 0};
    // The fine cell of a colour, with the shapes' shifts spelt out.
    auto fine_cell = [with_alpha](const std::array<std::uint8_t, 4>& p) -> std::size_t {
        // The same index as OctreeCube::cell gives for these shapes, e.g. offsets {10, 6, 3, 0}
        // with alpha.
        if (with_alpha) return std::size_t(p[0] >> 5) << 10 | std::size_t(p[1] >> 4) << 6 | std::size_t(p[2] >> 5) << 3 | (p[3] >> 5);
        return std::size_t(p[0] >> 4) << 8 | std::size_t(p[1] >> 4) << 4 | (p[2] >> 4);
    };
    OctreeCube fine(fine_bits[0], fine_bits[1], fine_bits[2], fine_bits[3]);
    for (std::size_t i = 0; i < n; ++i) {
        const auto p = pixel(i);
        OctreeBucket& b = fine.buckets[fine_cell(p)];
        b.count = sat_add(b.count, 1u);
        b.r = sat_add(b.r, std::uint64_t{p[0]});
        b.g = sat_add(b.g, std::uint64_t{p[1]});
        b.b = sat_add(b.b, std::uint64_t{p[2]});
        b.a = sat_add(b.a, std::uint64_t{p[3]});
    }
    // Each coarse cell starts as the sum of the fine cells inside it.
    OctreeCube coarse = copy_octree_cube(fine, coarse_bits);

    // The palette takes n_c coarse cells and n_f = c - n_c of the most populous fine buckets,
    // whose pixels are removed from the coarse cells. If that empties cells so fewer than n_c stay
    // used, n_c drops to that number and more fine buckets are taken, until it settles. Example: c
    // = 16 with 10 used coarse cells gives n_c = 10, n_f = 6; if the six removals empty two cells,
    // n_c becomes 8 and f[6] and f[7] are removed too.
    std::size_t n_c = std::min(c, used_cells(coarse));
    std::size_t n_f = c - n_c;
    std::vector<OctreeBucket> f = fine.buckets;
    apple_qsort_octree_buckets(f);
    subtract_octree_buckets(coarse, std::span(f).subspan(0, n_f));
    for (std::size_t used = used_cells(coarse); n_c > used; used = used_cells(coarse)) {
        n_c = used;
        const std::size_t next = c - n_c;
        subtract_octree_buckets(coarse, std::span(f).subspan(n_f, next - n_f));
        n_f = next;
    }
    // The coarse entries are the n_c most populous remaining coarse cells, listed before the fine
    // ones.
    std::vector<OctreeBucket> q = coarse.buckets;
    apple_qsort_octree_buckets(q);
    std::vector<OctreeBucket> palette(q.begin(), q.begin() + n_c);
    palette.insert(palette.end(), f.begin(), f.begin() + n_f);

    // The lookup stores palette indices: coarse entries fill their coarse cells, which are spread
    // to fine resolution, then fine entries overwrite their own fine cells. A cell no entry claims
    // keeps 0 and maps to entry 0.
    OctreeCube coarse_lookup(coarse_bits[0], coarse_bits[1], coarse_bits[2], coarse_bits[3]);
    add_octree_lookup(coarse_lookup, palette, n_c, 0);
    OctreeCube fine_lookup = copy_octree_cube(coarse_lookup, fine_bits);
    add_octree_lookup(fine_lookup, palette, c, n_c);

    out.indices.resize(n);
    for (std::size_t i = 0; i < n; ++i)
        out.indices[i] = static_cast<std::uint8_t>(fine_lookup.buckets[fine_cell(pixel(i))].count);
    // Each palette entry is its bucket's mean, four bytes including alpha.
    out.palette.reserve(4 * c);
    for (const auto& b : palette) {
        const auto m = octree_bucket_mean(b);
        out.palette.insert(out.palette.end(), m.begin(), m.end());
    }
    return out;
}

}  // namespace vellum::ops::quantize
