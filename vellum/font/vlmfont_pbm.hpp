// The PBM reader of bitmap font sheets: the plain ("P1") and raw ("P4")
// forms of the portable bitmap format, as a mode "1" image.
//
// Tokens are separated by space, tab, line feed, form feed and carriage
// return; "#" starts a comment that runs to the next line feed. The header is
// the magic, the width and the height; the size is checked against the pixel
// limit before anything is allocated. In the bitmap a PBM 1 is black, so a
// set bit of the resulting image (a white pixel) is a PBM 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "vellum/font/vlmfont.hpp"

namespace vellum::font::vlmfont {

class PbmTokens {
public:
    explicit PbmTokens(std::span<const std::uint8_t> data) : data_(data) {}

    // The next token, skipping separators and comments; none at the end.
    std::optional<std::span<const std::uint8_t>> next();

    // The raster of a raw file, read right after the height token: one
    // separator byte (a CR LF pair counts as one and is reported as `crlf`),
    // then the rest of the data. IOError "image file is truncated (0 bytes not
    // processed)" at the end of the data; ValueError "invalid PBM raster
    // separator" when the next byte is not a separator.
    VlmResult<std::pair<std::span<const std::uint8_t>, bool>> binary_raster();

    // The bytes not read yet.
    std::size_t remaining() const { return data_.size() - pos_; }

private:
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

// A width or height token: ValueError "missing PBM {name}" when absent,
// "invalid PBM {name}" unless it is a decimal u32 above 0 (a leading "+"
// allowed).
VlmResult<std::uint32_t> parse_pbm_dimension(std::optional<std::span<const std::uint8_t>> token,
                                             std::string_view name);

// A PBM file as a mode "1" image, or the deferred sheet of a raw file cut
// short after a CR LF separator.
VlmResult<GlyphImage> read_pbm(std::span<const std::uint8_t> data);

}  // namespace vellum::font::vlmfont
