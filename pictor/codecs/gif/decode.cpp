/*
 * Reads a GIF stream from its signature to the trailer byte and returns the first image placed on
 * the stream's canvas. The screen descriptor and global table come first. A loop over block
 * markers then keeps extensions as metadata or opaque blocks, and lets a graphic control set the
 * transparency of the next image only. Each image separator reads its descriptor through
 * read_image_header. The first image is LZW-decoded and built as L8 or P8; each later image's data
 * is only checked, under a sequence budget, through one reused buffer. Every image widens the
 * right and bottom edges, which grow the canvas that place_on_canvas fills around the first image.
 */
#include "pictor/codecs/gif/decode.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pictor/codecs/bytes.hpp"
#include "pictor/codecs/gif/lzw_decode.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::decode {

using error::CodecError;
using error::DecodeDiagnostic;
using error::DiagnosticKind;
using error::check_cancelled;
using types::ColorType;
using types::DecodedImage;
using types::ImageFormat;
using types::ImageMode;
using types::ImagePalette;
using types::MetadataItem;
using types::OpaqueBlock;

namespace {

// Message for multi-byte reads, skips and sub-block bodies, which lets a caller tell a short body
// from a missing single byte.
constexpr const char* kField = "truncated GIF field";
// Message used only by read_u8, so a missing size byte or marker reports differently from a short
// field.
constexpr const char* kByteField = "truncated GIF byte field";

// Saturating, so the reported minimum never wraps when n is huge and pos is near the end.
std::uint64_t end_of(std::uint64_t pos, std::uint64_t n) { return numeric::saturating_add(pos, n); }

// True when entry i is (i, i, i) for every entry, so each index already equals its grey value. For
// example, 0,0,0, 1,1,1, 2,2,2 is a ramp, but a table starting 0,0,0, 2,2,2 is not.
bool is_grey_ramp(std::span<const std::uint8_t> table) {
    if (table.size() % 3 != 0 || table.size() / 3 > 256) return false;
    for (std::size_t i = 0; i < table.size() / 3; ++i) {
        const auto v = static_cast<std::uint8_t>(i);
        if (table[3 * i] != v || table[3 * i + 1] != v || table[3 * i + 2] != v) return false;
    }
    return true;
}

// The low 3 bits N give 2^(N+1) entries of 3 bytes each. For example, N = 2 gives 8 entries (24
// bytes) and N = 7 gives 256 entries (768 bytes).
std::uint64_t table_size(std::uint8_t packed) { return std::uint64_t{3} << ((packed & 7) + 1); }

// The descriptor of one image, up to its LZW data.
struct ImageHeader {
    std::uint16_t left = 0, top = 0, width = 0, height = 0;
    std::uint8_t packed = 0;
    std::optional<std::span<const std::uint8_t>> table;  // local, else global, else none
    std::uint8_t min_code_size = 0;
    // Bit 0x40 of the descriptor's packed byte.
    bool interlaced() const noexcept { return (packed & 0x40) != 0; }
};

// Steps shared by a decoded and a checked image: descriptor, size checks, tables, budget, code
// size and the joined data (into `data`).
std::expected<ImageHeader, CodecError> read_image_header(Input& in,
                                                         std::optional<std::span<const std::uint8_t>> global_table,
                                                         decode_policy::SequenceDecodeBudget* budget,
                                                         std::vector<std::uint8_t>& data) {
    // Fields are read in stream order, and each check fails before any later bytes are consumed.
    // The budget is reserved after the table and before the LZW data, so an over-budget frame
    // fails without its data being read.
    ImageHeader h;
    PICTOR_TRY_ASSIGN(h.left, in.read_u16());
    PICTOR_TRY_ASSIGN(h.top, in.read_u16());
    PICTOR_TRY_ASSIGN(h.width, in.read_u16());
    PICTOR_TRY_ASSIGN(h.height, in.read_u16());
    if (h.width == 0 || h.height == 0) {
        return std::unexpected(CodecError::dimensions("GIF frame dimensions must be nonzero"));
    }
    // Multiplied in 64 bits, so 65535 x 65535 cannot overflow before the comparison.
    if (std::uint64_t{h.width} * h.height > kMaxPixels) {
        return std::unexpected(CodecError::dimensions("GIF frame expands beyond Vellum's decompression-bomb limit"));
    }
    PICTOR_TRY_ASSIGN(h.packed, in.read_u8());
    h.table = global_table;
    // A local table replaces the global one for this image only.
    if (h.packed & 0x80) {
        PICTOR_TRY_ASSIGN(auto local, in.read_bytes(table_size(h.packed)));
        h.table = local;
    }
    // The first image passes no budget, so only later images are charged.
    if (budget) {
        if (auto ok = budget->reserve_later_frame(h.width, h.height); !ok) {
            return std::unexpected(CodecError::limit_exceeded(std::move(ok).error()));
        }
    }
    PICTOR_TRY_ASSIGN(h.min_code_size, in.read_u8());
    // The buffer is cleared and refilled, so a caller's scratch buffer can be reused across
    // images.
    PICTOR_TRY(in.read_sub_blocks_into(data));
    return h;
}

// The image's pixels as the result carries them: indices, or grey values equal to them.
DecodedGifImage build_image(const ImageHeader& h, types::PixelBytes indices, bool transparent,
                            std::uint8_t transparent_index) {
    DecodedGifImage r;
    r.left = h.left;
    r.top = h.top;
    r.interlaced = h.interlaced();
    DecodedImage& img = r.image;
    img.width = h.width;
    img.height = h.height;
    // One byte per pixel in both the L8 and the P8 result.
    img.color_type = ColorType::L8;
    img.pixels = std::move(indices);
    if (transparent) img.source.alpha = types::AlphaMode::TransparentIndex;
    // A grey-ramp table with transparency stays P8, so the palette's alpha can carry the
    // transparent entry.
    if (!h.table || (!transparent && is_grey_ramp(*h.table))) {
        img.mode = ImageMode::L8;
        // Without a table the values are the indices, so the transparent index is the grey
        // value that is fully transparent wherever a pixel holds it (a ramp table with
        // transparency stays indexed above, so only the tableless image gets here with it).
        if (transparent) img.source.color_key = {transparent_index};
        return r;
    }
    img.mode = ImageMode::P8;
    std::uint8_t largest = 0;
    // The palette must cover every index that appears. For example, a 4-entry table with a pixel
    // of 9 gives 10 entries, and entries 4..9 are zero (black).
    for (std::uint8_t v : img.pixels) largest = std::max(largest, v);
    const std::size_t entries = std::max<std::size_t>(h.table->size() / 3, std::size_t{largest} + 1);
    ImagePalette p;
    p.rgb.assign(h.table->begin(), h.table->end());
    p.rgb.resize(entries * 3, 0);
    // An index outside the palette gets no alpha list, so the image then has no transparent entry.
    if (transparent && transparent_index < entries) {
        p.alpha.assign(entries, 255);
        p.alpha[transparent_index] = 0;
    }
    r.image = DecodedImage::with_palette(std::move(img), std::move(p));
    return r;
}

std::expected<DecodedGifImage, CodecError> decode_with_header(const ImageHeader& h,
                                                              const std::vector<std::uint8_t>& data, bool transparent,
                                                              std::uint8_t transparent_index,
                                                              const WorkBudgetToken* token) {
    // Exactly width x height indices are asked for, one per pixel.
    const std::uint64_t count = std::uint64_t{h.width} * h.height;
    // The token version lets a long decode be cancelled; without a token the plain decoder runs.
    auto indices = token ? lzw_decode::decode_lzw_with_token(data, h.min_code_size, count, token)
                         : lzw_decode::decode_lzw(data, h.min_code_size, count);
    if (!indices) return std::unexpected(std::move(indices).error());
    // LZW yields interlaced rows in pass order, so they are reordered to top-to-bottom before the
    // image is built.
    if (h.interlaced()) *indices = lzw_decode::deinterlace(*indices, h.width, h.height);
    return build_image(h, std::move(*indices), transparent, transparent_index);
}

// The first image, at its offset, on a canvas of canvas_w x canvas_h (which covers it).
// Uncovered pixels take `fill`; a palette grows to give it an entry.
std::expected<DecodedImage, CodecError> place_on_canvas(DecodedGifImage first, std::uint32_t canvas_w,
                                                        std::uint32_t canvas_h, std::uint8_t fill, bool transparent,
                                                        std::uint8_t transparent_index) {
    DecodedImage& img = first.image;
    // When the image already fills the canvas, it is returned untouched, with no copy and no fill.
    if (canvas_w == img.width && canvas_h == img.height) return std::move(img);
    // Checked again because the canvas, widened by the screen size and other images, can be larger
    // than any single frame.
    if (std::uint64_t{canvas_w} * canvas_h > kMaxPixels) {
        return std::unexpected(CodecError::dimensions("GIF frame expands beyond Vellum's decompression-bomb limit"));
    }
    types::PixelBytes canvas(std::size_t{canvas_w} * canvas_h, fill);
    // Each row lands at (top + y) x canvas_w + left. For example, on a 10-wide canvas with the
    // image at (2, 1), row 0 fills bytes 12 onward.
    for (std::uint32_t y = 0; y < img.height; ++y) {
        std::memcpy(canvas.data() + (std::size_t{first.top} + y) * canvas_w + first.left,
                    img.pixels.data() + std::size_t{y} * img.width, img.width);
    }
    img.pixels = std::move(canvas);
    img.width = canvas_w;
    img.height = canvas_h;
    // The fill index must have a palette entry. For example, 4 entries with a fill of 7 grow to 8
    // entries, the new ones black. Alpha is rebuilt because the transparent index may now fall
    // inside the palette.
    if (img.palette && fill >= img.palette->entry_count()) {
        ImagePalette& p = *img.palette;
        const std::size_t entries = std::size_t{fill} + 1;
        p.rgb.resize(entries * 3, 0);
        if (transparent && transparent_index < entries) {
            p.alpha.assign(entries, 255);
            p.alpha[transparent_index] = 0;
        }
    }
    return std::move(img);
}

}  // namespace

