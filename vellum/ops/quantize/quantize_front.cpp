// Quantize front end: see quantize_front.hpp.
#include "vellum/ops/quantize/quantize_front.hpp"

#include <algorithm>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/quantize/max_coverage.hpp"
#include "vellum/ops/quantize/median_cut.hpp"
#include "vellum/ops/quantize/octree.hpp"

namespace vellum::ops::quantize {
namespace {

using error::VlmError;
using image::Bytes;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma8;

// True for RGBA8, RGBA16 and RGBA32F storage; otherwise only a materialised or pipeline image
// whose explicit mode is exactly "RGBA" counts, so other variants never do even with that mode.
bool counts_as_rgba(const Image& image, const DynamicImage& pixels) {
    const DynamicTag t = pixels.tag();
    if (t == DynamicTag::ImageRgba8 || t == DynamicTag::ImageRgba16 || t == DynamicTag::ImageRgba32F) return true;
    if (!image.holds<Image::Materialized>() && !image.holds<Image::Pipeline>()) return false;
    const auto mode = image.explicit_mode();
    return mode && *mode == "RGBA";
}

// A pipeline image with no pending operations over a materialised "P" index plane.
Image palette_result(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> indices,
                     Bytes palette, std::optional<Bytes> palette_alpha) {
    // The plane is forced to exactly width x height bytes, so from_raw gets a matching buffer: a
    // short index list is padded with index 0 and a long one is truncated.
    std::vector<std::uint8_t> plane = std::move(indices);
    plane.resize(std::size_t{width} * height, 0);
    auto buffer = ImageLuma8::from_raw(width, height, std::move(plane));
    Image base = Image::from_dynamic(DynamicImage(std::move(*buffer)), std::string(1, 'P'));
    Image::Pipeline p;
    p.explicit_mode.emplace(1, 'P');
    p.palette = std::move(palette);
    p.palette_alpha = std::move(palette_alpha);
    p.base = std::make_shared<const Image>(std::move(base));
    p.ops = image::PipelineOps::empty();
    return Image(std::move(p));
}

// Computes the squared RGB distance to each of the first `entries` palette triples. The strict
// comparison keeps the lowest index on ties, and with no entries the result is 0. The largest
// distance, 3 x 255 x 255 = 195075, fits the int32 arithmetic.
inline std::uint32_t nearest(const std::uint8_t* px, std::span<const std::uint8_t> pal, std::size_t entries) {
    std::uint32_t best = UINT32_MAX, index = 0;
    for (std::size_t i = 0; i < entries; ++i) {
        const std::int32_t dr = px[0] - pal[3 * i], dg = px[1] - pal[3 * i + 1], db = px[2] - pal[3 * i + 2];
        const auto d = static_cast<std::uint32_t>(dr * dr + dg * dg + db * db);
        if (d < best) {
            best = d;
            index = static_cast<std::uint32_t>(i);
        }
    }
    return index;
}

}  // namespace

VlmResult<Image> quantize(const Image& image, std::uint32_t colors, std::uint32_t kmeans, std::uint32_t method) {
    // The colour count is checked before materialisation, so a bad count never evaluates the
    // image; method 3 and the RGBA rule are checked only after it.
    if (colors == 0 || colors > 256) return std::unexpected(VlmError::value_error("bad number of colors"));
    auto shared = image::materialize_shared_checked(image);
    if (!shared) return std::unexpected(std::move(shared).error());
    const DynamicImage* pixels = shared->get();
    const std::uint32_t w = pixels->width(), h = pixels->height();
    const bool rgba = counts_as_rgba(image, *pixels);

    if (method == 3)
        return std::unexpected(
            VlmError::value_error("dependency required by this method was not enabled at compile time"));
    // For RGBA images, every method other than 2 is refused. For other images, any value besides 1
    // and 2 falls through to median cut.
    if (rgba && method != 2)
        return std::unexpected(VlmError::value_error(
            "Fast Octree (method == 2) and libimagequant (method == 3) are the only valid methods for quantizing "
            "RGBA images"));

    std::vector<std::uint8_t> indices;
    Bytes palette;
    std::optional<Bytes> palette_alpha;
    if (method == 2) {
        // 8-bit RGB and RGBA storage is read in place (RGB as alpha 255).
        const auto* own4 = pixels->get_if<raster::dynamic::ImageRgba8>();
        const auto* own3 = pixels->get_if<raster::dynamic::ImageRgb8>();
        // px stays an empty image when the storage is already 8-bit RGB or RGBA, so a converted
        // copy is made only for other storage; three-channel storage is tested first.
        const auto px = own4 || own3 ? raster::dynamic::ImageRgba8() : pixels->to_rgba8();
        auto r = own3   ? quantize_octree_pixels(own3->inner_pixels(), 3, w, h, colors, rgba)
                 : own4 ? quantize_octree_pixels(own4->inner_pixels(), 4, w, h, colors, rgba)
                        : quantize_octree_pixels(px.inner_pixels(), 4, w, h, colors, rgba);
        if (!r) return std::unexpected(std::move(r).error());
        indices = std::move(r->indices);
        Bytes alpha;
        // Each 4-byte octree entry is split into an RGB triple for the palette and one alpha byte;
        // the alpha list is kept only for RGBA images.
        for (std::size_t i = 0; i + 4 <= r->palette.size(); i += 4) {
            palette.insert(palette.end(), r->palette.begin() + i, r->palette.begin() + i + 3);
            alpha.push_back(r->palette[i + 3]);
        }
        if (rgba) palette_alpha = std::move(alpha);
    } else if (method == 1) {
        const auto* own = pixels->get_if<raster::dynamic::ImageRgb8>();
        const auto px = own ? raster::dynamic::ImageRgb8() : pixels->to_rgb8();
        auto r = maxcoverage_quantize_rgb(own ? own->inner_pixels() : px.inner_pixels(), colors, kmeans);
        indices = std::move(r.indices);
        palette = std::move(r.palette);
    } else {
        const auto* own = pixels->get_if<raster::dynamic::ImageRgb8>();
        const auto copy = own ? raster::dynamic::ImageRgb8() : pixels->to_rgb8();
        const auto& px = own ? *own : copy;
        auto r = median_cut_quantize_rgb(px.inner_pixels(), colors);
        palette = std::move(r.palette);
        // Refinement works on 32-bit indices, so the median-cut indices are widened, refined in
        // place with kmeans - 1 as the pass argument, then narrowed back to bytes.
        if (kmeans > 0) {
            std::vector<std::uint32_t> wide(r.indices.begin(), r.indices.end());
            kmeans_refine(px.inner_pixels(), palette, wide, kmeans - 1);
            indices.resize(wide.size());
            for (std::size_t i = 0; i < wide.size(); ++i) indices[i] = static_cast<std::uint8_t>(wide[i]);
        } else {
            indices = std::move(r.indices);
        }
    }
    return palette_result(w, h, std::move(indices), std::move(palette), std::move(palette_alpha));
}

VlmResult<Image> quantize_to_palette(const Image& image, const Image& palette_image, bool diffuse) {
    auto pixels = image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    const auto rgb = pixels->to_rgb8();
    const Bytes pal = palette_image.palette().value_or(Bytes{});
    // A trailing partial triple is dropped and at most 256 entries are searched, so each index
    // fits a byte; with no palette, entries is 0 and the plane is left as allocated.
    const std::size_t entries = std::min<std::size_t>(pal.size() / 3, 256);
    const std::uint32_t w = rgb.width(), h = rgb.height();
    auto dims = checked_dims::CheckedDims::new_(w, h, 1);
    if (!dims) return std::unexpected(std::move(dims).error());

    Image::Indexed out;
    std::vector<std::uint8_t> plane = dims->alloc_buffer();
    if (entries > 0) {
        const std::uint8_t* src = rgb.inner_pixels().data();
        if (!diffuse) {
            for (std::size_t k = 0; k < plane.size(); ++k)
                plane[k] = static_cast<std::uint8_t>(nearest(src + 3 * k, pal, entries));
        } else {
            // For Floyd-Steinberg diffusion, err has one cell per column plus one. Cell x + 1
            // holds the 3/16, 5/16 and 1/16 shares owed to column x by the row above, so row y can
            // overwrite cell x after cell x + 1 was read.
            std::vector<std::int32_t> err((std::size_t{w} + 1) * 3, 0);
            std::size_t k = 0;
            for (std::uint32_t y = 0; y < h; ++y) {
                std::int32_t carry[3] = {0, 0, 0}, acc[3] = {0, 0, 0}, prev[3] = {0, 0, 0};
                for (std::uint32_t x = 0; x < w; ++x, ++k) {
                    std::uint8_t v[3];
                    for (int c = 0; c < 3; ++c)
                        v[c] = numeric::clamp_byte(src[3 * k + c] + (carry[c] + err[(x + 1) * 3 + c]) / 16);
                    const std::uint32_t idx = nearest(v, pal, entries);
                    plane[k] = static_cast<std::uint8_t>(idx);
                    for (int c = 0; c < 3; ++c) {
                        // After this pixel, cell x holds 3e(x) + 5e(x-1) + e(x-2), which is the
                        // total that column x - 1 of the next row needs; acc and prev keep this
                        // row's two earlier errors.
                        const std::int32_t e = v[c] - pal[3 * idx + c];
                        err[x * 3 + c] = 3 * e + acc[c];
                        acc[c] = 5 * e + prev[c];
                        prev[c] = e;
                        carry[c] = 7 * e;
                    }
                }
                // Cell w is the one the last column of the next row reads.
                err[std::size_t{w} * 3] = acc[2];
                err[std::size_t{w} * 3 + 1] = prev[2];
                err[std::size_t{w} * 3 + 2] = prev[2];
            }
        }
    }
    out.indices = *ImageLuma8::from_raw(w, h, std::move(plane));
    // The palette image's whole palette byte string is kept, including entries past 256 or a
    // partial triple, along with its alpha or an empty one.
    out.palette = pal;
    out.palette_alpha = palette_image.palette_alpha().value_or(Bytes{});
    return Image(std::move(out));
}

}  // namespace vellum::ops::quantize
