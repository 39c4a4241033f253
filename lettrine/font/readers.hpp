// The readers of the formats that Font::memory_face runs once its probe has
// recognised them: each returns the opened face or the format's error.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/bitmap_face.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace lettrine::font {

class Font;
struct Type1Face;

// PCF: the directory and tables as far as the face needs them.
error::FontResult<PcfBdfFaceInfo> parse_pcf_metadata(std::span<const std::uint8_t> data);

// BDF text (already known to be UTF-8 whose first keyword is STARTFONT):
// the validating pass, then the collecting pass.
error::FontResult<PcfBdfFaceInfo> parse_bdf_metadata(std::string_view text);

// PFR: logical font `face_index` of the file, errors mapped by their text.
error::FontResult<Font> pfr_face(std::span<const std::uint8_t> data, std::uint64_t face_index, float char_size);

// Type 1 (PFB) and CID-keyed Type 1 (hexadecimal text) files, face 0.
error::FontResult<Font> type1_face(std::span<const std::uint8_t> data, float char_size);
error::FontResult<Font> cid_type1_face(std::span<const std::uint8_t> data, float char_size);

// The SFNT bytes a Type 42 file carries in its sfnts strings; absent when
// the file is not a Type 42 font (also the probe's test).
std::optional<std::vector<std::uint8_t>> type42_sfnt_data(std::span<const std::uint8_t> file);

// A Type 42 file's face: its SFNT face relabelled by the dictionary.
error::FontResult<Font> type42_face(std::span<const std::uint8_t> data, float char_size);

// Gives an SFNT face the kind, names, italic flag and FontInfo of the
// Type 42 dictionary that carried it.
void relabel_as_type42(Font& font, std::shared_ptr<const Type1Face> dictionary);

}  // namespace lettrine::font
