// Prefix codes of the lossless encoder: length limits, canonical reversed codes, code-length
// tokens and the coarsening of the symbol image, checked against the decoder's code builder.
#include "pictor/codecs/webp/encode/vp8l/prefix_codes.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/encode/budget.hpp"
#include "pictor/codecs/webp/native/huffman.hpp"

namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::codecs::webp::encode::Unchecked;
using pictor::codecs::webp::native::huffman::HuffmanTree;

namespace {

// Outcome of one build: whether two or more symbols got codes, plus the lengths and bit-reversed
// codes, each indexed by symbol and sized like the counts.
struct Built {
    bool two_or_more;
    std::vector<std::uint8_t> lengths;
    std::vector<std::uint16_t> codes;
};

// Runs build_huffman_tree with fresh work space and no budget, at length limit 15 unless one is
// given; a failed build counts as a test failure and leaves two_or_more false.
Built build(const std::vector<std::uint32_t>& counts, unsigned max_length = 15) {
    vp8l::HuffmanWork work;
    Built b{false, std::vector<std::uint8_t>(counts.size()), std::vector<std::uint16_t>(counts.size())};
    auto r = vp8l::build_huffman_tree(std::span<const std::uint32_t>(counts), std::span(b.lengths), std::span(b.codes),
                                      work, max_length, Unchecked{});
    EXPECT_TRUE(r.has_value());
    b.two_or_more = r && *r;
    return b;
}

// Widens lengths to 16 bits, the element type that the decoder's check_lengths and build_implicit
// take.
std::vector<std::uint16_t> wide(const std::vector<std::uint8_t>& l) { return {l.begin(), l.end()}; }

}  // namespace

TEST(WebpLosslessPrefixCodes, SmallCases) {
    struct Case {
        const char* what;
        std::vector<std::uint32_t> counts;
        bool two_or_more;
        std::vector<std::uint8_t> lengths;
        std::vector<std::uint16_t> codes;
    };
    // Lengths 2, 2, 2, 2 give the canonical codes 00, 01, 10, 11, stored with their bits reversed,
    // so symbol 1 gets 2 and symbol 2 gets 1; a lone used symbol gets length 1 and code 0 but
    // reports fewer than two.
    const Case cases[] = {
        {"nothing used", {0, 0, 0}, false, {0, 0, 0}, {0, 0, 0}},
        {"one symbol at 0", {9, 0, 0}, false, {1, 0, 0}, {0, 0, 0}},
        {"0, 0, 0, 3 smoothed to four ones", {0, 0, 0, 3}, true, {2, 2, 2, 2}, {0, 2, 1, 3}},
        {"two symbols", {5, 1}, true, {1, 1}, {0, 1}},
    };
    for (const Case& c : cases) {
        const Built b = build(c.counts);
        EXPECT_EQ(b.two_or_more, c.two_or_more) << c.what;
        EXPECT_EQ(b.lengths, c.lengths) << c.what;
        EXPECT_EQ(b.codes, c.codes) << c.what;
    }
}

// Counts whose unlimited code is far deeper than the limit come out complete and within it,
// and the codes are the decoder's canonical codes (prefix-free, bits reversed).
TEST(WebpLosslessPrefixCodes, LimitedCompleteCanonical) {
    // The first 30 Fibonacci numbers are counts skewed enough that an unlimited code runs about 29
    // levels deep, well past both limits; symbols 30 to 39 stay unused.
    std::vector<std::uint32_t> fib(40, 0);
    std::uint32_t a = 1, b = 1;
    for (std::size_t i = 0; i < 30; ++i) {
        fib[i] = a;
        const std::uint32_t c = a + b;
        a = b;
        b = c;
    }
    std::mt19937 rng(5);
    std::vector<std::uint32_t> random(280);
    // About a third of the 280 counts are zero, so unused symbols sit among used ones.
    for (auto& v : random) v = rng() % 3 == 0 ? 0 : rng() % 5000;
    for (const auto& [counts, limit] : {std::pair{fib, 15U}, std::pair{fib, 7U}, std::pair{random, 15U}}) {
        const Built bt = build(counts, limit);
        EXPECT_TRUE(bt.two_or_more);
        EXPECT_LE(*std::max_element(bt.lengths.begin(), bt.lengths.end()), limit);
        // The decoder's own length check must accept the limited lengths.
        EXPECT_TRUE(HuffmanTree::check_lengths(wide(bt.lengths)).has_value());
        for (std::size_t s = 0; s < counts.size(); ++s) {
            if (counts[s] != 0) {
                EXPECT_GT(bt.lengths[s], 0) << s;  // smoothing never drops a symbol
            }
        }
        // Decoding each symbol's own code gives the symbol back.
        auto tree = HuffmanTree::build_implicit(wide(bt.lengths));
        ASSERT_TRUE(tree.has_value());
        for (std::size_t s = 0; s < counts.size(); ++s) {
            if (bt.lengths[s] == 0) continue;
            // The code goes in LSB first across two bytes, which is enough for a length of at most
            // 15; the zero bytes after it let the reader fill.
            std::uint8_t bytes[8] = {static_cast<std::uint8_t>(bt.codes[s]), static_cast<std::uint8_t>(bt.codes[s] >> 8)};
            pictor::codecs::webp::native::huffman::LosslessBitReader br(bytes);
            br.fill();
            EXPECT_EQ(tree->read_symbol(br), s);
        }
    }
}

