// The two argument records every outline-font text call takes: the options
// (target mode, anchor, stroke, ink, start and the shaping options this
// system refuses) and the text itself, given as a string or as bytes read
// as Latin-1.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace vellum::font {

struct ImageFontTextOptions {
    std::optional<std::pair<double, double>> start;  // pen start in pixels; absent is (0, 0)
    std::optional<std::int64_t> ink;                 // packed colour in the low 32 bits (byte 0 red)
    std::optional<std::string> mode;                 // "1" monochrome, "RGBA" colour, else grey
    std::optional<std::string> direction;            // refused when given
    std::optional<std::vector<std::string>> features;  // refused when given
    std::optional<std::string> language;             // refused when given
    std::optional<std::string> anchor;               // two letters
    float stroke_width = 0.0f;
    bool embedded_color = false;
    bool features_invalid = false;  // a features argument that was not a list of texts
    bool stroke_filled = false;
    bool draw_call = false;      // selects the drawing calls' anchor-length message
    bool start_invalid = false;  // a start argument that was not a pair of numbers
    bool has_args = false;
    bool has_kwargs = false;

    // The mask is four bytes a pixel: mode "RGBA", or colour glyphs asked
    // for without a stroke.
    bool uses_color_mask() const noexcept {
        return (mode && *mode == "RGBA") || (embedded_color && stroke_width == 0.0f);
    }
    ImageFontTextOptions clone() const { return *this; }
};

// Every byte b of a byte text is the character U+00b.
std::string latin1_to_utf8(const std::vector<std::uint8_t>& bytes);

struct ImageFontTextInput {
    std::variant<std::string, std::vector<std::uint8_t>> value;  // Str (UTF-8) or Bytes

    std::string into_text() && {
        if (auto* s = std::get_if<std::string>(&value)) return std::move(*s);
        return latin1_to_utf8(std::get<std::vector<std::uint8_t>>(value));
    }
};

}  // namespace vellum::font
