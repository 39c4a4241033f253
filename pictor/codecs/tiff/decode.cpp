#include "pictor/codecs/tiff/decode.hpp"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstring>
#include <string>

#include "pictor/codecs/bytes.hpp"
#include "pictor/huge_pages.hpp"
#include "pictor/codecs/tiff/block.hpp"
#include "pictor/codecs/tiff/convert.hpp"
#include "pictor/codecs/tiff/fill_order.hpp"
#include "pictor/codecs/tiff/inspect.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::tiff::decode {

using error::check_cancelled;
using convert::converted_size;
using convert::Geometry;
using inspect::TiffLayout;
using types::DecodedImage;
using types::ImageMode;

namespace {

constexpr std::size_t kUnitBytes = 1024;

inline std::uint16_t rd16(const std::uint8_t* p, bool be) {
    return be ? bytes::load_be16(p) : bytes::load_le16(p);
}
inline std::uint32_t rd32(const std::uint8_t* p, bool be) {
    return be ? bytes::load_be32(p) : bytes::load_le32(p);
}

inline std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    return __builtin_add_overflow(a, b, &r) ? UINT64_MAX : r;
}

// The `count` bytes of one strip or tile at `offset`; past the input, the size that would
// reach their end.
CodecResult<std::span<const std::uint8_t>> block_payload(std::span<const std::uint8_t> data, std::uint64_t offset,
                                                         std::uint64_t count, const char* out_of_bounds) {
    const std::uint64_t end = sat_add(offset, count);
    if (end > data.size()) return std::unexpected(CodecError::need_more(out_of_bounds, end));
    return data.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(count));
}

inline bool is_integer_type(std::uint16_t type) { return type == kByte || type == kShort || type == kLong; }

CodecError malformed(std::string message) { return CodecError::malformed(std::move(message)); }

