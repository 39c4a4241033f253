// The Type 1 dictionaries: clear-text values, FontInfo, Private values,
// the encoding forms, the multiple-master description, the eexec part, the
// Subrs array and the CharStrings dictionary, and the CID-keyed header.
#include "type1_fixtures.hpp"

#include "lettrine/font/type1_dict.hpp"
#include "tests/lettrine/font/truetype_error.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace f = lettrine::font;
using lettrine::error::FontError;
using Kind = FontError::Kind;
using lettrine_test::Bytes;
using lettrine_test::type1::charstring;
using lettrine_test::type1::PfbFont;

// Every metadata test parses through this helper, so a parser failure reaches the assertions as
// the FontResult error, unchanged.
lettrine::error::FontResult<f::Type1Metadata> metadata(const std::string& text) {
    return f::parse_type1_metadata(Bytes().text(text));
}

using lettrine_test::truetype;

// The smallest clear text the parser accepts: a FontName written as a literal name and a FontBBox
// of four integers. Each failure case below spoils one of these two, or adds a byte that is not
// UTF-8.
const std::string kRequired = "%!\n/FontName /Sample-Bold def\n/FontBBox [-5 -250 1000 900] def\n";

// First checks which fields fall back when only the two required keys are present, then what each
// optional key changes.
TEST(Type1Metadata, DefaultsAndRequiredValues) {
    auto plain = metadata(kRequired);
    ASSERT_TRUE(plain) << plain.error().display();
    EXPECT_EQ(plain->font_name, "Sample-Bold");
    EXPECT_EQ(plain->family_name, "Sample-Bold");  // no FamilyName: the FontName
    EXPECT_EQ(plain->weight, "Regular");
    EXPECT_EQ(plain->bbox_x_min, -5);
    EXPECT_EQ(plain->bbox_y_max, 900);
    // version stays empty when its key is absent, whereas family_name borrows the FontName.
    EXPECT_FALSE(plain->version);
    EXPECT_FALSE(plain->is_fixed_pitch);

    // Optional keys may share a line. String values written in parentheses are read without them.
    auto full = metadata(kRequired + "/FamilyName (Sample) def /Weight (Bold) def /version (001.002) def\n"
                                     "/ItalicAngle -12 def /isFixedPitch true def /UnderlineThickness -3 def\n");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->family_name, "Sample");
    EXPECT_EQ(full->weight, "Bold");
    EXPECT_EQ(full->version, "001.002");
    EXPECT_EQ(full->italic_angle, -12);
    EXPECT_TRUE(full->is_fixed_pitch);
    // The conversion turns the italic angle into 16.16 fixed point: -12 * 65536 = -786432. The
    // underline thickness of -3 comes out as 0.
    const f::Type1FontInfo info = f::type1_font_info_from_metadata(*full);
    EXPECT_EQ(info.italic_angle, -786432);
    EXPECT_EQ(info.underline_thickness, 0);  // clamped at 0
    EXPECT_EQ(info.family_name, "Sample");
    EXPECT_TRUE(info.is_fixed_pitch);

    // An ItalicAngle that is not a whole number is not read, so it keeps its default of 0.
    // FontBBox below instead skips reals and reads on.
    EXPECT_EQ(metadata(kRequired + "/ItalicAngle -12.5 def")->italic_angle, 0);
    EXPECT_FALSE(metadata(kRequired + "/isFixedPitch false def")->is_fixed_pitch);
    // FontBBox passes over reals and takes the first four integers.
    auto reals = metadata("%!\n/FontName /X def /FontBBox {0.5 -10 -20 30.0 40 50} def");
    // Braces are accepted as array delimiters. Of the six values, 0.5 and 30.0 are skipped, so the
    // box reads -10, -20, 40, 50 in the order x_min, y_min, x_max, y_max.
    ASSERT_TRUE(reals);
    EXPECT_EQ(std::vector<int>({reals->bbox_x_min, reals->bbox_y_min, reals->bbox_x_max, reals->bbox_y_max}),
              std::vector<int>({-10, -20, 40, 50}));
}