// ---- Input ------------------------------------------------------------------------------

std::expected<std::uint8_t, CodecError> Input::read_u8() {
    // The position only advances on success, so a failed read leaves the cursor where it was.
    if (pos_ >= data_.size()) return std::unexpected(CodecError::need_more(kByteField, end_of(pos_, 1)));
    return data_[static_cast<std::size_t>(pos_++)];
}

std::expected<std::uint16_t, CodecError> Input::read_u16() {
    // The size is tested first, so size - 2 cannot wrap below zero.
    if (data_.size() < 2 || pos_ > data_.size() - 2) {
        return std::unexpected(CodecError::need_more(kField, end_of(pos_, 2)));
    }
    const std::uint16_t v = bytes::load_le16(data_.data() + pos_);
    pos_ += 2;
    return v;
}

std::expected<std::span<const std::uint8_t>, CodecError> Input::read_bytes(std::uint64_t n) {
    const std::uint64_t start = pos_;
    // skip does the bounds check, so the subspan below stays inside the data.
    PICTOR_TRY(skip(n));
    return data_.subspan(static_cast<std::size_t>(start), static_cast<std::size_t>(n));
}

std::expected<void, CodecError> Input::skip(std::uint64_t n) {
    // pos_ > size is tested first, so size - pos_ cannot wrap; n is compared against what remains,
    // so pos_ + n cannot overflow.
    if (pos_ > data_.size() || n > data_.size() - pos_) {
        return std::unexpected(CodecError::need_more(kField, end_of(pos_, n)));
    }
    pos_ += n;
    return {};
}

