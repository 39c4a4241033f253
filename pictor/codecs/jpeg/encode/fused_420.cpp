// The fused 4:2:0 encoder: from RGB pixels it converts one MCU row (16 image rows) at a time
// into row buffers and codes it before touching the next, so neither colour planes nor
// coefficient planes of the whole image exist; from prepared planes it reads them in place.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "pictor/codecs/jpeg/encode/streaming.hpp"
#include "pictor/codecs/jpeg/encode/streaming_engine.hpp"
#include "pictor/codecs/jpeg/kernels/rgb_to_ycbcr.hpp"

namespace pictor::codecs::jpeg::encode {

namespace {

using Bytes = std::vector<std::uint8_t>;
using streaming::ScanLayout;

// One MCU row of samples converted from RGB: 16 luma rows of 16 * M samples and 8 rows of
// 8 * M for each chroma component. Columns past the image repeat its last pixel.
class RgbRows {
public:
    RgbRows(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height, std::size_t mcus_x)
        : rgb_(rgb), width_(width), height_(height), mcus_x_(mcus_x), luma_(16 * 16 * mcus_x),
          cb_(8 * 8 * mcus_x), cr_(8 * 8 * mcus_x) {
        if (width == 0 || height == 0 || rgb.size() / 3 / width < height) std::abort();  // caller's bug
    }

    // Converts MCU row r and points the three components at it.
    void convert(std::size_t r, ScanLayout& layout) {
        const std::size_t luma_width = 16 * mcus_x_, chroma_width = 8 * mcus_x_;
        const std::size_t whole = width_ / 16;  // MCUs whose 16 columns lie inside the image
        for (std::size_t p = 0; p < 8; ++p) {
            // Rows below the image repeat the last one; at an even height the chroma rows below
            // the image thus come from that row alone.
            const std::size_t a = std::min(16 * r + 2 * p, height_ - 1), b = std::min(a + 1, height_ - 1);
            const std::uint8_t* row_a = rgb_.data() + 3 * a * width_;
            const std::uint8_t* row_b = rgb_.data() + 3 * b * width_;
            std::uint8_t* y_a = luma_.data() + 2 * p * luma_width;
            std::uint8_t* y_b = y_a + luma_width;
            std::uint8_t* cb = cb_.data() + p * chroma_width;
            std::uint8_t* cr = cr_.data() + p * chroma_width;
            kernels::rgb_to_ycbcr_420_rows(row_a, row_b, 16 * whole, y_a, y_b, cb, cr);
            if (whole < mcus_x_) {
                // The last MCU reaches past the right edge: gather its pixels, the last repeated.
                std::array<std::uint8_t, 48> pa, pb, out;
                for (std::size_t i = 0; i < 16; ++i) {
                    const std::size_t x = std::min(16 * whole + i, width_ - 1);
                    std::memcpy(&pa[3 * i], row_a + 3 * x, 3);
                    std::memcpy(&pb[3 * i], row_b + 3 * x, 3);
                }
                kernels::rgb_to_ycbcr_420_packet(out, pa, pb);
                std::memcpy(y_a + 16 * whole, out.data(), 16);
                std::memcpy(y_b + 16 * whole, out.data() + 16, 16);
                std::memcpy(cb + 8 * whole, out.data() + 32, 8);
                std::memcpy(cr + 8 * whole, out.data() + 40, 8);
            }
        }
        layout.components[0].rows = {luma_.data(), luma_width, luma_width, 16 * r, 16 * r + 15};
        layout.components[1].rows = {cb_.data(), chroma_width, chroma_width, 8 * r, 8 * r + 7};
        layout.components[2].rows = {cr_.data(), chroma_width, chroma_width, 8 * r, 8 * r + 7};
    }

private:
    std::span<const std::uint8_t> rgb_;
    std::size_t width_, height_, mcus_x_;
    std::vector<std::uint8_t> luma_, cb_, cr_;
};

}  // namespace

std::expected<Bytes, error::CodecError> encode_baseline_420_mcu_row_streaming(
    const JpegPixelSource& source, std::size_t width, std::size_t height, std::span<const QuantTable> tables,
    const QuantDivisors& luma, const QuantDivisors& chroma, const JpegEncodeOptions& options) {
    if (tables.size() < 2 || width == 0 || height == 0) std::abort();  // the front never calls so
    ScanLayout layout;
    layout.mcus_x = (width + 15) / 16;
    layout.mcus_y = (height + 15) / 16;
    PICTOR_TRY_ASSIGN(layout.ri, streaming::restart_mcus(options.restart_interval, layout.mcus_x));
    layout.count = 3;
    // The block grids of the planes the general path would build: luma width x height, chroma
    // 8 * M x ceil(height / 2).
    const std::size_t chroma_rows = (height + 1) / 2;
    layout.components[0] = {{}, (width + 7) / 8, (height + 7) / 8, 2, 2, 0, &luma};
    layout.components[1] = {{}, layout.mcus_x, (chroma_rows + 7) / 8, 1, 1, 1, &chroma};
    layout.components[2] = layout.components[1];

    const std::array<marker::FrameComponent, 3> frame = {{{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}}};
    const std::array<marker::ScanComponent, 3> scan = {{{1, 0, 0}, {2, 1, 1}, {3, 1, 1}}};
    streaming::HeaderFields headers;
    headers.exif = &options.exif;
    headers.tables = tables.first(2);
    headers.width = static_cast<std::uint32_t>(width);
    headers.height = static_cast<std::uint32_t>(height);
    headers.frame = frame;
    headers.scan = scan;
    headers.huffman_classes = 2;
    headers.ri = layout.ri;
    const std::size_t reserve = streaming::reserve_size(width, height, 1024);

    if (const auto* planes = std::get_if<JpegPixelSource::Planes>(&source.form)) {
        layout.components[0].rows = streaming::whole_plane(planes->y, width, height);
        layout.components[1].rows = streaming::whole_plane(planes->cb, planes->chroma_width, planes->chroma_height);
        layout.components[2].rows = streaming::whole_plane(planes->cr, planes->chroma_width, planes->chroma_height);
        return streaming::encode_file(headers, layout, reserve);
    }
    RgbRows rows(std::get<JpegPixelSource::Rgb>(source.form).pixels, width, height, layout.mcus_x);
    return streaming::encode_file(headers, layout, reserve,
                                  [&rows](std::size_t r, ScanLayout& l) { rows.convert(r, l); });
}

}  // namespace pictor::codecs::jpeg::encode