CodecResult<Directory> parse_directory(std::span<const std::uint8_t> data, std::uint64_t offset, bool big_endian,
                                       bool copy_values) {
    Directory dir;
    dir.data = data;
    dir.big_endian = big_endian;

    std::uint64_t count_end;
    if (__builtin_add_overflow(offset, std::uint64_t{2}, &count_end)) {
        return std::unexpected(CodecError::dimensions("TIFF directory entry-count range overflows"));
    }
    if (data.size() < count_end) {
        return std::unexpected(CodecError::need_more("TIFF directory entry count is truncated", count_end));
    }
    const std::uint16_t n = rd16(data.data() + offset, big_endian);
    if (n > kMaxDirectoryEntries) return std::unexpected(malformed("TIFF directory contains too many entries"));
    dir.entry_count = n;
    dir.tag_types.reserve(n);

    std::uint64_t copied = 0;
    // Tags whose first entry has been met. A tag belongs to its first entry: a later
    // entry with the same tag is listed in tag_types and otherwise passed over, whatever
    // its type or value (other readers warn and ignore it too), so it neither refuses the
    // directory nor reaches the values, the metadata or the opaque blocks.
    std::bitset<65536> claimed;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint64_t e = offset + 2 + 12ull * i;
        if (data.size() < e + 12) {
            return std::unexpected(CodecError::need_more("TIFF directory entry is truncated", e + 12));
        }
        const std::uint8_t* p = data.data() + e;
        const std::uint16_t tg = rd16(p, big_endian);
        const std::uint16_t type = rd16(p + 2, big_endian);
        if (claimed.test(tg)) {
            dir.tag_types.emplace_back(tg, type);
            continue;
        }
        claimed.set(tg);

        switch (tg) {
            case tag::kImageWidth:
            case tag::kImageLength:
            case tag::kTileWidth:
            case tag::kTileLength:
                // Sizes are unsigned integers of any width TIFF has (a small picture's
                // may well be written as BYTE).
                if (!is_integer_type(type)) {
                    const char* name = tg == tag::kImageWidth    ? "width"
                                       : tg == tag::kImageLength ? "height"
                                       : tg == tag::kTileWidth   ? "tile width"
                                                                 : "tile height";
                    return std::unexpected(
                        CodecError::dimensions("TIFF " + std::string(name) + " has an invalid field type"));
                }
                break;
            case tag::kBitsPerSample:
            case tag::kCompression:
            case tag::kPhotometric:
            case tag::kSamplesPerPixel:
            case tag::kColorMap:
            case tag::kSampleFormat:
                if (!is_integer_type(type)) {
                    return std::unexpected(malformed("TIFF tag " + std::to_string(tg) + " has unsupported field type " +
                                                     std::to_string(type)));
                }
                break;
            default:
                break;
        }

        dir.tag_types.emplace_back(tg, type);
        const std::uint64_t size = field_type_size(type);
        if (size == 0) continue;

        const std::uint32_t count = rd32(p + 4, big_endian);
        const std::uint64_t byte_len = std::uint64_t{count} * size;
        const std::uint64_t pos = byte_len <= 4 ? e + 8 : std::uint64_t{rd32(p + 8, big_endian)};
        const std::uint64_t end = sat_add(pos, byte_len);
        if (end > data.size()) {
            // The whole file is given, so the value is simply not there. The pixels never
            // need a metadata or private tag: such an entry is read as absent (as other
            // readers of the file do), while a tag the decode reads still refuses it.
            if (is_pixel_tag(tg)) {
                return std::unexpected(CodecError::need_more("TIFF directory value is out of bounds", end));
            }
            continue;
        }

        const bool integer = is_integer_type(type);
        if (integer) dir.entries.push_back(Entry{tg, type, count, pos, byte_len});
        if (is_known_tag(tg) || !copy_values) continue;
        // Metadata and unknown tags are copied, up to the directory's cap.
        if (copied + byte_len > kMaxCopiedValueBytes) continue;
        copied += byte_len;
        std::vector<std::uint8_t> label(p, p + 2);
        std::vector<std::uint8_t> value(data.begin() + static_cast<std::ptrdiff_t>(pos),
                                        data.begin() + static_cast<std::ptrdiff_t>(end));
        if (is_metadata_tag(tg)) {
            dir.metadata.push_back(types::MetadataItem{std::move(label), std::move(value)});
        } else {
            dir.opaque_blocks.push_back(types::OpaqueBlock{std::move(label), std::move(value), true});
        }
    }

    const std::uint64_t next_at = offset + 2 + 12ull * n;
    if (data.size() < next_at + 4) {
        return std::unexpected(CodecError::need_more("TIFF next-directory offset is truncated", next_at + 4));
    }
    dir.next_offset = rd32(data.data() + next_at, big_endian);
    return dir;
}

// One value of an integer entry.
inline std::uint64_t entry_value(const Directory& dir, const Entry& entry, std::size_t i) {
    const std::uint8_t* p = dir.data.data() + entry.value_offset;
    switch (entry.kind) {
        case kByte:
            return p[i];
        case kShort:
            return rd16(p + 2 * i, dir.big_endian);
        default:
            return rd32(p + 4 * i, dir.big_endian);
    }
}

}  // namespace

std::uint64_t field_type_size(std::uint16_t type) noexcept {
    switch (type) {
        case kByte:
        case kAscii:
        case kSByte:
        case kUndefined:
            return 1;
        case kShort:
        case kSShort:
            return 2;
        case kLong:
        case kSLong:
        case kFloat:
            return 4;
        case kRational:
        case kSRational:
        case kDouble:
            return 8;
        default:
            return 0;
    }
}

bool is_known_tag(std::uint16_t t) noexcept {
    switch (t) {
        case tag::kImageWidth:
        case tag::kImageLength:
        case tag::kBitsPerSample:
        case tag::kCompression:
        case tag::kPhotometric:
        case tag::kStripOffsets:
        case tag::kSamplesPerPixel:
        case tag::kRowsPerStrip:
        case tag::kStripByteCounts:
        case tag::kPlanarConfiguration:
        case tag::kPredictor:
        case tag::kColorMap:
        case tag::kTileWidth:
        case tag::kTileLength:
        case tag::kTileOffsets:
        case tag::kTileByteCounts:
        case tag::kExtraSamples:
        case tag::kSampleFormat:
            return true;
        default:
            return false;
    }
}