// All these failures carry the InvalidTrueTypeFont kind that truetype() builds. The cases cover a
// FontName given as a string rather than a name, a box with three values, an unclosed bracket, a
// box with no brackets, and a non-UTF-8 byte.
TEST(Type1Metadata, Failures) {
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"%!\n/FontName (Sample) def /FontBBox [0 0 1 1] def", "Type 1 missing FontName"},
        {"%!\n/FontBBox [0 0 1 1] def", "Type 1 missing FontName"},
        {"%!\n/FontName /X def", "Type 1 missing FontBBox"},
        {"%!\n/FontName /X def /FontBBox [0 0 1] def", "Type 1 missing FontBBox"},
        {"%!\n/FontName /X def /FontBBox [0 0 1 1 def", "Type 1 missing FontBBox"},
        {"%!\n/FontName /X def /FontBBox 0 0 1 1 def", "Type 1 missing FontBBox"},
        {"%!\n/FontName /X\xff def /FontBBox [0 0 1 1] def", "Type 1 clear-text dictionary is not UTF-8"},
    };
    for (const auto& c : cases) EXPECT_EQ(metadata(c.text).error(), truetype(c.message)) << c.text;
}

// The Private parser returns a plain value, not a result. Empty text yields the defaults, and an
// entry it cannot read falls back to its default instead of failing.
TEST(Type1Private, ValuesAndDefaults) {
    const f::Type1Private defaults = f::parse_type1_private("");
    // blue_scale is kept as the value times 1000 in 16.16 fixed point. The 0.04 given below
    // becomes 0.04 * 1000 * 65536 = 2621440.
    EXPECT_EQ(defaults.blue_scale, 2596864);
    EXPECT_EQ(defaults.len_iv, 4);
    EXPECT_EQ(defaults.password, 5839);
    EXPECT_EQ(defaults.expansion_factor, 3932);
    EXPECT_EQ(defaults.num_blue_values, 0);

    // One text mixes integers, reals, booleans and bracketed arrays, so every key is parsed out of
    // the same string.
    const f::Type1Private p = f::parse_type1_private(
        "/BlueValues [-15 0 480 495] def /OtherBlues [-250 -240 1 2 3 4 5 6 7 8 9 10] def\n"
        "/BlueScale 0.04 def /BlueShift 5 def /BlueFuzz 0 def /ExpansionFactor 0.5 def /lenIV -1 def\n"
        "/StdHW [81] def /StdVW [93.5] def /StemSnapH [43 46.5 53] def /ForceBold true def\n"
        "/LanguageGroup 1 def /UniqueID 5012345 def /password 1 def");
    EXPECT_EQ(p.num_blue_values, 4);
    EXPECT_EQ((std::array<std::int16_t, 4>{p.blue_values[0], p.blue_values[1], p.blue_values[2], p.blue_values[3]}),
              (std::array<std::int16_t, 4>{-15, 0, 480, 495}));
    // More than 10 OtherBlues: the first 10 are kept.
    EXPECT_EQ(p.num_other_blues, 10);
    // Of the twelve OtherBlues, slot 9 holds the tenth value read, which is 8. The values 9 and 10
    // are dropped.
    EXPECT_EQ(p.other_blues[9], 8);
    EXPECT_EQ(p.blue_scale, 2621440);
    EXPECT_EQ(p.blue_shift, 5);
    EXPECT_EQ(p.blue_fuzz, 0);
    // ExpansionFactor is 16.16 fixed point: 0.5 * 65536 = 32768.
    EXPECT_EQ(p.expansion_factor, 32768);
    // lenIV -1 is kept as written. The CharStrings tests below use -1 for charstrings stored as
    // they are.
    EXPECT_EQ(p.len_iv, -1);
    // StdHW takes its value from the single element of its bracketed array.
    EXPECT_EQ(p.std_hw, 81);
    EXPECT_EQ(p.std_vw, 0);  // not a whole number
    // A value that is not whole keeps its slot (0) and is not counted.
    EXPECT_EQ(p.num_stem_snap_h, 2);
    // StemSnapH [43 46.5 53] keeps the real's slot as 0 while counting only two values. The count
    // of 2 therefore does not reach slot 2, where 53 sits.
    EXPECT_EQ((std::array<std::int16_t, 3>{p.stem_snap_h[0], p.stem_snap_h[1], p.stem_snap_h[2]}),
              (std::array<std::int16_t, 3>{43, 0, 53}));
    EXPECT_TRUE(p.force_bold);
    EXPECT_EQ(p.language_group, 1);
    EXPECT_EQ(p.unique_id, 5012345);
    EXPECT_EQ(p.password, 1);

    // Unreadable, infinite or out-of-range reals leave the defaults.
    for (const char* scale : {"/BlueScale 0,04 def", "/BlueScale inf def", "/BlueScale 1e300 def", "/BlueScale 40000 def"}) {
        // Each of these leaves the default: a comma decimal, the word inf, a value too large to
        // fit once scaled, and 40000.
        EXPECT_EQ(f::parse_type1_private(scale).blue_scale, 2596864) << scale;
    }
    // Sixteen blue values: 14 kept; a value beyond 16 bits is not counted.
    const auto many = f::parse_type1_private("/BlueValues [1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16] def");
    // Of sixteen values only fourteen are kept, so slot 13 holds 14.
    EXPECT_EQ(many.num_blue_values, 14);
    EXPECT_EQ(many.blue_values[13], 14);
    // 40000 is beyond 16 bits and is not counted, while the 0 before it is.
    EXPECT_EQ(f::parse_type1_private("/BlueValues [0 40000] def").num_blue_values, 1);
}

