// The inverse transforms of the lossless decoder: reading the transform list with its
// sub-images, and undoing predictor, cross-colour, subtract-green and colour indexing in
// place, last read first.
#include <algorithm>
#include <cstdlib>

#include "pictor/codecs/webp/native/lossless.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::webp::native::lossless {

namespace {

// Transform type tags as read from the stream; kEmpty equals TransformSlot's default tag, so a
// slot still holding 4 has not been read yet.
enum : std::uint8_t { kPredictor = 0, kCrossColor = 1, kSubtractGreen = 2, kColorIndexing = 3, kEmpty = 4 };


// Channel-wise arithmetic on ARGB values, modulo 256 per channel.
inline std::uint32_t add_pixels(std::uint32_t a, std::uint32_t b) noexcept {
    // Alpha/green and red/blue are summed in separate lanes so a carry out of one channel falls
    // into the masked-off gap. For example, blue 0xFF plus 0x01 gives rb 0x100, which the mask
    // clears to blue 0 without touching green.
    const std::uint32_t ag = (a & 0xFF00FF00u) + (b & 0xFF00FF00u);
    const std::uint32_t rb = (a & 0x00FF00FFu) + (b & 0x00FF00FFu);
    return (ag & 0xFF00FF00u) | (rb & 0x00FF00FFu);
}

inline std::uint32_t average2(std::uint32_t a, std::uint32_t b) noexcept {
    // Per-channel floor((a + b) / 2) without overflow: the shared bits plus half the differing
    // bits. The 0xFE mask drops each channel's low bit so the shift cannot move it into the
    // channel below. For channel values 3 and 6: ((3 ^ 6) & 0xFE) >> 1 = 2, 3 & 6 = 2, giving 4.
    return (((a ^ b) & 0xFEFEFEFEu) >> 1) + (a & b);
}

inline int channel(std::uint32_t p, int shift) noexcept { return static_cast<int>((p >> shift) & 0xFF); }

inline std::uint32_t clamp255(int v) noexcept { return numeric::clamp_byte(v); }

// Compares the summed per-channel distances (alpha included) of top and of left from top-left. It
// returns l only when pl is strictly smaller, so a tie picks t.
inline std::uint32_t select(std::uint32_t l, std::uint32_t t, std::uint32_t tl) noexcept {
    int pl = 0, pt = 0;
    for (int s = 0; s < 32; s += 8) {
        pl += std::abs(channel(t, s) - channel(tl, s));
        pt += std::abs(channel(l, s) - channel(tl, s));
    }
    return pl < pt ? l : t;
}

inline std::uint32_t clamp_add_subtract_full(std::uint32_t a, std::uint32_t b, std::uint32_t c) noexcept {
    std::uint32_t out = 0;
    // Each channel is a + b - c, clamped to 0..255 and put back at its shift.
    for (int s = 0; s < 32; s += 8) out |= clamp255(channel(a, s) + channel(b, s) - channel(c, s)) << s;
    return out;
}

inline std::uint32_t clamp_add_subtract_half(std::uint32_t a, std::uint32_t b) noexcept {
    std::uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const int av = channel(a, s);
        // The halving truncates toward zero. For av 10 and b 13, (10 - 13) / 2 is -1, giving 9.
        out |= clamp255(av + (av - channel(b, s)) / 2) << s;
    }
    return out;
}

