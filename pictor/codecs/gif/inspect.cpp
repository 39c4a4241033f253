/*
 * Reads a GIF byte stream block by block without running the LZW decompressor, for a header
 * summary and a count of non-image bytes. Input is a cursor whose reads check for overflow and
 * length, failing with NeedMore and the length the read needed; read_color_table and
 * skip_extension_body build on it. inspect reads the logical screen and global table, then walks
 * extensions, image descriptors and the trailer. It carries graphic control transparency to the
 * next image and grows the canvas to cover every image rectangle. metadata_bytes walks the same
 * structure strictly, summing the LZW sub-block data lengths and subtracting them from the
 * trailer's end position.
 */
#include "pictor/codecs/gif/inspect.hpp"

#include <algorithm>

#include "pictor/codecs/bytes.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::inspect {

using error::CodecError;
using types::AlphaMode;
using types::ImageFormat;
using types::ImageInfo;
using types::ImageMode;
using types::ImagePalette;

namespace {
// Single-byte reads report kByteField and multi-byte reads and skips report kField; inspect's
// opening length checks repeat these messages so that they match what the reads would report.
constexpr const char* kField = "truncated GIF field";
constexpr const char* kByteField = "truncated GIF byte field";

// The position plus n, or Malformed with the read's own message when it would overflow.
std::expected<std::uint64_t, CodecError> advance(std::uint64_t pos, std::uint64_t n, const char* message) {
    // An overflowing end can never be reached by supplying more bytes, so it is reported as
    // Malformed rather than NeedMore.
    auto end = numeric::checked_add<std::uint64_t>(pos, n);
    if (!end) return std::unexpected(CodecError::malformed(message));
    return *end;
}

// An extension's bytes after its label. An application extension opens with a block of
// the length its first byte states (the identifier), read as such even when that length
// is 0, as the decoder reads it; every other extension is a chain of sub-blocks.
std::expected<void, CodecError> skip_extension_body(Input& in, std::uint8_t label) {
    // 0xFF is the application extension label, whose identifier block is read here by its stated
    // length before the ordinary sub-block chain.
    if (label == 0xFF) {
        auto n = in.u8();
        if (!n) return std::unexpected(std::move(n).error());
        if (auto s = in.skip(*n); !s) return std::unexpected(std::move(s).error());
    }
    return in.skip_sub_blocks();
}
}  // namespace

std::expected<std::uint8_t, CodecError> Input::u8() {
    auto end = advance(pos_, 1, kByteField);
    if (!end) return std::unexpected(std::move(end).error());
    // The NeedMore minimum is the end of this read, the total stream length the caller must
    // supply.
    if (*end > data_.size()) return std::unexpected(CodecError::need_more(kByteField, *end));
    return data_[pos_++];
}

std::expected<std::uint16_t, CodecError> Input::u16() {
    auto end = advance(pos_, 2, kField);
    if (!end) return std::unexpected(std::move(end).error());
    if (*end > data_.size()) return std::unexpected(CodecError::need_more(kField, *end));
    // The value is read at the old position before the cursor moves past both bytes.
    const std::uint16_t v = bytes::le16(data_, pos_);
    pos_ = *end;
    return v;
}

std::expected<void, CodecError> Input::skip(std::uint64_t n) {
    auto end = advance(pos_, n, kField);
    if (!end) return std::unexpected(std::move(end).error());
    if (*end > data_.size()) return std::unexpected(CodecError::need_more(kField, *end));
    pos_ = *end;
    return {};
}

std::expected<std::span<const std::uint8_t>, CodecError> Input::take(std::uint64_t n) {
    const std::uint64_t start = pos_;
    if (auto s = skip(n); !s) return std::unexpected(std::move(s).error());
    // skip has already checked start + n against the span's size, so both casts fit and the
    // subspan lies inside the data.
    return data_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
}

std::expected<std::uint64_t, CodecError> Input::sub_blocks_data_length() {
    std::uint64_t total = 0;
    for (;;) {
        auto len = u8();
        if (!len) return std::unexpected(std::move(len).error());
        // The zero size byte ends the chain and is consumed; only data lengths, not size bytes, go
        // into the total.
        if (*len == 0) return total;
        if (auto s = skip(*len); !s) return std::unexpected(std::move(s).error());
        // Saturating keeps the total at the maximum instead of wrapping.
        total = numeric::saturating_add<std::uint64_t>(total, *len);
    }
}

