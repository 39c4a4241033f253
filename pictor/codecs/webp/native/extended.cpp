/*
 * Decodes frames of the extended WebP form: it undoes ALPH prediction filters, blends pixels
 * source-over, composites frames onto a canvas and walks the ANMF chunks. Each call to the frame
 * reader starts at the decoder's next_frame_offset, decodes one VP8, VP8L or ALPH-plus-VP8
 * sub-chunk, composites it onto the decoder's canvas and copies the canvas to the output.
 * next_frame_offset, frames_read, last_frame_rect and clear_before_next carry one call's results
 * into the next, so frames must be read in order.
 */
#include "pictor/codecs/webp/native/extended.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"
#include "pictor/codecs/webp/native/vp8.hpp"

namespace pictor::codecs::webp::native::extended {

using decoder::ByteRange;
using decoder::Cursor;
using decoder::FrameRect;
using Kind = decoder::WebPRiffChunk::Kind;

namespace {

// The part of [start, start + size) that lies in the input.
std::span<const std::uint8_t> clamped(std::span<const std::uint8_t> bytes, std::uint64_t start, std::uint64_t size) {
    // Both ends are clamped to the input's length: with 100 bytes, start 90 and size 20 give bytes
    // [90, 100), and a start past the end gives an empty span.
    const std::uint64_t len = bytes.size();
    const std::uint64_t s = std::min(start, len);
    const std::uint64_t e = std::min(start + size, len);
    return bytes.subspan(static_cast<std::size_t>(s), static_cast<std::size_t>(e - s));
}

// A lossy frame's bitstream over [start, start + size) of the input. Its last token partition
// has no length of its own: in a file cut short, running out of it means the file ended, and
// is reported as a cut anywhere else in the payload is.
std::expected<vp8::Frame, DecodingError> decode_vp8(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                                    std::uint64_t size) {
    auto frame = vp8::decode_frame(clamped(bytes, start, size));
    // Only a bitstream error on a range that runs past the input becomes IoError; the same error
    // inside a complete range stays BitStreamError.
    if (!frame && frame.error() == DecodingError::BitStreamError && start + size > bytes.size()) {
        return std::unexpected(DecodingError::IoError);
    }
    return frame;
}

// The same, decoded straight into `out` (bytes_per_pixel 3 or 4) row by row.
std::expected<vp8::FrameSize, DecodingError> decode_vp8_into(std::span<const std::uint8_t> bytes, std::uint64_t start,
                                                             std::uint64_t size, std::span<std::uint8_t> out,
                                                             int bytes_per_pixel) {
    auto frame = vp8::decode_frame_into(clamped(bytes, start, size), out, bytes_per_pixel);
    if (!frame && frame.error() == DecodingError::BitStreamError && start + size > bytes.size()) {
        return std::unexpected(DecodingError::IoError);
    }
    return frame;
}

// The 8-byte header plus the payload padded to even length: a header at 12 with size 5 ends at 26.
std::uint64_t chunk_end(std::uint64_t header_at, std::uint32_t size) noexcept {
    return header_at + 8 + size + (size & 1);
}

}  // namespace

// ---- ALPH ------------------------------------------------------------------------------------

std::expected<AlphaPlane, DecodingError> read_alpha_chunk(std::span<const std::uint8_t> payload, std::uint16_t width,
                                                          std::uint16_t height) {
    // The first byte is the header, so an empty payload is a cut file.
    if (payload.empty()) return std::unexpected(DecodingError::IoError);
    const std::uint8_t header = payload[0];
    // Bits 0-1 hold the compression, bits 2-3 the filter and bits 4-5 the preprocessing; only
    // preprocessing 0 and 1 pass.
    const unsigned compression = header & 3;
    const unsigned preprocessing = (header >> 4) & 3;
    if (preprocessing > 1) return std::unexpected(DecodingError::InvalidAlphaPreprocessing);
    AlphaPlane plane;
    plane.filter = static_cast<AlphaFilter>((header >> 2) & 3);
    plane.preprocessed = preprocessing == 1;
    const std::size_t count = std::size_t{width} * height;
    const auto data = payload.subspan(1);
    if (compression == 0) {
        if (data.size() < count) return std::unexpected(DecodingError::IoError);
        plane.values.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(count));
        return plane;
    }
    if (compression != 1) return std::unexpected(DecodingError::InvalidCompressionMethod);
    // A lossless image stream without its header: the size is the image's.
    lossless::LosslessDecoder dec(data);
    dec.width = width;
    dec.height = height;
    auto argb = dec.decode_pixels();
    if (!argb) return std::unexpected(argb.error());
    plane.values.resize(count);
    // Each alpha value is bits 8 to 15 of its ARGB pixel, the green channel.
    for (std::size_t i = 0; i < count; ++i) plane.values[i] = static_cast<std::uint8_t>((*argb)[i] >> 8);
    return plane;
}

