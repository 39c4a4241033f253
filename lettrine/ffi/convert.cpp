/*
 * Translates between the handle layer and the engine in two directions: a handle load-flag word
 * becomes the glyph loader's core flag set, and an engine FontError becomes a handle error code.
 * load_flags_to_core picks a render-target bit from kTargetBits and then ORs in the core bit
 * paired with each handle bit in kFlagBits. error_to_lt first tries the message rules of the two
 * message-classified variants, then falls back to kVariantCodes indexed by variant number. Both
 * functions read only constexpr tables and keep no state, so they can be called in any order.
 */
#include "lettrine/ffi/convert.hpp"

#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/font/load_flags.hpp"

#include <array>
#include <string_view>
#include <utility>

namespace lettrine::ffi::convert {

namespace {

using Kind = error::FontError::Kind;

namespace core = font::load_flag;

// Handle-API bit -> the glyph loader's bit.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 12> kFlagBits{{
    {load_flags::NO_SCALE, core::kNoScale},
    {load_flags::NO_HINTING, core::kNoHinting},
    {load_flags::RENDER, core::kRender},
    {load_flags::NO_BITMAP, core::kNoBitmap},
    {load_flags::VERTICAL_LAYOUT, core::kVerticalLayout},
    {load_flags::FORCE_AUTOHINT, core::kForceAutohint},
    {load_flags::PEDANTIC, core::kPedantic},
    {load_flags::NO_RECURSE, core::kNoRecurse},
    {load_flags::MONOCHROME, core::kMonochrome},
    {load_flags::SBITS_ONLY, core::kSbitsOnly},
    {load_flags::NO_AUTOHINT, core::kNoAutohint},
    {load_flags::COLOR, core::kColor},
}};

// Render targets 0-4: nothing, TARGET_LIGHT, TARGET_MONO, TARGET_LCD,
// TARGET_LCD_V.
constexpr std::array<std::uint32_t, 5> kTargetBits{0, core::kTargetLight, core::kTargetMono, core::kTargetLcd,
                                                   core::kTargetLcdV};

// The code of each variant, by variant number; the two variants classified
// by message (0 and 5) hold their fallback here.
constexpr std::array<std::int32_t, error::FontError::kVariantCount> kVariantCodes{
    LT_Err_Invalid_File_Format,        // 0 InvalidTrueTypeFont
    LT_Err_Locations_Missing,          // 1 LocationsTableMissing
    LT_Err_Invalid_Table,              // 2 InvalidFontTable
    LT_Err_Array_Too_Large,            // 3 ArrayAllocationTooLarge
    LT_Err_Raster_Overflow,            // 4 RasterizerBufferOverflow
    LT_Err_Invalid_Outline,            // 5 InvalidGlyphOutline
    LT_Err_Execution_Too_Long,         // 6 BytecodeExecutionTooLong
    LT_Err_Could_Not_Find_Context,     // 7 ExecutionContextUnavailable
    LT_Err_Code_Overflow,              // 8 BytecodeCodeRangeOverflow
    LT_Err_Bad_Argument,               // 9 BytecodeBadArgument
    LT_Err_Stack_Overflow,             // 10 BytecodeStackOverflow
    LT_Err_Too_Few_Arguments,          // 11 BytecodeTooFewArguments
    LT_Err_Divide_By_Zero,             // 12 BytecodeDivisionByZero
    LT_Err_Debug_OpCode,               // 13 BytecodeDebugOpcode
    LT_Err_ENDF_In_Exec_Stream,        // 14 BytecodeEndfOutsideExecution
    LT_Err_Invalid_Opcode,             // 15 InvalidBytecodeOpcode
    LT_Err_DEF_In_Glyf_Bytecode,       // 16 DefinitionInGlyphBytecode
    LT_Err_Invalid_File_Format,        // 17 CffOperandStackOverflow
    LT_Err_Invalid_File_Format,        // 18 CffTooFewArguments
    LT_Err_Stack_Underflow,            // 19 CffDictStackUnderflow
    LT_Err_Invalid_Reference,          // 20 InvalidBytecodePointReference
    LT_Err_Cannot_Render_Glyph,        // 21 CannotRenderGlyph
    LT_Err_Unimplemented_Feature,      // 22 UnimplementedFeature
    LT_Err_Invalid_Argument,           // 23 InvalidArgument
    LT_Err_Invalid_File_Format,        // 24 InvalidFileFormat
    LT_Err_Unknown_File_Format,        // 25 UnknownFileFormat
    LT_Err_Missing_Bitmap,             // 26 MissingEmbeddedBitmap
    LT_Err_Invalid_Composite,          // 27 InvalidGlyphComposite
    LT_Err_Invalid_Pixel_Size,         // 28 InvalidPixelSize
    LT_Err_Invalid_Stream_Operation,   // 29 BdfMissingStartfont
    LT_Err_Invalid_Stream_Operation,   // 30 SfntNoTableRecords
    LT_Err_Invalid_Stream_Operation,   // 31 PcfNoTableRecords
    LT_Err_Bbx_Too_Big,                // 32 BdfGlyphBitmapTooLarge
    LT_Err_Corrupted_Font_Header,      // 33 BdfHeaderCorrupted
    LT_Err_Corrupted_Font_Glyphs,      // 34 BdfGlyphsCorrupted
    LT_Err_Missing_Bbx_Field,          // 35 BdfGlyphMissingBbx
    LT_Err_Missing_Encoding_Field,     // 36 BdfGlyphMissingEncoding
    LT_Err_Missing_Font_Field,         // 37 BdfHeaderMissingFont
    LT_Err_Missing_Fontboundingbox_Field,  // 38 BdfHeaderMissingFontBoundingBox
    LT_Err_Missing_Size_Field,         // 39 BdfHeaderMissingSize
    LT_Err_Missing_Startchar_Field,    // 40 BdfGlyphMissingStartchar
};

