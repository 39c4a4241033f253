/*
 * Turns one validated image into a little-endian classic TIFF with one IFD and one strip.
 * build_page checks the mode and options, differences rows when a predictor is used, and
 * compresses through encode_lzw, the Deflate helper or encode_packbits. It then lays out the
 * header, the IFD and any out-of-line BitsPerSample array. A compressed file is the header, the
 * strip padded to even length, then the IFD. An uncompressed one is the header, the IFD and the
 * array, followed by the pixels, which each caller appends or streams, so they are copied at most
 * once.
 */
#include "pictor/codecs/tiff/encode.hpp"

#include <algorithm>
#include <array>
#include <memory>

#include "pictor/codecs/bytes.hpp"

#if __has_include("pictor/codecs/compression/zlib_ng/compress.hpp")
#include "pictor/codecs/compression/zlib_ng/compress.hpp"
// Deflate is available only when the zlib_ng compressor header is present; without it a Deflate
// request fails in build_page with not_implemented.
#define PICTOR_TIFF_HAVE_DEFLATE 1
#else
#define PICTOR_TIFF_HAVE_DEFLATE 0
#endif

namespace pictor::codecs::tiff::encode {

using error::check_cancelled;
using types::ImageMode;

namespace {

// How one image mode is written.
struct ModeRow {
    std::uint16_t samples;       // SamplesPerPixel; 1 is not written
    std::uint16_t bits;          // BitsPerSample (1: the entry is not written)
    std::uint16_t photometric;
    bool extra_alpha;            // ExtraSamples 2
    std::uint16_t sample_format; // 0: not written
};

// Modes not listed give nullopt, which build_page reports as unsupported. SampleFormat 3 marks F32
// as floating point and 2 marks I32 as signed integers; photometric 1 is BlackIsZero, 2 RGB and 5
// separated.
std::optional<ModeRow> mode_row(ImageMode m) {
    switch (m) {
        case ImageMode::L1: return ModeRow{1, 1, 1, false, 0};
        case ImageMode::L8: return ModeRow{1, 8, 1, false, 0};
        case ImageMode::La8: return ModeRow{2, 8, 1, true, 0};
        case ImageMode::Rgb8: return ModeRow{3, 8, 2, false, 0};
        case ImageMode::Rgba8: return ModeRow{4, 8, 2, true, 0};
        case ImageMode::Cmyk8: return ModeRow{4, 8, 5, false, 0};
        case ImageMode::L16: return ModeRow{1, 16, 1, false, 0};
        case ImageMode::F32: return ModeRow{1, 32, 1, false, 3};
        case ImageMode::I32: return ModeRow{1, 32, 1, false, 2};
        default: return std::nullopt;
    }
}

// TIFF field type codes: SHORT (16-bit) is 3 and LONG (32-bit) is 4.
constexpr std::uint16_t kShort = 3;
constexpr std::uint16_t kLong = 4;

// Appends codes most significant bit first.
class MsbBitWriter {
public:
    explicit MsbBitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
    // The code must fit in width bits. After each call fewer than 8 bits stay pending, so the
    // 64-bit accumulator holds any width used here. Example: put(256, 9) on an empty writer emits
    // 0x80 and keeps one zero bit pending.
    void put(std::uint32_t code, unsigned width) {
        acc_ = (acc_ << width) | code;
        bits_ += width;
        while (bits_ >= 8) {
            bits_ -= 8;
            out_.push_back(static_cast<std::uint8_t>(acc_ >> bits_));
        }
        // Drops the bits already emitted, so the accumulator holds only the pending ones.
        acc_ &= (std::uint64_t{1} << bits_) - 1;
    }
    // Completes a last partial byte with zero bits.
    void finish() {
        // The pending bits move to the top of the byte, e.g. three pending bits 101 become 0xA0.
        if (bits_ > 0) out_.push_back(static_cast<std::uint8_t>(acc_ << (8 - bits_)));
        bits_ = 0;
        acc_ = 0;
    }

private:
    std::vector<std::uint8_t>& out_;
    std::uint64_t acc_ = 0;
    unsigned bits_ = 0;
};

// (prefix code, byte) -> code, open addressing over twice the dictionary size so probes
// stay short; emptied in place on every reset.
class LzwHash {
public:
    // kSlots is a power of two, so masking with kSlots - 1 wraps probe indices. At most 3836 live
    // entries (codes 258 to 4093) keep the table under half full, so find always reaches an empty
    // slot and ends.
    static constexpr std::size_t kSlots = 8192;
    LzwHash() { clear(); }
    void clear() { keys_.fill(kEmpty); }
    // Linear probing from the hashed slot, stopping at the first empty slot (a miss) or the
    // matching key.
    std::optional<std::uint16_t> find(std::uint32_t key) const {
        for (std::size_t i = slot(key);; i = (i + 1) & (kSlots - 1)) {
            if (keys_[i] == kEmpty) return std::nullopt;
            if (keys_[i] == key) return codes_[i];
        }
    }
    // Does not check for the key; encode_lzw inserts only keys that find has just missed, so keys
    // stay unique.
    void insert(std::uint32_t key, std::uint16_t code) {
        std::size_t i = slot(key);
        while (keys_[i] != kEmpty) i = (i + 1) & (kSlots - 1);
        keys_[i] = key;
        codes_[i] = code;
    }

private:
    // Real keys are at most 20 bits (a code below 4096 shifted by 8, plus a byte), so this marker
    // never equals one.
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    // Multiplicative hashing: the 32-bit product wraps, and its top 13 bits (32 - 19) pick one of
    // the 8192 slots.
    static std::size_t slot(std::uint32_t key) { return (key * 2654435761u >> 19) & (kSlots - 1); }
    std::array<std::uint32_t, kSlots> keys_{};
    std::array<std::uint16_t, kSlots> codes_{};
};

// Subtracts from every sample the same channel's sample of the pixel to its left, working
// from the end of each row so every difference uses an original value.
template <class Word>
void difference_rows(std::vector<std::uint8_t>& buf, std::size_t row_bytes, std::size_t samples) {
    // values counts samples per row and rows counts whole rows; a zero row_bytes gives no rows and
    // leaves buf untouched.
    const std::size_t values = row_bytes / sizeof(Word);
    const std::size_t rows = row_bytes == 0 ? 0 : buf.size() / row_bytes;
    // Reads one little-endian Word, the file's byte order, from its last byte down.
    auto load = [](const std::uint8_t* p) {
        Word v = 0;
        for (std::size_t i = sizeof(Word); i-- > 0;) v = static_cast<Word>((v << 8) | p[i]);
        return v;
    };
    for (std::size_t r = 0; r < rows; ++r) {
        std::uint8_t* row = buf.data() + r * row_bytes;
        // Counts down and stops before index `samples`, so the first pixel keeps its values.
        // Example: an 8-bit RGB row 10,20,30,15,25,35 becomes 10,20,30,5,5,5.
        for (std::size_t i = values; i-- > samples;) {
            // Subtraction wraps modulo the Word's range, e.g. 8-bit 3 minus 250 stores 9.
            const Word d = static_cast<Word>(load(row + i * sizeof(Word)) - load(row + (i - samples) * sizeof(Word)));
            // Stores the difference back little-endian, low byte first.
            for (std::size_t b = 0; b < sizeof(Word); ++b) row[i * sizeof(Word) + b] = static_cast<std::uint8_t>(d >> (8 * b));
        }
    }
}

}  // namespace

// TIFF Compression codes: 1 none, 5 LZW, 8 Deflate and 32773 PackBits; no option means
// uncompressed.
std::uint16_t compression_code(std::optional<TiffCompression> compression) noexcept {
    if (!compression) return 1;
    switch (*compression) {
        case TiffCompression::None: return 1;
        case TiffCompression::Lzw: return 5;
        case TiffCompression::Deflate: return 8;
        case TiffCompression::PackBits: return 32773;
    }
    // Reached only for a value outside the enum's named cases, which is written as uncompressed.
    return 1;
}

// Little-endian, matching the "II" byte-order mark written by build_page.
void Endian::push_u16(std::vector<std::uint8_t>& out, std::uint16_t v) { bytes::append_le16(out, v); }

void Endian::push_u32(std::vector<std::uint8_t>& out, std::uint32_t v) { bytes::append_le32(out, v); }

// One 12-byte IFD entry: tag, field type, count, then a 4-byte value or offset.
void write_entry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                 std::uint32_t value) {
    Endian::push_u16(out, tag);
    Endian::push_u16(out, type);
    Endian::push_u32(out, count);
    Endian::push_u32(out, value);
}

