#include "pictor/codecs/gif/lzw_decode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tests/pictor/codecs/gif/gif_streams.hpp"

using gif_test::Bytes;
using gif_test::pack_codes;
using pictor::codecs::error::CodecError;
using pictor::codecs::gif::lzw_decode::check_lzw;
using pictor::codecs::gif::lzw_decode::decode_lzw;
using pictor::codecs::gif::lzw_decode::decode_lzw_with_token;
using pictor::codecs::gif::lzw_decode::deinterlace;

namespace {

struct Case {
    const char* what;
    unsigned m;           // minimum code size
    Bytes data;           // the raw LZW stream
    std::uint64_t pixels;
    Bytes want;           // expected indices when `error` is empty
    std::string error;
};

const char* kTruncated = "truncated GIF LZW bitstream";

// Codes of minimum size 8 that fill the dictionary with root-code pairs, then use it at 12 bits.
Case full_dictionary() {
    std::vector<unsigned> codes{256};
    Bytes want;
    // 3,839 roots: the first adds no entry, the rest define codes 258 .. 4095 exactly.
    for (unsigned i = 0; i < 3839; ++i) {
        codes.push_back(i % 251);
        want.push_back(static_cast<std::uint8_t>(i % 251));
    }
    // Entry 258 is (root 1, root 2) and entry 4095 is (root 3837, root 3838); both are read
    // 12 bits wide and add nothing.
    codes.insert(codes.end(), {258, 4095});
    want.insert(want.end(), {0, 1, 3837 % 251, 3838 % 251});
    // A clear code (12 bits) returns to 9-bit codes.
    codes.insert(codes.end(), {256, 77, 258, 257});
    // 258 after the clear is the pair (77, 77).
    want.insert(want.end(), {77, 77, 77});
    return {"full dictionary", 8, pack_codes(8, codes), want.size(), want, ""};
}

std::vector<Case> cases() {
    std::vector<Case> c;
    // KwKwK: a code equal to the next free code spells the previous string plus its first byte.
    c.push_back({"KwKwK", 2, pack_codes(2, {4, 1, 6, 7, 5}), 6, {1, 1, 1, 1, 1, 1}, ""});
    c.push_back({"dictionary strings", 2, pack_codes(2, {4, 0, 1, 6, 8, 5}), 7, {0, 1, 0, 1, 0, 1, 0}, ""});
    c.push_back(full_dictionary());
    c.push_back({"early end code", 2, pack_codes(2, {4, 1, 2, 5}), 5, {}, "GIF LZW stream ended before filling the frame"});
    c.push_back({"code size 1", 1, pack_codes(2, {4, 1, 5}), 1, {}, "invalid GIF LZW minimum code size"});
    c.push_back({"code size 9", 9, Bytes(8, 0), 1, {}, "invalid GIF LZW minimum code size"});
    c.push_back({"code size 2", 2, pack_codes(2, {4, 3, 0, 5}), 2, {3, 0}, ""});
    c.push_back({"code size 8", 8, pack_codes(8, {256, 200, 7, 258, 257}), 4, {200, 7, 200, 7}, ""});
    c.push_back({"first code a dictionary code", 2, pack_codes(2, {4, 6, 5}), 1, {}, "invalid first GIF LZW code"});
    c.push_back({"first code without clear", 2, pack_codes(2, {6, 5}), 1, {}, "invalid first GIF LZW code"});
    c.push_back({"clear then root", 2, pack_codes(2, {4, 2}), 1, {2}, ""});
    c.push_back({"future code", 2, pack_codes(2, {4, 1, 7, 5}), 4, {}, "GIF LZW code references a future dictionary entry"});
    // Three 4-bit codes end exactly at the last bit; the image still needs pixels.
    c.push_back({"truncated at the last bit", 3, pack_codes(3, {8, 1, 2, 3}), 5, {}, kTruncated});
    c.push_back({"no bits", 2, {}, 1, {}, kTruncated});
    c.push_back({"fewer bits than one code", 8, {0xFF}, 1, {}, kTruncated});
    c.push_back({"full image without end code", 2, pack_codes(2, {4, 1, 2}), 2, {1, 2}, ""});
    Bytes extra = pack_codes(2, {4, 1, 2, 5});
    extra.insert(extra.end(), {0xDE, 0xAD, 0xBE, 0xEF});
    c.push_back({"data after the end code", 2, extra, 2, {1, 2}, ""});
    c.push_back({"last string cut to the image", 2, pack_codes(2, {4, 0, 1, 6, 5}), 3, {0, 1, 0}, ""});
    c.push_back({"one pixel from its first code", 2, pack_codes(2, {3}), 1, {3}, ""});
    c.push_back({"data after a full image", 2, pack_codes(2, {4, 1, 2}), 1, {1}, ""});
    return c;
}

}  // namespace

