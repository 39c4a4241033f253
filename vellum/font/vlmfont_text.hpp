// Text for the bitmap font: the UTF-8 reading its text input and its
// messages need (Latin-1 encoding is VlmFontTextInput::into_bytes, in
// vlmfont_text.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace vellum::font::vlmfont {

// The code point of the UTF-8 sequence at `pos`, moving `pos` past it. An
// invalid sequence gives U+FFFD and moves past its longest valid-looking
// prefix (at least one byte), as a lossy decoder does.
char32_t decode_utf8_at(std::span<const std::uint8_t> text, std::size_t& pos);

// The bytes as UTF-8 text, invalid sequences replaced by U+FFFD.
std::string utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace vellum::font::vlmfont
