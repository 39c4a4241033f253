// Mode filter and unsharp mask: see local_filters.hpp.
#include "vellum/ops/local_filters.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image_utils.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/filter.hpp"
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::local_filters {

using error::VlmError;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;
using raster::dynamic::ImageLuma8;

namespace {

// One row of the mode filter. The window's histogram slides along the row (the
// window is clipped, never extended); each sample becomes its window's most
// frequent value (ties to the smallest) when that occurs more than twice.
void mode_row(const std::uint8_t* src, std::uint8_t* out, std::uint32_t w, std::uint32_t h, std::size_t b,
              std::uint32_t y, std::uint64_t m, std::vector<std::uint32_t>& hist) {
    std::fill(hist.begin(), hist.end(), 0u);
    const std::size_t row_bytes = std::size_t{w} * b;
    const std::uint32_t y0 = static_cast<std::uint32_t>(y > m ? y - m : 0);
    const std::uint32_t y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{y} + m, h - 1));
    const auto column = [&](std::uint32_t x, bool add) {
        for (std::uint32_t yy = y0; yy <= y1; ++yy) {
            const std::uint8_t* p = src + std::size_t{yy} * row_bytes + std::size_t{x} * b;
            for (std::size_t c = 0; c < b; ++c) {
                std::uint32_t& slot = hist[c * 256 + p[c]];
                slot = add ? slot + 1 : slot - 1;
            }
        }
    };
    const std::uint32_t x_end = static_cast<std::uint32_t>(std::min<std::uint64_t>(m, w - 1));
    for (std::uint32_t x = 0; x <= x_end; ++x) column(x, true);
    for (std::uint32_t x = 0; x < w; ++x) {
        if (x > 0) {
            if (std::uint64_t{x} > m) column(static_cast<std::uint32_t>(x - m - 1), false);
            if (std::uint64_t{x} + m < w) column(static_cast<std::uint32_t>(x + m), true);
        }
        const std::uint8_t* s = src + std::size_t{y} * row_bytes + std::size_t{x} * b;
        std::uint8_t* d = out + std::size_t{x} * b;
        for (std::size_t c = 0; c < b; ++c) {
            const std::uint32_t* hc = hist.data() + c * 256;
            std::uint32_t best = 0, best_count = 0;
            for (std::uint32_t v = 0; v < 256; ++v)
                if (hc[v] > best_count) best = v, best_count = hc[v];
            d[c] = best_count > 2 ? static_cast<std::uint8_t>(best) : s[c];
        }
    }
}

// s + (s - g) * percent / 100 where |s - g| > threshold, else s; the product
// wraps in 32 bits, the quotient truncates, the sum is clamped to 0..255.
PICTOR_CLONED(void, unsharp_span,
              (const std::uint8_t* __restrict s, const std::uint8_t* __restrict g, std::uint8_t* __restrict out,
               std::size_t n, std::int32_t percent, std::int32_t threshold),
              (s, g, out, n, percent, threshold)) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t sv = s[i], d = sv - std::int32_t{g[i]};
        const std::int32_t ad = d < 0 ? -d : d;
        const std::int32_t prod = static_cast<std::int32_t>(static_cast<std::uint32_t>(d) * static_cast<std::uint32_t>(percent));
        const std::uint8_t v = numeric::clamp_byte(sv + prod / 100);
        out[i] = ad > threshold ? v : static_cast<std::uint8_t>(sv);
    }
}

}  // namespace

