#include "vellum/compute/pool_simd/ops/adapters/layouts.hpp"

#include <array>

namespace vellum::compute::pool_simd::ops::adapters {

namespace {

enum Family : std::size_t {
    Byte,
    FilterByte,
    Copy,
    IdentityCopy,
    Chops,
    Invert,
    Brightness,
    Point,
    Autocontrast,
    Draw,
    Pad,
    Grayscale,
    Rotate,
    FAMILY_COUNT
};

// One storage variant: its mode columns (the empty text stands for an absent
// mode) and, per family, one character per column: the channel count, or '.'
// for a refusal. A mode missing from the columns is refused by every family.
struct VariantTable {
    std::array<std::string_view, 7> modes;
    std::size_t mode_count;
    std::array<std::string_view, FAMILY_COUNT> cells;
};

constexpr VariantTable LUMA8 = {{"", "1", "L", "P"},
                                4,
                                {
                                    "1.1.",  // byte
                                    "111.",  // filter byte
                                    "1111",  // copy
                                    "1111",  // identity copy
                                    "1111",  // chops
                                    "1111",  // invert
                                    "1.1.",  // brightness
                                    "1111",  // point
                                    "1.1.",  // autocontrast
                                    "1111",  // draw
                                    "1111",  // pad
                                    "1.1.",  // grayscale
                                    "1111",  // rotate
                                }};

constexpr VariantTable LUMA_A8 = {{"", "LA", "PA"},
                                  3,
                                  {
                                      "22.",  // byte
                                      "222",  // filter byte
                                      "222",  // copy
                                      "222",  // identity copy
                                      "222",  // chops
                                      "222",  // invert
                                      "22.",  // brightness
                                      "22.",  // point
                                      "...",  // autocontrast
                                      "222",  // draw
                                      "222",  // pad
                                      "22.",  // grayscale
                                      "222",  // rotate
                                  }};

constexpr VariantTable RGB8 = {{"", "RGB", "HSV", "YCbCr", "RGBA"},
                               5,
                               {
                                   "33...",  // byte
                                   "3333.",  // filter byte
                                   "3333.",  // copy
                                   "3333.",  // identity copy
                                   "3333.",  // chops
                                   "33...",  // invert
                                   "3333.",  // brightness
                                   "3333.",  // point
                                   "33...",  // autocontrast
                                   "33333",  // draw (an "RGBA" mode over 3 bytes is drawn as 3 bytes)
                                   "3333.",  // pad
                                   "33...",  // grayscale
                                   "33...",  // rotate
                               }};

constexpr VariantTable RGBA8 = {{"", "RGBA", "RGBa", "RGBX", "CMYK", "I", "F"},
                                7,
                                {
                                    "4444...",  // byte
                                    "44444..",  // filter byte
                                    "4444444",  // copy
                                    "444.444",  // identity copy
                                    "44444..",  // chops
                                    "44..4..",  // invert
                                    "44..4..",  // brightness
                                    "44..4..",  // point
                                    ".......",  // autocontrast
                                    "4444444",  // draw
                                    "44..444",  // pad
                                    "44.4...",  // grayscale
                                    "4444444",  // rotate
                                }};

// The classifiers with more than a channel count, in the same column order as
// the tables above. Enhance cells read "channels/changed"; bilinear cells
// "channels/alpha index" or "channels/-" without alpha; fit and reduce cells the
// channel count then 'a' (alpha) or 'p' (plain). An empty cell refuses.
enum RichFamily : std::size_t { Enhance, Bilinear, Fit, Reduce, RICH_COUNT };
using RichRow = std::array<std::string_view, 7>;
struct RichTable {
    std::array<RichRow, RICH_COUNT> cells;
};

constexpr RichTable LUMA8_RICH = {{{
    {"1/1", "", "1/1", ""},     // enhance
    {"1/-", "", "1/-", ""},     // bilinear
    {"1p", "1p", "1p", "1p"},   // fit
    {"1p", "", "1p", ""},       // reduce
}}};
constexpr RichTable LUMA_A8_RICH = {{{
    {"2/1", "2/1", ""},     // enhance
    {"2/1", "2/1", ""},     // bilinear
    {"2a", "2a", "2p"},     // fit
    {"2a", "2a", ""},       // reduce
}}};
constexpr RichTable RGB8_RICH = {{{
    {"3/3", "3/3", "", "", ""},          // enhance
    {"3/-", "3/-", "3/-", "3/-", ""},    // bilinear
    {"3p", "3p", "", "", ""},            // fit
    {"3p", "3p", "3p", "3p", ""},        // reduce
}}};
constexpr RichTable RGBA8_RICH = {{{
    {"4/3", "4/3", "", "", "4/4", "", ""},    // enhance
    {"4/3", "4/3", "", "", "4/-", "", ""},    // bilinear
    {"4a", "4a", "4p", "4p", "4p", "", ""},   // fit
    {"4a", "4a", "", "", "4p", "", ""},       // reduce
}}};

bool i16_family(std::string_view m) { return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N"; }

const VariantTable* table_of(DynamicTag variant) {
    switch (variant) {
        case DynamicTag::ImageLuma8: return &LUMA8;
        case DynamicTag::ImageLumaA8: return &LUMA_A8;
        case DynamicTag::ImageRgb8: return &RGB8;
        case DynamicTag::ImageRgba8: return &RGBA8;
        default: return nullptr;
    }
}

// The column of `mode` in a variant's table, or none (a mode missing from it).
std::optional<std::size_t> column_of(const VariantTable& t, const ModeText& mode) {
    for (std::size_t col = 0; col < t.mode_count; ++col) {
        // Column 0 is the absent mode; an empty mode text is not "absent".
        if (col == 0 ? !mode : (mode && *mode == t.modes[col])) return col;
    }
    return std::nullopt;
}

// The non-empty cell of a structured classifier, or none.
std::optional<std::string_view> rich_cell(RichFamily f, DynamicTag variant, const ModeText& mode) {
    const VariantTable* t = nullptr;
    const RichTable* r = nullptr;
    switch (variant) {
        case DynamicTag::ImageLuma8: t = &LUMA8, r = &LUMA8_RICH; break;
        case DynamicTag::ImageLumaA8: t = &LUMA_A8, r = &LUMA_A8_RICH; break;
        case DynamicTag::ImageRgb8: t = &RGB8, r = &RGB8_RICH; break;
        case DynamicTag::ImageRgba8: t = &RGBA8, r = &RGBA8_RICH; break;
        default: return std::nullopt;
    }
    const auto col = column_of(*t, mode);
    if (!col || r->cells[f][*col].empty()) return std::nullopt;
    return r->cells[f][*col];
}

std::size_t digit(char c) { return static_cast<std::size_t>(c - '0'); }

std::optional<AlphaLayout> alpha_layout(RichFamily f, DynamicTag variant, const ModeText& mode) {
    const auto cell = rich_cell(f, variant, mode);
    if (!cell) return std::nullopt;
    return AlphaLayout{digit((*cell)[0]), (*cell)[1] == 'a'};
}

Channels classify(Family f, DynamicTag variant, const ModeText& mode) {
    if (variant == DynamicTag::ImageLuma16) {
        if (f == Rotate && (!mode || i16_family(*mode))) return 2;
        return std::nullopt;
    }
    const VariantTable* t = table_of(variant);
    if (!t) return std::nullopt;
    const auto col = column_of(*t, mode);
    if (!col || t->cells[f][*col] == '.') return std::nullopt;
    return digit(t->cells[f][*col]);
}

std::optional<DynamicTag> kind_variant(std::uint8_t kind) {
    switch (kind) {
        case 0: return DynamicTag::ImageLuma8;
        case 1: return DynamicTag::ImageLumaA8;
        case 2: return DynamicTag::ImageRgb8;
        case 3: return DynamicTag::ImageRgba8;
        default: return std::nullopt;
    }
}

Channels classify_shape(Family f, std::uint8_t kind, const ModeText& mode) {
    if (kind == 4 && f == Rotate) return classify(f, DynamicTag::ImageLuma16, mode);
    const auto v = kind_variant(kind);
    return v ? classify(f, *v, mode) : std::nullopt;
}

}  // namespace

Channels native_byte_layout(DynamicTag v, const ModeText& m) { return classify(Byte, v, m); }
Channels native_filter_byte_layout(DynamicTag v, const ModeText& m) { return classify(FilterByte, v, m); }
Channels native_copy_layout(DynamicTag v, const ModeText& m) { return classify(Copy, v, m); }
Channels native_chops_layout(DynamicTag v, const ModeText& m) { return classify(Chops, v, m); }
Channels native_invert_layout(DynamicTag v, const ModeText& m) { return classify(Invert, v, m); }
Channels native_brightness_layout(DynamicTag v, const ModeText& m) { return classify(Brightness, v, m); }
Channels native_point_channels(DynamicTag v, const ModeText& m) { return classify(Point, v, m); }
Channels native_autocontrast_layout(DynamicTag v, const ModeText& m) { return classify(Autocontrast, v, m); }
Channels native_draw_layout(DynamicTag v, const ModeText& m) { return classify(Draw, v, m); }
Channels native_pad_channels_for_image(DynamicTag v, const ModeText& m) { return classify(Pad, v, m); }
Channels native_grayscale_layout(DynamicTag v, const ModeText& m) { return classify(Grayscale, v, m); }
Channels native_rotate_layout(DynamicTag v, const ModeText& m) { return classify(Rotate, v, m); }

std::optional<EnhanceLayout> native_enhance_layout(DynamicTag v, const ModeText& m) {
    const auto cell = rich_cell(Enhance, v, m);
    if (!cell) return std::nullopt;
    return EnhanceLayout{digit((*cell)[0]), digit((*cell)[2])};
}

std::optional<BilinearLayout> native_affine_bilinear_layout(DynamicTag v, const ModeText& m) {
    const auto cell = rich_cell(Bilinear, v, m);
    if (!cell) return std::nullopt;
    return BilinearLayout{digit((*cell)[0]),
                          (*cell)[2] == '-' ? std::nullopt : std::optional<std::size_t>(digit((*cell)[2]))};
}

std::optional<AlphaLayout> native_fit_layout_for_image(DynamicTag v, const ModeText& m) {
    return alpha_layout(Fit, v, m);
}

std::optional<AlphaLayout> native_reduce_layout(DynamicTag v, const ModeText& m) { return alpha_layout(Reduce, v, m); }

NativeConvertLayout native_convert_layout(DynamicTag v, pipeline::ConvertMode t, const ModeText& m) {
    using pipeline::ConvertMode;
    NativeConvertLayout out;
    switch (t) {
        case ConvertMode::L: out.target_channels = 1; break;
        case ConvertMode::LA: out.target_channels = 2; break;
        case ConvertMode::RGB:
        case ConvertMode::YCbCr:
        case ConvertMode::HSV: out.target_channels = 3; break;
        case ConvertMode::RGBA:
        case ConvertMode::CMYK:
        case ConvertMode::I:
        case ConvertMode::F: out.target_channels = 4; break;
        default: return out;  // "P" and "1": no vector conversion
    }
    const auto source = native_byte_layout(v, m);
    if (!source) return out;
    out.source_channels = *source;
    out.grey_source = *source < 3;
    out.rgbx_source = m && *m == "RGBX";
    out.luma_target = t == ConvertMode::L || t == ConvertMode::LA;
    out.cmyk_target = t == ConvertMode::CMYK;
    out.hsv_target = t == ConvertMode::HSV;
    out.ycbcr_target = t == ConvertMode::YCbCr;
    out.i_target = t == ConvertMode::I;
    out.f_target = t == ConvertMode::F ? 1 : 0;
    return out;
}

bool native_convert_luma16_supported(const DynamicImage& image, pipeline::ConvertMode t, const ModeText& m) {
    return static_cast<std::uint8_t>(t) <= static_cast<std::uint8_t>(pipeline::ConvertMode::CMYK) && m &&
           i16_family(*m) && image.tag() == DynamicTag::ImageLuma16 && image.width() != 0 && image.height() != 0;
}

bool has_valid_luma16_copy_bytes(const DynamicImage& image, const ModeText& mode) {
    if (image.tag() != DynamicTag::ImageLuma16 || (mode && !i16_family(*mode))) return false;
    // Both factors are below 2^32, so the product is exact and below 2^63.
    const std::uint64_t pixels = std::uint64_t{image.width()} * image.height();
    return image.as_bytes().size() / image.bytes_per_sample() == pixels;
}

Channels shape_channels(std::uint8_t kind) {
    if (kind <= 3) return std::size_t{kind} + 1;
    return std::nullopt;
}
Channels shape_native_byte_channels(std::uint8_t k, const ModeText& m) { return classify_shape(Byte, k, m); }
bool shape_native_filter_byte_channels(std::uint8_t k, const ModeText& m) {
    return classify_shape(FilterByte, k, m).has_value();
}
Channels shape_native_copy_channels(std::uint8_t k, const ModeText& m) { return classify_shape(Copy, k, m); }
Channels shape_native_identity_copy_channels(std::uint8_t k, const ModeText& m) {
    return classify_shape(IdentityCopy, k, m);
}
Channels shape_native_chops_channels(std::uint8_t k, const ModeText& m) { return classify_shape(Chops, k, m); }
Channels shape_draw_channels(std::uint8_t k, const ModeText& m) { return classify_shape(Draw, k, m); }
Channels native_pad_channels_for_shape(std::uint8_t k, const ModeText& m) { return classify_shape(Pad, k, m); }
Channels shape_native_rotate_channels(std::uint8_t k, const ModeText& m) { return classify_shape(Rotate, k, m); }

Channels logical_byte_channels(std::string_view m) {
    if (m == "1" || m == "P" || m == "L") return 1;
    if (m == "LA" || m == "PA") return 2;
    if (m == "RGB" || m == "HSV" || m == "YCbCr") return 3;
    if (m == "RGBA" || m == "CMYK" || m == "RGBa" || m == "RGBX") return 4;
    return std::nullopt;
}

Channels native_module_blend_mode_channels(std::string_view m) {
    if (m == "L") return 1;
    if (m == "LA") return 2;
    if (m == "RGB" || m == "HSV" || m == "YCbCr") return 3;
    if (m == "RGBA" || m == "CMYK" || m == "RGBa" || m == "RGBX") return 4;
    return std::nullopt;
}

}  // namespace vellum::compute::pool_simd::ops::adapters
