// PNG chunk stream, header inspection (APNG frame counts included) and verification.
#include <gtest/gtest.h>

#include <string>

#include "pictor/codecs/png/crc.hpp"
#include "pictor/codecs/png/decode.hpp"
#include "pictor/codecs/png/inspect.hpp"
#include "png_test_writer.hpp"

namespace {

using namespace png_test;
namespace dec = pictor::codecs::png::decode;
namespace ins = pictor::codecs::png::inspect;
using pictor::codecs::error::CodecError;
using pictor::types::ImageMode;

// acTL payload: the frame count, then a play count of 0.
Bytes apng_actl(std::uint32_t frames) { return chunk("acTL", u32s({frames, 0})); }
// fcTL payload: sequence number, width, height, x and y offsets, then a 2-byte delay of 1/10 and
// zero dispose and blend bytes, 26 bytes in all.
Bytes apng_fctl(std::uint32_t seq, std::uint32_t w, std::uint32_t h, std::uint32_t x = 0, std::uint32_t y = 0) {
    Bytes p = u32s({seq, w, h, x, y});
    p.insert(p.end(), {0, 1, 0, 10, 0, 0});
    return chunk("fcTL", p);
}
// One filtered row of the 3 × 1 grey image: filter byte 0 and three zero samples, in a stored zlib
// block.
const Bytes kStoredIdat = chunk("IDAT", zlib_stored({0, 0, 0, 0}));

// A 3x1 8-bit grey header followed by the given chunks.
Bytes file_with(std::initializer_list<Bytes> chunks, std::uint8_t ct = 0, std::uint8_t depth = 8) {
    Bytes f = cat({signature(), ihdr(3, 1, depth, ct)});
    for (const auto& c : chunks) f.insert(f.end(), c.begin(), c.end());
    return f;
}

// Errors may be wrapped in offset context, so the kind and message are read from innermost(). The
// needed minimum is checked only when one is given.
void expect_error(const std::expected<pictor::types::ImageInfo, CodecError>& r, CodecError::Kind kind,
                  const std::string& message, std::optional<std::uint64_t> minimum = std::nullopt) {
    ASSERT_FALSE(r.has_value()) << message;
    const CodecError& e = r.error().innermost();
    EXPECT_EQ(e.kind(), kind) << r.error().debug_string();
    EXPECT_EQ(e.message(), message);
    if (minimum) {
        EXPECT_EQ(e.minimum(), *minimum);
    }
}

TEST(PngCrc, KnownValues) {
    EXPECT_EQ(pictor::codecs::png::crc::crc32({}), 0u);
    // 0xCBF43926 is the standard CRC-32 check value for "123456789".
    EXPECT_EQ(pictor::codecs::png::crc::crc32(str("123456789")), 0xCBF43926u);
    // The table-driven form agrees with the bitwise definition on lengths around its step.
    Bytes d;
    // Lengths 0 to 39 are compared against the bitwise png_test::crc32 reached through the
    // using-directive.
    for (int n = 0; n < 40; ++n) {
        EXPECT_EQ(pictor::codecs::png::crc::crc32(d), crc32(d)) << n;
        d.push_back(static_cast<std::uint8_t>(n * 97 + 13));
    }
    const Bytes iend = chunk("IEND", {});
    // Every IEND chunk ends with the same four CRC bytes, AE 42 60 82.
    EXPECT_EQ(Bytes(iend.end() - 4, iend.end()), (Bytes{0xAE, 0x42, 0x60, 0x82}));
}

TEST(PngInspect, SignatureAndHeader) {
    // Seven bytes are too few, and the reported minimum is the signature's 8.
    expect_error(ins::inspect(Bytes(7, 0x89)), CodecError::Kind::NeedMore, "truncated PNG signature", 8);
    expect_error(ins::inspect(Bytes(8, 0)), CodecError::Kind::Malformed, "invalid PNG signature");
    // Signature and IHDR take 8 + 25 = 33 bytes; the next chunk's length and type need 8 more,
    // hence 41.
    expect_error(ins::inspect(file_with({})), CodecError::Kind::NeedMore, "PNG ends immediately after its IHDR chunk",
                 41);
    Bytes bad_ihdr = file_with({kStoredIdat, kIend});
    // Byte 29 is 8 (signature) + 4 (length) + 4 (type) + 13 (payload), the first IHDR CRC byte.
    bad_ihdr[29] ^= 0xFF;  // IHDR CRC
    auto r = ins::inspect(bad_ihdr);
    ASSERT_FALSE(r.has_value());
    // The CRC error is wrapped as an At error at offset 8, where the IHDR chunk starts.
    EXPECT_EQ(r.error().kind(), CodecError::Kind::At);
    EXPECT_EQ(r.error().offset(), 8u);
    EXPECT_EQ(r.error().identity(), "png_chunk");
    EXPECT_EQ(r.error().inner().message(), "PNG chunk CRC mismatch");
    // The lenient iterator refuses it too.
    dec::Chunks lenient(bad_ihdr, 8, false);
    auto first = lenient.next();
    ASSERT_TRUE(first && !first->has_value());
    EXPECT_EQ(first->error().inner().message(), "PNG chunk CRC does not match");
    // After an error the iterator yields nothing more.
    EXPECT_FALSE(lenient.next().has_value());  // nothing after an error

    // A 13-byte first chunk whose type is IHDX, not IHDR.
    Bytes not_ihdr = cat({signature(), chunk("IHDX", Bytes(13, 0)), kIend});
    expect_error(ins::inspect(not_ihdr), CodecError::Kind::Malformed, "PNG must begin with a 13-byte IHDR chunk");
    expect_error(ins::inspect(cat({signature(), ihdr(0, 5, 8, 0), kIend})), CodecError::Kind::Malformed,
                 "PNG dimensions must be nonzero");
    // ihdr's sixth argument sets the filter method to 1.
    expect_error(ins::inspect(cat({signature(), ihdr(5, 5, 8, 0, 0, 1), kIend})), CodecError::Kind::Malformed,
                 "invalid PNG filter method");
}

TEST(PngInspect, PixelLimitAndModes) {
    // 178,956,970 = 17,895,697 x 10 passes; one more pixel (2 x 89,478,486 = 178,956,972 is
    // more) does not; 65536 x 65536 is formed in 64 bits.
    auto ok = ins::inspect(cat({signature(), ihdr(17895697, 10, 8, 0), kIend}));
    ASSERT_TRUE(ok.has_value());
    // 178,956,971 × 1 is one pixel over the limit. 65536 × 65536 is 2^32, which would wrap to 0 if
    // formed in 32 bits.
    for (auto [w, h] : {std::pair<std::uint32_t, std::uint32_t>{178956971, 1}, {65536, 65536}}) {
        expect_error(ins::inspect(cat({signature(), ihdr(w, h, 8, 0), kIend})), CodecError::Kind::Dimensions,
                     "PNG dimensions exceed Vellum's decompression-bomb limit");
    }
    struct Case {
        int ct, depth;
        std::optional<ImageMode> mode;
    };
    // Colour type 4 at depth 16 maps to Rgba8, types 2 and 0 at depth 16 to Rgb8 and L16, and 3 at
    // depth 4 to P8. Palette at 16 bits, RGB at 4 bits and colour type 5 are invalid.
    const Case cases[] = {{4, 16, ImageMode::Rgba8}, {2, 16, ImageMode::Rgb8}, {0, 1, ImageMode::L1},
                          {0, 16, ImageMode::L16},   {3, 4, ImageMode::P8},    {4, 8, ImageMode::La8},
                          {3, 16, std::nullopt},     {2, 4, std::nullopt},     {5, 8, std::nullopt}};
    for (const auto& c : cases) {
        auto r = ins::inspect(file_with({kStoredIdat, kIend}, static_cast<std::uint8_t>(c.ct), static_cast<std::uint8_t>(c.depth)));
        if (c.mode) {
            ASSERT_TRUE(r.has_value()) << c.ct << "/" << c.depth;
            EXPECT_EQ(r->mode, *c.mode);
            // bit_depth reports the file's depth, not the depth of the mapped mode.
            EXPECT_EQ(r->bit_depth, c.depth);
            EXPECT_EQ(r->format, pictor::types::ImageFormat::Png);
            EXPECT_EQ(r->frame_count, 1u);
            EXPECT_TRUE(r->complete);
            // Only colour types 4 and 6 carry an alpha channel.
            EXPECT_EQ(r->source.alpha.has_value(), c.ct == 4 || c.ct == 6);
        } else {
            expect_error(r, CodecError::Kind::Malformed, "invalid PNG color type and bit-depth combination");
        }
    }
}

TEST(PngInspect, AnimationFrameCounts) {
    struct Case {
        std::vector<Bytes> chunks;
        std::uint32_t frames;
    };
    // Frame counts up to 2^31 are kept, and 2^31 + 1 makes inspection report a single frame. A
    // 1-wide frame at x 2 fits inside the 3-wide image.
    const Case cases[] = {
        {{apng_actl(3), apng_fctl(0, 3, 1), kStoredIdat, kIend}, 3},  // IDAT is the first frame
        {{apng_actl(3), kStoredIdat, kIend}, 4},                  // IDAT is a default image outside the animation
        {{apng_actl(0), kStoredIdat, kIend}, 1},
        {{apng_actl(2147483649u), kStoredIdat, kIend}, 1},
        {{apng_actl(2147483648u), apng_fctl(0, 3, 1), kStoredIdat, kIend}, 2147483648u},
        {{apng_actl(3), apng_actl(5), kStoredIdat, kIend}, 1},  // a second acTL cancels the animation
        {{apng_actl(3), apng_actl(0), kStoredIdat, kIend}, 1},
        {{apng_actl(2), apng_fctl(0, 1, 1, 2, 0), kStoredIdat, kIend}, 2},
    };
    for (const auto& c : cases) {
        Bytes f = file_with({});
        for (const auto& ch : c.chunks) f.insert(f.end(), ch.begin(), ch.end());
        auto r = ins::inspect(f);
        ASSERT_TRUE(r.has_value()) << c.frames << ": " << r.error().debug_string();
        EXPECT_EQ(r->frame_count, c.frames);
        EXPECT_EQ(r->animated, c.frames > 1);
    }
    // The first fcTL carries sequence number 1 instead of 0.
    expect_error(ins::inspect(file_with({apng_actl(2), apng_fctl(1, 3, 1), kStoredIdat})), CodecError::Kind::Malformed,
                 "PNG animation frame sequence is invalid");
    // A 3-wide frame at x 1 would run past the 3-pixel width.
    expect_error(ins::inspect(file_with({apng_actl(2), apng_fctl(0, 3, 1, 1, 0), kStoredIdat})), CodecError::Kind::Malformed,
                 "PNG animation frame rectangle is invalid");
    // acTL needs 8 bytes; 7 are given.
    expect_error(ins::inspect(file_with({chunk("acTL", Bytes(7, 0)), kStoredIdat})), CodecError::Kind::Malformed,
                 "invalid PNG animation control chunk");
    // fcTL needs 26 bytes; 25 are given.
    expect_error(ins::inspect(file_with({chunk("fcTL", Bytes(25, 0)), kStoredIdat})), CodecError::Kind::Malformed,
                 "invalid PNG frame control chunk");
    std::uint32_t expected = 0xFFFFFFFFu;
    // The value matches what is expected, but the next expected number would pass 0xFFFFFFFF, so
    // it is refused.
    auto overflow = ins::consume_sequence(0xFFFFFFFFu, expected);
    ASSERT_FALSE(overflow.has_value());
    EXPECT_EQ(overflow.error().message(), "PNG animation sequence number overflows");
}

TEST(PngInspect, PaletteAndTransparency) {
    Bytes plte800(800);
    for (std::size_t i = 0; i < plte800.size(); ++i) plte800[i] = static_cast<std::uint8_t>(i);
    auto big = ins::inspect(file_with({chunk("PLTE", plte800), kStoredIdat, kIend}, 3, 8));
    ASSERT_TRUE(big.has_value());
    ASSERT_TRUE(big->palette.has_value());
    // Only the first 256 entries (768 bytes) of the 800-byte PLTE are kept.
    EXPECT_EQ(big->palette->rgb, Bytes(plte800.begin(), plte800.begin() + 768));
    EXPECT_FALSE(big->source.alpha.has_value());

    // 12 bytes of PLTE make 4 entries, and the 300 tRNS bytes are cut to those 4 alpha values.
    auto trns = ins::inspect(file_with({chunk("PLTE", Bytes(12, 1)), chunk("tRNS", Bytes(300, 5)), kStoredIdat}, 3, 8));
    ASSERT_TRUE(trns.has_value());
    EXPECT_EQ(trns->palette->alpha, Bytes(4, 5));
    EXPECT_EQ(trns->source.alpha, pictor::types::AlphaMode::Straight);

    // An empty tRNS adds no alpha values and marks no alpha.
    auto empty_trns = ins::inspect(file_with({chunk("PLTE", Bytes(12, 1)), chunk("tRNS", {}), kStoredIdat}, 3, 8));
    ASSERT_TRUE(empty_trns.has_value());
    EXPECT_FALSE(empty_trns->source.alpha.has_value());
    EXPECT_TRUE(empty_trns->palette->alpha.empty());

    // No PLTE: no palette. A file ending at a chunk boundary before any IDAT inspects.
    auto no_plte = ins::inspect(file_with({chunk("tEXt", Bytes{'a', 0, 'b'})}, 3, 8));
    ASSERT_TRUE(no_plte.has_value());
    EXPECT_FALSE(no_plte->palette.has_value());
    // tRNS of a non-palette image is not kept.
    auto grey = ins::inspect(file_with({chunk("tRNS", {0, 1}), kStoredIdat}));
    ASSERT_TRUE(grey.has_value());
    EXPECT_FALSE(grey->source.alpha.has_value());
}

TEST(PngChunks, CrcToleranceAndTruncation) {
    // chunk's third argument flips the CRC's low bit.
    const Bytes bad_idat = chunk("IDAT", zlib_stored({0, 0, 0, 0}), true);
    const Bytes good = file_with({kStoredIdat, chunk("tEXt", Bytes{'k', 0, 'v'}, true), kIend});
    // A wrong IDAT CRC passes inspection and the lenient walk, but not verification.
    const Bytes f = file_with({bad_idat, kIend});
    EXPECT_TRUE(ins::inspect(f).has_value());
    dec::Chunks lenient(f, 8, false);
    lenient.next();  // IHDR
    auto idat = lenient.next();
    ASSERT_TRUE(idat && idat->has_value());
    EXPECT_FALSE((*idat)->crc_matches);
    // The IDAT starts at 33, after the signature and the 25-byte IHDR.
    EXPECT_EQ((*idat)->offset, 33u);
    auto v = ins::verify(f);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error().offset(), 33u);
    EXPECT_EQ(v.error().inner().message(), "PNG chunk CRC does not match");
    // A bad tEXt CRC after the first IDAT is yielded; before it, it ends the walk.
    {
        // The file holds IHDR, IDAT, a tEXt with a bad CRC, then IEND, and all four are yielded as
        // values.
        dec::Chunks c(good, 8, false);
        int n = 0;
        while (auto item = c.next()) {
            ASSERT_TRUE(item->has_value());
            ++n;
        }
        EXPECT_EQ(n, 4);
    }
    {
        const Bytes early = file_with({chunk("tEXt", Bytes{'k', 0, 'v'}, true), kStoredIdat, kIend});
        // The walk starts at offset 33, directly at the bad tEXt that comes before any IDAT.
        dec::Chunks c(early, 33, false);
        auto item = c.next();
        ASSERT_TRUE(item && !item->has_value());
        EXPECT_EQ(item->error().inner().message(), "PNG chunk CRC does not match");
    }
    // Truncation inside each field of a chunk, with the input needed to go on.
    const Bytes whole = file_with({kStoredIdat, kIend});
    // p is where the IDAT starts, and n is its payload length.
    const std::uint64_t p = 33, n = kStoredIdat.size() - 12;
    struct Cut {
        std::uint64_t at;
        std::string message;
        std::uint64_t minimum;
    };
    // Each cut falls inside one field. The reported minimum is the offset where that field ends: p
    // + 4 for the length, p + 8 for the type, p + 8 + n for the payload and p + 12 + n for the
    // CRC.
    const Cut cuts[] = {{p + 2, "PNG chunk length is truncated", p + 4},
                        {p + 6, "PNG chunk type is truncated", p + 8},
                        {p + 8 + n - 1, "PNG chunk payload is truncated", p + 8 + n},
                        {p + 8 + n + 3, "PNG chunk CRC is truncated", p + 12 + n}};
    for (const auto& cut : cuts) {
        const Bytes part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut.at));
        // Starting the walk at p makes each error report the chunk's start offset.
        dec::Chunks c(part, p, false);
        auto item = c.next();
        ASSERT_TRUE(item && !item->has_value());
        EXPECT_EQ(item->error().offset(), p);
        EXPECT_EQ(item->error().inner().kind(), CodecError::Kind::NeedMore);
        EXPECT_EQ(item->error().inner().message(), cut.message);
        EXPECT_EQ(item->error().inner().minimum(), cut.minimum);
    }
}

TEST(PngVerify, Structure) {
    EXPECT_TRUE(ins::verify(file_with({kStoredIdat, kIend})).has_value());
    // A file with a tEXt but no IDAT fails verification.
    auto no_idat = ins::verify(file_with({chunk("tEXt", Bytes{'a', 0, 'b'}), kIend}));
    ASSERT_FALSE(no_idat.has_value());
    EXPECT_EQ(no_idat.error().message(), "PNG contains no image-data chunk");
    auto no_iend = ins::verify(file_with({kStoredIdat}));
    ASSERT_FALSE(no_iend.has_value());
    EXPECT_EQ(no_iend.error().message(), "PNG is missing its IEND chunk");
    // Bytes after IEND are not read.
    Bytes trailing = file_with({kStoredIdat, kIend});
    // Ten bytes after IEND do not make verification fail.
    trailing.insert(trailing.end(), 10, 0xEE);
    EXPECT_TRUE(ins::verify(trailing).has_value());
}

}  // namespace
