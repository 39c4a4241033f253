// What the Type 1 and CID-keyed Type 1 readers keep of a font's
// dictionaries: the clear-text values, the FontInfo, the Private values,
// the encoding, the multiple-master description, the decrypted glyph
// programs and subroutines, and the CID values. The readers work on the
// dictionary text (type1_text.hpp); OtherSubrs, FontMatrix and a CID font's
// FDArray are not read.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/type1_font_info.hpp"
#include "lettrine/font/type1_mm.hpp"
#include "lettrine/font.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lettrine::font {

// The clear-text dictionary values. FontName and FontBBox are required.
struct Type1Metadata {
    std::string font_name;  // without its slash
    std::string family_name;
    std::string weight;
    std::optional<std::string> version;
    std::optional<std::string> notice;
    std::optional<std::string> full_name;
    std::int32_t bbox_x_min = 0, bbox_y_min = 0, bbox_x_max = 0, bbox_y_max = 0;
    std::int16_t italic_angle = 0;  // whole degrees
    std::int16_t underline_position = 0;
    std::int16_t underline_thickness = 0;
    bool is_fixed_pitch = false;
    friend bool operator==(const Type1Metadata&, const Type1Metadata&) = default;
};

// The Private dictionary values, with the defaults of a dictionary that
// does not set them. Blue and stem-snap values keep their positions in the
// dictionary's arrays; a value that is not a whole 16-bit number leaves a 0
// and is not counted.
struct Type1Private {
    std::int32_t language_group = 0;
    std::int32_t password = 5839;
    std::int32_t unique_id = 0;
    std::int32_t len_iv = 4;
    std::array<std::int16_t, 14> blue_values{};
    std::array<std::int16_t, 10> other_blues{};
    std::array<std::int16_t, 14> family_blues{};
    std::array<std::int16_t, 10> family_other_blues{};
    std::int32_t blue_scale = 2596864;  // BlueScale * 1000 in 16.16
    std::int32_t blue_shift = 7;
    std::int32_t blue_fuzz = 1;
    std::int32_t expansion_factor = 3932;  // 16.16
    std::uint16_t std_hw = 0;
    std::uint16_t std_vw = 0;
    std::array<std::int16_t, 13> stem_snap_h{};
    std::array<std::int16_t, 13> stem_snap_v{};
    std::uint8_t num_blue_values = 0;
    std::uint8_t num_other_blues = 0;
    std::uint8_t num_family_blues = 0;
    std::uint8_t num_family_other_blues = 0;
    std::uint8_t num_stem_snap_h = 0;
    std::uint8_t num_stem_snap_v = 0;
    bool force_bold = false;
    friend bool operator==(const Type1Private&, const Type1Private&) = default;
};

// The Encoding entry: kind None for a value that names no known encoding;
// for CustomArray, the 256 glyph names by character code.
struct Type1EncodingInfo {
    Type1EncodingKind kind = Type1EncodingKind::None;
    std::vector<std::string> names;
    friend bool operator==(const Type1EncodingInfo&, const Type1EncodingInfo&) = default;
};

// One CharStrings entry: the glyph index is its position in the dictionary.
struct Type1GlyphProgram {
    std::string name;
    std::vector<std::uint8_t> charstring;  // decrypted, lenIV bytes dropped
    friend bool operator==(const Type1GlyphProgram&, const Type1GlyphProgram&) = default;
};

// One Subrs entry: the subroutine a glyph program calls by this number.
struct Type1Subr {
    std::uint32_t index = 0;
    std::vector<std::uint8_t> charstring;  // decrypted, lenIV bytes dropped
    friend bool operator==(const Type1Subr&, const Type1Subr&) = default;
};

// A valid multiple-master description: 1 to 4 axes and 2^axes masters. An
// axis's design range runs from its first map point to its last.
struct Type1MultipleMaster {
    std::vector<MmAxis> axes;              // the design maps (1 to 20 points each)
    std::vector<std::string> axis_names;   // BlendAxisTypes, without their slashes
    std::vector<std::vector<double>> design_positions;  // per master, one real per axis
    std::vector<std::int32_t> weight_vector;             // 16.16, per master
};

struct Type1CidInfo {
    std::string registry;
    std::string ordering;
    std::int32_t supplement = 0;
    std::uint16_t cid_count = 0;
    friend bool operator==(const Type1CidInfo&, const Type1CidInfo&) = default;
};