// TIFF stores a value shorter than four bytes left-justified, so the SHORT fills the first two
// bytes and the rest is zero.
void write_short_entry(std::vector<std::uint8_t>& out, std::uint16_t tag, std::uint16_t value) {
    Endian::push_u16(out, tag);
    Endian::push_u16(out, kShort);
    Endian::push_u32(out, 1);
    Endian::push_u16(out, value);
    Endian::push_u16(out, 0);
}

// Empty input gives empty output, with no Clear or End code. Otherwise the stream opens with Clear
// at 9 bits. Codes 0 to 255 stand for bytes, 256 is Clear, 257 is End, and new strings take codes
// from 258.
CodecResult<std::vector<std::uint8_t>> encode_lzw(std::span<const std::uint8_t> data, const WorkBudgetToken* token) {
    std::vector<std::uint8_t> out;
    if (data.empty()) return out;
    // Half the input plus a little is only a first guess; the vector grows as needed.
    out.reserve(data.size() / 2 + 16);
    MsbBitWriter bw(out);
    auto table = std::make_unique<LzwHash>();

    // Entering code 4093 forces a reset, so codes never pass 4093 and the width stays at most 12
    // bits.
    constexpr std::uint32_t kClear = 256, kEnd = 257, kLastCode = 4093;
    // The ratio check runs once at least this many input bytes have passed since the last one.
    constexpr std::uint64_t kCheckGap = 10'000;
    unsigned width = 9;
    std::uint32_t max_code = 511;
    std::uint32_t next = 258;
    // w is the code of the longest string matched so far; the first byte starts it.
    std::uint32_t w = data[0];
    // in_count and out_bits measure input bytes and output bits since the last Clear; out_bits
    // starts at 9 for the opening Clear.
    std::uint64_t in_count = 1;
    std::uint64_t out_bits = 9;
    std::uint64_t checkpoint = kCheckGap;
    std::uint64_t best_ratio = 0;
    bw.put(kClear, 9);

    // Empties the dictionary and starts over at 9 bits (the Clear code goes out at the
    // width in force before the reset).
    auto reset = [&] {
        table->clear();
        bw.put(kClear, width);
        // The Clear code counts toward the new segment's output bits.
        out_bits = width;
        width = 9;
        max_code = 511;
        next = 258;
        in_count = 0;
        best_ratio = 0;
    };

    for (std::size_t i = 1; i < data.size(); ++i) {
        const std::uint8_t b = data[i];
        ++in_count;
        // A unit of work is checked every 4096 input bytes of the current segment.
        if (token != nullptr && in_count % 4096 == 0) PICTOR_TRY(check_cancelled(token));
        // Key of string w followed by byte b; w is below 4094, so the key fits in 20 bits.
        const std::uint32_t key = (w << 8) | b;
        // A known string is extended and the next byte read.
        if (auto code = table->find(key)) {
            w = *code;
            continue;
        }
        // An unknown string emits the code for w and enters w followed by b as the next code.
        bw.put(w, width);
        out_bits += width;
        const std::uint32_t entered = next;
        table->insert(key, static_cast<std::uint16_t>(entered));
        ++next;
        if (entered == kLastCode) {
            reset();
        } else if (next > max_code) {
            ++width;
            max_code = (1u << width) - 1;
        } else if (in_count >= checkpoint) {
            checkpoint = in_count + kCheckGap;
            const std::uint64_t ratio = out_bits == 0 ? 0 : in_count * 256 / out_bits;
            if (out_bits != 0 && ratio > best_ratio) {
                best_ratio = ratio;
            } else {
                reset();
            }
        }
        // The unmatched byte starts the next string; its code is the byte itself.
        w = b;
    }

    // Flushes the last pending string.
    bw.put(w, width);
    // With 4092 entered, one short of the reset point, a Clear goes first, so End is sent at the
    // 9-bit width a reader uses right after Clear.
    if (next == kLastCode) {
        bw.put(kClear, width);
        bw.put(kEnd, 9);
    } else {
        // The reader has grown its width by now when this last entry filled the width.
        bw.put(kEnd, next == max_code ? width + 1 : width);
    }
    // Last check before the final partial byte is padded.
    if (token != nullptr) PICTOR_TRY(check_cancelled(token));
    bw.finish();
    return out;
}

