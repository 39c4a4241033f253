/*
 * Writes a GIF stream from a sequence or a single image. encode_sequence_with_token validates the
 * sequence, works out the loop count and coalesces the frames, then passes views of them to
 * write_stream; encode_with_token calls write_stream directly with one view of its image.
 * write_stream prepares every frame first and settles each frame's control fields and the
 * background index. Only then does it write the header, global table, optional loop extension, and
 * each frame's control block, descriptor, local table and LZW data, followed by the trailer. The
 * first prepared palette becomes the global table, and each frame's unmasked indices are carried
 * forward to mask the next frame.
 */
#include "pictor/codecs/gif/encode.hpp"

#include <algorithm>
#include <bit>
#include <optional>
#include <string_view>

#include "pictor/codecs/gif/coalesce.hpp"
#include "pictor/codecs/gif/lzw_decode.hpp"
#include "pictor/codecs/gif/lzw_encode.hpp"
#include "pictor/codecs/gif/prepare.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::encode {

using error::CodecError;
using error::check_cancelled;
using prepare::PreparedImage;
using types::DecodedFrame;
using types::DecodedImage;
using types::DecodedSequence;
using types::FrameBlend;
using types::FrameDisposal;
using types::ImageMode;
using types::SequenceLoop;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The largest value a 16-bit field can hold; sizes, offsets, delays and loop counts are checked
// against it.
constexpr std::uint32_t kMaxField = 65535;

