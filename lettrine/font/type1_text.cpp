/*
 * Pulls keys, numbers, strings and arrays out of a Type 1 dictionary's clear text by searching for
 * "/key" and reading the tail after it. type1_value_tail and type1_bracket_value find a value.
 * type1_array_elements splits a bracketed value, and the decimal reader (type1_decimal_prefix)
 * underlies every real-number routine. The multiple-master readers (type1_mm_fixed_as_real,
 * type1_mm_number_array, type1_nested_map_array) are lenient: an element that is not a number
 * becomes 0, and only broken bracket structure makes a value absent. Token and value boundaries
 * use Unicode white space decoded from UTF-8. Array elements are split only on five ASCII bytes.
 */
#include "lettrine/font/type1_text.hpp"

#include "lettrine/utf8.hpp"
#include "lettrine/white_space.hpp"

#include <charconv>
#include <cmath>
#include <limits>

namespace lettrine::font {

namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// The white-space bytes that separate array elements.
bool is_space_byte(char c) noexcept { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

bool is_bracket(char c) noexcept { return c == '[' || c == ']' || c == '{' || c == '}'; }

// Skips Unicode white space, not just ASCII, by stepping over each decoded white-space character.
std::string_view trim_start(std::string_view s) {
    std::size_t at = 0;
    while (std::size_t n = type1_white_space_length(s, at)) at += n;
    return s.substr(at);
}

// The index just past the closer that matches the opener at `at`, counting
// only brackets of that kind; npos when it never closes.
std::size_t group_end(std::string_view s, std::size_t at) {
    // The caller guarantees s[at] is "[" or "{". A closer of the other kind is ignored, so "[ { ]
    // }" closes at the "]".
    const char open = s[at];
    const char close = open == '[' ? ']' : '}';
    std::size_t depth = 0;
    // Example: in "[a [b] c]" from 0, depth goes 1, 2, 1 and then 0 at index 8, giving 9.
    for (std::size_t i = at; i < s.size(); ++i) {
        if (s[i] == open) {
            ++depth;
        } else if (s[i] == close && --depth == 0) {
            return i + 1;
        }
    }
    return std::string_view::npos;
}

void append_latin1(std::string& out, unsigned byte) {
    // ASCII bytes go in as they are. A byte from 0x80 up is written as the UTF-8 encoding of the
    // same code point; for example, 0xE9 becomes two bytes.
    if (byte < 0x80) {
        out += static_cast<char>(byte);
    } else {
        utf8::append(out, static_cast<char32_t>(byte));
    }
}

}  // namespace

std::size_t type1_white_space_length(std::string_view text, std::size_t at) noexcept {
    if (at >= text.size()) return 0;
    const auto c = static_cast<unsigned char>(text[at]);
    // An ASCII byte is tested directly, without decoding.
    if (c < 0x80) return white_space::is_white_space(c) ? 1 : 0;
    const auto decoded = utf8::decode_at(text, at);
    // A byte sequence that is not valid UTF-8 is never white space, so it stays inside a token.
    if (!decoded || !white_space::is_white_space(decoded->code_point)) return 0;
    return static_cast<std::size_t>(decoded->length);
}

std::string_view type1_until_white_space(std::string_view text) noexcept {
    std::size_t at = 0;
    while (at < text.size() && type1_white_space_length(text, at) == 0) {
        const auto c = static_cast<unsigned char>(text[at]);
        // A byte that starts no valid sequence still belongs to the token.
        const auto decoded = c < 0x80 ? std::nullopt : utf8::decode_at(text, at);
        at += decoded ? static_cast<std::size_t>(decoded->length) : 1;
    }
    return text.substr(0, at);
}

std::optional<std::string_view> Type1Tokens::next() {
    while (std::size_t n = type1_white_space_length(text_, at_)) at_ += n;
    if (at_ >= text_.size()) return std::nullopt;
    const std::string_view token = type1_until_white_space(text_.substr(at_));
    at_ += token.size();
    return token;
}

std::optional<std::string_view> type1_value_tail(std::string_view text, std::string_view key) {
    std::string pattern = "/";
    pattern += key;
    // Only the first occurrence counts, and nothing checks the name boundary after the key.
    const std::size_t at = text.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    return trim_start(text.substr(at + pattern.size()));
}

std::optional<std::string_view> type1_exact_key_tail(std::string_view text, std::string_view key) {
    std::string pattern = "/";
    pattern += key;
    // Searching again from at + 1 also finds occurrences that overlap one another.
    for (std::size_t at = text.find(pattern); at != std::string_view::npos; at = text.find(pattern, at + 1)) {
        const std::size_t after = at + pattern.size();
        // At the very end of the text, the length at `after` is 0, so that occurrence is passed
        // over.
        if (type1_white_space_length(text, after) != 0) return trim_start(text.substr(after));
    }
    return std::nullopt;
}

std::optional<std::string_view> type1_number_token(std::string_view text, std::string_view key) {
    auto tail = type1_value_tail(text, key);
    if (!tail) return std::nullopt;
    return type1_until_white_space(*tail);
}

std::optional<std::int32_t> type1_parse_i32(std::string_view token) {
    std::size_t from = 0;
    // Every byte after the optional sign must be a digit. So "-" alone, "+-5" and "1.0" are
    // refused before from_chars runs.
    if (!token.empty() && (token[0] == '+' || token[0] == '-')) from = 1;
    if (from == token.size()) return std::nullopt;
    for (std::size_t i = from; i < token.size(); ++i) {
        if (!is_digit(token[i])) return std::nullopt;
    }
    // from_chars reads the minus sign itself but no plus sign.
    const std::size_t start = token[0] == '+' ? 1 : 0;
    std::int32_t v = 0;
    const auto [end, ec] = std::from_chars(token.data() + start, token.data() + token.size(), v);
    // A value outside the int32 range makes from_chars report out of range, and the token is
    // refused.
    if (ec != std::errc() || end != token.data() + token.size()) return std::nullopt;
    return v;
}

std::optional<std::int32_t> type1_i32_value(std::string_view text, std::string_view key) {
    auto token = type1_number_token(text, key);
    if (!token) return std::nullopt;
    return type1_parse_i32(*token);
}

std::optional<std::int16_t> type1_i16_value(std::string_view text, std::string_view key) {
    auto v = type1_i32_value(text, key);
    // The value is read as int32 first, then refused when it does not fit in int16, for example
    // 40000.
    if (!v || *v < std::numeric_limits<std::int16_t>::min() || *v > std::numeric_limits<std::int16_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int16_t>(*v);
}

std::optional<std::string> type1_string_value(std::string_view text, std::string_view key) {
    auto tail = type1_value_tail(text, key);
    if (!tail || tail->empty() || tail->front() != '(') return std::nullopt;
    const std::string_view s = *tail;
    std::string out;
    // Depth starts at 1 for the opening parenthesis. Unescaped inner parentheses still fall
    // through to the append below, so they stay in the string.
    std::size_t depth = 1;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return out;
        } else if (c == '\\' && i + 1 < s.size()) {
            const char e = s[++i];
            switch (e) {
            case 'n': out += '\n'; continue;
            case 'r': out += '\r'; continue;
            case 't': out += '\t'; continue;
            case 'b': out += '\b'; continue;
            case 'f': out += '\f'; continue;
            // A backslash before CR LF joins the lines, with both bytes of that line end consumed.
            case '\r':
                if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
                continue;
            case '\n':
                continue;
            default:
                break;
            }
            if (e >= '0' && e <= '7') {
                unsigned v = static_cast<unsigned>(e - '0');
                // Up to three octal digits are read. The value is then cut to eight bits, so \777
                // (511) becomes 0xFF.
                for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k) {
                    v = v * 8 + static_cast<unsigned>(s[++i] - '0');
                }
                append_latin1(out, v & 0xFF);
                continue;
            }
            out += e;  // \\, \( and \) stand for themselves; an unknown escape drops its backslash
            continue;
        }
        out += c;
    }
    return std::nullopt;
}

