// Variation coordinates, named-instance PostScript names and Type 1
// multiple-master blend weights.
#include "lettrine/font/instance_name.hpp"
#include "lettrine/font/type1_mm.hpp"
#include "lettrine/font/var_coords.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace tt = lettrine::tt;
namespace font = lettrine::font;

namespace {

// Converts to 16.16 fixed point by scaling by 65536 and truncating toward zero, e.g. fx(87.5) =
// 5734400 and fx(-1.5) = -98304.
constexpr std::int32_t fx(double v) { return static_cast<std::int32_t>(v * 65536); }

tt::fvar::VariationAxis axis(const char (&tag)[5], double lo, double def, double hi) {
    // Packs the four tag characters big-endian, so the first character lands in the top byte.
    const std::uint32_t t = std::uint32_t(std::uint8_t(tag[0])) << 24 | std::uint32_t(std::uint8_t(tag[1])) << 16 |
                            std::uint32_t(std::uint8_t(tag[2])) << 8 | std::uint8_t(tag[3]);
    // Minimum, default and maximum are given in design units and stored as 16.16.
    return {t, fx(lo), fx(def), fx(hi), 0, 256};
}

// Two axes, wght 100..400..900 and wdth 50..100..200. Instance 1 sits at (700, 87.5) with
// subfamily name id 300; instance 2 has subfamily name id 301. Both have no PostScript name id.
tt::fvar::FvarTable two_axes() {
    tt::fvar::FvarTable f;
    f.axes = {axis("wght", 100, 400, 900), axis("wdth", 50, 100, 200)};
    f.instances.push_back({{fx(700), fx(87.5)}, 300, std::nullopt});
    f.instances.push_back({{fx(1000)}, 301, std::nullopt});  // out of range, one coordinate only
    f.axis_count = 2;
    f.instance_count = 2;
    return f;
}

}  // namespace

TEST(VariationCoords, NormalisesDesignCoordinates) {
    const auto a = axis("wght", 100, 400, 900);
    struct Case {
        double design;
        std::int32_t fixed;
    };
    // Below the default the distance is divided by default minus minimum, above it by maximum
    // minus default, and the result is clamped to ±1.0. For example, 250 gives -150/300 = -0.5 =
    // -32768, 401 gives 1/500 * 65536 ≈ 131, and 50 clamps to -65536.
    const Case cases[] = {{400, 0}, {100, -65536}, {50, -65536}, {900, 65536}, {1000, 65536},
                          {650, 32768}, {250, -32768}, {401, 131}, {399, -218}};
    for (const Case& c : cases) EXPECT_EQ(font::normalize_design_coordinate(a, fx(c.design)), c.fixed) << c.design;

    const auto f = two_axes();
    const std::int32_t given[] = {fx(650), fx(75)};
    // 650 is +0.5 on wght and 75 is -0.5 on wdth; in 2.14 units that is ±8192, a quarter of the
    // 16.16 value.
    EXPECT_EQ(font::normalized_variation_coords_for_design_coords(&f, nullptr, given),
              (std::vector<std::int16_t>{8192, -8192}));
    const std::int32_t low[] = {fx(250)};
    // Only one coordinate is given, so the second axis takes its default.
    const auto design = font::design_variation_coords_for_design_coords(&f, low);
    EXPECT_EQ(design, (std::vector<std::int32_t>{fx(250), fx(100)}));  // the second axis takes its default
    EXPECT_EQ(font::normalized_variation_coords_for_design_coords(&f, nullptr, design),
              (std::vector<std::int16_t>{-8192, 0}));
    EXPECT_EQ(font::normalized_variation_coords_fixed(&f, nullptr, design), (std::vector<std::int32_t>{-32768, 0}));
    // 2.14 rounds toward minus infinity: -218 (16.16) is -54.5 in 2.14 units.
    const std::int32_t near[] = {fx(399)};
    // A division rounding toward zero would give -54 here.
    EXPECT_EQ(font::normalized_variation_coords_for_design_coords(&f, nullptr, near)[0], -55);
    // Given coordinates are not clamped.
    const std::int32_t wide[] = {fx(2000), fx(10)};
    EXPECT_EQ(font::design_variation_coords_for_design_coords(&f, wide), (std::vector<std::int32_t>{fx(2000), fx(10)}));
    // A null fvar gives an empty vector in both forms.
    EXPECT_TRUE(font::design_variation_coords_for_design_coords(nullptr, wide).empty());
    EXPECT_TRUE(font::normalized_variation_coords_fixed(nullptr, nullptr, wide).empty());
}