// A header n from 0 to 127 is followed by n+1 literal bytes; a header 1-k as a signed byte is
// followed by one byte repeated k times (k from 2 to 128). A zero row_length gives empty output,
// and bytes past the last whole row are not encoded.
CodecResult<std::vector<std::uint8_t>> encode_packbits(std::span<const std::uint8_t> data, std::size_t row_length,
                                                       const WorkBudgetToken* token) {
    std::vector<std::uint8_t> out;
    // The worst case is all literals, with one header per 128 bytes.
    out.reserve(data.size() + (data.size() + 127) / 128);
    if (row_length == 0) return out;
    const std::size_t rows = data.size() / row_length;

    enum class State { Base, Literal, Run, LiteralRun };
    for (std::size_t r = 0; r < rows; ++r) {
        // One unit of work per row.
        if (token != nullptr) PICTOR_TRY(check_cancelled(token));
        const std::uint8_t* row = data.data() + r * row_length;
        // Each row starts in Base, so no literal or run crosses a row boundary.
        State state = State::Base;
        std::size_t literal = 0;  // position of the open literal's header byte
        std::size_t p = 0;
        while (p < row_length) {
            const std::uint8_t b = row[p];
            std::size_t n = 1;
            while (p + n < row_length && row[p + n] == b) ++n;
            p += n;
            // One (byte, run length) pair may be handled in several steps: a run longer
            // than 128 goes out 128 at a time, and the literal-then-run state first
            // decides whether a two-byte run joins the literal before it.
            for (;;) {
                auto repeat = [&](std::size_t k) {
                    // k = 2 gives 0xFF and k = 128 gives 0x81.
                    out.push_back(static_cast<std::uint8_t>(1 - static_cast<int>(k)));
                    out.push_back(b);
                };
                auto open_literal = [&] {
                    // Header 0 means one literal byte; later single bytes raise it.
                    literal = out.size();
                    out.push_back(0);
                    out.push_back(b);
                };
                bool again = false;
                // One code covers at most 128 copies; what is left goes round again.
                auto run_code = [&] {
                    if (n > 128) {
                        repeat(128);
                        n -= 128;
                        again = true;
                    } else {
                        repeat(n);
                    }
                };
                // Base: nothing open; Literal: the literal at `literal` can take more bytes; Run:
                // the last code was a run; LiteralRun: a run just followed an open literal.
                switch (state) {
                    case State::Base:
                    case State::Run:
                        if (n > 1) {
                            if (state == State::Base) state = State::Run;
                            run_code();
                        } else {
                            open_literal();
                            state = State::Literal;
                        }
                        break;
                    case State::Literal:
                        if (n > 1) {
                            state = State::LiteralRun;
                            run_code();
                        } else {
                            // Header 127 means 128 bytes, the most one literal holds, so the next
                            // single byte opens a new literal.
                            if (++out[literal] == 127) state = State::Base;
                            out.push_back(b);
                        }
                        break;
                    case State::LiteralRun:
                        // A two-byte run right after a literal costs as much as two more
                        // literal bytes, so a following single byte merges all three.
                        if (n == 1 && out[out.size() - 2] == 0xFF && out[literal] < 126) {
                            // Example: [1, A, B, 0xFF, C] followed by a lone D becomes [3, A, B,
                            // C, C], then the loop adds D as a literal, giving [4, A, B, C, C, D],
                            // six bytes instead of seven. The 0xFF test admits only two-byte runs,
                            // and < 126 keeps the literal within 128 bytes.
                            out[literal] = static_cast<std::uint8_t>(out[literal] + 2);
                            state = out[literal] == 127 ? State::Base : State::Literal;
                            out[out.size() - 2] = out[out.size() - 1];
                        } else {
                            // Otherwise the pair is handled as if it followed a plain run.
                            state = State::Run;
                        }
                        // Either way the same pair goes round again under the new state.
                        again = true;
                        break;
                }
                if (!again) break;
            }
        }
    }
    return out;
}

