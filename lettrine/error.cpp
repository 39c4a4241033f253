/*
 * Turns a FontError into text. A table indexed by the variant number gives each kind its fixed
 * text and says whether a message follows; carries_message reads that flag, and display appends
 * the message with optional padding. The table order must match the Kind numbering, since each
 * lookup casts the kind straight to an index.
 */
#include "lettrine/error.hpp"

#include <array>

namespace lettrine::error {

namespace {

struct VariantText {
    std::string_view text;  // the whole text, or the prefix before the message
    bool with_message;
};

// Indexed by variant number.
constexpr std::array<VariantText, FontError::kVariantCount> kTexts{{
    {"Invalid TrueType font: ", true},
    {"TrueType locations table is missing", false},
    {"Invalid font table: ", true},
    {"Array allocation size too large", false},
    {"Rasterizer buffer overflow", false},
    {"Invalid glyph outline: ", true},
    {"TrueType bytecode execution too long", false},
    {"Could not allocate TrueType execution context", false},
    {"TrueType bytecode code range overflow", false},
    {"TrueType bytecode bad argument", false},
    {"TrueType bytecode stack overflow", false},
    {"TrueType bytecode has too few arguments", false},
    {"TrueType bytecode division by zero", false},
    {"TrueType bytecode DEBUG opcode", false},
    {"TrueType bytecode ENDF outside execution stream", false},
    {"Invalid TrueType bytecode opcode", false},
    {"TrueType definition in glyph bytecode", false},
    {"CFF Type2 operand stack overflow", false},
    {"CFF Type2 has too few arguments", false},
    {"CFF DICT stack underflow", false},
    {"Invalid TrueType bytecode point reference", false},
    {"Cannot render glyph: ", true},
    {"Unimplemented feature: ", true},
    {"Invalid argument: ", true},
    {"Invalid file format: ", true},
    {"Unknown file format: ", true},
    {"Missing embedded bitmap", false},
    {"Invalid glyph composite", false},
    {"Invalid pixel size", false},
    {"BDF stream is missing STARTFONT", false},
    {"SFNT stream has no table records", false},
    {"PCF stream has no table records", false},
    {"BDF glyph bitmap is too large", false},
    {"BDF font header is corrupted", false},
    {"BDF font glyphs are corrupted", false},
    {"BDF glyph is missing BBX field", false},
    {"BDF glyph is missing ENCODING field", false},
    {"BDF header is missing FONT field", false},
    {"BDF header is missing FONTBOUNDINGBOX field", false},
    {"BDF header is missing SIZE field", false},
    {"BDF glyph is missing STARTCHAR field", false},
}};

}  // namespace

bool FontError::carries_message(Kind kind) noexcept {
    return kTexts[static_cast<std::size_t>(kind)].with_message;
}

std::string FontError::display(std::size_t width, Align align, char fill) const {
    const VariantText& v = kTexts[static_cast<std::size_t>(kind_)];
    std::string out(v.text);
    if (!v.with_message) return out;
    // Width counts characters, as a formatter's string padding does.
    std::size_t chars = 0;
    // Counts UTF-8 code points by skipping continuation bytes (10xxxxxx). For example, "é" stored
    // as 0xC3 0xA9 adds 1, not 2.
    for (unsigned char c : message_) chars += (c & 0xC0) != 0x80;
    // A message already at least width characters long gets no padding, and width 0 never pads.
    const std::size_t pad = width > chars ? width - chars : 0;
    // Left keeps before at 0, so all padding follows the message. Center puts the smaller half
    // first: width 10 and a 3-character message give pad 7, with 3 fill characters before and 4
    // after.
    std::size_t before = 0;
    if (align == Align::Right) before = pad;
    if (align == Align::Center) before = pad / 2;
    out.append(before, fill);
    out += message_;
    // before never exceeds pad, so this subtraction cannot wrap.
    out.append(pad - before, fill);
    return out;
}

}  // namespace lettrine::error
