// The lossless decoder's bit reader and prefix codes: the six representations, the
// completeness check, decoding of long codes through the subtrees, and the colour-cache field.
#include "pictor/codecs/webp/native/huffman.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "pictor/codecs/webp/native/lossless.hpp"
#include "webp_test_writer.hpp"

using pictor::codecs::webp::native::decoding_error::DecodingError;
using pictor::codecs::webp::native::huffman::HuffmanTree;
using pictor::codecs::webp::native::huffman::LosslessBitReader;
using pictor::codecs::webp::native::lossless::LosslessDecoder;
using webp_test::BitWriter;
using webp_test::Code;

namespace {

using TreeKind = HuffmanTree::Kind;

std::vector<std::uint16_t> lengths_of(std::initializer_list<int> l) {
    std::vector<std::uint16_t> out;
    for (int v : l) out.push_back(static_cast<std::uint16_t>(v));
    return out;
}

}  // namespace

TEST(WebpHuffman, RepresentationsAndCompleteness) {
    std::vector<std::uint16_t> over_subscribed = lengths_of({1, 1, 1});
    for (int l = 2; l <= 14; ++l) over_subscribed.push_back(static_cast<std::uint16_t>(l));
    over_subscribed.push_back(15);
    over_subscribed.push_back(15);
    std::vector<std::uint16_t> only7(10, 0);
    only7[7] = 3;
    struct Case {
        const char* what;
        std::vector<std::uint16_t> lengths;
        std::optional<TreeKind> kind;  // absent: HuffmanError
    };
    const Case cases[] = {
        {"one used symbol, any length", only7, TreeKind::SingleSymbol},
        {"two of length 1", lengths_of({0, 1, 0, 1}), TreeKind::TwoSymbols},
        {"longest 2", lengths_of({1, 2, 2}), TreeKind::Table2Bit},
        {"longest 3", lengths_of({2, 2, 2, 3, 3}), TreeKind::Table3Bit},
        {"longest 4", lengths_of({1, 2, 3, 4, 4}), TreeKind::Table4Bit},
        {"longest 5", lengths_of({1, 2, 3, 4, 5, 5}), TreeKind::TableWithTree},
        {"nothing used", lengths_of({0, 0, 0}), std::nullopt},
        {"incomplete {1, 2}", lengths_of({1, 2}), std::nullopt},
        {"over-subscribed {1, 1, 2}", lengths_of({1, 1, 2}), std::nullopt},
        {"over-subscribed up to 15 bits", over_subscribed, std::nullopt},
    };
    for (const Case& c : cases) {
        auto t = HuffmanTree::build_implicit(c.lengths);
        if (!c.kind) {
            ASSERT_FALSE(t.has_value()) << c.what;
            EXPECT_EQ(t.error(), DecodingError::HuffmanError) << c.what;
            continue;
        }
        ASSERT_TRUE(t.has_value()) << c.what;
        EXPECT_EQ(t->kind(), *c.kind) << c.what;
    }
}

TEST(WebpHuffman, SingleAndTwoSymbolCodes) {
    std::vector<std::uint16_t> only7(10, 0);
    only7[7] = 3;
    const auto single = HuffmanTree::build_implicit(only7).value();
    // Short payloads are views into longer buffers.
    const std::vector<std::uint8_t> ones = {0xFF, 0, 0, 0, 0, 0, 0, 0};
    LosslessBitReader br{std::span(ones).first(1)};
    br.fill();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(single.read_symbol(br), 7);
    EXPECT_EQ(br.nbits(), 8u);  // no bit consumed

    const auto two = HuffmanTree::build_implicit(lengths_of({0, 0, 1, 0, 0, 1})).value();
    const std::vector<std::uint8_t> bits = {0b0110, 0, 0, 0, 0, 0, 0, 0};
    LosslessBitReader br2{std::span(bits).first(1)};
    br2.fill();
    EXPECT_EQ(two.read_symbol(br2), 2);  // bit 0 -> lower symbol
    EXPECT_EQ(two.read_symbol(br2), 5);
    EXPECT_EQ(two.read_symbol(br2), 5);
    EXPECT_EQ(two.read_symbol(br2), 2);
    EXPECT_EQ(br2.nbits(), 4u);
}

// A complete code whose lengths run from 1 to 15 bits: every symbol written with its code
// decodes back, whatever the size of the direct table (long codes walk the subtrees), and
// each decode consumes exactly the code's length.
TEST(WebpHuffman, LongCodesDecodeThroughSubtrees) {
    std::vector<std::uint16_t> lengths(400, 0);
    std::vector<std::uint32_t> symbols;
    for (int l = 1; l <= 15; ++l) {
        lengths[static_cast<std::size_t>(20 * l)] = static_cast<std::uint16_t>(l);
        symbols.push_back(static_cast<std::uint32_t>(20 * l));
    }
    lengths[399] = 15;
    symbols.push_back(399);
    const Code code = Code::from_lengths(lengths);
    BitWriter w;
    for (int round = 0; round < 2; ++round) {
        for (auto s : symbols) code.write(w, s);
    }
    for (unsigned table_bits : {10u, 8u, 6u}) {
        const auto tree = HuffmanTree::build_implicit(lengths, table_bits).value();
        EXPECT_EQ(tree.kind(), TreeKind::TableWithTree);
        EXPECT_EQ(tree.table_bits(), table_bits);
        EXPECT_GT(tree.node_count(), std::size_t{1} << table_bits) << "a tree area follows the table";
        LosslessBitReader br(w.bytes());
        for (int round = 0; round < 2; ++round) {
            for (auto s : symbols) {
                br.fill();
                const unsigned before = br.nbits();
                EXPECT_EQ(tree.read_symbol(br), s) << table_bits;
                EXPECT_EQ(before - br.nbits(), lengths[s]) << "symbol " << s;
            }
        }
        EXPECT_FALSE(br.failed());
    }
}

