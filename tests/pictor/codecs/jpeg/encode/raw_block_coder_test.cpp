// The raw block coder of the streaming encoders: the ready-made AC words, the bits of single
// blocks, absent blocks, word-wise appending with 0xFF stuffing, and the restart step.
#include "pictor/codecs/jpeg/encode/raw_block_coder.hpp"
#include "pictor/codecs/jpeg/encode/huffman/staged_bits.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace pictor::codecs::jpeg::encode;
using Bytes = std::vector<std::uint8_t>;

// An entry as its code word in binary and its length.
std::string word_of(std::uint32_t entry) {
    std::string s;
    const std::uint32_t length = entry & 0xFF;
    for (std::uint32_t i = length; i > 0; --i) s += ((entry >> (8 + i - 1)) & 1) ? '1' : '0';
    return s;
}

TEST(JpegRawBlockCoder, ReadyMadeTableRows) {
    struct Row {
        std::size_t index;
        const char* luma;
        const char* chroma;
    };
    const Row rows[] = {
        {0, "111110000000000", "11110000000000"},
        {126, "000", "010"},
        {127, "", ""},
        {128, "001", "011"},
        {129, "0110", "10010"},
        {254, "111110001111111", "11110001111111"},
        {383, "11001", "10111"},
        {3825, "11111111111110110000000", "11111111111110110000000"},
        {3953, "11111111111101011", "1111111110000111"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(word_of(huffman::STANDARD_AC_LUMA_COEFFICIENT_READY[r.index]), r.luma) << r.index;
        EXPECT_EQ(word_of(huffman::STANDARD_AC_CHROMA_COEFFICIENT_READY[r.index]), r.chroma) << r.index;
    }
    EXPECT_EQ(huffman::STANDARD_AC_LUMA_COEFFICIENT_READY[127], 0u);
    EXPECT_EQ(huffman::STANDARD_AC_LUMA_COEFFICIENT_READY[128], 259u);  // 001 / 3
}

// A block's bits as text, then packed as the scan packs them (1-padded, 0xFF stuffed).
std::string bits_of(const RawBlockBuffer& buf) {
    std::string s;
    for (std::uint32_t i = 0; i < buf.count; ++i) {
        for (int b = 63; b >= 0; --b) s += ((buf.words[i] >> b) & 1) ? '1' : '0';
    }
    for (std::uint32_t b = buf.nbits; b > 0; --b) s += ((buf.acc >> (b - 1)) & 1) ? '1' : '0';
    return s;
}

Bytes pack(std::string bits) {
    while (bits.size() % 8 != 0) bits += '1';
    Bytes out;
    for (std::size_t i = 0; i < bits.size(); i += 8) {
        const auto byte = static_cast<std::uint8_t>(std::stoul(bits.substr(i, 8), nullptr, 2));
        out.push_back(byte);
        if (byte == 0xFF) out.push_back(0x00);
    }
    return out;
}

std::string code_of(const huffman::DerivedTable& t, std::uint32_t symbol) {
    std::string s;
    for (std::uint32_t i = t.lengths[symbol]; i > 0; --i) s += ((t.codes[symbol] >> (i - 1)) & 1) ? '1' : '0';
    return s;
}

TEST(JpegRawBlockCoder, BlockBits) {
    const RawClassTables luma = raw_class_tables(0);
    const auto& ac = *luma.ac;
    struct Case {
        const char* what;
        std::array<std::int16_t, 64> zz;  // zig-zag order
        std::int32_t pred;
        std::string bits;
    };
    std::array<std::int16_t, 64> last_only{};
    last_only[63] = 1;
    std::array<std::int16_t, 64> big{};
    big[1] = 128;
    big[2] = -128;
    big[3] = 127;
    big[4] = -127;
    const std::string eob = code_of(ac, 0x00), zrl = code_of(ac, 0xF0);
    const Case cases[] = {
        // DC difference 0 (code 00) and EOB 1010.
        {"flat", {}, 0, "00" + std::string("1010")},
        // Difference +5: size 3 (code 100) and bits 101; then EOB.
        {"dc only", {5}, 0, "100101" + eob},
        // Difference -5: size 3, bits of -6 in 3 bits: 010.
        {"negative dc", {0}, 5, "100010" + eob},
        // 62 zeros before position 63: three ZRL, then run 14 size 1 with bit 1; no EOB.
        {"last position", last_only, 0, "00" + zrl + zrl + zrl + code_of(ac, 0xE1) + "1"},
        // 128 and -128 take the derived tables (size 8); 127 and -127 the ready-made words.
        {"large values", big, 0,
         "00" + code_of(ac, 0x08) + "10000000" + code_of(ac, 0x08) + "01111111" + word_of(huffman::STANDARD_AC_LUMA_COEFFICIENT_READY[254]) +
             word_of(huffman::STANDARD_AC_LUMA_COEFFICIENT_READY[0]) + eob},
    };
    for (const Case& c : cases) {
        RawBlockBuffer buf;
        buf.clear();
        std::int32_t pred = c.pred;
        raw_code_block(buf, c.zz.data(), pred, luma);
        EXPECT_EQ(bits_of(buf), c.bits) << c.what;
        EXPECT_EQ(pred, c.zz[0]) << c.what;
    }

    // An absent block: DC difference 0 and EOB; the predictor is not touched.
    RawBlockBuffer absent;
    absent.clear();
    raw_code_absent_block(absent, luma);
    EXPECT_EQ(bits_of(absent), "00" + eob);
    RawBlockBuffer chroma_absent;
    chroma_absent.clear();
    raw_code_absent_block(chroma_absent, raw_class_tables(1));
    EXPECT_EQ(bits_of(chroma_absent), code_of(*raw_class_tables(1).dc, 0) + code_of(*raw_class_tables(1).ac, 0));
}

// Blocks long enough to fill whole words, with 0xFF bytes among them, appended after an odd
// number of pending bits: the scan equals the bits packed byte by byte.
TEST(JpegRawBlockCoder, AppendsWordsWithStuffing) {
    const RawClassTables luma = raw_class_tables(0);
    std::array<std::int16_t, 64> busy{};
    for (std::size_t k = 0; k < 64; ++k) busy[k] = static_cast<std::int16_t>((k % 5 == 0 ? -1 : 1) * (k * 37 % 300));
    std::array<std::int16_t, 64> ones{};
    for (std::size_t k = 1; k < 64; ++k) ones[k] = k % 2 ? 127 : -1;  // many 1-bits: FF bytes
    std::string all;
    Bytes out;
    huffman::BitWriter w(out);
    w.put(0b101, 3);
    all += "101";
    std::int32_t pred = 0;
    for (const auto* zz : {&busy, &ones, &busy, &ones}) {
        RawBlockBuffer buf;
        buf.clear();
        raw_code_block(buf, zz->data(), pred, luma);
        ASSERT_GE(buf.count, 1u);
        all += bits_of(buf);
        buf.append_to(w);
    }
    w.flush();
    EXPECT_EQ(out, pack(all));
    EXPECT_NE(std::find(out.begin(), out.end(), 0xFF), out.end());
}

// The staged writer of the streaming coders: blocks coded straight into it, after 0..63
// pending bits, give the bits of the block buffers packed byte by byte (0xFF stuffed, the end
// padded with 1-bits), with words full of 0xFF among them; the bytes stay within the room
// the coder promises per put.
TEST(JpegRawBlockCoder, StagedBitsMatchPackedBlocks) {
    std::mt19937 rng(7);
    std::array<std::array<std::int16_t, 64>, 6> blocks{};
    for (std::size_t k = 0; k < 64; ++k) {
        blocks[1][k] = static_cast<std::int16_t>((k % 5 == 0 ? -1 : 1) * (k * 37 % 300));
        blocks[2][k] = k % 2 ? 127 : -1;                       // long runs of 1-bits: 0xFF bytes
        blocks[3][k] = static_cast<std::int16_t>(k % 3 ? -1023 : 1023);  // the longest codes
        blocks[4][k] = k == 63 || k == 17 ? 3 : 0;              // zero runs past 16 (ZRL)
        blocks[5][k] = static_cast<std::int16_t>(static_cast<int>(rng() % 61) - 30);
    }
    for (const std::uint32_t lead : {0u, 1u, 7u, 8u, 31u, 32u, 33u, 63u}) {
        for (const std::uint8_t table_class : {std::uint8_t{0}, std::uint8_t{1}}) {
            const RawClassTables t = raw_class_tables(table_class);
            std::vector<std::uint8_t> stage(64 * 1024, 0xAB);
            huffman::StagedBits bits(stage.data());
            std::string all;
            // `lead` pending bits first, from a pattern of ones and zeros.
            for (std::uint32_t i = 0; i < lead; ++i) {
                const std::uint32_t bit = (i * 5 + lead) % 3 != 0;
                bits.put(bit, 1);
                all += bit ? '1' : '0';
            }
            std::int32_t pred_a = 0, pred_b = 0;
            for (int round = 0; round < 3; ++round) {
                for (const auto& zz : blocks) {
                    RawBlockBuffer buf;
                    buf.clear();
                    raw_code_block(buf, zz.data(), pred_a, t);
                    all += bits_of(buf);
                    const std::uint8_t* before = bits.position();
                    code_block_into(bits, zz.data(), pred_b, t);
                    // At most 32 words per block, each at most kMaxPutBytes once stuffed.
                    EXPECT_LE(static_cast<std::size_t>(bits.position() - before), 32 * huffman::StagedBits::kMaxPutBytes);
                }
                RawBlockBuffer absent;
                absent.clear();
                raw_code_absent_block(absent, t);
                all += bits_of(absent);
                code_absent_block_into(bits, t);
            }
            EXPECT_EQ(pred_a, pred_b);
            bits.pad_to_byte();
            EXPECT_EQ(bits.pending_bits(), 0u);
            const Bytes got(stage.data(), bits.position());
            const Bytes want = pack(all);
            EXPECT_EQ(got, want) << "lead " << lead << " class " << int(table_class);
            EXPECT_NE(std::find(want.begin(), want.end(), 0xFF), want.end());
        }
    }
}

// Padding in the staged writer: pending bits end with 1-bits, a marker follows unstuffed,
// and a padding with nothing pending writes nothing.
TEST(JpegRawBlockCoder, StagedBitsPadAndMarker) {
    struct Case {
        std::uint32_t bits, n;
        Bytes want;
    };
    const Case cases[] = {
        {0, 0, {}},
        {0b01, 2, {0x7F}},
        {0xFF, 8, {0xFF, 0x00}},
        {0x1FF, 9, {0xFF, 0x00, 0xFF, 0x00}},
        {0x12345, 17, {0x91, 0xA2, 0xFF, 0x00}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> stage(64);
        huffman::StagedBits bits(stage.data());
        bits.put(c.bits, c.n);
        bits.pad_to_byte();
        bits.pad_to_byte();
        bits.put_raw_byte(0xFF);
        bits.put_raw_byte(0xD3);
        Bytes want = c.want;
        want.push_back(0xFF);
        want.push_back(0xD3);
        EXPECT_EQ(Bytes(stage.data(), bits.position()), want) << c.n;
    }
    // 64 bits pending after padding: written as one word.
    std::vector<std::uint8_t> stage(64);
    huffman::StagedBits bits(stage.data());
    bits.put(0xFFFFFFFF, 32);
    bits.put(0x7FFFFFF, 27);
    bits.pad_to_byte();  // 59 bits and five 1-bits
    EXPECT_EQ(Bytes(stage.data(), bits.position()),
              (Bytes{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}));
}

TEST(JpegRawBlockCoder, RestartStep) {
    Bytes out;
    huffman::BitWriter w(out);
    w.put(0b01, 2);
    std::array<std::int32_t, 3> pred = {5, -7, 9};
    std::uint8_t next = 7;
    raw_restart(w, next, pred);
    EXPECT_EQ(out, (Bytes{0x7F, 0xFF, 0xD7}));  // 01 padded with six 1-bits, then RST7
    EXPECT_EQ(next, 0);
    EXPECT_EQ(pred, (std::array<std::int32_t, 3>{0, 0, 0}));
    EXPECT_EQ(w.pending_bits(), 0u);
}

}  // namespace