TEST(VariationCoords, NamedInstances) {
    const auto f = two_axes();
    EXPECT_EQ(font::design_variation_coords_for_named_instance(&f, 1), (std::vector<std::int32_t>{fx(700), fx(87.5)}));
    // 700 is 300/500 = 0.6 above the default, and 0.6 * 16384 = 9830.4 is stored as 9830. 87.5 is
    // -12.5/50 = -0.25, which is -4096.
    EXPECT_EQ(font::normalized_variation_coords_for_named_instance(&f, nullptr, 1),
              (std::vector<std::int16_t>{9830, -4096}));  // 0.6 and -0.25
    // 1000 is clamped to 900 as a design coordinate but normalised from the
    // unclamped value; the instance has one coordinate, so one 2.14 value.
    EXPECT_EQ(font::design_variation_coords_for_named_instance(&f, 2), (std::vector<std::int32_t>{fx(900), fx(100)}));
    // Normalisation clamps the unclamped 1000 to 1.0 anyway, giving 16384.
    EXPECT_EQ(font::normalized_variation_coords_for_named_instance(&f, nullptr, 2), (std::vector<std::int16_t>{16384}));
    // No instance: design defaults, no 2.14 vector, a 16.16 zero per axis.
    for (std::uint32_t n : {0u, 3u}) {
        const auto design = font::design_variation_coords_for_named_instance(&f, n);
        EXPECT_EQ(design, (std::vector<std::int32_t>{fx(400), fx(100)}));
        EXPECT_TRUE(font::normalized_variation_coords_for_named_instance(&f, nullptr, n).empty());
        EXPECT_EQ(font::normalized_variation_coords_fixed(&f, nullptr, design), (std::vector<std::int32_t>{0, 0}));
    }
    // An axis whose minimum is above its maximum is left unclamped.
    auto odd = f;
    odd.axes[0] = axis("wght", 900, 400, 100);
    EXPECT_EQ(font::design_variation_coords_for_named_instance(&odd, 2)[0], fx(1000));
    EXPECT_EQ(font::normalized_variation_coords_for_named_instance(&odd, nullptr, 2)[0], 16384);
}

TEST(VariationCoords, AvarAppliesToBothForms) {
    const auto f = two_axes();
    tt::avar::AvarTable avar;
    // One segment map, for wght only, bends 0.5 (32768) to 52428, about 0.8. The wdth axis has no
    // map and keeps its value.
    avar.segment_maps = {{{-65536, -65536}, {0, 0}, {32768, 52428}, {65536, 65536}}};
    const std::int32_t given[] = {fx(650), fx(75)};
    // 52428 / 4 = 13107 in 2.14, while wdth stays at -8192.
    EXPECT_EQ(font::normalized_variation_coords_for_design_coords(&f, &avar, given),
              (std::vector<std::int16_t>{13107, -8192}));
    EXPECT_EQ(font::normalized_variation_coords_fixed(&f, &avar, given), (std::vector<std::int32_t>{52428, -32768}));
    // Instance 2 normalises to 1.0, which is a map point mapped to itself, so it is unchanged.
    EXPECT_EQ(font::normalized_variation_coords_for_named_instance(&f, &avar, 2), (std::vector<std::int16_t>{16384}));
}

namespace {

// Encodes each ASCII character as UTF-16BE, a zero high byte then the character, under platform 3,
// encoding 1 and language 0x409 (US English) unless another is given.
tt::name::NameRecord windows(std::uint16_t id, std::string_view text, std::uint16_t language = 0x409) {
    std::vector<std::uint8_t> b;
    for (char c : text) {
        b.push_back(0);
        b.push_back(static_cast<std::uint8_t>(c));
    }
    return tt::name::NameRecord::make(b, 3, 1, language, id);
}

// Stores the text bytes as they are, under platform 1, encoding 0 and language 0.
tt::name::NameRecord mac(std::uint16_t id, std::string_view text) {
    std::vector<std::uint8_t> b(text.begin(), text.end());
    return tt::name::NameRecord::make(b, 1, 0, 0, id);
}

}  // namespace

