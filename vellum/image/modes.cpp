/*
 * Holds two name-keyed tables: the modes image constructors accept, each with its storage, raw
 * bytes per pixel, whether the name is kept and its 16-bit byte order, and the band names of every
 * mode name. All three lookups scan their table linearly for an exact name match; band_names
 * answers unknown names with an empty list and vellum_band_count with 4.
 */
#include "vellum/image/modes.hpp"

#include <array>

namespace vellum::image::modes {

namespace {

// A true flag marks modes whose storage alone does not name them, such as "HSV" and "YCbCr"
// sharing Rgb8 with "RGB". "I;16" and "I;16N" read as little-endian, the same as "I;16L".
constexpr std::array<RawMode, 18> RAW_MODES = {{
    {"1", Storage::Luma8, 0, true, Order16::None},
    {"L", Storage::Luma8, 1, false, Order16::None},
    {"P", Storage::Indexed, 1, false, Order16::None},
    {"LA", Storage::LumaA8, 2, false, Order16::None},
    {"PA", Storage::LumaA8, 2, true, Order16::None},
    {"RGB", Storage::Rgb8, 3, false, Order16::None},
    {"HSV", Storage::Rgb8, 3, true, Order16::None},
    {"YCbCr", Storage::Rgb8, 3, true, Order16::None},
    {"RGBA", Storage::Rgba8, 4, false, Order16::None},
    {"RGBa", Storage::Rgba8, 4, true, Order16::None},
    {"RGBX", Storage::Rgba8, 4, true, Order16::None},
    {"CMYK", Storage::Rgba8, 4, true, Order16::None},
    {"I", Storage::Rgba8, 4, true, Order16::None},
    {"F", Storage::Rgba8, 4, true, Order16::None},
    {"I;16", Storage::Luma16, 2, true, Order16::Little},
    {"I;16L", Storage::Luma16, 2, true, Order16::Little},
    {"I;16N", Storage::Luma16, 2, true, Order16::Little},
    {"I;16B", Storage::Luma16, 2, true, Order16::Big},
}};

struct Bands {
    std::string_view mode;
    std::array<std::string_view, 4> names;
    // How many leading entries of names are real; the rest stay empty views.
    std::uint32_t count;
};

// "LAB" and "La" have band names here but no entry in RAW_MODES.
constexpr std::array<Bands, 20> BANDS = {{
    {"1", {"1"}, 1},
    {"L", {"L"}, 1},
    {"P", {"P"}, 1},
    {"I", {"I"}, 1},
    {"F", {"F"}, 1},
    {"I;16", {"I"}, 1},
    {"I;16L", {"I"}, 1},
    {"I;16B", {"I"}, 1},
    {"I;16N", {"I"}, 1},
    {"LA", {"L", "A"}, 2},
    {"La", {"L", "a"}, 2},
    {"PA", {"P", "A"}, 2},
    {"RGB", {"R", "G", "B"}, 3},
    {"HSV", {"H", "S", "V"}, 3},
    {"LAB", {"L", "A", "B"}, 3},
    {"YCbCr", {"Y", "Cb", "Cr"}, 3},
    {"RGBA", {"R", "G", "B", "A"}, 4},
    {"RGBa", {"R", "G", "B", "a"}, 4},
    {"RGBX", {"R", "G", "B", "X"}, 4},
    {"CMYK", {"C", "M", "Y", "K"}, 4},
}};

}  // namespace

std::optional<RawMode> lookup_raw_mode(std::string_view name) noexcept {
    for (const RawMode& m : RAW_MODES)
        if (m.name == name) return m;
    return std::nullopt;
}

std::vector<std::string_view> band_names(std::string_view mode) noexcept {
    for (const Bands& b : BANDS)
        if (b.mode == mode) return {b.names.begin(), b.names.begin() + b.count};
    return {};
}

}  // namespace vellum::image::modes

namespace vellum::image {

std::uint32_t vellum_band_count(std::string_view mode) noexcept {
    for (const modes::Bands& b : modes::BANDS)
        if (b.mode == mode) return b.count;
    // Unknown names, such as "XYZ", count as 4 bands here, although band_names gives them none.
    return 4;
}

}  // namespace vellum::image