// The prediction of mode 0..13 for the pixel at `cur` (row stride `w`); the caller has made
// sure that the left and upper neighbours exist.
template <int Mode>
inline std::uint32_t predict(const std::uint32_t* cur, std::size_t w) noexcept {
    // With the row-major layout, top[1] at the last column is cur - w + 1, the first pixel of the
    // current row, which is already decoded.
    const std::uint32_t* top = cur - w;
    if constexpr (Mode == 0) return 0xFF000000u;
    if constexpr (Mode == 1) return cur[-1];
    if constexpr (Mode == 2) return top[0];
    if constexpr (Mode == 3) return top[1];
    if constexpr (Mode == 4) return top[-1];
    if constexpr (Mode == 5) return average2(average2(cur[-1], top[1]), top[0]);
    if constexpr (Mode == 6) return average2(cur[-1], top[-1]);
    if constexpr (Mode == 7) return average2(cur[-1], top[0]);
    if constexpr (Mode == 8) return average2(top[-1], top[0]);
    if constexpr (Mode == 9) return average2(top[0], top[1]);
    if constexpr (Mode == 10) return average2(average2(cur[-1], top[-1]), average2(top[0], top[1]));
    if constexpr (Mode == 11) return select(cur[-1], top[0], top[-1]);
    if constexpr (Mode == 12) return clamp_add_subtract_full(cur[-1], top[0], top[-1]);
    if constexpr (Mode == 13) return clamp_add_subtract_half(average2(cur[-1], top[0]), top[-1]);
    return 0;
}

template <int Mode>
void predict_run(std::uint32_t* cur, std::size_t n, std::size_t w) noexcept {
    // Runs left to right, so cur[-1] for i > 0 is the pixel this loop has just reconstructed.
    for (std::size_t i = 0; i < n; ++i) cur[i] = add_pixels(cur[i], predict<Mode>(cur + i, w));
}

// One run of pixels of a row below the first, none in column 0, all of one block.
void predict_block_run(int mode, std::uint32_t* cur, std::size_t n, std::size_t w) noexcept {
    // Maps the run-time mode onto loops specialised per mode at compile time.
    switch (mode) {
        case 0: predict_run<0>(cur, n, w); break;
        case 1: predict_run<1>(cur, n, w); break;
        case 2: predict_run<2>(cur, n, w); break;
        case 3: predict_run<3>(cur, n, w); break;
        case 4: predict_run<4>(cur, n, w); break;
        case 5: predict_run<5>(cur, n, w); break;
        case 6: predict_run<6>(cur, n, w); break;
        case 7: predict_run<7>(cur, n, w); break;
        case 8: predict_run<8>(cur, n, w); break;
        case 9: predict_run<9>(cur, n, w); break;
        case 10: predict_run<10>(cur, n, w); break;
        case 11: predict_run<11>(cur, n, w); break;
        case 12: predict_run<12>(cur, n, w); break;
        case 13: predict_run<13>(cur, n, w); break;
        default: break;  // modes 14..255 leave the residuals as they are
    }
}

void undo_predictor(std::uint32_t* px, std::size_t w, std::size_t h, const TransformSlot& slot) noexcept {
    if (w == 0 || h == 0) return;
    // The top-left pixel is predicted from opaque black, and the rest of row 0 from its left
    // neighbour.
    px[0] = add_pixels(px[0], 0xFF000000u);
    for (std::size_t x = 1; x < w; ++x) px[x] = add_pixels(px[x], px[x - 1]);
    const unsigned bits = slot.size_bits;
    const std::size_t bw = div_round_up(static_cast<std::uint32_t>(w), bits);
    const std::size_t block = std::size_t{1} << bits;
    for (std::size_t y = 1; y < h; ++y) {
        std::uint32_t* row = px + y * w;
        // Column 0 of every later row is predicted from the pixel above.
        row[0] = add_pixels(row[0], row[-static_cast<std::ptrdiff_t>(w)]);
        // The sub-image row covering this pixel row; bw entries per row.
        const std::uint32_t* modes = slot.data.data() + (y >> bits) * bw;
        std::size_t x = 1;
        while (x < w) {
            // A run ends at the current block's right edge or at the row's end. With bits 2 and x
            // = 1, end is min(w, 4), so pixels 1..3 form one run.
            const std::size_t end = std::min(w, ((x >> bits) + 1) * block);
            // The prediction mode is the green channel of the block's sub-image pixel.
            const int mode = static_cast<int>((modes[x >> bits] >> 8) & 0xFF);
            predict_block_run(mode, row + x, end - x, w);
            x = end;
        }
    }
}

