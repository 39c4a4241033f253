// The lenient PNG decoder: walks the chunks, records tolerated anomalies as diagnostics,
// keeps ancillary chunks (colour chunks in the SourceColor, known text and information
// chunks as metadata, unknown ones as opaque blocks) and reconstructs the default image.
#include "pictor/codecs/png/decode.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/compression/inflate.hpp"
#include "pictor/codecs/png/inspect.hpp"

namespace pictor::codecs::png::decode {
namespace {

using pictor::codecs::error::DiagnosticKind;
using pictor::types::DecodedImage;
using pictor::types::MetadataItem;
using pictor::types::OpaqueBlock;
using pictor::types::SourceColor;

using pictor::codecs::bytes::load_be32;
using pictor::codecs::bytes::load_be16;

// Everything the chunk walk gathers before reconstruction. palette is optional so that a present
// but empty PLTE can be told from none. trns_seen does the same for tRNS. image_data is every IDAT
// payload appended in order. sequence is the next expected APNG sequence number. The two counters
// are per-file budgets for inflating compressed metadata and for copying ancillary payloads.
struct State {
    ImageHeader header;
    std::optional<std::span<const std::uint8_t>> palette;
    std::uint64_t palette_offset = 0;
    std::span<const std::uint8_t> transparency;
    bool trns_seen = false;
    std::uint64_t trns_offset = 0;
    std::vector<std::uint8_t> image_data;
    bool has_image_data = false;
    std::uint64_t first_idat_offset = 0;
    bool idat_seen = false;
    bool actl_seen = false;
    bool fctl_after_idat = false;
    std::uint32_t sequence = 0;
    std::vector<OpaqueBlock> opaque_blocks;
    std::vector<MetadataItem> metadata;
    std::vector<DecodeDiagnostic> diagnostics;
    SourceColor color;
    std::uint64_t metadata_inflate_left = kMetadataInflateTotal;
    std::uint64_t retained_left = kMaxRetainedAncillaryBytes;

    // Whether the payload of `c` still fits under the cap on copied ancillary
    // data (and counts it); a text-heavy file would otherwise cost memory
    // without bound.
    bool may_retain(const PngChunk& c) {
        // A chunk too big for the remaining allowance is dropped without consuming any of it, so
        // later smaller chunks can still fit.
        if (c.payload.size() > retained_left) {
            record("png_ancillary_over_limit", c.offset, DiagnosticKind::DroppedMetadata);
            return false;
        }
        retained_left -= c.payload.size();
        return true;
    }

