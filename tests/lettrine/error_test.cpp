/*
 * Checks FontError against a table holding each variant's number and display text, where "{}"
 * marks the place of a message. The main test walks the table and compares each kind's integer
 * value, whether it carries a message, and how display() renders it with and without one. The
 * table's length must match kVariantCount, so a new kind needs a new row. The other tests cover
 * padding the message to a width and a copy that outlives its source.
 */
#include "lettrine/error.hpp"

#include <gtest/gtest.h>

#include <memory>

using lettrine::error::FontError;
using Kind = FontError::Kind;

namespace {

// Every variant by number, with its display text ({} = where a message goes).
struct Variant {
    // Expected integer value of kind, compared with static_cast<int>(kind).
    int number;
    Kind kind;
    // Display text; "{}" may stand only once, as the last two characters, and marks a kind that
    // carries a message.
    const char* text;
};
// One row per kind in enum order; the first test requires the row count to equal
// FontError::kVariantCount.
const Variant kVariants[] = {
    {0, Kind::InvalidTrueTypeFont, "Invalid TrueType font: {}"},
    {1, Kind::LocationsTableMissing, "TrueType locations table is missing"},
    {2, Kind::InvalidFontTable, "Invalid font table: {}"},
    {3, Kind::ArrayAllocationTooLarge, "Array allocation size too large"},
    {4, Kind::RasterizerBufferOverflow, "Rasterizer buffer overflow"},
    {5, Kind::InvalidGlyphOutline, "Invalid glyph outline: {}"},
    {6, Kind::BytecodeExecutionTooLong, "TrueType bytecode execution too long"},
    {7, Kind::ExecutionContextUnavailable, "Could not allocate TrueType execution context"},
    {8, Kind::BytecodeCodeRangeOverflow, "TrueType bytecode code range overflow"},
    {9, Kind::BytecodeBadArgument, "TrueType bytecode bad argument"},
    {10, Kind::BytecodeStackOverflow, "TrueType bytecode stack overflow"},
    {11, Kind::BytecodeTooFewArguments, "TrueType bytecode has too few arguments"},
    {12, Kind::BytecodeDivisionByZero, "TrueType bytecode division by zero"},
    {13, Kind::BytecodeDebugOpcode, "TrueType bytecode DEBUG opcode"},
    {14, Kind::BytecodeEndfOutsideExecution, "TrueType bytecode ENDF outside execution stream"},
    {15, Kind::InvalidBytecodeOpcode, "Invalid TrueType bytecode opcode"},
    {16, Kind::DefinitionInGlyphBytecode, "TrueType definition in glyph bytecode"},
    {17, Kind::CffOperandStackOverflow, "CFF Type2 operand stack overflow"},
    {18, Kind::CffTooFewArguments, "CFF Type2 has too few arguments"},
    {19, Kind::CffDictStackUnderflow, "CFF DICT stack underflow"},
    {20, Kind::InvalidBytecodePointReference, "Invalid TrueType bytecode point reference"},
    {21, Kind::CannotRenderGlyph, "Cannot render glyph: {}"},
    {22, Kind::UnimplementedFeature, "Unimplemented feature: {}"},
    {23, Kind::InvalidArgument, "Invalid argument: {}"},
    {24, Kind::InvalidFileFormat, "Invalid file format: {}"},
    {25, Kind::UnknownFileFormat, "Unknown file format: {}"},
    {26, Kind::MissingEmbeddedBitmap, "Missing embedded bitmap"},
    {27, Kind::InvalidGlyphComposite, "Invalid glyph composite"},
    {28, Kind::InvalidPixelSize, "Invalid pixel size"},
    {29, Kind::BdfMissingStartfont, "BDF stream is missing STARTFONT"},
    {30, Kind::SfntNoTableRecords, "SFNT stream has no table records"},
    {31, Kind::PcfNoTableRecords, "PCF stream has no table records"},
    {32, Kind::BdfGlyphBitmapTooLarge, "BDF glyph bitmap is too large"},
    {33, Kind::BdfHeaderCorrupted, "BDF font header is corrupted"},
    {34, Kind::BdfGlyphsCorrupted, "BDF font glyphs are corrupted"},
    {35, Kind::BdfGlyphMissingBbx, "BDF glyph is missing BBX field"},
    {36, Kind::BdfGlyphMissingEncoding, "BDF glyph is missing ENCODING field"},
    {37, Kind::BdfHeaderMissingFont, "BDF header is missing FONT field"},
    {38, Kind::BdfHeaderMissingFontBoundingBox, "BDF header is missing FONTBOUNDINGBOX field"},
    {39, Kind::BdfHeaderMissingSize, "BDF header is missing SIZE field"},
    {40, Kind::BdfGlyphMissingStartchar, "BDF glyph is missing STARTCHAR field"},
};

}  // namespace

