// The RIFF container: the simple and extended forms, the chunk walk and its map, metadata and
// retained chunks, and the failures of each step.
#include "pictor/codecs/webp/native/decoder.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "webp_test_writer.hpp"

using pictor::codecs::webp::native::decoder::ByteRange;
using pictor::codecs::webp::native::decoder::Cursor;
using pictor::codecs::webp::native::decoder::DecodingError;
using pictor::codecs::webp::native::decoder::WebPDecoder;
using pictor::codecs::webp::native::decoder::WebPRiffChunk;
using namespace webp_test;

namespace {

using Kind = WebPRiffChunk::Kind;

// The decoder reads and checks the container while it is constructed, so every refusal shows up as
// the error of this call.
std::expected<WebPDecoder, DecodingError> build(const Bytes& file) { return WebPDecoder::new_(Cursor(file)); }

// The first four characters as bytes, the form used for metadata keys and retained-block names.
Bytes four(const char* s) { return Bytes(s, s + 4); }

// A 2 x 3 lossless payload (header only; the container reads no further).
Bytes vp8l_header(std::uint32_t w, std::uint32_t h, bool alpha) {
    // A VP8L header is the 0x2F signature plus 32 bits: 14 bits of width − 1, 14 of height − 1,
    // one alpha bit and three version bits. That makes 5 bytes.
    BitWriter bw;
    write_header(bw, w, h, alpha);
    return bw.bytes();
}

// The ANMF payload holds X and Y offsets of 0, width − 1, height − 1 and a duration of 100, each
// 24-bit little-endian, then one flags byte. That is 16 bytes before the frame data.
Bytes anmf(const Bytes& frame_data_first_chunk, std::uint32_t w = 1, std::uint32_t h = 1) {
    Bytes p;
    pictor_test::append_le24(p, 0);
    pictor_test::append_le24(p, 0);
    pictor_test::append_le24(p, w - 1);
    pictor_test::append_le24(p, h - 1);
    pictor_test::append_le24(p, 100);
    p.push_back(0);
    p.insert(p.end(), frame_data_first_chunk.begin(), frame_data_first_chunk.end());
    return chunk("ANMF", p);
}

}  // namespace

// Kinds match the four bytes exactly and are case-sensitive. An unknown fourcc keeps its bytes, so
// fourcc() returns them and two different unknowns compare unequal.
TEST(WebpContainer, ChunkKinds) {
    EXPECT_EQ(WebPRiffChunk::from_fourcc({'V', 'P', '8', ' '}).kind, Kind::VP8);
    EXPECT_EQ(WebPRiffChunk::from_fourcc({'X', 'M', 'P', ' '}).kind, Kind::XMP);
    const auto odd = WebPRiffChunk::from_fourcc({'V', 'P', '8', 0});
    EXPECT_EQ(odd.kind, Kind::Unknown);
    EXPECT_EQ(odd.fourcc(), (std::array<std::uint8_t, 4>{'V', 'P', '8', 0}));
    EXPECT_EQ(WebPRiffChunk::from_fourcc({'v', 'p', '8', 'l'}).kind, Kind::Unknown);
    EXPECT_EQ(WebPRiffChunk::from_fourcc({'A', 'N', 'M', 'F'}).fourcc(), (std::array<std::uint8_t, 4>{'A', 'N', 'M', 'F'}));
    EXPECT_NE(WebPRiffChunk::from_fourcc({'a', 'b', 'c', 'd'}), WebPRiffChunk::from_fourcc({'a', 'b', 'c', 'e'}));
}