    void record(std::string_view identity, std::optional<std::uint64_t> offset,
                DiagnosticKind kind = DiagnosticKind::Anomaly) {
        DecodeDiagnostic d;
        d.offset = offset;
        d.identity = identity;
        d.kind = kind;
        d.format = pictor::types::ImageFormat::Png;
        diagnostics.push_back(d);
    }
};

std::vector<std::uint8_t> bytes_of(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }
std::vector<std::uint8_t> type_bytes(const PngChunk& c) { return {c.chunk_type.begin(), c.chunk_type.end()}; }

// Inflates one compressed metadata text or profile; true when it inflated (also when the
// limit stopped it, and when the file's inflate allowance is spent and it is not checked).
bool metadata_inflates(State& st, std::span<const std::uint8_t> stream) {
    // Once the file's inflate allowance is spent, the chunk is kept unchecked rather than dropped.
    if (st.metadata_inflate_left == 0) return true;
    // Each stream may inflate at most the per-chunk limit, and never more than what remains of the
    // file's allowance.
    const std::uint64_t limit = std::min(kMetadataInflateLimit, st.metadata_inflate_left);
    auto r = compression::deflate::decompress_zlib_with_limit_and_token(stream, limit, nullptr);
    if (!r) return false;
    // The min keeps the counter from wrapping if the result came out longer than the remaining
    // allowance.
    st.metadata_inflate_left -= std::min<std::uint64_t>(r->bytes.size(), st.metadata_inflate_left);
    return true;
}

// Whether a compressed metadata chunk is dropped because it cannot be read: its data does
// not inflate, or it names a compression method other than 0 (the only one there is). The
// pixels never need these chunks, so such a chunk is passed over with a diagnostic and the
// image decodes as if it were absent.
bool record_invalid_compressed_metadata(const PngChunk& c, State& st) {
    // Both chunks are laid out as a name, a NUL, a method byte and then the stream. For example,
    // for "abc\0\0<zlib>" k is 3, p[4] is the method and the stream starts at 5.
    const auto& p = c.payload;
    const bool iccp = c.is("iCCP"), ztxt = c.is("zTXt");
    if (iccp || ztxt) {
        const std::string_view identity = iccp ? "png_iCCP" : "png_zTXt";
        const auto zero = std::find(p.begin(), p.end(), std::uint8_t{0});
        if (zero == p.end()) return false;
        const std::size_t k = static_cast<std::size_t>(zero - p.begin());
        // An empty name, or no byte after the NUL, returns false: the shape is not judged here,
        // and the chunk goes on to retention.
        if (k < 1 || k + 1 >= p.size()) return false;
        if (p[k + 1] != 0 || !metadata_inflates(st, p.subspan(k + 2))) {
            st.record(identity, c.offset, DiagnosticKind::DroppedMetadata);
            return true;
        }
        return false;
    }
    if (c.is("iTXt")) {
        const auto zero = std::find(p.begin(), p.end(), std::uint8_t{0});
        if (zero == p.end()) return false;
        const std::size_t k = static_cast<std::size_t>(zero - p.begin());
        if (k < 1 || k + 2 >= p.size()) return false;
        // iTXt is laid out as a keyword, a NUL, a compression flag, a method, a language tag and a
        // NUL, a translated keyword and a NUL, and then the text. Only flag 1 (compressed) is
        // checked. Uncompressed text is kept as it is.
        const std::uint8_t flag = p[k + 1], method = p[k + 2];
        if (flag != 1 || k + 3 >= p.size()) return false;
        const auto lang_end = std::find(p.begin() + static_cast<std::ptrdiff_t>(k + 3), p.end(), std::uint8_t{0});
        if (lang_end == p.end()) return false;
        const auto translated_end = std::find(lang_end + 1, p.end(), std::uint8_t{0});
        if (translated_end == p.end()) return false;
        // The method is judged only after both later terminators were found. A chunk missing
        // either of them is not dropped here.
        if (method != 0) {
            st.record("png_iTXt", c.offset, DiagnosticKind::DroppedMetadata);
            return true;
        }
        const std::size_t text_at = static_cast<std::size_t>(translated_end - p.begin()) + 1;
        if (metadata_inflates(st, p.subspan(text_at))) return false;
        st.record("png_iTXt", c.offset, DiagnosticKind::DroppedMetadata);
        return true;
    }
    return false;
}

void retain_color_chunk(const PngChunk& c, State& st) {
    const auto& p = c.payload;
    SourceColor& col = st.color;
    // In each of these branches only the first well-formed chunk of its kind fills the field.
    // Duplicates and wrong sizes fall through to plain metadata at the end.
    if (c.is("cHRM") && p.size() == 32 && !col.chromaticities) {
        std::array<std::uint32_t, 8> v{};
        for (int i = 0; i < 8; ++i) v[i] = load_be32(p.data() + 4 * i);
        col.chromaticities = v;
        return;
    }
    if (c.is("gAMA") && p.size() == 4 && !col.gamma) {
        col.gamma = load_be32(p.data());
        return;
    }
    if (c.is("iCCP") && !col.icc_profile) {
        const auto zero = std::find(p.begin(), p.end(), std::uint8_t{0});
        const std::size_t k = static_cast<std::size_t>(zero - p.begin());
        if (zero != p.end() && k >= 1 && k + 1 < p.size()) {
            // The profile is stored as the name and the bytes after its NUL (the method byte and
            // the compressed stream), not inflated.
            col.icc_profile.emplace(std::vector<std::uint8_t>(p.begin(), zero),
                                    std::vector<std::uint8_t>(zero + 1, p.end()));
            return;
        }
    }
    // Only rendering intents 0..3 are accepted.
    if (c.is("sRGB") && p.size() == 1 && p[0] <= 3 && !col.srgb_intent) {
        col.srgb_intent = p[0];
        return;
    }
    st.metadata.push_back({type_bytes(c), bytes_of(p)});
}

void record_palette_shape_diagnostics(State& st) {
    // Only palette images (colour type 3) are judged.
    if (st.header.color_type != 3) return;
    if (st.palette) {
        const std::size_t n = st.palette->size();
        if (n == 0) st.record("png_empty_plte", st.palette_offset);
        if (n % 3 != 0) st.record("png_partial_plte", st.palette_offset);
        // tRNS may hold at most one alpha byte per palette entry. For example, a 9-byte PLTE has 3
        // entries, so 4 tRNS bytes are flagged.
        if (st.transparency.size() > n / 3) st.record("png_trns_overlong", st.trns_offset);
        return;
    }
    // Without a palette, the diagnostic points at the tRNS if one was seen (even an empty one),
    // else at the first IDAT, else at no offset.
    if (!st.transparency.empty()) {
        st.record("png_trns_without_plte", st.trns_offset);
    } else if (st.trns_seen) {
        st.record("png_missing_plte", st.trns_offset);
    } else if (st.has_image_data) {
        st.record("png_missing_plte", st.first_idat_offset);
    } else {
        st.record("png_missing_plte", std::nullopt);
    }
}

bool one_of(const PngChunk& c, std::initializer_list<const char*> types) {
    for (const char* t : types)
        if (std::memcmp(c.chunk_type.data(), t, 4) == 0) return true;
    return false;
}

}  // namespace

std::expected<FrameControl, CodecError> parse_frame_control(std::span<const std::uint8_t> p, std::uint32_t image_width,
                                                            std::uint32_t image_height, std::uint32_t& sequence) {
    // An fcTL payload is 26 bytes: sequence, width, height, x and y offsets (32-bit each), the
    // delay numerator and denominator (16-bit each), then the dispose and blend bytes.
    if (p.size() < 26) return std::unexpected(CodecError::malformed("APNG contains a truncated fcTL chunk"));
    FrameControl f;
    f.sequence_number = load_be32(p.data());
    if (f.sequence_number != sequence)
        return std::unexpected(CodecError::malformed("APNG frame sequence numbers are not continuous"));
    // Rejecting the top value keeps the increment below from wrapping to 0.
    if (f.sequence_number == 0xFFFFFFFFu) return std::unexpected(CodecError::malformed("APNG sequence number overflows"));
    sequence = f.sequence_number + 1;
    f.width = load_be32(p.data() + 4);
    f.height = load_be32(p.data() + 8);
    f.x_offset = load_be32(p.data() + 12);
    f.y_offset = load_be32(p.data() + 16);
    f.delay_numerator = load_be16(p.data() + 20);
    f.delay_denominator = load_be16(p.data() + 22);
    f.dispose_op = p[24];
    f.blend_op = p[25];
    if (f.width == 0 || f.height == 0)
        return std::unexpected(CodecError::dimensions("APNG frame dimensions must be non-zero"));
    // The sums are 64-bit, so an offset of 0xFFFFFFF0 plus a width of 0x20 cannot wrap past the
    // check.
    if (std::uint64_t{f.x_offset} + f.width > image_width || std::uint64_t{f.y_offset} + f.height > image_height)
        return std::unexpected(CodecError::malformed("APNG contains an invalid frame rectangle"));
    return f;
}

std::expected<PngDecodeOutput, CodecError> decode(std::span<const std::uint8_t> data,
                                                  const pictor::WorkBudgetToken* token) {
    PICTOR_TRY(error::check_cancelled(token));
    if (data.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), data.begin()))
        return std::unexpected(CodecError::malformed("PNG signature is missing or invalid"));

    Chunks chunks(data, 8, false);
    State st;
    {
        // next() yields nothing at end of input, an error for a chunk it cannot read, or the
        // chunk.
        auto first = chunks.next();
        if (!first) return std::unexpected(CodecError::need_more("PNG is missing its IHDR chunk", 16));
        if (!*first) return std::unexpected(std::move(*first).error());
        const PngChunk& c = **first;
        if (!c.is("IHDR") || c.length != 13)
            return std::unexpected(CodecError::malformed("PNG IHDR chunk has an invalid type or length"));
        const std::uint8_t* h = c.payload.data();
        ImageHeader& hd = st.header;
        hd.width = load_be32(h);
        hd.height = load_be32(h + 4);
        hd.bit_depth = h[8];
        hd.color_type = h[9];
        hd.interlace_method = h[12];
        // Interlace must be 0 or 1 and byte 11 must be 0. A zero dimension is rejected before the
        // pixel product.
        if (hd.interlace_method > 1 || h[11] != 0 || hd.width == 0 || hd.height == 0)
            return std::unexpected(CodecError::malformed("PNG IHDR fields are invalid"));
        // The product is 64-bit, so 65535 x 65537 cannot wrap under the limit.
        if (std::uint64_t{hd.width} * hd.height > kMaxPixels)
            return std::unexpected(CodecError::dimensions("PNG dimensions exceed Vellum's decompression-bomb limit"));
        auto mode = inspect::png_mode(hd.color_type, hd.bit_depth);
        if (!mode) return std::unexpected(CodecError::malformed("PNG color type and bit depth are incompatible"));
        hd.channels = channel_count(hd.color_type);
        hd.output_color_type = pictor::types::color_type_for(*mode);
    }

    bool iend_seen = false;
    // Without an IEND, the whole input counts as consumed.
    std::uint64_t consumed = data.size();
    for (;;) {
        auto item = chunks.next();
        if (!item) break;
        PICTOR_TRY(error::check_cancelled(token));
        if (!*item) return std::unexpected(std::move(*item).error());
        const PngChunk& c = **item;
        // A set bit 5 (a lower-case letter) in the first type byte marks an ancillary chunk. In
        // the third byte it is the reserved bit, and in the fourth it is the safe-to-copy bit.
        const bool ancillary = (c.chunk_type[0] & 0x20) != 0;

        // A CRC mismatch is only recorded, and the chunk is still used below.
        if (!c.crc_matches) {
            if (c.is("IDAT")) st.record("png_IDAT_crc", c.offset);
            else if (c.is("IEND")) st.record("png_IEND_crc", c.offset);
            else if (c.is("acTL")) st.record("png_acTL_crc", c.offset);
            else if (c.is("fcTL")) st.record("png_fcTL_crc", c.offset);
            else if (c.is("fdAT")) st.record("png_fdAT_crc", c.offset);
            else st.record("png_post_idat_crc", c.offset);
        }
        if (c.chunk_type[2] & 0x20) st.record("png_reserved_bit", c.offset);
        // APNG puts acTL, fcTL and fdAT after the first IDAT, so they are exempt from this
        // diagnostic.
        if (ancillary && st.idat_seen && !one_of(c, {"acTL", "fcTL", "fdAT"}))
            st.record("png_ancillary_after_idat", c.offset);

        if (c.is("IDAT")) {
            if (!st.has_image_data && !st.idat_seen) st.first_idat_offset = c.offset;
            // Every IDAT is appended to the same stream, including ones separated by other chunks.
            st.image_data.insert(st.image_data.end(), c.payload.begin(), c.payload.end());
            st.has_image_data = true;
            st.idat_seen = true;
        } else if (c.is("IEND")) {
            iend_seen = true;
            // Bytes after IEND are never read.
            consumed = chunks.position();
            break;
        } else if (c.is("PLTE")) {
            // The first PLTE wins, and later ones are only recorded.
            if (!st.palette) {
                st.palette = c.payload;
                st.palette_offset = c.offset;
            } else {
                st.record("png_duplicate_plte", c.offset);
            }
        } else if (c.is("tRNS")) {
            if (st.trns_seen) {
                st.record("png_duplicate_trns", c.offset);
            } else {
                st.transparency = c.payload;
                st.trns_offset = c.offset;
                st.trns_seen = true;
            }
        } else if (c.is("acTL")) {
            if (st.idat_seen) st.record("png_actl_after_idat", c.offset);
            else if (st.actl_seen) st.record("png_duplicate_actl", c.offset);
            // An overlong acTL is recorded and read, while one shorter than 8 bytes stops the
            // decode.
            if (c.payload.size() > 8) st.record("png_actl_overlong", c.offset);
            if (c.payload.size() < 8) return std::unexpected(CodecError::malformed("PNG acTL chunk has an invalid length"));
            const std::uint32_t frames = load_be32(c.payload.data());
            if (frames == 0) st.record("png_apng_zero_frames", c.offset);
            else if (frames > 2'147'483'648u) st.record("png_apng_frame_count_out_of_range", c.offset);
            st.actl_seen = true;
        } else if (c.is("fcTL")) {
            // An fcTL before the first IDAT is parsed and advances the sequence. Once one follows
            // IDAT, it is only flagged, and later fdAT chunks are no longer checked.
            if (st.idat_seen) {
                st.fctl_after_idat = true;
            } else {
                PICTOR_TRY(parse_frame_control(c.payload, st.header.width, st.header.height, st.sequence));
            }
        } else if (c.is("fdAT")) {
            // Until then, each fdAT's leading sequence number must match the next expected one and
            // advances it, with the same overflow guard as fcTL.
            if (st.idat_seen && !st.fctl_after_idat) {
                if (c.payload.size() < 4) return std::unexpected(CodecError::malformed("APNG contains a truncated fdAT chunk"));
                const std::uint32_t s = load_be32(c.payload.data());
                if (s != st.sequence)
                    return std::unexpected(CodecError::malformed("APNG frame sequence numbers are not continuous"));
                if (s == 0xFFFFFFFFu) return std::unexpected(CodecError::malformed("APNG sequence number overflows"));
                st.sequence = s + 1;
            }
        } else if (!ancillary) {
            // Other critical chunks, known or not, are skipped.
        } else if (one_of(c, {"cHRM", "gAMA", "iCCP", "sRGB"})) {
            // A compressed chunk that cannot be read is dropped first. Otherwise the chunk is
            // charged to the copy budget and then retained.
            if (!record_invalid_compressed_metadata(c, st) && st.may_retain(c)) retain_color_chunk(c, st);
        } else if (one_of(c, {"bKGD", "eXIf", "hIST", "iTXt", "pHYs", "sBIT", "tEXt", "tIME", "zTXt"})) {
            if (!record_invalid_compressed_metadata(c, st) && st.may_retain(c))
                st.metadata.push_back({type_bytes(c), bytes_of(c.payload)});
        } else if (st.may_retain(c)) {
            // Unknown ancillary chunks are kept whole along with their safe-to-copy bit.
            st.opaque_blocks.push_back({type_bytes(c), bytes_of(c.payload), (c.chunk_type[3] & 0x20) != 0});
        }
    }

    // Palette shape is judged before reconstruction, so these diagnostics appear even when
    // decoding later fails.
    record_palette_shape_diagnostics(st);
    // With no image data, a seen IEND means the file is complete and so malformed. Otherwise more
    // input is requested.
    if (st.image_data.empty()) {
        if (iend_seen) return std::unexpected(CodecError::malformed("PNG contains no image data"));
        return std::unexpected(CodecError::need_more("PNG contains no image data", std::uint64_t{data.size()} + 8));
    }
    auto rebuilt = decode_image_data_with_status(st.header, st.image_data, st.palette, st.transparency, token);
    if (!rebuilt) {
        CodecError e = std::move(rebuilt).error();
        // A truncated image stream is final once IEND proves the file ended. Without IEND it
        // becomes a request for more input.
        if (e.kind() == CodecError::Kind::NeedMore) {
            if (iend_seen) return std::unexpected(CodecError::malformed(e.message()));
            return std::unexpected(CodecError::need_more(e.message(), std::uint64_t{data.size()} + 8));
        }
        return std::unexpected(std::move(e));
    }
    if (rebuilt->limit_reached) st.record("png_oversized_scanline", st.first_idat_offset);
    if (rebuilt->trailing_bytes != 0) st.record("png_trailing_image_data", st.first_idat_offset);
    DecodedImage image = std::move(rebuilt->image);
    // Opaque blocks, metadata and colour are attached to the rebuilt image in that order.
    image = DecodedImage::with_opaque_blocks(std::move(image), std::move(st.opaque_blocks));
    image = DecodedImage::with_metadata(std::move(image), std::move(st.metadata));
    image = DecodedImage::with_source_color(std::move(image), std::move(st.color));
    // A missing IEND is recorded only after the pixels were rebuilt, at the end-of-input offset.
    if (!iend_seen) st.record("png_missing_iend", data.size());

    PngDecodeOutput out;
    out.image = std::move(image);
    out.consumed = consumed;
    out.diagnostics = std::move(st.diagnostics);
    return out;
}

}  // namespace pictor::codecs::png::decode
