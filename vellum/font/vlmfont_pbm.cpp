/*
 * Reads the PBM glyph sheets of the bitmap font into a mode "1" image. read_pbm pulls the magic,
 * width and height through one PbmTokens cursor, then validates both sizes and the pixel limit
 * before it looks at the magic, so a "P7 0 5" header reports an invalid width, not an unsupported
 * format. Both readers build rows of ceil(width / 8) bytes in which a set bit is white, the
 * inverse of PBM, and pass them to Image::frombytes. A raw raster cut short right after a CR LF
 * gives a DeferredSheet instead of an error.
 */
#include "vellum/font/vlmfont_pbm.hpp"

#include <string>
#include <vector>

#include "vellum/checked_dims.hpp"
#include "vellum/font/vlmfont_text.hpp"

namespace vellum::font::vlmfont {

namespace {

bool is_separator(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\n' || b == '\f' || b == '\r'; }

VlmError truncated() { return VlmError::io_error("image file is truncated (0 bytes not processed)"); }

// A cleared bitmap of rows of ceil(width / 8) bytes (every pixel black).
std::vector<std::uint8_t> blank_packed_bitmap(std::uint32_t width, std::uint32_t height) {
    // The row length is summed in 64 bits so a width near the u32 maximum does not wrap; width 10,
    // height 3 gives (10 + 7) / 8 = 2 bytes per row, 6 bytes in all.
    return std::vector<std::uint8_t>(static_cast<std::size_t>((std::uint64_t{width} + 7) / 8) * height);
}

VlmResult<GlyphImage> bilevel_image(std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> packed) {
    auto im = image::Image::frombytes("1", width, height, packed);
    if (!im) return std::unexpected(std::move(im).error());
    return GlyphImage(std::move(*im));
}

VlmResult<GlyphImage> read_raw(PbmTokens& tokens, std::uint32_t width, std::uint32_t height) {
    auto raster = tokens.binary_raster();
    if (!raster) return std::unexpected(std::move(raster).error());
    const auto [data, crlf] = *raster;
    // Width 9, height 2 needs 2 x 2 = 4 bytes; the copy below takes only those, so bytes after the
    // raster are ignored.
    const std::uint64_t needed = (std::uint64_t{width} + 7) / 8 * height;
    if (data.size() < needed) {
        // A short raster is an error unless the separator was CR LF; then only the size is kept,
        // and the font built from it fails later at getmask.
        if (crlf) return GlyphImage(DeferredSheet{width, height});
        return std::unexpected(truncated());
    }
    std::vector<std::uint8_t> packed(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(needed));
    // PBM uses 1 for black while the image's set bit is white, so every byte is inverted.
    for (auto& b : packed) b = static_cast<std::uint8_t>(~b);
    return bilevel_image(width, height, packed);
}

VlmResult<GlyphImage> read_plain(PbmTokens& tokens, std::uint32_t width, std::uint32_t height) {
    const std::uint64_t pixels = std::uint64_t{width} * height;
    // Every pixel token takes at least one byte: with fewer bytes left the
    // file runs out, and only the error is wanted from the scan, so nothing
    // is allocated for a header that promises more than the file holds.
    const bool can_fill = pixels <= tokens.remaining();
    std::vector<std::uint8_t> packed;
    if (can_fill) packed = blank_packed_bitmap(width, height);
    const std::size_t row_bytes = static_cast<std::size_t>((std::uint64_t{width} + 7) / 8);
    // Tokens are still validated when can_fill is false. Each token needs at least one byte, so
    // that loop must run out of tokens and return an error, and bilevel_image below only ever
    // receives a full buffer.
    for (std::uint64_t n = 0; n < pixels; ++n) {
        auto token = tokens.next();
        if (!token) return std::unexpected(VlmError::value_error("not enough image data"));
        // Each pixel must be its own token, so "0101" is rejected rather than read as four pixels.
        if (token->size() != 1 || ((*token)[0] != '0' && (*token)[0] != '1')) {
            return std::unexpected(
                VlmError::value_error("b'Invalid token for this mode: " + utf8_lossy(*token) + "'"));
        }
        if (!can_fill || (*token)[0] != '0') continue;  // a PBM 1 is black: bit clear
        // Width 10, pixel 13: y = 1 and x = 3, so byte 1 x 2 + 0 gets the mask 0x80 >> 3 = 0x10.
        const std::uint64_t y = n / width, x = n % width;
        packed[static_cast<std::size_t>(y) * row_bytes + static_cast<std::size_t>(x / 8)] |=
            static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
    return bilevel_image(width, height, packed);
}

}  // namespace

// A comment stops at its line feed, which the next pass skips as a separator. A token ends at a
// separator or at "#", so "12#x" yields "12".
std::optional<std::span<const std::uint8_t>> PbmTokens::next() {
    while (pos_ < data_.size()) {
        const std::uint8_t b = data_[pos_];
        if (is_separator(b)) {
            ++pos_;
        } else if (b == '#') {
            while (pos_ < data_.size() && data_[pos_] != '\n') ++pos_;
        } else {
            break;
        }
    }
    if (pos_ >= data_.size()) return std::nullopt;
    const std::size_t start = pos_;
    while (pos_ < data_.size() && !is_separator(data_[pos_]) && data_[pos_] != '#') ++pos_;
    return data_.subspan(start, pos_ - start);
}

VlmResult<std::pair<std::span<const std::uint8_t>, bool>> PbmTokens::binary_raster() {
    if (pos_ >= data_.size()) return std::unexpected(truncated());
    const std::uint8_t b = data_[pos_];
    if (!is_separator(b)) return std::unexpected(VlmError::value_error("invalid PBM raster separator"));
    bool crlf = false;
    // Only a CR directly followed by LF is taken as a pair; a lone CR or LF consumes one byte.
    if (b == '\r' && pos_ + 1 < data_.size() && data_[pos_ + 1] == '\n') {
        crlf = true;
        pos_ += 2;
    } else {
        pos_ += 1;
    }
    auto rest = data_.subspan(pos_);
    // The whole remainder is handed out and the cursor is moved to the end, so any later next()
    // returns none.
    pos_ = data_.size();
    return std::pair{rest, crlf};
}

VlmResult<std::uint32_t> parse_pbm_dimension(std::optional<std::span<const std::uint8_t>> token,
                                             std::string_view name) {
    if (!token) return std::unexpected(VlmError::value_error("missing PBM " + std::string(name)));
    const auto invalid = [&] { return std::unexpected(VlmError::value_error("invalid PBM " + std::string(name))); };
    auto digits = *token;
    // One leading "+" is stripped, so "+" alone or "++1" ends up invalid, and a minus sign fails
    // the digit test.
    if (!digits.empty() && digits[0] == '+') digits = digits.subspan(1);
    if (digits.empty()) return invalid();
    std::uint64_t value = 0;
    for (std::uint8_t d : digits) {
        if (d < '0' || d > '9') return invalid();
        value = value * 10 + (d - '0');
        // Checking after each digit keeps value below 10 x 2^32, well inside u64, and stops long
        // digit strings early.
        if (value > 0xFFFFFFFFu) return invalid();
    }
    if (value == 0) return invalid();
    return static_cast<std::uint32_t>(value);
}

VlmResult<GlyphImage> read_pbm(std::span<const std::uint8_t> data) {
    PbmTokens tokens(data);
    const auto magic = tokens.next();
    if (!magic) return std::unexpected(VlmError::value_error("invalid PBM header"));
    auto width = parse_pbm_dimension(tokens.next(), "width");
    if (!width) return std::unexpected(std::move(width).error());
    auto height = parse_pbm_dimension(tokens.next(), "height");
    if (!height) return std::unexpected(std::move(height).error());
    if (auto dims = checked_dims::CheckedDims::new_(*width, *height, 1); !dims) {
        return std::unexpected(std::move(dims).error());
    }
    if (magic->size() != 2 || (*magic)[0] != 'P') {
        return std::unexpected(VlmError::value_error("unsupported PBM format"));
    }
    switch ((*magic)[1]) {
        case '4': return read_raw(tokens, *width, *height);
        case '1': return read_plain(tokens, *width, *height);
        default: return std::unexpected(VlmError::value_error("unsupported PBM format"));
    }
}

}  // namespace vellum::font::vlmfont
