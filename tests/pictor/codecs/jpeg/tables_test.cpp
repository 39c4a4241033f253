/*
 * Checks the JPEG constant tables against rules they must follow, not against copies of
 * themselves. The zigzag order is rebuilt from its diagonal rule, and its inverse position table
 * is checked against it. The quantisation tables are checked by sum, extremes, zigzag head and
 * shape. Each Huffman definition is expanded by derive_codes into canonical code strings, then
 * compared with known codes and with its symbol set. Finally the codes of DC category 0 and AC
 * symbol 0 are joined to give the first byte of an all-zero block.
 */
#include "pictor/codecs/jpeg/tables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace pictor::codecs::jpeg::tables;

TEST(JpegTables, ZigzagIsTheAntiDiagonalWalk) {
    // Rebuild the walk from its rule: diagonal s = v + u, odd s runs down-left, even s up-right.
    std::vector<int> walk;
    // Diagonals run from 0 to 14 because v and u each lie in 0..7. For example, s = 1 gives [1,
    // 8], kept as is, and s = 2 gives [2, 9, 16], reversed to [16, 9, 2], so the walk starts 0, 1,
    // 8, 16, 9, 2.
    for (int s = 0; s <= 14; ++s) {
        std::vector<int> diag;
        for (int v = 0; v < 8; ++v) {
            const int u = s - v;
            // Index 8 * v + u is row-major (row v, column u); cells whose u falls outside 0..7 are
            // off the block and skipped.
            if (u >= 0 && u < 8) diag.push_back(8 * v + u);
        }
        if (s % 2 == 0) std::reverse(diag.begin(), diag.end());
        walk.insert(walk.end(), diag.begin(), diag.end());
    }
    ASSERT_EQ(walk.size(), 64u);
    for (std::size_t k = 0; k < 64; ++k) {
        EXPECT_EQ(kZigzag[k], walk[k]) << k;
        // kZigzagPosition must invert kZigzag: the cell visited k-th maps back to position k.
        EXPECT_EQ(kZigzagPosition[kZigzag[k]], k) << k;
    }
}

TEST(JpegTables, QuantisationTablesMatchTheirChecks) {
    struct Case {
        const std::array<std::uint8_t, 64>* table;
        int sum, min, max;
        std::vector<int> zigzag_head;
    };
    const Case cases[] = {
        {&kLuminanceQuant, 3688, 10, 121, {0x10, 0x0B, 0x0C, 0x0E, 0x0C, 0x0A, 0x10, 0x0E}},
        {&kChrominanceQuant, 5505, 17, 99, {0x11, 0x12, 0x12, 0x18, 0x15, 0x18, 0x2F, 0x1A}},
    };
    for (const auto& c : cases) {
        const auto& t = *c.table;
        EXPECT_EQ(std::accumulate(t.begin(), t.end(), 0), c.sum);
        EXPECT_EQ(*std::min_element(t.begin(), t.end()), c.min);
        EXPECT_EQ(*std::max_element(t.begin(), t.end()), c.max);
        for (std::size_t k = 0; k < c.zigzag_head.size(); ++k) {
            // The tables are indexed in row-major order, so reading them through kZigzag yields
            // the entries in scan order to match zigzag_head.
            EXPECT_EQ(t[kZigzag[k]], c.zigzag_head[k]) << k;
        }
    }
    EXPECT_EQ(std::count(kChrominanceQuant.begin(), kChrominanceQuant.end(), 99), 51);
    for (int v = 0; v < 8; ++v) {
        // The chrominance table must equal its own transpose.
        for (int u = 0; u < 8; ++u) EXPECT_EQ(kChrominanceQuant[8 * v + u], kChrominanceQuant[8 * u + v]);
    }
    EXPECT_EQ(kLuminanceQuant[7], 61);
    EXPECT_EQ(kLuminanceQuant[63], 99);
}