std::expected<void, CodecError> Input::skip_sub_blocks() {
    auto r = sub_blocks_data_length();
    if (!r) return std::unexpected(std::move(r).error());
    return {};
}

std::expected<std::optional<std::vector<std::uint8_t>>, CodecError> read_color_table(Input& in, std::uint8_t flags) {
    // Bit 7 of the packed flags marks a table as present; without it the cursor does not move.
    if ((flags & 0x80) == 0) return std::optional<std::vector<std::uint8_t>>{};
    // The low three bits give 2^(k+1) entries of 3 bytes: k = 0 gives 6 bytes, k = 7 gives 3 << 8
    // = 768 bytes (256 entries).
    const std::uint64_t size = std::uint64_t{3} << ((flags & 7) + 1);
    auto bytes = in.take(size);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    return std::optional<std::vector<std::uint8_t>>(std::in_place, bytes->begin(), bytes->end());
}

ImagePalette palette_with_alpha(std::vector<std::uint8_t> table, bool transparent, std::uint8_t index) {
    ImagePalette p;
    const std::size_t entries = table.size() / 3;
    p.rgb = std::move(table);
    // An index at or past the entry count leaves alpha empty, so such a palette reports no
    // transparency.
    if (transparent && index < entries) {
        p.alpha.assign(entries, 255);
        p.alpha[index] = 0;
    }
    return p;
}