std::optional<std::string_view> type1_bracket_value(std::string_view text, std::string_view key) {
    auto tail = type1_value_tail(text, key);
    if (!tail) return std::nullopt;
    // The first opener anywhere in the tail is used, even one that lies past the following keys.
    const std::size_t open = tail->find_first_of("[{");
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t end = group_end(*tail, open);
    if (end == std::string_view::npos) return std::nullopt;
    return tail->substr(open, end - open);
}

std::optional<std::vector<std::string_view>> type1_array_elements(std::string_view b) {
    if (b.size() < 2) return std::nullopt;
    if (!((b.front() == '[' && b.back() == ']') || (b.front() == '{' && b.back() == '}'))) return std::nullopt;
    const std::string_view inner = b.substr(1, b.size() - 2);
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < inner.size()) {
        const char c = inner[i];
        // Only the five ASCII separator bytes split elements here; Unicode white space does not.
        if (is_space_byte(c)) {
            ++i;
        } else if (c == '[' || c == '{') {
            const std::size_t end = group_end(inner, i);
            if (end == std::string_view::npos) return std::nullopt;
            out.push_back(inner.substr(i, end - i));
            i = end;
        } else if (c == ']' || c == '}') {
            return std::nullopt;
        } else {
            const std::size_t start = i;
            while (i < inner.size() && !is_space_byte(inner[i]) && !is_bracket(inner[i])) ++i;
            out.push_back(inner.substr(start, i - start));
        }
    }
    return out;
}

DecimalPrefix type1_decimal_prefix(std::string_view s) {
    DecimalPrefix r;
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // A sign or point with no digits, such as "+" or ".", is no number: the length stays 0.
    if (digits == 0) return r;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        // For "1e5x" the length becomes 3. For "2e" the marker is not consumed: the length is 1,
        // bare_exponent is set, and the value 2 is still read.
        if (j < s.size() && is_digit(s[j])) {
            while (j < s.size() && is_digit(s[j])) ++j;
            i = j;
        } else {
            r.bare_exponent = true;
        }
    }
    r.length = i;
    // Reading s[0] is in range because at least one digit was seen. from_chars accepts a minus
    // sign but no plus sign.
    const std::size_t from = s[0] == '+' ? 1 : 0;
    double v = 0;
    const auto [end, ec] = std::from_chars(s.data() + from, s.data() + i, v, std::chars_format::general);
    // An overflowing exponent makes from_chars report out of range, which leaves the value absent
    // while the length still counts.
    if (ec == std::errc() && end == s.data() + i && std::isfinite(v)) r.value = v;
    return r;
}