// One InvalidTrueTypeFont message pattern and the handle code it yields; kFontFileRules lists them
// in the order error_to_lt tries them.
struct MessageRule {
    std::string_view text;
    bool whole;  // the message must equal the text, not merely start with it
    // The handle error code returned when this rule is the first to match.
    std::int32_t code;
};

// InvalidTrueTypeFont messages, in the order they are tried.
constexpr std::array<MessageRule, 16> kFontFileRules{{
    {"data too short", false, LT_Err_Invalid_Stream_Operation},
    {"PCF stream operation:", false, LT_Err_Invalid_Stream_Operation},
    {"PFR stream operation:", false, LT_Err_Invalid_Stream_Operation},
    {"TTC header too short", false, LT_Err_Invalid_Stream_Operation},
    {"Windows FNT header too short", true, LT_Err_Invalid_Stream_Operation},
    {"Windows FNT v3 header too short", true, LT_Err_Invalid_File_Format},
    {"gvar table too short", true, LT_Err_Invalid_Stream_Operation},
    {"gvar offset array out of range", true, LT_Err_Invalid_Stream_Operation},
    {"unknown sfVersion", false, LT_Err_Unknown_File_Format},
    {"head table too short", false, LT_Err_Unknown_File_Format},
    {"hhea table too short", false, LT_Err_Unknown_File_Format},
    {"vhea table too short", false, LT_Err_Unknown_File_Format},
    {"font offset out of range", true, LT_Err_Array_Too_Large},
    {"missing 'hmtx' table", true, LT_Err_Hmtx_Table_Missing},
    {"face index ", false, LT_Err_Invalid_Argument},
    {"named instance ", false, LT_Err_Invalid_Argument},
}};