std::expected<ImageInfo, CodecError> inspect(std::span<const std::uint8_t> bytes) {
    const std::uint64_t n = bytes.size();
    // Each threshold is where a read from offset 6 would fail. Width needs 8, height 10, the flags
    // byte 11 (with the byte-field message) and the two skipped bytes 13. Because of this the
    // unchecked dereferences below cannot fail.
    if (n < 8) return std::unexpected(CodecError::need_more(kField, 8));
    if (n < 10) return std::unexpected(CodecError::need_more(kField, 10));
    if (n == 10) return std::unexpected(CodecError::need_more(kByteField, 11));
    if (n < 13) return std::unexpected(CodecError::need_more(kField, 13));

    // The cursor starts past the 6-byte signature, which this function does not check.
    Input in(bytes, 6);
    const std::uint32_t screen_w = *in.u16();
    const std::uint32_t screen_h = *in.u16();
    const std::uint8_t screen_flags = *in.u8();
    (void)in.skip(2);  // background index and aspect ratio: not used

    auto global = read_color_table(in, screen_flags);
    if (!global) return std::unexpected(std::move(global).error());
    // The depth is the table size field plus one: flags & 7 = 3 gives 4 bits. Without a global
    // table it is 8.
    const std::uint8_t global_bits = global->has_value() ? static_cast<std::uint8_t>((screen_flags & 7) + 1) : 8;

    // At least one block must follow the screen descriptor and its table.
    if (in.at_end()) return std::unexpected(CodecError::need_more("GIF contains no image frame", in.position() + 1));

    std::uint32_t images = 0;
    std::uint32_t right = 0, bottom = 0;
    bool stray_bytes_allowed = false;
    bool transparent = false;
    std::uint8_t transparent_index = 0;
    bool trailer = false;
    ImageMode first_mode = ImageMode::L8;
    std::uint8_t first_bits = 8;
    std::optional<ImagePalette> first_palette;
    std::optional<std::uint8_t> first_key;  // the transparent grey value of a tableless first image

    while (!in.at_end()) {
        // The loop condition guarantees a byte here, so the dereference is always valid.
        const std::uint8_t marker = *in.u8();
        if (marker == 0x21) {
            auto label = in.u8();
            if (!label) return std::unexpected(std::move(label).error());
            if (*label == 0xF9) {
                // Graphic control: fixed fields after the label; the block size byte is
                // not trusted, the terminator position is.
                if (auto s = in.u8(); !s) return std::unexpected(std::move(s).error());  // block size
                auto packed = in.u8();
                if (!packed) return std::unexpected(std::move(packed).error());
                if (auto d = in.u16(); !d) return std::unexpected(std::move(d).error());  // delay
                auto index = in.u8();
                if (!index) return std::unexpected(std::move(index).error());
                auto terminator = in.u8();
                if (!terminator) return std::unexpected(std::move(terminator).error());
                // A nonzero byte where the terminator belongs means the block ran long. For
                // example, a terminator byte of 4 skips 4 bytes and then a sub-block chain.
                if (*terminator != 0) {
                    // A control block longer than its standard size: its tail is taken as
                    // one more data block, and the bytes around it are tolerated.
                    if (auto s = in.skip(*terminator); !s) return std::unexpected(std::move(s).error());
                    if (auto s = in.skip_sub_blocks(); !s) return std::unexpected(std::move(s).error());
                    stray_bytes_allowed = true;
                }
                // This state applies to the next image descriptor and is cleared after that
                // image's data, so a later graphic control extension replaces an earlier one.
                transparent = (*packed & 1) != 0;
                transparent_index = *index;
            } else {
                if (auto s = skip_extension_body(in, *label); !s) return std::unexpected(std::move(s).error());
            }
        } else if (marker == 0x2C) {
            auto left = in.u16();
            if (!left) return std::unexpected(std::move(left).error());
            auto top = in.u16();
            if (!top) return std::unexpected(std::move(top).error());
            auto width = in.u16();
            if (!width) return std::unexpected(std::move(width).error());
            auto height = in.u16();
            if (!height) return std::unexpected(std::move(height).error());
            auto packed = in.u8();
            if (!packed) return std::unexpected(std::move(packed).error());
            auto local = read_color_table(in, *packed);
            if (!local) return std::unexpected(std::move(local).error());
            if (images == 0) {
                // Only the first image sets the depth, mode and palette. A local table takes
                // precedence over the global one.
                first_bits = local->has_value() ? static_cast<std::uint8_t>((*packed & 7) + 1) : global_bits;
                if (local->has_value()) {
                    first_palette = palette_with_alpha(**local, transparent, transparent_index);
                } else if (global->has_value()) {
                    first_palette = palette_with_alpha(**global, transparent, transparent_index);
                }
                first_mode = (local->has_value() || global->has_value()) ? ImageMode::P8 : ImageMode::L8;
                // A tableless image's values are its indices: its transparent index is the grey
                // value that is transparent, as the decoder reports it.
                if (first_mode == ImageMode::L8 && transparent) first_key = transparent_index;
            }
            // Widening to 32 bits keeps left + width from wrapping: 65535 + 65535 = 131070.
            right = std::max<std::uint32_t>(right, std::uint32_t{*left} + *width);
            bottom = std::max<std::uint32_t>(bottom, std::uint32_t{*top} + *height);
            const std::uint64_t canvas_w = std::max(screen_w, right);
            const std::uint64_t canvas_h = std::max(screen_h, bottom);
            // The canvas is checked after every image, so the refusal comes at the first rectangle
            // that pushes it over. The product is at most 131070 squared, which fits in 64 bits.
            if (canvas_w * canvas_h > kMaxPixels) {
                return std::unexpected(
                    CodecError::dimensions("GIF frame expands beyond Vellum's decompression-bomb limit"));
            }
            // The LZW minimum code size byte must be present before the data sub-blocks.
            if (in.at_end()) return std::unexpected(CodecError::need_more(kField, in.position() + 1));
            (void)in.u8();  // LZW minimum code size
            ++images;
            // Image data cut short is tolerated: the walk reports what it has seen.
            if (!in.skip_sub_blocks()) break;
            // Stray bytes are tolerated only between an over-long control block and the image that
            // follows it.
            stray_bytes_allowed = false;
            transparent = false;
        } else if (marker == 0x3B) {
            trailer = true;
            break;
        } else if (!stray_bytes_allowed) {
            return std::unexpected(CodecError::malformed("unknown GIF block marker"));
        }
    }

    if (images == 0) {
        // A trailer with no image is final and reported as Malformed; a stream that simply ran out
        // may still gain an image, so it is NeedMore.
        if (trailer) return std::unexpected(CodecError::malformed("GIF contains no image frame"));
        return std::unexpected(CodecError::need_more("GIF contains no image frame", in.position() + 1));
    }

    // A canvas with no width or no height means that no image of the stream has any pixel:
    // nothing can decode it, and an empty size must not be reported as an image.
    if (std::max(screen_w, right) == 0 || std::max(screen_h, bottom) == 0) {
        return std::unexpected(CodecError::dimensions("GIF frame dimensions must be nonzero"));
    }

    ImageInfo info;
    info.format = ImageFormat::Gif;
    info.palette = std::move(first_palette);
    // The transparent-index alpha mode is set only when the palette has an alpha entry below 255,
    // which palette_with_alpha produces only for a valid transparent index.
    if (info.palette && std::any_of(info.palette->alpha.begin(), info.palette->alpha.end(),
                                    [](std::uint8_t a) { return a < 255; })) {
        info.source.alpha = AlphaMode::TransparentIndex;
    }
    // Without the trailer the walk did not reach the end, so the count is not known.
    if (trailer) info.frame_count = images;
    info.width = std::max(screen_w, right);
    info.height = std::max(screen_h, bottom);
    // This is set even without a trailer, once a second image has been seen.
    info.animated = images > 1;
    info.complete = trailer;
    info.mode = first_mode;
    info.bit_depth = first_bits;
    if (first_key) info.source.color_key = {*first_key};
    return info;
}