// The parse gives a result holding an optional. An error means a bad index. An empty optional
// means no Encoding key. A named encoding that is not recognised gives kind None rather than no
// encoding.
TEST(Type1Encoding, TheEncodingForms) {
    using K = f::Type1EncodingKind;
    struct Case {
        const char* text;
        std::optional<K> kind;
    } cases[] = {
        {"/Encoding StandardEncoding def", K::Standard},
        {"/Encoding ISOLatin1Encoding def", K::IsoLatin1},
        {"/Encoding ExpertEncoding def", K::Expert},
        {"/Encoding MacRomanEncoding def", K::None},
        {"/FontName /X def", std::nullopt},
        {"/EncodingX StandardEncoding def", std::nullopt},
    };
    for (const auto& c : cases) {
        auto e = f::parse_type1_encoding(c.text);
        ASSERT_TRUE(e) << c.text;
        EXPECT_EQ(e->has_value(), c.kind.has_value()) << c.text;
        // The kind is compared only when both sides have one. A mismatch in presence is already
        // reported on the line above.
        if (*e && c.kind) {
            EXPECT_EQ((*e)->kind, *c.kind) << c.text;
        }
    }
    // The PostScript for loop is not run, yet all 256 slots start as .notdef. Only "dup index
    // /name put" lines set entries, and readonly def ends the array before the FontName that
    // follows.
    auto custom = f::parse_type1_encoding(
        "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
        "dup 65 /A put\ndup 66 /B put dup 65 /Aring put\ndup 67 C put\nreadonly def\n/FontName /X def");
    ASSERT_TRUE(custom && *custom);
    const auto& names = (*custom)->names;
    EXPECT_EQ((*custom)->kind, K::CustomArray);
    ASSERT_EQ(names.size(), 256u);
    EXPECT_EQ(names[65], "Aring");  // the later entry wins
    EXPECT_EQ(names[66], "B");
    EXPECT_EQ(names[67], ".notdef");  // a name without its slash is no entry
    // Two slots are named, 65 and 66, so 256 - 2 = 254 remain .notdef. Slot 67 is among them,
    // because C lacks its slash.
    EXPECT_EQ(std::count(names.begin(), names.end(), ".notdef"), 254);

    // An index above 255, a non-number, or a negative index fails with InvalidArgument. The other
    // dictionary failures use other kinds.
    for (const char* bad : {"/Encoding 256 array dup 300 /A put", "/Encoding 256 array dup x /A put",
                            "/Encoding 256 array dup -1 /A put"}) {
        EXPECT_EQ(f::parse_type1_encoding(bad).error(), FontError(Kind::InvalidArgument, "Type 1 encoding index is invalid"))
            << bad;
    }
}