// At the end of the payload a read that lacks bits fails, even when the missing bits would
// all be zero; a code longer than the remaining bits fails the same way.
TEST(WebpHuffman, ReadsPastTheEndFail) {
    const std::vector<std::uint8_t> zeros(8, 0);
    const auto one = std::span(zeros).first(1);
    LosslessBitReader br(one);
    EXPECT_EQ(br.read_bits(8), 0u);
    EXPECT_FALSE(br.failed());
    br.read_bits(1);
    ASSERT_TRUE(br.failed());
    EXPECT_EQ(br.error(), DecodingError::BitStreamError);

    const auto t = HuffmanTree::build_implicit(lengths_of({1, 2, 3, 4, 5, 5})).value();
    LosslessBitReader br2(one);
    br2.fill();
    br2.read_bits(5);
    (void)t.read_symbol(br2);  // 3 bits left, the all-zero code is 1 bit: fine
    EXPECT_FALSE(br2.failed());
    const std::vector<std::uint8_t> ff = {0xFF, 0, 0, 0, 0, 0, 0, 0};
    LosslessBitReader br3{std::span(ff).first(1)};
    br3.fill();
    br3.read_bits(4);  // 1111 left: a 5-bit code needs one more
    (void)t.read_symbol(br3);
    EXPECT_TRUE(br3.failed());
    EXPECT_EQ(br3.error(), DecodingError::BitStreamError);
}

TEST(WebpHuffman, ColorCacheField) {
    struct Case { int flag; int value; std::optional<int> bits; };
    const Case cases[] = {{0, 0, 0}, {1, 1, 1}, {1, 11, 11}, {1, 0, std::nullopt}, {1, 12, std::nullopt}, {1, 15, std::nullopt}};
    for (const Case& c : cases) {
        BitWriter w;
        w.put(static_cast<std::uint32_t>(c.flag), 1);
        w.put(static_cast<std::uint32_t>(c.value), 4);
        w.put(0, 8);
        LosslessDecoder dec(w.bytes());
        auto bits = dec.read_color_cache();
        if (c.bits) {
            ASSERT_TRUE(bits.has_value()) << c.value;
            EXPECT_EQ(*bits, *c.bits);
        } else {
            ASSERT_FALSE(bits.has_value()) << c.value;
            EXPECT_EQ(bits.error(), DecodingError::InvalidColorCacheBits);
        }
    }
}

// Code-length reading: a repeat before any non-zero length repeats 8, repeats may not run past
// the alphabet, max_symbol bounds the symbols read, a simple code names its first symbol
// within the alphabet and its second as read.
TEST(WebpHuffman, CodeLengthsAndSimpleCodes) {
    std::array<std::uint16_t, 19> cl{};
    cl[16] = 1;
    cl[17] = 1;
    {
        // Only repeats, before any length was given: 42 repeats of 6 and one of 4 give 256
        // codes of length 8.
        BitWriter w;
        std::vector<webp_test::ClSymbol> seq(42, {16, 3});
        seq.push_back({16, 1});
        webp_test::write_normal_code(w, cl, seq);
        LosslessDecoder dec(w.bytes());
        auto code = dec.read_prefix_code(256, 10);
        ASSERT_TRUE(code.has_value()) << static_cast<int>(code.error());
        EXPECT_EQ(code->kind(), TreeKind::TableWithTree);
        EXPECT_EQ(code->table_bits(), 8u);
    }
    {
        BitWriter w;
        std::vector<webp_test::ClSymbol> seq(43, {16, 3});  // 258 > 256
        webp_test::write_normal_code(w, cl, seq);
        LosslessDecoder dec(w.bytes());
        EXPECT_EQ(dec.read_prefix_code(256, 10).error(), DecodingError::BitStreamError);
    }
    {
        // max_symbol 2 stops after two code-length symbols; the rest stays 0.
        std::array<std::uint16_t, 19> cl2{};
        cl2[1] = 1;
        cl2[2] = 1;
        BitWriter w;
        webp_test::write_normal_code(w, cl2, {{1}, {1}, {1}, {1}}, 2);
        LosslessDecoder dec(w.bytes());
        auto code = dec.read_prefix_code(40, 10);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->kind(), TreeKind::TwoSymbols);
        EXPECT_EQ(code->symbol0(), 0);
        EXPECT_EQ(code->symbol1(), 1);
        BitWriter too_many;
        webp_test::write_normal_code(too_many, cl2, {{1}, {1}}, 41);
        LosslessDecoder dec2(too_many.bytes());
        EXPECT_EQ(dec2.read_prefix_code(40, 10).error(), DecodingError::BitStreamError);
    }
    {
        BitWriter w;
        webp_test::write_simple_code(w, 39, 200);  // distance code: second symbol kept as read
        webp_test::write_simple_code(w, 40);       // first symbol past the alphabet
        LosslessDecoder dec(w.bytes());
        auto ok = dec.read_prefix_code(40, 10);
        ASSERT_TRUE(ok.has_value());
        EXPECT_EQ(ok->symbol0(), 39);
        EXPECT_EQ(ok->symbol1(), 200);
        EXPECT_EQ(dec.read_prefix_code(40, 10).error(), DecodingError::BitStreamError);
        // is_first_8bits clear: one bit names symbol 0 or 1.
        BitWriter w1;
        w1.put(0b001, 3);  // simple, one symbol, 1-bit first symbol
        w1.put(1, 1);
        LosslessDecoder d1(w1.bytes());
        EXPECT_EQ(d1.read_prefix_code(256, 10)->symbol0(), 1);
    }
}