std::expected<std::uint64_t, CodecError> metadata_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < 6) return std::unexpected(CodecError::need_more(kField, 6));
    const std::span<const std::uint8_t> sig = bytes.first(6);
    // Only the first six bytes are compared, so the literals' terminating NUL plays no part.
    const bool ok = std::equal(sig.begin(), sig.end(), "GIF87a") || std::equal(sig.begin(), sig.end(), "GIF89a");
    if (!ok) return std::unexpected(CodecError::malformed("invalid GIF signature"));
    Input in(bytes, 6);
    if (auto s = in.u16(); !s) return std::unexpected(std::move(s).error());
    if (auto s = in.u16(); !s) return std::unexpected(std::move(s).error());
    auto flags = in.u8();
    if (!flags) return std::unexpected(std::move(flags).error());
    if (auto s = in.u8(); !s) return std::unexpected(std::move(s).error());  // background index
    // This skipped byte is the pixel aspect ratio.
    if (auto s = in.skip(1); !s) return std::unexpected(std::move(s).error());
    if (*flags & 0x80) {
        // The table size follows the same formula as read_color_table, but the table is skipped
        // rather than copied.
        if (auto s = in.skip(std::uint64_t{3} << ((*flags & 7) + 1)); !s) return std::unexpected(std::move(s).error());
    }
    std::uint64_t image_data = 0;
    for (;;) {
        const std::uint64_t marker_pos = in.position();
        auto marker = in.u8();
        // Errors are wrapped with the offset and name of the block being read, so a failure can be
        // located.
        if (!marker) return std::unexpected(CodecError::at(std::move(marker).error(), marker_pos, "gif_block"));
        const std::uint64_t after = in.position();
        if (*marker == 0x21) {
            auto walk = [&]() -> std::expected<void, CodecError> {
                auto label = in.u8();
                if (!label) return std::unexpected(std::move(label).error());
                return skip_extension_body(in, *label);
            }();
            if (!walk) return std::unexpected(CodecError::at(std::move(walk).error(), after, "gif_extension"));
        } else if (*marker == 0x2C) {
            auto walk = [&]() -> std::expected<void, CodecError> {
                // The eight bytes are left, top, width and height, two each.
                if (auto s = in.skip(8); !s) return std::unexpected(std::move(s).error());
                auto packed = in.u8();
                if (!packed) return std::unexpected(std::move(packed).error());
                if (*packed & 0x80) return in.skip(std::uint64_t{3} << ((*packed & 7) + 1));
                return {};
            }();
            if (!walk) return std::unexpected(CodecError::at(std::move(walk).error(), after, "gif_image"));
            // The code-size byte is counted as metadata; only the sub-blocks' data lengths count
            // as image data.
            const std::uint64_t code_pos = in.position();
            auto data = [&]() -> std::expected<std::uint64_t, CodecError> {
                if (auto s = in.u8(); !s) return std::unexpected(std::move(s).error());
                return in.sub_blocks_data_length();
            }();
            if (!data) return std::unexpected(CodecError::at(std::move(data).error(), code_pos, "gif_image_data"));
            image_data = numeric::saturating_add<std::uint64_t>(image_data, *data);
        } else if (*marker == 0x3B) {
            const std::uint64_t end = in.position();
            // The end position includes the trailer byte, and any bytes after the trailer are not
            // counted. The subtraction is guarded against going below zero.
            return end > image_data ? end - image_data : 0;
        } else {
            // Unlike inspect, this walk tolerates no stray bytes, so any unknown marker fails.
            return std::unexpected(CodecError::malformed("unknown GIF block marker"));
        }
    }
}

}  // namespace pictor::codecs::gif::inspect