// Builds the long arrays the count-limit cases below need, such as 21 map points or 17 masters.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// Two axes, so a complete description needs 2^2 = 4 masters: four design positions, four weights
// and one design map per axis.
const std::string kMmAxes = "/BlendAxisTypes [/Weight /Width] def\n";
const std::string kMmPositions = "/BlendDesignPositions [[0 0] [1 0] [0 1] [1 1]] def\n";
// Each axis map pairs a design value with a normalised value. The second axis has three points,
// with 0.5 in the middle.
const std::string kMmMap = "/BlendDesignMap [[[200 0] [900 1]] [[300 0] [500 0.5] [700 1]]] def\n";
const std::string kMmWeights = "/WeightVector [0.25 0.25 0.25 0.25] def\n";

TEST(Type1MultipleMaster, AValidDescription) {
    auto mm = f::parse_type1_multiple_master(kMmAxes + kMmPositions + kMmMap + kMmWeights);
    ASSERT_TRUE(mm) << mm.error().display();
    ASSERT_TRUE(*mm);
    const auto& d = **mm;
    EXPECT_EQ(d.axis_names, (std::vector<std::string>{"Weight", "Width"}));
    ASSERT_EQ(d.axes.size(), 2u);
    // Normalised values become 16.16 fixed point: 0.5 gives 32768 and 1 gives 65536.
    EXPECT_EQ(d.axes[1].design_map, (std::vector<f::MmDesignMapPoint>{{300, 0}, {500, 32768}, {700, 65536}}));
    EXPECT_EQ(d.design_positions[2], (std::vector<double>{0, 1}));
    // Each weight of 0.25 becomes 0.25 * 65536 = 16384.
    EXPECT_EQ(d.weight_vector, (std::vector<std::int32_t>{16384, 16384, 16384, 16384}));
    // Weights saturate, on the negative side at -2147483647.
    auto big = f::parse_type1_multiple_master(kMmAxes + kMmPositions + kMmMap + "/WeightVector [1e9 -1e9 0 1] def");
    // 1e9 saturates to 2147483647. -1e9 stops at -2147483647, one above the int32 minimum. A
    // weight of 1 becomes 65536.
    ASSERT_TRUE(big && *big);
    EXPECT_EQ((*big)->weight_vector, (std::vector<std::int32_t>{2147483647, -2147483647, 0, 65536}));
}

// An incomplete description is a success holding no value, not an error. The first case is empty
// text, the next four each drop one of the four keys, and the last has three masters where two
// axes need four.
TEST(Type1MultipleMaster, IncompleteDescriptionsAreNone) {
    const std::string cases[] = {
        "",
        kMmPositions + kMmMap + kMmWeights,
        kMmAxes + kMmMap + kMmWeights,
        kMmAxes + kMmPositions + kMmWeights,
        kMmAxes + kMmPositions + kMmMap,
        // Two axes, three masters (and three weights): not 2^axes, so none.
        kMmAxes + "/BlendDesignPositions [[0 0] [1 0] [0 1]] def\n" + kMmMap + "/WeightVector [0.5 0.25 0.25] def",
    };
    for (const auto& text : cases) {
        auto mm = f::parse_type1_multiple_master(text);
        ASSERT_TRUE(mm) << text << ": " << mm.error().display();
        EXPECT_FALSE(*mm) << text;
    }
}