std::optional<double> type1_decimal(std::string_view token) {
    const DecimalPrefix p = type1_decimal_prefix(token);
    // The whole token must be consumed, so "2e" and "12px" are refused even though they have a
    // readable prefix.
    if (p.length != token.size() || p.length == 0 || p.bare_exponent) return std::nullopt;
    return p.value;
}

std::optional<std::vector<double>> type1_number_array(std::string_view text, std::string_view key) {
    auto value = type1_bracket_value(text, key);
    if (!value) return std::nullopt;
    std::string flat(*value);
    // Turning brackets into spaces flattens nesting, so "[1 [2 3]]" gives 1, 2, 3.
    for (char& c : flat) {
        if (is_bracket(c)) c = ' ';
    }
    std::vector<double> out;
    Type1Tokens tokens(flat);
    // The tokens here split on Unicode white space, unlike type1_array_elements.
    while (auto token = tokens.next()) {
        auto v = type1_decimal(*token);
        if (!v) return std::nullopt;
        out.push_back(*v);
    }
    return out;
}

double type1_mm_fixed_as_real(std::string_view token) {
    const DecimalPrefix p = type1_decimal_prefix(token);
    // Examples: "12abc" gives 12, while "abc", "2e" and a value out of range give 0.
    if (p.length == 0 || p.bare_exponent || !p.value) return 0;
    return *p.value;
}

std::optional<std::vector<double>> type1_mm_number_array(std::string_view text, std::string_view key) {
    auto value = type1_bracket_value(text, key);
    if (!value) return std::nullopt;
    auto elements = type1_array_elements(*value);
    if (!elements) return std::nullopt;
    std::vector<double> out;
    out.reserve(elements->size());
    // A non-numeric element becomes 0, so only a malformed bracket structure makes the array
    // absent.
    for (auto e : *elements) out.push_back(type1_mm_fixed_as_real(e));
    return out;
}

std::int32_t type1_real_to_fixed_saturating(double v) noexcept {
    const double scaled = std::round(v * 65536.0);
    // The negated test also catches NaN, which maps to the int32 minimum. For example, 1.5 gives
    // 98304.
    if (!(scaled > -2147483648.0)) return std::numeric_limits<std::int32_t>::min();
    if (scaled >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(scaled);
}

std::optional<std::int32_t> type1_real_to_i32(double v) noexcept {
    const double r = std::round(v);
    // The isfinite test also turns NaN away, since NaN fails every comparison below it.
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0) return std::nullopt;
    return static_cast<std::int32_t>(r);
}

namespace {

// The leading optional sign and digits of a token as an integer, saturated
// to the i32 range; 0 when there are no digits.
std::int32_t leading_integer(std::string_view s) {
    std::size_t i = 0;
    const bool negative = !s.empty() && s[0] == '-';
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) i = 1;
    std::int64_t v = 0;
    for (; i < s.size() && is_digit(s[i]); ++i) {
        // The value is capped at 2^32 while accumulating. The int64 cannot overflow however long
        // the digit run is, and the result still saturates below.
        v = std::min<std::int64_t>(v * 10 + (s[i] - '0'), std::int64_t{1} << 32);
    }
    // Reading stops at the first non-digit: "-7.9" gives -7 and "abc" gives 0.
    v = negative ? -v : v;
    if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

}  // namespace

std::optional<std::vector<std::vector<MmDesignMapPoint>>> type1_nested_map_array(std::string_view text,
                                                                            std::string_view key) {
    auto value = type1_bracket_value(text, key);
    if (!value) return std::nullopt;
    auto axes = type1_array_elements(*value);
    if (!axes) return std::nullopt;
    std::vector<std::vector<MmDesignMapPoint>> out;
    out.reserve(axes->size());
    for (auto axis : *axes) {
        auto pairs = type1_array_elements(axis);
        if (!pairs) return std::nullopt;
        std::vector<MmDesignMapPoint> map;
        map.reserve(pairs->size());
        for (auto pair : *pairs) {
            auto numbers = type1_array_elements(pair);
            if (!numbers) return std::nullopt;
            MmDesignMapPoint p;
            // A pair with no numbers gives the point (0, 0), and a single number leaves normalized
            // at 0. Numbers past the second are ignored.
            if (!numbers->empty()) p.design = leading_integer((*numbers)[0]);
            // The design value keeps only its integer prefix, while the normalised value is read
            // as a real and stored as 16.16, saturating.
            if (numbers->size() >= 2) p.normalized = type1_real_to_fixed_saturating(type1_mm_fixed_as_real((*numbers)[1]));
            map.push_back(p);
        }
        out.push_back(std::move(map));
    }
    return out;
}

}  // namespace lettrine::font