TEST(GifLzwDecode, StreamTable) {
    for (const Case& c : cases()) {
        auto r = decode_lzw(c.data, static_cast<std::uint8_t>(c.m), c.pixels);
        auto checked = check_lzw(c.data, static_cast<std::uint8_t>(c.m), c.pixels, nullptr);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
            EXPECT_EQ(Bytes(r->begin(), r->end()), c.want) << c.what;
            EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error();
        } else {
            ASSERT_FALSE(r.has_value()) << c.what;
            EXPECT_EQ(r.error(), CodecError::malformed(c.error)) << c.what;
            // The length-only walk of a checked frame fails alike.
            ASSERT_FALSE(checked.has_value()) << c.what;
            EXPECT_EQ(checked.error(), r.error()) << c.what;
        }
    }
}

TEST(GifLzwDecode, TokenSpendsOneUnitPerCode) {
    const Bytes kwk = pack_codes(2, {4, 1, 6, 7, 5});
    const pictor::WorkBudgetToken token(0, pictor::ResourceLimit::Unlimited);
    auto r = decode_lzw_with_token(kwk, 2, 6, &token);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(token.tick(), 4u);  // clear, 1, 6, 7: the image is full before the end code

    const pictor::WorkBudgetToken three(3, pictor::ResourceLimit::DecodeWorkUnits);
    auto short_budget = decode_lzw_with_token(kwk, 2, 6, &three);
    ASSERT_FALSE(short_budget.has_value());
    EXPECT_EQ(short_budget.error().kind(), CodecError::Kind::WorkBudgetExceeded);

    const pictor::WorkBudgetToken cancelled(0, pictor::ResourceLimit::Unlimited);
    cancelled.state().cancelled = true;
    EXPECT_EQ(decode_lzw_with_token(kwk, 2, 6, &cancelled).error(), CodecError::cancelled());
}

TEST(GifLzwDecode, DeinterlaceRestoresRowOrder) {
    // Stream row r holds image row order[r].
    struct Rows { std::uint32_t height; std::vector<std::uint8_t> order; };
    const Rows table[] = {
        {1, {0}},
        {2, {0, 1}},
        {3, {0, 2, 1}},
        {5, {0, 4, 2, 1, 3}},
        {11, {0, 8, 4, 2, 6, 10, 1, 3, 5, 7, 9}},
        {16, {0, 8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 9, 11, 13, 15}},
    };
    for (const Rows& t : table) {
        // Two pixels a row, both the stream row number.
        Bytes stream;
        for (std::uint32_t r = 0; r < t.height; ++r) stream.insert(stream.end(), 2, static_cast<std::uint8_t>(r));
        const auto out = deinterlace(stream, 2, t.height);
        for (std::uint32_t r = 0; r < t.height; ++r) {
            EXPECT_EQ(out.at(2 * t.order[r]), r) << "height " << t.height << " stream row " << r;
            EXPECT_EQ(out.at(2 * t.order[r] + 1), r) << "height " << t.height << " stream row " << r;
        }
    }
}
