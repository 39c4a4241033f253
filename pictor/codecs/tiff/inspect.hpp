// TIFF inspection: size check, layout selection, page count, and the header summary
// that format inspection reports for TIFF files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>

#include "pictor/codecs/error.hpp"
#include "pictor/codecs/tiff/decode.hpp"
#include "pictor/types.hpp"

namespace pictor::codecs::tiff::inspect {

using error::CodecError;
using error::CodecResult;

// The largest number of pixels a TIFF decode accepts (the decompression-bomb limit).
inline constexpr std::uint64_t kMaxPixels = 178'956'970;
// The page walk stops (as incomplete) after this many directories.
inline constexpr std::uint64_t kMaxPages = 65'536;
// ... or after this many directory entries in total, whichever comes first.
inline constexpr std::uint64_t kMaxWalkedEntries = 1ull << 22;

// The pixel layout chosen from a directory's tags.
struct TiffLayout {
    enum class Kind : std::uint8_t {
        Bilevel = 0,      // payload: invert flag
        Gray2 = 1,        // payload: invert flag
        Gray4 = 2,        // payload: invert flag
        Gray8 = 3,        // payload: invert flag
        Gray16 = 4,       // payload: invert flag
        GrayAlpha8 = 5,
        Gray32 = 6,       // payload: 1 for unsigned samples (held to 2^31 - 1), 0 for signed
        GrayFloat32 = 7,
        Rgb8 = 8,
        Rgba8 = 9,
        Palette = 10,     // payload: bits per index (1, 2, 4 or 8)
        Cmyk8 = 11,
        YCbCr8 = 12,
        GraySigned8 = 13,   // read as their values into 32-bit integers
        GraySigned16 = 14,  // read as their values into 32-bit integers
        GrayHalf16 = 15,    // half-precision floats, read as single-precision floats
    };
    Kind kind = Kind::Gray8;
    std::uint8_t payload = 0;

    bool invert() const noexcept { return payload != 0; }
    bool unsigned_samples() const noexcept { return payload != 0; }
    // The ImageMode that inspection reports (and the decoder produces) for the layout.
    types::ImageMode mode() const noexcept;

    friend bool operator==(const TiffLayout&, const TiffLayout&) = default;
};

// Width and height of the first directory, checked against the decompression-bomb limit.
CodecResult<std::pair<std::uint32_t, std::uint32_t>> validate_primary_dimensions(const decode::Directory& dir);

// How many of a per-sample tag's `count` values describe a sample (at least the first):
// values past SamplesPerPixel describe none, so they are not read.
inline std::size_t per_sample_values(std::size_t count, std::uint64_t samples) noexcept {
    return static_cast<std::size_t>(std::min<std::uint64_t>(count, std::max<std::uint64_t>(samples, 1)));
}

// The SampleFormat every sample shares: 1 (unsigned) when the tag is absent or empty;
// void samples (4) count as unsigned; samples of different formats are refused
// ("unsupported TIFF sample format").
CodecResult<std::uint64_t> common_sample_format(const decode::Directory& dir, std::uint64_t samples);

// Chooses the layout (and builds the palette of palette images) from the tags. A sample
// format is taken only where the layout turns the samples into their values; any other
// is refused, so no sample is ever read as something it is not. A palette image has a
// colour for every index: a ColorMap of fewer than 3 x 2^bits values is refused.
CodecResult<std::pair<TiffLayout, std::optional<types::ImagePalette>>> layout_and_palette(
    std::uint64_t photometric, std::uint64_t samples, std::uint64_t bits, std::uint64_t sample_format,
    std::optional<std::span<const std::uint64_t>> color_map);

// Walks the directory chain: (pages seen, walked to its end). A repeated offset ends the
// walk as complete; a directory that fails to parse, or the page or entry cap, ends it as
// incomplete.
std::pair<std::uint64_t, bool> count_directories(std::span<const std::uint8_t> data, std::uint32_t first_offset,
                                                 bool big_endian);

// The TIFF branch of inspect_format (before the dispatch's "inspect" context).
CodecResult<types::ImageInfo> inspect_tiff(std::span<const std::uint8_t> data);

}  // namespace pictor::codecs::tiff::inspect
