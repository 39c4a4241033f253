// Colour strings from Python: getrgb and getcolor. Both parse with the core's
// unclamped specifier parser; getrgb decides from the argument text itself whether
// the colour carries an alpha, getcolor shapes the value a mode expects.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "vellum-py/bind/frame.hpp"
#include "vellum-py/bind/module.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum/color.hpp"

namespace vellum_py {
namespace {

namespace color = vellum::color;

// The code point starting at text[i] and its length in bytes; a malformed
// sequence counts as one byte that is no white space.
std::pair<char32_t, std::size_t> decode_utf8(std::string_view text, std::size_t i) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= text.size()) return -1;
        const auto b = static_cast<unsigned char>(text[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) return {b0, 1};
    if ((b0 & 0xE0) == 0xC0 && cont(1) >= 0) return {char32_t((b0 & 0x1F) << 6 | cont(1)), 2};
    if ((b0 & 0xF0) == 0xE0 && cont(1) >= 0 && cont(2) >= 0)
        return {char32_t((b0 & 0x0F) << 12 | cont(1) << 6 | cont(2)), 3};
    if ((b0 & 0xF8) == 0xF0 && cont(1) >= 0 && cont(2) >= 0 && cont(3) >= 0)
        return {char32_t((b0 & 0x07) << 18 | cont(1) << 12 | cont(2) << 6 | cont(3)), 4};
    return {0xFFFD, 1};
}

// The characters str.strip() removes.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || (c >= 0x1C && c <= 0x20) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

std::string_view trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto [c, n] = decode_utf8(text, begin);
        if (!is_unicode_space(c)) break;
        begin += n;
    }
    // The last non-space character ends the text; walk forward to find it.
    std::size_t end = begin;
    for (std::size_t i = begin; i < text.size();) {
        const auto [c, n] = decode_utf8(text, i);
        i += n;
        if (!is_unicode_space(c)) end = i;
    }
    return text.substr(begin, end - begin);
}

bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether getrgb answers four components for this specifier: an "rgba(" form, or a
// "#" form with exactly 4 or 8 hexadecimal digits.
bool specifier_has_alpha(std::string_view specifier) {
    std::string text(trim_unicode(specifier));
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (text.size() >= 5 && text.starts_with("rgba(")) return true;
    if (text.size() > 1 && text.front() == '#') {
        std::size_t digits = 0;
        for (std::size_t i = 1; i < text.size(); ++i)
            if (is_hex_digit(text[i])) ++digits;
        return digits == 4 || digits == 8;
    }
    return false;
}

bind::PyResult<bind::Ref> int_tuple(const std::int32_t* values, std::size_t n) {
    auto tuple = bind::checked(PyTuple_New(static_cast<Py_ssize_t>(n)));
    if (!tuple) return bind::raised();
    for (std::size_t i = 0; i < n; ++i) {
        auto item = bind::checked(PyLong_FromLong(values[i]));
        if (!item) return bind::raised();
        PyTuple_SetItem(tuple->get(), static_cast<Py_ssize_t>(i), item->release());
    }
    return tuple;
}

bind::PyResult<bind::Ref> getrgb(std::string color) {
    auto parsed = color::parse_color_str_unclamped(color);
    if (!parsed) return map_error(std::move(parsed).error()).raise();
    const std::int32_t values[4] = {parsed->r, parsed->g, parsed->b, parsed->a};
    return int_tuple(values, specifier_has_alpha(color) ? 4 : 3);
}

bind::PyResult<bind::Ref> getcolor(std::string color, std::string mode) {
    auto parsed = color::parse_color_str_unclamped(color);
    if (!parsed) return map_error(std::move(parsed).error()).raise();
    auto value = color::getcolor(parsed->r, parsed->g, parsed->b, parsed->a, mode);
    if (!value) return map_error(std::move(value).error()).raise();
    if (value->kind == color::ModeColor::Kind::Single) return bind::checked(PyLong_FromLong(value->values[0]));
    return int_tuple(value->values.data(), value->size());
}

const bind::AddFunctions color_functions{
    bind::function<&getrgb>("getrgb", "color"),
    bind::function<&getcolor>("getcolor", "color, mode"),
};

}  // namespace
}  // namespace vellum_py
