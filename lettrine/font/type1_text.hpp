// Reading values out of the text of a Type 1 font dictionary without a
// PostScript interpreter: a key is found by searching for a slash directly
// followed by it, and its value is read from the text after it (the
// "tail", leading white space removed). Every routine takes UTF-8 text,
// reads only inside it and never fails: what does not read is absent.
//
// Numbers are read locale-free by one decimal reader: an optional sign
// ("+" or "-"), digits with an optional point (at least one digit in all)
// and an optional exponent ("e" or "E", optional sign, digits). "inf",
// "nan" and values beyond the range of a double do not read.
#pragma once

#include "lettrine/font/type1_mm.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lettrine::font {

// The tail after the first "/key"; the occurrence may begin a longer name
// (the key Font also matches /FontName).
std::optional<std::string_view> type1_value_tail(std::string_view text, std::string_view key);

// The tail after the first "/key" followed directly by a white-space
// character; an occurrence at the very end of the text is passed over.
std::optional<std::string_view> type1_exact_key_tail(std::string_view text, std::string_view key);

// The tail up to its first white-space character.
std::optional<std::string_view> type1_number_token(std::string_view text, std::string_view key);

// A decimal integer token: an optional "+" or "-" and digits only, in range.
std::optional<std::int32_t> type1_parse_i32(std::string_view token);
std::optional<std::int32_t> type1_i32_value(std::string_view text, std::string_view key);
std::optional<std::int16_t> type1_i16_value(std::string_view text, std::string_view key);

// A PostScript string value: the tail must begin with "("; the string runs
// to the matching ")" (balanced parentheses nest), with the backslash
// escapes read (\n \r \t \b \f \\ \( \) \ddd, and a backslash before a line
// end joins the lines). Escaped bytes from 0x80 up are taken as Latin-1.
// Absent when the string never ends.
std::optional<std::string> type1_string_value(std::string_view text, std::string_view key);

// From the tail: the first "[" or "{" anywhere in it up to its matching
// closer (only brackets of the same kind count), brackets included.
std::optional<std::string_view> type1_bracket_value(std::string_view text, std::string_view key);

// The elements of a bracketed value ("[...]" or "{...}"): nested groups
// (balanced by their own kind) and tokens, separated by the white-space
// bytes tab, line feed, form feed, carriage return and space; a token also
// ends at any bracket. A closing bracket where an element should start, or
// an unbalanced group, makes the value absent.
std::optional<std::vector<std::string_view>> type1_array_elements(std::string_view bracketed);

// The decimal reader. `length` is the length of the longest prefix of the
// number grammar (0 when there is none); `value` is its value, absent when
// it is not finite or out of range, and 0 when an exponent marker has no
// digits after it (then `length` stops before the marker).
struct DecimalPrefix {
    std::size_t length = 0;
    std::optional<double> value;
    bool bare_exponent = false;  // an "e" or "E" followed by no digit
};
DecimalPrefix type1_decimal_prefix(std::string_view text);

// The whole token as a decimal number, or absent.
std::optional<double> type1_decimal(std::string_view token);

// The bracketed value with its brackets turned into spaces, every token a
// decimal number (absent when one is not); an empty array is empty.
std::optional<std::vector<double>> type1_number_array(std::string_view text, std::string_view key);

// The longest decimal prefix of a token; 0 when there is none, when an
// exponent marker has no digits, or when the value is not finite.
double type1_mm_fixed_as_real(std::string_view token);

// The elements of the bracketed value, each through type1_mm_fixed_as_real.
std::optional<std::vector<double>> type1_mm_number_array(std::string_view text, std::string_view key);

// One list per axis of (design, normalised) pairs: each element of the
// bracketed value is an array of pairs, each pair an array of one or two
// numbers. Absent when an element or a pair is not an array.
std::optional<std::vector<std::vector<MmDesignMapPoint>>> type1_nested_map_array(std::string_view text,
                                                                            std::string_view key);

// A real times 65536, rounded half away from zero and clamped to the i32
// range.
std::int32_t type1_real_to_fixed_saturating(double v) noexcept;
// A real rounded half away from zero; absent when it does not fit in i32.
std::optional<std::int32_t> type1_real_to_i32(double v) noexcept;

// Unicode white space at the start of `text`: its length in bytes (0 when
// there is none).
std::size_t type1_white_space_length(std::string_view text, std::size_t at) noexcept;

// The text up to its first white-space character.
std::string_view type1_until_white_space(std::string_view text) noexcept;

// Walks the white-space separated tokens of a text one at a time.
class Type1Tokens {
public:
    explicit Type1Tokens(std::string_view text) : text_(text) {}
    std::optional<std::string_view> next();

private:
    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace lettrine::font
