// What the streaming encoders share: they code the baseline scan straight from sample rows,
// one MCU row at a time, without whole-image coefficient planes. Within an MCU row each
// component's blocks are fetched, transformed and quantised eight at a time, then the MCUs are
// coded block by block with the raw block coder, straight into the scan's bits. Blocks, edges, predictors and restarts follow
// the general coder exactly, so the scan is the same byte for byte.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/jpeg/encode/marker.hpp"
#include "pictor/codecs/jpeg/encode/quant.hpp"

namespace pictor::codecs::jpeg::encode::streaming {

// Where a component's samples are: rows first_row..last_row of its plane, `width` samples
// each. Rows below last_row repeat it and columns right of width - 1 repeat that column.
struct SampleRows {
    const std::uint8_t* data = nullptr;  // row first_row
    std::size_t stride = 0;
    std::size_t width = 0;
    std::size_t first_row = 0;
    std::size_t last_row = 0;
};

// Rows of a whole plane of width x height.
SampleRows whole_plane(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height);

struct Component {
    SampleRows rows;
    // The blocks that hold samples; the MCU's other blocks of this component are coded absent.
    std::size_t blocks_x = 0;
    std::size_t blocks_y = 0;
    std::uint8_t h = 1;
    std::uint8_t v = 1;
    std::uint8_t table_class = 0;  // 0 luminance, 1 chrominance tables
    const QuantDivisors* divisors = nullptr;
};

struct ScanLayout {
    std::array<Component, 4> components{};
    std::size_t count = 0;
    std::size_t mcus_x = 0;
    std::size_t mcus_y = 0;
    std::uint32_t ri = 0;  // restart interval in MCUs, 0 for none
};

// Appends the coded scan to `out` and finishes it (padded with 1-bits). `before_row`, when
// set, runs before MCU row r is read and may point the components' rows at fresh samples.
void encode_scan(std::vector<std::uint8_t>& out, ScanLayout& layout,
                 const std::function<void(std::size_t, ScanLayout&)>& before_row);

// The restart option (MCU rows) in MCUs for mcus_x MCUs a row: 0 when absent or 0;
// Parameter "JPEG restart interval exceeds 65535 MCUs" above 65535.
std::expected<std::uint32_t, error::CodecError> restart_mcus(std::optional<std::uint32_t> rows,
                                                             std::uint64_t mcus_x);

struct HeaderFields {
    bool adobe = false;  // Adobe APP14 (CMYK) instead of JFIF APP0
    const std::optional<std::vector<std::uint8_t>>* exif = nullptr;
    std::span<const QuantTable> tables;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::span<const marker::FrameComponent> frame;
    std::span<const marker::ScanComponent> scan;
    std::size_t huffman_classes = 1;  // 1: luminance tables only; 2: both
    std::uint32_t ri = 0;
};

// SOI through SOS, in the general path's order and bytes; the EXIF error is returned.
std::expected<void, error::CodecError> write_headers(std::vector<std::uint8_t>& out, const HeaderFields& headers);

// The whole file: headers, the scan of `layout` and EOI, in a vector reserved to `reserve`
// bytes.
std::expected<std::vector<std::uint8_t>, error::CodecError> encode_file(
    const HeaderFields& headers, ScanLayout& layout, std::size_t reserve,
    const std::function<void(std::size_t, ScanLayout&)>& before_row = {});

// a * b + c, at most 4 GiB: the capacity to reserve for the output.
std::size_t reserve_size(std::size_t a, std::size_t b, std::size_t c) noexcept;

}  // namespace pictor::codecs::jpeg::encode::streaming
