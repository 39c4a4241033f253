// The raw SFNT table records a face record carries: OS/2, head, maxp, hhea,
// vhea, post and PCLT as the public API lays them out (every file field in
// table order, widened). Each builder returns nothing when its table is
// missing or shorter than its record; none of them rejects a face.
#pragma once

#include "lettrine/tables.hpp"
#include "lettrine/tt/os2.hpp"

#include <array>
#include <cstdint>
#include <optional>

namespace lettrine::ffi::handles {

// The OS/2 record is the parsed table itself: every field up to version 5
// in table order.
using TT_OS2 = tt::os2::Os2Table;

struct TT_Header {
    std::int64_t Table_Version = 0;
    std::int64_t Font_Revision = 0;
    std::int64_t CheckSum_Adjust = 0;
    std::int64_t Magic_Number = 0;
    std::uint16_t Flags = 0;
    std::uint16_t Units_Per_EM = 0;
    std::array<std::uint64_t, 2> Created{};   // high and low 32-bit halves
    std::array<std::uint64_t, 2> Modified{};
    std::int16_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    std::uint16_t Mac_Style = 0;
    std::uint16_t Lowest_Rec_PPEM = 0;
    std::int16_t Font_Direction = 0;
    std::int16_t Index_To_Loc_Format = 0;
    std::int16_t Glyph_Data_Format = 0;
    friend bool operator==(const TT_Header&, const TT_Header&) = default;
};

struct TT_MaxProfile {
    std::int64_t version = 0;
    std::uint16_t numGlyphs = 0;
    std::uint16_t maxPoints = 0;
    std::uint16_t maxContours = 0;
    std::uint16_t maxCompositePoints = 0;
    std::uint16_t maxCompositeContours = 0;
    std::uint16_t maxZones = 0;
    std::uint16_t maxTwilightPoints = 0;
    std::uint16_t maxStorage = 0;
    std::uint16_t maxFunctionDefs = 0;
    std::uint16_t maxInstructionDefs = 0;
    std::uint16_t maxStackElements = 0;
    std::uint16_t maxSizeOfInstructions = 0;
    std::uint16_t maxComponentElements = 0;
    std::uint16_t maxComponentDepth = 0;
    friend bool operator==(const TT_MaxProfile&, const TT_MaxProfile&) = default;
};

// hhea and vhea share one layout (in vhea the "advance" is a height and
// the side bearings are top and bottom ones). The public layout's two
// metric-list references are always null and are left out.
struct TT_HoriHeader {
    std::int64_t Version = 0;
    std::int16_t Ascender = 0;
    std::int16_t Descender = 0;
    std::int16_t Line_Gap = 0;
    std::uint16_t advance_Width_Max = 0;
    std::int16_t min_Left_Side_Bearing = 0;
    std::int16_t min_Right_Side_Bearing = 0;
    std::int16_t xMax_Extent = 0;
    std::int16_t caret_Slope_Rise = 0;
    std::int16_t caret_Slope_Run = 0;
    std::int16_t caret_Offset = 0;
    std::array<std::int16_t, 4> Reserved{};
    std::int16_t metric_Data_Format = 0;
    std::uint16_t number_Of_HMetrics = 0;
    friend bool operator==(const TT_HoriHeader&, const TT_HoriHeader&) = default;
};
using TT_VertHeader = TT_HoriHeader;

struct TT_Postscript {
    std::int64_t FormatType = 0;
    std::int64_t italicAngle = 0;
    std::int16_t underlinePosition = 0;
    std::int16_t underlineThickness = 0;
    std::uint64_t isFixedPitch = 0;
    std::uint64_t minMemType42 = 0;
    std::uint64_t maxMemType42 = 0;
    std::uint64_t minMemType1 = 0;
    std::uint64_t maxMemType1 = 0;
    friend bool operator==(const TT_Postscript&, const TT_Postscript&) = default;
};

struct TT_PCLT {
    std::int64_t Version = 0;
    std::uint64_t FontNumber = 0;
    std::uint16_t Pitch = 0;
    std::uint16_t xHeight = 0;
    std::uint16_t Style = 0;
    std::uint16_t TypeFamily = 0;
    std::uint16_t CapHeight = 0;
    std::uint16_t SymbolSet = 0;
    std::array<std::uint8_t, 16> TypeFace{};
    std::array<std::uint8_t, 8> CharacterComplement{};
    std::array<std::uint8_t, 6> FileName{};
    std::int8_t StrokeWeight = 0;
    std::int8_t WidthType = 0;
    std::uint8_t SerifStyle = 0;
    std::uint8_t Reserved = 0;
    friend bool operator==(const TT_PCLT&, const TT_PCLT&) = default;
};

std::optional<TT_OS2> os2_record(const tables::FontData& fd);
std::optional<TT_Header> head_record(const tables::FontData& fd);
// Read from the directory record's offset, within the record's length and
// the file; version 0.5 tables give the version and glyph count only. A
// version 1.0 table asking for 64 function definitions or fewer gets 64.
std::optional<TT_MaxProfile> maxp_record(const tables::FontData& fd);
std::optional<TT_HoriHeader> hhea_record(const tables::FontData& fd);
// With the face's MVAR deltas (vasc, vdsc, vlgp, vcrs, vcrn, vcof) at its
// coordinates added, wrapping to 16 bits.
std::optional<TT_VertHeader> vhea_record(const tables::FontData& fd);
std::optional<TT_Postscript> post_record(const tables::FontData& fd);
std::optional<TT_PCLT> pclt_record(const tables::FontData& fd);

}  // namespace lettrine::ffi::handles
