// TIFF block decompression: LZW (both bit conventions), PackBits, Deflate and the
// horizontal predictor.
#include "pictor/codecs/tiff/block.hpp"

#include <gtest/gtest.h>

#include <map>

#include "pictor/codecs/tiff/encode.hpp"
#include "tests/pictor/codecs/tiff/tiff_test_util.hpp"

using namespace pictor::codecs::tiff;
using pictor::codecs::error::CodecError;
using tiff_test::Bytes;
using tiff_test::message_of;

namespace {

// Packs codes most significant bit first, each `width` bits wide.
Bytes pack_msb(const std::vector<std::pair<unsigned, unsigned>>& codes) {
    Bytes out;
    std::uint64_t acc = 0;
    unsigned bits = 0;
    for (auto [code, width] : codes) {
        acc = (acc << width) | code;
        bits += width;
        while (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<std::uint8_t>(acc >> bits));
        }
    }
    if (bits) out.push_back(static_cast<std::uint8_t>(acc << (8 - bits)));
    return out;
}

Bytes nine_bit(std::initializer_list<unsigned> codes) {
    std::vector<std::pair<unsigned, unsigned>> v;
    for (auto c : codes) v.emplace_back(c, 9);
    return pack_msb(v);
}

// A straightforward encoder of the early LZW variant: codes least significant bit first,
// the width growing only once the next code no longer fits (one code later than TIFF 6.0).
Bytes encode_lsb_late(const Bytes& data) {
    Bytes out;
    std::uint64_t acc = 0;
    unsigned bits = 0;
    auto put = [&](unsigned code, unsigned width) {
        acc |= std::uint64_t{code} << bits;
        bits += width;
        while (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>(acc));
            acc >>= 8;
            bits -= 8;
        }
    };
    std::map<std::pair<unsigned, unsigned>, unsigned> dict;
    unsigned width = 9, next = 258;
    put(256, width);
    unsigned w = data[0];
    for (std::size_t i = 1; i < data.size(); ++i) {
        const unsigned b = data[i];
        auto it = dict.find({w, b});
        if (it != dict.end()) {
            w = it->second;
            continue;
        }
        put(w, width);
        dict[{w, b}] = next++;
        if (next > (1u << width) && width < 12) ++width;
        if (next == 4094) {
            put(256, width);
            dict.clear();
            next = 258;
            width = 9;
        }
        w = b;
    }
    put(w, width);
    put(257, width);
    if (bits) out.push_back(static_cast<std::uint8_t>(acc));
    return out;
}

std::string decode_error(std::uint64_t compression, const Bytes& block, std::uint64_t expected) {
    auto r = block::decode_block(compression, block, expected);
    EXPECT_FALSE(r.has_value());
    return r ? std::string("<no error>") : message_of(r.error());
}

}  // namespace

TEST(TiffPackBits, WorkedExamples) {
    const Bytes block = {0x02, 0x41, 0x42, 0x43, 0xFE, 0x44};
    EXPECT_EQ(*block::decode_block(32773, block, 6), (Bytes{0x41, 0x42, 0x43, 0x44, 0x44, 0x44}));
    EXPECT_EQ(*block::decode_block(32773, block, 4), (Bytes{0x41, 0x42, 0x43, 0x44}));
    EXPECT_EQ(decode_error(32773, block, 8), "TIFF PackBits stream ended before the expected output");
    // 0x80 is a no-op header.
    EXPECT_EQ(*block::decode_block(32773, Bytes{0x80, 0x01, 0x07, 0x08}, 2), (Bytes{0x07, 0x08}));
    // A literal promising more than the block holds fails even if the output would fill first.
    EXPECT_EQ(decode_error(32773, Bytes{0x05, 0x01, 0x02}, 1), "TIFF PackBits literal packet is truncated");
    EXPECT_EQ(decode_error(32773, Bytes{0xFE}, 3), "TIFF PackBits repeat packet is truncated");
}

TEST(TiffLzw, WorkedExamples) {
    EXPECT_EQ(*block::decode_block(5, nine_bit({256, 65, 66, 258}), 4), (Bytes{0x41, 0x42, 0x41, 0x42}));
    // 258 names the entry being created.
    EXPECT_EQ(*block::decode_block(5, nine_bit({256, 65, 258}), 3), (Bytes{0x41, 0x41, 0x41}));
    EXPECT_EQ(decode_error(5, nine_bit({256, 300, 257}), 2), "TIFF LZW stream starts with an invalid code");
    EXPECT_EQ(decode_error(5, nine_bit({256, 257}), 2), "TIFF LZW end code preceded the expected output");
    EXPECT_EQ(decode_error(5, nine_bit({256, 65, 270}), 3), "TIFF LZW code exceeds the current dictionary");
    // No End of Information needed once the output is full; one code short fails.
    EXPECT_EQ(*block::decode_block(5, nine_bit({65, 66}), 2), (Bytes{0x41, 0x42}));
    EXPECT_EQ(decode_error(5, nine_bit({256, 65}), 2), "TIFF LZW stream ended before the expected output");
    EXPECT_EQ(decode_error(7, Bytes{1, 2, 3}, 3), "TIFF compression method is unsupported");
    EXPECT_EQ(decode_error(1, Bytes{1, 2, 3}, 3), "TIFF compression method is unsupported");
}

