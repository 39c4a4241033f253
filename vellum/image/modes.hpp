// The mode tables of image creation and raw bytes: which modes the constructors
// know, the storage that carries each, its raw bytes per pixel and whether the mode
// name is stored in the image; band names and band counts of every mode name.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vellum::image::modes {

// Storage that carries a mode (the 8-bit and 16-bit layouts used, plus the palette
// index state).
enum class Storage : std::uint8_t { Luma8, LumaA8, Rgb8, Rgba8, Luma16, Indexed };

// Raw byte order of a 16-bit mode.
enum class Order16 : std::uint8_t { None, Little, Big };

struct RawMode {
    std::string_view name;
    Storage storage;
    std::uint32_t raw_bytes_per_pixel;  // 0 for "1" (bit-packed)
    bool name_stored;                   // the image keeps the name as its explicit mode
    Order16 order16;
};

// The entry of a mode the constructors know ("1", "L", "P", "LA", "PA", "RGB", "HSV",
// "YCbCr", "RGBA", "RGBa", "RGBX", "CMYK", "I", "F", "I;16", "I;16L", "I;16N",
// "I;16B"); nothing for any other name ("LAB" and "La" included).
std::optional<RawMode> lookup_raw_mode(std::string_view name) noexcept;

// Band names of a mode name; empty for names it does not know.
std::vector<std::string_view> band_names(std::string_view mode) noexcept;

}  // namespace vellum::image::modes

namespace vellum::image {

// Number of bands of a mode name: 1, 2 or 3 for the known one-, two- and three-band
// names, 4 for every other name (unknown names included).
std::uint32_t vellum_band_count(std::string_view mode) noexcept;

}  // namespace vellum::image
