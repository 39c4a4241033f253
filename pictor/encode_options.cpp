/*
 * Maps between ImageFormat and the EncodeOptions variant. format() reads the active alternative's
 * index, and default_for builds a format's value-initialised record.
 */
#include "pictor/encode_options.hpp"

namespace pictor {

using types::ImageFormat;

types::ImageFormat EncodeOptions::format() const noexcept {
    // The variant's index follows the record order of EncodeOptions::Variant.
    static constexpr ImageFormat kByIndex[] = {
        ImageFormat::Avif, ImageFormat::Jpeg, ImageFormat::Png,  ImageFormat::Gif,
        ImageFormat::Bmp,  ImageFormat::Tiff, ImageFormat::WebP, ImageFormat::Ico,
    };
    static_assert(std::variant_size_v<Variant> == std::size(kByIndex));
    // The static_assert ties the table's length to the variant's alternatives. For example,
    // PngEncodeOptions is alternative 2, which yields Png.
    return kByIndex[value.index()];
}

EncodeOptions EncodeOptions::default_for(ImageFormat format) {
    switch (format) {
        case ImageFormat::Jpeg: return EncodeOptions{encode_options::JpegEncodeOptions{}};
        case ImageFormat::Png: return EncodeOptions{encode_options::PngEncodeOptions{}};
        case ImageFormat::Gif: return EncodeOptions{encode_options::GifEncodeOptions{}};
        case ImageFormat::Bmp: return EncodeOptions{encode_options::BmpEncodeOptions{}};
        case ImageFormat::WebP: return EncodeOptions{encode_options::WebPEncodeOptions{}};
        case ImageFormat::Tiff: return EncodeOptions{encode_options::TiffEncodeOptions{}};
        case ImageFormat::Ico: return EncodeOptions{encode_options::IcoEncodeOptions{}};
        // Avif, and any value not listed above, leaves the switch and gets the Avif record.
        case ImageFormat::Avif: break;
    }
    return EncodeOptions{encode_options::AvifEncodeOptions{}};
}

}  // namespace pictor