TEST(TiffLzw, WidthGrowsOneCodeEarly) {
    // 300 distinct pairs build entries 258..; after entry 510 the reader expects 10 bits.
    Bytes data;
    for (int i = 0; i < 600; ++i) data.push_back(static_cast<std::uint8_t>((i * 37) ^ (i >> 3)));
    auto enc = encode::encode_lzw(data);
    ASSERT_TRUE(enc);
    EXPECT_EQ(*block::decode_block(5, *enc, data.size()), data);

    // Hand-made: 253 literal codes after Clear enter codes 258..510 (the first literal adds
    // nothing), so the 254th literal must be read with 10 bits.
    std::vector<std::pair<unsigned, unsigned>> early{{256, 9}}, late{{256, 9}};
    Bytes expect;
    for (unsigned i = 0; i < 254; ++i) {
        early.emplace_back(i, 9);
        late.emplace_back(i, 9);
        expect.push_back(static_cast<std::uint8_t>(i));
    }
    early.emplace_back(254, 10);
    late.emplace_back(254, 9);
    early.emplace_back(257, 10);
    late.emplace_back(257, 10);
    expect.push_back(254);
    EXPECT_EQ(*block::decode_block(5, pack_msb(early), expect.size()), expect);
    // The same codes with the switch one code later do not decode to the same bytes.
    auto r = block::decode_block(5, pack_msb(late), expect.size());
    EXPECT_TRUE(!r || *r != expect);
}

TEST(TiffLzw, RoundTripsLongInputsThroughClearCodes) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        Bytes data = tiff_test::pattern(200'000 + seed * 977, seed);
        auto enc = encode::encode_lzw(data);
        ASSERT_TRUE(enc);
        auto dec = block::decode_block(5, *enc, data.size());
        ASSERT_TRUE(dec) << message_of(dec.error());
        EXPECT_EQ(*dec, data);
    }
    // Highly repetitive input: long strings, the full 4096-code table, width 12.
    Bytes zeros(1 << 20, 0);
    auto enc = encode::encode_lzw(zeros);
    ASSERT_TRUE(enc);
    EXPECT_LT(enc->size(), zeros.size() / 100);
    EXPECT_EQ(*block::decode_block(5, *enc, zeros.size()), zeros);
}

TEST(TiffLzw, DecodesTheLsbFirstVariant) {
    for (std::size_t n : {1ul, 2ul, 600ul, 5000ul, 70'000ul}) {
        Bytes data = tiff_test::pattern(n, static_cast<std::uint32_t>(n));
        Bytes enc = encode_lsb_late(data);
        ASSERT_TRUE(block::lzw_block_is_lsb_first(enc));
        auto dec = block::decode_block(5, enc, data.size());
        ASSERT_TRUE(dec) << n << ": " << message_of(dec.error());
        EXPECT_EQ(*dec, data) << n;
    }
    // Streams of the TIFF 6.0 convention start 80 .. and are never taken for the variant.
    EXPECT_FALSE(block::lzw_block_is_lsb_first(nine_bit({256, 65})));
}

TEST(TiffDeflate, LimitAndChecksum) {
    const Bytes z = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x27, 0x01, 0x68, 0x03, 0x08, 0xb1};
    const std::string text = "hello hello hello hello";
    auto full = block::decode_block(8, z, 100);
    ASSERT_TRUE(full) << message_of(full.error());
    EXPECT_EQ(std::string(full->begin(), full->end()), text);  // shorter than expected: as is
    auto cut = block::decode_block(32946, z, 5);
    ASSERT_TRUE(cut);
    EXPECT_EQ(std::string(cut->begin(), cut->end()), "hello");
    Bytes bad = z;
    bad.back() ^= 1;
    auto r = block::decode_block(8, bad, 100);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().innermost().message().rfind("decode TIFF Deflate stream: ", 0), 0u)
        << r.error().innermost().message();
}