TEST(FontError, EveryVariantHasItsNumberAndText) {
    ASSERT_EQ(std::size(kVariants), static_cast<std::size_t>(FontError::kVariantCount));
    int with_message = 0;
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.text);
        EXPECT_EQ(static_cast<int>(v.kind), v.number);
        const std::string text = v.text;
        const auto hole = text.find("{}");
        // Whether a kind carries a message must agree with the presence of "{}" in its row.
        EXPECT_EQ(FontError::carries_message(v.kind), hole != std::string::npos);
        if (hole == std::string::npos) {
            EXPECT_EQ(FontError(v.kind).display(), text);
            // A message given to a variant without one never shows.
            EXPECT_EQ(FontError(v.kind, "ignored").display(), text);
        } else {
            ++with_message;
            // The hole is always last, so the message is appended: "Invalid font table: {}" has
            // its hole at index 20 of 22 characters.
            EXPECT_EQ(hole, text.size() - 2);
            EXPECT_EQ(FontError(v.kind, "x y").display(), text.substr(0, hole) + "x y");
            // Without a message the prefix stays with its trailing ": ", e.g. "Invalid argument:
            // ".
            EXPECT_EQ(FontError(v.kind).display(), text.substr(0, hole));
        }
    }
    // Rows 0, 2, 5, 21, 22, 23, 24 and 25 carry "{}".
    EXPECT_EQ(with_message, 8);
}

TEST(FontError, WidthPadsTheMessageOnly) {
    const FontError e(Kind::InvalidTrueTypeFont, "hhea table too short (need 36 bytes)");
    EXPECT_EQ(e.display(), "Invalid TrueType font: hhea table too short (need 36 bytes)");
    const FontError short_msg(Kind::InvalidArgument, "ab");
    // Width counts the message part only: "ab" at width 5 gains three spaces after it by default,
    // and the prefix is not counted.
    EXPECT_EQ(short_msg.display(5), "Invalid argument: ab   ");
    EXPECT_EQ(short_msg.display(5, FontError::Align::Right), "Invalid argument:    ab");
    // Centre alignment splits the 4 missing characters as 2 before and 2 after, here with '*' as
    // the fill.
    EXPECT_EQ(short_msg.display(6, FontError::Align::Center, '*'), "Invalid argument: **ab**");
    EXPECT_EQ(short_msg.display(1), "Invalid argument: ab");  // never truncated
    // Width counts characters, not bytes.
    EXPECT_EQ(FontError(Kind::InvalidArgument, "\xC3\xA9").display(3), "Invalid argument: \xC3\xA9  ");
    // Variants without a message take no padding.
    EXPECT_EQ(FontError(Kind::InvalidPixelSize).display(30), "Invalid pixel size");
    // An empty message still gives the prefix with its trailing space.
    EXPECT_EQ(FontError(Kind::InvalidFontTable, "").display(), "Invalid font table: ");
}

TEST(FontError, CopyOwnsItsMessage) {
    // A 100-character message; the source is destroyed before the copy is read.
    auto source = std::make_unique<FontError>(Kind::CannotRenderGlyph, std::string(100, 'm'));
    const FontError copy = *source;
    source.reset();
    EXPECT_EQ(copy.display(), "Cannot render glyph: " + std::string(100, 'm'));
    // Equality compares the kind as well as the message: the same text under InvalidArgument is
    // unequal.
    EXPECT_EQ(copy, FontError(Kind::CannotRenderGlyph, std::string(100, 'm')));
    EXPECT_NE(copy, FontError(Kind::InvalidArgument, std::string(100, 'm')));
}
