/*
 * Merges runs of GIF frames whose composited canvases are identical, and re-expresses each later
 * frame as a palette image covering only the region that changed.
 * coalesce_identical_frames_with_token applies the previous frame's disposal to an RGBA canvas and
 * composites the next frame with composite_image. It then compares the canvas against a snapshot
 * of the last emitted canvas: an identical canvas adds the frame's duration to the previous output
 * frame, otherwise replace_by_region quantizes the whole canvas through prepare and cuts out the
 * changed bounding box. The canvas, snapshot and saved buffers carry state from one iteration to
 * the next, and check_cancelled runs before each frame.
 */
#include "pictor/codecs/gif/coalesce.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "pictor/codecs/gif/prepare.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::coalesce {

using error::CodecError;
using error::check_cancelled;
using types::ColorType;
using types::DecodedFrame;
using types::DecodedImage;
using types::DecodedSequence;
using types::FrameDisposal;
using types::ImageMode;

namespace {

// No image buffer of the library holds more pixels than this.
constexpr std::uint64_t kMaxCanvasPixels = 268'435'456;

CodecError duration_overflow() { return CodecError::parameter("GIF frame duration overflows"); }

// A rendered frame (whole-canvas pixels) becomes a plain frame covering the canvas.
void place_rendered(DecodedFrame& f, const DecodedSequence& seq) {
    // Frames not marked rendered keep their own rectangle, disposal and blend untouched.
    if (!f.rendered) return;
    f.left = f.top = 0;
    f.width = seq.canvas_width;
    f.height = seq.canvas_height;
    f.disposal = FrameDisposal{};
    f.blend = types::FrameBlend{};
    f.interlaced = false;
    f.rendered = false;
}

// With fixed set, every frame uses value whatever its own disposal. Otherwise a named kind is cast
// to its enum value, and an Other value must fit three bits, so 0 to 7 pass and 8 fails. The
// caller treats 2 as clearing the rectangle and 3 as restoring what lay under it.
std::expected<std::uint8_t, CodecError> disposal_value(const DecodedFrame& f, bool fixed, std::uint8_t value) {
    if (fixed) return value;
    if (f.disposal.kind != FrameDisposal::Kind::Other) return static_cast<std::uint8_t>(f.disposal.kind);
    if (f.disposal.other > 7) return std::unexpected(CodecError::parameter("GIF disposal value exceeds its three-bit field"));
    return f.disposal.other;
}

// a/b + c/d over the denominator b * (d / g), not reduced further.
std::expected<void, CodecError> add_duration(DecodedFrame& to, const DecodedFrame& from) {
    // For 1/10 + 1/4, g is 2, the numerator is 1*2 + 1*5 = 7 and the denominator is 10*2 = 20,
    // giving 7/20. Every product and the sum are checked, and on overflow to is left unchanged.
    const std::uint64_t a = to.duration_numerator, b = to.duration_denominator;
    const std::uint64_t c = from.duration_numerator, d = from.duration_denominator;
    if (b == 0 || d == 0) return std::unexpected(CodecError::parameter("GIF frame duration denominator must be non-zero"));
    const std::uint64_t g = std::gcd(b, d);
    const auto left = numeric::checked_mul(a, d / g);
    const auto right = numeric::checked_mul(c, b / g);
    const auto denominator = numeric::checked_mul(b, d / g);
    if (!left || !right || !denominator) return std::unexpected(duration_overflow());
    const auto numerator = numeric::checked_add(*left, *right);
    if (!numerator) return std::unexpected(duration_overflow());
    to.duration_numerator = *numerator;
    to.duration_denominator = *denominator;
    return {};
}

// The rectangle a frame's image covers, kept inside the canvas.
struct CanvasRect {
    std::uint64_t x0, y0, x1, y1;
};

// Both corners are clamped to the canvas, so a frame lying partly or wholly outside gives a
// smaller or empty rectangle. left 90 with width 20 on a 100-wide canvas gives x0 90 and x1 100.
CanvasRect rect_of(const DecodedFrame& f, std::uint64_t cw, std::uint64_t ch) {
    const std::uint64_t x0 = std::min<std::uint64_t>(f.left, cw), y0 = std::min<std::uint64_t>(f.top, ch);
    return {x0, y0, std::min<std::uint64_t>(x0 + f.image.width, cw), std::min<std::uint64_t>(y0 + f.image.height, ch)};
}

struct Region {
    std::uint32_t left = 0, top = 0, width = 0, height = 0;
};

// The bounding box of the pixels whose four bytes differ; called only when some do.
Region changed_region(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after, std::uint32_t width,
                      std::uint32_t height) {
    // x0 and y0 start at the far edge and x1 and y1 at zero, so the first differing row sets all
    // four. The precondition that some pixel differs is what makes the final width and height a
    // real rectangle.
    std::uint32_t x0 = width, y0 = height, x1 = 0, y1 = 0;
    const std::size_t row = std::size_t{width} * 4;
    for (std::uint32_t y = 0; y < height; ++y) {
        const std::uint8_t* p = before.data() + y * row;
        const std::uint8_t* q = after.data() + y * row;
        // Whole rows are compared first. Only a differing row is scanned from both ends, and
        // because it differs somewhere, both inner scans stop inside the row.
        if (std::memcmp(p, q, row) == 0) continue;
        y0 = std::min(y0, y);
        y1 = y;
        std::uint32_t first = 0;
        while (std::memcmp(p + 4 * std::size_t{first}, q + 4 * std::size_t{first}, 4) == 0) ++first;
        std::uint32_t last = width - 1;
        while (std::memcmp(p + 4 * std::size_t{last}, q + 4 * std::size_t{last}, 4) == 0) --last;
        x0 = std::min(x0, first);
        x1 = std::max(x1, last);
    }
    // On a 10x10 canvas with changes only at (2,3) and (5,4), this gives left 2, top 3, width 4
    // and height 2.
    return {x0, y0, x1 + 1 - x0, y1 + 1 - y0};
}

// The changed region of the canvas as a palette frame, prepared from the whole canvas.
std::expected<void, CodecError> replace_by_region(DecodedFrame& frame, std::span<const std::uint8_t> canvas,
                                                  std::span<const std::uint8_t> snapshot, const DecodedSequence& seq,
                                                  bool cleared, bool disposed_to_background,
                                                  const WorkBudgetToken* token) {
    const std::uint32_t cw = seq.canvas_width, ch = seq.canvas_height;
    Region r = changed_region(snapshot, canvas, cw, ch);
    // A frame at left 8 with width 4 and a changed region at left 9 with width 2 produce a region
    // from left 8 with width 4, since x1 = max(11, 12) and left = min(9, 8).
    if (disposed_to_background) {
        // A player clears the rectangle this frame is written with, while the next frame is
        // worked out from a canvas cleared over the frame's own rectangle: the two must agree,
        // so the written rectangle takes in the whole of the frame's own.
        const std::uint32_t x1 = std::max(r.left + r.width, std::min(frame.left + frame.image.width, cw));
        const std::uint32_t y1 = std::max(r.top + r.height, std::min(frame.top + frame.image.height, ch));
        r.left = std::min(r.left, frame.left);
        r.top = std::min(r.top, frame.top);
        r.width = x1 - r.left;
        r.height = y1 - r.top;
    }

    DecodedImage whole;
    whole.width = cw;
    whole.height = ch;
    // RGBA frames are quantized with alpha. Every other mode drops each canvas pixel's alpha byte
    // and copies the first three bytes into a packed RGB image.
    if (frame.image.mode == ImageMode::Rgba8) {
        whole.mode = ImageMode::Rgba8;
        whole.color_type = ColorType::Rgba8;
        whole.pixels.assign(canvas.begin(), canvas.end());
    } else {
        whole.mode = ImageMode::Rgb8;
        whole.color_type = ColorType::Rgb8;
        whole.pixels.resize(canvas.size() / 4 * 3, 0);
        for (std::size_t i = 0, n = canvas.size() / 4; i < n; ++i) std::memcpy(&whole.pixels[3 * i], &canvas[4 * i], 3);
    }
    // The whole canvas is indexed so the cut-out region shares one palette with it. The temporary
    // image is reset right after to release its pixels.
    PICTOR_TRY_ASSIGN(prepare::PreparedImage p, prepare::prepare_image_with_token(whole, token));
    whole = {};

    // Pixels of the region that the canvas shows unchanged can be left transparent only when
    // the frame has a transparent entry; add one (black) when there is room and none was found.
    std::optional<std::uint8_t> t = p.transparency;
    // The new entry's index is the old entry count: 17 entries (51 bytes) give index 17, and with
    // 256 entries there is no room. No entry is added when the previous frame's disposal cleared
    // the canvas.
    if (!cleared && !t && p.palette.size() / 3 <= 255) {
        t = static_cast<std::uint8_t>(p.palette.size() / 3);
        p.palette.insert(p.palette.end(), {0, 0, 0});
    }

    // The index buffer from prepare holds one byte per canvas pixel with row stride cw. Each of
    // the region's rows is copied out of it into a tightly packed buffer.
    types::PixelBytes indices(std::size_t{r.width} * r.height, 0);
    for (std::uint32_t y = 0; y < r.height; ++y) {
        const std::uint8_t* src = p.indices.data() + (std::size_t{r.top} + y) * cw + r.left;
        std::copy_n(src, r.width, indices.data() + std::size_t{y} * r.width);
    }
    // One alpha byte per palette entry, all opaque except the transparent entry if there is one.
    std::vector<std::uint8_t> alpha(p.palette.size() / 3, 255);
    if (t) alpha[*t] = 0;

    DecodedImage& img = frame.image;
    img.pixels = std::move(indices);
    img.palette = types::ImagePalette{std::move(p.palette), std::move(alpha)};
    img.width = r.width;
    img.height = r.height;
    img.mode = ImageMode::P8;
    img.color_type = ColorType::L8;
    // The frame's rectangle is replaced by the cut-out region, so its offset and size match the
    // new pixels.
    frame.left = r.left;
    frame.top = r.top;
    frame.width = r.width;
    frame.height = r.height;
    return {};
}

}  // namespace