// Predicts from alpha bytes already restored in rgba, at 4 bytes per pixel, so only pixels before
// (x, y) in raster order are read.
std::uint8_t get_alpha_predictor(std::uint32_t x, std::uint32_t y, std::uint32_t width, AlphaFilter filter,
                                 const std::uint8_t* rgba) noexcept {
    auto A = [&](std::uint32_t xx, std::uint32_t yy) -> int { return rgba[(std::size_t{yy} * width + xx) * 4 + 3]; };
    // The top-left pixel and the None filter predict 0; the top row uses its left neighbour and
    // the left column the pixel above, whatever the filter.
    if (filter == AlphaFilter::None || (x == 0 && y == 0)) return 0;
    if (y == 0) return static_cast<std::uint8_t>(A(x - 1, 0));
    if (x == 0) return static_cast<std::uint8_t>(A(0, y - 1));
    switch (filter) {
        case AlphaFilter::Horizontal: return static_cast<std::uint8_t>(A(x - 1, y));
        case AlphaFilter::Vertical: return static_cast<std::uint8_t>(A(x, y - 1));
        // The remaining filter predicts left + above - upper-left, clamped: 10 + 20 - 25 gives 5,
        // and 200 + 200 - 10 gives 255.
        default: return static_cast<std::uint8_t>(std::clamp(A(x - 1, y) + A(x, y - 1) - A(x - 1, y - 1), 0, 255));
    }
}

// Must run in raster order, since each prediction reads pixels this loop has just restored;
// plane.values needs width × height entries.
void unfilter_alpha(const AlphaPlane& plane, std::uint32_t width, std::uint32_t height, std::uint8_t* rgba) noexcept {
    std::size_t i = 0;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x, ++i) {
            const std::uint8_t pred = get_alpha_predictor(x, y, width, plane.filter, rgba);
            // The sum wraps modulo 256: a stored 250 with prediction 10 gives 4.
            rgba[i * 4 + 3] = static_cast<std::uint8_t>(plane.values[i] + pred);
        }
    }
}

// ---- compositing -----------------------------------------------------------------------------

std::array<std::uint8_t, 4> blend_pixel(std::array<std::uint8_t, 4> s, std::array<std::uint8_t, 4> d) noexcept {
    // An opaque source replaces, a transparent source keeps the destination, and a transparent
    // destination takes the source unchanged.
    if (s[3] == 255) return s;
    if (s[3] == 0) return d;
    if (d[3] == 0) return s;
    const std::uint32_t sa = s[3];
    // f is the destination alpha still showing through the source, in 8-bit steps; out_a is at
    // least 1 here because sa is nonzero.
    const std::uint32_t f = ((256 - sa) * d[3]) >> 8;
    const std::uint32_t out_a = sa + f;
    // The shift by 24 after multiplying by 2^24 / out_a divides the weighted colour sum by out_a;
    // the product stays under 2^32.
    const std::uint32_t scale = (1u << 24) / out_a;
    std::array<std::uint8_t, 4> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        // For source (255, 0, 0, 128) over (0, 0, 255, 255): f = 127, out_a = 255, scale = 65793,
        // giving (127, 0, 126, 255).
        out[c] = static_cast<std::uint8_t>((scale * (sa * s[c] + f * d[c])) >> 24);
    }
    out[3] = static_cast<std::uint8_t>(out_a);
    return out;
}