// Each sub-block is a size byte of 1..255 followed by that many bytes; a zero size ends the chain
// and is consumed.
std::expected<void, CodecError> Input::read_sub_blocks_into(std::vector<std::uint8_t>& out) {
    out.clear();
    for (;;) {
        PICTOR_TRY_ASSIGN(const std::uint8_t size, read_u8());
        if (size == 0) return {};
        PICTOR_TRY_ASSIGN(auto block, read_bytes(size));
        out.insert(out.end(), block.begin(), block.end());
    }
}

std::expected<std::vector<std::uint8_t>, CodecError> Input::read_sub_blocks() {
    std::vector<std::uint8_t> out;
    PICTOR_TRY(read_sub_blocks_into(out));
    return out;
}

std::expected<void, CodecError> Input::skip_sub_blocks() {
    for (;;) {
        PICTOR_TRY_ASSIGN(const std::uint8_t size, read_u8());
        if (size == 0) return {};
        PICTOR_TRY(skip(size));
    }
}

// ---- blocks -----------------------------------------------------------------------------

std::expected<GraphicControl, CodecError> read_graphic_control(Input& in) {
    // The five fields are read whatever the size byte says; a size other than 4 only sets
    // odd_size.
    PICTOR_TRY_ASSIGN(const std::uint8_t size, in.read_u8());
    PICTOR_TRY_ASSIGN(const std::uint8_t packed, in.read_u8());
    PICTOR_TRY_ASSIGN(const std::uint16_t delay, in.read_u16());
    PICTOR_TRY_ASSIGN(const std::uint8_t index, in.read_u8());
    PICTOR_TRY_ASSIGN(const std::uint8_t terminator, in.read_u8());
    if (terminator != 0) {
        // A longer control block: its tail is one more sub-block, skipped to the chain's end.
        PICTOR_TRY(in.skip(terminator));
        PICTOR_TRY(in.skip_sub_blocks());
    }
    // Values 4..7 collapse to 4, while raw_disposal keeps the bits as read.
    static constexpr std::uint8_t kDisposal[8] = {0, 1, 2, 3, 4, 4, 4, 4};
    GraphicControl g;
    g.transparent = (packed & 1) != 0;
    g.transparent_index = index;
    // Disposal sits in bits 2..4 of the packed byte; bit 0 is the transparency flag.
    g.raw_disposal = static_cast<std::uint8_t>((packed >> 2) & 7);
    g.disposal = kDisposal[g.raw_disposal];
    g.delay = delay;
    g.extra_data = terminator != 0;
    g.odd_size = size != 4;
    return g;
}

