// The one declaration of every pending-operation kind. `OpKind`, the kind table
// behind `variant_key` / `is_mode_preserving` (`KINDS`), the registry's key order
// (`REGISTRY_KEYS`) and the shader file of each key are all derived from the list
// below; the `static_assert`s at the end check that the derived tables agree, so a
// new kind is added by adding one row.
//
// Row: VELLUM_OP(Name, tag, "Key", mode_preserving, registry_index, "shader file")
//   Name            the `OpKind` enumerator (and the payload's name in `PipelineOp`)
//   tag             the kind's numeric tag; rows stand in tag order, 0 to 80
//   "Key"           the registry key; `BoxBlur` and `BoxBlurXY` share "BoxBlur"
//   mode_preserving whether the kind keeps the image's mode
//   registry_index  the key's place in the registry order (which differs from the
//                   tag order around "Color3DLut"); kinds sharing a key share it
//   "shader file"   empty for the usual name (the key in snake case plus ".wgsl",
//                   see `shader_file_name`), or the file that replaces it
//
// Tag 81 (`Root`) marks the root of an operation list and is not listed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// clang-format off
#define VELLUM_OP_LIST(VELLUM_OP)                                                         \
    VELLUM_OP(Resize,          0, "Resize",          true,   0, "resize_nearest.wgsl") \
    VELLUM_OP(Crop,            1, "Crop",            true,   1, "")                    \
    VELLUM_OP(Rotate,          2, "Rotate",          true,   2, "")                    \
    VELLUM_OP(Transpose,       3, "Transpose",       true,   3, "")                    \
    VELLUM_OP(Thumbnail,       4, "Thumbnail",       true,   4, "")                    \
    VELLUM_OP(Reduce,          5, "Reduce",          true,   5, "")                    \
    VELLUM_OP(Convert,         6, "Convert",         false,  6, "")                    \
    VELLUM_OP(RemapPalette,    7, "RemapPalette",    false,  7, "")                    \
    VELLUM_OP(Filter3x3,       8, "Filter3x3",       true,   8, "filter_3x3.wgsl")     \
    VELLUM_OP(Filter5x5,       9, "Filter5x5",       true,   9, "filter_5x5.wgsl")     \
    VELLUM_OP(GaussianBlur,   10, "GaussianBlur",    true,  10, "")                    \
    VELLUM_OP(BoxBlur,        11, "BoxBlur",         true,  11, "")                    \
    VELLUM_OP(BoxBlurXY,      12, "BoxBlur",         true,  11, "")                    \
    VELLUM_OP(MedianFilter,   13, "MedianFilter",    true,  12, "")                    \
    VELLUM_OP(MaxFilter,      14, "MaxFilter",       true,  13, "")                    \
    VELLUM_OP(MinFilter,      15, "MinFilter",       true,  14, "")                    \
    VELLUM_OP(RankFilter,     16, "RankFilter",      true,  15, "")                    \
    VELLUM_OP(Autocontrast,   17, "Autocontrast",    true,  16, "")                    \
    VELLUM_OP(Equalize,       18, "Equalize",        false, 17, "")                    \
    VELLUM_OP(Invert,         19, "Invert",          true,  18, "")                    \
    VELLUM_OP(Flip,           20, "Flip",            true,  19, "")                    \
    VELLUM_OP(Mirror,         21, "Mirror",          true,  20, "")                    \
    VELLUM_OP(Posterize,      22, "Posterize",       true,  21, "")                    \
    VELLUM_OP(Solarize,       23, "Solarize",        true,  22, "")                    \
    VELLUM_OP(Grayscale,      24, "Grayscale",       false, 23, "")                    \
    VELLUM_OP(Colorize,       25, "Colorize",        false, 24, "")                    \
    VELLUM_OP(Contain,        26, "Contain",         true,  25, "")                    \
    VELLUM_OP(Cover,          27, "Cover",           true,  26, "")                    \
    VELLUM_OP(Fit,            28, "Fit",             true,  27, "")                    \
    VELLUM_OP(Pad,            29, "Pad",             true,  28, "")                    \
    VELLUM_OP(Scale,          30, "Scale",           true,  29, "")                    \
    VELLUM_OP(Expand,         31, "Expand",          true,  30, "")                    \
    VELLUM_OP(CropBorder,     32, "CropBorder",      true,  31, "")                    \
    VELLUM_OP(Add,            33, "Add",             true,  32, "")                    \
    VELLUM_OP(Subtract,       34, "Subtract",        true,  33, "")                    \
    VELLUM_OP(Multiply,       35, "Multiply",        true,  34, "")                    \
    VELLUM_OP(Screen,         36, "Screen",          true,  35, "")                    \
    VELLUM_OP(Darker,         37, "Darker",          true,  36, "")                    \
    VELLUM_OP(Lighter,        38, "Lighter",         true,  37, "")                    \
    VELLUM_OP(Difference,     39, "Difference",      true,  38, "")                    \
    VELLUM_OP(Overlay,        40, "Overlay",         true,  39, "")                    \
    VELLUM_OP(HardLight,      41, "HardLight",       true,  40, "")                    \
    VELLUM_OP(SoftLight,      42, "SoftLight",       true,  41, "")                    \
    VELLUM_OP(AddModulo,      43, "AddModulo",       true,  42, "")                    \
    VELLUM_OP(SubtractModulo, 44, "SubtractModulo",  true,  43, "")                    \
    VELLUM_OP(LogicalAnd,     45, "LogicalAnd",      true,  44, "")                    \
    VELLUM_OP(LogicalOr,      46, "LogicalOr",       true,  45, "")                    \
    VELLUM_OP(LogicalXor,     47, "LogicalXor",      true,  46, "")                    \
    VELLUM_OP(Constant,       48, "Constant",        false, 47, "")                    \
    VELLUM_OP(Offset,         49, "Offset",          true,  48, "")                    \
    VELLUM_OP(Duplicate,      50, "Duplicate",       true,  49, "")                    \
    VELLUM_OP(InvertChops,    51, "InvertChops",     true,  50, "")                    \
    VELLUM_OP(Brightness,     52, "Brightness",      true,  51, "")                    \
    VELLUM_OP(Contrast,       53, "Contrast",        true,  52, "")                    \
    VELLUM_OP(ColorSaturation,54, "ColorSaturation", true,  53, "")                    \
    VELLUM_OP(Sharpness,      55, "Sharpness",       true,  54, "")                    \
    VELLUM_OP(EffectSpread,   56, "EffectSpread",    true,  55, "")                    \
    VELLUM_OP(Paste,          57, "Paste",           true,  56, "")                    \
    VELLUM_OP(AlphaComposite, 58, "AlphaComposite",  false, 57, "")                    \
    VELLUM_OP(Merge,          59, "Merge",           false, 58, "")                    \
    VELLUM_OP(BlendModule,    60, "BlendModule",     false, 59, "")                    \
    VELLUM_OP(CompositeModule,61, "CompositeModule", false, 60, "")                    \
    VELLUM_OP(Eval,           62, "Eval",            true,  61, "")                    \
    VELLUM_OP(EffectNoise,    63, "EffectNoise",     false, 62, "")                    \
    VELLUM_OP(Color3DLut,     64, "Color3DLut",      false, 66, "color_3dlut.wgsl")    \
    VELLUM_OP(Transform,      65, "Transform",       false, 63, "")                    \
    VELLUM_OP(PutPixel,       66, "PutPixel",        true,  64, "")                    \
    VELLUM_OP(PutData,        67, "PutData",         true,  65, "")                    \
    VELLUM_OP(PutAlpha,       68, "PutAlpha",        false, 67, "")                    \
    VELLUM_OP(PutAlphaData,   69, "PutAlphaData",    false, 68, "")                    \
    VELLUM_OP(ExtractBand,    70, "ExtractBand",     false, 69, "")                    \
    VELLUM_OP(DrawLine,       71, "DrawLine",        true,  70, "draw.wgsl")           \
    VELLUM_OP(DrawRectangle,  72, "DrawRectangle",   true,  71, "draw.wgsl")           \
    VELLUM_OP(DrawRoundedRect,73, "DrawRoundedRect", true,  72, "draw.wgsl")           \
    VELLUM_OP(DrawEllipse,    74, "DrawEllipse",     true,  73, "draw.wgsl")           \
    VELLUM_OP(DrawCircle,     75, "DrawCircle",      true,  74, "draw.wgsl")           \
    VELLUM_OP(DrawPolygon,    76, "DrawPolygon",     true,  75, "draw.wgsl")           \
    VELLUM_OP(DrawArc,        77, "DrawArc",         true,  76, "draw.wgsl")           \
    VELLUM_OP(DrawChord,      78, "DrawChord",       true,  77, "draw.wgsl")           \
    VELLUM_OP(DrawPieslice,   79, "DrawPieslice",    true,  78, "draw.wgsl")           \
    VELLUM_OP(DrawPoint,      80, "DrawPoint",       true,  79, "draw.wgsl")
