/*
 * Reduces RGBA pixels to 256 palette entries and one index byte per pixel. Pixels are counted into
 * a grid of buckets with 3, 4, 3 and 3 bits of R, G, B and A, and that grid is summed into a
 * coarse grid with 2 bits each. Buckets are ranked by count with a quicksort whose every step and
 * tie rule is fixed, and the top fine buckets become entries, each taken out of its coarse cell.
 * The entries are the coarse cells still non-empty followed by those fine buckets, and lookup
 * grids whose count fields hold entry numbers map each pixel to its entry. Only a failed token
 * check can make a call fail.
 */
#include "pictor/codecs/gif/octree.hpp"

#include <algorithm>
#include <utility>

#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::octree {

using error::CodecError;
using error::check_cancelled;

namespace {

// Subtraction that stops at zero, for the 64-bit channel sums and the 32-bit count.
std::uint64_t sat_sub(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }
std::uint32_t sat_sub(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : 0; }

// Merges one bucket into another field by field with saturation, so summing many fine cells into
// one coarse cell cannot wrap.
void add_into(OctreeBucket& to, const OctreeBucket& from) {
    to.red = numeric::saturating_add(to.red, from.red);
    to.green = numeric::saturating_add(to.green, from.green);
    to.blue = numeric::saturating_add(to.blue, from.blue);
    to.alpha = numeric::saturating_add(to.alpha, from.alpha);
    to.count = numeric::saturating_add(to.count, from.count);
}

// The quicksort of the buckets. Its treatment of equal counts decides which buckets become
// palette entries, so every step below is fixed: the pivot choice, the four-marker three-way
// partition, the block swaps that bring the equal keys to the middle, the insertion sort that
// is tried when a partition moved nothing, and which side is sorted first.
class BucketSorter {
public:
    BucketSorter(OctreeBucket* base, const WorkBudgetToken* token, SortTrace* trace)
        : base_(base), token_(token), trace_(trace) {}