// Low byte read as a signed value, -128..127.
inline int signed8(std::uint32_t v) noexcept { return static_cast<int>(static_cast<std::int8_t>(v & 0xFF)); }

// The product is shifted arithmetically, so a negative delta stays negative before the callers' &
// 0xFF. For t = -32 and c = 5, -160 >> 5 is -5.
inline std::uint32_t color_delta(int t, int c) noexcept { return static_cast<std::uint32_t>((t * c) >> 5); }

void undo_cross_color(std::uint32_t* px, std::size_t w, std::size_t h, const TransformSlot& slot) noexcept {
    const unsigned bits = slot.size_bits;
    const std::size_t bw = div_round_up(static_cast<std::uint32_t>(w), bits);
    const std::size_t block = std::size_t{1} << bits;
    for (std::size_t y = 0; y < h; ++y) {
        std::uint32_t* row = px + y * w;
        const std::uint32_t* elements = slot.data.data() + (y >> bits) * bw;
        for (std::size_t x = 0; x < w;) {
            const std::size_t end = std::min(w, x + block);
            const std::uint32_t m = elements[x >> bits];
            // The three multipliers sit in the sub-image pixel's blue, green and red bytes.
            const int green_to_red = signed8(m);
            const int green_to_blue = signed8(m >> 8);
            const int red_to_blue = signed8(m >> 16);
            for (; x < end; ++x) {
                const std::uint32_t p = row[x];
                const int green = signed8(p >> 8);
                const std::uint32_t red = ((p >> 16) + color_delta(green_to_red, green)) & 0xFF;
                std::uint32_t blue = (p + color_delta(green_to_blue, green)) & 0xFF;
                // Uses the red restored just above, so red must be updated before blue's second
                // step.
                blue = (blue + color_delta(red_to_blue, signed8(red))) & 0xFF;
                // Alpha and green pass through unchanged.
                row[x] = (p & 0xFF00FF00u) | (red << 16) | blue;
            }
        }
    }
}

void undo_subtract_green(std::uint32_t* px, std::size_t n) noexcept {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t p = px[i];
        const std::uint32_t g = (p >> 8) & 0xFF;
        // Green is added back to red and blue, each modulo 256.
        px[i] = add_pixels(p, (g << 16) | g);
    }
}

// Expands each row from its packed indices to the full width, last row first and right to
// left, so every packed pixel is read before anything is written over it.
void undo_color_indexing(std::uint32_t* px, std::size_t coded_w, std::size_t w, std::size_t h,
                         std::uint16_t table_size, const std::array<std::uint32_t, 256>& table) noexcept {
    // Only table_size entries are copied; an index at or past table_size reads a zero entry.
    std::array<std::uint32_t, 256> palette{};
    std::copy_n(table.begin(), table_size, palette.begin());
    // Pixels packed per coded pixel, as a shift: 8 for tables of up to 2 colours, 4 for up to 4, 2
    // for up to 16, else 1.
    const unsigned width_bits = table_size <= 2 ? 3 : table_size <= 4 ? 2 : table_size <= 16 ? 1 : 0;
    const unsigned bits_per_index = 8 >> width_bits;
    const std::uint32_t index_mask = (1u << bits_per_index) - 1;
    const std::size_t group_mask = (std::size_t{1} << width_bits) - 1;
    for (std::size_t y = h; y-- > 0;) {
        const std::uint32_t* in = px + y * coded_w;
        std::uint32_t* out = px + y * w;
        for (std::size_t x = w; x-- > 0;) {
            // Coded pixel x >> width_bits holds this pixel's index in its green byte.
            const std::uint32_t packed = (in[x >> width_bits] >> 8) & 0xFF;
            // The leftmost pixel sits in the lowest bits. With width_bits 2 and x = 6, coded pixel
            // 1 is shifted by (6 & 3) * 2 = 4.
            const std::uint32_t index = (packed >> ((x & group_mask) * bits_per_index)) & index_mask;
            out[x] = palette[index];
        }
    }
}

}  // namespace

