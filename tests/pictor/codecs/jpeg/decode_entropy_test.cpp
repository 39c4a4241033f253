// Huffman tables, the bit reader and the block decoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "jpeg_test_writer.hpp"
#include "pictor/codecs/jpeg/decode/bit_reader.hpp"
#include "pictor/codecs/jpeg/decode/huffman.hpp"
#include "pictor/codecs/jpeg/decode/implementation.hpp"

using pictor::codecs::error::CodecError;
using pictor::codecs::jpeg::decode::bit_reader::BitReader;
using namespace pictor::codecs::jpeg::decode::huffman;
using pictor::codecs::jpeg::decode::implementation::CoefficientBlock;
using pictor::codecs::jpeg::decode::implementation::decode_block;
namespace tables = pictor::codecs::jpeg::tables;
using jpeg_test::Bytes;

namespace {

HuffTable build_table(const tables::HuffmanDefinition& s) { return HuffTable::build(s.bits, s.values); }

std::array<std::uint8_t, 16> counts(std::initializer_list<std::uint8_t> c) {
    std::array<std::uint8_t, 16> a{};
    std::copy(c.begin(), c.end(), a.begin());
    return a;
}

// Bytes from a string of '0' and '1' (padded with 1-bits), stuffed like entropy data.
Bytes bits(const std::string& s) {
    Bytes out;
    jpeg_test::BitWriter w(out);
    for (char c : s) w.put(c == '1' ? 1 : 0, 1);
    w.flush();
    return out;
}

BitReader reader_over(const Bytes& b) { return BitReader::over(b, 0, b.size()); }

// Every byte the reader delivers, 8 bits at a time, until it pads.
Bytes delivered(const Bytes& data) {
    BitReader r = reader_over(data);
    Bytes out;
    for (;;) {
        r.fill(8);
        if (r.padded) break;
        out.push_back(static_cast<std::uint8_t>(r.read(8)));
    }
    return out;
}

}  // namespace

TEST(JpegHuffman, BuildFromTheLuminanceDcTable) {
    const HuffTable t = build_table(tables::kDcLuminance);
    EXPECT_EQ(t.lookahead[0], 0x0200);    // code 00, symbol 0
    EXPECT_EQ(t.lookahead[0x3FC], 0x090B);  // 111111110, symbol 11
    EXPECT_EQ(t.lookahead[0x3FD], 0x090B);
    EXPECT_EQ(t.lookahead[0x3FF], 0x0B00);  // no code of ten bits or fewer
    EXPECT_EQ(t.maxcode[1], -1);
    EXPECT_EQ(t.maxcode[2], 0);
    EXPECT_EQ(t.maxcode[3], 6);
    EXPECT_EQ(t.maxcode[9], 510);
    EXPECT_EQ(t.maxcode[10], -1);
    EXPECT_EQ(t.maxcode[17], 0x7FFFFF);
    EXPECT_EQ(t.valoffset[3], 1 - 2);
    EXPECT_FALSE(t.empty());
}

TEST(JpegHuffman, OverfullAndEmptyTablesFailOnlyWhenUsed) {
    const std::uint8_t syms[] = {1, 2, 3};
    struct Case { const char* name; HuffTable table; };
    const Case cases[] = {
        {"three codes of one bit", HuffTable::build(counts({3}), syms)},
        {"no codes", HuffTable::build(counts({}), {})},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(c.table.empty()) << c.name;
        const Bytes data = {0x00, 0x00, 0x00};
        BitReader r = reader_over(data);
        EXPECT_EQ(decode_symbol(c.table, r).error(), CodecError::malformed("invalid empty JPEG Huffman table")) << c.name;
    }
    // Three codes of two bits and a fourth of three: valid, the 3-bit code 110 decodes.
    const std::uint8_t four[] = {10, 11, 12, 13};
    const HuffTable t = HuffTable::build(counts({0, 3, 1}), four);
    const Bytes data = bits("110");
    BitReader r = reader_over(data);
    EXPECT_EQ(decode_symbol(t, r).value(), 13);
}