// Malformed content fails outright with InvalidFileFormat. Five axes, no axes, and an array
// holding a bare slash all report the axis-count message.
TEST(Type1MultipleMaster, MalformedDescriptionsFail) {
    // A design map for one axis. Paired with two declared axes, it makes the array lengths
    // disagree.
    const std::string one_axis_map = "/BlendDesignMap [[[0 0] [1 1]]] def\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"/BlendAxisTypes [/Weight }] def", "Type 1 MM axis array is malformed"},
        {"/BlendAxisTypes [/A /B /C /D /E] def", "Type 1 MM axis count is outside the Lettrine limit"},
        {"/BlendAxisTypes [] def", "Type 1 MM axis count is outside the Lettrine limit"},
        {"/BlendAxisTypes [/A /] def", "Type 1 MM axis count is outside the Lettrine limit"},
        {kMmAxes + "/BlendDesignPositions [[0 0] 1] def", "Type 1 MM design positions are malformed"},
        {kMmAxes + "/BlendDesignPositions [[0 0] [1 }] ] def", "Type 1 MM design positions are malformed"},
        {kMmAxes + "/BlendDesignPositions [] def", "Type 1 MM design positions are empty"},
        {kMmAxes + "/BlendDesignPositions [[0 0] [1]] def", "Type 1 MM design-position axis counts disagree"},
        {kMmAxes + kMmPositions + "/BlendDesignMap [[[0 0] 1]] def", "Type 1 MM design map is malformed"},
        {kMmAxes + kMmPositions + "/BlendDesignMap [] def", "Type 1 MM design map has an invalid point count"},
        {kMmAxes + kMmPositions + "/BlendDesignMap [[[0 0]] []] def", "Type 1 MM design map has an invalid point count"},
        {kMmAxes + kMmPositions + "/BlendDesignMap [[[0 0]] [" + repeat("[1 1] ", 21) + "]] def",
         "Type 1 MM design map has an invalid point count"},
        {kMmAxes + kMmPositions + kMmMap + "/WeightVector [0.5 }] def", "Type 1 MM weight vector is malformed"},
        {kMmAxes + kMmPositions + kMmMap + "/WeightVector [0.5 0.5] def", "Type 1 MM dictionary array lengths disagree"},
        {kMmAxes + kMmPositions + one_axis_map + kMmWeights, "Type 1 MM dictionary array lengths disagree"},
        // Seventeen masters, seventeen weights: too many masters.
        {"/BlendAxisTypes [/A] def /BlendDesignPositions [" + repeat("[0] ", 17) + "] def " + one_axis_map +
             "/WeightVector [" + repeat("0 ", 17) + "] def",
         "Type 1 MM dictionary array lengths disagree"},
    };
    // Every case must fail, and its message is compared exactly.
    for (const auto& c : cases) {
        auto mm = f::parse_type1_multiple_master(c.text);
        ASSERT_FALSE(mm) << c.text;
        EXPECT_EQ(mm.error(), FontError(Kind::InvalidFileFormat, c.message)) << c.text;
    }
}

// The private part is pulled from the binary segments and deciphered. Splitting the cipher across
// several segments must give the same bytes as one segment.
TEST(Type1Eexec, PrivatePartOfPfbSegments) {
    PfbFont font;
    // private_bytes is the plaintext the fixture enciphered, so it serves as the expected result.
    const auto plain = font.private_bytes();
    // One binary segment, or the cipher split over several: the same bytes.
    for (std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{37}}) {
        EXPECT_EQ(f::type1_eexec_private_bytes(font.pfb(split)), plain) << split;
    }
    // A PFA file has no binary segment: no private part.
    EXPECT_EQ(f::type1_eexec_private_bytes(font.pfa()), std::nullopt);

    // Builds a file with a short text segment and one binary segment of n bytes, each 0x55.
    auto binary = [](std::size_t n) {
        Bytes b;
        PfbFont::segment(b, 1, {'%', '!'});
        PfbFont::segment(b, 2, std::vector<std::uint8_t>(n, 0x55));
        return b;
    };
    // 0 and 3 bytes give no private part, 4 gives an empty one and 5 gives one byte. So the first
    // four deciphered bytes are always dropped, and fewer than four means nothing at all.
    EXPECT_EQ(f::type1_eexec_private_bytes(binary(0)), std::nullopt);
    EXPECT_EQ(f::type1_eexec_private_bytes(binary(3)), std::nullopt);
    EXPECT_EQ(f::type1_eexec_private_bytes(binary(4)), std::vector<std::uint8_t>{});
    EXPECT_EQ(f::type1_eexec_private_bytes(binary(5))->size(), 1u);
    // A segment running past the end, or a header without 0x80: nothing.
    Bytes past = binary(8);
    // Trims one byte, so the binary segment's declared length runs past the end of the file.
    past.v.resize(past.size() - 1);
    EXPECT_EQ(f::type1_eexec_private_bytes(past), std::nullopt);
    Bytes no_marker = binary(8);
    // Every segment header must begin with 0x80. Changing it to 0x81 loses the private part.
    no_marker.v[0] = 0x81;
    EXPECT_EQ(f::type1_eexec_private_bytes(no_marker), std::nullopt);
}