std::expected<std::uint16_t, DecodingError> LosslessDecoder::read_transforms() {
    // Coded width. Colour indexing narrows it, and sub-images read later and the main image use
    // the narrowed value.
    std::uint32_t xsize = width;
    while (true) {
        const bool more = br.read_bits(1) != 0;
        if (br.failed()) return std::unexpected(br.error());
        // The width the main image is coded at; the caller passes it on to apply_transforms.
        if (!more) return static_cast<std::uint16_t>(xsize);
        const std::uint8_t type = static_cast<std::uint8_t>(br.read_bits(2));
        if (br.failed()) return std::unexpected(br.error());
        // The two-bit type indexes the slots directly. A type seen twice fails, so transform_order
        // never takes more than four entries.
        TransformSlot& slot = transforms[type];
        if (slot.tag != kEmpty) return std::unexpected(DecodingError::TransformError);
        slot.tag = type;
        transform_order[transform_count++] = type;
        switch (type) {
            case kPredictor:
            case kCrossColor: {
                // Block sides are 2^2..2^9 pixels.
                slot.size_bits = static_cast<std::uint8_t>(br.read_bits(3) + 2);
                if (br.failed()) return std::unexpected(br.error());
                // Sub-image size from the current coded width. For xsize 100 and size_bits 3, (100
                // + 7) >> 3 = 13 blocks across.
                const std::uint32_t bw = div_round_up(xsize, slot.size_bits);
                const std::uint32_t bh = div_round_up(height, slot.size_bits);
                slot.data.assign(std::size_t{bw} * bh, 0);
                if (auto ok = decode_image_stream(bw, bh, false, slot.data); !ok) return std::unexpected(ok.error());
                break;
            }
            case kSubtractGreen: break;
            default: {
                // Table sizes 1..256.
                slot.table_size = static_cast<std::uint16_t>(br.read_bits(8) + 1);
                if (br.failed()) return std::unexpected(br.error());
                // Clearing keeps entries past table_size at zero for undo_color_indexing.
                color_table.fill(0);
                // The colour table is coded as a table_size x 1 image.
                if (auto ok = decode_image_stream(slot.table_size, 1, false, {color_table.data(), slot.table_size});
                    !ok) {
                    return std::unexpected(ok.error());
                }
                // Entries are coded as channel-wise differences from the previous entry, so each
                // is summed with the one before.
                for (std::size_t i = 1; i < slot.table_size; ++i) {
                    color_table[i] = add_pixels(color_table[i], color_table[i - 1]);
                }
                const unsigned width_bits =
                    slot.table_size <= 2 ? 3 : slot.table_size <= 4 ? 2 : slot.table_size <= 16 ? 1 : 0;
                // For width 10 and table_size 3, width_bits is 2 and xsize becomes (10 + 3) >> 2 =
                // 3.
                xsize = div_round_up(xsize, width_bits);
                break;
            }
        }
    }
}

void LosslessDecoder::apply_transforms(std::span<std::uint32_t> pixels, std::uint32_t coded_width) const {
    std::size_t w = coded_width;
    const std::size_t h = height;
    // Transforms are undone in the reverse of the order they were read.
    for (std::size_t k = transform_count; k-- > 0;) {
        const std::uint8_t type = transform_order[k];
        const TransformSlot& slot = transforms[type];
        switch (type) {
            case kPredictor: undo_predictor(pixels.data(), w, h, slot); break;
            case kCrossColor: undo_cross_color(pixels.data(), w, h, slot); break;
            case kSubtractGreen: undo_subtract_green(pixels.data(), w * h); break;
            default:
                // Colour indexing widens the rows from the coded width to the frame width.
                // Transforms read before it are undone after it, at full width.
                undo_color_indexing(pixels.data(), w, width, h, slot.table_size, color_table);
                w = width;
                break;
        }
    }
}

}  // namespace pictor::codecs::webp::native::lossless