    // Sorts n buckets from first by descending count; the longer side of each partition is handled
    // by this loop instead of a call, so only first and n change between rounds.
    std::expected<void, CodecError> sort(std::size_t first, std::size_t n) {
        for (;;) {
            // Fewer than 8 buckets go straight to the stable insertion sort.
            if (n < 8) return insertion_sort(first, n);
            const std::size_t last = first + n - 1;
            std::size_t lo = first, mid = first + n / 2, hi = last;
            // Above 40 buckets the pivot is the median of three medians of buckets n / 8 apart:
            // for n = 64, d = 8 and lo becomes the middle of positions first, first + 8 and first
            // + 16.
            if (n > 40) {
                const std::size_t d = n / 8;
                PICTOR_TRY_ASSIGN(lo, median_of_three(lo, lo + d, lo + 2 * d));
                PICTOR_TRY_ASSIGN(mid, median_of_three(mid - d, mid, mid + d));
                PICTOR_TRY_ASSIGN(hi, median_of_three(hi - 2 * d, hi - d, hi));
            }
            PICTOR_TRY_ASSIGN(const std::size_t pivot, median_of_three(lo, mid, hi));
            // The pivot is parked at first, where every comparison of the partition reads it.
            PICTOR_TRY(swap(first, pivot));
            if (trace_) ++trace_->partitions;

            // During the scan [first, pa) holds the pivot and counts equal to it, [pa, pb) larger
            // counts, (pc, pd] smaller counts and (pd, last] equal ones; pb and pc close in on the
            // unscanned middle.
            std::size_t pa = first + 1, pb = first + 1, pc = last, pd = last;
            bool swapped = false;
            // pb and pc may cross: pc can end one below pb, which is first at the lowest.
            for (;;) {
                // Moves pb up over counts larger than or equal to the pivot's, stopping at the
                // first smaller one.
                while (pb <= pc) {
                    PICTOR_TRY_ASSIGN(const int r, compare(pb, first));
                    if (r > 0) break;
                    if (r == 0) {
                        swapped = true;
                        PICTOR_TRY(swap(pa, pb));
                        ++pa;
                    }
                    ++pb;
                }
                // Moves pc down over counts smaller than or equal to the pivot's, stopping at the
                // first larger one.
                while (pb <= pc) {
                    PICTOR_TRY_ASSIGN(const int r, compare(pc, first));
                    if (r < 0) break;
                    if (r == 0) {
                        swapped = true;
                        PICTOR_TRY(swap(pc, pd));
                        --pd;
                    }
                    --pc;
                }
                if (pb > pc) break;
                // pb holds a smaller count and pc a larger one, so exchanging them lets both scans
                // go on.
                PICTOR_TRY(swap(pb, pc));
                swapped = true;
                ++pb;
                --pc;
            }

            const std::size_t end = first + n;
            // Brings the left equal run next to the larger counts with the fewest swaps: with 2
            // equal and 5 larger buckets r = 2, and the larger counts end up at [first, first +
            // 5).
            std::size_t r = std::min(pa - first, pb - pa);
            PICTOR_TRY(block_swap(first, pb - r, r));
            // Likewise the right equal run, end - pd - 1 buckets, trades places with the start of
            // the smaller-count run at pb, leaving the smaller counts in the last right_n
            // positions.
            r = std::min(pd - pc, end - pd - 1);
            PICTOR_TRY(block_swap(pb, end - r, r));

            // swapped stays false only if no bucket equalled the pivot and no misplaced pair was
            // exchanged; then a bounded insertion sort is tried, and if it completes the range is
            // sorted.
            if (!swapped) {
                PICTOR_TRY_ASSIGN(const bool done, bounded_insertion_sort(first, n));
                if (done) return {};
            }

            const std::size_t left_n = pb - pa, right_n = pd - pc;
            const std::size_t right_first = end - right_n;
            // The shorter side recursively (so the depth stays below log2 n), the longer one here.
            if (left_n <= right_n) {
                if (left_n > 1) PICTOR_TRY(sort(first, left_n));
                if (right_n <= 1) return {};
                first = right_first;
                n = right_n;
            } else {
                if (right_n > 1) PICTOR_TRY(sort(right_first, right_n));
                if (left_n <= 1) return {};
                // The left side already starts at first, so only its length changes.
                n = left_n;
            }
        }
    }

private:
    // Each compare and each swap is one step, and the token is checked on every 1024th step, so a
    // cancelled sort stops with the range partly sorted.
    std::expected<void, CodecError> tick() {
        ++steps_;
        if (token_ && (steps_ & 1023) == 0) return check_cancelled(token_);
        return {};
    }

    // Negative when bucket i sorts before bucket j (larger count), 0 when equal.
    std::expected<int, CodecError> compare(std::size_t i, std::size_t j) {
        if (trace_) ++trace_->comparisons;
        PICTOR_TRY(tick());
        // Only counts are compared, larger first, whatever the channel sums hold.
        const std::uint32_t a = base_[i].count, b = base_[j].count;
        return a > b ? -1 : (a < b ? 1 : 0);
    }

    std::expected<void, CodecError> swap(std::size_t i, std::size_t j) {
        if (trace_) ++trace_->swaps;
        PICTOR_TRY(tick());
        std::swap(base_[i], base_[j]);
        return {};
    }

    std::expected<void, CodecError> block_swap(std::size_t a, std::size_t b, std::size_t n) {
        for (std::size_t k = 0; k < n; ++k) PICTOR_TRY(swap(a + k, b + k));
        return {};
    }

    // x, y, z by count as the pivot rule wants: the middle one, with fixed choices on ties.
    std::expected<std::size_t, CodecError> median_of_three(std::size_t x, std::size_t y, std::size_t z) {
        if (trace_) ++trace_->medians;
        // Ties fall to the second branch: counts x = 5, y = 5, z = 3 give xy = 0, yz = -1 and xz =
        // -1, so x is returned.
        PICTOR_TRY_ASSIGN(const int xy, compare(x, y));
        if (xy < 0) {
            PICTOR_TRY_ASSIGN(const int yz, compare(y, z));
            if (yz < 0) return y;
            PICTOR_TRY_ASSIGN(const int xz, compare(x, z));
            return xz < 0 ? z : x;
        }
        PICTOR_TRY_ASSIGN(const int yz, compare(y, z));
        if (yz > 0) return y;
        PICTOR_TRY_ASSIGN(const int xz, compare(x, z));
        return xz < 0 ? x : z;
    }

