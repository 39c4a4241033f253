// Type 42 fonts: a PostScript dictionary carrying a whole TrueType font as
// hexadecimal strings in its sfnts array. The strings are joined into SFNT
// bytes, opened as any TrueType face, and the face is relabelled with the
// dictionary's kind, names and FontInfo.
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/readers.hpp"
#include "lettrine/font/type1_text.hpp"
#include "lettrine/utf8.hpp"

#include <string_view>

namespace lettrine::font {

using error::FontError;
using error::FontResult;

namespace {

// The value of one hex digit in either case, or -1; callers skip a -1, so spaces and line breaks
// inside a string are ignored.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Reads the clear text of the dictionary and requires a "%!" start, valid UTF-8 and FontType 42.
// It then takes the text between the first '[' after the exact key sfnts and the first ']' after
// it, and joins the hex strings found there into one byte vector.
std::optional<std::vector<std::uint8_t>> type42_sfnt_data(std::span<const std::uint8_t> file) {
    const auto clear = type1_clear_text(file);
    if (!clear || clear->size() < 2 || (*clear)[0] != '%' || (*clear)[1] != '!' || !utf8::is_valid(*clear)) {
        return std::nullopt;
    }
    const std::string_view text(reinterpret_cast<const char*>(clear->data()), clear->size());
    if (type1_i32_value(text, "FontType") != 42) return std::nullopt;
    auto tail = type1_exact_key_tail(text, "sfnts");
    if (!tail) return std::nullopt;
    const std::size_t open = tail->find('[');
    if (open == std::string_view::npos) return std::nullopt;
    const std::size_t close = tail->find(']', open);
    if (close == std::string_view::npos) return std::nullopt;
    // The brackets themselves are left out; text between strings is not hex and is skipped by the
    // loop below.
    const std::string_view array = tail->substr(open + 1, close - open - 1);

    std::vector<std::uint8_t> out;
    bool in_string = false;
    int high = -1;  // a high nibble waiting for its low one
    for (char c : array) {
        // A new string starts without a half byte, so an odd digit count cannot spill into the
        // next string.
        if (c == '<') {
            in_string = true;
            high = -1;
        } else if (c == '>') {
            // A string with an odd number of digits ends with its last digit as a high nibble:
            // <ABC> gives the bytes AB C0.
            if (in_string && high >= 0) out.push_back(static_cast<std::uint8_t>(high << 4));
            in_string = false;
            high = -1;
        } else if (in_string) {
            const int v = hex_value(c);
            if (v < 0) continue;
            if (high < 0) {
                high = v;
            } else {
                out.push_back(static_cast<std::uint8_t>(high << 4 | v));
                high = -1;
            }
        }
    }
    // A string left open at ']' or an array with no digits at all yields no data.
    if (in_string || out.empty()) return std::nullopt;
    return out;
}

// Reads the dictionary's names and italic angle before the dictionary is moved into the font;
// moving it first would leave those reads on a null pointer.
void relabel_as_type42(Font& font, std::shared_ptr<const Type1Face> dictionary) {
    font.kind = FaceKind::Type42;
    font.family_name = dictionary->metadata.family_name;
    font.style_name = dictionary->metadata.weight;
    font.italic = dictionary->metadata.italic_angle != 0;
    // The autohint globals take the italic flag, so they are built again once italic has been set
    // from the dictionary.
    font.autohint_globals = std::make_shared<const autohint::globals::FaceGlobals>(font.font_data, font.italic);
    font.type1 = std::move(dictionary);
}

// Parses the metadata before extracting sfnts, so a bad dictionary reports its metadata error
// first. The embedded SFNT is then opened as face 0 and the result is relabelled.
FontResult<Font> type42_face(std::span<const std::uint8_t> data, float char_size) {
    const auto clear = type1_clear_text(data);
    if (!clear || clear->size() < 2 || (*clear)[0] != '%' || (*clear)[1] != '!') {
        return error::invalid_truetype_font("missing Type 42 dictionary");
    }
    auto meta = parse_type1_metadata(*clear);
    if (!meta) return std::unexpected(meta.error());
    auto sfnt = type42_sfnt_data(data);
    if (!sfnt) return error::invalid_truetype_font("missing Type 42 sfnts data");
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*sfnt));
    auto font = Font::truetype_face_with_load_mode_and_design_coords(std::move(bytes), 0, 0, nullptr, false, char_size);
    if (!font) {
        // A TrueType error from the embedded bytes becomes an invalid-format error for the Type 42
        // file; any other error is passed on unchanged.
        if (font.error().kind() == FontError::Kind::InvalidTrueTypeFont) {
            return std::unexpected(FontError(FontError::Kind::InvalidFileFormat, "invalid Type42 embedded sfnt"));
        }
        return std::unexpected(font.error());
    }
    auto dictionary = std::make_shared<Type1Face>();
    dictionary->metadata = std::move(*meta);
    // FontInfo is derived from the metadata after it has been moved into the dictionary, so it
    // reads the stored copy.
    dictionary->font_info = type1_font_info_from_metadata(dictionary->metadata);
    relabel_as_type42(*font, std::move(dictionary));
    return font;
}

}  // namespace lettrine::font