// Files the container refuses, with the variant of each step.
TEST(WebpContainer, Refusals) {
    // In this simple file, "RIFF" is at 0, its size at 4, "WEBP" at 8, "VP8L" at 12, the chunk
    // size at 16 and the signature at 20.
    const Bytes good = lossless_file(vp8l_header(2, 3, false));
    Bytes not_riff = good;
    not_riff[0] = 'X';
    Bytes not_webp = good;
    not_webp[11] = 'X';
    Bytes bad_sig = good;
    bad_sig[20] = 0x2E;
    Bytes version = lossless_file(vp8l_header(2, 3, false));
    // Byte 24 is the last header byte. Its top three bits are the version, and 0x20 sets it to 1.
    version[24] |= 0x20;
    const Bytes anim_flags = vp8x(0x02, 1, 1);
    const Bytes vp8l_chunk = chunk("VP8L", vp8l_header(1, 1, false));
    const Bytes anim6 = chunk("ANIM", Bytes(6, 0));
    struct Case { const char* what; Bytes file; DecodingError error; };
    // Cutting the file at 7 or 12 bytes leaves no whole RIFF header or first chunk header. At 23
    // bytes the 5-byte VP8L header is cut. At 29 bytes only 9 of VP8X's 10 payload bytes remain.
    // 0xC000 leaves a VP8 width of 0 once its scale bits are masked off.
    const Case cases[] = {
        {"7 bytes", Bytes(good.begin(), good.begin() + 7), DecodingError::IoError},
        {"not RIFF", not_riff, DecodingError::ChunkHeaderInvalid},
        {"not WEBP", not_webp, DecodingError::WebpSignatureInvalid},
        {"only the RIFF header", Bytes(good.begin(), good.begin() + 12), DecodingError::IoError},
        {"first chunk ALPH", riff({chunk("ALPH", Bytes(4, 0))}), DecodingError::ChunkHeaderInvalid},
        {"VP8L signature", bad_sig, DecodingError::LosslessSignatureInvalid},
        {"VP8L version", version, DecodingError::VersionNumberInvalid},
        {"VP8L header cut", Bytes(good.begin(), good.begin() + 23), DecodingError::IoError},
        {"VP8 not a key frame", riff({chunk("VP8 ", vp8_frame(10, 10, 1))}), DecodingError::UnsupportedFeature},
        {"VP8 start code", riff({chunk("VP8 ", [] { auto f = vp8_frame(10, 10); f[4] = 0; return f; }())}),
         DecodingError::Vp8MagicInvalid},
        {"VP8 zero width", riff({chunk("VP8 ", vp8_frame(0xC000, 10))}), DecodingError::InconsistentImageSizes},
        {"VP8X cut", [] { auto f = riff({chunk("VP8X", vp8x(0, 1, 1))}); f.resize(29); return f; }(),
         DecodingError::IoError},
        {"canvas 65536 x 65536", riff({chunk("VP8X", vp8x(0, 65536, 65536)), vp8l_chunk}), DecodingError::ImageTooLarge},
        {"still VP8X with neither bitstream", riff({chunk("VP8X", vp8x(0, 1, 1)), chunk("EXIF", Bytes(20, 1))}),
         DecodingError::ChunkMissing},
        {"still VP8X with both bitstreams",
         riff({chunk("VP8X", vp8x(0, 10, 10)), chunk("VP8 ", vp8_frame(10, 10)), chunk("VP8L", vp8l_header(10, 10, false))}),
         DecodingError::ChunkMissing},
        {"animation without ANIM", riff({chunk("VP8X", anim_flags), anmf(vp8l_chunk)}), DecodingError::ChunkMissing},
        {"animation without ANMF", riff({chunk("VP8X", anim_flags), anim6}), DecodingError::ChunkMissing},
        {"frames all start with unknown chunks",
         riff({chunk("VP8X", anim_flags), anim6, anmf(chunk("ABCD", Bytes(4, 0)))}), DecodingError::ChunkMissing},
        {"ANIM of 5 bytes", riff({chunk("VP8X", anim_flags), chunk("ANIM", Bytes(5, 0)), anmf(vp8l_chunk)}),
         DecodingError::InvalidChunkSize},
        {"ANMF of 20 bytes", riff({chunk("VP8X", anim_flags), anim6, chunk("ANMF", Bytes(20, 0))}),
         DecodingError::InvalidChunkSize},
    };
    // Each file must fail to construct, with exactly the listed variant.
    for (const Case& c : cases) {
        auto d = build(c.file);
        ASSERT_FALSE(d.has_value()) << c.what;
        EXPECT_EQ(d.error(), c.error) << c.what;
    }
}

TEST(WebpContainer, SimpleForms) {
    // Scale bits are masked off; the RIFF size is not compared with the input.
    for (std::uint32_t riff_size : {0u, 4u, 0xFFFFFFF0u}) {
        // 0xC000 and 0x4000 set scale bits that must be masked off, leaving 300 x 200.
        Bytes lossy = riff({chunk("VP8 ", vp8_frame(0xC000 | 300, 0x4000 | 200))});
        pictor_test::Bytes size;
        pictor_test::append_le32(size, riff_size);
        std::copy(size.begin(), size.end(), lossy.begin() + 4);
        auto d = build(lossy);
        ASSERT_TRUE(d.has_value()) << riff_size;
        EXPECT_EQ(d->width, 300u);
        EXPECT_EQ(d->height, 200u);
        EXPECT_FALSE(d->has_alpha);
        // The map holds the VP8 payload only, starting after the 12-byte RIFF header and 8-byte
        // chunk header.
        EXPECT_EQ(d->range(Kind::VP8), (ByteRange{20, 20 + 16}));
        EXPECT_FALSE(d->extended.has_value());
    }
    // 16384 is the largest width the 14-bit field holds, since it stores width − 1.
    auto max = build(lossless_file(vp8l_header(16384, 1, true)));
    ASSERT_TRUE(max.has_value());
    EXPECT_EQ(max->width, 16384u);
    EXPECT_EQ(max->height, 1u);
    EXPECT_TRUE(max->has_alpha);
    EXPECT_FALSE(build(lossless_file(vp8l_header(3, 3, false)))->has_alpha);
}