    // Moves each bucket forwards past smaller counts only, so equal counts keep their order.
    std::expected<void, CodecError> insertion_sort(std::size_t first, std::size_t n) {
        for (std::size_t m = first + 1; m < first + n; ++m) {
            for (std::size_t l = m; l > first; --l) {
                PICTOR_TRY_ASSIGN(const int r, compare(l - 1, l));
                if (r <= 0) break;
                PICTOR_TRY(swap(l, l - 1));
            }
        }
        return {};
    }

    // The same insertion sort, abandoned after more than n / 4 + 1 swaps (false).
    std::expected<bool, CodecError> bounded_insertion_sort(std::size_t first, std::size_t n) {
        // For n = 10 the limit is 3, so a fourth swap returns false and the range goes on to be
        // partitioned as usual.
        const std::size_t limit = n / 4 + 1;
        std::size_t swaps = 0;
        for (std::size_t m = first + 1; m < first + n; ++m) {
            for (std::size_t l = m; l > first; --l) {
                PICTOR_TRY_ASSIGN(const int r, compare(l - 1, l));
                if (r <= 0) break;
                PICTOR_TRY(swap(l, l - 1));
                if (++swaps > limit) return false;
            }
        }
        return true;
    }

    OctreeBucket* base_;
    const WorkBudgetToken* token_;
    SortTrace* trace_;
    // Steps across all nested calls of one sort, for the token check.
    std::uint64_t steps_ = 0;
};

}  // namespace

// Channel means rounded down, packed with red in the low byte as quantize_octree packs pixels; red
// sum 700 over count 3 gives 233, and an empty bucket gives 0.
std::uint32_t average_color(const OctreeBucket& b) noexcept {
    if (b.count == 0) return 0;
    const auto mean = [&](std::uint64_t sum) { return static_cast<std::uint32_t>((sum / b.count) & 0xFF); };
    return mean(b.red) | mean(b.green) << 8 | mean(b.blue) << 16 | mean(b.alpha) << 24;
}

OctreeCube OctreeCube::with_bits(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    OctreeCube cube;
    cube.bits = {r, g, b, a};
    for (int c = 0; c < 4; ++c) cube.size[c] = std::uint64_t{1} << cube.bits[c];
    // Red takes the highest bits of a cell number and alpha the lowest: for bits 3, 4, 3, 3 the
    // shifts are 10, 6, 3 and 0 and the grid has 2^13 = 8192 buckets.
    cube.shift = {g + b + a, b + a, a, 0};
    cube.buckets.resize(cube.size[0] * cube.size[1] * cube.size[2] * cube.size[3]);
    return cube;
}

std::size_t OctreeCube::cell_of(std::uint32_t rgba) const noexcept {
    std::size_t cell = 0;
    for (int c = 0; c < 4; ++c) {
        const std::uint32_t v = (rgba >> (8 * c)) & 0xFF;
        // Keeps the top bits[c] bits of the channel: at 3 bits red 0xE5 becomes 0xE5 >> 5 = 7;
        // from 8 bits up nothing is dropped.
        const std::uint32_t drop = bits[c] > 8 ? 0 : 8 - bits[c];
        cell |= static_cast<std::size_t>((v >> drop) & (size[c] - 1)) << shift[c];
    }
    return cell;
}

void OctreeCube::add_color(std::uint32_t rgba) noexcept {
    OctreeBucket& b = buckets[cell_of(rgba)];
    b.red = numeric::saturating_add<std::uint64_t>(b.red, rgba & 0xFF);
    b.green = numeric::saturating_add<std::uint64_t>(b.green, (rgba >> 8) & 0xFF);
    b.blue = numeric::saturating_add<std::uint64_t>(b.blue, (rgba >> 16) & 0xFF);
    b.alpha = numeric::saturating_add<std::uint64_t>(b.alpha, rgba >> 24);
    b.count = numeric::saturating_add<std::uint32_t>(b.count, 1);
}

