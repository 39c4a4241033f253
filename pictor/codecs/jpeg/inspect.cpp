#include "pictor/codecs/jpeg/inspect.hpp"

#include "pictor/codecs/still_info.hpp"

namespace pictor::codecs::jpeg::inspect {

using error::CodecError;
using types::ImageFormat;
using types::ImageInfo;
using types::ImageMode;

std::expected<std::optional<std::span<const std::uint8_t>>, CodecError> verify_header(
    std::span<const std::uint8_t> b) {
    const std::uint64_t n = b.size();
    if (n < 2) return std::unexpected(CodecError::need_more("truncated JPEG signature", 2));
    if (b[0] != 0xFF || b[1] != 0xD8) return std::unexpected(CodecError::malformed("invalid JPEG signature"));

    std::optional<std::span<const std::uint8_t>> frame;
    std::uint64_t p = 2;
    for (;;) {
        if (p >= n) return std::unexpected(CodecError::need_more("truncated JPEG marker stream", p + 1));
        if (b[p] != 0xFF) {
            ++p;
            continue;
        }
        if (p + 1 >= n) return std::unexpected(CodecError::need_more("truncated JPEG marker code", p + 2));
        std::uint64_t cpos = p + 1;
        // Fill bytes: any run of 0xFF before the code byte.
        while (b[cpos] == 0xFF) {
            ++cpos;
            if (cpos >= n) return std::unexpected(CodecError::need_more("truncated JPEG fill marker", n + 1));
        }
        const std::uint8_t c = b[cpos];
        if (c == 0x00 || c == 0xD8 || (c >= 0xD0 && c <= 0xD7)) {
            p = cpos + 1;
            continue;
        }
        if (c == 0x01 || c == 0xD9) {
            return std::unexpected(CodecError::malformed("JPEG reached EOI or TEM before a scan"));
        }
        const std::uint64_t lpos = cpos + 1;
        if (lpos + 2 > n) return std::unexpected(CodecError::need_more("truncated JPEG 16-bit field", lpos + 2));
        const std::uint64_t len = (std::uint64_t{b[lpos]} << 8) | b[lpos + 1];
        if (len < 2) {
            if (c == 0xDA) return std::unexpected(CodecError::malformed("JPEG SOS marker has an invalid length"));
            // A marker whose length cannot even cover itself is dropped; the search resumes
            // at its length field.
            p = lpos;
            continue;
        }
        const std::uint64_t end = lpos + len;
        if (end > n) return std::unexpected(CodecError::need_more("truncated JPEG marker payload", end));
        // An extended-sequential frame with 8-bit samples decodes like a baseline one, so it
        // counts as the frame; other SOF1 precisions are walked over.
        const bool sof1_8bit = c == 0xC1 && len > 2 && b[lpos + 2] == 8;
        if (c == 0xC0 || c == 0xC2 || sof1_8bit) {
            // A baseline or progressive image has one frame; the decoder refuses a second
            // frame header, so the probe does too rather than report a size the decoder
            // would never produce.
            if (frame) return std::unexpected(CodecError::malformed("duplicate JPEG frame header"));
            frame = b.subspan(lpos + 2, len - 2);
        }
        if (c == 0xDA) return frame;
        p = end;
    }
}

std::expected<ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes) {
    auto walked = verify_header(bytes);
    if (!walked) return std::unexpected(std::move(walked).error());
    if (!*walked) return std::unexpected(CodecError::malformed("JPEG reached SOS before a frame header"));
    const std::span<const std::uint8_t> sof = **walked;
    if (sof.empty()) return std::unexpected(CodecError::malformed("truncated JPEG frame header"));
    if (sof[0] != 8) return std::unexpected(CodecError::malformed("unsupported JPEG sample precision"));
    if (sof.size() < 3) return std::unexpected(CodecError::need_more("truncated JPEG 16-bit field", 3));
    const std::uint32_t height = (std::uint32_t{sof[1]} << 8) | sof[2];
    if (sof.size() < 5) return std::unexpected(CodecError::need_more("truncated JPEG 16-bit field", 5));
    const std::uint32_t width = (std::uint32_t{sof[3]} << 8) | sof[4];
    if (height == 0 || width == 0) {
        return std::unexpected(CodecError::malformed("JPEG frame dimensions must be nonzero"));
    }
    // The same pixel limit as every other reader, so a JPEG header cannot announce an image
    // that the rest of the system would then try to hold.
    if (std::uint64_t{width} * height > kMaxPixels) {
        return std::unexpected(CodecError::dimensions("JPEG dimensions exceed Vellum's decompression-bomb limit"));
    }
    if (sof.size() == 5) return std::unexpected(CodecError::malformed("truncated JPEG component count"));
    ImageMode mode;
    switch (sof[5]) {
        case 1: mode = ImageMode::L8; break;
        case 3: mode = ImageMode::Rgb8; break;
        case 4: mode = ImageMode::Cmyk8; break;
        default: return std::unexpected(CodecError::malformed("unsupported JPEG frame component count"));
    }
    return complete_still_info(ImageFormat::Jpeg, mode, width, height, 8);
}

}  // namespace pictor::codecs::jpeg::inspect
