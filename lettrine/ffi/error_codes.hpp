// Numeric error codes of the font handle layer. Every handle operation
// returns one of them as an i32; 0 is success. The numbering is the public
// handle API's, so that callers who know those codes read ours unchanged;
// error_message gives the text the text layer shows for each of them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace lettrine::ffi {

inline constexpr std::int32_t LT_Err_Ok = 0;
inline constexpr std::int32_t LT_Err_Unknown_File_Format = 0x02;
inline constexpr std::int32_t LT_Err_Invalid_File_Format = 0x03;  // "broken file"
inline constexpr std::int32_t LT_Err_Invalid_Argument = 0x06;
inline constexpr std::int32_t LT_Err_Unimplemented_Feature = 0x07;
inline constexpr std::int32_t LT_Err_Invalid_Table = 0x08;
inline constexpr std::int32_t LT_Err_Array_Too_Large = 0x0A;
inline constexpr std::int32_t LT_Err_Cannot_Render_Glyph = 0x13;
inline constexpr std::int32_t LT_Err_Invalid_Outline = 0x14;
inline constexpr std::int32_t LT_Err_Invalid_Composite = 0x15;
inline constexpr std::int32_t LT_Err_Too_Many_Hints = 0x16;
inline constexpr std::int32_t LT_Err_Invalid_Pixel_Size = 0x17;
inline constexpr std::int32_t LT_Err_Invalid_Size_Handle = 0x24;
inline constexpr std::int32_t LT_Err_Invalid_CharMap_Handle = 0x26;
inline constexpr std::int32_t LT_Err_Invalid_Stream_Operation = 0x55;
inline constexpr std::int32_t LT_Err_Raster_Overflow = 0x62;
inline constexpr std::int32_t LT_Err_Invalid_Opcode = 0x80;
inline constexpr std::int32_t LT_Err_Too_Few_Arguments = 0x81;
inline constexpr std::int32_t LT_Err_Stack_Overflow = 0x82;
inline constexpr std::int32_t LT_Err_Code_Overflow = 0x83;
inline constexpr std::int32_t LT_Err_Bad_Argument = 0x84;
inline constexpr std::int32_t LT_Err_Divide_By_Zero = 0x85;
inline constexpr std::int32_t LT_Err_Invalid_Reference = 0x86;
inline constexpr std::int32_t LT_Err_Debug_OpCode = 0x87;
inline constexpr std::int32_t LT_Err_ENDF_In_Exec_Stream = 0x88;
inline constexpr std::int32_t LT_Err_Nested_DEFS = 0x89;
inline constexpr std::int32_t LT_Err_Execution_Too_Long = 0x8B;
inline constexpr std::int32_t LT_Err_Too_Many_Function_Defs = 0x8C;
inline constexpr std::int32_t LT_Err_Too_Many_Instruction_Defs = 0x8D;
inline constexpr std::int32_t LT_Err_Locations_Missing = 0x90;
inline constexpr std::int32_t LT_Err_Hmtx_Table_Missing = 0x93;
inline constexpr std::int32_t LT_Err_Invalid_PPem = 0x97;
inline constexpr std::int32_t LT_Err_Could_Not_Find_Context = 0x99;
inline constexpr std::int32_t LT_Err_DEF_In_Glyf_Bytecode = 0x9C;
inline constexpr std::int32_t LT_Err_Missing_Bitmap = 0x9D;
inline constexpr std::int32_t LT_Err_Stack_Underflow = 0xA1;
inline constexpr std::int32_t LT_Err_Missing_Font_Field = 0xB1;
inline constexpr std::int32_t LT_Err_Missing_Size_Field = 0xB2;
inline constexpr std::int32_t LT_Err_Missing_Fontboundingbox_Field = 0xB3;
inline constexpr std::int32_t LT_Err_Missing_Startchar_Field = 0xB5;
inline constexpr std::int32_t LT_Err_Missing_Encoding_Field = 0xB6;
inline constexpr std::int32_t LT_Err_Missing_Bbx_Field = 0xB7;
inline constexpr std::int32_t LT_Err_Bbx_Too_Big = 0xB8;
inline constexpr std::int32_t LT_Err_Corrupted_Font_Header = 0xB9;
inline constexpr std::int32_t LT_Err_Corrupted_Font_Glyphs = 0xBA;

// One entry of the code-to-message table.
struct ErrorMessage {
    std::int32_t code;
    std::string_view message;
};

// The whole vocabulary: 94 codes in ascending order, each with its text.
std::span<const ErrorMessage> error_messages() noexcept;

// The text of `code`, or nothing for a code without an entry (0, the gaps
// of the numbering, negative codes and codes above 0xBA).
std::optional<std::string_view> error_message(std::int32_t code) noexcept;

}  // namespace lettrine::ffi