// The walk of an extended file: the first chunk of a kind wins the map, every whole metadata
// chunk is copied (repeats too), unknown chunks become retained blocks unless they run past
// the input, and a last chunk whose header is cut ends the walk quietly.
TEST(WebpContainer, ExtendedWalk) {
    const Bytes exif1 = {'E', 'x', 'i', 'f', 1};
    const Bytes exif2 = {'E', 'x', 'i', 'f', 2, 2};
    // VP8X flags 0x20, 0x10 and 0x08 are ICC, alpha and EXIF. A canvas of 16777216 is the largest
    // its 24-bit width − 1 field allows.
    Bytes file = riff({chunk("VP8X", vp8x(0x10 | 0x08 | 0x20, 16777216, 255)), chunk("ICCP", Bytes{1, 2, 3}),
                       chunk("EXIF", exif1), chunk("abcd", Bytes{9, 8, 7}), chunk("VP8L", vp8l_header(5, 5, false)),
                       chunk("EXIF", exif2), chunk("XMP ", Bytes{'<', 'x', '/', '>'})});
    Bytes cut = file;
    // The RIFF size is left as it was, so the cut header lies past the declared size as well as
    // the input.
    cut.insert(cut.end(), {'z', 'z', 'z', 'z', 0x10, 0});  // a header missing two size bytes
    Bytes overrun = file;
    const Bytes tail = {'e', 'f', 'g', 'h', 100, 0, 0, 0, 1, 2, 3};  // 100-byte payload, 3 present
    overrun.insert(overrun.end(), tail.begin(), tail.end());
    pictor_test::Bytes size;
    // The RIFF size is grown to cover the tail, so the walk reaches the overrunning chunk. The
    // chunk must then be dropped, not raise an error.
    pictor_test::append_le32(size, static_cast<std::uint32_t>(overrun.size() - 8));
    std::copy(size.begin(), size.end(), overrun.begin() + 4);
    for (const Bytes* f : {&file, &cut, &overrun}) {
        auto d = build(*f);
        ASSERT_TRUE(d.has_value()) << static_cast<int>(d.error());
        EXPECT_EQ(d->width, 16777216u);
        EXPECT_EQ(d->height, 255u);
        EXPECT_TRUE(d->has_alpha) << "the VP8X flag decides, not the bitstream";
        // ICCP, both EXIF chunks in file order, and XMP all count. The unknown chunk does not.
        ASSERT_EQ(d->metadata.size(), 4u);
        EXPECT_EQ(d->metadata[0], (pictor::types::MetadataItem{four("ICCP"), {1, 2, 3}}));
        EXPECT_EQ(d->metadata[1], (pictor::types::MetadataItem{four("EXIF"), exif1}));
        EXPECT_EQ(d->metadata[2], (pictor::types::MetadataItem{four("EXIF"), exif2}));
        EXPECT_EQ(d->metadata[3].key, four("XMP "));
        ASSERT_EQ(d->retained_chunks.size(), 1u);
        EXPECT_EQ(d->retained_chunks[0], (pictor::types::OpaqueBlock{four("abcd"), {9, 8, 7}, true}));
        // VP8X 20+10, ICCP at 30 (3 + pad), EXIF at 42.
        EXPECT_EQ(d->range(Kind::ICCP), (ByteRange{38, 41}));
        EXPECT_EQ(d->range(Kind::EXIF), (ByteRange{50, 55}));
        // Unknown kinds are kept only as retained blocks and never enter the range map.
        EXPECT_FALSE(d->range(WebPRiffChunk::from_fourcc({'a', 'b', 'c', 'd'})).has_value());
    }
}

// Animated files: background from ANIM (stored B, G, R, A), the first frame's header offset,
// frames counted by their first sub-chunk, and the first frame's image chunk in the map.
TEST(WebpContainer, AnimationChunks) {
    const Bytes frame = chunk("VP8L", vp8l_header(1, 1, true));
    // VP8X flags 0x12 are animation and alpha. The second frame starts with an unknown chunk and
    // is not counted, while the ALPH-first third frame is, which gives 2.
    const Bytes file = riff({chunk("VP8X", vp8x(0x12, 4, 4)), chunk("ANIM", Bytes{10, 20, 30, 40, 0, 0}), anmf(frame),
                             anmf(chunk("ABCD", Bytes(2, 0))), anmf(chunk("ALPH", Bytes(2, 0)))});
    auto d = build(file);
    ASSERT_TRUE(d.has_value()) << static_cast<int>(d.error());
    EXPECT_TRUE(d->is_animated());
    EXPECT_EQ(d->frame_count, 2u);
    EXPECT_EQ(d->extended->background, (std::array<std::uint8_t, 4>{30, 20, 10, 40}));
    // The first ANMF follows the 12-byte RIFF header, the VP8X chunk (8 + 10) and the ANIM chunk
    // (8 + 6), so it sits at 44. Its frame data begins 8 + 16 bytes later.
    const std::uint64_t first_anmf = 12 + 18 + 14;
    EXPECT_EQ(d->next_frame_offset, first_anmf);
    EXPECT_EQ(d->range(Kind::ANMF)->start, first_anmf + 8);
    EXPECT_EQ(d->range(Kind::VP8L), (ByteRange{first_anmf + 8 + 16 + 8, first_anmf + 8 + 16 + 8 + 5}));
    EXPECT_TRUE(d->has_alpha);
}
