// The readers of the formats that Font::memory_face runs once its probe has
// recognised them: each returns the opened face or the format's error.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/bitmap_face.hpp"

#include <cstdint>
#include <span>

namespace lettrine::font {

class Font;

// PCF: the directory and tables as far as the face needs them.
error::FontResult<PcfBdfFaceInfo> parse_pcf_metadata(std::span<const std::uint8_t> data);

// BDF text (already known to be UTF-8 whose first keyword is STARTFONT):
// the validating pass, then the collecting pass.
error::FontResult<PcfBdfFaceInfo> parse_bdf_metadata(std::string_view text);

// PFR: logical font `face_index` of the file, errors mapped by their text.
error::FontResult<Font> pfr_face(std::span<const std::uint8_t> data, std::uint64_t face_index, float char_size);

}  // namespace lettrine::font
