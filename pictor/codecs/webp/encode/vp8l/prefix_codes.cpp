/*
 * Builds the lossless encoder's length-limited prefix codes and the data that describe them.
 * build_huffman_tree smooths a copy of the counts in the HuffmanWork scratch and repeatedly merges
 * the two lightest entries into one tree. If that tree is deeper than the limit, it rebuilds the
 * tree with every count raised to a doubling floor. It then hands out canonical codes,
 * bit-reversed for an LSB-first writer. code_length_tokens turns a length array into run-length
 * tokens, and optimize_sampling coarsens the histogram-symbol image in place.
 */
#include "pictor/codecs/webp/encode/vp8l/prefix_codes.hpp"

#include <algorithm>

#include "pictor/codecs/webp/encode/budget.hpp"

namespace pictor::codecs::webp::encode::vp8l {
namespace {

// Flattens strides of similar counts so that the code lengths form runs the tokens code well.
void smooth_counts(std::vector<std::uint32_t>& c, std::vector<std::uint8_t>& good) {
    // Trailing zero counts are dropped first, so the runs and strides below stop at the last used
    // symbol; with no used symbol at all, both vectors are left as they are.
    std::size_t n = c.size();
    while (n > 0 && c[n - 1] == 0) --n;
    if (n == 0) return;
    good.assign(n, 0);
    // Marks runs of equal counts that stay untouched: five or more zeros, or seven or more of one
    // non-zero count.
    for (std::size_t i = 0; i < n;) {
        std::size_t k = i;
        while (k < n && c[k] == c[i]) ++k;
        if ((c[i] == 0 && k - i >= 5) || (c[i] != 0 && k - i >= 7)) std::fill(good.begin() + static_cast<std::ptrdiff_t>(i), good.begin() + static_cast<std::ptrdiff_t>(k), 1);
        i = k;
    }
    // Then grows strides of neighbouring counts that stay within 4 of `limit`, which becomes the
    // stride's rounded mean once the stride has four entries. Each finished stride of at least
    // four (or of three zeros) is replaced by its mean. Example: 10, 11, 9, 10, 30 ends its stride
    // at 30, which is 20 from the mean 10, and becomes 10, 10, 10, 10, 30.
    std::uint32_t stride = 0, sum = 0, limit = c[0];
    for (std::size_t i = 0; i <= n; ++i) {
        // i == n is tested first, so c[n] is never read; a marked entry and the one after it
        // always end the stride, so a marked run never joins a stride and keeps its values.
        const bool ends = i == n || good[i] || (i > 0 && good[i - 1]) ||
                          (c[i] > limit ? c[i] - limit : limit - c[i]) >= 4;
        if (ends) {
            if (stride >= 4 || (stride == 3 && sum == 0)) {
                // Rounded mean, raised to 1 when the stride has any non-zero count, so every
                // symbol of such a stride ends up with a count, even one that had 0; only an
                // all-zero stride stays 0.
                std::uint32_t v = (sum + stride / 2) / stride;
                if (v < 1) v = 1;
                if (sum == 0) v = 0;
                for (std::size_t k = i - stride; k < i; ++k) c[k] = v;
            }
            stride = 0;
            sum = 0;
            // The next stride is measured against the mean of the next four counts (or the current
            // count near the end) until it has four entries of its own.
            limit = i + 3 < n ? (c[i] + c[i + 1] + c[i + 2] + c[i + 3] + 2) / 4 : i < n ? c[i] : 0;
        }
        ++stride;
        if (i < n) {
            sum += c[i];
            if (stride >= 4) limit = (sum + stride / 2) / stride;
        }
    }
}

}  // namespace

template <class Check>
std::expected<bool, error::CodecError> build_huffman_tree(std::span<const std::uint32_t> counts,
                                                          std::span<std::uint8_t> lengths,
                                                          std::span<std::uint16_t> codes, HuffmanWork& work,
                                                          unsigned max_length, Check check) {
    PICTOR_TRY(check());
    auto& c = work.optimized_counts;
    c.assign(counts.begin(), counts.end());
    smooth_counts(c, work.good_for_rle);
    std::fill(lengths.begin(), lengths.end(), 0);
    std::fill(codes.begin(), codes.end(), 0);
    // Used symbols are counted after smoothing, which can give a count to a symbol that had none.
    std::size_t used = 0, only = 0;
    for (std::size_t s = 0; s < c.size(); ++s) {
        if (c[s] != 0) {
            ++used;
            only = s;
        }
    }
    if (used < 2) {
        if (used == 1) lengths[only] = 1;
        return false;
    }
    auto& order = work.tree_order;
    auto& pool = work.tree_pool;
    // Floor for every count; each time the tree comes out deeper than max_length the floor
    // doubles, which evens out the weights, and the tree is built again.
    std::uint32_t count_min = 1;
    for (;;) {
        PICTOR_TRY(check());
        order.clear();
        pool.clear();
        for (std::size_t s = 0; s < c.size(); ++s) {
            if (c[s] == 0) continue;
            order.push_back({s, pool.size(), std::max(c[s], count_min)});
            pool.push_back({false, s, 0});
        }
        // Sorted heaviest first, so the two lightest entries sit at the back; stable_sort keeps
        // symbol order among equal counts.
        std::stable_sort(order.begin(), order.end(), [](const TreeEntry& a, const TreeEntry& b) { return a.count > b.count; });
        while (order.size() > 1) {
            if constexpr (Check::kActive) PICTOR_TRY(check());
            const TreeEntry x = order.back();
            order.pop_back();
            const TreeEntry y = order.back();
            order.pop_back();
            const std::uint32_t sum = x.count + y.count;
            pool.push_back({true, y.node, x.node});
            const TreeEntry node{~std::uint64_t{0}, pool.size() - 1, sum};
            // The merged node goes in front of entries with the same count, so equal-count entries
            // already in the list are merged before it.
            const auto at = std::partition_point(order.begin(), order.end(), [&](const TreeEntry& e) { return e.count > sum; });
            order.insert(at, node);
        }
        // Depth-first walk with an explicit stack (no recursion): it holds at most one pending
        // sibling per level, and the tree has fewer levels than leaves.
        std::vector<std::pair<std::uint64_t, unsigned>> stack;
        stack.push_back({order.front().node, 0});
        unsigned longest = 0;
        while (!stack.empty()) {
            const auto [node, depth] = stack.back();
            stack.pop_back();
            const TreeNode& t = pool[node];
            if (t.is_internal) {
                stack.push_back({t.a, depth + 1});
                stack.push_back({t.b, depth + 1});
            } else {
                lengths[t.a] = static_cast<std::uint8_t>(depth);
                longest = std::max(longest, depth);
            }
        }
        if (longest <= max_length) break;
        std::fill(lengths.begin(), lengths.end(), 0);
        count_min *= 2;
    }
    // Canonical codes: by increasing length, and by symbol within one length, codes take
    // consecutive values, and the value doubles at each new length. Example: lengths A 1, B 2, C 2
    // give A 0, B binary 10 and C 11, stored reversed as 01 and 11.
    std::uint32_t next = 0;
    for (unsigned len = 1; len <= max_length; ++len) {
        for (std::size_t s = 0; s < lengths.size(); ++s) {
            if (lengths[s] != len) continue;
            std::uint32_t rev = 0;
            for (unsigned b = 0; b < len; ++b) rev |= ((next >> b) & 1U) << (len - 1 - b);
            codes[s] = static_cast<std::uint16_t>(rev);
            ++next;
        }
        next *= 2;
    }
    return true;
}

// `previous` is the last non-zero length written and starts at 8, so a leading run of eights
// starts straight with code 16 repeats; zero runs leave it unchanged.
void code_length_tokens(std::span<const std::uint8_t> lengths, std::vector<CodeLengthToken>& tokens) {
    tokens.clear();
    std::uint8_t previous = 8;
    for (std::size_t i = 0; i < lengths.size();) {
        const std::uint8_t v = lengths[i];
        std::size_t k = i;
        while (k < lengths.size() && lengths[k] == v) ++k;
        std::size_t r = k - i;
        i = k;
        if (v == 0) {
            while (r > 0) {
                // Zero runs go out 138 at a time through code 18 (extra 127), then 11..138 by 18
                // (extra r - 11), 3..10 by 17 (extra r - 3), and one or two as plain 0 tokens.
                // Example: 150 zeros give 18/127 then 18/1.
                if (r >= 139) {
                    tokens.push_back({18, 127});
                    r -= 138;
                } else if (r < 3) {
                    for (; r > 0; --r) tokens.push_back({0, 0});
                } else if (r < 11) {
                    tokens.push_back({17, static_cast<std::uint8_t>(r - 3)});
                    r = 0;
                } else {
                    tokens.push_back({18, static_cast<std::uint8_t>(r - 11)});
                    r = 0;
                }
            }
            continue;
        }
        // A new length is written once as a literal, then its repeats, 3 to 6 per code 16.
        // Example: ten 5s after a 7 give 5, 16/3 (six) and 16/0 (three).
        if (v != previous) {
            tokens.push_back({v, 0});
            --r;
        }
        while (r > 0) {
            if (r < 3) {
                for (; r > 0; --r) tokens.push_back({v, 0});
            } else if (r < 7) {
                tokens.push_back({16, static_cast<std::uint8_t>(r - 3)});
                r = 0;
            } else {
                tokens.push_back({16, 3});
                r -= 6;
            }
        }
        previous = v;
    }
}

std::uint8_t optimize_sampling(std::vector<std::uint16_t>& s, std::uint32_t width, std::uint32_t height,
                               std::uint8_t bits) {
    // Bits above 8 are returned unchanged; the tile size never grows past 2^9.
    if (bits > 8) return bits;
    const std::size_t w = (std::size_t{width} + (std::size_t{1} << bits) - 1) >> bits;
    const std::size_t h = (std::size_t{height} + (std::size_t{1} << bits) - 1) >> bits;
    unsigned best = bits;
    // Grows the tile height first: at each step, rows y and y + q (q tiles of the current size
    // apart) must match for y = 0, 2q, 4q, ...; with the earlier steps, this makes every block of
    // 2q rows uniform.
    while (best < 9) {
        const std::size_t q = std::size_t{1} << (best - bits);
        bool ok = true;
        for (std::size_t y = 0; ok && y + q < h; y += 2 * q) {
            ok = std::equal(s.begin() + static_cast<std::ptrdiff_t>(y * w), s.begin() + static_cast<std::ptrdiff_t>(y * w + w),
                            s.begin() + static_cast<std::ptrdiff_t>((y + q) * w));
        }
        if (!ok) break;
        ++best;
    }
    if (best == bits) return bits;
    // Then shrinks that size until it also holds across columns: in every row, each q-wide block
    // of tiles must repeat its first entry.
    while (best > bits) {
        const std::size_t q = std::size_t{1} << (best - bits);
        bool ok = true;
        for (std::size_t y = 0; ok && y < h; ++y) {
            for (std::size_t x0 = 0; ok && x0 < w; x0 += q) {
                for (std::size_t x = x0 + 1; ok && x < std::min(w, x0 + q); ++x) ok = s[y * w + x] == s[y * w + x0];
            }
        }
        if (ok) break;
        --best;
    }
    if (best == bits) return bits;
    // Keeps the top-left tile of each block, in place: each destination index is at most its
    // source and both rise, so nothing is read after it has been overwritten.
    const std::size_t q = std::size_t{1} << (best - bits);
    const std::size_t w2 = (std::size_t{width} + (std::size_t{1} << best) - 1) >> best;
    const std::size_t h2 = (std::size_t{height} + (std::size_t{1} << best) - 1) >> best;
    for (std::size_t y = 0; y < h2; ++y) {
        for (std::size_t x = 0; x < w2; ++x) s[y * w2 + x] = s[(y * w + x) * q];
    }
    s.resize(w2 * h2);
    return static_cast<std::uint8_t>(best);
}

// Instantiated for both check policies, so the template body can stay in this file.
template std::expected<bool, error::CodecError> build_huffman_tree<Unchecked>(std::span<const std::uint32_t>,
                                                                               std::span<std::uint8_t>,
                                                                               std::span<std::uint16_t>, HuffmanWork&,
                                                                               unsigned, Unchecked);
template std::expected<bool, error::CodecError> build_huffman_tree<Checked>(std::span<const std::uint32_t>,
                                                                             std::span<std::uint8_t>,
                                                                             std::span<std::uint16_t>, HuffmanWork&,
                                                                             unsigned, Checked);

}  // namespace pictor::codecs::webp::encode::vp8l