// With lenIV 4, each charstring is deciphered and its first four bytes dropped, which gives back
// the fixture's plain program.
TEST(Type1CharStrings, DictionaryEntries) {
    PfbFont font;
    font.glyphs = {{".notdef", charstring({0, 250, "hsbw", "endchar"})},
                   {"A", charstring({20, 600, "hsbw", 0, 0, "rmoveto", 100, "hlineto", "closepath", "endchar"})}};
    // The second argument is the lenIV to apply, passed separately from the one written into the
    // font.
    auto programs = f::parse_type1_charstrings(font.private_bytes(), 4);
    ASSERT_TRUE(programs) << programs.error().display();
    ASSERT_EQ(programs->size(), 2u);
    EXPECT_EQ((*programs)[1].name, "A");
    EXPECT_EQ((*programs)[1].charstring, font.glyphs[1].plain);

    // lenIV -1: the charstrings are stored as they are; lenIV 0 drops nothing.
    font.len_iv = -1;
    // With -1, the bytes are taken as stored, with no cipher to undo.
    programs = f::parse_type1_charstrings(font.private_bytes(), -1);
    ASSERT_TRUE(programs);
    EXPECT_EQ((*programs)[0].charstring, font.glyphs[0].plain);
    font.len_iv = 0;
    // lenIV 0 still deciphers but drops no leading bytes.
    EXPECT_EQ(f::parse_type1_charstrings(font.private_bytes(), 0)->at(1).charstring, font.glyphs[1].plain);
    // lenIV longer than a charstring drops all of it.
    font.len_iv = 4;
    // A lenIV of 1000 exceeds the charstring length, so the whole program is dropped and an empty
    // charstring remains rather than an error.
    EXPECT_TRUE(f::parse_type1_charstrings(font.private_bytes(), 1000)->at(0).charstring.empty());
}

TEST(Type1CharStrings, EndOfTheDictionaryOnlyBetweenEntries) {
    // A charstring whose bytes hold a line feed and "end" does not end the
    // dictionary; the "end" after the entries does, also after a carriage return.
    std::string text = "/CharStrings 2 dict dup begin\n/a 6 RD \nend\n! ND\n/b 1 RD x ND\rend\n/c 1 RD y ND\n";
    // The RD length of 6 covers "\nend\n!", so that "end" is data. After entry b, the "end"
    // following the carriage return closes the dictionary, and c is never read.
    auto programs = f::parse_type1_charstrings(lettrine_test::type1::to_bytes(text), -1);
    ASSERT_TRUE(programs) << programs.error().display();
    ASSERT_EQ(programs->size(), 2u);
    EXPECT_EQ((*programs)[0].charstring, lettrine_test::type1::to_bytes("\nend\n!"));
    EXPECT_EQ((*programs)[1].name, "b");
    // No "begin": no glyphs.
    EXPECT_TRUE(f::parse_type1_charstrings(lettrine_test::type1::to_bytes("/CharStrings 2 dict"), -1)->empty());
}

// Missing dictionaries, unreadable or overflowing lengths, and short data all fail with the
// InvalidTrueTypeFont kind.
TEST(Type1CharStrings, Failures) {
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"/Private 1 dict begin end", "Type 1 CharStrings dictionary is missing"},
        {"/CharStrings 1 dict dup begin\n/a RD xxxx ND\nend", "Type 1 CharStrings length is invalid"},
        {"/CharStrings 1 dict dup begin\n/a 99999999999999999999999 RD x ND\nend", "Type 1 CharStrings length is invalid"},
        // 10 bytes announced, 9 left.
        {"/CharStrings 1 dict dup begin\n/a 10 RD 123456789", "Type 1 CharString data is truncated"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f::parse_type1_charstrings(lettrine_test::type1::to_bytes(c.text), -1).error(), truetype(c.message))
            << c.text;
    }
    // Nine bytes present for a length of 9 succeeds, even with no ND and no end after them.
    EXPECT_TRUE(f::parse_type1_charstrings(lettrine_test::type1::to_bytes("/CharStrings 1 dict dup begin\n/a 9 RD 123456789"), -1));
}

// Collects the index of each parsed entry in order, so the tests can compare which entries
// survived.
std::vector<std::uint32_t> subr_indices(const std::vector<f::Type1Subr>& subrs) {
    std::vector<std::uint32_t> out;
    for (const auto& s : subrs) out.push_back(s.index);
    return out;
}