// Little-endian, low byte first. Bits above 16 are dropped, so callers compare against kMaxField
// first.
void put16(Bytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Table size T for a palette of `entries`: 4 below 5 entries, else the next power of two.
std::uint32_t table_entries(std::size_t entries) {
    // For example, 3 entries give 4, 5 give 8, and 200 give 256.
    if (entries < 5) return 4;
    return std::bit_ceil(static_cast<std::uint32_t>(entries));
}

// 0x80 | (log2 T - 1): the size field of a colour table flag byte.
std::uint8_t table_flags(std::uint32_t t) { return static_cast<std::uint8_t>(0x80 | (std::countr_zero(t) - 1)); }

// The palette is padded with zeros to 3 x t bytes; t comes from the palette's own entry count, so
// it never has more than t entries. For example, 3 entries written with t = 4 add 3 zero bytes.
void put_table(Bytes& out, const Bytes& palette, std::uint32_t t) {
    out.insert(out.end(), palette.begin(), palette.end());
    out.resize(out.size() + (3 * std::size_t{t} - palette.size()), 0);
}

// The loop count to write, if any.
std::expected<std::optional<std::uint16_t>, CodecError> loop_count(const DecodedSequence& seq,
                                                                   const GifEncodeOptions& o) {
    // Tag 0 always means loop forever (a count of 0), and tag 1 uses the given count; any other
    // tag follows the sequence.
    if (o.loop_mode.tag == 0) return std::optional<std::uint16_t>(0);
    if (o.loop_mode.tag == 1) return std::optional<std::uint16_t>(o.loop_mode.count);
    switch (seq.loop_semantics.kind) {
        case SequenceLoop::Kind::PlayOnce: return std::optional<std::uint16_t>();
        case SequenceLoop::Kind::TotalPlays: {
            // The first play is not a loop, so 3 total plays give a count of 2, and a single play
            // writes no loop extension at all.
            const std::uint32_t plays = seq.loop_semantics.total_plays;
            if (plays == 0) return std::unexpected(CodecError::unsupported("GIF cannot represent a zero total-play count"));
            if (plays == 1) return std::optional<std::uint16_t>();
            if (plays - 1 > kMaxField) return std::unexpected(CodecError::parameter("GIF loop count exceeds format limits"));
            return std::optional<std::uint16_t>(static_cast<std::uint16_t>(plays - 1));
        }
        case SequenceLoop::Kind::Infinite: return std::optional<std::uint16_t>(0);
        default: break;
    }
    return std::unexpected(CodecError::unsupported("GIF cannot encode unknown loop semantics"));
}

// A frame as the writer sees it: the pixels (not copied) and the fields it writes.
struct FrameView {
    // The image is pointed to, not owned, so it must outlive the view.
    const DecodedImage* image;
    std::uint32_t left = 0;
    std::uint32_t top = 0;
    std::uint64_t duration_numerator = 0;
    std::uint64_t duration_denominator = 1;
    FrameDisposal disposal;
    bool interlaced = false;
};

// The disposal field written for a frame.
std::expected<std::uint8_t, CodecError> disposal_of(const FrameView& f, const GifEncodeOptions& o) {
    // Modes 0..3 are the value written; mode 4 takes the custom value, already checked to fit 3
    // bits; any other mode uses the frame's own disposal.
    if (o.disposal_mode <= 3) return o.disposal_mode;
    if (o.disposal_mode == 4) return o.disposal_custom;
    // The kind's enumerator value is written as the field.
    if (f.disposal.kind != FrameDisposal::Kind::Other) return static_cast<std::uint8_t>(f.disposal.kind);
    if (f.disposal.other > 7) return std::unexpected(CodecError::parameter("GIF disposal value exceeds its three-bit field"));
    return f.disposal.other;
}

// Hundredths of a second, exactly.
std::expected<std::uint16_t, CodecError> delay_of(const FrameView& f) {
    // For example, 3/2 s gives 300 / 2 = 150 hundredths, while 1/30 s gives 100 / 30, which leaves
    // a remainder and is rejected as inexact.
    const std::uint64_t n = f.duration_numerator, m = f.duration_denominator;
    if (m == 0) return std::unexpected(CodecError::parameter("GIF frame duration denominator must be non-zero"));
    const auto scaled = numeric::checked_mul<std::uint64_t>(n, 100);
    if (!scaled) return std::unexpected(CodecError::parameter("GIF frame duration overflows"));
    if (*scaled % m != 0) return std::unexpected(CodecError::unsupported("GIF cannot represent the exact frame duration"));
    if (*scaled / m > kMaxField) return std::unexpected(CodecError::parameter("GIF frame duration exceeds format limits"));
    return static_cast<std::uint16_t>(*scaled / m);
}

// The writer's view of the frames that coalescing left.
std::vector<FrameView> views_of(const std::vector<DecodedFrame>& frames) {
    // Each view points into `frames`, so the vector must stay alive, unchanged, while the views
    // are used.
    std::vector<FrameView> views;
    views.reserve(frames.size());
    for (const DecodedFrame& f : frames) {
        views.push_back(FrameView{&f.image, f.left, f.top, f.duration_numerator, f.duration_denominator, f.disposal,
                                  f.interlaced});
    }
    return views;
}

// Background index, possibly appending the background colour to the first palette.
std::uint8_t background_index(const std::optional<types::SequenceBackground>& background, const FrameView& first,
                              PreparedImage& prepared) {
    // With no background, index 0 is written.
    if (!background) return 0;
    if (const auto* index = std::get_if<std::uint8_t>(&*background)) return *index;
    const types::RgbaColor c = std::get<types::RgbaColor>(*background);
    Bytes& pal = prepared.palette;
    // The colour is appended to the palette that becomes the global table, so this must run before
    // that palette is copied. A full 256-entry palette returns 0 instead.
    const auto append = [&]() -> std::uint8_t {
        if (pal.size() / 3 > 255) return 0;
        pal.insert(pal.end(), {c.red, c.green, c.blue});
        return static_cast<std::uint8_t>(pal.size() / 3 - 1);
    };
    // For an Rgba8 first frame, a fully transparent background reuses the frame's transparent
    // index if it has one.
    if (first.image->mode == ImageMode::Rgba8) {
        if (c.alpha == 0 && prepared.transparency) return *prepared.transparency;
        return append();
    }
    // For an indexed first frame, a colour that is not fully opaque maps to 0. An opaque one
    // reuses an existing entry, else it is appended.
    if (c.alpha != 255) return 0;
    for (std::size_t i = 0; i + 2 < pal.size(); i += 3) {
        if (pal[i] == c.red && pal[i + 1] == c.green && pal[i + 2] == c.blue) return static_cast<std::uint8_t>(i / 3);
    }
    return append();
}

// The stream for frames already reduced to the ones to write.
std::expected<Bytes, CodecError> write_stream(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                              const std::optional<std::uint16_t>& loop,
                                              const std::optional<types::SequenceBackground>& background_colour,
                                              const std::vector<FrameView>& frames, const GifEncodeOptions& o,
                                              const WorkBudgetToken* token);

}  // namespace

