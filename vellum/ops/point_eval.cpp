// The Eval kernel: see point_eval.hpp.
#include "vellum/ops/point_eval.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "vellum/image/materialize.hpp"

namespace vellum::ops::point_eval {

using kernel_frame::Bytes;
using kernel_frame::DynamicTag;
using kernel_frame::VlmError;
using raster::dynamic::ImageLuma8;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

namespace {

// C is the channel count, fixed at compile time so the inner loop has a constant bound. The
// one-channel loop takes blocks of eight and then a tail, so 13 pixels run one block and five
// single steps. With more channels, sample k of each pixel goes through the sub-table starting at
// tables + 256 k.
PICTOR_CLONED_TEMPLATE((template <std::size_t C>), (C), void, map_span,
                       (const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, const std::uint8_t* tables),
                       (in, out, pixels, tables)) {
    if constexpr (C == 1) {
        // Eight samples a step: the loop of one load, lookup and store ran at half
        // speed or full speed depending on where the linker placed it (3.5 or 6.7 ms
        // for 12 MP "L" in two builds of the same code).
        std::size_t i = 0;
        for (; i + 8 <= pixels; i += 8)
            for (std::size_t j = 0; j < 8; ++j) out[i + j] = tables[in[i + j]];
        for (; i < pixels; ++i) out[i] = tables[in[i]];
    } else {
        for (std::size_t i = 0; i < pixels; ++i)
            for (std::size_t k = 0; k < C; ++k) out[C * i + k] = tables[256 * k + in[C * i + k]];
    }
}

}  // namespace

void map_pixels(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels, std::size_t channels,
                const std::uint8_t* tables) {
    // Any channel count outside 1 to 3 runs the four-channel walk, which reads four sub-tables.
    switch (channels) {
        case 1: map_span<1>(in, out, pixels, tables); break;
        case 2: map_span<2>(in, out, pixels, tables); break;
        case 3: map_span<3>(in, out, pixels, tables); break;
        default: map_span<4>(in, out, pixels, tables); break;
    }
}

namespace {

// Counts sub-tables by bands. 16-bit layouts count as their 8-bit forms, and every tag not listed,
// RGBA and float included, needs four.
std::size_t sub_tables(DynamicTag tag) {
    switch (tag) {
        case DynamicTag::ImageLuma8:
        case DynamicTag::ImageLuma16: return 1;
        case DynamicTag::ImageLumaA8:
        case DynamicTag::ImageLumaA16: return 2;
        case DynamicTag::ImageRgb8:
        case DynamicTag::ImageRgb16: return 3;
        default: return 4;
    }
}

}  // namespace

VlmResult<DynamicImage> map_channels(const DynamicImage& in8, std::span<const std::uint8_t> tables) {
    const std::size_t channels = in8.channel_count();
    const std::uint32_t w = in8.width(), h = in8.height();
    if (w == 0 || h == 0) return in8.clone();  // nothing to map: an empty image of the same layout
    // The buffer is not zeroed, because the row loop below writes every byte of it.
    auto out = kernel_frame::alloc_output_for_overwrite(w, h, static_cast<std::uint8_t>(channels));
    if (!out) return std::unexpected(std::move(out).error());
    const std::span<const std::uint8_t> src = in8.as_bytes();
    const std::size_t row = std::size_t{w} * channels;
    // The split only changes speed, since each output row is read from the same input row.
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(*out, row, h, parallel, [&](std::uint32_t y, std::span<std::uint8_t> dst) {
        // Each row holds w pixels, so dst.size() / channels equals w.
        map_pixels(src.data() + std::size_t{y} * row, dst.data(), dst.size() / channels, channels, tables.data());
    });
    return kernel_frame::wrap_output(in8.tag(), w, h, std::move(*out), channels);
}

std::optional<VlmResult<DynamicImage>> eval_native_byte_lut(const DynamicImage& input,
                                                            std::span<const std::uint8_t> table) {
    // The table length must match exactly: an 8-bit RGB image takes the fast path with 768 entries
    // but not with 1024.
    if (!kernel_frame::is_8bit(input.tag()) || table.size() != std::size_t{input.channel_count()} * 256)
        return std::nullopt;
    return map_channels(input, table);
}

VlmResult<DynamicImage> cpu_eval(const DynamicImage& input, const PipelineOp& op, const ModeText&) {
    auto e = kernel_frame::expect_op<PipelineOp::Eval>(op);
    if (!e) return std::unexpected(std::move(e).error());
    const std::span<const std::uint8_t> table =
        (*e)->table ? std::span<const std::uint8_t>(*(*e)->table) : std::span<const std::uint8_t>();
    // Sub-tables follow the input's own tag, taken before narrowing, and a table longer than
    // needed is accepted.
    const std::size_t n = sub_tables(input.tag());
    if (table.size() < n * 256)
        return std::unexpected(VlmError::internal_error("Eval table holds " + std::to_string(table.size()) +
                                                        " entries, fewer than 256 for each of " + std::to_string(n) +
                                                        " bands"));
    std::optional<DynamicImage> holder;
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(input, holder);
    if (auto fast = eval_native_byte_lut(in8, table)) return std::move(*fast);
    // A single sub-table needs only the first 256 entries, so any extra entries are ignored.
    if (n == 1) return map_channels(DynamicImage(in8.to_luma8()), table.first(256));

    const std::size_t c = n - 1;
    std::array<std::uint8_t, 1024> t4{};
    // c indexes the last sub-table. Three sub-tables pick {0, 1, 2, 2}, so alpha goes through the
    // third table; two pick {0, 1, 1, 1}, and four pick {0, 1, 2, 3}.
    const std::array<std::size_t, 4> pick = {0, 1, std::min<std::size_t>(c, 2), c};
    for (std::size_t k = 0; k < 4; ++k)
        std::copy_n(table.begin() + static_cast<std::ptrdiff_t>(256 * pick[k]), 256,
                    t4.begin() + static_cast<std::ptrdiff_t>(256 * k));
    // The fallback always maps the RGBA form, and preserve_mode then returns the result to the
    // narrowed layout.
    auto mapped = map_channels(DynamicImage(in8.to_rgba8()), t4);
    if (!mapped) return mapped;
    return image::preserve_mode(in8.tag(), std::move(*mapped));
}

}  // namespace vellum::ops::point_eval