TEST(JpegHuffman, SymbolDecodingVectors) {
    const HuffTable dc = build_table(tables::kDcLuminance);
    const HuffTable ac = build_table(tables::kAcLuminance);
    // Each stream ends with the marker bits 0101 after its codes, so the bits that follow
    // the last symbol show how many were consumed.
    struct Case { const char* name; const HuffTable* table; std::string codes; std::vector<int> symbols; };
    const Case cases[] = {
        // No code of K.3 begins with nine one-bits: seventeen bits give category 0.
        {"overlong code", &dc, std::string(17, '1'), {0}},
        {"DC codes", &dc, "00" "010" "111111110" "1110", {0, 1, 11, 6}},
        // AC codes of K.5: 0x01 00, 0x02 01, EOB 1010, 0x11 1100, 0xE3 16 bits, ZRL 11 bits.
        {"AC codes", &ac, "00" "01" "1010" "1100" "1111111111101101" "11111111001", {0x01, 0x02, 0x00, 0x11, 0xE3, 0xF0}},
    };
    for (const Case& c : cases) {
        const Bytes data = bits(c.codes + "0101");
        BitReader r = reader_over(data);
        for (int want : c.symbols) {
            auto got = decode_symbol(*c.table, r);
            ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error();
            EXPECT_EQ(*got, want) << c.name;
        }
        EXPECT_EQ(r.read_bits(4), 0b0101u) << c.name;
    }
    // Near the end of the data the canonical search runs from one bit: 1110 then padding.
    const Bytes tail = {0xE0};
    BitReader r = reader_over(tail);
    EXPECT_EQ(decode_symbol(dc, r).value(), 6);
    EXPECT_FALSE(r.padded);
}

TEST(JpegHuffman, MissingSymbolGuard) {
    // Counts promising two symbols with one present: the second code has no symbol.
    const std::uint8_t one[] = {7};
    const HuffTable t = HuffTable::build(counts({2}), one);
    const Bytes data = bits("1");
    BitReader r = reader_over(data);
    EXPECT_EQ(decode_symbol(t, r).error(), CodecError::malformed("JPEG Huffman code references a missing symbol"));
}

TEST(JpegBitReader, UnstuffingMarkersAndPadding) {
    struct Case { const char* name; Bytes data; Bytes want; };
    const Case cases[] = {
        {"stuffed FF", {0x12, 0xFF, 0x00, 0x34}, {0x12, 0xFF, 0x34}},
        {"fill bytes before a stuffed pair", {0xFF, 0xFF, 0xFF, 0x00}, {0xFF}},
        // A fill stops at a marker; a later fill takes its code byte as data (the drivers
        // end their segments at markers, so only a malformed stream gets there).
        {"marker stops one fill", {0xAB, 0xFF, 0xD9}, {0xAB, 0xD9}},
        {"FF at the end", {0x01, 0xFF}, {0x01}},
    };
    for (const Case& c : cases) EXPECT_EQ(delivered(c.data), c.want) << c.name;

    const Bytes marker = {0xAB, 0xFF, 0xD9};
    BitReader r = reader_over(marker);
    r.fill(12);
    EXPECT_EQ(r.pos, 2u);  // on the marker's code byte
    EXPECT_TRUE(r.padded);
    EXPECT_EQ(r.bits, 49u);
    EXPECT_EQ(r.read(8), 0xABu);
    EXPECT_EQ(r.read(16), 0u);

    const Bytes one = {0xC3};
    BitReader s = reader_over(one);
    EXPECT_EQ(s.read_bits(9), 0xC3u << 1);
    EXPECT_TRUE(s.padded);
}

namespace {

// The data bits of an entropy segment by the byte rules alone: stuffed pairs give 0xFF, fill
// bytes are dropped, and a lone 0xFF at the end stops the data.
std::vector<bool> data_bits(const Bytes& d) {
    std::vector<bool> out;
    const auto put = [&](std::uint8_t b) {
        for (int i = 7; i >= 0; --i) out.push_back(((b >> i) & 1) != 0);
    };
    for (std::size_t i = 0; i < d.size();) {
        if (d[i] != 0xFF) {
            put(d[i++]);
            continue;
        }
        while (i < d.size() && d[i] == 0xFF) ++i;
        if (i >= d.size() || d[i] != 0x00) break;
        put(0xFF);
        ++i;
    }
    return out;
}

}  // namespace