bool is_pixel_tag(std::uint16_t t) noexcept {
    return is_known_tag(t) || t == tag::kFillOrder || t == tag::kYCbCrSubSampling;
}

bool is_metadata_tag(std::uint16_t t) noexcept {
    switch (t) {
        case tag::kImageDescription:
        case tag::kSoftware:
        case tag::kDateTime:
        case tag::kArtist:
        case tag::kCopyright:
        case tag::kIccProfile:
            return true;
        default:
            return false;
    }
}

CodecResult<Directory> Directory::parse(std::span<const std::uint8_t> data, std::uint64_t offset, bool big_endian) {
    return parse_directory(data, offset, big_endian, true);
}

CodecResult<Directory> Directory::parse_structure(std::span<const std::uint8_t> data, std::uint64_t offset,
                                                  bool big_endian) {
    return parse_directory(data, offset, big_endian, false);
}

const Entry* Directory::find(std::uint16_t t) const noexcept {
    for (const auto& e : entries) {
        if (e.tag == t) return &e;
    }
    return nullptr;
}

std::optional<std::vector<std::uint64_t>> Directory::values(std::uint16_t t) const {
    const Entry* e = find(t);
    if (e == nullptr) return std::nullopt;
    std::vector<std::uint64_t> out;
    out.reserve(e->count);
    for (std::size_t i = 0; i < e->count; ++i) out.push_back(entry_value(*this, *e, i));
    return out;
}

std::optional<std::vector<std::uint64_t>> Directory::values_prefix(std::uint16_t t, std::size_t max) const {
    const Entry* e = find(t);
    if (e == nullptr) return std::nullopt;
    const std::size_t n = std::min<std::size_t>(e->count, max);
    std::vector<std::uint64_t> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.push_back(entry_value(*this, *e, i));
    return out;
}

std::uint64_t Directory::value_at(const Entry& entry, std::size_t i) const noexcept {
    return entry_value(*this, entry, i);
}

std::optional<std::uint64_t> Directory::one(std::uint16_t t) const {
    const Entry* e = find(t);
    if (e == nullptr || e->count == 0) return std::nullopt;
    return entry_value(*this, *e, 0);
}

std::uint64_t Directory::one_or(std::uint16_t t, std::uint64_t fallback) const {
    return one(t).value_or(fallback);
}

std::optional<std::uint16_t> Directory::first_type(std::uint16_t t) const noexcept {
    for (const auto& [tg, type] : tag_types) {
        if (tg == t) return type;
    }
    return std::nullopt;
}

CodecResult<std::pair<bool, std::uint32_t>> parse_header(std::span<const std::uint8_t> data) {
    if (data.size() < 2) return std::unexpected(CodecError::need_more("TIFF byte-order marker is truncated", 2));
    if (data[0] != data[1] || (data[0] != 'I' && data[0] != 'M')) {
        return std::unexpected(malformed("TIFF byte-order marker is invalid"));
    }
    const bool be = data[0] == 'M';
    if (data.size() < 4) return std::unexpected(CodecError::need_more("TIFF magic is truncated", 4));
    const std::uint8_t b2 = data[2], b3 = data[3];
    const bool classic = (b2 == 0x2A && b3 == 0x00) || (b2 == 0x00 && b3 == 0x2A);
    const bool big_tiff = be ? (b2 == 0x00 && b3 == 0x2B) : (b2 == 0x2B && b3 == 0x00);
    if (!classic) {
        if (big_tiff) return std::unexpected(malformed("TIFF BigTIFF directory layout is unsupported"));
        return std::unexpected(malformed("TIFF magic is invalid"));
    }
    if (data.size() < 8) return std::unexpected(CodecError::need_more("TIFF directory offset is truncated", 8));
    return std::pair{be, rd32(data.data() + 4, be)};
}