// Validates the sequence and every frame, then reduces the frames before writing. A blend is
// accepted only on rendered frames.
std::expected<Bytes, CodecError> encode_sequence_with_token(const DecodedSequence& seq, const GifEncodeOptions& o,
                                                            const WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    if (auto ok = seq.validate(); !ok) return std::unexpected(CodecError::from_image_error(ok.error()));
    for (const DecodedFrame& f : seq.frames) {
        if (f.default_image) return std::unexpected(CodecError::unsupported("GIF cannot retain default-image metadata"));
        if (f.blend.kind != FrameBlend::Kind::Unspecified && !f.rendered) {
            return std::unexpected(
                CodecError::unsupported("GIF cannot retain APNG/WebP blend metadata for source-rectangle pixels"));
        }
    }
    if (o.disposal_mode == 4 && o.disposal_custom > 7) {
        return std::unexpected(CodecError::parameter("GIF disposal value exceeds its three-bit field"));
    }
    PICTOR_TRY_ASSIGN(const std::optional<std::uint16_t> loop, loop_count(seq, o));

    // The canvas limits come before coalescing, which draws on a canvas of that size.
    if (seq.canvas_width > kMaxField) return std::unexpected(CodecError::dimensions("GIF width exceeds format limits"));
    if (seq.canvas_height > kMaxField) return std::unexpected(CodecError::dimensions("GIF height exceeds format limits"));
    // Frame mode 1 writes every frame, and mode 2 does the same when there are several; otherwise
    // only the first frame is kept.
    const bool all = o.frame_mode == 1 || (o.frame_mode == 2 && seq.frames.size() > 1);
    // Disposal mode 5 lets each frame keep its own disposal. Any other mode fixes one value for
    // all frames, and mode 4 means the custom value.
    PICTOR_TRY_ASSIGN(const std::vector<DecodedFrame> frames,
                      coalesce::coalesce_identical_frames_with_token(seq, all ? seq.frames.size() : 1, o.disposal_mode != 5,
                                                                     o.disposal_mode == 4 ? o.disposal_custom : o.disposal_mode,
                                                                     token));
    return write_stream(seq.canvas_width, seq.canvas_height, loop, seq.background, views_of(frames), o, token);
}

namespace {

std::expected<Bytes, CodecError> write_stream(std::uint32_t canvas_width, std::uint32_t canvas_height,
                                              const std::optional<std::uint16_t>& loop,
                                              const std::optional<types::SequenceBackground>& background_colour,
                                              const std::vector<FrameView>& frames, const GifEncodeOptions& o,
                                              const WorkBudgetToken* token) {
    // Repeated here because encode_with_token reaches this function without the sequence checks.
    if (canvas_width > kMaxField) return std::unexpected(CodecError::dimensions("GIF width exceeds format limits"));
    if (canvas_height > kMaxField) return std::unexpected(CodecError::dimensions("GIF height exceeds format limits"));
    if (frames.empty()) return std::unexpected(CodecError::dimensions("GIF sequence has no frames"));

    std::vector<PreparedImage> prepared;
    prepared.reserve(frames.size());
    // Every frame is prepared before anything is written, because the signature and the control
    // fields depend on all frames' transparency.
    for (const FrameView& f : frames) {
        PICTOR_TRY(check_cancelled(token));
        PICTOR_TRY_ASSIGN(PreparedImage p, prepare::prepare_image_with_token(*f.image, token));
        prepared.push_back(std::move(p));
    }
    // Must run before the copy on the next line, so that an appended background colour lands in
    // the global table.
    const std::uint8_t background = background_index(background_colour, frames.front(), prepared.front());
    const Bytes global = prepared.front().palette;

    // The graphic control fields of every frame, settled before the header so that the
    // signature can tell whether any extension is written.
    struct Control {
        std::uint8_t disposal;
        std::uint16_t delay;
        bool flag;
        // A control block that would carry only zeros is left out.
        bool written() const noexcept { return disposal != 0 || flag || delay != 0; }
    };
    std::vector<Control> controls;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        PICTOR_TRY_ASSIGN(const std::uint8_t disposal, disposal_of(frames[i], o));
        PICTOR_TRY_ASSIGN(const std::uint16_t delay, delay_of(frames[i]));
        // Transparency mode 2 flags a frame only when its prepared image has a transparent index.
        // Otherwise bit 0 of the mode turns the flag on or off for every frame.
        const bool flag =
            o.transparency_mode == 2 ? prepared[i].transparency.has_value() : (o.transparency_mode & 1) != 0;
        controls.push_back({disposal, delay, flag});
    }

