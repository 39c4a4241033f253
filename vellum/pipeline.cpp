/*
 * Maps between pixel mode names and PixelMode and ConvertMode values, and gives bytes per pixel
 * and the mode that putting alpha produces. Per-kind lookups read op_list::OP_ROWS, indexed by
 * OpKind. Tables indexed by enum value depend on the enums' order, and out-of-range values give an
 * empty name, zero or false. A default-made PipelineOp holds a Root payload.
 */
#include "vellum/pipeline.hpp"

namespace vellum::pipeline {

PipelineOp::PipelineOp() : payload(Root{}) {}
PipelineOp::PipelineOp(const PipelineOp&) = default;
PipelineOp::PipelineOp(PipelineOp&&) noexcept = default;
PipelineOp& PipelineOp::operator=(const PipelineOp&) = default;
PipelineOp& PipelineOp::operator=(PipelineOp&&) noexcept = default;
PipelineOp::~PipelineOp() = default;

namespace {

// The index is the ConvertMode value, so this order must match that enum. Both directions of the
// conversion read this one table.
constexpr std::array<std::string_view, 11> CONVERT_NAMES = {
    "L", "LA", "RGB", "RGBA", "CMYK", "YCbCr", "HSV", "I", "F", "P", "1",
};

}  // namespace

// Only exact, case-sensitive matches count. "RGBa" and "RGBX" both become RGBA, so pixel_mode_name
// cannot give them back. Unknown names become Other.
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

std::string_view pixel_mode_name(PixelMode mode) noexcept {
    // This is indexed by PixelMode value. Other, or anything past the table, gives an empty name.
    static constexpr std::string_view NAMES[] = {"L", "LA", "RGB", "RGBA", "P", "PA", "CMYK", "1", "YCbCr", "HSV", "I", "F"};
    const auto i = static_cast<std::uint32_t>(mode);
    return i < std::size(NAMES) ? NAMES[i] : std::string_view{};
}

// current is consulted only for an RGBA source, where an existing "RGBa" or "RGBX" is returned as
// given and still views the caller's storage. For example, RGB gives "RGBA", P gives "PA", and I,
// F, 1 or Other give nothing.
std::optional<std::string_view> put_alpha_mode(PixelMode source, std::optional<std::string_view> current) noexcept {
    switch (source) {
        case PixelMode::L:
        case PixelMode::LA: return "LA";
        case PixelMode::RGBA:
            if (current && (*current == "RGBa" || *current == "RGBX")) return current;
            return "RGBA";
        case PixelMode::RGB:
        case PixelMode::CMYK:
        case PixelMode::YCbCr:
        case PixelMode::HSV: return "RGBA";
        case PixelMode::P:
        case PixelMode::PA: return "PA";
        default: return std::nullopt;
    }
}

// Both put-alpha op kinds carry the source mode; any other op gives nothing.
std::optional<PixelMode> put_alpha_source(const PipelineOp& op) noexcept {
    if (const auto* a = op.get_if<PipelineOp::PutAlpha>()) return a->source_mode;
    if (const auto* a = op.get_if<PipelineOp::PutAlphaData>()) return a->source_mode;
    return std::nullopt;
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

// This is a linear search over the same table, the inverse of convert_mode_name.
std::optional<ConvertMode> convert_mode_from_name(std::string_view name) noexcept {
    for (std::size_t i = 0; i < CONVERT_NAMES.size(); ++i)
        if (CONVERT_NAMES[i] == name) return static_cast<ConvertMode>(i);
    return std::nullopt;
}

// OP_ROWS holds one row per OpKind, in enum order.
std::string_view variant_key(OpKind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    return i < op_list::OP_ROWS.size() ? op_list::OP_ROWS[i].key : std::string_view{};
}

// A kind past the table is treated as not mode-preserving.
bool is_mode_preserving(OpKind kind) noexcept {
    const auto i = static_cast<std::size_t>(kind);
    return i < op_list::OP_ROWS.size() && op_list::OP_ROWS[i].mode_preserving;
}

}  // namespace vellum::pipeline