std::expected<OctreeCube, CodecError> copy_octree_cube(const OctreeCube& cube, std::uint32_t r, std::uint32_t g,
                                                       std::uint32_t b, std::uint32_t a,
                                                       const WorkBudgetToken* token) {
    OctreeCube out = OctreeCube::with_bits(r, g, b, a);
    // Walk the cells at the finer resolution of each channel; each maps to one cell of either cube.
    std::array<std::uint32_t, 4> fine{};
    // Each position at the finer depth of every channel names one cell of each grid: for red
    // copied from 3 bits to 2, fine red 5 lands in coarse red 5 >> 1 = 2.
    for (int c = 0; c < 4; ++c) fine[c] = std::max(cube.bits[c], out.bits[c]);
    const auto cell = [](const OctreeCube& k, const std::array<std::uint64_t, 4>& at,
                         const std::array<std::uint32_t, 4>& fine_bits) {
        std::size_t index = 0;
        for (int c = 0; c < 4; ++c) index |= static_cast<std::size_t>(at[c] >> (fine_bits[c] - k.bits[c])) << k.shift[c];
        return index;
    };
    std::uint64_t visited = 0;
    std::array<std::uint64_t, 4> at{};
    for (at[0] = 0; at[0] < (std::uint64_t{1} << fine[0]); ++at[0]) {
        for (at[1] = 0; at[1] < (std::uint64_t{1} << fine[1]); ++at[1]) {
            for (at[2] = 0; at[2] < (std::uint64_t{1} << fine[2]); ++at[2]) {
                for (at[3] = 0; at[3] < (std::uint64_t{1} << fine[3]); ++at[3]) {
                    if (token && visited != 0 && visited % 1024 == 0) PICTOR_TRY(check_cancelled(token));
                    ++visited;
                    // Into a coarser grid this sums the children of each cell; into a finer,
                    // initially empty grid it copies each parent into every child.
                    add_into(out.buckets[cell(out, at, fine)], cube.buckets[cell(cube, at, fine)]);
                }
            }
        }
    }
    return out;
}

std::expected<void, CodecError> apple_qsort_buckets(std::span<OctreeBucket> buckets, const WorkBudgetToken* token,
                                                    SortTrace* trace) {
    // An empty or single range is already sorted.
    if (buckets.size() < 2) return {};
    return BucketSorter(buckets.data(), token, trace).sort(0, buckets.size());
}

std::expected<std::vector<OctreeBucket>, CodecError> sorted_octree_buckets(std::span<const OctreeBucket> buckets,
                                                                           const WorkBudgetToken* token) {
    // Sorts a copy, so the grid keeps its layout for lookups by colour.
    std::vector<OctreeBucket> copy(buckets.begin(), buckets.end());
    PICTOR_TRY(apple_qsort_buckets(copy, token));
    return copy;
}

void subtract_octree_buckets(OctreeCube& cube, std::span<const OctreeBucket> buckets) noexcept {
    for (const OctreeBucket& b : buckets) {
        if (b.count == 0) continue;
        // A picked fine bucket is removed from the coarse cell of its average colour, leaving that
        // cell with only the pixels no picked fine bucket covers; empty buckets carry nothing and
        // are skipped.
        OctreeBucket& to = cube.buckets[cube.cell_of(average_color(b))];
        to.red = sat_sub(to.red, b.red);
        to.green = sat_sub(to.green, b.green);
        to.blue = sat_sub(to.blue, b.blue);
        to.alpha = sat_sub(to.alpha, b.alpha);
        to.count = sat_sub(to.count, b.count);
    }
}

std::expected<void, CodecError> add_octree_lookup(OctreeCube& cube, std::span<const OctreeBucket> buckets,
                                                  std::size_t end, std::size_t start, const WorkBudgetToken* token) {
    std::uint64_t done = 0;
    // Walks from end - 1 down to start, so when several entries' averages share a cell the lowest
    // entry number is written last and stays.
    for (std::size_t i = end; i-- > start;) {
        if (token && done != 0 && done % 1024 == 0) PICTOR_TRY(check_cancelled(token));
        ++done;
        // In a lookup grid the count field holds an entry number, not a pixel count.
        cube.buckets[cube.cell_of(average_color(buckets[i]))].count = numeric::clamp_cast<std::uint32_t>(i);
    }
    return {};
}