// Draws a frame of 4 bytes per pixel with alpha, else 3, at (x, y) onto the RGBA canvas; clear,
// when given, first paints the previous frame's rectangle, or the whole canvas for a full-canvas
// frame.
void composite_frame(std::span<std::uint8_t> canvas, std::uint32_t cw, std::uint32_t ch,
                     std::optional<std::array<std::uint8_t, 4>> clear, std::span<const std::uint8_t> frame,
                     std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height, bool has_alpha,
                     bool blend, FrameRect previous) noexcept {
    const bool full = x == 0 && y == 0 && width == cw && height == ch;
    const std::size_t pixels = std::size_t{cw} * ch;
    // A full-canvas frame without blending overwrites every pixel, so no clearing is needed and
    // the pixels are copied whole.
    if (full && !blend) {
        if (has_alpha) {
            std::copy_n(frame.data(), pixels * 4, canvas.data());
        } else {
            for (std::size_t i = 0; i < pixels; ++i) {
                std::copy_n(frame.data() + 3 * i, 3, canvas.data() + 4 * i);
                canvas[4 * i + 3] = 255;
            }
        }
        return;
    }
    if (clear) {
        if (full) {
            for (std::size_t i = 0; i < pixels; ++i) std::copy_n(clear->data(), 4, canvas.data() + 4 * i);
        } else {
            // The previous rectangle, kept inside the canvas.
            const std::uint64_t x0 = std::min<std::uint64_t>(previous.x, cw);
            const std::uint64_t y0 = std::min<std::uint64_t>(previous.y, ch);
            const std::uint64_t x1 = std::min<std::uint64_t>(std::uint64_t{previous.x} + previous.width, cw);
            const std::uint64_t y1 = std::min<std::uint64_t>(std::uint64_t{previous.y} + previous.height, ch);
            for (std::uint64_t yy = y0; yy < y1; ++yy)
                for (std::uint64_t xx = x0; xx < x1; ++xx)
                    std::copy_n(clear->data(), 4, canvas.data() + 4 * (yy * cw + xx));
        }
    }
    const std::uint32_t bpp = has_alpha ? 4 : 3;
    // The drawn part is clipped to the canvas: cw 100, x 90 and width 20 draw 10 columns; an x at
    // or past cw draws none.
    const std::uint32_t w = x < cw ? std::min(width, cw - x) : 0;
    const std::uint32_t h = y < ch ? std::min(height, ch - y) : 0;
    for (std::uint32_t j = 0; j < h; ++j) {
        const std::uint8_t* src = frame.data() + std::size_t{j} * width * bpp;
        std::uint8_t* dst = canvas.data() + (std::size_t{y + j} * cw + x) * 4;
        for (std::uint32_t i = 0; i < w; ++i, src += bpp, dst += 4) {
            // A frame without alpha is drawn opaque, and blend only has an effect when the frame
            // carries alpha.
            if (!has_alpha) {
                dst[0] = src[0], dst[1] = src[1], dst[2] = src[2], dst[3] = 255;
            } else if (!blend) {
                std::copy_n(src, 4, dst);
            } else {
                const auto out = blend_pixel({src[0], src[1], src[2], src[3]}, {dst[0], dst[1], dst[2], dst[3]});
                std::copy_n(out.data(), 4, dst);
            }
        }
    }
}

// ---- the frame reader ------------------------------------------------------------------------