TEST(InstanceNames, CoordinateDigits) {
    struct Case {
        std::int32_t v;
        const char* text;
    };
    const Case cases[] = {
        {0, "0"}, {fx(700), "700"}, {fx(100.5), "100.5"}, {fx(-1.5), "-1.5"}, {fx(0.125), ".125"},
        {0x11EB8, "1.12"}, {0x1999, ".09999"}, {0xFFFF, ".99998"}, {fx(-0.25), "-.25"}, {fx(87.5), "87.5"},
        {1, ".00002"}, {0x8000 + 1, ".50002"},
    };
    // The expected texts drop the leading zero and trailing zeros and keep at most five decimals.
    // For example, 0x11EB8 is 1.1199951 and prints as 1.12, and 1 is 0.0000153 and prints as
    // .00002.
    for (const Case& c : cases) EXPECT_EQ(font::variation_coordinate_text(c.v), c.text) << c.v;
}

TEST(InstanceNames, PrefixAndInstanceParts) {
    auto f = two_axes();
    std::vector<tt::name::NameRecord> records{windows(1, "Example Sans"), windows(300, "Bold Condensed")};
    // Family id 1 and the instance's subfamily id 300 are each stripped of spaces and joined with
    // a hyphen.
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 1), "ExampleSans-BoldCondensed");
    // No string for the subfamily: the coordinates that differ from the defaults.
    records.pop_back();
    // wdth 87.5 differs from its default and is listed; instance 2 has only wght, so only 1000wght
    // follows.
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 1), "ExampleSans_700wght_87.5wdth");
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 2), "ExampleSans_1000wght");
    // A PostScript name id with a string wins.
    f.instances[0].postscript_name_id = 400;
    records.push_back(windows(400, "Example-Bold"));
    // Name id 400 is used verbatim, hyphen included, in place of prefix and subfamily.
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 1), "Example-Bold");
    // Prefix chain 25, 16, 1; a Macintosh record when the Windows one gives nothing.
    records.push_back(windows(16, "Typographic Family"));
    records.push_back(mac(25, "Var Prefix"));
    records.push_back(windows(25, "!!"));  // no letters or digits
    // The Windows id 25 record has no letters or digits, so the Macintosh id 25 record supplies
    // the prefix, ahead of ids 16 and 1. Instance 2 has no PostScript id, so the coordinate suffix
    // follows.
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 2), "VarPrefix_1000wght");
    // Among Windows records: the last English one, else the first.
    std::vector<tt::name::NameRecord> langs{windows(1, "First", 0x40C), windows(1, "Second", 0x409),
                                           windows(1, "Third", 0x409), windows(1, "Fourth", 0x407)};
    // 0x409 is English; of the two English records, the later one, Third, wins.
    EXPECT_EQ(font::named_instance_postscript_name(langs, &f, 2), "Third_1000wght");
    langs.erase(langs.begin() + 1, langs.begin() + 3);
    // With only French (0x40C) and German (0x407) left, the first record wins.
    EXPECT_EQ(font::named_instance_postscript_name(langs, &f, 2), "First_1000wght");
    // No prefix, no fvar, or no such instance: none.
    EXPECT_EQ(font::named_instance_postscript_name(std::vector<tt::name::NameRecord>{}, &f, 1), std::nullopt);
    EXPECT_EQ(font::named_instance_postscript_name(records, nullptr, 1), std::nullopt);
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 0), std::nullopt);
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 3), std::nullopt);
}