// clang-format on

namespace vellum::pipeline {

// The operation kinds; the numeric value is the tag. `Root` (81) marks the root of
// an operation list and is never a real operation.
#define VELLUM_OP_ENUMERATOR(name, tag, key, preserving, reg, shader) name = tag,
// clang-format off
enum class OpKind : std::uint8_t {
    VELLUM_OP_LIST(VELLUM_OP_ENUMERATOR)
    Root = 81,
};
// clang-format on
#undef VELLUM_OP_ENUMERATOR

}  // namespace vellum::pipeline

namespace vellum::pipeline::op_list {

// A shader file name held in place, so the derived names are compile-time data.
struct ShaderFileName {
    std::array<char, 40> text{};
    std::size_t size = 0;
    constexpr std::string_view view() const noexcept { return {text.data(), size}; }
};

// The usual shader file of a key: the key in lower case with an underscore before
// each capital that follows a lower-case letter or a digit, then ".wgsl"
// ("RemapPalette" -> "remap_palette.wgsl"); `replacement` instead when not empty.
consteval ShaderFileName shader_file_name(std::string_view key, std::string_view replacement) {
    ShaderFileName out;
    auto put = [&](char c) {
        if (out.size == out.text.size()) throw "shader file name too long";
        out.text[out.size++] = c;
    };
    if (!replacement.empty()) {
        for (char c : replacement) put(c);
        return out;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        const char c = key[i];
        const bool upper = c >= 'A' && c <= 'Z';
        if (upper && i > 0) {
            const char p = key[i - 1];
            if ((p >= 'a' && p <= 'z') || (p >= '0' && p <= '9')) put('_');
        }
        put(upper ? static_cast<char>(c - 'A' + 'a') : c);
    }
    for (char c : std::string_view(".wgsl")) put(c);
    return out;
}

// One row of the list, as data.
struct OpRow {
    std::string_view name;  // the enumerator's name
    std::uint8_t tag;
    std::string_view key;
    bool mode_preserving;
    std::size_t registry_index;
    ShaderFileName shader_file;
};

inline constexpr std::size_t OP_KIND_COUNT = 81;       // real kinds, tags 0 to 80
inline constexpr std::size_t REGISTRY_KEY_COUNT = 80;  // distinct keys
static_assert(static_cast<std::size_t>(OpKind::Root) == OP_KIND_COUNT);

#define VELLUM_OP_ROW(name, tag, key, preserving, reg, shader) \
    OpRow{#name, tag, key, preserving, reg, shader_file_name(key, shader)},
inline constexpr std::array<OpRow, OP_KIND_COUNT> OP_ROWS = {{VELLUM_OP_LIST(VELLUM_OP_ROW)}};
#undef VELLUM_OP_ROW

// Whether a list of rows is one consistent declaration: tags 0, 1, 2, ... in order;
// every registry index below `key_count` used, and used by several rows only when
// they share the key (and its shader); no key under two indices. Takes any span of
// rows so a build test can show that a broken list is refused.
template <std::size_t N>
consteval bool rows_are_consistent(const std::array<OpRow, N>& rows, std::size_t key_count) {
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].tag != i) return false;
        if (rows[i].registry_index >= key_count || rows[i].key.empty()) return false;
        for (std::size_t j = 0; j < i; ++j) {
            const bool same_index = rows[i].registry_index == rows[j].registry_index;
            const bool same_key = rows[i].key == rows[j].key;
            if (same_index != same_key) return false;
            if (same_key && rows[i].shader_file.view() != rows[j].shader_file.view()) return false;
        }
    }
    for (std::size_t k = 0; k < key_count; ++k) {
        bool used = false;
        for (const OpRow& r : rows) used = used || r.registry_index == k;
        if (!used) return false;
    }
    return true;
}

static_assert(rows_are_consistent(OP_ROWS, REGISTRY_KEY_COUNT),
              "the operation list must run through tags 0..80 in order and give each of the 80 "
              "registry keys exactly one registry index");

// The registry's keys in registry order.
inline constexpr std::array<std::string_view, REGISTRY_KEY_COUNT> REGISTRY_KEYS = [] {
    std::array<std::string_view, REGISTRY_KEY_COUNT> keys{};
    for (const OpRow& r : OP_ROWS) keys[r.registry_index] = r.key;
    return keys;
}();

// The row index of a key (the first kind that has it), or OP_KIND_COUNT.
constexpr std::size_t row_of_key(std::string_view key) noexcept {
    for (std::size_t i = 0; i < OP_KIND_COUNT; ++i)
        if (OP_ROWS[i].key == key) return i;
    return OP_KIND_COUNT;
}

constexpr bool is_registry_key(std::string_view key) noexcept { return row_of_key(key) < OP_KIND_COUNT; }

}  // namespace vellum::pipeline::op_list

namespace vellum::pipeline {
using op_list::OP_KIND_COUNT;
}  // namespace vellum::pipeline
