#include "vellum/image/open_source.hpp"

#include <algorithm>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>

#include "pictor/codecs/inspect.hpp"
#include "pictor/codecs/png/decode.hpp"
#include "pictor/decode.hpp"
#include "pictor/decode_policy.hpp"
#include "pictor/detect.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/format.hpp"
#include "vellum/image/encode_layout.hpp"
#include "vellum/image/evaluate.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/transparency.hpp"

namespace vellum::image {

using pictor::types::ColorType;
using raster::dynamic::ImageLuma16;
using raster::dynamic::ImageLumaA16;
using raster::dynamic::ImageLumaA8;
using raster::dynamic::ImageRgb16;
using raster::dynamic::ImageRgb32F;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba16;
using raster::dynamic::ImageRgba32F;
using raster::dynamic::ImageRgba8;

namespace {

VlmError unidentified() { return VlmError::unidentified_image_error("memory"); }

// A header whose dimensions a reader refuses (above all, more pixels than
// any decoder takes) is named as such; every other inspection failure
// leaves the file unidentified.
VlmError inspection_error(const ImageError& e) {
    static_assert(checked_dims::DECODE_MAX_PIXELS == pictor::codecs::png::decode::kMaxPixels);
    if (e.kind != ImageError::Kind::Dimensions) return unidentified();
    // The reader's own words, without the name of the stage.
    std::string_view reason = e.message;
    if (reason.starts_with("inspect: ")) reason.remove_prefix(9);
    // The readers' texts for the pixel limit all name it ("... decompression-bomb
    // limit", "... decoder limits"); the other dimension errors do not.
    if (reason.find("limit") != std::string_view::npos) return checked_dims::decode_pixels_error(reason);
    return VlmError::dimension_error(std::string(reason));
}

// The first w x h pixels of little-endian sample bytes as a buffer of type B. Byte
// samples take the decoder's array over (cut to the pixels, nothing copied); wider
// samples are copied once into their own array (callers checked the length).
template <typename B>
DynamicImage samples_from_bytes(std::uint32_t w, std::uint32_t h, pictor::types::PixelBytes&& bytes) {
    using S = typename B::Subpixel;
    const std::size_t count = B::sample_len(w, h);
    if constexpr (std::is_same_v<S, std::uint8_t>) {
        bytes.resize(count);
        return DynamicImage(*B::from_raw(w, h, std::move(bytes)));
    } else {
        auto samples = raster::samples::for_overwrite<S>(count);
        std::memcpy(samples.data(), bytes.data(), count * sizeof(S));
        return DynamicImage(*B::from_raw(w, h, std::move(samples)));
    }
}

std::expected<void, VlmError> need_bytes(const DecodedImage& d, std::uint64_t per_pixel, const char* message) {
    const std::uint64_t pixels = std::uint64_t{d.width} * d.height;
    if (pixels > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(pixels));
    if (d.pixels.size() < pixels * per_pixel) return std::unexpected(VlmError::dimension_error(message));
    return {};
}

VlmError unsupported_mode(const DecodedImage& d) {
    return VlmError::value_error("unsupported decoded mode " + std::string(pictor::types::debug_name(d.mode)));
}

bool is_palette_image(const Image& image) {
    if (image.holds<Image::Indexed>()) return true;
    if (const auto* s = image.get_if<Image::Source>()) return s->info && s->info->mode == ImageMode::P8;
    const auto em = image.explicit_mode();
    return em && *em == "P" && (image.holds<Image::Materialized>() || image.holds<Image::Pipeline>());
}

const Image& innermost(const Image& image) {
    const Image* cur = &image;
    while (const auto* p = cur->get_if<Image::Pipeline>()) cur = p->base.get();
    return *cur;
}

}  // namespace

VlmError translate_decode_error(const ImageError& e) {
    if (e.kind == ImageError::Kind::UnknownFormat) return unidentified();
    if (e.kind == ImageError::Kind::Malformed) return VlmError::io_error("cannot load this image");
    return VlmError::image_error(e);
}

std::expected<Image, VlmError> open_bytes_with_formats(std::vector<std::uint8_t> bytes,
                                                       const std::optional<std::vector<std::string>>& formats) {
    return open_encoded_with_formats(std::make_shared<const EncodedBytes>(std::move(bytes)), formats);
}

std::expected<Image, VlmError> open_encoded_with_formats(std::shared_ptr<const EncodedBytes> shared,
                                                         const std::optional<std::vector<std::string>>& formats) {
    std::optional<std::vector<ImageFormat>> allowed;
    if (formats) {
        allowed.emplace();
        for (const std::string& name : *formats) {
            auto f = format::parse_format_str(name);
            if (!f) return std::unexpected(std::move(f).error());
            allowed->push_back(*f);
        }
    }
    const std::span<const std::uint8_t> view = shared->view();
    auto detected = pictor::detect_format(view);
    if (!detected) return std::unexpected(unidentified());
    if (!pictor::decode_policy::DecodePolicy::check_metadata_bytes(std::nullopt, view, *detected,
                                                                   pictor::capabilities::CodecOperation::Inspection))
        return std::unexpected(unidentified());
    auto info = pictor::codecs::inspect_format(view, *detected);
    if (!info) return std::unexpected(inspection_error(info.error()));
    auto record = std::make_shared<const SourceRecord>(*info, shared);
    const ImageFormat fmt = info->format;
    if (allowed && std::find(allowed->begin(), allowed->end(), fmt) == allowed->end())
        return std::unexpected(unidentified());
    Image::Source s;
    s.info = *info;
    s.source = std::move(record);
    s.format = fmt;
    return Image(std::move(s));
}

namespace {

// An image's size is what its header reported when it was opened; a decoder that
// produces other dimensions met a file whose structure reads two ways, which is the
// file's fault, never a silent change of size.
std::optional<ImageError> size_mismatch(const pictor::types::ImageInfo& header, const DecodedImage& decoded) {
    if (decoded.width == header.width && decoded.height == header.height) return std::nullopt;
    return ImageError::malformed(header.format, "decoded size differs from the size in the file's header");
}

// The decoding behind decode_source_pixels, handing the pixels out unshared.
std::expected<DynamicImage, VlmError> decode_source(const Image& image) {
    const auto& s = *image.get_if<Image::Source>();
    const SourceRecord& rec = *s.source;
    const std::span<const std::uint8_t> view = rec.bytes->view();
    const ImageFormat fmt = rec.info.format;
    // With no limit set the metadata check passes at once; it stays for the day a
    // limit is configured.
    if (auto ok = pictor::decode_policy::DecodePolicy::check_metadata_bytes(
            std::nullopt, view, fmt, pictor::capabilities::CodecOperation::StillDecode);
        !ok)
        return std::unexpected(translate_decode_error(ok.error()));
    // The decoded pixels move into the image's buffer, which every copy of the image
    // shares through its pixel cell; the record keeps the outcome and the header of
    // the decoding without its pixels, so they are held once.
    std::optional<std::expected<DynamicImage, VlmError>> converted;
    const auto take_pixels = [&](DecodedImage& image) {
        converted.emplace(decoded_to_dynamic(std::move(image)));
        image.pixels = {};
    };
    const auto* decoded = rec.decoded.get_or_init_ref(
        [&]() -> std::expected<std::shared_ptr<const DecodedImage>, ImageError> {
            auto out = pictor::decode_selected_after_policy_checks(view, fmt, std::nullopt);
            // The decoder is done with the file: a mapped file's pages go back (the
            // decoded image is what is held from here on).
            rec.bytes->release_pages();
            if (!out) return std::unexpected(std::move(out).error());
            if (auto mismatch = size_mismatch(rec.info, out->image)) return std::unexpected(std::move(*mismatch));
            take_pixels(out->image);
            return std::make_shared<const DecodedImage>(std::move(out->image));
        });
    if (!decoded->has_value()) return std::unexpected(translate_decode_error(decoded->error()));
    if (!converted) {
        // Another pixel cell over this record took the pixels: decode once more.
        auto again = pictor::decode_selected_after_policy_checks(view, fmt, std::nullopt);
        rec.bytes->release_pages();
        if (!again) return std::unexpected(translate_decode_error(again.error()));
        if (auto mismatch = size_mismatch(rec.info, again->image)) return std::unexpected(translate_decode_error(*mismatch));
        take_pixels(again->image);
    }
    return std::move(*converted);
}

}  // namespace

PixelsResult decode_source_pixels(const Image& image) {
    auto px = decode_source(image);
    if (!px) return std::unexpected(std::move(px).error());
    return std::make_shared<const DynamicImage>(std::move(*px));
}

std::expected<DynamicImage, VlmError> decoded_to_dynamic(const DecodedImage& d) {
    DecodedImage copy;
    copy.pixels = d.pixels;
    copy.palette = d.palette;
    copy.width = d.width;
    copy.height = d.height;
    copy.color_type = d.color_type;
    copy.mode = d.mode;
    return decoded_to_dynamic(std::move(copy));
}

std::expected<DynamicImage, VlmError> decoded_to_dynamic(DecodedImage&& d) {
    using pictor::types::ImageMode;
    const std::uint32_t w = d.width, h = d.height;
    switch (d.mode) {
        case ImageMode::L1: {
            const std::uint64_t pixels = std::uint64_t{w} * h;
            if (pixels > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(pixels));
            const std::size_t row = (std::size_t{w} + 7) / 8;
            if (d.pixels.size() < row * h) return std::unexpected(VlmError::dimension_error("invalid packed bilevel buffer"));
            std::vector<std::uint8_t> out(static_cast<std::size_t>(pixels));
            for (std::uint32_t y = 0; y < h; ++y) {
                const std::uint8_t* src = d.pixels.data() + row * y;
                std::uint8_t* dst = out.data() + std::size_t{w} * y;
                for (std::uint32_t x = 0; x < w; ++x) dst[x] = (src[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            }
            return DynamicImage(*ImageLuma8::from_raw(w, h, std::move(out)));
        }
        case ImageMode::P8: {
            if (auto ok = need_bytes(d, 1, "invalid indexed buffer"); !ok) return std::unexpected(ok.error());
            return samples_from_bytes<ImageLuma8>(w, h, std::move(d.pixels));
        }
        case ImageMode::Cmyk8:
        case ImageMode::F32:
        case ImageMode::I32: {
            if (auto ok = need_bytes(d, 4, "invalid four-byte buffer"); !ok) return std::unexpected(ok.error());
            return samples_from_bytes<ImageRgba8>(w, h, std::move(d.pixels));
        }
        default: break;
    }
    if (d.palette) return std::unexpected(unsupported_mode(d));
    // The layouts named alike in both libraries; the colour type must agree.
    struct Layout {
        ImageMode mode;
        ColorType color;
        std::uint32_t bytes_per_pixel;
        DynamicImage (*make)(std::uint32_t, std::uint32_t, pictor::types::PixelBytes&&);
    };
    static constexpr Layout LAYOUTS[] = {
        {ImageMode::L8, ColorType::L8, 1, samples_from_bytes<ImageLuma8>},
        {ImageMode::La8, ColorType::La8, 2, samples_from_bytes<ImageLumaA8>},
        {ImageMode::Rgb8, ColorType::Rgb8, 3, samples_from_bytes<ImageRgb8>},
        {ImageMode::Rgba8, ColorType::Rgba8, 4, samples_from_bytes<ImageRgba8>},
        {ImageMode::L16, ColorType::L16, 2, samples_from_bytes<ImageLuma16>},
        {ImageMode::La16, ColorType::La16, 4, samples_from_bytes<ImageLumaA16>},
        {ImageMode::Rgb16, ColorType::Rgb16, 6, samples_from_bytes<ImageRgb16>},
        {ImageMode::Rgba16, ColorType::Rgba16, 8, samples_from_bytes<ImageRgba16>},
        {ImageMode::Rgb32F, ColorType::Rgb32F, 12, samples_from_bytes<ImageRgb32F>},
        {ImageMode::Rgba32F, ColorType::Rgba32F, 16, samples_from_bytes<ImageRgba32F>},
    };
    for (const Layout& l : LAYOUTS) {
        if (l.mode != d.mode) continue;
        if (l.color != d.color_type) break;
        if (auto ok = need_bytes(d, l.bytes_per_pixel, "invalid decoded pixel buffer"); !ok)
            return std::unexpected(ok.error());
        return l.make(w, h, std::move(d.pixels));
    }
    return std::unexpected(unsupported_mode(d));
}

std::optional<ImageError> verify_source(const Image& image) {
    const auto* s = image.get_if<Image::Source>();
    if (!s || !s->source) return std::nullopt;
    const SourceRecord& rec = *s->source;
    const auto* r = rec.verified.get_or_init_ref([&]() -> std::expected<std::monostate, ImageError> {
        auto ok = pictor::codecs::verify_format(rec.bytes->view(), rec.info.format);
        rec.bytes->release_pages();
        if (!ok) return std::unexpected(std::move(ok).error());
        return std::monostate{};
    });
    if (r->has_value()) return std::nullopt;
    return r->error();
}

std::expected<DecodedImage, VlmError> shared_for_encoding(const Image& image) {
    DecodedImage out;
    if (is_palette_image(image)) {
        ImageLuma8 indices;
        if (const auto* ix = image.get_if<Image::Indexed>()) {
            indices = ix->indices;
        } else {
            auto px = image.materialized_shared();
            if (!px) return std::unexpected(std::move(px).error());
            indices = (*px)->to_luma8();
        }
        auto palette = image.extract_palette();
        if (!palette) return std::unexpected(VlmError::palette_error("P-mode pipeline has no retained palette"));
        if (palette->size() < 768) palette->resize(768, 0);
        auto checked = pictor::types::ImagePalette::new_(std::move(*palette), image.palette_alpha().value_or(Bytes{}));
        if (!checked) return std::unexpected(VlmError::image_error(std::move(checked).error()));
        out.width = indices.width();
        out.height = indices.height();
        const auto index_bytes = indices.inner_pixels();
        out.pixels.assign(index_bytes.begin(), index_bytes.end());
        out.mode = ImageMode::P8;
        out.color_type = ColorType::L8;
        out.palette = std::move(*checked);
        return out;
    }
    // Every other image goes out in the layout its mode means ("CMYK" as Cmyk8,
    // "I" as I32, "1" as packed rows, ...), never as the storage of another mode.
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (!has_encoding_layout(*mode)) return std::unexpected(VlmError::os_error("cannot write mode " + *mode));
    // The image's own pixels, read in place (no copy when they already are the layout).
    auto px = materialize_shared_checked(image);
    if (!px) return std::unexpected(std::move(px).error());
    auto encoded = shared_encoding_pixels(*px, *mode);
    if (!encoded) return encoded;
    // A colour key goes with the pixels it was made for; writers that can store one do.
    if (auto key = color_key(image)) encoded->source.color_key = std::move(*key);
    return encoded;
}

std::expected<DecodedImage, VlmError> decoded_for_encoding(const Image& image) {
    auto shared = shared_for_encoding(image);
    if (!shared) return shared;
    return std::move(*shared).owned();
}

std::expected<void, VlmError> load(Image& image) {
    if (image.holds<Image::Materialized>() || image.holds<Image::Indexed>()) return {};
    if (const auto* s = image.get_if<Image::Source>()) {
        // A palette image keeps its indices as its own bytes. When no copy of this image
        // shares its pixel cell and nothing has decoded them yet, they are decoded
        // straight into those bytes: the cell's shared pixels would be a second plane
        // held while the indices are copied out of them. (The cell needs no filling:
        // the image leaves the Source state here.)
        if (s->info && s->info->mode == ImageMode::P8 && s->decoded.use_count() == 1 && !s->decoded->is_filled()) {
            auto px = decode_source(image);
            if (!px) {
                s->decoded->get_or_init([&]() -> PixelsResult { return std::unexpected(px.error()); });
                return std::unexpected(std::move(px).error());
            }
            auto loaded = image_from_decoded(std::move(*px), s->format, s->info, image.exif_metadata());
            if (!loaded) return std::unexpected(std::move(loaded).error());
            image = std::move(*loaded);
            return {};
        }
        auto px = image.materialized_shared();
        if (!px) return std::unexpected(std::move(px).error());
        auto loaded = image_from_materialized(*px, s->format, s->info, image.exif_metadata());
        if (!loaded) return std::unexpected(std::move(loaded).error());
        image = std::move(*loaded);
        return {};
    }
    const auto& p = *image.get_if<Image::Pipeline>();
    const bool indexed = p.explicit_mode && *p.explicit_mode == "P";
    if (indexed && !p.palette) return std::unexpected(VlmError::palette_error("P-mode pipeline has no retained palette"));
    auto px = image.materialized_shared();
    if (!px) return std::unexpected(std::move(px).error());
    image = loaded_pipeline(image, *px);
    return {};
}

Image loaded_pipeline(const Image& image, const Pixels& pixels) {
    const auto& p = *image.get_if<Image::Pipeline>();
    if (p.explicit_mode && *p.explicit_mode == "P" && p.palette) {
        Image::Indexed ix;
        ix.indices = pixels->to_luma8();
        ix.palette = p.palette;
        ix.palette_alpha = p.palette_alpha.value_or(Bytes{});
        ix.info = p.base->image_info();
        ix.exif = p.base->exif_metadata();
        ix.format = p.format;
        return Image(std::move(ix));
    }
    Image::Materialized m;
    m.explicit_mode = p.explicit_mode;
    m.palette = p.palette;
    m.palette_alpha = p.palette_alpha;
    m.codec_mode = layout_codec_mode(pixels->tag());
    m.pixels = pixels;
    m.info = innermost(image).image_info();
    m.exif = p.base->exif_metadata();
    m.format = p.format;
    return Image(std::move(m));
}

std::optional<Image> settled_pipeline(const Image& image) {
    const auto* p = image.get_if<Image::Pipeline>();
    if (p == nullptr) return std::nullopt;
    const PixelsResult* done = p->result->get();
    if (done == nullptr || !done->has_value()) return std::nullopt;
    return loaded_pipeline(image, **done);
}

}  // namespace vellum::image
