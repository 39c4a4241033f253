// The streaming encoders of planes with one block per component and MCU (grey, CMYK, 4:4:4)
// and of 4:2:2, whose MCU holds two luma blocks side by side.
#include <array>
#include <cstdlib>

#include "pictor/codecs/jpeg/encode/streaming.hpp"
#include "pictor/codecs/jpeg/encode/streaming_engine.hpp"

namespace pictor::codecs::jpeg::encode {

namespace {

using Bytes = std::vector<std::uint8_t>;
using streaming::Component;
using streaming::ScanLayout;

std::size_t blocks(std::size_t samples) noexcept { return (samples + 7) / 8; }

Component plane_component(std::span<const std::uint8_t> plane, std::size_t width, std::size_t height,
                          std::uint8_t h, std::uint8_t table_class, const QuantDivisors& divisors) {
    Component c;
    c.rows = streaming::whole_plane(plane, width, height);
    c.blocks_x = blocks(width);
    c.blocks_y = blocks(height);
    c.h = h;
    c.v = 1;
    c.table_class = table_class;
    c.divisors = &divisors;
    return c;
}

// YCbCr with luma factor h x 1; chroma planes of chroma_width x chroma_height.
std::expected<Bytes, error::CodecError> encode_ycbcr(std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb,
                                                     std::span<const std::uint8_t> cr, std::size_t width,
                                                     std::size_t height, std::size_t chroma_width,
                                                     std::size_t chroma_height, std::uint8_t h,
                                                     std::span<const QuantTable> tables, const QuantDivisors& luma,
                                                     const QuantDivisors& chroma, const JpegEncodeOptions& options,
                                                     std::size_t reserve_factor) {
    if (tables.size() < 2) std::abort();  // the front always passes both tables
    ScanLayout layout;
    layout.mcus_x = (width + 8U * h - 1) / (8U * h);
    layout.mcus_y = blocks(height);
    PICTOR_TRY_ASSIGN(layout.ri, streaming::restart_mcus(options.restart_interval, layout.mcus_x));
    layout.count = 3;
    layout.components[0] = plane_component(y, width, height, h, 0, luma);
    layout.components[1] = plane_component(cb, chroma_width, chroma_height, 1, 1, chroma);
    layout.components[2] = plane_component(cr, chroma_width, chroma_height, 1, 1, chroma);
    const std::array<marker::FrameComponent, 3> frame = {{{1, h, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}};
    const std::array<marker::ScanComponent, 3> scan = {{{1, 0, 0}, {2, 1, 1}, {3, 1, 1}}};
    streaming::HeaderSpec headers;
    headers.exif = &options.exif;
    headers.tables = tables.first(2);
    headers.width = static_cast<std::uint32_t>(width);
    headers.height = static_cast<std::uint32_t>(height);
    headers.frame = frame;
    headers.scan = scan;
    headers.huffman_classes = 2;
    headers.ri = layout.ri;
    return streaming::encode_file(headers, layout, streaming::reserve_size(reserve_factor * width, height, 1024));
}

}  // namespace

std::expected<Bytes, error::CodecError> encode_baseline_cmyk_block_row_streaming(
    std::span<const std::uint8_t> c, std::span<const std::uint8_t> m, std::span<const std::uint8_t> y,
    std::span<const std::uint8_t> k, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options) {
    ScanLayout layout;
    layout.mcus_x = blocks(width);
    layout.mcus_y = blocks(height);
    PICTOR_TRY_ASSIGN(layout.ri, streaming::restart_mcus(options.restart_interval, layout.mcus_x));
    layout.count = 4;
    const std::array<std::span<const std::uint8_t>, 4> planes = {c, m, y, k};
    for (std::size_t i = 0; i < 4; ++i) layout.components[i] = plane_component(planes[i], width, height, 1, 0, divisors);
    const std::array<marker::FrameComponent, 4> frame = {{{'C', 1, 1, 0}, {'M', 1, 1, 0}, {'Y', 1, 1, 0}, {'K', 1, 1, 0}}};
    const std::array<marker::ScanComponent, 4> scan = {{{'C', 0, 0}, {'M', 0, 0}, {'Y', 0, 0}, {'K', 0, 0}}};
    streaming::HeaderSpec headers;
    headers.adobe = true;
    headers.exif = &options.exif;
    headers.tables = std::span<const QuantTable>(&table, 1);
    headers.width = static_cast<std::uint32_t>(width);
    headers.height = static_cast<std::uint32_t>(height);
    headers.frame = frame;
    headers.scan = scan;
    headers.ri = layout.ri;
    return streaming::encode_file(headers, layout, streaming::reserve_size(2 * width, height, 512));
}

std::expected<Bytes, error::CodecError> encode_baseline_grayscale_block_row_streaming(
    std::span<const std::uint8_t> plane, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options) {
    ScanLayout layout;
    layout.mcus_x = blocks(width);
    layout.mcus_y = blocks(height);
    PICTOR_TRY_ASSIGN(layout.ri, streaming::restart_mcus(options.restart_interval, layout.mcus_x));
    layout.count = 1;
    layout.components[0] = plane_component(plane, width, height, 1, 0, divisors);
    const std::array<marker::FrameComponent, 1> frame = {{{1, 1, 1, 0}}};
    const std::array<marker::ScanComponent, 1> scan = {{{1, 0, 0}}};
    streaming::HeaderSpec headers;
    headers.exif = &options.exif;
    headers.tables = std::span<const QuantTable>(&table, 1);
    headers.width = static_cast<std::uint32_t>(width);
    headers.height = static_cast<std::uint32_t>(height);
    headers.frame = frame;
    headers.scan = scan;
    headers.ri = layout.ri;
    return streaming::encode_file(headers, layout, streaming::reserve_size(width, height, 512));
}

std::expected<Bytes, error::CodecError> encode_baseline_422_block_row_streaming(
    std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr,
    std::size_t width, std::size_t height, std::size_t chroma_width, std::size_t chroma_height,
    std::span<const QuantTable> tables, const QuantDivisors& luma, const QuantDivisors& chroma,
    const JpegEncodeOptions& options) {
    return encode_ycbcr(y, cb, cr, width, height, chroma_width, chroma_height, 2, tables, luma, chroma, options, 1);
}

std::expected<Bytes, error::CodecError> encode_baseline_444_block_row_streaming(
    std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr,
    std::size_t width, std::size_t height, std::span<const QuantTable> tables, const QuantDivisors& luma,
    const QuantDivisors& chroma, const JpegEncodeOptions& options) {
    return encode_ycbcr(y, cb, cr, width, height, width, height, 1, tables, luma, chroma, options, 2);
}

}  // namespace pictor::codecs::jpeg::encode
