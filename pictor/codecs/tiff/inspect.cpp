/*
 * Reads the TIFF header and first directory and reports an ImageInfo without decoding any pixels.
 * inspect_tiff checks size, compression and strip or tile tags, then settles one BitsPerSample and
 * one SampleFormat for all samples. layout_and_palette turns photometric, samples, bits and format
 * into a TiffLayout and, for indexed images, a palette; TiffLayout::mode gives the reported mode.
 * count_directories then walks the page chain from the same first offset for the page count and
 * completeness. Every check returns its CodecError at once, so later steps only see tags that
 * passed earlier ones.
 */
#include "pictor/codecs/tiff/inspect.hpp"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

namespace pictor::codecs::tiff::inspect {

using decode::Directory;
using types::ImageMode;

namespace {

// Two refusals: a photometric and bit-depth combination with no layout, and a sample format the
// chosen layout cannot read.
CodecError layout_error() { return CodecError::malformed("unsupported TIFF photometric/sample layout"); }
CodecError sample_format_error() { return CodecError::malformed("unsupported TIFF sample format"); }

// SampleFormat values.
constexpr std::uint64_t kSampleUnsigned = 1;
constexpr std::uint64_t kSampleSigned = 2;
constexpr std::uint64_t kSampleFloat = 3;
constexpr std::uint64_t kSampleVoid = 4;

// Void samples carry no stated meaning, so their bits are read as unsigned integers,
// as every other reader shows them.
std::uint64_t as_read(std::uint64_t sample_format) {
    // So formats {4, 1} compare equal in common_sample_format, and void 8-bit grey takes the
    // unsigned path.
    return sample_format == kSampleVoid ? kSampleUnsigned : sample_format;
}

}  // namespace

// Only kind decides the mode; the payload (invert flag, signedness, index bits) does not. Sub-byte
// grey widens to L8, signed integers to I32, and half floats to F32.
types::ImageMode TiffLayout::mode() const noexcept {
    switch (kind) {
        case Kind::Bilevel:
            return ImageMode::L1;
        case Kind::Gray2:
        case Kind::Gray4:
        case Kind::Gray8:
            return ImageMode::L8;
        case Kind::Gray16:
            return ImageMode::L16;
        case Kind::GrayAlpha8:
            return ImageMode::La8;
        case Kind::Gray32:
        case Kind::GraySigned8:
        case Kind::GraySigned16:
            return ImageMode::I32;
        case Kind::GrayFloat32:
        case Kind::GrayHalf16:
            return ImageMode::F32;
        case Kind::Rgb8:
        case Kind::YCbCr8:
            return ImageMode::Rgb8;
        case Kind::Rgba8:
            return ImageMode::Rgba8;
        case Kind::Palette:
            return ImageMode::P8;
        case Kind::Cmyk8:
            return ImageMode::Cmyk8;
    }
    // Each enumerator has a case above, so this is reached only for a kind value outside them.
    return ImageMode::L8;
}

// Zero is refused before the product is taken. For example, 20000 x 10000 = 200,000,000 exceeds
// kMaxPixels and gives a dimensions error, while 13000 x 13000 = 169,000,000 passes.
CodecResult<std::pair<std::uint32_t, std::uint32_t>> validate_primary_dimensions(const Directory& dir) {
    const auto w = dir.one(decode::tag::kImageWidth);
    if (!w) return std::unexpected(CodecError::malformed("TIFF width is missing"));
    const auto h = dir.one(decode::tag::kImageLength);
    if (!h) return std::unexpected(CodecError::malformed("TIFF height is missing"));
    if (*w == 0 || *h == 0) return std::unexpected(CodecError::malformed("TIFF dimensions must be nonzero"));
    // Both are BYTE, SHORT or LONG values, so the product fits in 64 bits.
    if (*w * *h > kMaxPixels) {
        return std::unexpected(CodecError::dimensions("TIFF dimensions exceed Vellum's decompression-bomb limit"));
    }
    return std::pair{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

// Only the first per_sample_values(count, samples) values are compared. With count 4 and samples
// 3, indices 1 and 2 are checked against index 0 and the fourth is ignored.
CodecResult<std::uint64_t> common_sample_format(const Directory& dir, std::uint64_t samples) {
    const auto* e = dir.find(decode::tag::kSampleFormat);
    if (e == nullptr || e->count == 0) return kSampleUnsigned;
    const std::uint64_t f = as_read(dir.value_at(*e, 0));
    for (std::size_t i = 1; i < per_sample_values(e->count, samples); ++i) {
        if (as_read(dir.value_at(*e, i)) != f) return std::unexpected(sample_format_error());
    }
    return f;
}

CodecResult<std::pair<TiffLayout, std::optional<types::ImagePalette>>> layout_and_palette(
    std::uint64_t p, std::uint64_t s, std::uint64_t b, std::uint64_t f,
    std::optional<std::span<const std::uint64_t>> color_map) {
    using K = TiffLayout::Kind;
    using Result = std::pair<TiffLayout, std::optional<types::ImagePalette>>;
    auto plain = [](K k, std::uint8_t payload = 0) { return Result{TiffLayout{k, payload}, std::nullopt}; };
    // Grey of one sample: BlackIsZero (1) or WhiteIsZero (0).
    const bool grey = p == 0 || p == 1;
    const std::uint8_t invert = p == 0 ? 1 : 0;

    if (s == 1) {
        // Accepts only powers of two: b = 3 gives 3 & 2 = 2 and is refused, and b = 0 is refused
        // explicitly. Powers of two other than 1 to 32 fall through to the final refusal.
        if (b == 0 || (b & (b - 1)) != 0) return std::unexpected(layout_error());
        if (b <= 8) {
            if (grey) {
                // Only 8-bit grey has a signed reading; signed 1, 2 or 4-bit samples are refused
                // by the unsigned check below.
                if (b == 8 && f == kSampleSigned) {
                    // What white means for signed samples is not settled: refused.
                    if (p == 0) return std::unexpected(layout_error());
                    return plain(K::GraySigned8);
                }
                if (f != kSampleUnsigned) return std::unexpected(sample_format_error());
                // The default case is b == 8, because b here is a power of two no larger than 8.
                switch (b) {
                    case 1: return plain(K::Bilevel, invert);
                    case 2: return plain(K::Gray2, invert);
                    case 4: return plain(K::Gray4, invert);
                    default: return plain(K::Gray8, invert);
                }
            }
            // Any single sample of 8 bits or fewer that is not grey must be indexed (photometric
            // 3).
            if (p != 3) return std::unexpected(layout_error());
            if (f != kSampleUnsigned) return std::unexpected(sample_format_error());
            if (!color_map) return std::unexpected(CodecError::malformed("indexed TIFF contains no color map"));
            // For example, b = 4 gives 16 entries, so the map needs at least 48 values.
            const std::size_t n = std::size_t{1} << b;
            // A map without a colour for every index gives no picture to show: refused
            // where the file is opened, as the other palettes that cannot be shown are.
            if (color_map->size() < 3 * n) {
                return std::unexpected(CodecError::malformed("indexed TIFF color map is too short"));
            }
            // The map holds all reds, then all greens, then all blues, so entry i reads cm[i],
            // cm[n + i] and cm[2n + i].
            const auto cm = color_map->first(3 * n);
            // Colour maps hold 16-bit values, but some writers store 8-bit ones; a map
            // with no value above 255 is read as such, as other readers do, instead of
            // showing every entry black.
            const bool eight_bit = std::ranges::all_of(cm, [](std::uint64_t v) { return v <= 255; });
            // With 16-bit values the high byte is kept: 0xFFFF becomes 255 and 0x8000 becomes 128.
            const unsigned shift = eight_bit ? 0 : 8;
            std::vector<std::uint8_t> rgb(3 * n);
            for (std::size_t i = 0; i < n; ++i) {
                rgb[3 * i] = static_cast<std::uint8_t>((cm[i] >> shift) & 0xFF);
                rgb[3 * i + 1] = static_cast<std::uint8_t>((cm[n + i] >> shift) & 0xFF);
                rgb[3 * i + 2] = static_cast<std::uint8_t>((cm[2 * n + i] >> shift) & 0xFF);
            }
            // The payload carries the index width for the decoder's unpacking.
            return Result{TiffLayout{K::Palette, static_cast<std::uint8_t>(b)},
                          types::ImagePalette{std::move(rgb), {}}};
        }
        if (b == 16) {
            if (!grey) return std::unexpected(layout_error());
            // Unsigned 16-bit grey keeps the invert flag; signed or float 16-bit grey needs
            // BlackIsZero.
            if (f == kSampleUnsigned) return plain(K::Gray16, invert);
            if (f != kSampleSigned && f != kSampleFloat) return std::unexpected(sample_format_error());
            if (p == 0) return std::unexpected(layout_error());
            return plain(f == kSampleSigned ? K::GraySigned16 : K::GrayHalf16);
        }
        if (b == 32) {
            if (!grey) return std::unexpected(layout_error());
            if (f == kSampleUnsigned || f == kSampleSigned) {
                // Payload 1 marks unsigned samples and 0 signed; no invert flag is carried at 32
                // bits.
                return plain(K::Gray32, f == kSampleUnsigned ? 1 : 0);
            }
            if (f == kSampleFloat) return plain(K::GrayFloat32);
            return std::unexpected(sample_format_error());
        }
        return std::unexpected(layout_error());
    }
    // At most one of the branches below matches. Every multi-sample layout needs 8 bits, and grey
    // plus alpha needs BlackIsZero.
    std::optional<Result> layout;
    if (s == 2 && p == 1 && b == 8) layout = plain(K::GrayAlpha8);
    if (s == 3 && b == 8) {
        if (p == 2) layout = plain(K::Rgb8);
        if (p == 6) layout = plain(K::YCbCr8);
    }
    if (s == 4 && b == 8) {
        if (p == 2) layout = plain(K::Rgba8);
        if (p == 5) layout = plain(K::Cmyk8);
    }
    if (!layout) return std::unexpected(layout_error());
    // Colour, grey+alpha and ink samples are read as unsigned bytes only.
    if (f != kSampleUnsigned) return std::unexpected(sample_format_error());
    return std::move(*layout);
}

// The caps are tested before inserting, so at most kMaxPages offsets are recorded. The entry total
// counts only directories already parsed. A loop such as A → B → A returns {2, true}.
std::pair<std::uint64_t, bool> count_directories(std::span<const std::uint8_t> data, std::uint32_t first_offset,
                                                 bool big_endian) {
    // A set, not a list: a long chain must not cost a scan of every earlier offset.
    std::unordered_set<std::uint32_t> visited;
    std::uint64_t entries = 0;
    std::uint32_t offset = first_offset;
    while (offset != 0) {
        if (visited.contains(offset)) return {visited.size(), true};
        if (visited.size() >= kMaxPages || entries >= kMaxWalkedEntries) return {visited.size(), false};
        visited.insert(offset);
        auto dir = Directory::parse_structure(data, offset, big_endian);
        // The failing offset is already in the set, so it counts among the pages returned.
        if (!dir) return {visited.size(), false};
        entries += dir->entry_count;
        offset = dir->next_offset;
    }
    return {visited.size(), true};
}

CodecResult<types::ImageInfo> inspect_tiff(std::span<const std::uint8_t> data) {
    namespace tag = decode::tag;
    // The header yields the byte order and the first directory's offset.
    PICTOR_TRY_ASSIGN(const auto header, decode::parse_header(data));
    const auto [be, first] = header;
    PICTOR_TRY_ASSIGN(const Directory dir, Directory::parse(data, first, be));
    PICTOR_TRY_ASSIGN(const auto dims, validate_primary_dimensions(dir));

    // Absent, or an empty list, counts as 1.
    if (const std::uint64_t v = dir.one_or(tag::kCompression, 1);
        v != 1 && v != 5 && v != 8 && v != 32773 && v != 32946) {
        return std::unexpected(CodecError::malformed("unsupported TIFF compression tag"));
    }
    // A present but empty offsets list is refused even if the other kind of offsets is the one in
    // use.
    for (std::uint16_t t : {tag::kStripOffsets, tag::kTileOffsets}) {
        if (const auto* e = dir.find(t); e && e->count == 0) {
            return std::unexpected(CodecError::malformed("TIFF strip or tile offsets are empty"));
        }
    }
    // Any tile tag makes the image tiled, which needs both tile sizes (a dimensions error);
    // otherwise StripOffsets must be present.
    const bool tile_tags = dir.find(tag::kTileOffsets) != nullptr || dir.find(tag::kTileByteCounts) != nullptr;
    if (!tile_tags) {
        if (dir.find(tag::kStripOffsets) == nullptr) {
            return std::unexpected(CodecError::malformed("TIFF strip offsets are missing"));
        }
    } else if (!dir.one(tag::kTileWidth) || !dir.one(tag::kTileLength)) {
        return std::unexpected(CodecError::dimensions("TIFF tile dimensions are missing"));
    }

    // Without SamplesPerPixel there is one sample, and without BitsPerSample one bit, which gives
    // a bilevel image.
    const std::uint64_t samples = dir.one_or(tag::kSamplesPerPixel, 1);
    std::uint64_t bits = 1;
    if (const auto* e = dir.find(tag::kBitsPerSample)) {
        if (e->count == 0) return std::unexpected(CodecError::malformed("invalid TIFF bits-per-sample values"));
        bits = dir.value_at(*e, 0);
        // For example, BitsPerSample {8, 8, 8, 8} with three samples compares only the first three
        // values.
        for (std::size_t i = 1; i < per_sample_values(e->count, samples); ++i) {
            if (dir.value_at(*e, i) != bits) {
                return std::unexpected(CodecError::malformed("invalid TIFF bits-per-sample values"));
            }
        }
    }

    // ColorMap values past 3 x 256 are never looked at.
    const auto color_map = dir.values_prefix(tag::kColorMap, 3 * 256);
    // The span views color_map's storage, which outlives the layout_and_palette call below.
    std::optional<std::span<const std::uint64_t>> cm_span;
    if (color_map) cm_span = std::span<const std::uint64_t>(*color_map);
    PICTOR_TRY_ASSIGN(const std::uint64_t sample_format, common_sample_format(dir, samples));
    // A missing Photometric reads as 1 (BlackIsZero).
    PICTOR_TRY_ASSIGN(auto lp, layout_and_palette(dir.one_or(tag::kPhotometric, 1), samples, bits, sample_format,
                                                  cm_span));

    // The walk restarts at the first directory, so that directory counts as a page.
    const auto [pages, complete] = count_directories(data, first, be);

    types::ImageInfo info;
    info.palette = std::move(lp.second);
    info.source.byte_order = be ? types::ByteOrder::BigEndian : types::ByteOrder::LittleEndian;
    // ExtraSamples is read only as a single value: 1 gives premultiplied and 2 straight alpha, and
    // any other value leaves the default.
    if (auto es = dir.one(tag::kExtraSamples)) {
        if (*es == 1) info.source.alpha = types::AlphaMode::Premultiplied;
        if (*es == 2) info.source.alpha = types::AlphaMode::Straight;
    }
    // pages never exceeds kMaxPages here, so the clamp leaves it unchanged. An incomplete walk
    // leaves frame_count unset.
    if (complete) info.frame_count = static_cast<std::uint32_t>(std::min<std::uint64_t>(pages, UINT32_MAX));
    info.width = dims.first;
    info.height = dims.second;
    // Set from the pages seen even when the walk ended incomplete.
    info.animated = pages > 1;
    info.complete = complete;
    info.format = types::ImageFormat::Tiff;
    info.mode = lp.first.mode();
    // Bits per sample, not per pixel: RGB at 8 bits reports 8. Accepted layouts have at most 32
    // bits, so the cast keeps the value.
    info.bit_depth = static_cast<std::uint8_t>(bits);
    return info;
}

}  // namespace pictor::codecs::tiff::inspect