CodecResult<void> copy_raw_into(types::PixelBytes& out, std::span<const std::uint8_t> block,
                                const WorkBudgetToken* token) {
    if (token == nullptr) {
        out.insert(out.end(), block.begin(), block.end());
        return {};
    }
    for (std::size_t at = 0; at < block.size(); at += kUnitBytes) {
        PICTOR_TRY(check_cancelled(token));
        const std::size_t n = std::min(kUnitBytes, block.size() - at);
        out.insert(out.end(), block.begin() + static_cast<std::ptrdiff_t>(at),
                   block.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return {};
}

CodecResult<void> copy_raw_tile_into(std::span<std::uint8_t> out, std::span<const std::uint8_t> tile,
                                     const TilePlacement& pl, const WorkBudgetToken* token) {
    for (std::size_t r = 0; r < pl.rows; ++r) {
        const std::size_t src = r * pl.tile_row_bytes;
        if (src >= tile.size()) break;
        const std::size_t avail = std::min(pl.bytes_per_row, tile.size() - src);
        const std::size_t dst = (pl.y + r) * pl.image_row_bytes + pl.x * pl.pixel_bytes;
        if (token == nullptr) {
            std::memcpy(out.data() + dst, tile.data() + src, avail);
        } else {
            for (std::size_t at = 0; at < avail; at += kUnitBytes) {
                PICTOR_TRY(check_cancelled(token));
                const std::size_t n = std::min(kUnitBytes, avail - at);
                std::memcpy(out.data() + dst + at, tile.data() + src + at, n);
            }
        }
        if (avail < pl.bytes_per_row) break;
    }
    return {};
}

CodecResult<types::PixelBytes> unpack_indices_with_token(std::span<const std::uint8_t> bytes,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 unsigned bits, const WorkBudgetToken* token) {
    if (bits == 8) return types::PixelBytes(bytes.begin(), bytes.end());
    const std::size_t row_bytes = (static_cast<std::size_t>(width) * bits + 7) / 8;
    types::PixelBytes out;
    out.reserve(static_cast<std::size_t>(width) * height);
    out.assign(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(row_bytes * height));
    PICTOR_TRY(convert::unpack_in_place(out, width, height, bits, token));
    return out;
}

types::PixelBytes unpack_indices(std::span<const std::uint8_t> bytes, std::uint32_t width,
                                         std::uint32_t height, unsigned bits) {
    return *unpack_indices_with_token(bytes, width, height, bits, nullptr);
}

namespace {

// The most bytes `input_size` bytes of blocks can decode to and be converted into: no
// block decompresses to more than 4096 bytes per stored byte (an LZW code of at least 9
// bits spells at most 4096 bytes; Deflate and PackBits stay well below), stored blocks
// are copied as they are, and a conversion at most multiplies the stored bytes by 8
// (1-bit values unpacked to bytes).
std::uint64_t plausible_room(std::uint64_t compression, std::uint64_t input_size) {
    const std::uint64_t per_byte = compression == block::kCompressionNone ? 1 : 4096;
    std::uint64_t stored;
    if (__builtin_mul_overflow(input_size, per_byte, &stored)) return UINT64_MAX;
    return sat_add(stored, 4096) > UINT64_MAX / 8 ? UINT64_MAX : sat_add(stored, 4096) * 8;
}

CodecError at_block(CodecError e, std::uint64_t offset, std::string_view identity) {
    return CodecError::at(std::move(e), offset, identity);
}

}  // namespace

CodecResult<std::pair<DecodedImage, std::uint64_t>> decode_ifd(std::span<const std::uint8_t> data,
                                                               const WorkBudgetToken* token) {
    using K = TiffLayout::Kind;
    PICTOR_TRY_ASSIGN(const auto header, parse_header(data));
    const auto [be, ifd_offset] = header;
    PICTOR_TRY(check_cancelled(token));

    auto parsed = Directory::parse(data, ifd_offset, be);
    if (!parsed) return std::unexpected(at_block(std::move(parsed).error(), ifd_offset, "tiff_ifd"));
    Directory dir = std::move(*parsed);

    for (std::uint16_t t : {tag::kStripOffsets, tag::kRowsPerStrip, tag::kStripByteCounts, tag::kPlanarConfiguration,
                            tag::kPredictor, tag::kTileOffsets, tag::kTileByteCounts}) {
        if (auto type = dir.first_type(t); type && !is_integer_type(*type)) {
            return std::unexpected(malformed("TIFF tag " + std::to_string(t) + " has an unsupported field type"));
        }
    }

    PICTOR_TRY_ASSIGN(const auto dims, inspect::validate_primary_dimensions(dir));
    const auto [width, height] = dims;

    const std::uint64_t samples = dir.one_or(tag::kSamplesPerPixel, 1);

    std::uint64_t bits = 1;
    if (const Entry* bps = dir.find(tag::kBitsPerSample)) {
        if (bps->count == 0) return std::unexpected(malformed("TIFF bits-per-sample values are invalid"));
        bits = entry_value(dir, *bps, 0);
        for (std::size_t i = 1; i < inspect::per_sample_values(bps->count, samples); ++i) {
            if (entry_value(dir, *bps, i) != bits) {
                return std::unexpected(malformed("TIFF bits-per-sample values are invalid"));
            }
        }
        if (bits >= 256) {
            return std::unexpected(malformed(
                "TIFF bit depth exceeds format limits: out of range integral type conversion attempted"));
        }
    }

    const std::uint64_t compression = dir.one_or(tag::kCompression, 1);
    const std::uint64_t photometric = dir.one_or(tag::kPhotometric, 1);
    const std::uint64_t rows_per_strip = dir.one_or(tag::kRowsPerStrip, height);
    const std::uint64_t predictor = dir.one_or(tag::kPredictor, 1);
    const std::uint64_t planar = dir.one_or(tag::kPlanarConfiguration, 1);
    PICTOR_TRY_ASSIGN(const std::uint64_t sample_format, inspect::common_sample_format(dir, samples));
    // FillOrder 2 stores the bits of every byte of the strips and tiles least
    // significant first: they are put back in order as the blocks are read.
    const bool reversed_bits = dir.one_or(tag::kFillOrder, 1) == 2;

    if (rows_per_strip == 0) return std::unexpected(CodecError::dimensions("TIFF rows per strip must be nonzero"));
    // With one sample a pixel the one plane is laid out as contiguous samples are, so
    // PlanarConfiguration 2 changes nothing there.
    const bool contiguous = planar == 1 || (planar == 2 && samples == 1);
    // Only these compressions difference their samples; under the others the Predictor
    // tag changes nothing and is not read.
    const bool predicted = compression == block::kCompressionLzw || compression == block::kCompressionDeflate ||
                           compression == block::kCompressionAdobeDeflate;
    if ((predicted && predictor != 1 && predictor != 2) || samples == 0 || !contiguous) {
        return std::unexpected(malformed("TIFF sample, strip, planar, or predictor fields are invalid"));
    }

    // Only the first 3 x 256 ColorMap values can matter; further values are ignored.
    const auto color_map = dir.values_prefix(tag::kColorMap, 3 * 256);
    std::optional<std::span<const std::uint64_t>> cm_span;
    if (color_map) cm_span = std::span<const std::uint64_t>(*color_map);
    PICTOR_TRY_ASSIGN(auto lp, inspect::layout_and_palette(photometric, samples, bits, sample_format, cm_span));
    auto [layout, palette] = std::move(lp);

    std::optional<types::AlphaMode> alpha;
    if (auto es = dir.one(tag::kExtraSamples)) {
        if (*es == 2) alpha = types::AlphaMode::Straight;
        if (*es == 1) alpha = types::AlphaMode::Premultiplied;
    }

    Geometry g;
    if (layout.kind == K::YCbCr8) {
        std::uint64_t hs = 2, vs = 2;
        if (const Entry* sub = dir.find(tag::kYCbCrSubSampling); sub && sub->count >= 2) {
            hs = entry_value(dir, *sub, 0);
            vs = entry_value(dir, *sub, 1);
        }
        auto ok = [](std::uint64_t v) { return v == 1 || v == 2 || v == 4; };
        if (!ok(hs) || !ok(vs)) return std::unexpected(malformed("TIFF YCbCr subsampling is invalid"));
        g.hsub = static_cast<std::uint32_t>(hs);
        g.vsub = static_cast<std::uint32_t>(vs);
        g.unit_bytes = hs * vs + 2;
        g.row_bytes = ((width + hs - 1) / hs) * g.unit_bytes;
        g.rows = (height + vs - 1) / vs;
    } else {
        g.row_bytes = (bits * width * samples + 7) / 8;
        g.rows = height;
        g.unit_bytes = samples * bits / 8;
    }
    const std::uint64_t image_size = g.size();
    const bool subsampled = g.hsub != 1 || g.vsub != 1;
    const bool apply_predictor =
        predictor == 2 && !subsampled && predicted && (bits == 8 || bits == 16 || bits == 32);

    // One buffer holds the image from the first strip to the converted pixels: room for the
    // stored bytes, or for the converted ones where they are larger (the conversion then
    // runs in place), is reserved at once, so the buffer never moves and no second plane is
    // ever held. The room is what the file's own bytes can decode to at most, so a small
    // file that declares a large image reserves little (a real image's data always reaches
    // its size; should strips share their bytes and go beyond, the buffer simply grows).
    types::PixelBytes buf;
    {
        const auto room = static_cast<std::size_t>(std::min(std::max(image_size, converted_size(layout, width, height, image_size)),
                                                            plausible_room(compression, data.size())));
        buf.reserve(room);
        huge_pages::advise(buf.data(), room);
    }

    // Tiles are placed by TileOffsets and TileByteCounts; some old writers placed them
    // by the strip tags instead, which a file with tile sizes and no tile tags holds.
    const bool tile_tags = dir.find(tag::kTileOffsets) != nullptr || dir.find(tag::kTileByteCounts) != nullptr;
    const bool tiles_by_strip_tags =
        !tile_tags && dir.one(tag::kTileWidth).has_value() && dir.one(tag::kTileLength).has_value();
    const bool tiled = tile_tags || tiles_by_strip_tags;
    // The block as the decompressor must see it: bit-reversed into scratch under FillOrder 2.
    std::vector<std::uint8_t> scratch;
    auto in_bit_order = [&](std::span<const std::uint8_t> block) -> std::span<const std::uint8_t> {
        if (!reversed_bits) return block;
        scratch.resize(block.size());
        fill_order::reverse_into(block, scratch);
        return scratch;
    };
    if (!tiled) {
        const Entry* off_entry = dir.find(tag::kStripOffsets);
        if (off_entry == nullptr) return std::unexpected(malformed("TIFF strip offsets are missing"));
        if (off_entry->count == 0) return std::unexpected(malformed("TIFF strip offsets are empty"));
        // Values past the strips the image has are passed over, in both lists, as other
        // readers do: some writers leave room for more. A shorter list leaves its rows zero.
        const std::uint64_t max_strips = (std::uint64_t{height} + rows_per_strip - 1) / rows_per_strip;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(off_entry->count, max_strips));
        if (subsampled && n > 1 && rows_per_strip % g.vsub != 0) {
            return std::unexpected(malformed("TIFF YCbCr rows per strip is not a multiple of its subsampling"));
        }
        std::vector<std::uint64_t> offsets(n);
        for (std::size_t i = 0; i < n; ++i) offsets[i] = entry_value(dir, *off_entry, i);

        auto expected_size = [&](std::size_t i) -> std::uint64_t {
            const std::uint64_t first = i * rows_per_strip;
            if (first >= height) return 0;
            const std::uint64_t rows = std::min<std::uint64_t>(rows_per_strip, height - first);
            return g.buffer_rows_for(rows) * g.row_bytes;
        };

        std::vector<std::uint64_t> counts(n);
        if (compression == block::kCompressionNone) {
            for (std::size_t i = 0; i < n; ++i) counts[i] = expected_size(i);
        } else if (const Entry* cnt = dir.find(tag::kStripByteCounts); cnt && cnt->count > 0) {
            if (std::min<std::uint64_t>(cnt->count, max_strips) != n) {
                return std::unexpected(malformed("TIFF strip offset and byte-count lengths differ"));
            }
            for (std::size_t i = 0; i < n; ++i) counts[i] = entry_value(dir, *cnt, i);
        } else {
            for (std::size_t i = 0; i < n; ++i) {
                std::uint64_t end;
                if (i + 1 < n) {
                    end = offsets[i + 1];
                } else {
                    end = offsets[i] < ifd_offset ? std::uint64_t{ifd_offset} : std::uint64_t{data.size()};
                }
                if (end < offsets[i]) return std::unexpected(malformed("TIFF strip offsets are not monotonic"));
                counts[i] = end - offsets[i];
            }
        }

        for (std::size_t i = 0; i < n; ++i) {
            PICTOR_TRY(check_cancelled(token));
            PICTOR_TRY_ASSIGN(const auto bytes,
                              block_payload(data, offsets[i], counts[i], "TIFF strip payload is out of bounds"));
            // Each strip is decompressed straight onto the end of the image buffer, and its
            // differences are undone there.
            auto step = [&]() -> CodecResult<void> {
                if (compression == block::kCompressionNone) return copy_raw_into(buf, bytes, token);
                const std::size_t start = buf.size();
                PICTOR_TRY(block::append_block(compression, in_bit_order(bytes), expected_size(i), buf, token));
                if (apply_predictor) {
                    PICTOR_TRY(block::reverse_horizontal_predictor_with_token(
                        std::span<std::uint8_t>(buf).subspan(start), static_cast<std::size_t>(g.row_bytes),
                        static_cast<std::size_t>(samples), static_cast<unsigned>(bits), be, token));
                }
                return {};
            };
            if (auto r = step(); !r) return std::unexpected(at_block(std::move(r).error(), offsets[i], "tiff_strip"));
        }
        buf.resize(static_cast<std::size_t>(image_size), 0);
    } else {
        const Entry* off_entry = dir.find(tiles_by_strip_tags ? tag::kStripOffsets : tag::kTileOffsets);
        if (off_entry == nullptr) return std::unexpected(malformed("TIFF tile offsets are missing"));
        const Entry* cnt_entry = dir.find(tiles_by_strip_tags ? tag::kStripByteCounts : tag::kTileByteCounts);
        if (cnt_entry == nullptr) return std::unexpected(malformed("TIFF tile byte counts are missing"));
        const auto tw = dir.one(tag::kTileWidth);
        if (!tw) return std::unexpected(CodecError::dimensions("TIFF tile width is missing"));
        const auto th = dir.one(tag::kTileLength);
        if (!th) return std::unexpected(CodecError::dimensions("TIFF tile height is missing"));
        if (*tw == 0 || *th == 0) return std::unexpected(CodecError::dimensions("TIFF tile dimensions must be nonzero"));
        if (bits % 8 != 0) return std::unexpected(malformed("TIFF tile sample width is invalid"));
        const std::uint64_t across = (width + *tw - 1) / *tw;
        const std::uint64_t down = (height + *th - 1) / *th;
        // Values past the tiles the image has are passed over, in both lists, as other
        // readers do; fewer offsets than tiles leave the picture unknown.
        const std::uint64_t tiles = across * down;
        if (off_entry->count < tiles) {
            return std::unexpected(malformed("TIFF tile offset count does not match its geometry"));
        }
        if (subsampled && (*tw % g.hsub != 0 || *th % g.vsub != 0)) {
            return std::unexpected(malformed("TIFF YCbCr tile size is not a multiple of its subsampling"));
        }
        // Tile row bytes x tile height, in buffer rows and units.
        const auto tile_row_bytes = numeric::checked_mul<std::uint64_t>(g.unit_bytes, *tw / g.hsub);
        const auto tile_bytes_opt = tile_row_bytes ? numeric::checked_mul<std::uint64_t>(*tile_row_bytes, *th / g.vsub)
                                                   : std::nullopt;
        PICTOR_TRY_ASSIGN(const std::uint64_t tile_bytes,
                          error::OptionCodecExt::malformed_tiff_tile_size(tile_bytes_opt));
        // A tile never holds more than the image rounded up to the tile grid, and that grid
        // is held to the decompression-bomb limit, so a small file cannot declare tiles
        // that would need gigabytes each.
        if ((across * *tw) > inspect::kMaxPixels || (down * *th) > inspect::kMaxPixels ||
            across * *tw * (down * *th) > inspect::kMaxPixels) {
            return std::unexpected(
                CodecError::dimensions("TIFF tile grid exceeds Vellum's decompression-bomb limit"));
        }

        const auto n = static_cast<std::size_t>(tiles);
        std::vector<std::uint64_t> offsets(n), counts(n, tile_bytes);
        for (std::size_t i = 0; i < n; ++i) offsets[i] = entry_value(dir, *off_entry, i);
        if (compression != block::kCompressionNone) {
            if (cnt_entry->count < n) {
                return std::unexpected(malformed("TIFF tile offset and byte-count lengths differ"));
            }
            for (std::size_t i = 0; i < n; ++i) counts[i] = entry_value(dir, *cnt_entry, i);
        }

        for (std::size_t t = 0; t < n; ++t) {
            PICTOR_TRY(check_cancelled(token));
            PICTOR_TRY_ASSIGN(const auto bytes,
                              block_payload(data, offsets[t], counts[t], "TIFF tile payload is out of bounds"));
            const std::uint64_t x = (t % across) * *tw;
            const std::uint64_t y = (t / across) * *th;
            TilePlacement pl;
            pl.tile_row_bytes = static_cast<std::size_t>(*tile_row_bytes);
            pl.image_row_bytes = static_cast<std::size_t>(g.row_bytes);
            pl.x = static_cast<std::size_t>(x / g.hsub);
            pl.y = static_cast<std::size_t>(y / g.vsub);
            pl.pixel_bytes = static_cast<std::size_t>(g.unit_bytes);
            pl.rows = static_cast<std::size_t>(g.buffer_rows_for(std::min<std::uint64_t>(height - y, *th)));
            const std::uint64_t cols = std::min<std::uint64_t>(width - x, *tw);
            pl.bytes_per_row = static_cast<std::size_t>(((cols + g.hsub - 1) / g.hsub) * g.unit_bytes);

            // The image buffer is zero-filled lazily (inside its reserved room), up to the
            // last row this tile touches, and only once the tile's data is in hand: tiles
            // come in raster order, so memory grows with decoded data rather than with what
            // the directory claims.
            auto grow = [&] {
                const std::size_t need = (pl.y + pl.rows) * pl.image_row_bytes;
                if (buf.size() < need) buf.resize(need, 0);
            };
            auto step = [&]() -> CodecResult<void> {
                if (compression == block::kCompressionNone) {
                    grow();
                    return copy_raw_tile_into(buf, bytes, pl, token);
                }
                PICTOR_TRY_ASSIGN(auto out, block::decode_block(compression, in_bit_order(bytes), tile_bytes, token));
                if (apply_predictor) {
                    PICTOR_TRY(block::reverse_horizontal_predictor_with_token(
                        out, pl.tile_row_bytes, static_cast<std::size_t>(samples), static_cast<unsigned>(bits), be,
                        token));
                }
                grow();
                return copy_raw_tile_into(buf, out, pl, token);
            };
            if (auto r = step(); !r) return std::unexpected(at_block(std::move(r).error(), offsets[t], "tiff_tile"));
        }
        buf.resize(static_cast<std::size_t>(image_size), 0);
    }

    // Stored blocks were copied as they are: their bits are put in order in place.
    if (reversed_bits && compression == block::kCompressionNone) PICTOR_TRY(fill_order::reverse_in_place(buf, token));

    PICTOR_TRY_ASSIGN(DecodedImage img,
                      convert::convert_pixels_for_token(width, height, std::move(buf), layout, be, std::move(palette), alpha,
                                                        g, token));
    img.opaque_blocks = std::move(dir.opaque_blocks);
    img.metadata = std::move(dir.metadata);
    const std::uint64_t consumed = sat_add(sat_add(ifd_offset, 2 + 12ull * dir.entry_count), 4);
    return std::pair{std::move(img), consumed};
}

}  // namespace pictor::codecs::tiff::decode