std::expected<OctreeResult, CodecError> quantize_octree(std::span<const std::uint8_t> rgba,
                                                        const WorkBudgetToken* token) {
    const std::size_t pixels = rgba.size() / 4;
    const auto colour_at = [&](std::size_t i) {
        const std::uint8_t* p = rgba.data() + 4 * i;
        return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
    };

    // The coarse grid below has 2 bits a channel, so at most 256 of its cells can be non-empty and
    // f = 256 - c cannot wrap.
    OctreeCube fine = OctreeCube::with_bits(3, 4, 3, 3);
    for (std::size_t i = 0; i < pixels; ++i) {
        if (token && i != 0 && i % 1024 == 0) PICTOR_TRY(check_cancelled(token));
        fine.add_color(colour_at(i));
    }
    PICTOR_TRY_ASSIGN(OctreeCube coarse, copy_octree_cube(fine, 2, 2, 2, 2, token));
    const auto non_empty = [&] {
        return static_cast<std::size_t>(std::count_if(coarse.buckets.begin(), coarse.buckets.end(),
                                                      [](const OctreeBucket& b) { return b.count != 0; }));
    };

    // Each fine bucket taken as an entry of its own empties part of its coarse parent; once a
    // parent is empty it needs no entry, which frees a place for one more fine bucket.
    std::size_t c = non_empty();
    std::size_t f = 256 - c;
    PICTOR_TRY_ASSIGN(const std::vector<OctreeBucket> sorted_fine, sorted_octree_buckets(fine.buckets, token));
    subtract_octree_buckets(coarse, std::span(sorted_fine).first(f));
    // Each round gives the freed places to the next fine buckets in rank: c = 200 gives f = 56; if
    // those empty 10 coarse cells, c = 190, f = 66 and buckets 56 to 65 are removed too. The loop
    // ends when a round empties no further cell, leaving c equal to the count of non-empty coarse
    // cells.
    for (std::size_t now = non_empty(); c > now; now = non_empty()) {
        const std::size_t done = f;
        c = now;
        f = 256 - c;
        subtract_octree_buckets(coarse, std::span(sorted_fine).subspan(done, f - done));
    }

    // Sorting the leftover counts puts the c non-empty coarse cells first; with the f fine buckets
    // they make exactly 256 entries, the coarse ones numbered 0 to c - 1.
    PICTOR_TRY_ASSIGN(const std::vector<OctreeBucket> sorted_coarse, sorted_octree_buckets(coarse.buckets, token));
    std::vector<OctreeBucket> combined(sorted_coarse.begin(), sorted_coarse.begin() + static_cast<std::ptrdiff_t>(c));
    combined.insert(combined.end(), sorted_fine.begin(), sorted_fine.begin() + static_cast<std::ptrdiff_t>(f));

    OctreeCube coarse_lookup = OctreeCube::with_bits(2, 2, 2, 2);
    PICTOR_TRY(add_octree_lookup(coarse_lookup, combined, c, 0, token));
    // Each fine cell inherits its coarse cell's entry number, then the cells of picked fine
    // buckets are overwritten with their own numbers c to c + f - 1.
    PICTOR_TRY_ASSIGN(OctreeCube fine_lookup, copy_octree_cube(coarse_lookup, 3, 4, 3, 3, token));
    PICTOR_TRY(add_octree_lookup(fine_lookup, combined, c + f, c, token));

    OctreeResult out;
    out.indices.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        if (token && i != 0 && i % 1024 == 0) PICTOR_TRY(check_cancelled(token));
        // The count read back is an entry number below 256, so the byte cast keeps it whole.
        out.indices[i] = static_cast<std::uint8_t>(fine_lookup.buckets[fine_lookup.cell_of(colour_at(i))].count);
    }
    // Entry i is the average colour of combined[i], in the pixels' own packing.
    for (std::size_t i = 0; i < 256; ++i) out.palette[i] = average_color(combined[i]);
    return out;
}

}  // namespace pictor::codecs::gif::octree
