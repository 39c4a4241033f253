// Palette transparency and constant alpha.
#include "vellum/image/transparency.hpp"

#include <algorithm>
#include <string>

#include "vellum/image/materialize.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::image {
namespace {

// The header kept with a decoded image or a source; a pipeline is stepped through
// to its innermost base (iteratively: chains can be long).
const ImageInfo* header_of(const Image& image) {
    // The Pipeline chain is walked down by pointer. A link with no base ends the search with no
    // header.
    const Image* at = &image;
    while (const auto* p = at->get_if<Image::Pipeline>()) {
        if (!p->base) return nullptr;
        at = p->base.get();
    }
    // Only these three stored kinds keep an ImageInfo. An empty header and any other kind both
    // give null.
    if (const auto* m = at->get_if<Image::Materialized>()) return m->info ? &*m->info : nullptr;
    if (const auto* ix = at->get_if<Image::Indexed>()) return ix->info ? &*ix->info : nullptr;
    if (const auto* s = at->get_if<Image::Source>()) return s->info ? &*s->info : nullptr;
    return nullptr;
}

// An alpha list that is present but empty is treated the same as no list.
bool non_empty(const std::optional<Bytes>& b) { return b && !b->empty(); }

}  // namespace

PendingPaletteTransparency pending_palette_transparency(const Image& image) {
    if (!image.is_palette_route()) return std::monostate{};
    const ImageInfo* info = header_of(image);
    if (info == nullptr || !info->palette || info->palette->alpha.empty()) return std::monostate{};
    const Bytes& list = info->palette->alpha;

    // zero_at ends up holding the last zero seen. It is only used when exactly one zero exists, so
    // it is then that zero's position.
    std::size_t zeros = 0, zero_at = 0;
    bool only_0_and_255 = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == 0) {
            ++zeros;
            zero_at = i;
        } else if (list[i] != 255) {
            only_0_and_255 = false;
        }
    }
    // Example: {255, 0, 255} gives SingleIndex{1}, while {0, 0}, {255, 128} and {255, 255} all
    // give AlphaList. The bound keeps the cast to uint8 exact, so a lone zero at position 300
    // stays an AlphaList.
    if (only_0_and_255 && zeros == 1 && zero_at < 256) return SingleIndex{static_cast<std::uint8_t>(zero_at)};
    return AlphaList{list};
}

std::optional<std::string_view> palette_mode(const Image& image) {
    if (!image.is_palette_route()) return std::nullopt;
    const bool pending = !std::holds_alternative<std::monostate>(pending_palette_transparency(image));
    // Transparency still pending in the header makes this "RGB" even when a palette alpha exists.
    if (!pending && non_empty(image.palette_alpha())) return "RGBA";
    return "RGB";
}

bool has_transparency_data(const Image& image) {
    if (const auto mode = image.mode()) {
        const std::string& m = *mode;
        if (m == "RGBA" || m == "RGBa" || m == "LA" || m == "La" || m == "PA") return true;
    }
    // A colour key is tested last; color_key already answers nothing for palette images.
    if (!std::holds_alternative<std::monostate>(pending_palette_transparency(image))) return true;
    if (image.is_palette_route()) return non_empty(image.palette_alpha());
    return color_key(image).has_value();
}

std::optional<std::vector<std::uint16_t>> color_key(const Image& image) {
    if (image.is_palette_route()) return std::nullopt;
    const ImageInfo* info = header_of(image);
    if (info == nullptr || info->source.color_key.empty()) return std::nullopt;
    const auto mode = image.mode();
    // Once the mode differs from the header's codec mode (after a conversion, say), the key is no
    // longer reported.
    if (!mode || *mode != codec_mode_name(info->mode)) return std::nullopt;
    const std::size_t samples = *mode == "RGB" ? 3 : 1;
    // Example: an "RGB" image with a one-entry key has no key, and so does a grey image with three
    // entries.
    if (info->source.color_key.size() != samples) return std::nullopt;
    return info->source.color_key;
}

