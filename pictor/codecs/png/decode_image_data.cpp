// Reconstruction of PNG image data: inflate the joined IDAT payloads a piece at a time,
// undo each row's filter as soon as the row is complete (pass by pass for Adam7) and
// convert it straight into the output layout. Besides the output only two rows and the
// inflater's window are held: no plane of filtered bytes or 16-bit samples.
#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>

#include "pictor/codecs/compression/inflate.hpp"
#include "pictor/codecs/png/decode.hpp"

namespace pictor::codecs::png::decode {
namespace {

using pictor::types::ColorType;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;

struct Pass {
    std::uint32_t x_start, y_start, x_step, y_step;
};
constexpr std::array<Pass, 7> kAdam7 = {{
    {0, 0, 8, 8},
    {4, 0, 8, 8},
    {0, 4, 4, 8},
    {2, 0, 4, 4},
    {0, 2, 2, 4},
    {1, 0, 2, 2},
    {0, 1, 1, 2},
}};

std::uint32_t pass_extent(std::uint32_t size, std::uint32_t start, std::uint32_t step) {
    if (start >= size) return 0;
    return static_cast<std::uint32_t>((std::uint64_t{size} - start + step - 1) / step);
}

// Bytes of one row of `width` pixels of `bits` bits each (without the filter byte).
std::uint64_t row_bytes(std::uint64_t width, unsigned bits) { return (width * bits + 7) / 8; }

// The layout a colour type and bit depth decode to (nullopt for pairs PNG does not allow).
std::optional<ImageMode> output_mode(std::uint8_t color_type, std::uint8_t depth) {
    switch (color_type) {
        case 0:
            if (depth == 1) return ImageMode::L1;
            if (depth == 2 || depth == 4 || depth == 8) return ImageMode::L8;
            if (depth == 16) return ImageMode::L16;
            return std::nullopt;
        case 2:
            if (depth == 8 || depth == 16) return ImageMode::Rgb8;
            return std::nullopt;
        case 3:
            if (depth == 1 || depth == 2 || depth == 4 || depth == 8) return ImageMode::P8;
            return std::nullopt;
        case 4:
            if (depth == 8) return ImageMode::La8;
            if (depth == 16) return ImageMode::Rgba8;
            return std::nullopt;
        case 6:
            if (depth == 8 || depth == 16) return ImageMode::Rgba8;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// Undoes one row's filter in place. `prev` is the previous unfiltered row of the pass (a
// zero row for the first), `n` the row length, `d` the filter distance.
bool unfilter_row(std::uint8_t filter, std::uint8_t* cur, const std::uint8_t* prev, std::size_t n, std::size_t d) {
    switch (filter) {
        case 0:
            return true;
        case 1:
            for (std::size_t i = d; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + cur[i - d]);
            return true;
        case 2:
            for (std::size_t i = 0; i < n; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
            return true;
        case 3: {
            const std::size_t head = std::min(d, n);
            for (std::size_t i = 0; i < head; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + (prev[i] >> 1));
            for (std::size_t i = d; i < n; ++i)
                cur[i] = static_cast<std::uint8_t>(cur[i] + ((unsigned{cur[i - d]} + prev[i]) >> 1));
            return true;
        }
        case 4: {
            // With a = c = 0 the predictor is b.
            const std::size_t head = std::min(d, n);
            for (std::size_t i = 0; i < head; ++i) cur[i] = static_cast<std::uint8_t>(cur[i] + prev[i]);
            for (std::size_t i = d; i < n; ++i) {
                const int a = cur[i - d], b = prev[i], c = prev[i - d];
                const int pa = std::abs(b - c);
                const int pb = std::abs(a - c);
                const int pc = std::abs(a + b - 2 * c);
                const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
                cur[i] = static_cast<std::uint8_t>(cur[i] + pred);
            }
            return true;
        }
        default:
            return false;
    }
}

// Sample q (0-based, channels interleaved) of a row of `depth`-bit samples, depth < 8.
inline unsigned low_depth_sample(const std::uint8_t* row, std::size_t q, unsigned depth) {
    const std::size_t bit = q * depth;
    return (row[bit / 8] >> (8 - depth - (bit % 8))) & ((1u << depth) - 1);
}

// The 16-bit colour key of a 16-bit RGB image.
struct Key16 {
    std::array<std::uint16_t, 3> rgb;
};

// A 16-bit RGB pixel keeps its high bytes, except when those equal the key's high
// bytes while the pixel is not the key: then one differing channel moves one step
// towards its true value, so the 8-bit key marks exactly the pixels the file marks.
void keep_key_exact(const std::uint8_t* src, const Key16& key, std::uint8_t* dst) {
    for (int ch = 0; ch < 3; ++ch)
        if (dst[ch] != key.rgb[ch] >> 8) return;
    for (int ch = 0; ch < 3; ++ch) {
        const unsigned v = unsigned{src[2 * ch]} << 8 | src[2 * ch + 1];
        if (v == key.rgb[ch]) continue;
        const bool up = v > key.rgb[ch] ? dst[ch] < 255 : dst[ch] == 0;
        dst[ch] = static_cast<std::uint8_t>(up ? dst[ch] + 1 : dst[ch] - 1);
        return;
    }
}

// Converts one unfiltered row of `w` pixels into `w` contiguous output pixels (every
// layout except L1).
void convert_row(const ImageHeader& h, const std::uint8_t* src, std::uint32_t w, std::uint8_t* dst,
                 const std::optional<Key16>& key16) {
    const std::size_t c = h.channels;
    const unsigned depth = h.bit_depth;
    if (depth == 8) {
        std::memcpy(dst, src, w * c);
        return;
    }
    if (depth < 8) {  // grey 2/4 scaled to 8 bits, or palette indices
        const unsigned maxv = (1u << depth) - 1;
        const bool scale = h.color_type == 0;
        for (std::uint32_t i = 0; i < w; ++i) {
            const unsigned s = low_depth_sample(src, i, depth);
            dst[i] = static_cast<std::uint8_t>(scale ? s * 255 / maxv : s);
        }
        return;
    }
    // 16 bits
    switch (h.color_type) {
        case 0:  // L16, least significant byte first
            for (std::uint32_t i = 0; i < w; ++i) {
                dst[2 * i] = src[2 * i + 1];
                dst[2 * i + 1] = src[2 * i];
            }
            return;
        case 4:  // grey+alpha to RGBA, high bytes
            for (std::uint32_t i = 0; i < w; ++i) {
                const std::uint8_t g = src[4 * i], a = src[4 * i + 2];
                dst[4 * i] = g;
                dst[4 * i + 1] = g;
                dst[4 * i + 2] = g;
                dst[4 * i + 3] = a;
            }
            return;
        default:  // RGB, RGBA: high bytes
            for (std::size_t k = 0; k < w * c; ++k) dst[k] = src[2 * k];
            if (key16)
                for (std::uint32_t i = 0; i < w; ++i) keep_key_exact(src + 6 * i, *key16, dst + 3 * i);
            return;
    }
}

}  // namespace

std::uint8_t channel_count(std::uint8_t color_type) noexcept {
    switch (color_type) {
        case 0: return 1;
        case 2: return 3;
        case 3: return 1;
        case 4: return 2;
        case 6: return 4;
        default: return 0;
    }
}

std::vector<std::uint16_t> color_key_of(std::uint8_t color_type, std::uint8_t bit_depth,
                                        std::span<const std::uint8_t> transparency) {
    const std::size_t samples = color_type == 0 ? 1 : (color_type == 2 ? 3 : 0);
    if (samples == 0 || transparency.size() < 2 * samples) return {};
    const unsigned top = bit_depth >= 16 ? 65535u : (1u << bit_depth) - 1;
    std::vector<std::uint16_t> key;
    for (std::size_t i = 0; i < samples; ++i) {
        const unsigned v = unsigned{transparency[2 * i]} << 8 | transparency[2 * i + 1];
        if (v > top) return {};
        if (bit_depth == 16 && color_type == 2) key.push_back(static_cast<std::uint16_t>(v >> 8));
        else if (bit_depth < 8) key.push_back(static_cast<std::uint16_t>(v * 255 / top));
        else key.push_back(static_cast<std::uint16_t>(v));
    }
    return key;
}

std::optional<std::uint64_t> filtered_length(const ImageHeader& h) noexcept {
    const unsigned bits = unsigned{h.bit_depth} * h.channels;
    // Rows are at most ceil(2^32 * 64 / 8) + 1 bytes and there are at most 2^32 of them:
    // the products fit in 128 bits.
    unsigned __int128 total = 0;
    if (h.interlace_method == 0) {
        total = static_cast<unsigned __int128>(h.height) * (row_bytes(h.width, bits) + 1);
    } else {
        for (const Pass& p : kAdam7) {
            const std::uint32_t w = pass_extent(h.width, p.x_start, p.x_step);
            const std::uint32_t ph = pass_extent(h.height, p.y_start, p.y_step);
            if (w == 0 || ph == 0) continue;
            total += static_cast<unsigned __int128>(ph) * (row_bytes(w, bits) + 1);
        }
    }
    if (total > std::numeric_limits<std::uint64_t>::max()) return std::nullopt;
    return static_cast<std::uint64_t>(total);
}

std::expected<std::vector<std::uint8_t>, CodecError> unfilter_rows(std::span<const std::uint8_t> data,
                                                                   std::size_t& position, std::uint32_t width,
                                                                   std::uint32_t height, std::uint8_t channels,
                                                                   std::uint8_t bit_depth,
                                                                   const pictor::WorkBudgetToken* token) {
    const unsigned bits = unsigned{bit_depth} * channels;
    const std::uint64_t rb64 = row_bytes(width, bits);
    const std::size_t d = bits < 9 ? 1 : (bits + 7) / 8;
    // The rows are taken from `data`; refuse sizes that `data` cannot hold before allocating.
    const std::uint64_t avail = position <= data.size() ? data.size() - position : 0;
    if (height != 0 && rb64 > avail) {
        PICTOR_TRY(error::check_cancelled(token));
        if (position >= data.size()) return std::unexpected(CodecError::malformed("PNG scanline is missing its filter byte"));
        return std::unexpected(CodecError::malformed("PNG scanline is truncated"));
    }
    const std::size_t rb = static_cast<std::size_t>(rb64);
    std::vector<std::uint8_t> out;
    std::vector<std::uint8_t> zero(rb, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        PICTOR_TRY(error::check_cancelled(token));
        if (position >= data.size()) return std::unexpected(CodecError::malformed("PNG scanline is missing its filter byte"));
        const std::uint8_t filter = data[position++];
        if (data.size() - position < rb) return std::unexpected(CodecError::malformed("PNG scanline is truncated"));
        const std::size_t at = out.size();
        out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(position),
                   data.begin() + static_cast<std::ptrdiff_t>(position + rb));
        if (!unfilter_row(filter, out.data() + at, at == 0 ? zero.data() : out.data() + at - rb, rb, d))
            return std::unexpected(CodecError::malformed("PNG scanline uses an invalid filter"));
        position += rb;
    }
    return out;
}

std::expected<ImageDataResult, CodecError> decode_image_data_with_status(
    const ImageHeader& h, std::span<const std::uint8_t> image_data, std::optional<std::span<const std::uint8_t>> palette,
    std::span<const std::uint8_t> transparency, const pictor::WorkBudgetToken* token) {
    const std::optional<ImageMode> mode = output_mode(h.color_type, h.bit_depth);
    if (!mode || h.channels != channel_count(h.color_type) || h.interlace_method > 1)
        return std::unexpected(CodecError::malformed("PNG color type and bit depth are incompatible"));
    if (h.width == 0 || h.height == 0) return std::unexpected(CodecError::malformed("PNG IHDR fields are invalid"));
    // Nothing is allocated for an image beyond the pixel limit.
    if (std::uint64_t{h.width} * h.height > kMaxPixels)
        return std::unexpected(CodecError::dimensions("PNG dimensions exceed Vellum's decompression-bomb limit"));

    // 1-2. Inflate exactly the bytes the image needs, a piece at a time: each
    // row is unfiltered against the previous one of its pass and converted
    // into the output as soon as it is complete, so no plane of filtered
    // bytes is ever held.
    const std::optional<std::uint64_t> expected = filtered_length(h);
    if (!expected) return std::unexpected(CodecError::dimensions("PNG dimensions exceed Vellum's decompression-bomb limit"));

    // 3. The output pixels, in the final layout.
    const std::uint64_t out_len = *pictor::types::pixel_byte_count(*mode, h.width, h.height);
    pictor::types::PixelBytes pixels(static_cast<std::size_t>(out_len), 0);
    const unsigned bits = unsigned{h.bit_depth} * h.channels;
    const std::size_t d = bits < 9 ? 1 : (bits + 7) / 8;
    const std::size_t out_bpp = *mode == ImageMode::L1 ? 0 : pictor::types::bytes_per_pixel(*mode);
    const std::size_t out_stride = *mode == ImageMode::L1 ? (std::size_t{h.width} + 7) / 8 : h.width * out_bpp;
    std::vector<std::uint16_t> color_key = color_key_of(h.color_type, h.bit_depth, transparency);
    std::optional<Key16> key16;
    if (!color_key.empty() && h.color_type == 2 && h.bit_depth == 16) {
        key16.emplace();
        for (std::size_t ch = 0; ch < 3; ++ch)
            key16->rgb[ch] = static_cast<std::uint16_t>(transparency[2 * ch] << 8 | transparency[2 * ch + 1]);
    }

    // The passes in stream order (one for a plain image).
    std::vector<Pass> passes;
    if (h.interlace_method == 0) {
        passes.push_back(Pass{0, 0, 1, 1});
    } else {
        for (const Pass& p : kAdam7)
            if (pass_extent(h.width, p.x_start, p.x_step) != 0 && pass_extent(h.height, p.y_start, p.y_step) != 0)
                passes.push_back(p);
    }
    const std::size_t full_rb = static_cast<std::size_t>(row_bytes(h.width, bits));
    std::vector<std::uint8_t> cur(full_rb + 1), prev(full_rb, 0);
    std::vector<std::uint8_t> converted(std::size_t{h.width} * std::max<std::size_t>(out_bpp, 1));
    std::size_t pass_index = 0, filled = 0;
    std::uint32_t row_in_pass = 0;
    // The first row error in stream order; inflating goes on after it, so a
    // defect of the compressed stream anywhere is still the one reported.
    std::optional<CodecError> row_error;

    const auto finish_row = [&](const Pass& p, std::uint32_t pw, std::size_t rb) -> bool {
        // One unit for undoing the filter, one for the conversion.
        for (int unit = 0; unit < 2; ++unit) {
            if (auto ok = error::check_cancelled(token); !ok) {
                row_error = std::move(ok).error();
                return false;
            }
        }
        if (row_error) return true;
        std::uint8_t* row = cur.data() + 1;
        if (!unfilter_row(cur[0], row, prev.data(), rb, d)) {
            row_error = CodecError::malformed("PNG scanline uses an invalid filter");
            return true;
        }
        const std::size_t y = p.y_start + std::size_t{row_in_pass} * p.y_step;
        std::uint8_t* dst_row = pixels.data() + y * out_stride;
        if (p.x_step == 1) {
            if (*mode == ImageMode::L1) {
                std::memcpy(dst_row, row, out_stride);
                // Bits past the last pixel are padding: clear them.
                if (h.width % 8) dst_row[out_stride - 1] &= static_cast<std::uint8_t>(0xFF00u >> (h.width % 8));
            } else {
                convert_row(h, row, pw, dst_row, key16);
            }
        } else if (*mode == ImageMode::L1) {
            for (std::uint32_t i = 0; i < pw; ++i) {
                if (low_depth_sample(row, i, 1) == 0) continue;
                const std::size_t x = p.x_start + std::size_t{i} * p.x_step;
                dst_row[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
            }
        } else {
            convert_row(h, row, pw, converted.data(), key16);
            for (std::uint32_t i = 0; i < pw; ++i) {
                const std::size_t x = p.x_start + std::size_t{i} * p.x_step;
                std::memcpy(dst_row + x * out_bpp, converted.data() + i * out_bpp, out_bpp);
            }
        }
        std::memcpy(prev.data(), row, rb);
        return true;
    };
    const compression::deflate::InflateSink sink = [&](std::span<const std::uint8_t> piece) -> bool {
        while (!piece.empty()) {
            // `expected` bounds the output, so no byte arrives after the last row.
            if (pass_index >= passes.size()) return true;
            const Pass& p = passes[pass_index];
            const std::uint32_t pw = pass_extent(h.width, p.x_start, p.x_step);
            const std::uint32_t ph = pass_extent(h.height, p.y_start, p.y_step);
            const std::size_t rb = static_cast<std::size_t>(row_bytes(pw, bits));
            const std::size_t take = std::min(rb + 1 - filled, piece.size());
            std::memcpy(cur.data() + filled, piece.data(), take);
            filled += take;
            piece = piece.subspan(take);
            if (filled < rb + 1) break;
            filled = 0;
            if (!finish_row(p, pw, rb)) return false;
            if (++row_in_pass == ph) {
                row_in_pass = 0;
                ++pass_index;
                std::fill(prev.begin(), prev.end(), 0);
            }
        }
        return true;
    };
    // Bytes after the zlib stream's trailer are tolerated (and reported), as readers do.
    auto inflated = compression::deflate::decompress_zlib_prefix_to_sink(image_data, *expected, token, sink);
    if (!inflated) return std::unexpected(std::move(inflated).error().context("decode PNG zlib stream"));
    if (inflated->stopped) return std::unexpected(std::move(*row_error));
    const bool limit_reached = inflated->limit_reached;
    const std::uint64_t trailing_bytes = inflated->trailing_bytes;
    if (inflated->total_bytes != *expected)
        return std::unexpected(CodecError::malformed("PNG image data has an unexpected decompressed length"));
    if (row_error) return std::unexpected(std::move(*row_error));

    DecodedImage image;
    image.width = h.width;
    image.height = h.height;
    image.mode = *mode;
    image.color_type = pictor::types::color_type_for(*mode);
    image.pixels = std::move(pixels);
    if (h.color_type == 4 || h.color_type == 6 || (h.color_type == 3 && !transparency.empty()))
        image.source.alpha = pictor::types::AlphaMode::Straight;
    image.source.color_key = std::move(color_key);

    // 8. The palette of palette images: whole entries of the PLTE payload.
    if (h.color_type == 3 && palette && palette->size() >= 3) {
        const std::size_t entries = palette->size() / 3;
        if (entries > 256) return std::unexpected(CodecError::malformed("PNG palette is invalid"));
        pictor::types::ImagePalette pal;
        pal.rgb.assign(palette->begin(), palette->begin() + static_cast<std::ptrdiff_t>(3 * entries));
        const std::size_t na = std::min(entries, transparency.size());
        pal.alpha.assign(transparency.begin(), transparency.begin() + static_cast<std::ptrdiff_t>(na));
        image.palette = std::move(pal);
    }
    return ImageDataResult{std::move(image), limit_reached, trailing_bytes};
}

}  // namespace pictor::codecs::png::decode