TEST(Type1Subrs, ArrayEntries) {
    PfbFont font;
    // Index 2 appears twice and index 1 is empty. The count set below decides which indices are
    // kept.
    font.subrs = {{0, charstring({3, 0, "callothersubr", "return"})},
                  {2, charstring({1, 2, "hstem", "return"})},
                  {1, {}},
                  {2, charstring({5, 6, "vstem", "return"})}};
    font.subrs_count = 3;
    // By index, the later of two entries of one index kept, deciphered and
    // without their lenIV bytes.
    const auto subrs = f::parse_type1_subrs(font.private_bytes(), 4);
    // Entries come out ordered by index, with one entry per index.
    EXPECT_EQ(subr_indices(subrs), (std::vector<std::uint32_t>{0, 1, 2}));
    EXPECT_EQ(subrs[0].charstring, font.subrs[0].plain);
    EXPECT_TRUE(subrs[1].charstring.empty());
    EXPECT_EQ(subrs[2].charstring, font.subrs[3].plain);
    // The lookup returns a pointer into the vector, or nullptr for a negative index, an index past
    // the end, or the int32 maximum.
    EXPECT_EQ(f::find_type1_subr(subrs, 2), &subrs[2]);
    for (const std::int32_t absent : {-1, 3, 2147483647}) EXPECT_EQ(f::find_type1_subr(subrs, absent), nullptr);
    // An index not below the array's size is not kept.
    font.subrs_count = 2;
    // With an array size of 2, both entries for index 2 are dropped.
    EXPECT_EQ(subr_indices(f::parse_type1_subrs(font.private_bytes(), 4)), (std::vector<std::uint32_t>{0, 1}));
    // The other ways of writing an entry, and lenIV -1.
    font.subrs_count = -1;
    font.len_iv = -1;
    // Switches to the alternative announce and store tokens. Both store forms must give the same
    // three entries as the default form.
    font.announce = "-|";
    for (const char* store : {"|", "noaccess put"}) {
        font.subr_store = store;
        const auto plain = f::parse_type1_subrs(font.private_bytes(), -1);
        ASSERT_EQ(subr_indices(plain), (std::vector<std::uint32_t>{0, 1, 2})) << store;
        EXPECT_EQ(plain[0].charstring, font.subrs[0].plain) << store;
    }
}

// The Subrs parser never fails. It keeps the entries read before the first one that does not read
// and quietly drops the rest.
TEST(Type1Subrs, ReadingStopsQuietlyAtWhatDoesNotRead) {
    const auto indices = [](const std::string& text) {
        return subr_indices(f::parse_type1_subrs(lettrine_test::type1::to_bytes(text), -1));
    };
    using V = std::vector<std::uint32_t>;
    // ND after two entries ends reading. An array of 3 does not require three entries.
    EXPECT_EQ(indices("/Subrs 3 array\ndup 0 1 RD a NP\ndup 1 2 RD bb NP\nND\n"), (V{0, 1}));
    // No array, no count, an entry cut short or without its length.
    EXPECT_EQ(indices("/Private 1 dict begin end /CharStrings 1 dict"), V{});
    EXPECT_EQ(indices("/Subrs array\ndup 0 1 RD a NP\n"), V{});
    // The second entry announces 5 bytes where only "bb" remains, so only entry 0 survives.
    EXPECT_EQ(indices("/Subrs 3 array\ndup 0 1 RD a NP\ndup 1 5 RD bb"), (V{0}));
    // The second entry has no length, and reading stops there. The well-formed entry 2 after it is
    // lost as well.
    EXPECT_EQ(indices("/Subrs 3 array\ndup 0 1 RD a NP\ndup 1 RD bb NP\ndup 2 1 RD c NP\n"), (V{0}));
    // A length that does not fit discards even the first entry.
    EXPECT_EQ(indices("/Subrs 3 array\ndup 0 99999999999 RD a NP\n"), V{});
    // An array after the CharStrings key is charstring data, not the Private dictionary's.
    EXPECT_EQ(indices("/CharStrings 1 dict dup begin\n/a 30 RD /Subrs 1 array dup 0 1 RD a NP\nend"), V{});
}