// {18, n} is a run of n + 11 zeros, so 138 zeros take extra 127. {17, n} is a run of n + 3 zeros.
// {16, n} is n + 3 repeats of the last non-zero length, which starts at 8. Ten 4s therefore become
// 4, then 6 repeats, then 3.
TEST(WebpLosslessPrefixCodes, CodeLengthTokens) {
    using T = vp8l::CodeLengthToken;
    auto zeros = [](std::size_t n) { return std::vector<std::uint8_t>(n, 0); };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> lengths;
        std::vector<T> tokens;
    };
    const Case cases[] = {
        {"138 zeros", zeros(138), {{18, 127}}},
        {"139 zeros", zeros(139), {{18, 127}, {0, 0}}},
        {"140 zeros", zeros(140), {{18, 127}, {0, 0}, {0, 0}}},
        {"11 and 10 zeros", zeros(11), {{18, 0}}},
        {"four 8s repeat the initial 8", {8, 8, 8, 8}, {{16, 1}}},
        {"four 5s", {5, 5, 5, 5}, {{5, 0}, {16, 0}}},
        {"repeat across zeros", {3, 0, 0, 0, 3, 3, 3}, {{3, 0}, {17, 0}, {16, 0}}},
        {"ten 4s", std::vector<std::uint8_t>(10, 4), {{4, 0}, {16, 3}, {16, 0}}},
    };
    // One vector serves every case, so each call must replace the tokens rather than append to
    // them.
    std::vector<T> tokens;
    for (const Case& c : cases) {
        vp8l::code_length_tokens(c.lengths, tokens);
        EXPECT_EQ(tokens, c.tokens) << c.what;
    }
}

// Tiles are 1 << bits pixels wide, so a 100 x 70 picture has 13 x 9 tiles at bits 3. At bits 9 a
// single 512-pixel tile covers it, and the image shrinks to one entry.
TEST(WebpLosslessPrefixCodes, OptimizeSampling) {
    // All equal: the coarsest tiles.
    std::vector<std::uint16_t> flat(13 * 9, 4);
    EXPECT_EQ(vp8l::optimize_sampling(flat, 100, 70, 3), 9);
    EXPECT_EQ(flat, std::vector<std::uint16_t>(1, 4));
    // Blocks of 2 x 2 tiles at bits 3: bits 4, each block kept once.
    std::vector<std::uint16_t> blocks(8 * 4);
    for (std::size_t y = 0; y < 4; ++y) {
        // 64 x 32 at bits 3 gives 8 x 4 tiles with each value filling a 2 x 2 group, so bits 4
        // leaves 4 x 2 tiles holding 0 to 7.
        for (std::size_t x = 0; x < 8; ++x) blocks[y * 8 + x] = static_cast<std::uint16_t>((y / 2) * 4 + x / 2);
    }
    EXPECT_EQ(vp8l::optimize_sampling(blocks, 64, 32, 3), 4);
    EXPECT_EQ(blocks, (std::vector<std::uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
    // No two neighbouring tiles agree: unchanged; bits above 8 are left alone.
    std::vector<std::uint16_t> mixed{0, 1, 2, 3};
    // Four distinct tiles cannot merge, so bits and size stay as they were.
    EXPECT_EQ(vp8l::optimize_sampling(mixed, 16, 16, 3), 3);
    EXPECT_EQ(mixed.size(), 4U);
    EXPECT_EQ(vp8l::optimize_sampling(mixed, 16, 16, 9), 9);
}
