/*
 * Collects format 0 horizontal pairs from up to 32 'kern' subtables into one list sorted by (left,
 * right), keeping one pair per glyph pair. kern_value then binary-searches that list. The walk
 * steps from subtable to subtable by each one's length field and stops at the first that is cut
 * off or shorter than 15 bytes.
 */
#include "lettrine/tt/kern.hpp"

#include "lettrine/be_reader.hpp"

#include <algorithm>

namespace lettrine::tt::kern {

std::optional<std::vector<KernPair>> parse_kern(std::span<const std::uint8_t> table) {
    const be_reader::BeReader r(table);
    if (r.size() < 4) return std::nullopt;
    std::vector<KernPair> pairs;
    // The cap bounds the work on a table that declares very many subtables.
    const std::uint32_t subtables = std::min<std::uint32_t>(r.u16_in(2), 32);
    std::uint64_t at = 4;
    for (std::uint32_t i = 0; i < subtables; ++i) {
        if (!r.covers(at, 6)) break;
        const std::uint64_t length = r.u16_in(at + 2);
        const std::uint16_t coverage = r.u16_in(at + 4);
        // A subtable under 15 bytes cannot hold the 14-byte header plus one pair; the bound also
        // guarantees `at` moves forward on every pass.
        if (length < 15) break;
        // The high byte of coverage is the format (0 here); the low two bits must mark horizontal
        // values that are not minimums.
        if ((coverage >> 8) == 0 && (coverage & 3) == 1 && r.covers(at, 14)) {
            // Pairs are read only up to the declared subtable end or the table end, whichever
            // comes first. With length 30, two pairs fit after the header (14+12=26), but a third
            // would need 32 bytes.
            const std::uint64_t end = std::min(at + length, r.size());
            const std::uint16_t n = r.u16_in(at + 6);
            for (std::uint64_t p = 0; p < n; ++p) {
                const std::uint64_t rec = at + 14 + 6 * p;
                if (rec + 6 > end) break;
                pairs.push_back({r.u16_in(rec), r.u16_in(rec + 2), r.i16_in(rec + 4)});
            }
        }
        at += length;  // at and length both fit in 32 bits; the sum cannot wrap
    }
    // A stable sort keeps duplicates in file order, so unique keeps the first.
    std::stable_sort(pairs.begin(), pairs.end(), [](const KernPair& a, const KernPair& b) {
        return a.left != b.left ? a.left < b.left : a.right < b.right;
    });
    pairs.erase(std::unique(pairs.begin(), pairs.end(),
                            [](const KernPair& a, const KernPair& b) { return a.left == b.left && a.right == b.right; }),
                pairs.end());
    return pairs;
}

std::int16_t kern_value(std::span<const KernPair> pairs, std::uint16_t left, std::uint16_t right) noexcept {
    const auto it = std::lower_bound(pairs.begin(), pairs.end(), KernPair{left, right, 0},
                                     [](const KernPair& a, const KernPair& b) {
                                         return a.left != b.left ? a.left < b.left : a.right < b.right;
                                     });
    // lower_bound relies on the (left, right) order parse_kern produces; when the found pair does
    // not match exactly, the result is 0.
    if (it == pairs.end() || it->left != left || it->right != right) return 0;
    return it->value;
}

}  // namespace lettrine::tt::kern