// A CID-keyed font in its hexadecimal form: 3 CIDs, FDBytes 1, GDBytes 2.
std::string cid_font(const std::string& counts = "/CIDCount 3 def /FDBytes 1 def /GDBytes 2 def\n",
                     const std::string& data = "(Hex) 18 StartData 000000000000000000000000000000000000>") {
    // The header carries the name, the system info dictionary, the box and the counts. The counts
    // line and the data after StartData are parameters, so each failure case can replace one of
    // them.
    return "%!PS-Adobe-3.0 Resource-CIDFont\n/CIDFontName /Test-CID def\n/FontName /Test-CID def\n"
           "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Identity) def /Supplement 2 def end def\n"
           "/FontBBox [0 -100 1000 900] def\n" + counts + "%%BeginData: 40 Hex Bytes\n" + data + "\n";
}

// The CID info is compared as a whole: registry, ordering, supplement and CID count.
TEST(CidType1, HeaderAndCounts) {
    auto cid = f::parse_cid_type1_metadata(Bytes().text(cid_font()));
    ASSERT_TRUE(cid) << cid.error().display();
    EXPECT_EQ(cid->cid, (f::Type1CidInfo{"Adobe", "Identity", 2, 3}));
    EXPECT_EQ(cid->metadata.font_name, "Test-CID");
    // FDBytes 0 is accepted, so a map entry may consist of GD bytes alone.
    EXPECT_TRUE(f::parse_cid_type1_metadata(Bytes().text(cid_font("/CIDCount 3 def /FDBytes 0 def /GDBytes 2 def\n"))));
}

// The cases cover the header line, the UTF-8 check, StartData, the system info strings, the three
// counts, the data offset and the map length. Each reports its own message with the
// InvalidTrueTypeFont kind.
TEST(CidType1, Failures) {
    const std::string good_counts = "/CIDCount 3 def /FDBytes 1 def /GDBytes 2 def\n";
    struct Case {
        std::string text;
        const char* message;
    } cases[] = {
        {"%%PS-Adobe-3.0 Resource-CIDFont", "missing CID Type 1 dictionary"},
        {"%!PS-Adobe-3.0 Resource-Font", "CID Type 1 resource header is missing"},
        {cid_font() + "\xc0", "CID Type 1 dictionary is not UTF-8"},
        {cid_font(good_counts, "(Hex) 18 Start"), "CID Type 1 StartData is missing"},
        {"%!PS-Adobe-3.0 Resource-CIDFont\n/FontName /X def /FontBBox [0 0 1 1] def StartData 00>", "CID Type 1 Registry is missing"},
        {"%!PS-Adobe-3.0 Resource-CIDFont\n/FontName /X def /FontBBox [0 0 1 1] def /Registry (A) def StartData 00>",
         "CID Type 1 Ordering is missing"},
        {cid_font("/CIDCount 0 def /FDBytes 1 def /GDBytes 2 def\n"), "CID Type 1 CIDCount is invalid"},
        {cid_font("/CIDCount 65536 def /FDBytes 1 def /GDBytes 2 def\n"), "CID Type 1 CIDCount is invalid"},
        {cid_font("/CIDCount 3 def /FDBytes 5 def /GDBytes 2 def\n"), "CID Type 1 FDBytes is invalid"},
        {cid_font("/CIDCount 3 def /GDBytes 2 def\n"), "CID Type 1 FDBytes is invalid"},
        {cid_font("/CIDCount 3 def /FDBytes 1 def /GDBytes 0 def\n"), "CID Type 1 GDBytes is invalid"},
        {cid_font(good_counts, "(Hex) 18 StartData"), "CID Type 1 StartData offset is invalid"},
        // 17 bytes of map where 3 * (1 + 2) = 9 ... are needed: 8 bytes here.
        {cid_font(good_counts, "(Hex) 18 StartData 0000000000000000>0000"), "CID Type 1 CIDMap is truncated"},
    };
    // Every case must fail, and its message is compared exactly.
    for (const auto& c : cases) {
        auto cid = f::parse_cid_type1_metadata(Bytes().text(c.text));
        ASSERT_FALSE(cid) << c.text;
        EXPECT_EQ(cid.error(), truetype(c.message)) << c.text;
    }
    // Metadata errors come through as they are.
    EXPECT_EQ(f::parse_cid_type1_metadata(Bytes().text("%!PS-Adobe-3.0 Resource-CIDFont\nStartData 00")).error(),
              truetype("Type 1 missing FontName"));
}

}  // namespace