// Reads of 1 to 16 bits over streams dense in 0xFF bytes (stuffed pairs, fill bytes, a final
// lone 0xFF) placed at every distance from the reader's refills: each read gives the data bits, then
// zero bits, and the reader reports padding from exactly the read that passes the data.
TEST(JpegBitReader, ReadsMatchTheByteRulesAcrossRefills) {
    std::mt19937 rng(1);
    for (int trial = 0; trial < 400; ++trial) {
        Bytes d;
        const std::size_t n = 4 + rng() % 60;
        while (d.size() < n) {
            switch (rng() % 8) {
                case 0: d.insert(d.end(), {0xFF, 0x00}); break;
                case 1: d.insert(d.end(), {0xFF, 0xFF, 0x00}); break;
                default: d.push_back(static_cast<std::uint8_t>(rng() % 255)); break;
            }
        }
        if (trial % 7 == 5) d.push_back(0xFF);
        const std::vector<bool> want = data_bits(d);
        BitReader r = reader_over(d);
        std::size_t at = 0;
        for (;;) {
            const std::uint32_t k = 1 + rng() % 16;
            std::uint32_t expect = 0;
            for (std::uint32_t i = 0; i < k; ++i) expect = expect << 1 | (at + i < want.size() && want[at + i] ? 1 : 0);
            ASSERT_EQ(r.read_bits(k), expect) << trial << " at bit " << at;
            at += k;
            ASSERT_EQ(r.padded, at > want.size()) << trial << " at bit " << at;
            if (r.padded) break;
        }
    }
}

namespace {

struct EntropyBlockRun {
    std::expected<bool, CodecError> result;
    CoefficientBlock block{};
    std::int32_t predictor = 0;
    BitReader reader;
};

EntropyBlockRun run_block(const Bytes& data, std::int32_t predictor = 0) {
    static const HuffTable dc = build_table(tables::kDcLuminance);
    static const HuffTable ac = build_table(tables::kAcLuminance);
    EntropyBlockRun run{std::expected<bool, CodecError>(false), {}, predictor, BitReader::over(data, 0, data.size())};
    run.result = decode_block(run.reader, dc, ac, run.predictor, run.block);
    return run;
}

}  // namespace

TEST(JpegBlock, DecodingCases) {
    const std::string eob = "1010";
    struct Case {
        const char* name;
        std::string stream;
        std::int32_t predictor;
        bool dc_only;
        std::vector<std::pair<int, std::int32_t>> coefficients;  // natural index, value
        std::int32_t predictor_after;
    };
    const Case cases[] = {
        {"DC 0 then EOB", "00" + eob, 5, true, {{0, 5}}, 5},
        {"DC +3", "011" "11" + eob, 0, true, {{0, 3}}, 3},
        {"DC -2 onto the predictor", "011" "01" + eob, 10, true, {{0, 8}}, 8},
        // 000001: run 0 size 1 twice, values -1 then +1, at zig-zag 1 and 2.
        {"two AC coefficients", "00" "00" "0" "00" "1" + eob, 0, false, {{1, -1}, {8, 1}}, 0},
        // ZRL first: k becomes 17, the block is not DC-only.
        {"ZRL then EOB", "00" "11111111001" + eob, 0, false, {}, 0},
    };
    for (const Case& c : cases) {
        auto run = run_block(bits(c.stream), c.predictor);
        ASSERT_TRUE(run.result.has_value()) << c.name << ": " << run.result.error();
        EXPECT_EQ(*run.result, c.dc_only) << c.name;
        CoefficientBlock want{};
        want[0] = c.predictor_after;
        for (const auto& [i, v] : c.coefficients) want[i] = v;
        EXPECT_EQ(run.block, want) << c.name;
        EXPECT_EQ(run.predictor, c.predictor_after) << c.name;
    }
    // Run 15 size 1 at k = 60 ends the block and leaves its magnitude bit unread: the next
    // block starts right after the symbol.
    const jpeg_test::CodeTable k5 = jpeg_test::code_table(tables::kAcLuminance);
    const auto code = [&](std::uint8_t sym) {
        std::string out;
        for (int i = k5.length[sym]; i-- > 0;) out += ((k5.code[sym] >> i) & 1) ? '1' : '0';
        return out;
    };
    const std::string zrl = code(0xF0);
    const Bytes data = bits("00" + zrl + zrl + zrl + code(0xA1) + "1" + code(0xF1) + "011" "11" + eob);
    static const HuffTable dc = build_table(tables::kDcLuminance);
    static const HuffTable ac = build_table(tables::kAcLuminance);
    BitReader r = BitReader::over(data, 0, data.size());
    std::int32_t pred = 0;
    CoefficientBlock block{};
    ASSERT_FALSE(decode_block(r, dc, ac, pred, block).value());
    CoefficientBlock want{};
    want[tables::kZigzag[59]] = 1;
    EXPECT_EQ(block, want);
    ASSERT_TRUE(decode_block(r, dc, ac, pred, block).value());
    EXPECT_EQ(pred, 3);
    EXPECT_FALSE(r.padded);
}

