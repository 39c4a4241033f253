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

Channels classify(Family f, DynamicTag variant, const ModeText& mode) {
    if (variant == DynamicTag::ImageLuma16) {
        if (f == Rotate && (!mode || i16_family(*mode))) return 2;
        return std::nullopt;
    }
    const VariantTable* t = table_of(variant);
    if (!t) return std::nullopt;
    for (std::size_t col = 0; col < t->mode_count; ++col) {
        // Column 0 is the absent mode; an empty mode text is not "absent".
        const bool match = col == 0 ? !mode : (mode && *mode == t->modes[col]);
        if (!match) continue;
        const char cell = t->cells[f][col];
        if (cell == '.') return std::nullopt;
        return static_cast<std::size_t>(cell - '0');
    }
    return std::nullopt;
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
