// Encode options: one variant per format, each carrying that format's record.
//
// The records of JPEG, PNG, GIF, TIFF, WebP and ICO belong to their codecs and are defined
// in the codecs' own headers. Until a codec is wired in, its record here is an empty
// stand-in in namespace pictor::encode_options::standin (none today).
//
// WIRING (one line per format): replace the alias below by the codec's own record, e.g.
//     using PngEncodeOptions = pictor::codecs::png::encode::PngEncodeOptions;
// and add the codec header's #include. The record's value-initialisation (`T{}`) must give
// the format's default record (encode_default builds it that way).
#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "pictor/codecs/gif/encode.hpp"
#include "pictor/codecs/ico/encode.hpp"
#include "pictor/codecs/jpeg/encode/options.hpp"
#include "pictor/codecs/png/encode.hpp"
#include "pictor/codecs/tiff/encode.hpp"
#include "pictor/codecs/webp/encode/options.hpp"
#include "pictor/types/image_format.hpp"

namespace pictor::encode_options {

// ---- WIRING: one alias per format ---------------------------------------------------
using JpegEncodeOptions = pictor::codecs::jpeg::encode::JpegEncodeOptions;
using PngEncodeOptions = pictor::codecs::png::encode::PngEncodeOptions;
using GifEncodeOptions = pictor::codecs::gif::encode::GifEncodeOptions;
using TiffEncodeOptions = pictor::codecs::tiff::encode::TiffEncodeOptions;
using WebPEncodeOptions = pictor::codecs::webp::encode::WebPEncodeOptions;
using IcoEncodeOptions = pictor::codecs::ico::encode::IcoEncodeOptions;
// --------------------------------------------------------------------------------------

// The AVIF record never reaches an encoder; BMP has no options.
struct AvifEncodeOptions { friend bool operator==(const AvifEncodeOptions&, const AvifEncodeOptions&) = default; };
struct BmpEncodeOptions { friend bool operator==(const BmpEncodeOptions&, const BmpEncodeOptions&) = default; };

}  // namespace pictor::encode_options

namespace pictor {

using encode_options::AvifEncodeOptions;
using encode_options::BmpEncodeOptions;

// One variant per format, in this fixed order.
struct EncodeOptions {
    using Variant = std::variant<encode_options::AvifEncodeOptions, encode_options::JpegEncodeOptions,
                                 encode_options::PngEncodeOptions, encode_options::GifEncodeOptions,
                                 encode_options::BmpEncodeOptions, encode_options::TiffEncodeOptions,
                                 encode_options::WebPEncodeOptions, encode_options::IcoEncodeOptions>;
    Variant value;

    // The format this variant belongs to (Avif for the Avif variant).
    types::ImageFormat format() const noexcept;
    // The format's default record, as encode_default builds it.
    static EncodeOptions default_for(types::ImageFormat format);

    friend bool operator==(const EncodeOptions&, const EncodeOptions&) = default;
};

// Output and work policy of an encode; encode_default uses both absent.
struct EncodePolicy {
    std::optional<std::uint64_t> max_output_bytes;
    std::optional<std::uint64_t> work_budget;
};

}  // namespace pictor
