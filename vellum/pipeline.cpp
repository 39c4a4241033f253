#include "vellum/pipeline.hpp"

namespace vellum::pipeline {

PipelineOp::PipelineOp() : payload(Root{}) {}
PipelineOp::PipelineOp(const PipelineOp&) = default;
PipelineOp::PipelineOp(PipelineOp&&) noexcept = default;
PipelineOp& PipelineOp::operator=(const PipelineOp&) = default;
PipelineOp& PipelineOp::operator=(PipelineOp&&) noexcept = default;
PipelineOp::~PipelineOp() = default;

namespace {

struct KindInfo {
    std::string_view key;
    bool mode_preserving;
};

// One row per tag, 0 to 80.
constexpr std::array<KindInfo, OP_KIND_COUNT> KINDS = {{
    {"Resize", true},          {"Crop", true},          {"Rotate", true},
    {"Transpose", true},       {"Thumbnail", true},     {"Reduce", true},
    {"Convert", false},        {"RemapPalette", false}, {"Filter3x3", true},
    {"Filter5x5", true},       {"GaussianBlur", true},  {"BoxBlur", true},
    {"BoxBlur", true},         {"MedianFilter", true},  {"MaxFilter", true},
    {"MinFilter", true},       {"RankFilter", true},    {"Autocontrast", true},
    {"Equalize", false},       {"Invert", true},        {"Flip", true},
    {"Mirror", true},          {"Posterize", true},     {"Solarize", true},
    {"Grayscale", false},      {"Colorize", false},     {"Contain", true},
    {"Cover", true},           {"Fit", true},           {"Pad", true},
    {"Scale", true},           {"Expand", true},        {"CropBorder", true},
    {"Add", true},             {"Subtract", true},      {"Multiply", true},
    {"Screen", true},          {"Darker", true},        {"Lighter", true},
    {"Difference", true},      {"Overlay", true},       {"HardLight", true},
    {"SoftLight", true},       {"AddModulo", true},     {"SubtractModulo", true},
    {"LogicalAnd", true},      {"LogicalOr", true},     {"LogicalXor", true},
    {"Constant", false},       {"Offset", true},        {"Duplicate", true},
    {"InvertChops", true},     {"Brightness", true},    {"Contrast", true},
    {"ColorSaturation", true}, {"Sharpness", true},     {"EffectSpread", true},
    {"Paste", true},           {"AlphaComposite", false}, {"Merge", false},
    {"BlendModule", false},    {"CompositeModule", false}, {"Eval", true},
    {"EffectNoise", false},    {"Color3DLut", false},   {"Transform", false},
    {"PutPixel", true},        {"PutData", true},       {"PutAlpha", false},
    {"PutAlphaData", false},   {"ExtractBand", false},  {"DrawLine", true},
    {"DrawRectangle", true},   {"DrawRoundedRect", true}, {"DrawEllipse", true},
    {"DrawCircle", true},      {"DrawPolygon", true},   {"DrawArc", true},
    {"DrawChord", true},       {"DrawPieslice", true},  {"DrawPoint", true},
}};

constexpr std::array<std::string_view, 11> CONVERT_NAMES = {
    "L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "P", "1",
};

}  // namespace

PixelMode from_name(std::string_view name) noexcept {
    struct Entry {
        std::string_view name;
        PixelMode mode;
    };
    static constexpr Entry TABLE[] = {
        {"L", PixelMode::L},       {"LA", PixelMode::LA},       {"RGB", PixelMode::RGB},
        {"RGBA", PixelMode::RGBA}, {"RGBa", PixelMode::RGBA},   {"RGBX", PixelMode::RGBA},
        {"P", PixelMode::P},       {"PA", PixelMode::PA},       {"CMYK", PixelMode::CMYK},
        {"1", PixelMode::One},     {"YCbCr", PixelMode::YCbCr}, {"HSV", PixelMode::HSV},
        {"I", PixelMode::I},       {"F", PixelMode::F},
    };
    for (const Entry& e : TABLE)
        if (e.name == name) return e.mode;
    return PixelMode::Other;
}

std::uint32_t bytes_per_pixel(PixelMode mode) noexcept {
    static constexpr std::uint32_t BPP[] = {1, 2, 3, 4, 1, 2, 4, 1, 3, 3, 4, 4};
    const auto i = static_cast<std::uint32_t>(mode);
    return i < std::size(BPP) ? BPP[i] : 0;
}

std::string_view convert_mode_name(ConvertMode mode) noexcept {
    const auto i = static_cast<std::size_t>(mode);
    return i < CONVERT_NAMES.size() ? CONVERT_NAMES[i] : std::string_view{};
}

std::optional<ConvertMode> convert_mode_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < CONVERT_NAMES.size(); ++i)
        if (CONVERT_NAMES[i] == name) return static_cast<ConvertMode>(i);
    return std::nullopt;
}

std::string_view variant_key(OpKind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    return i < KINDS.size() ? KINDS[i].key : std::string_view{};
}

bool is_mode_preserving(OpKind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    return i < KINDS.size() && KINDS[i].mode_preserving;
}

}  // namespace vellum::pipeline