// Canonical codes of a table (code = 0; each symbol takes the code, which then grows; the
// code doubles after each length), as strings of '0'/'1' keyed by symbol.
std::vector<std::string> derive_codes(const HuffmanDefinition& definition) {
    // Symbols are bytes, so there are 256 slots; a symbol the table does not list keeps an empty
    // string. values is consumed in order, one entry per code counted in bits, so it must hold at
    // least the sum of bits.
    std::vector<std::string> codes(256);
    unsigned code = 0;
    std::size_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        for (int i = 0; i < definition.bits[len - 1]; ++i, ++code) {
            std::string s;
            for (int b = len - 1; b >= 0; --b) s += ((code >> b) & 1U) ? '1' : '0';
            codes[definition.values[k++]] = s;
        }
        // Moving to the next length appends a 0 bit. With no 1-bit codes, the first 2-bit code is
        // 0, written "00", as the cases expect for DC luminance symbol 0.
        code <<= 1;
    }
    return codes;
}

TEST(JpegTables, HuffmanTablesGiveTheDocumentedCodes) {
    struct Code {
        const HuffmanDefinition* definition;
        int symbol;
        const char* bits;
    };
    const Code cases[] = {
        {&kDcLuminance, 0, "00"},          {&kDcLuminance, 6, "1110"},
        {&kDcLuminance, 11, "111111110"},  {&kDcChrominance, 1, "01"},
        {&kDcChrominance, 11, "11111111110"},
        {&kAcLuminance, 0x00, "1010"},     {&kAcLuminance, 0xF0, "11111111001"},
        {&kAcLuminance, 0x01, "00"},       {&kAcLuminance, 0x02, "01"},
        {&kAcLuminance, 0x11, "1100"},     {&kAcLuminance, 0x07, "11111000"},
        {&kAcLuminance, 0xE3, "1111111111101101"}, {&kAcLuminance, 0xFA, "1111111111111110"},
        {&kAcChrominance, 0x00, "00"},     {&kAcChrominance, 0x01, "01"},
        {&kAcChrominance, 0x02, "100"},    {&kAcChrominance, 0xF0, "1111111010"},
        {&kAcChrominance, 0xFA, "1111111111111110"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(derive_codes(*c.definition)[c.symbol], c.bits) << "symbol " << c.symbol;
    }
}

TEST(JpegTables, HuffmanTablesHoldExactlyTheirSymbolSets) {
    std::set<int> dc;
    for (int i = 0; i <= 11; ++i) dc.insert(i);
    std::set<int> ac = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run) {
        // AC symbols hold a zero run in the high nibble and a size in the low nibble: 16 runs
        // times sizes 1..10, plus 0x00 and 0xF0, gives 162 symbols.
        for (int size = 1; size <= 10; ++size) ac.insert(run * 16 + size);
    }
    const std::pair<const HuffmanDefinition*, const std::set<int>*> cases[] = {
        {&kDcLuminance, &dc}, {&kDcChrominance, &dc}, {&kAcLuminance, &ac}, {&kAcChrominance, &ac}};
    for (const auto& [definition, expected] : cases) {
        const std::set<int> got(definition->values.begin(), definition->values.end());
        // A repeated symbol would make the set smaller than the list.
        EXPECT_EQ(got.size(), definition->values.size()) << "duplicate symbols";
        EXPECT_EQ(got, *expected);
        // Within one length, symbols are listed in increasing order.
        std::size_t k = 0;
        for (int len = 1; len <= 16; ++len) {
            // Starting at i = 1 compares each adjacent pair within one length's group; k then
            // skips past the whole group.
            for (int i = 1; i < definition->bits[len - 1]; ++i) {
                EXPECT_LT(definition->values[k + i - 1], definition->values[k + i]);
            }
            k += definition->bits[len - 1];
        }
    }
}

TEST(JpegTables, ZeroBlockCodesAs2B) {
    // DC category 0 then EOB, padded with 1-bits to a byte.
    std::string bits = derive_codes(kDcLuminance)[0] + derive_codes(kAcLuminance)[0];
    while (bits.size() % 8 != 0) bits += '1';
    // For luminance, "00" + "1010" is 6 bits, padded to "00101011", which stoi in base 2 reads as
    // 0x2B.
    EXPECT_EQ(std::stoi(bits, nullptr, 2), 0x2B);
}

}  // namespace
