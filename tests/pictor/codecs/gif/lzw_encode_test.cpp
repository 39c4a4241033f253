#include "pictor/codecs/gif/lzw_encode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pictor/codecs/gif/lzw_decode.hpp"
#include "tests/pictor/codecs/gif/gif_streams.hpp"

using gif_test::Bytes;
using gif_test::pack_codes;
using pictor::codecs::gif::lzw_encode::encode_lzw_with_token;

namespace {

// The codes of a minimum-size-8 stream read as a decoder reads them, through the end code,
// with the width each was read in. Fails the test if bits are left over beyond the last byte's
// padding or if the padding is not zero.
struct Read {
    std::vector<unsigned> codes;
    std::vector<unsigned> widths;
};

Read read_codes(const Bytes& data) {
    Read r;
    unsigned next = 258, width = 9;
    bool first = true;
    std::uint64_t pos = 0;
    const std::uint64_t total = std::uint64_t{data.size()} * 8;
    for (;;) {
        if (pos + width > total) {
            ADD_FAILURE() << "stream ends without an end code";
            return r;
        }
        unsigned code = 0;
        for (unsigned b = 0; b < width; ++b, ++pos) code |= ((data[pos / 8] >> (pos % 8)) & 1u) << b;
        r.codes.push_back(code);
        r.widths.push_back(width);
        if (code == 257) break;
        if (code == 256) {
            next = 258;
            width = 9;
            first = true;
        } else if (first) {
            first = false;
        } else if (next < 4096) {
            ++next;
            if (next == (1u << width) && width < 12) ++width;
        }
    }
    EXPECT_LT(total - pos, 8u) << "bytes after the end code";
    for (; pos < total; ++pos) EXPECT_EQ((data[pos / 8] >> (pos % 8)) & 1, 0) << "padding bit " << pos;
    return r;
}

}  // namespace

TEST(GifLzwEncode, CodeLists) {
    struct Case { const char* what; Bytes indices; std::vector<unsigned> codes; };
    const Case cases[] = {
        {"single index", {7}, {256, 7, 257}},
        {"four equal indices", {0, 0, 0, 0}, {256, 0, 258, 0, 257}},
        {"two colours", {1, 0, 0, 1}, {256, 1, 0, 0, 1, 257}},
        {"repeated pair", {3, 9, 3, 9, 3, 9}, {256, 3, 9, 258, 258, 257}},
    };
    for (const Case& c : cases) {
        auto out = encode_lzw_with_token(c.indices, nullptr);
        ASSERT_TRUE(out.has_value()) << c.what;
        EXPECT_EQ(*out, pack_codes(8, c.codes)) << c.what;
    }
    // 27 bits in four bytes.
    EXPECT_EQ(encode_lzw_with_token(Bytes{7}, nullptr)->size(), 4u);
}

TEST(GifLzwEncode, FullDictionaryRestartsWithATwelveBitClear) {
    // Distinct pairs: runs x * k for odd k never repeat a pair of neighbours, so every index after
    // the first ends an unmatched string and adds an entry until code 4,095 is assigned; the next
    // unmatched index writes its prefix and a clear.
    Bytes indices;
    for (unsigned k = 1; indices.size() < 5000; k += 2) {
        for (unsigned x = 0; x < 256; ++x) indices.push_back(static_cast<std::uint8_t>(x * k));
    }
    auto out = encode_lzw_with_token(indices, nullptr);
    ASSERT_TRUE(out.has_value());
    const Read r = read_codes(*out);
    std::size_t clear_at = 0;
    for (std::size_t i = 1; i < r.codes.size(); ++i) {
        if (r.codes[i] == 256) {
            clear_at = i;
            break;
        }
    }
    ASSERT_GT(clear_at, 0u);
    EXPECT_EQ(r.widths[clear_at], 12u);
    // The codes before the clear: the opening clear, then exactly 4,096 - 258 + 1 data codes
    // (the first adds no entry, the others define 258 .. 4095).
    EXPECT_EQ(clear_at, 1u + 3839u);
    EXPECT_EQ(r.widths[clear_at + 1], 9u);
    auto back = pictor::codecs::gif::lzw_decode::decode_lzw(*out, 8, indices.size());
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(*back, indices);
}

// The end code takes the decoder's width after the last data code, which is one bit more when
// that code's entry fills a width step. Streams of every length across the 512, 1,024 and 2,048
// steps end with an end code that a decoder reads back as 257, are exactly the codes packed in
// the decoder's widths, and decode to their indices. (At a width step the codes before the end
// fill whole bytes, so the wider end code costs no byte: readers taking either width agree.)
TEST(GifLzwEncode, EndCodeWidthAcrossWidthSteps) {
    std::mt19937 rng(7);
    Bytes noise(2200);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    std::vector<int> wider_end(13, 0);
    for (std::size_t n = 200; n <= noise.size(); ++n) {
        const Bytes indices(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(n));
        auto out = encode_lzw_with_token(indices, nullptr);
        ASSERT_TRUE(out.has_value());
        const Read r = read_codes(*out);
        ASSERT_EQ(r.codes.back(), 257u) << n;
        ASSERT_EQ(*out, pack_codes(8, r.codes)) << n;
        const std::size_t k = r.codes.size();
        if (r.widths[k - 1] > r.widths[k - 2]) ++wider_end[r.widths[k - 1]];
        auto back = pictor::codecs::gif::lzw_decode::decode_lzw(*out, 8, n);
        ASSERT_TRUE(back.has_value()) << n << ": " << back.error();
        ASSERT_EQ(*back, indices) << n;
    }
    // Each width step was met by some length.
    EXPECT_GT(wider_end[10], 0);
    EXPECT_GT(wider_end[11], 0);
    EXPECT_GT(wider_end[12], 0);
}

TEST(GifLzwEncode, TokenChecksEachIndexAfterTheFirst) {
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(encode_lzw_with_token(Bytes(10, 4), &token).has_value());
    EXPECT_EQ(token.tick(), 9u);
    const pictor::WorkBudgetToken cancelled(0, pictor::ResourceLimit::Unlimited);
    cancelled.state().cancelled = true;
    EXPECT_EQ(encode_lzw_with_token(Bytes(10, 4), &cancelled).error(), pictor::codecs::error::CodecError::cancelled());
}