// Writes an image into an RGBA canvas at (x, y), and the canvas height comes from the buffer size:
// 4000 bytes at width 10 give 100 rows. The rectangle must fit entirely, and the check runs in 64
// bits so x + w cannot wrap.
std::expected<void, CodecError> composite_image(std::span<std::uint8_t> canvas, std::uint32_t canvas_width,
                                                const DecodedImage& image, std::uint32_t x, std::uint32_t y,
                                                bool skip_transparent) {
    const std::uint32_t w = image.width, h = image.height;
    const std::size_t canvas_rows = canvas_width == 0 ? 0 : canvas.size() / 4 / canvas_width;
    if (std::uint64_t{x} + w > canvas_width || std::uint64_t{y} + h > canvas_rows) {
        return std::unexpected(CodecError::dimensions("frame rectangle extends outside the sequence canvas"));
    }
    const std::size_t n = std::size_t{w} * h;
    std::size_t channels = 0;
    switch (image.mode) {
        case ImageMode::P8:
        case ImageMode::L8: channels = 1; break;
        case ImageMode::Rgb8: channels = 3; break;
        case ImageMode::Rgba8: channels = 4; break;
        default: return std::unexpected(CodecError::unsupported("GIF cannot composite this image mode"));
    }
    // A larger pixel buffer is accepted, and only its first w * h * channels bytes are read.
    if (image.pixel_bytes().size() < n * channels) {
        return std::unexpected(CodecError::dimensions("source-rectangle pixels do not match the source rectangle"));
    }
    const types::ImagePalette no_palette;  // empty: allocates nothing
    // Without a palette, every P8 index reads through the empty fallback and lands as opaque
    // black.
    const types::ImagePalette& pal = image.palette ? *image.palette : no_palette;
    const std::uint8_t* px = image.pixel_bytes().data();
    for (std::uint32_t i = 0; i < h; ++i) {
        std::uint8_t* out = canvas.data() + ((std::size_t{y} + i) * canvas_width + x) * 4;
        for (std::uint32_t j = 0; j < w; ++j, out += 4) {
            const std::size_t at = std::size_t{i} * w + j;
            switch (image.mode) {
                case ImageMode::P8: {
                    const std::size_t e = px[at];
                    // Indices past the alpha table are opaque and indices past the RGB table are
                    // black, so a short palette is never read beyond its end. With
                    // skip_transparent set, alpha 0 leaves the canvas pixel as it was.
                    const std::uint8_t a = e < pal.alpha.size() ? pal.alpha[e] : 255;
                    if (skip_transparent && a == 0) continue;
                    for (int c = 0; c < 3; ++c) out[c] = 3 * e + c < pal.rgb.size() ? pal.rgb[3 * e + c] : 0;
                    out[3] = a;
                    break;
                }
                // Apart from skipped transparent palette pixels, source pixels overwrite the
                // canvas with no blending, and RGBA copies its alpha as is.
                case ImageMode::L8: out[0] = out[1] = out[2] = px[at], out[3] = 255; break;
                case ImageMode::Rgb8: std::memcpy(out, px + 3 * at, 3), out[3] = 255; break;
                default: std::memcpy(out, px + 4 * at, 4); break;
            }
        }
    }
    return {};
}