TEST(InstanceNames, LongNamesAndPrefixes) {
    const std::string prefix = "Fam";
    // A 126-character name is returned unchanged.
    const std::string kept(126, 'a');
    EXPECT_EQ(font::limit_variation_postscript_name(prefix, kept), kept);
    const std::string hashed = font::limit_variation_postscript_name(prefix, std::string(127, 'a'));
    // The name becomes prefix, hyphen, 32 uppercase hex digits and three dots: 1 + 32 + 3 = 36
    // characters after the prefix.
    ASSERT_EQ(hashed.size(), prefix.size() + 36);
    EXPECT_EQ(hashed.substr(0, 4), "Fam-");
    EXPECT_EQ(hashed.substr(hashed.size() - 3), "...");
    EXPECT_EQ(hashed.find_first_not_of("0123456789ABCDEF", 4), hashed.size() - 3);
    EXPECT_NE(hashed, font::limit_variation_postscript_name(prefix, std::string(127, 'b')));
    // The hash of nothing with seed 0 is all zeros.
    EXPECT_EQ(font::murmur3_x86_128({}, 0), (std::array<std::uint32_t, 4>{0, 0, 0, 0}));

    auto f = two_axes();
    const std::vector<tt::name::NameRecord> records{windows(1, std::string(100, 'Q'))};
    // The 100-character family is cut to 91 characters, which with the nine-character "_1000wght"
    // gives 100 in all.
    EXPECT_EQ(font::named_instance_postscript_name(records, &f, 2), std::string(91, 'Q') + "_1000wght");
}

TEST(Type1Mm, BlendWeights) {
    const font::MmAxis straight{{{200, 0}, {800, 65536}}};
    const std::vector<font::MmAxis> one{straight};
    const std::int64_t w500[] = {500};
    // 500 lies halfway along the 200→800 map, so t = 0.5. Master 0 gets 1 - t and master 1 gets t,
    // 32768 each.
    EXPECT_EQ(font::type1_mm_blend_weights(one, w500), (std::vector<std::int32_t>{32768, 32768}));
    // No value: half the width of the range (300), not its midpoint (500).
    EXPECT_EQ(font::type1_mm_blend_weights(one, {}), (std::vector<std::int32_t>{54613, 10923}));

    const font::MmAxis bent{{{0, 0}, {500, 40000}, {1000, 65536}}};
    // 750 lies halfway between 500→40000 and 1000→65536, giving 40000 + 25536/2 = 52768.
    EXPECT_EQ(font::type1_mm_normalize(bent, 750), 52768);
    EXPECT_EQ(font::type1_mm_normalize(bent, 500), 40000);
    // Values beyond the map ends clamp to the end values; an empty map gives 0.
    EXPECT_EQ(font::type1_mm_normalize(bent, -20), 0);
    EXPECT_EQ(font::type1_mm_normalize(bent, 5000), 65536);
    EXPECT_EQ(font::type1_mm_normalize(font::MmAxis{}, 5000), 0);

    // Two axes at 16384 and 49152 (design values on maps 0..65536).
    const font::MmAxis identity{{{0, 0}, {65536, 65536}}};
    const std::vector<font::MmAxis> two{identity, identity};
    const std::int64_t v[] = {16384, 49152};
    // t1 = 0.25 and t2 = 0.75, and master index bit 0 follows the first axis. The weights are
    // (1-t1)(1-t2) = 0.1875, t1(1-t2) = 0.0625, (1-t1)t2 = 0.5625 and t1*t2 = 0.1875, times 65536.
    EXPECT_EQ(font::type1_mm_blend_weights(two, v), (std::vector<std::int32_t>{12288, 4096, 36864, 12288}));
    // No axes: the single weight 1.0; at an end a master gets everything.
    EXPECT_EQ(font::type1_mm_blend_weights({}, {}), (std::vector<std::int32_t>{65536}));
    const std::int64_t top[] = {65536, 0};
    // t1 = 1 and t2 = 0, so everything goes to master 1, whose bit 0 alone is set.
    EXPECT_EQ(font::type1_mm_blend_weights(two, top), (std::vector<std::int32_t>{0, 65536, 0, 0}));
    // Too many axes for a weight table: none, and no huge allocation.
    const std::vector<font::MmAxis> many(font::kMaxMmAxes + 1, identity);
    // One axis past kMaxMmAxes gives an empty result.
    EXPECT_TRUE(font::type1_mm_blend_weights(many, {}).empty());
}
