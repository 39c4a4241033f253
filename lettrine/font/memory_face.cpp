// Opening a font file from memory: the format is recognised by a fixed
// sequence of probes on its first bytes, and the first probe that matches
// decides; a format once recognised is never handed to another reader.
#include "lettrine/font/bdf_probe.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/readers.hpp"
#include "lettrine/font/type1_dict.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

std::unexpected<FontError> single_face_index(std::uint64_t face_index) {
    return error::invalid_truetype_font("face index " + std::to_string(face_index) + " out of range for 1 face(s)");
}

bool starts_with(std::span<const std::uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin(),
                                                      [](char c, std::uint8_t b) { return std::uint8_t(c) == b; });
}

}  // namespace

FontResult<Font> Font::memory_face(std::span<const std::uint8_t> data, std::uint64_t face_index, float char_size) {
    const std::size_t n = data.size();
    if (n >= 4 && data[0] == 0x01 && data[1] == 0x66 && data[2] == 0x63 && data[3] == 0x70) {
        // PCF and BDF parse the whole file before the face index is looked at.
        auto info = parse_pcf_metadata(data);
        if (!info) return std::unexpected(info.error());
        return bitmap_face(data, face_index, std::move(*info), FaceKind::Pcf, char_size);
    }
    if (starts_with(data, "PFR0")) return pfr_face(data, face_index, char_size);
    if (n >= 2 && data[0] == 0x00 && (data[1] == 0x02 || data[1] == 0x03)) return winfnt_face(data, face_index, char_size);
    if (utf8::is_valid(data)) {
        const std::string_view text(reinterpret_cast<const char*>(data.data()), n);
        if (auto keyword = first_bdf_keyword(text); keyword && is_bdf_probe_keyword(*keyword)) {
            if (*keyword != "STARTFONT") return error::fail(FontError::Kind::BdfMissingStartfont);
            auto info = parse_bdf_metadata(text);
            if (!info) return std::unexpected(info.error());
            return bitmap_face(data, face_index, std::move(*info), FaceKind::Bdf, char_size);
        }
    }
    if (starts_with(data, "%!PS-Adobe-3.0 Resource-CIDFont")) {
        if (face_index != 0) return single_face_index(face_index);
        return cid_type1_face(data, char_size);
    }
    // A Type 42 font passes the Type 1 test as well, so it is tried first.
    if (type42_sfnt_data(data)) {
        if (face_index != 0) return single_face_index(face_index);
        return type42_face(data, char_size);
    }
    if (auto text = type1_clear_text(data); text && starts_with(*text, "%!")) {
        if (face_index != 0) return single_face_index(face_index);
        return type1_face(data, char_size);
    }
    if (n > 16 && std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b < 0x20; })) {
        return std::unexpected(FontError(FontError::Kind::InvalidFileFormat, "BDF stream ended before a complete line"));
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end());
    auto sfnt = truetype_face_with_load_mode_and_design_coords(std::move(bytes), face_index, 0, nullptr, false, char_size);
    if (sfnt || n <= 117) return sfnt;
    // A larger file the SFNT reader refuses is tried as Windows FNT last;
    // when that fails too the SFNT error is the answer.
    if (auto fnt = winfnt_face(data, face_index, char_size)) return fnt;
    return sfnt;
}

}  // namespace lettrine::font