namespace {

// Binds decl to expr's value or returns its error from the enclosing function; it also declares
// decl_r, so each name is used once per scope.
#define FRAME_TRY(decl, expr)                                \
    auto decl##_r = (expr);                                  \
    if (!decl##_r) return std::unexpected(decl##_r.error()); \
    auto decl = std::move(*decl##_r)  // a frame's pixels are not copied

bool outside(std::uint64_t x, std::uint64_t y, std::uint64_t w, std::uint64_t h, const WebPDecoder& d) {
    return x + w > d.width || y + h > d.height;
}

}  // namespace

namespace {

// The frame reader behind both entries; `output` gives the output span when it is first
// written, so a first frame decoded into it does not hold an empty output while it decodes.
template <class Output>
std::expected<FrameRecord, DecodingError> read_frame_into(WebPDecoder& d, Output&& output, bool direct) {
    const std::span<const std::uint8_t> bytes = d.input.bytes();
    for (;;) {
        // Checked on each pass, including after a skipped chunk, so the loop ends once frame_count
        // frames have been returned.
        if (d.frames_read == d.frame_count) return std::unexpected(DecodingError::NoMoreFrames);
        Cursor c(bytes);
        const std::uint64_t at = d.next_frame_offset;
        c.seek(at);
        FRAME_TRY(anmf, read_chunk_header(c));
        if (anmf.kind.kind != Kind::ANMF || anmf.size < 32) return std::unexpected(DecodingError::ChunkHeaderInvalid);
        const std::uint64_t S = anmf.size;
        FRAME_TRY(fields, c.read(16));
        // ANMF fields, each 24-bit little-endian: x and y stored halved, width and height minus
        // one, then duration, then a flag byte; a stored x of 5 means 10.
        const std::uint32_t fx = 2 * bytes::load_le24(fields.data());
        const std::uint32_t fy = 2 * bytes::load_le24(fields.data() + 3);
        const std::uint32_t W = bytes::load_le24(fields.data() + 6) + 1;
        const std::uint32_t H = bytes::load_le24(fields.data() + 9) + 1;
        const std::uint32_t duration = bytes::load_le24(fields.data() + 12);
        const std::uint8_t flags = fields[15];
        std::optional<std::array<std::uint8_t, 4>> clear;
        // The clear follows the previous frame's bit 0 and paints the ANIM background, or
        // transparent black without an extended header.
        if (d.clear_before_next) clear = d.extended ? d.extended->background : std::array<std::uint8_t, 4>{};

        const std::uint64_t sub_at = at + 8 + 16;
        FRAME_TRY(sub, read_chunk_header(c));
        const std::uint64_t s = sub.size, p = sub.padded_size;
        // The padded sub-chunk plus the 16 field bytes and its 8-byte header must fit inside the
        // ANMF payload.
        if (p + 24 > S) return std::unexpected(DecodingError::ChunkHeaderInvalid);
        const std::uint64_t sub_payload = sub_at + 8;

        std::vector<std::uint8_t> buffer;
        std::uint32_t width = 0, height = 0;
        bool has_alpha = false;
        // Flag bit 1 set turns blending off; bit 0 asks for this frame's rectangle to be cleared
        // before the next frame.
        const bool blend = (flags & 2) == 0;
        // A first frame over the whole canvas replaces it when it is not blended or has no
        // alpha to blend with; its pixels are then the output's.
        const bool covers = fx == 0 && fy == 0 && W == d.width && H == d.height;
        // Only read_first_frame's first frame, before any canvas exists and covering the canvas,
        // may skip the canvas.
        const bool into_out = direct && !d.canvas && d.frames_read == 0 && covers;
        bool wrote_out = false;
        switch (sub.kind.kind) {
            case Kind::VP8: {
                const auto payload = clamped(bytes, sub_payload, s);
                // The frame's size is its bitstream's; it must fit the canvas before any plane exists.
                const auto size = vp8::peek_frame_size(payload);
                if (size && outside(fx, fy, size->width, size->height, d)) {
                    return std::unexpected(DecodingError::FrameOutsideImage);
                }
                if (size) {
                    // The size is known before decoding: the rows go straight to their place.
                    width = size->width;
                    height = size->height;
                    // The output is RGB only when the image has no alpha, so only then can 3-byte
                    // rows go into it; a VP8 frame has nothing to blend.
                    if (into_out && !d.has_alpha && width == d.width && height == d.height) {
                        if (auto r = decode_vp8_into(bytes, sub_payload, s, output(), 3); !r) {
                            return std::unexpected(r.error());
                        }
                        wrote_out = true;
                        break;
                    }
                    buffer.resize(std::size_t{width} * height * 3);
                    if (auto r = decode_vp8_into(bytes, sub_payload, s, buffer, 3); !r) return std::unexpected(r.error());
                    break;
                }
                // Not a key frame with its start code: the decode reports why.
                FRAME_TRY(frame, decode_vp8(bytes, sub_payload, s));
                width = frame.width;
                height = frame.height;
                if (into_out && !d.has_alpha && width == d.width && height == d.height) {
                    frame.fill_rgb(output());
                    wrote_out = true;
                    break;
                }
                buffer.assign(std::size_t{width} * height * 3, 0);
                frame.fill_rgb(buffer);
                break;
            }
            case Kind::VP8L: {
                // Each side may be at most 16384 pixels; 16385 is rejected.
                if (W - 1 >= 16384 || H - 1 >= 16384) return std::unexpected(DecodingError::ImageTooLarge);
                if (outside(fx, fy, W, H, d)) return std::unexpected(DecodingError::FrameOutsideImage);
                lossless::LosslessDecoder dec(clamped(bytes, sub_payload, s));
                FRAME_TRY(header, dec.read_frame_header());
                if (header.width != W || header.height != H) {
                    return std::unexpected(DecodingError::InconsistentImageSizes);
                }
                FRAME_TRY(argb, dec.decode_pixels());
                width = W;
                height = H;
                // A lossless frame's alpha follows the image-wide flag, not its own bitstream.
                has_alpha = d.has_alpha;
                // Blending alpha over the background needs the canvas, so only an opaque or
                // unblended frame goes straight to the output.
                if (into_out && (!has_alpha || !blend)) {
                    const std::span<std::uint8_t> out = output();
                    if (has_alpha) {
                        lossless::argb_to_rgba(argb, out.data());
                    } else {
                        lossless::argb_to_rgb(argb, out.data());
                    }
                    wrote_out = true;
                    break;
                }
                buffer.assign(std::size_t{W} * H * (has_alpha ? 4 : 3), 0);
                if (has_alpha) {
                    lossless::argb_to_rgba(argb, buffer.data());
                } else {
                    lossless::argb_to_rgb(argb, buffer.data());
                }
                break;
            }
            case Kind::ALPH: {
                if (W - 1 >= 16384 || H - 1 >= 16384) return std::unexpected(DecodingError::ImageTooLarge);
                // 32 bytes cover the 16 fields and two 8-byte headers, so the padded ALPH payload
                // must leave room for the image chunk's header.
                if (p + 32 > S) return std::unexpected(DecodingError::ChunkHeaderInvalid);
                if (outside(fx, fy, W, H, d)) return std::unexpected(DecodingError::FrameOutsideImage);
                FRAME_TRY(alpha, read_alpha_chunk(clamped(bytes, sub_payload, s), static_cast<std::uint16_t>(W),
                                                  static_cast<std::uint16_t>(H)));
                Cursor next(bytes);
                // The image chunk starts right after the ALPH chunk's padded payload.
                next.seek(sub_payload + p);
                FRAME_TRY(image, read_chunk_header(next));
                if (s + image.size + 32 > S) return std::unexpected(DecodingError::ChunkHeaderInvalid);
                const auto payload = clamped(bytes, sub_payload + p + 8, image.size);
                if (auto size = vp8::peek_frame_size(payload); size && (size->width != W || size->height != H)) {
                    return std::unexpected(DecodingError::InconsistentImageSizes);
                }
                width = W;
                height = H;
                has_alpha = true;
                // Decoded at 4 bytes per pixel so the alpha channel can be filled from the plane;
                // this case never writes straight to the output.
                buffer.resize(std::size_t{W} * H * 4);
                FRAME_TRY(frame, decode_vp8_into(bytes, sub_payload + p + 8, image.size, buffer, 4));
                if (frame.width != W || frame.height != H) {
                    return std::unexpected(DecodingError::InconsistentImageSizes);
                }
                // Fills each pixel's fourth byte from the plane once the colour decode has
                // finished.
                unfilter_alpha(alpha, W, H, buffer.data());
                break;
            }
            default:
                // Not a frame this decoder knows: skip the chunk.
                d.next_frame_offset = chunk_end(at, anmf.size);
                continue;
        }
        if (outside(fx, fy, width, height, d)) return std::unexpected(DecodingError::FrameOutsideImage);
        if (wrote_out) {
            d.last_frame_rect = FrameRect{fx, fy, width, height};
            d.clear_before_next = (flags & 1) != 0;
            d.next_frame_offset = chunk_end(at, anmf.size);
            ++d.frames_read;
            return FrameRecord{fx, fy, width, height, duration, (flags & 1) != 0, blend};
        }
        const std::size_t canvas_bytes = std::size_t{d.width} * d.height * 4;
        // The canvas is made on the first frame that needs it, 4 bytes per pixel, filled with the
        // background colour.
        if (!d.canvas) {
            const std::array<std::uint8_t, 4> bg = d.extended ? d.extended->background : std::array<std::uint8_t, 4>{};
            d.canvas.emplace(canvas_bytes);
            for (std::size_t i = 0; i < canvas_bytes; i += 4) std::copy_n(bg.data(), 4, d.canvas->data() + i);
        }
        // Composited before last_frame_rect changes, because the clear paints the previous frame's
        // rectangle.
        composite_frame(*d.canvas, d.width, d.height, clear, buffer, fx, fy, width, height, has_alpha, blend,
                        d.last_frame_rect);
        d.last_frame_rect = FrameRect{fx, fy, width, height};
        d.clear_before_next = (flags & 1) != 0;
        d.next_frame_offset = chunk_end(at, anmf.size);
        ++d.frames_read;
        const std::span<std::uint8_t> out = output();
        // The canvas is copied as RGBA, or as RGB with its alpha dropped, never past the output's
        // size: a 2 × 2 canvas fills 12 bytes of RGB.
        if (d.has_alpha) {
            std::copy_n(d.canvas->data(), std::min(canvas_bytes, out.size()), out.data());
        } else {
            const std::size_t n = std::min(canvas_bytes / 4, out.size() / 3);
            for (std::size_t i = 0; i < n; ++i) std::copy_n(d.canvas->data() + 4 * i, 3, out.data() + 3 * i);
        }
        return FrameRecord{fx, fy, width, height, duration, (flags & 1) != 0, blend};
    }
}

}  // namespace

// Every frame goes through the canvas, into a span the caller sized.
std::expected<FrameRecord, DecodingError> read_frame(WebPDecoder& d, std::span<std::uint8_t> out) {
    return read_frame_into(d, [out] { return out; }, false);
}

// Sizes the output at width × height × 3, or × 4 with alpha, and lets a first full-canvas frame be
// decoded into it directly.
std::expected<FrameRecord, DecodingError> read_first_frame(WebPDecoder& d, types::PixelBytes& out) {
    const std::size_t bytes = std::size_t{d.width} * d.height * (d.has_alpha ? 4 : 3);
    return read_frame_into(
        d,
        [&out, bytes] {
            out.resize(bytes, 0);
            return std::span<std::uint8_t>(out);
        },
        true);
}

#undef FRAME_TRY

}  // namespace pictor::codecs::webp::native::extended
