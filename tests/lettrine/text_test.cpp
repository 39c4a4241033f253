/*
 * Tests the UTF-8 helpers and the White_Space check. A table of inputs goes through is_valid and
 * decode_lossy, and the lossy output must itself be valid. Code points make a round trip through
 * append and decode_at, and every code point below 0x110000 is checked against the list of 25
 * White_Space code points.
 */
#include "lettrine/utf8.hpp"
#include "lettrine/white_space.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// The span borrows the bytes of `s`, which must outlive it; decode_lossy takes bytes, not a
// string.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}
}  // namespace

TEST(Utf8, ValidityAndLossyDecoding) {
    struct Case {
        std::string in;
        bool valid;
        std::string lossy;
    };
    // R is the three-byte sequence decode_lossy writes in place of each bad unit, and the one
    // append writes for a surrogate.
    const std::string R = "\xEF\xBF\xBD";
    const Case cases[] = {
        {"", true, ""},
        {"plain", true, "plain"},
        {"caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"\xF0\x9F\x98\x80", true, "\xF0\x9F\x98\x80"},        // U+1F600
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},        // U+10FFFF
        {"a\x80z", false, "a" + R + "z"},                      // stray continuation byte
        {"\xC0\xAF", false, R + R},                            // overlong, both bytes bad
        {"\xE0\x80\xAF", false, R + R + R},                    // overlong three-byte form
        {"\xED\xA0\x80", false, R + R + R},                    // a surrogate
        {"\xF4\x90\x80\x80", false, R + R + R + R},            // above U+10FFFF
        {"\xE2\x82", false, R},                                // truncated: one replacement
        {"\xE2\x82z", false, R + "z"},
        {"\xF0\x9F\x98", false, R},
        {"\xFF\xFE", false, R + R},
    };
    for (const Case& c : cases) {
        // On failure the input string is printed with the assertion.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(lettrine::utf8::is_valid(c.in), c.valid);
        EXPECT_EQ(lettrine::utf8::decode_lossy(bytes_of(c.in)), c.lossy);
        // Whatever the input, the lossy output must pass is_valid.
        EXPECT_TRUE(lettrine::utf8::is_valid(lettrine::utf8::decode_lossy(bytes_of(c.in))));
    }
}

TEST(Utf8, DecodeAndAppendRoundTrip) {
    // The values include NUL and the largest code point, covering one- to four-byte forms; the
    // decoded length must equal the whole encoding.
    for (char32_t c : {U'\0', U'A', U'\u00E9', U'\u20AC', U'\U0001F600', U'\U0010FFFF'}) {
        std::string s;
        lettrine::utf8::append(s, c);
        const auto d = lettrine::utf8::decode_at(s, 0);
        ASSERT_TRUE(d);
        EXPECT_EQ(d->code_point, c);
        EXPECT_EQ(static_cast<std::size_t>(d->length), s.size());
    }
    std::string bad;
    // A surrogate has no UTF-8 form, so append writes R instead.
    lettrine::utf8::append(bad, 0xD800);
    EXPECT_EQ(bad, "\xEF\xBF\xBD");
    // A lone continuation byte, and a position at the end of the string, both yield no result.
    EXPECT_FALSE(lettrine::utf8::decode_at("\x80", 0));
    EXPECT_FALSE(lettrine::utf8::decode_at("a", 1));
}

TEST(WhiteSpace, ExactlyThePropertysCodePoints) {
    const std::vector<char32_t> spaces = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                          0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                          0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};
    std::size_t found = 0;
    // ASSERT stops the sweep at the first mismatch and prints that code point in hex.
    for (char32_t c = 0; c < 0x110000; ++c) {
        const bool want = std::find(spaces.begin(), spaces.end(), c) != spaces.end();
        ASSERT_EQ(lettrine::white_space::is_white_space(c), want) << std::hex << static_cast<std::uint32_t>(c);
        found += want;
    }
    EXPECT_EQ(found, 25u);
    // Look-alikes that are not White_Space.
    for (char32_t c : {0x200B, 0x180E, 0xFEFF, 0x1F}) EXPECT_FALSE(lettrine::white_space::is_white_space(c));
}