TEST(JpegBlock, DcCategoriesAndSaturation) {
    // Category 15 is not in K.3; a table with categories 0..15 at 4-bit codes carries it.
    std::vector<std::uint8_t> syms(16);
    for (int i = 0; i < 16; ++i) syms[i] = static_cast<std::uint8_t>(i);
    const HuffTable dc = HuffTable::build(counts({0, 0, 0, 16}), syms);
    const HuffTable ac = build_table(tables::kAcLuminance);
    struct Case { std::string stream; std::int32_t predictor; std::int32_t after; };
    const Case cases[] = {
        {"1111" + std::string(15, '0') + "1010", 0, -32767},
        {"1111" + std::string(15, '1') + "1010", 0, 32767},
        {"1111" + std::string(15, '1') + "1010", 2147483647 - 5, 2147483647},
        {"1111" + std::string(15, '0') + "1010", -2147483647, -2147483647 - 1},
    };
    for (const Case& c : cases) {
        const Bytes data = bits(c.stream);
        BitReader r = BitReader::over(data, 0, data.size());
        std::int32_t pred = c.predictor;
        CoefficientBlock block{};
        ASSERT_TRUE(decode_block(r, dc, ac, pred, block).value());
        EXPECT_EQ(pred, c.after);
        EXPECT_EQ(block[0], c.after);
    }
    // A DC category above 15 is refused.
    std::vector<std::uint8_t> big = {16};
    const HuffTable bad_dc = HuffTable::build(counts({1}), big);
    const Bytes data = bits("0");
    BitReader r = BitReader::over(data, 0, data.size());
    std::int32_t pred = 0;
    CoefficientBlock block{};
    EXPECT_EQ(decode_block(r, bad_dc, ac, pred, block).error(),
              CodecError::malformed("invalid JPEG DC coefficient category"));
}

TEST(JpegBlock, RunLengthSymbolWithoutSizeIsRefused) {
    // An AC table whose only code is the symbol 0x30 (run 3, size 0).
    const std::uint8_t sym[] = {0x30};
    const HuffTable ac = HuffTable::build(counts({1}), sym);
    const HuffTable dc = build_table(tables::kDcLuminance);
    const Bytes data = bits("00" "0");
    BitReader r = BitReader::over(data, 0, data.size());
    std::int32_t pred = 0;
    CoefficientBlock block{};
    EXPECT_EQ(decode_block(r, dc, ac, pred, block).error(), CodecError::malformed("invalid JPEG AC run-length symbol"));
}

TEST(JpegBlock, DataEndingInsideABlockPadsWithZeroBits) {
    // DC +3, then the data ends: zero bits follow, read as run 0 size 1 (-1) pairs.
    auto run = run_block(Bytes{0b01111000});
    ASSERT_TRUE(run.result.has_value());
    EXPECT_TRUE(run.reader.padded);
    EXPECT_EQ(run.block[0], 3);
    EXPECT_FALSE(*run.result);
}