std::expected<DecodedGifImage, CodecError> decode_image(Input& in,
                                                        std::optional<std::span<const std::uint8_t>> global_table,
                                                        bool transparent, std::uint8_t transparent_index,
                                                        decode_policy::SequenceDecodeBudget* budget,
                                                        const WorkBudgetToken* token) {
    std::vector<std::uint8_t> data;
    // Reading and decoding are split so that decode() can reuse the header step when it only
    // checks data.
    PICTOR_TRY_ASSIGN(const ImageHeader h, read_image_header(in, global_table, budget, data));
    return decode_with_header(h, data, transparent, transparent_index, token);
}

// ---- stream walk ------------------------------------------------------------------------

std::expected<GifDecodeOutcome, CodecError> decode(std::span<const std::uint8_t> bytes, const WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    // Six bytes are needed for the signature; fewer report NeedMore with 6 as the minimum.
    if (bytes.size() < 6) return std::unexpected(CodecError::need_more(kField, 6));
    const std::string_view sig(reinterpret_cast<const char*>(bytes.data()), 6);
    if (sig != "GIF87a" && sig != "GIF89a") return std::unexpected(CodecError::malformed("invalid GIF signature"));

    // Reading resumes right after the signature, at the logical screen width.
    Input in(bytes, 6);
    PICTOR_TRY_ASSIGN(const std::uint16_t screen_w, in.read_u16());
    PICTOR_TRY_ASSIGN(const std::uint16_t screen_h, in.read_u16());
    PICTOR_TRY_ASSIGN(const std::uint8_t screen_packed, in.read_u8());
    PICTOR_TRY_ASSIGN(const std::uint8_t background, in.read_u8());
    PICTOR_TRY(in.skip(1));  // pixel aspect
    std::optional<std::span<const std::uint8_t>> global;
    if (screen_packed & 0x80) {
        PICTOR_TRY_ASSIGN(global, in.read_bytes(table_size(screen_packed)));
    }

    GifDecodeOutcome out;
    std::vector<MetadataItem> metadata;
    std::vector<OpaqueBlock> opaque;
    // Set by a graphic control and applied only to the image that follows; it is reset after every
    // image.
    bool transparent = false;
    std::uint8_t transparent_index = 0;
    // Set when the last graphic control had extra data; until the next image, unknown marker bytes
    // are skipped instead of failing.
    bool lenient_markers = false;

    std::optional<DecodedGifImage> first;
    bool first_transparent = false;
    std::uint8_t first_transparent_index = 0;
    std::uint32_t right = 0, bottom = 0;
    // Later images are only checked; their data goes through one reused buffer.
    std::vector<std::uint8_t> scratch;
    // Later images are charged to this sequence budget as they are checked.
    auto budget = decode_policy::SequenceDecodeBudget::unlimited(ImageFormat::Gif);

    for (;;) {
        PICTOR_TRY(check_cancelled(token));
        const std::uint64_t marker_at = in.position();
        auto marker = in.read_u8();
        // A missing marker is reported at the offset where the marker was expected.
        if (!marker) return std::unexpected(CodecError::at(std::move(marker).error(), marker_at, "gif_block"));
        if (*marker == 0x21) {
            PICTOR_TRY_ASSIGN(const std::uint8_t label, in.read_u8());
            const std::uint64_t body = in.position();
            // Called only after the body is consumed. It copies everything from just after the
            // label to the cursor, including size bytes and the terminator.
            const auto raw_body = [&] {
                const auto b = bytes.subspan(static_cast<std::size_t>(body), static_cast<std::size_t>(in.position() - body));
                return std::vector<std::uint8_t>(b.begin(), b.end());
            };
            if (label == 0xF9) {
                PICTOR_TRY_ASSIGN(const GraphicControl g, read_graphic_control(in));
                transparent = g.transparent;
                transparent_index = g.transparent_index;
                lenient_markers = g.extra_data;
                // An odd size is recorded as an anomaly, and decoding continues.
                if (g.odd_size) {
                    out.diagnostics.push_back(DecodeDiagnostic{marker_at, "gif_graphic_control", DiagnosticKind::Anomaly,
                                                               std::nullopt, ImageFormat::Gif});
                }
            } else if (label == 0x01 || label == 0xFE) {
                // Plain text (0x01) and comment (0xFE) extensions are kept as metadata under their
                // label.
                PICTOR_TRY(in.skip_sub_blocks());
                metadata.push_back(MetadataItem{{label}, raw_body()});
            } else if (label == 0xFF) {
                // An application extension starts with an identifier of n bytes, followed by its
                // data sub-blocks.
                PICTOR_TRY_ASSIGN(const std::uint8_t n, in.read_u8());
                PICTOR_TRY_ASSIGN(const auto id, in.read_bytes(n));
                PICTOR_TRY(in.skip_sub_blocks());
                const std::string_view ident(reinterpret_cast<const char*>(id.data()), id.size());
                // The loop extension drives playback only; a still image does not keep it.
                if (!(n == 11 && ident == "NETSCAPE2.0")) metadata.push_back(MetadataItem{{label}, raw_body()});
            } else {
                // Extensions with any other label are kept as opaque blocks with their raw body.
                PICTOR_TRY(in.skip_sub_blocks());
                opaque.push_back(OpaqueBlock{{label}, raw_body(), true});
            }
        } else if (*marker == 0x2C) {
            const std::uint64_t after = in.position();
            // Taken before the lambda runs, because decoding the first image sets `first`.
            const bool is_first = !first;
            auto image = [&]() -> std::expected<ImageHeader, CodecError> {
                // Only the first image is decoded into pixels, with no budget charge. Later images
                // are read into the same scratch buffer and only validated, so a damaged later
                // frame still fails the decode.
                if (!first) {
                    PICTOR_TRY_ASSIGN(const ImageHeader h, read_image_header(in, global, nullptr, scratch));
                    PICTOR_TRY_ASSIGN(first, decode_with_header(h, scratch, transparent, transparent_index, token));
                    return h;
                }
                PICTOR_TRY_ASSIGN(const ImageHeader h, read_image_header(in, global, &budget, scratch));
                PICTOR_TRY(lzw_decode::check_lzw(scratch, h.min_code_size, std::uint64_t{h.width} * h.height, token));
                return h;
            }();
            // An image error is reported at the offset just after the separator byte.
            if (!image) return std::unexpected(CodecError::at(std::move(image).error(), after, "gif_image"));
            if (is_first) {
                first_transparent = transparent;
                first_transparent_index = transparent_index;
            }
            // Summed in 32 bits, so 65535 + 65535 cannot wrap.
            right = std::max<std::uint32_t>(right, std::uint32_t{image->left} + image->width);
            bottom = std::max<std::uint32_t>(bottom, std::uint32_t{image->top} + image->height);
            // A graphic control applies only to the next image, so both flags clear here.
            transparent = false;
            lenient_markers = false;
        } else if (*marker == 0x3B) {
            // Reaching the trailer before any image is an error; the first image is what the
            // result holds.
            if (!first) return std::unexpected(CodecError::malformed("GIF contains no image frame"));
            break;
        } else if (!lenient_markers) {
            return std::unexpected(CodecError::malformed("unknown GIF block marker"));
        }
    }
    // Points just past the trailer byte; bytes after it are not read.
    out.consumed = in.position();

    // The fill uses the first image's own transparent index when it has one, so uncovered pixels
    // show as transparent; otherwise the screen's background index is used.
    const std::uint8_t fill = first_transparent ? first_transparent_index : background;
    PICTOR_TRY_ASSIGN(DecodedImage image,
                      place_on_canvas(std::move(*first), std::max<std::uint32_t>(screen_w, right),
                                      std::max<std::uint32_t>(screen_h, bottom), fill, first_transparent,
                                      first_transparent_index));
    image.metadata = std::move(metadata);
    image.opaque_blocks = std::move(opaque);
    out.image = std::move(image);
    return out;
}

}  // namespace pictor::codecs::gif::decode