error::VlmResult<std::optional<Image>> with_color_key_applied(const Image& image) {
    const auto key = color_key(image);
    if (!key) return std::optional<Image>{};
    auto px = materialize(image);
    if (!px) return std::unexpected(std::move(px).error());
    // The product is computed in size_t, so large sides do not wrap in 32 bits.
    const std::size_t n = std::size_t{px->width()} * px->height();
    // Alpha from the samples as stored: exact for 16-bit grey too.
    std::vector<std::uint8_t> alpha(n, 255);
    px->visit([&](const auto& buf) {
        using S = typename std::remove_cvref_t<decltype(buf)>::Subpixel;
        // Only integral sample types are compared; a float buffer leaves every pixel opaque.
        if constexpr (std::is_integral_v<S>) {
            const auto samples = buf.inner_pixels();
            const std::size_t c = key->size();
            // If the buffer holds fewer than n*c samples, the comparison is skipped and every
            // pixel stays at 255.
            if (samples.size() < n * c) return;
            for (std::size_t i = 0; i < n; ++i) {
                bool same = true;
                // Raw 8- or 16-bit samples are compared with the uint16 key channel by channel;
                // only an exact match on all channels clears alpha. Example: key {0, 0, 255}
                // against pixel (0, 0, 255) gives alpha 0.
                for (std::size_t ch = 0; ch < c; ++ch) same = same && samples[i * c + ch] == (*key)[ch];
                if (same) alpha[i] = 0;
            }
        }
    });
    DynamicImage out;
    if (key->size() == 3) {
        const raster::dynamic::ImageRgb8 rgb = px->to_rgb8();
        const auto src = rgb.inner_pixels();
        std::vector<std::uint8_t> rgba(n * 4);
        for (std::size_t i = 0; i < n; ++i) {
            std::copy_n(src.data() + 3 * i, 3, rgba.data() + 4 * i);
            rgba[4 * i + 3] = alpha[i];
        }
        // rgba holds exactly n*4 bytes for width x height, so from_raw receives a matching length.
        out = DynamicImage(*raster::dynamic::ImageRgba8::from_raw(px->width(), px->height(), std::move(rgba)));
    } else {
        const ImageLuma8 grey = px->to_luma8();
        const auto src = grey.inner_pixels();
        std::vector<std::uint8_t> la(n * 2);
        for (std::size_t i = 0; i < n; ++i) {
            la[2 * i] = src[i];
            la[2 * i + 1] = alpha[i];
        }
        out = DynamicImage(*raster::dynamic::ImageLumaA8::from_raw(px->width(), px->height(), std::move(la)));
    }
    Image::Materialized m;
    m.codec_mode = layout_codec_mode(out.tag());
    m.pixels = std::make_shared<const DynamicImage>(std::move(out));
    m.info = image.image_info();
    // With the key cleared from the copied header, color_key on the result reports none.
    if (m.info) m.info->source.color_key.clear();
    m.exif = image.exif_metadata();
    m.format = image.source_format();
    return std::optional<Image>(Image(std::move(m)));
}

std::optional<std::string_view> putalpha_conversion_target(std::string_view mode) {
    if (mode == "1" || mode == "F" || mode == "I" || mode == "I;16" || mode == "I;16L" || mode == "I;16B" ||
        mode == "I;16N")
        return "LA";
    if (mode == "HSV" || mode == "YCbCr") return "RGBA";
    return std::nullopt;
}

error::VlmResult<void> putalpha(Image& image, std::uint8_t alpha) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    // Modes that need a conversion first are refused before any pipeline step is added. Example:
    // "I;16" gives "conversion from I;16 to LA not supported".
    if (const auto target = putalpha_conversion_target(*mode)) {
        std::string msg = "conversion from " + *mode + " to ";
        msg.append(*target);
        msg += " not supported";
        return std::unexpected(VlmError::value_error(std::move(msg)));
    }
    const pipeline::PixelMode pm = pipeline::from_name(*mode);
    if (pm == pipeline::PixelMode::Other)
        return std::unexpected(VlmError::value_error("unsupported putalpha mode: " + *mode));
    // The new pipeline image replaces the caller's image only after both checks pass; on an error
    // the image is left unchanged.
    image = image.push_op(pipeline::PipelineOp::PutAlpha{alpha, pm});
    return {};
}

}  // namespace vellum::image