// Sets to transparency each current pixel whose RGB palette color equals the previous frame's
// color at the same position. Previous pixels that were transparent, and indices outside either
// palette, are left alone, and only the length of the shorter buffer is scanned.
void mask_equal_indexed_pixels(std::span<const std::uint8_t> previous, std::span<const std::uint8_t> previous_palette,
                               std::optional<std::uint8_t> previous_transparency, std::span<std::uint8_t> current,
                               std::span<const std::uint8_t> current_palette, std::uint8_t transparency) {
    const std::size_t n = std::min(previous.size(), current.size());
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t a = 3 * std::size_t{previous[p]}, b = 3 * std::size_t{current[p]};
        if (previous_transparency && previous[p] == *previous_transparency) continue;
        if (a + 3 > previous_palette.size() || b + 3 > current_palette.size()) continue;
        if (std::memcmp(&previous_palette[a], &current_palette[b], 3) == 0) current[p] = transparency;
    }
}

std::expected<std::vector<DecodedFrame>, CodecError> coalesce_identical_frames_with_token(
    const DecodedSequence& seq, std::size_t count, bool fixed_disposal, std::uint8_t fixed_value,
    const WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    // count is clamped to the frames available. Zero or one frame needs no compositing, and a
    // single frame is returned with only place_rendered applied.
    count = std::min(count, seq.frames.size());
    std::vector<DecodedFrame> out;
    if (count == 0) return out;
    if (count == 1) {
        out.push_back(seq.frames.front());
        place_rendered(out.back(), seq);
        return out;
    }

    const std::uint64_t cw = seq.canvas_width, ch = seq.canvas_height;
    const std::uint64_t pixels = cw * ch;  // both below 2^32: no overflow
    if (pixels >= (std::uint64_t{1} << 62)) return std::unexpected(CodecError::dimensions("GIF canvas byte size overflows"));
    if (pixels > kMaxCanvasPixels) return std::unexpected(CodecError::dimensions("GIF canvas exceeds Vellum's pixel limit"));
    // The canvas holds four bytes per pixel and starts as transparent black. snapshot holds the
    // canvas as it looked after the last emitted frame.
    std::vector<std::uint8_t> canvas(pixels * 4, 0);
    std::vector<std::uint8_t> snapshot;
    bool have_snapshot = false;
    std::vector<std::uint8_t> saved;  // the rectangle under a frame disposed to "previous"

    for (std::size_t i = 0; i < count; ++i) {
        PICTOR_TRY(check_cancelled(token));
        const DecodedFrame& f = seq.frames[i];
        bool cleared = false;
        // The previous frame's disposal is applied before this frame is drawn. A rendered previous
        // frame covered the whole canvas and has no disposal to apply.
        if (i > 0 && !seq.frames[i - 1].rendered) {
            const DecodedFrame& prev = seq.frames[i - 1];
            PICTOR_TRY_ASSIGN(const std::uint8_t d, disposal_value(prev, fixed_disposal, fixed_value));
            const CanvasRect r = rect_of(prev, cw, ch);
            // Disposal 2 zeroes the previous rectangle and sets cleared, which stops
            // replace_by_region from adding a transparent entry.
            if (d == 2) {
                for (std::uint64_t y = r.y0; y < r.y1; ++y) {
                    std::fill(canvas.begin() + static_cast<std::ptrdiff_t>((y * cw + r.x0) * 4),
                              canvas.begin() + static_cast<std::ptrdiff_t>((y * cw + r.x1) * 4), 0);
                }
                cleared = true;
            } else if (d == 3) {
                // Back to what the rectangle showed before that frame, as a player does: a canvas
                // that kept the frame would have later frames repaint it where players show none.
                const std::size_t row = (r.x1 - r.x0) * 4;
                for (std::uint64_t y = r.y0; y < r.y1; ++y) {
                    std::copy_n(saved.begin() + static_cast<std::ptrdiff_t>((y - r.y0) * row), row,
                                canvas.begin() + static_cast<std::ptrdiff_t>((y * cw + r.x0) * 4));
                }
            }
        }
        // saved is refilled only when this frame disposes with 3. It is taken before compositing,
        // so it holds what lay under the frame.
        saved.clear();
        if (!f.rendered) {
            PICTOR_TRY_ASSIGN(const std::uint8_t d, disposal_value(f, fixed_disposal, fixed_value));
            if (d == 3) {
                const CanvasRect r = rect_of(f, cw, ch);
                for (std::uint64_t y = r.y0; y < r.y1; ++y) {
                    saved.insert(saved.end(), canvas.begin() + static_cast<std::ptrdiff_t>((y * cw + r.x0) * 4),
                                 canvas.begin() + static_cast<std::ptrdiff_t>((y * cw + r.x1) * 4));
                }
            }
        }
        if (f.rendered) {
            // A rendered frame covers the canvas from the origin and overwrites transparent pixels
            // too. Other frames are drawn at their offset and let transparent pixels show the
            // canvas beneath.
            PICTOR_TRY(composite_image(canvas, seq.canvas_width, f.image, 0, 0, false));
        } else {
            PICTOR_TRY(composite_image(canvas, seq.canvas_width, f.image, f.left, f.top, true));
        }

        // A frame that changes nothing is folded into the last output frame's duration.
        // have_snapshot ensures the first frame is never compared.
        if (have_snapshot && canvas == snapshot) {
            PICTOR_TRY(add_duration(out.back(), f));
            continue;
        }
        DecodedFrame copy = f;
        place_rendered(copy, seq);
        // The first output frame keeps its own image. Each later one becomes the region that
        // changed since snapshot, and some pixel must differ because the equality test above
        // failed.
        if (!out.empty()) {
            bool to_background = false;
            if (!f.rendered) {
                PICTOR_TRY_ASSIGN(const std::uint8_t d, disposal_value(f, fixed_disposal, fixed_value));
                // This frame's own disposal is checked here, because it is the one the next
                // iteration will apply.
                to_background = d == 2;
            }
            PICTOR_TRY(replace_by_region(copy, canvas, snapshot, seq, cleared, to_background, token));
        }
        out.push_back(std::move(copy));
        // The snapshot is the canvas as shown while this frame is displayed, before its disposal
        // is applied in the next iteration.
        snapshot = canvas;
        have_snapshot = true;
    }
    return out;
}

}  // namespace pictor::codecs::gif::coalesce
