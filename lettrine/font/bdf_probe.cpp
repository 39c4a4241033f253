/*
 * Picks out the keyword a BDF probe looks at and tests it against a fixed list. first_bdf_keyword
 * splits the text at line feeds, skips each line's leading white space as decoded by
 * utf8::decode_at and white_space::is_white_space, and returns the run up to the next white-space
 * code point as a view into `text`. is_bdf_probe_keyword then compares that view exactly, case
 * included, against fourteen keywords.
 */
#include "lettrine/font/bdf_probe.hpp"

#include "lettrine/utf8.hpp"
#include "lettrine/white_space.hpp"

#include <array>

namespace lettrine::font {

namespace {

// The length of the white-space code point at `at`, or 0.
int white_space_at(std::string_view s, std::size_t at) {
    auto d = utf8::decode_at(s, at);
    return d && white_space::is_white_space(d->code_point) ? d->length : 0;
}

}  // namespace

std::optional<std::string_view> first_bdf_keyword(std::string_view text) {
    std::size_t line_start = 0;
    // `<=` lets empty text still be read as one empty line; the break further down ends the loop.
    while (line_start <= text.size()) {
        std::size_t end = text.find('\n', line_start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(line_start, end - line_start);
        std::size_t at = 0;
        while (at < line.size()) {
            const int n = white_space_at(line, at);
            if (n == 0) break;
            at += static_cast<std::size_t>(n);
        }
        if (at < line.size()) {
            std::size_t stop = at;
            while (stop < line.size() && white_space_at(line, stop) == 0) {
                auto d = utf8::decode_at(line, stop);
                // A byte that does not decode is taken alone, so the scan always moves forward;
                // e.g. "  BBX 8 16" yields "BBX".
                stop += d ? static_cast<std::size_t>(d->length) : 1;
            }
            return line.substr(at, stop - at);
        }
        if (end == text.size()) break;
        line_start = end + 1;
    }
    return std::nullopt;
}

bool is_bdf_probe_keyword(std::string_view keyword) noexcept {
    static constexpr std::array<std::string_view, 14> kKeywords{
        "BBX",     "FONT",    "SIZE",    "CHARS",    "SWIDTH",    "DWIDTH",    "BITMAP",
        "COMMENT", "ENDCHAR", "ENDFONT", "ENCODING", "STARTFONT", "STARTCHAR", "FONTBOUNDINGBOX"};
    for (std::string_view k : kKeywords) {
        if (k == keyword) return true;
    }
    return false;
}

}  // namespace lettrine::font
