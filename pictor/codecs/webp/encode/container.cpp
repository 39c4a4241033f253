/*
 * Writes the RIFF files of the WebP encoder. Each wrapper first computes the final file size and
 * refuses any file whose RIFF size would not fit 32 bits, then reserves that much. It writes the
 * 12-byte header with a zero size, appends the chunks, padding each odd payload with one zero
 * byte, and lets finish_riff patch the size at offset 4. rewrap_with_metadata drops the header and
 * any "VP8X" chunk from an already wrapped file and rebuilds it in the extended form, with checks
 * between chunks.
 */
#include "pictor/codecs/webp/encode/container.hpp"

#include <algorithm>
#include <string>

namespace pictor::codecs::webp::encode {
namespace {

// Writes v little-endian. Only the low 32 bits of v are written, so callers range-check sizes
// before calling.
void put_u32(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_u24(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
void put_riff_header(Bytes& out) {
    put_u32(out, fourcc("RIFF"));
    // This is a placeholder, overwritten by finish_riff once the file length is known.
    put_u32(out, 0);
    put_u32(out, fourcc("WEBP"));
}
void put_vp8x(Bytes& out, std::uint8_t flags, std::uint32_t width, std::uint32_t height) {
    put_u32(out, fourcc("VP8X"));
    // The 10-byte payload holds flags, three zero bytes, then width - 1 and height - 1 in 24 bits
    // each. With its 8-byte header the chunk takes 18 bytes and ends at offset 30. A zero side is
    // written as 0, the same as a side of 1.
    put_u32(out, 10);
    out.push_back(flags);
    put_u24(out, 0);
    put_u24(out, width == 0 ? 0 : width - 1);
    put_u24(out, height == 0 ? 0 : height - 1);
}

error::CodecError too_large() {
    return error::CodecError::dimensions(
        "WebP RIFF output exceeds format limits: out of range integral type conversion attempted");
}

}  // namespace

template <class Check>
std::expected<void, error::CodecError> write_chunk(Bytes& out, std::uint32_t tag, std::span<const std::uint8_t> payload,
                                                   Check check) {
    if (payload.size() > 0xffffffffULL) return std::unexpected(too_large());
    put_u32(out, tag);
    // The length field holds the unpadded payload size; only the bytes written carry the pad.
    put_u32(out, payload.size());
    PICTOR_TRY(extend_with_output_checkpoint(out, payload, check));
    if (payload.size() % 2 != 0) out.push_back(0);
    return {};
}

std::expected<void, error::CodecError> finish_riff(Bytes& file) {
    // The RIFF size counts everything after the "RIFF" tag and the size field itself, so a
    // 1022-byte file stores 1014.
    const std::uint64_t size = file.size() < 8 ? 0 : file.size() - 8;
    if (size > 0xffffffffULL) {
        // Swapping with an empty vector releases the buffer rather than only clearing it.
        Bytes().swap(file);
        return std::unexpected(too_large());
    }
    for (int i = 0; i < 4; ++i) file[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(size >> (8 * i));
    return {};
}

template <class Check>
std::expected<Bytes, error::CodecError> wrap_simple_lossy(std::span<const std::uint8_t> frame, Check check) {
    PICTOR_TRY(check());
    // Example: a 1001-byte frame pads to 1002, so the file is 12 + 8 + 1002 = 1022 bytes. The RIFF
    // size, padded + 12 = 1014, must fit 32 bits, which sets the bound below.
    const std::uint64_t padded = frame.size() + frame.size() % 2;
    if (padded > 0xffffffffULL - 12) return std::unexpected(too_large());
    Bytes out;
    out.reserve(static_cast<std::size_t>(padded) + 20);
    put_riff_header(out);
    put_u32(out, fourcc("VP8 "));
    // The "VP8 " size holds the padded length.
    put_u32(out, padded);
    PICTOR_TRY(extend_with_output_checkpoint(out, frame, check));
    if (frame.size() % 2 != 0) out.push_back(0);
    PICTOR_TRY(finish_riff(out));
    return out;
}

template <class Check>
std::expected<Bytes, error::CodecError> wrap_lossy_with_alpha(std::span<const std::uint8_t> frame,
                                                              std::span<const std::uint8_t> alpha,
                                                              std::uint32_t width, std::uint32_t height, Check check) {
    PICTOR_TRY(check());
    const std::uint64_t padded = frame.size() + frame.size() % 2;
    // 46 = 12 (RIFF header) + 18 ("VP8X" chunk) + 8 ("ALPH" header) + 8 ("VP8 " header). Both
    // payloads are counted with their pad byte.
    const std::uint64_t total = 46 + alpha.size() + alpha.size() % 2 + padded;
    if (total - 8 > 0xffffffffULL) return std::unexpected(too_large());
    Bytes out;
    out.reserve(static_cast<std::size_t>(total));
    put_riff_header(out);
    put_vp8x(out, kFlagAlpha, width, height);
    PICTOR_TRY(write_chunk(out, fourcc("ALPH"), alpha, check));
    put_u32(out, fourcc("VP8 "));
    put_u32(out, padded);
    PICTOR_TRY(extend_with_output_checkpoint(out, frame, check));
    if (frame.size() % 2 != 0) out.push_back(0);
    PICTOR_TRY(finish_riff(out));
    return out;
}

template <class Check>
std::expected<Bytes, error::CodecError> rewrap_with_metadata(std::span<const std::uint8_t> encoded,
                                                             bool has_nonopaque_alpha, std::uint32_t width,
                                                             std::uint32_t height, const Metadata& metadata,
                                                             Check check) {
    if (encoded.size() < 12) {
        return std::unexpected(error::CodecError::malformed("WebP encoded chunks are missing their RIFF header"));
    }
    // A "VP8X" tag at offset 12 marks a 30-byte extended header to drop. Otherwise only the
    // 12-byte RIFF header is skipped, and the remaining chunks are copied unchanged.
    const bool extended = encoded.size() >= 30 && std::equal(encoded.begin() + 12, encoded.begin() + 16, "VP8X");
    const auto image = encoded.subspan(extended ? 30 : 12);
    // A null pointer or an empty optional means the item is absent. An engaged but empty vector
    // still sets its flag and writes a zero-length chunk.
    const auto* icc = metadata.icc && *metadata.icc ? &**metadata.icc : nullptr;
    const auto* exif = metadata.exif && *metadata.exif ? &**metadata.exif : nullptr;
    const auto* xmp = metadata.xmp && *metadata.xmp ? &**metadata.xmp : nullptr;
    std::span<const std::uint8_t> exif_payload;
    if (exif) {
        exif_payload = *exif;
        static constexpr std::uint8_t kPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
        if (exif_payload.size() >= 6 && std::equal(exif_payload.begin(), exif_payload.begin() + 6, kPrefix)) {
            exif_payload = exif_payload.subspan(6);
        }
    }
    // The alpha flag comes from the caller's argument, not from any "VP8X" chunk in the input.
    std::uint8_t flags = has_nonopaque_alpha ? kFlagAlpha : 0;
    if (icc) flags |= kFlagIcc;
    if (exif) flags |= kFlagExif;
    if (xmp) flags |= kFlagXmp;
    // This is the chunk's size on disk: the 8-byte header, the payload and the pad, so a 5-byte
    // payload takes 14 bytes.
    const auto chunk_len = [](std::size_t n) { return static_cast<std::uint64_t>(n) + n % 2 + 8; };
    const std::uint64_t total = 30 + (icc ? chunk_len(icc->size()) : 0) + image.size() +
                                (exif ? chunk_len(exif_payload.size()) : 0) + (xmp ? chunk_len(xmp->size()) : 0);
    if (total - 8 > 0xffffffffULL) return std::unexpected(too_large());
    Bytes out;
    out.reserve(static_cast<std::size_t>(total));
    put_riff_header(out);
    PICTOR_TRY(check());
    put_vp8x(out, flags, width, height);
    PICTOR_TRY(check());
    if (icc) {
        PICTOR_TRY(write_chunk(out, fourcc("ICCP"), *icc, check));
        PICTOR_TRY(check());
    }
    PICTOR_TRY(extend_with_output_checkpoint(out, image, check));
    if (exif) {
        PICTOR_TRY(write_chunk(out, fourcc("EXIF"), exif_payload, check));
        PICTOR_TRY(check());
    }
    if (xmp) {
        PICTOR_TRY(write_chunk(out, fourcc("XMP "), *xmp, check));
        PICTOR_TRY(check());
    }
    PICTOR_TRY(check());
    PICTOR_TRY(finish_riff(out));
    return out;
}

#define PICTOR_WEBP_CONTAINER_INSTANTIATE(C)                                                                       \
    template std::expected<void, error::CodecError> write_chunk<C>(Bytes&, std::uint32_t,                          \
                                                                   std::span<const std::uint8_t>, C);              \
    template std::expected<Bytes, error::CodecError> wrap_simple_lossy<C>(std::span<const std::uint8_t>, C);       \
    template std::expected<Bytes, error::CodecError> wrap_lossy_with_alpha<C>(                                     \
        std::span<const std::uint8_t>, std::span<const std::uint8_t>, std::uint32_t, std::uint32_t, C);            \
    template std::expected<Bytes, error::CodecError> rewrap_with_metadata<C>(                                      \
        std::span<const std::uint8_t>, bool, std::uint32_t, std::uint32_t, const Metadata&, C);
PICTOR_WEBP_CONTAINER_INSTANTIATE(Unchecked)
PICTOR_WEBP_CONTAINER_INSTANTIATE(Checked)
#undef PICTOR_WEBP_CONTAINER_INSTANTIATE

}  // namespace pictor::codecs::webp::encode