TEST(TiffPredictor, WorkedExamples) {
    Bytes a = {0x10, 0x01, 0x01, 0x01};
    block::reverse_horizontal_predictor(a, 4, 1, 8, false);
    EXPECT_EQ(a, (Bytes{0x10, 0x11, 0x12, 0x13}));
    Bytes b = {0x10, 0x20, 0x01, 0x02};
    block::reverse_horizontal_predictor(b, 4, 2, 8, false);
    EXPECT_EQ(b, (Bytes{0x10, 0x20, 0x11, 0x22}));
    Bytes c = {0xFF, 0xFF, 0x00, 0x01};
    block::reverse_horizontal_predictor(c, 4, 1, 16, true);
    EXPECT_EQ(c, (Bytes{0xFF, 0xFF, 0x00, 0x00}));
    Bytes d = {0xFF, 0xFF, 0x00, 0x01};
    block::reverse_horizontal_predictor(d, 4, 1, 16, false);
    EXPECT_EQ(d, (Bytes{0xFF, 0xFF, 0xFF, 0x00}));
    Bytes e = {0x01, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF};
    block::reverse_horizontal_predictor(e, 8, 1, 32, false);
    EXPECT_EQ(e, (Bytes{0x01, 0, 0, 0, 0, 0, 0, 0}));
    // 2.5 rows: the half row stays as it is.
    Bytes f = {1, 1, 1, 1, 2};
    block::reverse_horizontal_predictor(f, 2, 1, 8, false);
    EXPECT_EQ(f, (Bytes{1, 2, 1, 2, 2}));
}

TEST(TiffBlock, TokenFormsGiveTheSameBytesAndCount) {
    Bytes data = tiff_test::pattern(50'000, 9);
    auto enc = encode::encode_lzw(data);
    ASSERT_TRUE(enc);
    pictor::WorkBudgetToken token(UINT64_MAX, pictor::ResourceLimit::Unlimited);
    auto dec = block::decode_block(5, *enc, data.size(), &token);
    ASSERT_TRUE(dec);
    EXPECT_EQ(*dec, data);
    EXPECT_GT(token.tick(), 1000u);
    // A budget that runs out stops the decode with the token's error.
    pictor::WorkBudgetToken small(10, pictor::ResourceLimit::DecodeWorkUnits);
    auto stopped = block::decode_block(5, *enc, data.size(), &small);
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().kind(), CodecError::Kind::WorkBudgetExceeded);

    Bytes p1 = tiff_test::pattern(3000, 4), p2 = p1;
    block::reverse_horizontal_predictor(p1, 1500, 3, 8, false);
    pictor::WorkBudgetToken t2(UINT64_MAX, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(block::reverse_horizontal_predictor_with_token(p2, 1500, 3, 8, false, &t2));
    EXPECT_EQ(p1, p2);
    EXPECT_EQ(t2.tick(), 2u + 2u);  // one per row, one per 1024 values
}

// The append forms leave what the vector held and add exactly what decode_block returns,
// or fail with its error; decode_block's own output is unchanged by the bytes before.
TEST(TiffBlock, AppendFormsAddWhatDecodeBlockReturns) {
    const Bytes data = tiff_test::pattern(70'000, 5);
    const Bytes z = {0x78, 0x9c, 0xcb, 0x48, 0xcd, 0xc9, 0xc9, 0x57, 0xc8, 0x40, 0x27, 0x01, 0x68, 0x03, 0x08, 0xb1};
    struct Case {
        const char* name;
        std::uint64_t compression;
        Bytes block;
        std::uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"lzw", 5, *encode::encode_lzw(data), data.size()},
        {"lzw, cut short", 5, *encode::encode_lzw(data), data.size() - 1000},
        {"lzw, too little data", 5, *encode::encode_lzw(data), data.size() + 1},
        {"packbits", 32773, *encode::encode_packbits(data, 700), data.size()},
        {"packbits, too little data", 32773, *encode::encode_packbits(data, 700), data.size() + 5},
        {"deflate, as is", 8, z, 100},
        {"deflate, limit", 32946, z, 5},
        {"deflate, damaged", 8, Bytes(z.begin(), z.end() - 1), 100},
        {"unknown compression", 7, z, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto whole = block::decode_block(c.compression, c.block, c.expected);
        Bytes out = {9, 8, 7};
        const auto appended = block::append_block(c.compression, c.block, c.expected, out);
        ASSERT_EQ(appended.has_value(), whole.has_value());
        if (!whole) {
            EXPECT_EQ(message_of(appended.error()), message_of(whole.error()));
            continue;
        }
        ASSERT_GE(out.size(), 3u);
        EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), (Bytes{9, 8, 7}));
        EXPECT_EQ(Bytes(out.begin() + 3, out.end()), *whole);
    }
}
