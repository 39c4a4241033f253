// The options record of a JPEG save.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pictor::codecs::jpeg::encode {

// Chroma subsampling of an RGB image. Auto is 4:2:0: every decision compares the name.
enum class JpegSubsampling : std::uint8_t { Yuv444 = 0, Yuv422 = 1, Yuv420 = 2, Auto = 3 };

// "444", "422" or "420" (Auto).
std::string_view subsampling_name(JpegSubsampling s) noexcept;

// Value-initialised, it is the default record: every option absent, subsampling Auto.
struct JpegEncodeOptions {
    // The whole APP1 payload, written unchanged after the APP0/APP14 segment (at most 65533 bytes).
    std::optional<std::vector<std::uint8_t>> exif;
    // Restart interval in MCU rows; absent and 0 mean no restart markers.
    std::optional<std::uint32_t> restart_interval;
    // Absent means 75; 0 counts as 1 and values above 100 as 100 for the tables.
    std::optional<std::uint8_t> quality;
    // Only true selects a progressive file.
    std::optional<bool> progressive;
    // Only true selects optimised Huffman tables (baseline).
    std::optional<bool> optimize;
    JpegSubsampling subsampling = JpegSubsampling::Auto;

    friend bool operator==(const JpegEncodeOptions&, const JpegEncodeOptions&) = default;
};

}  // namespace pictor::codecs::jpeg::encode