// Everything a Type 1, CID Type 1 or Type 42 face keeps of its
// dictionaries; immutable once read and shared by copies of the face.
struct Type1Face {
    Type1Metadata metadata;
    Type1FontInfo font_info;
    Type1Private private_dict;
    std::optional<Type1EncodingInfo> encoding;
    std::vector<Type1GlyphProgram> glyph_programs;
    std::vector<Type1Subr> subrs;  // by rising index, each index once
    std::shared_ptr<const Type1MultipleMaster> multiple_master;
    std::optional<Type1CidInfo> cid;
};

// The clear-text values. "Type 1 clear-text dictionary is not UTF-8",
// "Type 1 missing FontName", "Type 1 missing FontBBox".
error::FontResult<Type1Metadata> parse_type1_metadata(std::span<const std::uint8_t> clear_text);

Type1FontInfo type1_font_info_from_metadata(const Type1Metadata& metadata);

// The Private values read from the decrypted private text.
Type1Private parse_type1_private(std::string_view private_text);

// The Encoding entry of the clear text (absent without one); a custom
// array with a code that is no decimal number below 256 fails
// "Type 1 encoding index is invalid".
error::FontResult<std::optional<Type1EncodingInfo>> parse_type1_encoding(std::string_view clear_text);

// The multiple-master description of the clear text: null when the font
// describes none or an incomplete one, an error ("Type 1 MM ...") when the
// description is malformed.
error::FontResult<std::shared_ptr<const Type1MultipleMaster>> parse_type1_multiple_master(
    std::string_view clear_text);

// The eexec cipher and the charstring cipher: the same byte stream with
// different start keys.
inline constexpr std::uint16_t kEexecKey = 55665;
inline constexpr std::uint16_t kCharstringKey = 4330;
std::vector<std::uint8_t> type1_decrypt(std::span<const std::uint8_t> cipher, std::uint16_t key);

// The decrypted private part of a PFB file: its first run of binary
// segments, deciphered, the 4 leading bytes dropped; absent when the file
// has no binary segment of at least 4 bytes.
std::optional<std::vector<std::uint8_t>> type1_eexec_private_bytes(std::span<const std::uint8_t> file);

// The CharStrings dictionary of the private part, charstrings deciphered
// (lenIV >= 0) and lenIV leading bytes dropped.
error::FontResult<std::vector<Type1GlyphProgram>> parse_type1_charstrings(std::span<const std::uint8_t> private_bytes,
                                                                        std::int32_t len_iv);

// The Subrs array of the private part, each subroutine deciphered as a
// charstring: the entries "dup INDEX LENGTH RD <bytes> NP" that follow
// "/Subrs COUNT array" ahead of the CharStrings dictionary, by rising index
// (a later entry of the same index replaces an earlier one; an index not
// below COUNT is dropped). Reading stops quietly at the first entry that
// does not read, keeping those before it: a glyph that calls a subroutine
// missing here is refused when it is loaded, and the face still opens.
// What is kept is a copy of bytes of the private part, so no more memory
// than the file's own size.
std::vector<Type1Subr> parse_type1_subrs(std::span<const std::uint8_t> private_bytes, std::int32_t len_iv);

// The subroutine of number `index`, or null.
const Type1Subr* find_type1_subr(std::span<const Type1Subr> subrs, std::int32_t index) noexcept;

// The most glyphs a face can address with 16-bit glyph indices.
inline constexpr std::size_t kMaxType1Glyphs = 65535;

// A CID-keyed font's text (hexadecimal form): its clear-text values and
// CID values, the CIDMap's length checked.
struct CidType1Metadata {
    Type1Metadata metadata;
    Type1CidInfo cid;
};
error::FontResult<CidType1Metadata> parse_cid_type1_metadata(std::span<const std::uint8_t> text);

// Where the PostScript text of a Type 1, CID or Type 42 file starts and how
// long it is: after a PFB segment header (80 01 and a length L with
// 2 <= L and L + 6 within the file), or else the whole file; absent for a
// PFB header with a bad length or a file of fewer than two bytes.
std::optional<std::span<const std::uint8_t>> type1_clear_text(std::span<const std::uint8_t> file);

}  // namespace lettrine::font
