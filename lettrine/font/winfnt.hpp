// Windows FNT raster fonts (versions 2 and 3): the header a face keeps, and
// the only sizes such a face accepts.
#pragma once

#include "lettrine/font/size_metrics.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace lettrine::font {

// Every header field in file order; the version 3 fields are 0 in a
// version 2 header.
struct WinFntHeader {
    std::uint16_t version = 0;
    std::uint32_t file_size = 0;
    std::array<std::uint8_t, 60> copyright{};
    std::uint16_t file_type = 0;
    std::uint16_t nominal_point_size = 0;
    std::uint16_t vertical_resolution = 0;
    std::uint16_t horizontal_resolution = 0;
    std::uint16_t ascent = 0;
    std::uint16_t internal_leading = 0;
    std::uint16_t external_leading = 0;
    std::uint8_t italic = 0;
    std::uint8_t underline = 0;
    std::uint8_t strike_out = 0;
    std::uint16_t weight = 0;
    std::uint8_t charset = 0;
    std::uint16_t pixel_width = 0;
    std::uint16_t pixel_height = 0;
    std::uint8_t pitch_and_family = 0;
    std::uint16_t avg_width = 0;
    std::uint16_t max_width = 0;
    std::uint8_t first_char = 0;
    std::uint8_t last_char = 0;
    std::uint8_t default_char = 0;
    std::uint8_t break_char = 0;
    std::uint16_t bytes_per_row = 0;
    std::uint32_t device_offset = 0;
    std::uint32_t face_name_offset = 0;
    std::uint32_t bits_pointer = 0;
    std::uint32_t bits_offset = 0;
    std::uint8_t reserved = 0;
    std::uint32_t flags = 0;
    std::uint16_t a_space = 0;
    std::uint16_t b_space = 0;
    std::uint16_t c_space = 0;
    std::uint32_t color_table_offset = 0;
    std::array<std::uint8_t, 16> reserved1{};
    friend bool operator==(const WinFntHeader&, const WinFntHeader&) = default;
};

inline constexpr std::size_t kWinFntV2HeaderSize = 118;
inline constexpr std::size_t kWinFntV3HeaderSize = 148;

// The header fields of a buffer holding at least 118 bytes (148 for
// version 3); no field is checked.
WinFntHeader read_winfnt_header(std::span<const std::uint8_t> data);

// A size request on a Windows FNT face: only the face's own pixel size is
// accepted (outcome 1 otherwise), and bounding-box, cell and scale
// requests are not supported (outcome 3).
RequestedSize winfnt_size_for_request(const SizeRequest& request, const WinFntHeader& header);

}  // namespace lettrine::font