    // "GIF87a" unless some 89a block is written: a transparent index, a loop extension, several
    // frames, or a control block carrying only a delay or disposal (which 87a readers skip).
    const bool any_transparency = std::any_of(prepared.begin(), prepared.end(),
                                              [](const PreparedImage& p) { return p.transparency.has_value(); });
    const bool any_control =
        std::any_of(controls.begin(), controls.end(), [](const Control& c) { return c.written(); });
    // A transparency flag forced by the mode also rules out 87a, even for a frame with no
    // transparent index.
    const bool gif87 =
        !any_transparency && (o.transparency_mode & 1) == 0 && !loop && frames.size() == 1 && !any_control;

    Bytes out;
    // Room for the header, the tables and data of about half a byte a pixel.
    std::size_t estimate = 1024;
    // The estimate is about half a byte per pixel plus 1 KiB per frame; it only sizes the
    // reservation and sets no limit.
    for (const FrameView& f : frames) estimate += f.image->pixel_bytes().size() / 2 + 1024;
    out.reserve(estimate);
    for (const char c : std::string_view(gif87 ? "GIF87a" : "GIF89a")) out.push_back(static_cast<std::uint8_t>(c));
    put16(out, canvas_width);
    put16(out, canvas_height);
    // Sized from the global palette after any appended background entry.
    const std::uint32_t t = table_entries(global.size() / 3);
    out.push_back(table_flags(t));
    out.push_back(background);
    // Pixel aspect byte, written as 0.
    out.push_back(0);
    put_table(out, global, t);

    if (loop) {
        // The application extension with the 11-byte identifier, then one 3-byte sub-block: sub-id
        // 1, the 16-bit loop count, and a zero terminator.
        static constexpr std::uint8_t kHead[] = {0x21, 0xFF, 0x0B, 'N', 'E', 'T', 'S', 'C', 'A',
                                                 'P',  'E',  '2',  '.', '0', 0x03, 0x01};
        out.insert(out.end(), std::begin(kHead), std::end(kHead));
        put16(out, *loop);
        out.push_back(0);
    }