// InvalidGlyphOutline messages; all match only whole.
constexpr std::array<std::pair<std::string_view, std::int32_t>, 15> kOutlineRules{{
    {"bytecode: nested FDEF/IDEF", LT_Err_Nested_DEFS},
    {"bytecode: unterminated FDEF", LT_Err_Code_Overflow},
    {"bytecode: unterminated IDEF", LT_Err_Code_Overflow},
    {"bytecode: too many function definitions", LT_Err_Too_Many_Function_Defs},
    {"bytecode: too many instruction definitions", LT_Err_Too_Many_Instruction_Defs},
    {"glyf: composite header overflow", LT_Err_Invalid_Composite},
    {"glyf: composite component overflow", LT_Err_Invalid_Composite},
    {"glyf: composite recursion too deep", LT_Err_Invalid_Composite},
    {"glyf: simple instructions overflow", LT_Err_Too_Many_Hints},
    {"CFF: hmoveto argument count", LT_Err_Invalid_File_Format},
    {"CFF: vmoveto argument count", LT_Err_Invalid_File_Format},
    {"CFF: rmoveto argument count", LT_Err_Invalid_File_Format},
    {"CFF: rlineto argument count", LT_Err_Invalid_File_Format},
    {"CFF: hvcurveto/vhcurveto argument count", LT_Err_Invalid_File_Format},
    {"CFF: Type2 op 10 unsupported", LT_Err_Invalid_File_Format},
}};

// An exact comparison when whole is set, a prefix test otherwise: "face index 7 out of range"
// matches the prefix rule "face index ", but "gvar table too short." does not match the whole rule
// "gvar table too short".
bool matches(const MessageRule& rule, std::string_view message) {
    return rule.whole ? message == rule.text : message.starts_with(rule.text);
}

}  // namespace

// The render target is handled first because it can make the call fail; the named bits are
// translated only once the target is accepted.
std::expected<std::uint32_t, std::int32_t> load_flags_to_core(std::uint32_t flags) noexcept {
    // Bits 16-19 shifted down give a target from 0 to 15; for example, flags 0x20004 give target
    // 2.
    const std::uint32_t target = (flags & load_flags::TARGET_MASK) >> load_flags::TARGET_SHIFT;
    std::uint32_t core = 0;
    // Targets 0-4 choose their core bit from kTargetBits, so 0x20004 starts core at kTargetMono,
    // and target 0 starts it at 0.
    if (target < kTargetBits.size()) {
        core = kTargetBits[target];
    } else if ((flags & load_flags::RENDER) != 0) {
        // A target from 5 to 15 is refused only when RENDER is set; without RENDER (for example
        // 0x50000) core stays 0 and the bit loop below runs as usual.
        return std::unexpected(LT_Err_Cannot_Render_Glyph);
    }
    // Each handle bit that is set ORs in its paired core bit, so 0x20004 ends as kTargetMono |
    // kRender. Handle bits absent from kFlagBits, such as IGNORE_TRANSFORM, are dropped here.
    for (const auto& [bit, core_bit] : kFlagBits) {
        if ((flags & bit) != 0) core |= core_bit;
    }
    return core;
}

// Only InvalidTrueTypeFont and InvalidGlyphOutline look at the message. Any other variant, and a
// message that matches no rule, falls through to the code stored for the variant number.
std::int32_t error_to_lt(error::FontError error) noexcept {
    const std::string_view message = error.message();
    switch (error.kind()) {
    case Kind::InvalidTrueTypeFont:
        // The first rule that matches in table order decides, so a new prefix rule placed above an
        // existing one can take over its messages.
        for (const MessageRule& rule : kFontFileRules) {
            if (matches(rule, message)) return rule.code;
        }
        // No rule matched: break out to the variant fallback, which is LT_Err_Invalid_File_Format
        // for this variant.
        break;
    case Kind::InvalidGlyphOutline:
        // Outline rules compare the whole message only: "bytecode: unterminated FDEF" yields 0x83,
        // but the same text followed by any extra detail falls through to 0x14.
        for (const auto& [text, code] : kOutlineRules) {
            if (message == text) return code;
        }
        break;
    default:
        break;
    }
    // The variant number indexes kVariantCodes, so the table must stay in variant order. For
    // example, variant 12 (division by zero) yields LT_Err_Divide_By_Zero.
    return kVariantCodes[static_cast<std::size_t>(error.number())];
}

}  // namespace lettrine::ffi::convert
