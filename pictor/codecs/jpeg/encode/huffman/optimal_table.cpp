#include "pictor/codecs/jpeg/encode/huffman/optimal_table.hpp"

#include <cassert>

namespace pictor::codecs::jpeg::encode::huffman {

namespace {

constexpr std::uint64_t kMaxCount = 1'000'000'000;
constexpr std::uint64_t kRemoved = kMaxCount + 1;
constexpr std::size_t kSymbols = 257;  // 256 byte symbols and the reserved one

}  // namespace

OptimalTable optimal_table(std::span<const std::uint64_t, 256> counts) {
    std::array<std::uint64_t, kSymbols> freq{};
    for (std::size_t i = 0; i < 256; ++i) freq[i] = counts[i];
    freq[256] = 1;

    // The working list: symbols with a non-zero frequency in increasing order.
    std::vector<std::uint16_t> list;
    for (std::uint16_t s = 0; s < kSymbols; ++s) {
        if (freq[s] != 0) list.push_back(s);
    }
    const std::size_t n = list.size();
    std::vector<std::uint64_t> f(n);
    std::vector<std::uint32_t> size(n, 0);
    std::vector<std::ptrdiff_t> next(n, -1);
    for (std::size_t i = 0; i < n; ++i) f[i] = freq[list[i]];

    for (;;) {
        // The smallest and next smallest qualifying frequencies; on a tie the later entry wins.
        std::ptrdiff_t c1 = -1, c2 = -1;
        std::uint64_t v1 = kMaxCount, v2 = kMaxCount;
        for (std::size_t i = 0; i < n; ++i) {
            if (f[i] <= v1) {
                v1 = f[i];
                c1 = static_cast<std::ptrdiff_t>(i);
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (f[i] <= v2 && static_cast<std::ptrdiff_t>(i) != c1) {
                v2 = f[i];
                c2 = static_cast<std::ptrdiff_t>(i);
            }
        }
        if (c1 < 0 || c2 < 0) break;
        f[c1] = f[c1] > UINT64_MAX - f[c2] ? UINT64_MAX : f[c1] + f[c2];
        f[c2] = kRemoved;
        std::ptrdiff_t i = c1;
        ++size[i];
        while (next[i] >= 0) {
            i = next[i];
            ++size[i];
        }
        next[i] = c2;
        i = c2;
        ++size[i];
        while (next[i] >= 0) {
            i = next[i];
            ++size[i];
        }
    }

    // With 257 symbols no unlimited code size exceeds 256.
    std::array<std::uint32_t, kSymbols + 1> count_of{};
    std::uint32_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ++count_of[size[i]];
        if (size[i] > largest) largest = size[i];
    }
    // Start positions by unlimited size, taken before the lengths are limited.
    std::array<std::uint32_t, kSymbols + 2> start{};
    for (std::uint32_t s = 1; s <= kSymbols; ++s) start[s + 1] = start[s] + count_of[s];

    // Limit the lengths to 16: take two codes of the longest length, give one to the length
    // above and move a shorter code down to make room for the other.
    for (std::uint32_t i = largest; i > 16; --i) {
        while (count_of[i] > 0) {
            std::uint32_t j = i - 2;
            while (count_of[j] == 0) --j;
            count_of[i] -= 2;
            count_of[i - 1] += 1;
            count_of[j + 1] += 2;
            count_of[j] -= 1;
        }
    }
    // Remove the reserved symbol's code, the longest one.
    for (std::uint32_t i = 16; i > 0; --i) {
        if (count_of[i] > 0) {
            --count_of[i];
            break;
        }
    }

    OptimalTable table;
    for (std::size_t len = 1; len <= 16; ++len) table.bits[len - 1] = static_cast<std::uint8_t>(count_of[len]);
    // The last list entry is the reserved symbol.
    table.values.assign(n - 1, 0);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const std::uint32_t pos = start[size[i]]++;
        assert(pos < n - 1);
        table.values[pos] = static_cast<std::uint8_t>(list[i]);
    }
    table.derived = derive_table(table.bits, table.values);
    return table;
}

}  // namespace pictor::codecs::jpeg::encode::huffman