    std::vector<std::uint8_t> previous_indices;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        PICTOR_TRY(check_cancelled(token));
        const FrameView& f = frames[i];
        PreparedImage& p = prepared[i];
        const Control& g = controls[i];
        // Pixels that repeat what the previous frame showed become transparent. Only where that
        // frame stays on screen (not disposed to background or to the frame before it), covers
        // the same rectangle, and showed its own colour there (not its transparent index); and
        // only when this frame's transparent index is flagged, or the masked pixels would show
        // that entry's colour. Comparisons use the previous frame's indices before its masking.
        std::vector<std::uint8_t> unmasked;
        // The copy is kept only when another frame follows to compare against it. Masked positions
        // repeat the frame before, so the unmasked indices give the colours that actually show.
        if (i + 1 < frames.size()) unmasked = p.indices;
        // Masking needs all of these: a previous frame, a flagged transparent index, a previous
        // disposal that is neither 2 nor 3, and the same position and size.
        if (i > 0 && p.transparency && g.flag && controls[i - 1].disposal != 2 && controls[i - 1].disposal != 3 &&
            previous_indices.size() == p.indices.size() && frames[i - 1].left == f.left &&
            frames[i - 1].top == f.top && frames[i - 1].image->width == f.image->width &&
            frames[i - 1].image->height == f.image->height) {
            coalesce::mask_equal_indexed_pixels(previous_indices, prepared[i - 1].palette, prepared[i - 1].transparency,
                                                p.indices, p.palette, *p.transparency);
        }
        // With no flag, or no transparent index, the field is written as 0.
        const std::uint8_t transparent_byte = g.flag && p.transparency ? *p.transparency : 0;
        if (g.written()) {
            // Disposal goes in bits 2..4 and the flag in bit 0. For example, disposal 2 with the
            // flag gives 0x09.
            out.insert(out.end(), {0x21, 0xF9, 0x04, static_cast<std::uint8_t>(g.disposal << 2 | (g.flag ? 1 : 0))});
            put16(out, g.delay);
            out.push_back(transparent_byte);
            out.push_back(0);
        }
        const std::uint32_t w = f.image->width, h = f.image->height;
        // These checks come after the control block is appended, but on failure the whole buffer
        // is discarded.
        if (f.left > kMaxField) return std::unexpected(CodecError::dimensions("GIF frame left offset exceeds format limits"));
        if (f.top > kMaxField) return std::unexpected(CodecError::dimensions("GIF frame top offset exceeds format limits"));
        if (w > kMaxField) return std::unexpected(CodecError::dimensions("GIF frame width exceeds format limits"));
        if (h > kMaxField) return std::unexpected(CodecError::dimensions("GIF frame height exceeds format limits"));
        out.push_back(0x2C);
        put16(out, f.left);
        put16(out, f.top);
        put16(out, w);
        put16(out, h);
        // A local table is written when forced by bit 0 of the mode, or when this frame's palette
        // differs from the global one. The first frame normally matches the global table.
        const bool local = (o.local_palette_mode & 1) != 0 || p.palette != global;
        // Interlace mode 2 interlaces a lone frame larger than 15 x 15, or any frame marked
        // interlaced; other modes follow bit 0.
        const bool interlaced = o.interlace_mode == 2 ? (w > 15 && h > 15 && frames.size() == 1) || f.interlaced
                                                      : (o.interlace_mode & 1) != 0;
        const std::uint32_t local_t = table_entries(p.palette.size() / 3);
        // Local-table flag and size bits, plus the interlace bit 0x40.
        out.push_back(static_cast<std::uint8_t>((local ? table_flags(local_t) : 0) | (interlaced ? 0x40 : 0)));
        if (local) put_table(out, p.palette, local_t);
        PICTOR_TRY(lzw_encode::append_image_data(out, p.indices, w, h, interlaced, token));
        PICTOR_TRY(check_cancelled(token));
        // The next frame compares against this frame's indices before they were masked.
        previous_indices = std::move(unmasked);
    }
    // The trailer byte ends the stream.
    out.push_back(0x3B);
    return out;
}

}  // namespace

// The same as writing the one-frame sequence of the image (rendered, at the origin, no loop, no
// background), without copying its pixels into one.
std::expected<Bytes, CodecError> encode_with_token(const DecodedImage& image, const GifEncodeOptions& options,
                                                   const WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    if (auto ok = image.validate(); !ok) return std::unexpected(CodecError::from_image_error(ok.error()));
    if (options.disposal_mode == 4 && options.disposal_custom > 7) {
        return std::unexpected(CodecError::parameter("GIF disposal value exceeds its three-bit field"));
    }
    // A default sequence stands in, so only the options' loop mode or the default loop semantics
    // decide the loop.
    PICTOR_TRY_ASSIGN(const std::optional<std::uint16_t> loop, loop_count(DecodedSequence{}, options));
    // A single frame at the origin with zero duration, so its delay is 0 and its disposal is the
    // default.
    const std::vector<FrameView> frames{FrameView{&image, 0, 0, 0, 1, FrameDisposal{}, false}};
    return write_stream(image.width, image.height, loop, std::nullopt, frames, options, token);
}

// The same without a cancellation token.
std::expected<Bytes, CodecError> encode(const DecodedImage& image, const GifEncodeOptions& options) {
    return encode_with_token(image, options, nullptr);
}

}  // namespace pictor::codecs::gif::encode
