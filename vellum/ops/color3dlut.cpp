// 3D colour lookup table kernel: see color3dlut.hpp.
#include "vellum/ops/color3dlut.hpp"
#include "vellum/numeric.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vellum::ops::color3dlut {

using error::VlmError;
using pipeline::PixelMode;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

namespace {

// Blends a toward b by s/32768, with s from 0 to 32767. For example, a = 0, b = 4080 and s = 16384
// give (4080 * 16384) >> 15 = 2040.
inline std::int32_t interp(std::int32_t a, std::int32_t b, std::int32_t s) {
    // The sum stays within 32 bits; the result keeps its low 16 bits, signed.
    return static_cast<std::int16_t>(static_cast<std::uint16_t>((a * (32768 - s) + b * s) >> 15));
}

// Gives the step of one input byte along an axis in 18-bit fixed point: (size - 1) / 255 scaled by
// 2^18, truncated. For size 17 it is 16448, so byte 255 gives 4194240: cell 15 and a fraction just
// under one. Because of the truncation, 255 never reaches cell size - 1, so the cell's +1
// neighbour stays inside the grid.
std::uint32_t axis_scale(std::uint32_t size) {
    return static_cast<std::uint32_t>((static_cast<double>(size - 1) / 255.0) * 262144.0);
}

}  // namespace

// An entry of 1.0 becomes 4080, and 0.5 becomes 2040.
std::int16_t table_entry_to_i16(double v) noexcept {
    if (std::isnan(v)) return 0;
    const float f = static_cast<float>(v);
    const float x = f * 4080.0f;
    if (x >= 32766.5f) return 32767;
    if (x <= -32767.5f) return -32768;
    // Rounds on the sign of f. For example, x = 2.5 gives 3 and x = -2.5 gives -3.
    const float t = f < 0.0f ? std::trunc(x - 0.5f) : std::trunc(x + 0.5f);
    return static_cast<std::int16_t>(std::clamp(t, -32768.0f, 32767.0f));
}

VlmResult<DynamicImage> cpu_color3dlut(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    const auto pp = kernel_frame::expect_op<PipelineOp::Color3DLut>(op);
    if (!pp) return std::unexpected(pp.error());
    const PipelineOp::Color3DLut& p = **pp;
    // Anything besides RGB is produced as four bytes per pixel.
    const bool rgb_out = p.target_mode == PixelMode::RGB;
    if (!rgb_out && p.target_mode != PixelMode::RGBA && p.target_mode != PixelMode::CMYK)
        return std::unexpected(VlmError::internal_error("validated color3dlut target mode was not RGB, RGBA, or CMYK"));
    // The record is checked again here: a table that does not match its grid would
    // be read out of bounds.
    const auto in_range = [](std::uint32_t s) { return s >= 2 && s <= 65; };
    const std::size_t ch = p.channels;
    if (!in_range(p.size1) || !in_range(p.size2) || !in_range(p.size3) || (ch != 3 && ch != 4) || !p.table ||
        p.table->size() != std::size_t{p.size1} * p.size2 * p.size3 * ch)
        return std::unexpected(VlmError::internal_error("color3dlut table does not match its grid"));

    // Every entry is converted once before the pixel loop, so each interpolation reads i16 values.
    std::vector<std::int16_t> table(p.table->size());
    std::transform(p.table->begin(), p.table->end(), table.begin(), table_entry_to_i16);

    const std::uint32_t w = input.width(), h = input.height();
    // Asks for at least a 1 x 1 buffer, then resizes it to exactly w * h * 4 bytes, which is zero
    // bytes for an empty input.
    auto out = kernel_frame::alloc_output(std::max<std::uint32_t>(w, 1), std::max<std::uint32_t>(h, 1), 4);
    if (!out) return std::unexpected(std::move(out).error());
    out->resize(std::size_t{w} * h * 4);
    // Every source pixel is read as four bytes, which gives the w * 4 row stride used in the loop.
    const ImageRgba8 rgba = input.to_rgba8();
    const std::uint8_t* src = rgba.as_raw().data();
    const std::uint32_t sc1 = axis_scale(p.size1), sc2 = axis_scale(p.size2), sc3 = axis_scale(p.size3);
    const bool keep_alpha = p.source_mode == PixelMode::RGBA || p.source_mode == PixelMode::CMYK;
    const std::size_t s1 = p.size1, s2 = p.size2;
    // The table's layout is ((k * size2 + j) * size1 + i) * ch + c, so the first axis (R) varies
    // fastest.
    const std::size_t step_i = ch, step_j = s1 * ch, step_k = s1 * s2 * ch;
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;

    kernel_frame::for_each_row(*out, std::size_t{w} * 4, h, parallel, [&](std::uint32_t y, std::span<std::uint8_t> row) {
        const std::uint8_t* s = src + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, s += 4) {
            // The bits above 18 select the cell. The low 18 bits are the position inside it, cut
            // to a 15-bit weight for interp.
            const std::uint32_t i1 = s[0] * sc1, i2 = s[1] * sc2, i3 = s[2] * sc3;
            const std::int32_t f1 = static_cast<std::int32_t>((i1 & 0x3FFFF) >> 3);
            const std::int32_t f2 = static_cast<std::int32_t>((i2 & 0x3FFFF) >> 3);
            const std::int32_t f3 = static_cast<std::int32_t>((i3 & 0x3FFFF) >> 3);
            const std::size_t base = (i1 >> 18) * step_i + (i2 >> 18) * step_j + (i3 >> 18) * step_k;
            std::uint8_t* d = row.data() + std::size_t{x} * 4;
            for (std::size_t c = 0; c < ch; ++c) {
                const std::int16_t* t = table.data() + base + c;
                const auto T = [&](std::size_t di, std::size_t dj, std::size_t dk) -> std::int32_t {
                    return t[di * step_i + dj * step_j + dk * step_k];
                };
                const std::int32_t left = interp(interp(T(0, 0, 0), T(1, 0, 0), f1), interp(T(0, 1, 0), T(1, 1, 0), f1), f2);
                const std::int32_t right = interp(interp(T(0, 0, 1), T(1, 0, 1), f1), interp(T(0, 1, 1), T(1, 1, 1), f1), f2);
                const std::int32_t value = interp(left, right, f3);
                // Table units are 4080 per 1.0, so dividing by 16 with rounding maps 4080 to byte
                // 255.
                d[c] = numeric::clamp_byte((value + 8) >> 4);
            }
            // A 3-entry table writes only three bytes per pixel, so the fourth byte must be set
            // here.
            if (ch == 3) d[3] = keep_alpha ? s[3] : 255;
        }
    });

    if (out->size() < std::size_t{w} * 4 * h)
        return std::unexpected(VlmError::internal_error("color3dlut output size mismatch"));
    if (rgb_out) {
        ImageRgb8 rgb(w, h);
        auto dst = rgb.inner_pixels_mut();
        // The RGB result keeps the first three of every four bytes.
        for (std::size_t i = 0; i < std::size_t{w} * h; ++i) std::memcpy(dst.data() + 3 * i, out->data() + 4 * i, 3);
        return DynamicImage(std::move(rgb));
    }
    auto buf = ImageRgba8::from_raw(w, h, std::move(*out));
    if (!buf) return std::unexpected(VlmError::internal_error("color3dlut output size mismatch"));
    return DynamicImage(std::move(*buf));
}

}  // namespace vellum::ops::color3dlut
