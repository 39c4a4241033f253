/*
 * Parses the RIFF container for the native WebP decoder without decoding any bitstream. Cursor
 * gives bounds-checked little-endian reads, and from_fourcc and fourcc map four-character codes to
 * Kind through one table. WebPDecoder::new_ reads the RIFF header and first chunk, and returns
 * early for a plain VP8 or VP8L image. For VP8X it walks the remaining chunks, records the first
 * byte range of each kind and copies complete metadata and unknown chunks. It then checks the
 * animation or still-image chunks it requires and records the first frame's sub-chunks.
 */
#include "pictor/codecs/webp/native/decoder.hpp"

#include <cstring>

#include "pictor/codecs/bytes.hpp"

namespace pictor::codecs::webp::native::decoder {

namespace {

using Kind = WebPRiffChunk::Kind;

// fourcc indexes this table by the Kind's numeric value, so the entries must follow the enum's
// declaration order.
constexpr std::array<std::pair<Kind, const char*>, 11> kKnown = {{
    {Kind::RIFF, "RIFF"},
    {Kind::WEBP, "WEBP"},
    {Kind::VP8, "VP8 "},
    {Kind::VP8L, "VP8L"},
    {Kind::VP8X, "VP8X"},
    {Kind::ANIM, "ANIM"},
    {Kind::ANMF, "ANMF"},
    {Kind::ALPH, "ALPH"},
    {Kind::ICCP, "ICCP"},
    {Kind::EXIF, "EXIF"},
    {Kind::XMP, "XMP "},
}};

constexpr std::uint64_t kRiffHeader = 12;  // "RIFF", size, "WEBP"

// Adds the pad byte of an odd size. 0xFFFFFFFF is returned unchanged, since adding one would wrap
// it to 0 in 32 bits.
std::uint32_t padded(std::uint32_t size) noexcept {
    return size == 0xFFFFFFFFu ? size : size + (size & 1);
}

// Requires start <= end <= bytes.size(); each caller here checks end against the input length
// first.
std::vector<std::uint8_t> copy_of(std::span<const std::uint8_t> bytes, std::uint64_t start, std::uint64_t end) {
    return {bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.begin() + static_cast<std::ptrdiff_t>(end)};
}

}  // namespace

// ---- chunk kinds ----------------------------------------------------------------------------

WebPRiffChunk WebPRiffChunk::from_fourcc(std::array<std::uint8_t, 4> bytes) noexcept {
    // Known codes carry no bytes of their own, while an unrecognised code keeps its four bytes so
    // that fourcc can return them.
    for (const auto& [kind, four] : kKnown) {
        if (std::memcmp(bytes.data(), four, 4) == 0) return WebPRiffChunk{kind, {}};
    }
    return WebPRiffChunk{Kind::Unknown, bytes};
}

std::array<std::uint8_t, 4> WebPRiffChunk::fourcc() const noexcept {
    if (kind == Kind::Unknown) return unknown;
    std::array<std::uint8_t, 4> out{};
    std::memcpy(out.data(), kKnown[static_cast<std::size_t>(kind)].second, 4);
    return out;
}

// ---- cursor ---------------------------------------------------------------------------------

std::expected<std::span<const std::uint8_t>, DecodingError> Cursor::read(std::uint64_t n) noexcept {
    // The test is written as len - pos_ < n so that a large n cannot overflow pos_ + n. A failed
    // read moves the cursor to the end, so later reads of one or more bytes fail too.
    const std::uint64_t len = bytes_.size();
    if (pos_ > len || len - pos_ < n) {
        pos_ = len;
        return std::unexpected(DecodingError::IoError);
    }
    auto out = bytes_.subspan(static_cast<std::size_t>(pos_), static_cast<std::size_t>(n));
    pos_ += n;
    return out;
}

std::expected<std::uint8_t, DecodingError> Cursor::read_u8() noexcept {
    auto b = read(1);
    if (!b) return std::unexpected(b.error());
    return (*b)[0];
}

std::expected<std::uint16_t, DecodingError> Cursor::read_u16() noexcept {
    auto b = read(2);
    if (!b) return std::unexpected(b.error());
    return bytes::load_le16(b->data());
}

std::expected<std::uint32_t, DecodingError> Cursor::read_u24() noexcept {
    auto b = read(3);
    if (!b) return std::unexpected(b.error());
    return bytes::load_le24(b->data());
}

std::expected<std::uint32_t, DecodingError> Cursor::read_u32() noexcept {
    auto b = read(4);
    if (!b) return std::unexpected(b.error());
    return bytes::load_le32(b->data());
}

std::expected<WebPRiffChunk, DecodingError> read_fourcc(Cursor& c) noexcept {
    auto b = c.read(4);
    if (!b) return std::unexpected(b.error());
    return WebPRiffChunk::from_fourcc({(*b)[0], (*b)[1], (*b)[2], (*b)[3]});
}

std::expected<ChunkHeader, DecodingError> read_chunk_header(Cursor& c) noexcept {
    auto kind = read_fourcc(c);
    if (!kind) return std::unexpected(kind.error());
    auto size = c.read_u32();
    if (!size) return std::unexpected(size.error());
    return ChunkHeader{*kind, *size, padded(*size)};
}

// The VP8X payload holds a flags byte, three skipped bytes, then the canvas sides minus one in 24
// bits each. A canvas of 2^32 pixels or more, such as 65536 by 65536, is refused.
std::expected<ExtendedHeader, DecodingError> read_extended_header(Cursor& c) noexcept {
    auto flags = c.read_u8();
    if (!flags) return std::unexpected(flags.error());
    if (auto skip = c.read(3); !skip) return std::unexpected(skip.error());
    auto w = c.read_u24();
    if (!w) return std::unexpected(w.error());
    auto h = c.read_u24();
    if (!h) return std::unexpected(h.error());
    ExtendedHeader x;
    x.alpha = (*flags & 0x10) != 0;
    x.animation = (*flags & 0x02) != 0;
    x.canvas_width = *w + 1;
    x.canvas_height = *h + 1;
    if (std::uint64_t{x.canvas_width} * x.canvas_height >= (std::uint64_t{1} << 32)) {
        return std::unexpected(DecodingError::ImageTooLarge);
    }
    return x;
}

// ---- the decoder ----------------------------------------------------------------------------

std::optional<ByteRange> WebPDecoder::range(WebPRiffChunk kind) const noexcept {
    // Linear search over the recorded kinds. add_range keeps only the first range of a kind, so a
    // later chunk of the same kind never replaces it.
    for (const auto& [k, r] : chunk_ranges) {
        if (k == kind) return r;
    }
    return std::nullopt;
}

void WebPDecoder::add_range(WebPRiffChunk kind, ByteRange r) {
    if (!range(kind)) chunk_ranges.emplace_back(kind, r);
}

// Evaluates expr into decl_r and returns its error unchanged; otherwise it binds decl to the
// value.
#define WEBP_TRY(decl, expr)                                  \
    auto decl##_r = (expr);                                   \
    if (!decl##_r) return std::unexpected(decl##_r.error()); \
    auto decl = *decl##_r

std::expected<WebPDecoder, DecodingError> WebPDecoder::new_(Cursor input) {
    WebPDecoder d(input);
    Cursor& c = d.input;
    const std::span<const std::uint8_t> bytes = c.bytes();
    const std::uint64_t len = bytes.size();

    // 1-2: RIFF header and signature.
    WEBP_TRY(riff, read_fourcc(c));
    WEBP_TRY(riff_size, c.read_u32());
    if (riff.kind != Kind::RIFF) return std::unexpected(DecodingError::ChunkHeaderInvalid);
    WEBP_TRY(webp, read_fourcc(c));
    if (webp.kind != Kind::WEBP) return std::unexpected(DecodingError::WebpSignatureInvalid);

    // 3: the first chunk decides the form.
    WEBP_TRY(first, read_chunk_header(c));
    // 20 is where the first chunk's payload starts: the 12-byte RIFF header plus the chunk's own
    // 8-byte header.
    const std::uint64_t payload = kRiffHeader + 8;
    switch (first.kind.kind) {
        case Kind::VP8: {
            WEBP_TRY(tag, c.read_u24());
            // Bit 0 of the frame tag set means a frame that is not a key frame, which is refused.
            if ((tag & 1) != 0) return std::unexpected(DecodingError::UnsupportedFeature);
            WEBP_TRY(magic, c.read(3));
            if (magic[0] != 0x9D || magic[1] != 0x01 || magic[2] != 0x2A) {
                return std::unexpected(DecodingError::Vp8MagicInvalid);
            }
            WEBP_TRY(w, c.read_u16());
            WEBP_TRY(h, c.read_u16());
            d.width = w & 0x3FFFu;  // the two scale bits are not part of the size
            d.height = h & 0x3FFFu;
            if (d.width == 0 || d.height == 0) return std::unexpected(DecodingError::InconsistentImageSizes);
            d.add_range(first.kind, {payload, payload + first.size});
            d.has_alpha = false;
            return d;
        }
        case Kind::VP8L: {
            WEBP_TRY(signature, c.read_u8());
            if (signature != 0x2F) return std::unexpected(DecodingError::LosslessSignatureInvalid);
            WEBP_TRY(header, c.read_u32());
            // The top three bits of the header are the version and must be zero; bit 28 is the
            // alpha bit.
            if ((header >> 29) != 0) return std::unexpected(DecodingError::VersionNumberInvalid);
            d.width = (header & 0x3FFFu) + 1;
            d.height = ((header >> 14) & 0x3FFFu) + 1;
            d.has_alpha = ((header >> 28) & 1) != 0;
            d.add_range(first.kind, {payload, payload + first.size});
            return d;
        }
        case Kind::VP8X: break;
        default: return std::unexpected(DecodingError::ChunkHeaderInvalid);
    }

    // 6: extended file.
    WEBP_TRY(ext, read_extended_header(c));
    d.extended = ext;
    d.width = ext.canvas_width;
    d.height = ext.canvas_height;

    // 7-8: the chunk walk.
    const std::uint64_t walk_start = payload + first.padded_size;
    // A RIFF size under 12 makes the bound equal walk_start, so no chunk is walked.
    const std::uint64_t bound = walk_start + (riff_size >= kRiffHeader ? riff_size - kRiffHeader : 0);
    std::uint64_t pos = walk_start;
    while (pos < bound) {
        c.seek(pos);
        auto header = read_chunk_header(c);
        if (!header) break;  // fewer than 8 bytes left: the walk simply ends
        const std::uint64_t start = pos + 8;
        const std::uint64_t end = start + header->size;
        const WebPRiffChunk kind = header->kind;
        switch (kind.kind) {
            case Kind::Unknown:
                // An unknown chunk is kept, with its code, only when its whole payload lies in the
                // input; a truncated one is skipped.
                if (end <= len) {
                    const auto four = kind.fourcc();
                    d.retained_chunks.push_back(
                        types::OpaqueBlock{{four.begin(), four.end()}, copy_of(bytes, start, end), true});
                }
                break;
            case Kind::ANMF: {
                // An ANMF payload of at least 24 bytes holds the 16-byte frame header plus a
                // sub-chunk header. Bytes 12..15 are skipped to reach the sub-chunk code at 16. A
                // frame counts only if that sub-chunk is ALPH, VP8 or VP8L, and only the first
                // frame's range is recorded.
                if (header->size < 24) return std::unexpected(DecodingError::InvalidChunkSize);
                c.seek(start + 12);
                if (auto skip = c.read(4); !skip) return std::unexpected(skip.error());
                WEBP_TRY(sub, read_fourcc(c));
                d.add_range(kind, {start, end});
                if (sub.kind == Kind::ALPH || sub.kind == Kind::VP8 || sub.kind == Kind::VP8L) ++d.frame_count;
                break;
            }
            default:
                d.add_range(kind, {start, end});
                // Other kinds have their range recorded even when it runs past the input. ICCP,
                // EXIF and XMP are copied as metadata only when complete.
                if ((kind.kind == Kind::ICCP || kind.kind == Kind::EXIF || kind.kind == Kind::XMP) && end <= len) {
                    const auto four = kind.fourcc();
                    d.metadata.push_back(types::MetadataItem{{four.begin(), four.end()}, copy_of(bytes, start, end)});
                }
                break;
        }
        // Stepping by the padded size skips an odd chunk's pad byte.
        pos = start + header->padded_size;
    }

    if (d.is_animated()) {
        // 10-12: animation control and the first frame.
        const auto anim = d.range(Kind::ANIM);
        const auto anmf = d.range(Kind::ANMF);
        if (!anim || !anmf) return std::unexpected(DecodingError::ChunkMissing);
        if (anim->end - anim->start < 6) return std::unexpected(DecodingError::InvalidChunkSize);
        c.seek(anim->start);
        WEBP_TRY(control, c.read(6));
        // The first four control bytes give the background colour, with the first three reversed.
        // The next frame is read from the ANMF chunk header, 8 bytes before its payload.
        d.extended->background = {control[2], control[1], control[0], control[3]};
        d.next_frame_offset = anmf->start - 8;
    } else {
        // 14-15: a still extended image holds exactly one of the two bitstreams.
        if (d.range(Kind::VP8).has_value() == d.range(Kind::VP8L).has_value()) {
            return std::unexpected(DecodingError::ChunkMissing);
        }
    }

    // 16: the first frame's sub-chunks stand in for missing top-level image chunks.
    if (const auto anmf = d.range(Kind::ANMF)) {
        const std::uint64_t p = anmf->start + 16;
        c.seek(p);
        WEBP_TRY(sub1, read_chunk_header(c));
        d.add_range(sub1.kind, {p + 8, p + 8 + sub1.size});
        const std::uint64_t q = p + 8 + sub1.padded_size;
        if (q + 8 <= anmf->end) {
            c.seek(q);
            WEBP_TRY(sub2, read_chunk_header(c));
            d.add_range(sub2.kind, {q + 8, q + 8 + sub2.size});
        }
    }

    // 17-18.
    d.has_alpha = ext.alpha;
    if (d.is_animated() && d.frame_count == 0) return std::unexpected(DecodingError::ChunkMissing);
    return d;
}

#undef WEBP_TRY

}  // namespace pictor::codecs::webp::native::decoder
