// UTF-8 validation and lossy decoding of font strings. A font's text is
// untrusted: names are checked, and where a string must be shown anyway every
// invalid sequence becomes U+FFFD (one per maximal invalid prefix, so a
// truncated multi-byte character costs one replacement, a stray byte one).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace lettrine::utf8 {

// Length of the valid UTF-8 sequence at the start of `bytes`, or the length
// of its maximal invalid prefix as a negative number (never 0 for non-empty
// input). Overlong forms, surrogates and values above U+10FFFF are invalid.
int sequence_length(std::span<const std::uint8_t> bytes) noexcept;

bool is_valid(std::span<const std::uint8_t> bytes) noexcept;
inline bool is_valid(std::string_view s) noexcept {
    return is_valid(std::span(reinterpret_cast<const std::uint8_t*>(s.data()), s.size()));
}

// The bytes as UTF-8 with every invalid sequence replaced by U+FFFD.
std::string decode_lossy(std::span<const std::uint8_t> bytes);

// The code point of the valid sequence at `at` and its length, or nullopt.
struct Decoded {
    char32_t code_point;
    int length;
};
std::optional<Decoded> decode_at(std::string_view s, std::size_t at) noexcept;

// Appends the UTF-8 form of a Unicode scalar value (others become U+FFFD).
void append(std::string& out, char32_t c);

}  // namespace lettrine::utf8
