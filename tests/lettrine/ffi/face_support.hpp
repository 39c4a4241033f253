// Opening test faces for the face record and face operation tests.
#pragma once

#include "lettrine/ffi/handles/face_ops.hpp"
#include "lettrine/font/font_face.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lettrine_test {

inline std::optional<std::vector<std::uint8_t>> read_font_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The record of a face of `bytes` as the text layer opens it, or nothing
// (with a test failure naming the code); the bytes must outlive it.
inline std::optional<lettrine::ffi::handles::LT_Face> open_face(std::span<const std::uint8_t> bytes,
                                                                std::int64_t index = 0) {
    auto face = lettrine::ffi::handles::LT_Open_Memory_Face(lettrine::ffi::handles::LT_Library{}, bytes, index);
    if (!face) {
        ADD_FAILURE() << "open failed with code " << face.error();
        return std::nullopt;
    }
    return std::move(*face);
}

// A face's parsed tables are shared and read-only; a test that edits them
// gives the font its own copy to edit first.
inline lettrine::tables::FontData& editable_data(lettrine::font::Font& font) {
    auto copy = std::make_shared<lettrine::tables::FontData>(*font.font_data);
    lettrine::tables::FontData& data = *copy;
    font.font_data = std::move(copy);
    return data;
}

}  // namespace lettrine_test
