// The streaming encoders of planes with one block per component and MCU (grey, CMYK, 4:4:4)
// and of 4:2:2, whose MCU holds two luma blocks side by side.
#include <algorithm>
#include <array>
#include <cstdlib>

#include "pictor/codecs/jpeg/encode/streaming.hpp"
#include "pictor/codecs/jpeg/encode/streaming_engine.hpp"
#include "pictor/codecs/jpeg/kernels/cmyk_split.hpp"
#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"

namespace pictor::codecs::jpeg::encode {

namespace {

using Bytes = std::vector<std::uint8_t>;
using streaming::Component;
using streaming::ScanLayout;

// Rounds up to whole 8-sample blocks; for example, 17 samples give 3 blocks.
std::size_t blocks(std::size_t samples) noexcept { return (samples + 7) / 8; }

// A component that reads a whole plane, with vertical factor 1. Only a pointer to divisors is
// kept, so the divisors must stay alive while the layout is used.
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

// Sample rows of one MCU row (8 image rows, the last repeated below the image) made from
// interleaved pixels: `convert(y, rows)` fills row i of every buffer from image row y.
class RowBuffers {
public:
    // One 8-row buffer is allocated per entry of widths, and a buffer's row stride is its own
    // width. fill holds at most four row pointers.
    RowBuffers(std::size_t height, std::span<const std::size_t> widths) : height_(height) {
        for (const std::size_t w : widths) buffers_.emplace_back(8 * w), widths_.push_back(w);
    }
    template <class Convert>
    void fill(std::size_t r, ScanLayout& layout, Convert&& convert) {
        for (std::size_t i = 0; i < 8; ++i) {
            std::array<std::uint8_t*, 4> rows{};
            for (std::size_t c = 0; c < buffers_.size(); ++c) rows[c] = buffers_[c].data() + i * widths_[c];
            // Rows below the image repeat the last row. For example, height 20 and r 2 convert
            // rows 16..19, then row 19 four more times.
            convert(std::min(8 * r + i, height_ - 1), rows);
        }
        for (std::size_t c = 0; c < buffers_.size(); ++c) {
            // The buffer, its width twice (row width and stride) and the image rows 8r..8r+7 it
            // stands for.
            layout.components[c].rows = {buffers_[c].data(), widths_[c], widths_[c], 8 * r, 8 * r + 7};
        }
    }

private:
    std::size_t height_;
    std::vector<std::vector<std::uint8_t>> buffers_;
    std::vector<std::size_t> widths_;
};

// YCbCr with luma factor h x 1; chroma planes of chroma_width x chroma_height, or, when `rgb`
// is not empty, rows converted from it as the scan reaches them.
std::expected<Bytes, error::CodecError> encode_ycbcr(std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb,
                                                     std::span<const std::uint8_t> cr, std::span<const std::uint8_t> rgb,
                                                     std::size_t width, std::size_t height, std::size_t chroma_width,
                                                     std::size_t chroma_height, std::uint8_t h,
                                                     std::span<const QuantTable> tables, const QuantDivisors& luma,
                                                     const QuantDivisors& chroma, const JpegEncodeOptions& options,
                                                     std::size_t reserve_factor) {
    // Two quantisation tables are needed: index 0 for luma and index 1 for chroma.
    if (tables.size() < 2) std::abort();  // the front always passes both tables
    ScanLayout layout;
    // A luma MCU is 8h pixels wide and 8 high (v is 1). For example, width 100 with h 2 gives 7
    // MCU columns.
    layout.mcus_x = (width + 8U * h - 1) / (8U * h);
    layout.mcus_y = blocks(height);
    // The restart option is turned into an MCU count, which can fail; the error is returned before
    // any output is made.
    PICTOR_TRY_ASSIGN(layout.ri, streaming::restart_mcus(options.restart_interval, layout.mcus_x));
    layout.count = 3;
    // Plane input: components read the planes directly. Luma has factor h and table class 0;
    // chroma has factor 1 and table class 1.
    if (rgb.empty()) {
        layout.components[0] = plane_component(y, width, height, h, 0, luma);
        layout.components[1] = plane_component(cb, chroma_width, chroma_height, 1, 1, chroma);
        layout.components[2] = plane_component(cr, chroma_width, chroma_height, 1, 1, chroma);
    } else {
        // The RGB input must hold height rows of 3 * width bytes. Division is used instead of
        // multiplication so the test cannot overflow.
        if (width == 0 || height == 0 || rgb.size() / 3 / width < height) std::abort();  // caller's bug
        // Rows are left empty here and supplied per MCU row by RowBuffers; Cr then reuses Cb's
        // settings.
        layout.components[0] = {{}, blocks(width), blocks(height), h, 1, 0, &luma};
        layout.components[1] = {{}, blocks(chroma_width), blocks(chroma_height), 1, 1, 1, &chroma};
        layout.components[2] = layout.components[1];
    }
    // The frame gives component 1 factors h by 1 and quantisation table 0, and gives components 2
    // and 3 factors 1 by 1 and table 1. The scan pairs them with Huffman tables 0 and 1 in the
    // same way.
    const std::array<marker::FrameComponent, 3> frame = {{{1, h, 1, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}};
    const std::array<marker::ScanComponent, 3> scan = {{{1, 0, 0}, {2, 1, 1}, {3, 1, 1}}};
    streaming::HeaderFields headers;
    headers.exif = &options.exif;
    // Only two quantisation tables are written, even if more are passed.
    headers.tables = tables.first(2);
    headers.width = static_cast<std::uint32_t>(width);
    headers.height = static_cast<std::uint32_t>(height);
    headers.frame = frame;
    headers.scan = scan;
    // Two Huffman table sets are used, luma and chroma; the grey and CMYK paths leave this field
    // at its default.
    headers.huffman_classes = 2;
    headers.ri = layout.ri;
    // The reserve scales with reserve_factor, which the callers pass as 1 for 4:2:2 and 2 for
    // 4:4:4.
    const std::size_t reserve = streaming::reserve_size(reserve_factor * width, height, 1024);
    if (rgb.empty()) return streaming::encode_file(headers, layout, reserve);
    const std::array<std::size_t, 3> widths = {width, chroma_width, chroma_width};
    RowBuffers buffers(height, widths);
    // Runs for each MCU row r, converting that row's eight image rows into the buffers before they
    // are coded.
    return streaming::encode_file(headers, layout, reserve, [&](std::size_t r, ScanLayout& l) {
        buffers.fill(r, l, [&](std::size_t row, const std::array<std::uint8_t*, 4>& out) {
            // RGB is 3 bytes per pixel, so image row `row` starts at 3 * row * width.
            const std::uint8_t* pixels = rgb.data() + 3 * row * width;
            if (h == 1) {
                kernels::rgb_to_ycbcr_row(pixels, width, out[0], out[1], out[2]);
                return;
            }
            // 4:2:2 conversion writes chroma_width chroma samples per row. The callers use 8 *
            // ceil(width / 16), so width 100 gives 56 samples, one chroma block per 16-pixel MCU.
            kernels::rgb_to_ycbcr_422_row(pixels, width, out[0], out[1], out[2], chroma_width);
        });
    });
}

}  // namespace

namespace {

// CMYK from four inverted planes or, when `pixels` is not empty, from the interleaved pixels
// inverted row by row as the scan reaches them.
std::expected<Bytes, error::CodecError> encode_cmyk(std::span<const std::span<const std::uint8_t>, 4> planes,
                                                    std::span<const std::uint8_t> pixels, std::size_t width,
                                                    std::size_t height, const QuantTable& table,
                                                    const QuantDivisors& divisors, const JpegEncodeOptions& options) {
    // Every CMYK component is 1 by 1, so an MCU is one block of each, and all four share table
    // class 0.
    ScanLayout layout;
    layout.mcus_x = blocks(width);
    layout.mcus_y = blocks(height);
    PICTOR_TRY_ASSIGN(layout.ri, streaming::restart_mcus(options.restart_interval, layout.mcus_x));
    layout.count = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        if (pixels.empty()) {
            layout.components[i] = plane_component(planes[i], width, height, 1, 0, divisors);
        } else {
            // With pixel input the rows are filled per MCU row, as in the YCbCr path; all four
            // components share the same divisors.
            layout.components[i] = {{}, blocks(width), blocks(height), 1, 1, 0, &divisors};
        }
    }
    // The components are identified by the letters C, M, Y and K, all with factors 1 by 1 and
    // table 0.
    const std::array<marker::FrameComponent, 4> frame = {{{'C', 1, 1, 0}, {'M', 1, 1, 0}, {'Y', 1, 1, 0}, {'K', 1, 1, 0}}};
    const std::array<marker::ScanComponent, 4> scan = {{{'C', 0, 0}, {'M', 0, 0}, {'Y', 0, 0}, {'K', 0, 0}}};
    streaming::HeaderFields headers;
    // This path is the only one here that sets adobe.
    headers.adobe = true;
    headers.exif = &options.exif;
    headers.tables = std::span<const QuantTable>(&table, 1);
    headers.width = static_cast<std::uint32_t>(width);
    headers.height = static_cast<std::uint32_t>(height);
    headers.frame = frame;
    headers.scan = scan;
    headers.ri = layout.ri;
    // This reserve is computed before the pixel path's size check.
    const std::size_t reserve = streaming::reserve_size(2 * width, height, 512);
    if (pixels.empty()) return streaming::encode_file(headers, layout, reserve);
    // The interleaved input must hold height rows of 4 * width bytes.
    if (width == 0 || height == 0 || pixels.size() / 4 / width < height) std::abort();  // caller's bug
    const std::array<std::size_t, 4> widths = {width, width, width, width};
    RowBuffers buffers(height, widths);
    return streaming::encode_file(headers, layout, reserve, [&](std::size_t r, ScanLayout& l) {
        buffers.fill(r, l, [&](std::size_t row, const std::array<std::uint8_t*, 4>& out) {
            // Each pixel row is split and inverted straight into the four component buffers.
            kernels::split_inverted_cmyk_row(pixels.data() + 4 * row * width, width, out[0], out[1], out[2], out[3]);
        });
    });
}

}  // namespace

std::expected<Bytes, error::CodecError> encode_baseline_cmyk_block_row_streaming(
    std::span<const std::uint8_t> c, std::span<const std::uint8_t> m, std::span<const std::uint8_t> y,
    std::span<const std::uint8_t> k, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options) {
    // Plane input: the empty pixel span selects the plane path in encode_cmyk.
    const std::array<std::span<const std::uint8_t>, 4> planes = {c, m, y, k};
    return encode_cmyk(planes, {}, width, height, table, divisors, options);
}

std::expected<Bytes, error::CodecError> encode_baseline_cmyk_block_row_streaming_from_pixels(
    std::span<const std::uint8_t> cmyk, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options) {
    // Empty planes are never read, because the non-empty pixel span selects the row conversion
    // path.
    const std::array<std::span<const std::uint8_t>, 4> none{};
    return encode_cmyk(none, cmyk, width, height, table, divisors, options);
}

std::expected<Bytes, error::CodecError> encode_baseline_422_block_row_streaming_from_rgb(
    std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height, std::span<const QuantTable> tables,
    const QuantDivisors& luma, const QuantDivisors& chroma, const JpegEncodeOptions& options) {
    // For 4:2:2, chroma is rounded up to whole 16-pixel MCUs and keeps the full height, and luma
    // factor h is 2.
    return encode_ycbcr({}, {}, {}, rgb, width, height, 8 * ((width + 15) / 16), height, 2, tables, luma, chroma,
                        options, 1);
}

std::expected<Bytes, error::CodecError> encode_baseline_444_block_row_streaming_from_rgb(
    std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height, std::span<const QuantTable> tables,
    const QuantDivisors& luma, const QuantDivisors& chroma, const JpegEncodeOptions& options) {
    // For 4:4:4, chroma is full size and h is 1; reserve factor 2 allows for the larger amount of
    // chroma.
    return encode_ycbcr({}, {}, {}, rgb, width, height, width, height, 1, tables, luma, chroma, options, 2);
}

std::expected<Bytes, error::CodecError> encode_baseline_grayscale_block_row_streaming(
    std::span<const std::uint8_t> plane, std::size_t width, std::size_t height, const QuantTable& table,
    const QuantDivisors& divisors, const JpegEncodeOptions& options) {
    ScanLayout layout;
    layout.mcus_x = blocks(width);
    layout.mcus_y = blocks(height);
    // Grey uses one component with id 1, factors 1 by 1 and table 0, so there is one block per
    // MCU.
    PICTOR_TRY_ASSIGN(layout.ri, streaming::restart_mcus(options.restart_interval, layout.mcus_x));
    layout.count = 1;
    layout.components[0] = plane_component(plane, width, height, 1, 0, divisors);
    const std::array<marker::FrameComponent, 1> frame = {{{1, 1, 1, 0}}};
    const std::array<marker::ScanComponent, 1> scan = {{{1, 0, 0}}};
    streaming::HeaderFields headers;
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
    // The plane form of 4:2:2: the caller supplies chroma_width and chroma_height.
    return encode_ycbcr(y, cb, cr, {}, width, height, chroma_width, chroma_height, 2, tables, luma, chroma, options, 1);
}

std::expected<Bytes, error::CodecError> encode_baseline_444_block_row_streaming(
    std::span<const std::uint8_t> y, std::span<const std::uint8_t> cb, std::span<const std::uint8_t> cr,
    std::size_t width, std::size_t height, std::span<const QuantTable> tables, const QuantDivisors& luma,
    const QuantDivisors& chroma, const JpegEncodeOptions& options) {
    // The plane form of 4:4:4: the chroma planes are the same size as luma.
    return encode_ycbcr(y, cb, cr, {}, width, height, width, height, 1, tables, luma, chroma, options, 2);
}

}  // namespace pictor::codecs::jpeg::encode
