// Opening a font file from memory: the format is recognised by a fixed
// sequence of probes on its first bytes, and the first probe that matches
// decides. Type 1, CID-keyed Type 1 and Type 42 files are recognised and
// refused, never handed to another reader.
#include "lettrine/font/bdf_probe.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/readers.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <string>
#include <string_view>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

std::unexpected<FontError> not_read_yet(const char* format) {
    return std::unexpected(
        FontError(FontError::Kind::UnimplementedFeature, std::string(format) + " fonts are not supported yet"));
}

std::unexpected<FontError> single_face_index(std::uint64_t face_index) {
    return error::invalid_truetype_font("face index " + std::to_string(face_index) + " out of range for 1 face(s)");
}

bool starts_with(std::span<const std::uint8_t> data, std::string_view prefix) {
    return data.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), data.begin(),
                                                      [](char c, std::uint8_t b) { return std::uint8_t(c) == b; });
}

// Where the PostScript text of a Type 1 or Type 42 candidate starts: after a
// PFB segment header whose length fits, else at byte 0; none for a PFB
// header with a bad length or fewer than two bytes.
std::optional<std::size_t> postscript_text_start(std::span<const std::uint8_t> data) {
    const std::size_t n = data.size();
    if (n > 5 && data[0] == 0x80 && data[1] == 0x01) {
        const std::uint64_t length = std::uint64_t{data[2]} | std::uint64_t{data[3]} << 8 |
                                     std::uint64_t{data[4]} << 16 | std::uint64_t{data[5]} << 24;
        if (length + 6 > n || length < 2) return std::nullopt;
        return 6;
    }
    if (n < 2) return std::nullopt;
    return 0;
}

bool mentions_type42(std::span<const std::uint8_t> text) {
    const std::string_view s(reinterpret_cast<const char*>(text.data()), text.size());
    const std::size_t at = s.find("/FontType");
    if (at == std::string_view::npos) return false;
    const std::size_t value = s.find_first_not_of(" \t\r\n", at + 9);
    return value != std::string_view::npos && s.substr(value, 2) == "42" && s.find("/sfnts") != std::string_view::npos;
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
        return not_read_yet("CID Type 1");
    }
    // A Type 42 font passes the Type 1 test as well; both are refused.
    if (auto start = postscript_text_start(data); start && starts_with(data.subspan(*start), "%!")) {
        if (face_index != 0) return single_face_index(face_index);
        return not_read_yet(mentions_type42(data.subspan(*start)) ? "Type 42" : "Type 1");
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