namespace {

// A file as built before the pixels of an uncompressed strip: `head` is the whole file of a
// compressed one, and for an uncompressed one everything before the strip, which is the
// image's pixel bytes as they are and ends the file.
struct Page {
    // The whole file when compressed; otherwise everything before the pixel bytes.
    std::vector<std::uint8_t> head;
    // True only for an uncompressed file, whose pixel bytes the caller must append after head.
    bool pixels_follow = false;
};

// All checks come before any output; with a null token no unit of work is checked.
CodecResult<Page> build_page(const types::DecodedImage& image, std::optional<bool> predictor,
                             std::optional<TiffCompression> compression, const WorkBudgetToken* token) {
    if (token != nullptr) PICTOR_TRY(check_cancelled(token));
    // An invalid image fails before its mode or the options are looked at.
    if (auto v = image.validate(); !v) return std::unexpected(CodecError::from_image_error(v.error()));
    if (token != nullptr) PICTOR_TRY(check_cancelled(token));

    const auto row = mode_row(image.mode);
    if (!row) return std::unexpected(CodecError::unsupported("TIFF cannot encode this image mode"));
    const std::uint16_t code = compression_code(compression);
    const bool use_predictor = predictor.value_or(false);
    // This rejects a requested predictor for L1 whatever the compression, although only LZW and
    // Deflate would use it.
    if (use_predictor && row->bits != 8 && row->bits != 16 && row->bits != 32) {
        return std::unexpected(CodecError::unsupported("TIFF horizontal prediction is incompatible with this bit depth"));
    }
    // Differencing is done, and the Predictor entry written, only for LZW and Deflate: an
    // uncompressed or PackBits strip stays as it is, and a Predictor entry on it would
    // tell readers to undo differences that were never made.
    const bool differenced = use_predictor && (code == 5 || code == 8);

    const std::uint64_t width = image.width, height = image.height;
    // L1 packs 8 pixels per byte, rounding up, so width 10 gives 2 bytes. Other modes take width
    // times samples times bytes per sample, so Rgb8 at width 100 gives 300.
    const std::size_t row_bytes =
        image.mode == ImageMode::L1 ? (image.width + 7) / 8 : static_cast<std::size_t>(width * row->samples * row->bits / 8);

    if (token != nullptr) PICTOR_TRY(check_cancelled(token));
    std::vector<std::uint8_t> strip;  // compressed strips only
    if (code != 1) {
        // The compressors read the image's pixels in place; only differencing needs a
        // copy to work on.
        std::vector<std::uint8_t> differences;
        std::span<const std::uint8_t> copy = image.pixel_bytes();
        if (differenced) {
            if (token != nullptr) {
                // Differencing is charged one unit of work per row, all checked before it starts.
                for (std::size_t r = 0; r < height; ++r) PICTOR_TRY(check_cancelled(token));
            }
            // The differences go into a copy, so the image's own pixels are left unchanged.
            differences.assign(image.pixel_bytes().begin(), image.pixel_bytes().end());
            switch (row->bits) {
                case 8: difference_rows<std::uint8_t>(differences, row_bytes, row->samples); break;
                case 16: difference_rows<std::uint16_t>(differences, row_bytes, row->samples); break;
                // Here bits is 32, the only depth left after the check above.
                default: difference_rows<std::uint32_t>(differences, row_bytes, row->samples); break;
            }
            copy = differences;
        }
        if (code == 5) {
            PICTOR_TRY_ASSIGN(strip, encode_lzw(copy, token));
        } else if (code == 8) {
            if (token != nullptr) PICTOR_TRY(check_cancelled(token));
#if PICTOR_TIFF_HAVE_DEFLATE
            PICTOR_TRY_ASSIGN(strip, compression::zlib_ng::compress_level6_repeated(copy, row_bytes, height, token,
                                                                                   16'383));
#else
            return std::unexpected(CodecError::not_implemented("TIFF Deflate compression: zlib encoder is not built"));
#endif
        } else {
            // PackBits encodes each row_bytes-long row separately.
            PICTOR_TRY_ASSIGN(strip, encode_packbits(copy, row_bytes, token));
        }
    } else if (token != nullptr) {
        PICTOR_TRY(check_cancelled(token));
    }
    if (token != nullptr) PICTOR_TRY(check_cancelled(token));

    // TIFF defaults BitsPerSample and SamplesPerPixel to 1, so each is written only when it
    // differs.
    const bool has_bps = row->bits != 1;
    const bool has_spp = row->samples >= 2;
    // Three or more SHORTs overflow the 4-byte value field, so BitsPerSample then points to an
    // array after the IFD.
    const bool array = row->samples >= 3;
    // Eight entries are always written (ImageWidth, ImageLength, Compression,
    // PhotometricInterpretation, StripOffsets, RowsPerStrip, StripByteCounts,
    // PlanarConfiguration); each optional one adds one.
    const std::uint32_t n = 8 + (has_bps ? 1 : 0) + (has_spp ? 1 : 0) + (differenced ? 1 : 0) +
                            (row->extra_alpha ? 1 : 0) + (row->sample_format != 0 ? 1 : 0);
    // Entry count, 12 bytes per entry, then the 4-byte next-IFD offset. Example: uncompressed Rgb8
    // without predictor has n = 10, ifd_size 126, array_size 6 and strip_offset 8 + 126 + 6 = 140.
    const std::uint64_t ifd_size = 2 + 12ull * n + 4;
    const std::uint64_t array_size = array ? 2ull * row->samples : 0;
    const std::uint64_t pixel_bytes = image.pixel_bytes().size();

    std::uint64_t ifd_offset, strip_offset, strip_len;
    if (code == 1) {
        ifd_offset = 8;
        strip_offset = 8 + ifd_size + array_size;
        strip_len = pixel_bytes;
        // Classic TIFF offsets and counts are 32-bit, so the file must end below 2^32 bytes.
        if (strip_offset + strip_len >= (std::uint64_t{1} << 32)) {
            return std::unexpected(CodecError::dimensions("TIFF output exceeds classic format limits"));
        }
    } else {
        // A compressed file writes its dimensions as SHORT (see dim_entry), which holds at most
        // 65535.
        if (width > 65535) return std::unexpected(CodecError::dimensions("compressed TIFF width exceeds format limits"));
        if (height > 65535) {
            return std::unexpected(CodecError::dimensions("compressed TIFF height exceeds format limits"));
        }
        strip_offset = 8;
        strip_len = strip.size();
        // The strip is padded to an even length so the IFD starts on a word boundary; a 1001-byte
        // strip puts the IFD at 1010.
        ifd_offset = 8 + strip_len + (strip_len & 1);
        if (ifd_offset + ifd_size + array_size >= (std::uint64_t{1} << 32)) {
            return std::unexpected(CodecError::dimensions("TIFF output exceeds classic format limits"));
        }
    }
    const std::uint64_t array_offset = ifd_offset + ifd_size;

    std::vector<std::uint8_t> out;
    // An uncompressed head ends where the pixels start; a compressed one ends after the array.
    out.reserve(static_cast<std::size_t>(code == 1 ? strip_offset : array_offset + array_size));
    // "II" marks little-endian, 42 is the TIFF magic number, then comes the first IFD's offset.
    out.push_back('I');
    out.push_back('I');
    Endian::push_u16(out, 42);
    Endian::push_u32(out, static_cast<std::uint32_t>(ifd_offset));
    if (code != 1) {
        out.insert(out.end(), strip.begin(), strip.end());
        if (strip_len & 1) out.push_back(0);
    }

    const bool compressed = code != 1;
    // Dimensions are LONG in uncompressed files and SHORT in compressed ones, where the size
    // checks above keep the cast exact.
    auto dim_entry = [&](std::uint16_t tag, std::uint32_t v) {
        if (compressed) {
            write_short_entry(out, tag, static_cast<std::uint16_t>(v));
        } else {
            write_entry(out, tag, kLong, 1, v);
        }
    };
    // Entries follow in ascending tag order, as TIFF requires.
    Endian::push_u16(out, static_cast<std::uint16_t>(n));
    dim_entry(256, image.width);
    dim_entry(257, image.height);
    if (has_bps) {
        if (row->samples == 1) {
            write_short_entry(out, 258, row->bits);
        } else if (row->samples == 2) {
            // Two SHORTs fill the value field, the first in the low half.
            write_entry(out, 258, kShort, 2, std::uint32_t{row->bits} | (std::uint32_t{row->bits} << 16));
        } else {
            write_entry(out, 258, kShort, row->samples, static_cast<std::uint32_t>(array_offset));
        }
    }
    write_short_entry(out, 259, code);
    write_short_entry(out, 262, row->photometric);
    write_entry(out, 273, kLong, 1, static_cast<std::uint32_t>(strip_offset));
    if (has_spp) write_short_entry(out, 277, row->samples);
    dim_entry(278, image.height);
    write_entry(out, 279, kLong, 1, static_cast<std::uint32_t>(strip_len));
    // PlanarConfiguration 1: the samples of each pixel are stored together.
    write_short_entry(out, 284, 1);
    // Predictor 2 is horizontal differencing.
    if (differenced) write_short_entry(out, 317, 2);
    // ExtraSamples 2 is unassociated alpha.
    if (row->extra_alpha) write_short_entry(out, 338, 2);
    if (row->sample_format != 0) write_short_entry(out, 339, row->sample_format);
    // A next-IFD offset of 0 ends the chain after this single page.
    Endian::push_u32(out, 0);
    if (array) {
        // One SHORT per sample, at array_offset, where the BitsPerSample entry points.
        for (std::uint16_t s = 0; s < row->samples; ++s) Endian::push_u16(out, row->bits);
    }
    return Page{std::move(out), code == 1};
}

}  // namespace

CodecResult<std::vector<std::uint8_t>> encode_page_with_token(const types::DecodedImage& image,
                                                              std::optional<bool> predictor,
                                                              std::optional<TiffCompression> compression,
                                                              const WorkBudgetToken* token) {
    PICTOR_TRY_ASSIGN(Page page, build_page(image, predictor, compression, token));
    // A compressed head is already the whole file.
    if (!page.pixels_follow) return std::move(page.head);
    // Uncompressed: the one copy of the pixels is the one into the output.
    const std::span<const std::uint8_t> pixels = image.pixel_bytes();
    std::vector<std::uint8_t> out;
    out.reserve(page.head.size() + pixels.size());
    out.insert(out.end(), page.head.begin(), page.head.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

CodecResult<std::optional<std::uint64_t>> uncompressed_length(const types::DecodedImage& image,
                                                              std::optional<bool> predictor,
                                                              std::optional<TiffCompression> compression) {
    // A compressed size is unknown before compressing, so none is reported and build_page is not
    // run.
    if (compression_code(compression) != 1) return std::nullopt;
    // Builds the head only to measure it and run every check; the pixel bytes are not copied.
    PICTOR_TRY_ASSIGN(const Page page, build_page(image, predictor, compression, nullptr));
    return page.head.size() + image.pixel_bytes().size();
}

CodecResult<void> write_uncompressed(const types::DecodedImage& image, std::optional<bool> predictor,
                                     std::optional<TiffCompression> compression, ByteSink& sink) {
    if (compression_code(compression) != 1) {
        return std::unexpected(CodecError::parameter("only an uncompressed TIFF is written piece by piece"));
    }
    PICTOR_TRY_ASSIGN(const Page page, build_page(image, predictor, compression, nullptr));
    const std::span<const std::uint8_t> pixels = image.pixel_bytes();
    // Stops at the first refusal: begin with the total length, then head, then pixels.
    if (!sink.begin(page.head.size() + pixels.size()) || !sink.write(page.head) || !sink.write(pixels)) {
        return std::unexpected(sink_refused());
    }
    return {};
}

CodecResult<std::vector<std::uint8_t>> encode(const types::DecodedImage& image, std::optional<bool> predictor,
                                              std::optional<TiffCompression> compression) {
    return encode_page_with_token(image, predictor, compression, nullptr);
}

CodecResult<std::vector<std::uint8_t>> encode_with_token(const types::DecodedImage& image,
                                                         std::optional<bool> predictor,
                                                         std::optional<TiffCompression> compression,
                                                         const WorkBudgetToken& token) {
    // One unit of work is checked before anything else.
    PICTOR_TRY(check_cancelled(&token));
    return encode_page_with_token(image, predictor, compression, &token);
}

}  // namespace pictor::codecs::tiff::encode
