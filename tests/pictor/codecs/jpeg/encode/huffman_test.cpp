/*
 * Tests the JPEG encoder's Huffman pieces: the standard derived tables, the ready-made AC
 * coefficient words, the optimal table builder and the bit writer. The helper code_bits turns a
 * table's code for one symbol into a binary string, so expected codes can be written as text. Each
 * test builds its own input and checks the result directly against fixed expectations or against
 * the derived tables.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pictor/codecs/jpeg/encode/huffman/bit_writer.hpp"
#include "pictor/codecs/jpeg/encode/huffman/derived_table.hpp"
#include "pictor/codecs/jpeg/encode/huffman/optimal_table.hpp"

namespace {

using namespace pictor::codecs::jpeg::encode::huffman;
using Bytes = std::vector<std::uint8_t>;

// Reads codes[symbol] from bit lengths[symbol]-1 down to bit 0, most significant first; a symbol
// with length 0 gives an empty string. For example, length 2 with code 0 gives "00".
std::string code_bits(const DerivedTable& t, int symbol) {
    std::string s;
    for (int b = t.lengths[symbol] - 1; b >= 0; --b) s += ((t.codes[symbol] >> b) & 1) ? '1' : '0';
    return s;
}

TEST(JpegHuffman, StandardDerivedTables) {
    const auto& t = standard_derived_tables::TABLES;
    EXPECT_EQ(code_bits(t[standard_derived_tables::kDcLuminance], 0), "00");
    EXPECT_EQ(code_bits(t[standard_derived_tables::kDcLuminance], 11), "111111110");
    EXPECT_EQ(code_bits(t[standard_derived_tables::kAcLuminance], 0x00), "1010");
    EXPECT_EQ(code_bits(t[standard_derived_tables::kAcLuminance], 0xF0), "11111111001");
    EXPECT_EQ(code_bits(t[standard_derived_tables::kDcChrominance], 11), "11111111110");
    EXPECT_EQ(code_bits(t[standard_derived_tables::kAcChrominance], 0xF0), "1111111010");
    // Symbols a table lacks have neither code nor length.
    EXPECT_EQ(t[standard_derived_tables::kDcLuminance].lengths[12], 0);
    EXPECT_EQ(t[standard_derived_tables::kAcLuminance].lengths[0x0B], 0);
}

TEST(JpegHuffman, CoefficientReadyTables) {
    // Each entry holds the code word above bit 8 and its total length in the low byte. Within run
    // 0 the index is value + 127, so index 128 is +1: word 0b001 and length 3 give 259.
    EXPECT_EQ(STANDARD_AC_LUMA_COEFFICIENT_READY[128], (1u << 8) | 3);     // run 0, +1: 00 then 1
    EXPECT_EQ(STANDARD_AC_LUMA_COEFFICIENT_READY[126], (0u << 8) | 3);     // run 0, -1: 00 then 0
    EXPECT_EQ(STANDARD_AC_LUMA_COEFFICIENT_READY[0], (0x7C00u << 8) | 15);  // run 0, -127
    EXPECT_EQ(STANDARD_AC_LUMA_COEFFICIENT_READY[127], 0u);                 // value 0
    // Every entry is the derived code followed by the magnitude bits.
    for (const auto& [ready, ac] : {std::pair{&STANDARD_AC_LUMA_COEFFICIENT_READY, &standard_derived_tables::TABLES[2]},
                                    std::pair{&STANDARD_AC_CHROMA_COEFFICIENT_READY, &standard_derived_tables::TABLES[3]}}) {
        for (std::uint32_t run = 0; run < 16; ++run) {
            for (std::int32_t v = -127; v <= 127; ++v) {
                if (v == 0) continue;
                const std::uint32_t size = magnitude_size(static_cast<std::uint32_t>(v < 0 ? -v : v));
                const std::uint32_t sym = run * 16 + size;
                // Each run owns 255 slots, one for each value from -127 to 127, so run 1 with
                // value -127 lands at index 255.
                const std::uint32_t entry = (*ready)[run * 255 + static_cast<std::uint32_t>(v + 127)];
                // The total length is the symbol's code length plus the magnitude size. The word
                // is the code shifted left by that size, with the magnitude bits filling the low
                // end.
                ASSERT_EQ(entry & 0xFF, ac->lengths[sym] + size);
                ASSERT_EQ(entry >> 8, (ac->codes[sym] << size) | magnitude_bits(v, size));
            }
        }
    }
}

// counts holds (symbol, frequency) pairs, and bits holds the expected number of codes of each
// length from 1 to 16. values lists the symbols in code order, and codes gives the expected bit
// strings for chosen symbols.
struct OptimalCase {
    const char* name;
    std::vector<std::pair<int, std::uint64_t>> counts;
    std::array<std::uint8_t, 16> bits;
    std::vector<std::uint8_t> values;
    std::vector<std::pair<int, const char*>> codes;
};

TEST(JpegHuffman, OptimalTableCases) {
    std::vector<std::pair<int, std::uint64_t>> powers;
    std::vector<std::uint8_t> descending;
    for (int s = 0; s < 20; ++s) powers.push_back({s, std::uint64_t{1} << s});
    for (int s = 19; s >= 0; --s) descending.push_back(static_cast<std::uint8_t>(s));
    // In "four equal", three 2-bit codes and one 3-bit code give 00, 01, 10 and 110, so no code is
    // all 1-bits. In "powers of two", symbol s has count 2^s, and the expected table has one code
    // at each length from 1 to 13 and seven at 16.
    const OptimalCase cases[] = {
        {"two equal", {{0, 10}, {1, 10}}, {1, 1}, {0, 1}, {{0, "0"}, {1, "10"}}},
        {"one symbol", {{5, 7}}, {1}, {5}, {{5, "0"}}},
        {"four equal", {{0, 1}, {1, 1}, {2, 1}, {3, 1}}, {0, 3, 1}, {0, 1, 2, 3},
         {{0, "00"}, {1, "01"}, {2, "10"}, {3, "110"}}},
        {"powers of two", powers, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 7}, descending,
         {{19, "0"}, {18, "10"}}},
    };
    for (const auto& c : cases) {
        std::array<std::uint64_t, 256> counts{};
        // Symbols that are not listed keep a count of 0, so the table gives them no code.
        for (const auto& [s, n] : c.counts) counts[s] = n;
        const OptimalTable t = optimal_table(counts);
        EXPECT_EQ(t.bits, c.bits) << c.name;
        EXPECT_EQ(t.values, c.values) << c.name;
        for (const auto& [s, bits] : c.codes) EXPECT_EQ(code_bits(t.derived, s), bits) << c.name << " " << s;
    }
}

// Skewed counts whose unlimited code sizes run far past 32 (Fibonacci-like growth) still give
// a valid table: lengths at most 16, every used symbol coded, no code all 1-bits.
TEST(JpegHuffman, OptimalTableLimitsVeryDeepTrees) {
    std::array<std::uint64_t, 256> counts{};
    // Consecutive Fibonacci numbers. The 40th term stays far below the uint64 limit.
    std::uint64_t a = 1, b = 1;
    for (int s = 0; s < 40; ++s) {
        counts[s] = a;
        const std::uint64_t next = a + b;
        a = b;
        b = next;
    }
    const OptimalTable t = optimal_table(counts);
    std::uint32_t total = 0, kraft = 0;
    for (int len = 1; len <= 16; ++len) {
        total += t.bits[len - 1];
        // A code of length len takes 2^(16-len) of the 65536 code slots at depth 16. A total below
        // 65536 leaves room, which it would not if some code were all 1-bits.
        kraft += std::uint32_t{t.bits[len - 1]} << (16 - len);
    }
    EXPECT_EQ(total, 40u);
    EXPECT_EQ(t.values.size(), 40u);
    EXPECT_LT(kraft, 65536u);
    for (int s = 0; s < 40; ++s) {
        EXPECT_GT(t.derived.lengths[s], 0) << s;
        EXPECT_LE(t.derived.lengths[s], 16) << s;
    }
}

TEST(JpegHuffman, BitWriterStuffsAndPads) {
    struct Case {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> puts;  // (bits, count)
        Bytes expected;
    };
    // In the first case, 00 followed by 1010 is six bits; flush pads them with two 1-bits, giving
    // 0b00101011, which is 0x2B.
    const Case cases[] = {
        {{{0b00, 2}, {0b1010, 4}}, {0x2B}},
        {{{0xFF, 8}, {0x1, 1}}, {0xFF, 0x00, 0xFF, 0x00}},  // the padded byte is stuffed too
        {{}, {}},
        // 64 bits at once, with and without a 0xFF byte among them.
        {{{0x01020304, 32}, {0x05060708, 32}}, {1, 2, 3, 4, 5, 6, 7, 8}},
        {{{0x01FF0304, 32}, {0x050607FF, 32}}, {1, 0xFF, 0, 3, 4, 5, 6, 7, 0xFF, 0}},
        // A put crossing the 64-bit boundary.
        {{{0x7FFFFFFF, 31}, {0x12345678, 32}, {0x3, 3}}, {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFE, 0x24, 0x68, 0xAC,
                                                           0xF0, 0xFF, 0x00}},
    };
    for (const auto& c : cases) {
        Bytes out;
        BitWriter w(out);
        for (const auto& [bits, n] : c.puts) w.put(bits, n);
        w.flush();
        EXPECT_EQ(out, c.expected);
        // Flush leaves no bits pending, even when nothing was put and no byte is written.
        EXPECT_EQ(w.pending_bits(), 0u);
    }
}

}  // namespace