VlmResult<Image> mode_filter(const Image& image, std::int64_t size) {
    const std::uint64_t m = size > 0 ? static_cast<std::uint64_t>(size) / 2 : 0;
    if (auto ok = filter::validate_filter(image, "Mode"); !ok) return std::unexpected(ok.error());
    const auto palette = image.palette();
    const auto palette_alpha = image.palette_alpha();
    const auto explicit_mode = image.explicit_mode();
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    std::optional<DynamicImage> narrowed;
    const DynamicImage& in8 = kernel_frame::narrow_to_8bit(*pixels, narrowed);
    const std::uint32_t w = in8.width(), h = in8.height();
    const std::size_t b = in8.channel_count();

    std::vector<std::uint8_t> out(std::size_t{w} * h * b, 0);
    const std::uint8_t* src = in8.as_bytes().data();
    const bool parallel = std::uint64_t{w} * h >= kernel_frame::SEQUENTIAL_PIXELS;
    // An empty image has no rows to filter; wrapping refuses it below.
    if (w != 0) kernel_frame::for_each_range(h, parallel, [&](std::size_t y0, std::size_t y1) {
        std::vector<std::uint32_t> hist(256 * b);
        for (std::size_t y = y0; y < y1; ++y)
            mode_row(src, out.data() + y * w * b, w, h, b, static_cast<std::uint32_t>(y), m, hist);
    });
    auto result = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), b, false);
    if (!result) return std::unexpected(std::move(result).error());
    // A "PA" image whose palette holds no colour reports what one without a
    // palette reports, and is filtered as one: it stays "PA".
    const bool no_colours = palette && palette->empty() && explicit_mode && *explicit_mode == "PA";
    if (!palette || no_colours) return Image::from_dynamic(std::move(*result), explicit_mode);

    Image::Indexed ix;
    if (auto* grey = result->get_if<ImageLuma8>())
        ix.indices = std::move(*grey);
    else
        ix.indices = result->to_luma8();
    ix.palette = palette;
    ix.palette_alpha = palette_alpha ? *palette_alpha : image::Bytes{};
    return Image(std::move(ix));
}

VlmResult<Image> unsharp_mask(const Image& image, float radius, std::int32_t percent, std::uint8_t threshold) {
    if (auto ok = filter::validate_filter(image, "UnsharpMask"); !ok) return std::unexpected(ok.error());
    // Both pixel sets are read in place (shared, not copied).
    auto source = image.materialized_shared();
    if (!source) return std::unexpected(std::move(source).error());
    auto blurred = image.push_op(PipelineOp(PipelineOp::GaussianBlur{radius})).materialized_shared();
    if (!blurred) return std::unexpected(std::move(blurred).error());
    std::optional<DynamicImage> s_hold, g_hold;
    // A "PA" image is blurred in the colours of its palette (RGBA), so it is
    // sharpened in them too: the result is that RGBA image, sharpened.
    if (const auto em = image.explicit_mode(); em && *em == "PA") {
        const auto pal = image.extract_palette();
        s_hold.emplace(image::expand_palette_alpha(
            (*source)->to_luma_alpha8(), pal ? std::span<const std::uint8_t>(*pal) : std::span<const std::uint8_t>()));
    }
    const DynamicImage& s8 = s_hold ? *s_hold : kernel_frame::narrow_to_8bit(**source, s_hold);
    const DynamicImage& g8 = kernel_frame::narrow_to_8bit(**blurred, g_hold);
    const std::uint32_t w = s8.width(), h = s8.height();
    const std::size_t b = s8.channel_count();
    auto dims = checked_dims::CheckedDims::new_(w, h, static_cast<std::uint8_t>(b));
    if (!dims) return std::unexpected(std::move(dims).error());
    if (g8.width() != w || g8.height() != h || g8.channel_count() != b)
        return std::unexpected(VlmError::internal_error("unsharp_mask: blurred image does not match the source"));
    auto out = dims->alloc_for_overwrite();  // every row is written below
    const std::uint8_t* s = s8.as_bytes().data();
    const std::uint8_t* g = g8.as_bytes().data();
    const bool parallel = dims->pixels >= kernel_frame::SEQUENTIAL_PIXELS;
    kernel_frame::for_each_row(out, std::size_t{w} * b, h, parallel, [&](std::uint32_t y, std::span<std::uint8_t> row) {
        const std::size_t base = std::size_t{y} * w * b;
        unsharp_span(s + base, g + base, row.data(), row.size(), percent, threshold);
    });
    auto result = image_utils::raw_bytes_to_image_with_empty(w, h, std::move(out), b, false);
    if (!result) return std::unexpected(std::move(result).error());
    return Image::from_dynamic(std::move(*result));
}

}  // namespace vellum::ops::local_filters
