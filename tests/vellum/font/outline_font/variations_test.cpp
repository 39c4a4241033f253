// Name records and axis values of the font variation functions: which
// record answers a name id, how Windows names decode, and how axis values
// become 16.16 design coordinates.
#include "vellum/font/outline_font/variations.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

namespace of = vellum::font::outline_font;
using lettrine::tt::name::NameRecord;

std::vector<std::uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

NameRecord record(std::string_view text, std::uint16_t platform, std::uint16_t encoding, std::uint16_t language,
                  std::uint16_t id) {
    const auto b = bytes(text);
    return NameRecord::make(b, platform, encoding, language, id);
}

TEST(FontVariationNames, RecordChoice) {
    const std::vector<NameRecord> records{
        record("mac", 1, 0, 0, 300),
        record(std::string("\0W\0f", 4), 3, 1, 1031, 300),
        record(std::string("\0U\0s", 4), 3, 10, 1033, 300),
        record("other id", 1, 0, 0, 301),
        record(std::string("\0S\0y", 4), 3, 0, 1033, 302),  // symbol encoding is not chosen
    };
    EXPECT_EQ(of::raw_name_bytes(records, 300), bytes(std::string("\0U\0s", 4)));
    EXPECT_EQ(of::name_bytes(records, 300), bytes("Us"));
    // Without a US English Windows record, any Windows Unicode one.
    const std::vector<NameRecord> no_us(records.begin(), records.begin() + 2);
    EXPECT_EQ(of::name_bytes(no_us, 300), bytes("Wf"));
    // A Macintosh record is returned as it is.
    EXPECT_EQ(of::name_bytes(records, 301), bytes("other id"));
    EXPECT_EQ(of::name_bytes(records, 302), std::nullopt);
    EXPECT_EQ(of::raw_name_bytes(records, 999), std::nullopt);
}

TEST(FontVariationNames, Utf16Decoding) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {std::string("\0A\0\xE9", 4), "A\xC3\xA9"},
        {std::string("\xD8\x3D\xDE\x00", 4), "\xF0\x9F\x98\x80"},  // a surrogate pair
        {std::string("\xD8\x3D\0A", 4), "\xEF\xBF\xBD" "A"},          // lone high surrogate
        {std::string("\xDE\x00", 2), "\xEF\xBF\xBD"},                 // lone low surrogate
        {std::string("\0A\0", 3), "A"},                                // final odd byte dropped
        {std::string("\0\0", 2), std::string("\0", 1)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(of::utf16be_to_utf8(std::span(reinterpret_cast<const std::uint8_t*>(c.in.data()), c.in.size())),
                  c.out);
    }
}

TEST(FontVariationNames, DesignCoordinates) {
    constexpr auto lo = std::numeric_limits<std::int32_t>::min();
    constexpr auto hi = std::numeric_limits<std::int32_t>::max();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float value;
        std::int32_t expected;
    } cases[] = {
        {400.5f, 26247168}, {-1.5f, -98304}, {1e-6f, 0}, {-1e-6f, 0}, {40000.0f, hi}, {-40000.0f, lo},
        {std::nanf(""), 0}, {inf, lo}, {-inf, lo}, {1e30f, lo},
    };
    for (const Case& c : cases) EXPECT_EQ(of::design_coordinate_from_value(c.value), c.expected) << c.value;
}

}  // namespace
