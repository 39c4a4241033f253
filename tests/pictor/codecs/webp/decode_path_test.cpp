// The WebP decode path: pixel layout and metadata of the result, the error mapping with its
// locations, the pixel limit, verification, the work units, the lossy and animated fixtures, and
// damaged files through the whole decode road.
#include "pictor/codecs/webp/decode.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "pictor/codecs/inspect.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"
#include "pictor/decode.hpp"
#include "pictor/recycled_blocks.hpp"
#include "tests/pictor/format_fixtures.hpp"
#include "argb_pixels.hpp"
#include "webp_test_writer.hpp"
#include "webp_tools.hpp"

using pictor::codecs::error::CodecError;
using pictor::codecs::webp::decode::decode;
using pictor::codecs::webp::decode::verify;
using pictor::types::CodecStage;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor::types::UnsupportedReason;
using namespace webp_test;

namespace {

using webp_test::argb;

// A w x h stream of literal pixels with the given header alpha bit.
Bytes stream(std::uint32_t w, std::uint32_t h, const std::vector<std::uint32_t>& px, bool alpha_bit) {
    BitWriter bw;
    write_header(bw, w, h, alpha_bit);
    bw.put(0, 1);
    write_image(bw, literals(px), true);
    return bw.bytes();
}

const std::vector<std::uint32_t> kPixels = {argb(0, 1, 2, 3), argb(17, 4, 5, 6), argb(255, 7, 8, 9),
                                            argb(128, 10, 11, 12)};

CodecError located(CodecError inner, std::uint64_t offset) {
    return CodecError::at(std::move(inner), offset, "webp_bitstream");
}

}  // namespace

// The VP8X alpha flag decides the layout, whatever the bitstream's own alpha bit says.
TEST(WebpDecodePath, LayoutFollowsTheContainer) {
    struct Case { const char* what; Bytes file; ImageMode mode; };
    const Case cases[] = {
        {"simple, alpha bit set", lossless_file(stream(2, 2, kPixels, true)), ImageMode::Rgba8},
        {"simple, alpha bit clear", lossless_file(stream(2, 2, kPixels, false)), ImageMode::Rgb8},
        {"VP8X alpha over a clear alpha bit",
         riff({chunk("VP8X", vp8x(0x10, 2, 2)), chunk("VP8L", stream(2, 2, kPixels, false))}), ImageMode::Rgba8},
        {"VP8X opaque over a set alpha bit",
         riff({chunk("VP8X", vp8x(0, 2, 2)), chunk("VP8L", stream(2, 2, kPixels, true))}), ImageMode::Rgb8},
    };
    for (const Case& c : cases) {
        auto r = decode(c.file, nullptr);
        ASSERT_TRUE(r.has_value()) << c.what << ": " << r.error();
        EXPECT_EQ(r->width, 2u);
        EXPECT_EQ(r->height, 2u);
        EXPECT_EQ(r->mode, c.mode) << c.what;
        EXPECT_EQ(r->color_type, pictor::types::color_type_for(c.mode)) << c.what;
        Bytes want;
        for (std::uint32_t p : kPixels) {
            want.insert(want.end(), {static_cast<std::uint8_t>(p >> 16), static_cast<std::uint8_t>(p >> 8),
                                     static_cast<std::uint8_t>(p)});
            if (c.mode == ImageMode::Rgba8) want.push_back(static_cast<std::uint8_t>(p >> 24));
        }
        EXPECT_EQ(r->pixels, want) << c.what;
        EXPECT_EQ(r->source.alpha.has_value(), c.mode == ImageMode::Rgba8) << c.what;
        EXPECT_TRUE(r->validate().has_value()) << c.what;
    }
}

TEST(WebpDecodePath, MetadataAndRetainedChunksComeBack) {
    const Bytes file = riff({chunk("VP8X", vp8x(0x2C, 2, 2)), chunk("ICCP", Bytes{1, 2}), chunk("VP8L", stream(2, 2, kPixels, false)),
                             chunk("EXIF", Bytes{'I', 'I', 42, 0, 8}), chunk("XMP ", Bytes{'<', '/', '>'}),
                             chunk("ZZZZ", Bytes{5})});
    auto r = decode(file, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error();
    ASSERT_EQ(r->metadata.size(), 3u);
    EXPECT_EQ(std::string(r->metadata[0].key.begin(), r->metadata[0].key.end()), "ICCP");
    EXPECT_EQ(r->metadata[1].value, (Bytes{'I', 'I', 42, 0, 8}));
    EXPECT_EQ(std::string(r->metadata[2].key.begin(), r->metadata[2].key.end()), "XMP ");
    ASSERT_EQ(r->opaque_blocks.size(), 1u);
    EXPECT_EQ(r->opaque_blocks[0], (pictor::types::OpaqueBlock{{'Z', 'Z', 'Z', 'Z'}, {5}, true}));
}

// Every failure reads "WebP decoder failure: {variant}"; a short read asks for one byte more
// than the input; errors of the bitstream sit at the VP8L payload, those of the container
// carry no location.
TEST(WebpDecodePath, ErrorMapping) {
    const Bytes good = lossless_file(stream(2, 2, kPixels, false));
    Bytes bad_code = good;
    bad_code[25] = 0xFF;  // first bits after the header: transforms and codes go wrong
    Bytes cut_pixels = lossless_file(stream(2, 2, kPixels, false));
    cut_pixels.resize(cut_pixels.size() - 4);
    const Bytes other_size = riff({chunk("VP8X", vp8x(0, 3, 2)), chunk("ICCP", Bytes(3, 0)), chunk("VP8L", stream(2, 2, kPixels, false))});
    struct Case { const char* what; Bytes file; CodecError want; };
    const Case cases[] = {
        {"5 bytes", Bytes(good.begin(), good.begin() + 5), CodecError::need_more("WebP decoder failure: IoError", 6)},
        {"cut in the VP8L header", Bytes(good.begin(), good.begin() + 22),
         CodecError::need_more("WebP decoder failure: IoError", 23)},
        {"not RIFF", Bytes(12, 'x'), CodecError::malformed("WebP decoder failure: ChunkHeaderInvalid")},
        {"stream size differs from the canvas", other_size,
         located(CodecError::malformed("WebP decoder failure: InconsistentImageSizes"), 50)},
        {"cut inside the pixels", cut_pixels, located(CodecError::malformed("WebP decoder failure: BitStreamError"), 20)},
    };
    for (const Case& c : cases) {
        auto r = decode(c.file, nullptr);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), c.want) << c.what << ": " << r.error();
    }
    auto r = decode(bad_code, nullptr);
    ASSERT_FALSE(r.has_value());
    ASSERT_TRUE(r.error().is_at());
    EXPECT_EQ(r.error().identity(), "webp_bitstream");
    EXPECT_EQ(r.error().offset(), 20u);
    EXPECT_EQ(r.error().inner().message().rfind("WebP decoder failure: ", 0), 0u);

    // Through the whole decode road: context, format, stage and the location.
    auto pub = pictor::decode(other_size);
    ASSERT_FALSE(pub.has_value());
    EXPECT_EQ(pub.error(), ImageError::malformed(ImageFormat::WebP, "decode: WebP decoder failure: InconsistentImageSizes",
                                                 CodecStage::StillDecode, 50, "webp_bitstream"))
        << pub.error();
}

// The pixel limit holds before the output exists, even though the container alone allows
// canvases up to 2^32 - 1 pixels.
TEST(WebpDecodePath, PixelLimit) {
    BitWriter bw;
    write_header(bw, 13380, 13375, false);
    const Bytes file = riff({chunk("VP8X", vp8x(0, 13380, 13375)), chunk("VP8L", bw.bytes())});
    auto r = pictor::decode(file);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), ImageError::malformed(ImageFormat::WebP, "decode: WebP decoder failure: ImageTooLarge",
                                               CodecStage::StillDecode));
    // Just under the limit the decode goes on to the (missing) pixels.
    BitWriter ok;
    write_header(ok, 13380, 13374, false);
    auto under = decode(riff({chunk("VP8X", vp8x(0, 13380, 13374)), chunk("VP8L", ok.bytes())}), nullptr);
    ASSERT_FALSE(under.has_value());
    EXPECT_EQ(under.error(), located(CodecError::malformed("WebP decoder failure: BitStreamError"), 38));
}

TEST(WebpDecodePath, ConsumedLengthAndTrailingInput) {
    Bytes file = lossless_file(stream(2, 2, kPixels, false));
    const std::uint64_t riff_end = pictor_test::read_le32(file, 4) + 8;
    file.insert(file.end(), 100, 0xEE);
    auto r = pictor::decode(file);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->consumed, riff_end);
    ASSERT_EQ(r->diagnostics.size(), 1u);
    EXPECT_EQ(r->diagnostics[0].offset, riff_end);
    EXPECT_EQ(r->diagnostics[0].identity, "trailing_input");
}

// Verification builds the container only: a broken bitstream passes, a broken container
// fails with the decoder's wording.
TEST(WebpDecodePath, VerifyStopsAtTheContainer) {
    Bytes file = lossless_file(stream(2, 2, kPixels, false));
    for (std::size_t i = 25; i < file.size(); ++i) file[i] = 0xFF;
    EXPECT_FALSE(decode(file, nullptr).has_value());
    EXPECT_TRUE(verify(file).has_value());
    EXPECT_TRUE(pictor::codecs::verify_format(file, ImageFormat::WebP).has_value());
    file[20] = 0x00;
    auto v = pictor::codecs::verify_format(file, ImageFormat::WebP);
    ASSERT_FALSE(v.has_value());
    EXPECT_EQ(v.error(), ImageError::malformed(ImageFormat::WebP, "verify: WebP decoder failure: LosslessSignatureInvalid",
                                               CodecStage::Verification));
    auto cut = pictor::codecs::verify_format(Bytes(file.begin(), file.begin() + 10), ImageFormat::WebP);
    ASSERT_FALSE(cut.has_value());
    EXPECT_EQ(cut.error(), ImageError::malformed(ImageFormat::WebP, "verify: WebP decoder failure: IoError",
                                                 CodecStage::Verification));
}

// The dispatch spends two units and the decode path two more: four succeed, three do not.
TEST(WebpDecodePath, WorkUnits) {
    const Bytes file = lossless_file(stream(2, 2, kPixels, false));
    EXPECT_TRUE(pictor::decode_selected_after_policy_checks(file, ImageFormat::WebP, 4).has_value());
    auto short_one = pictor::decode_selected_after_policy_checks(file, ImageFormat::WebP, 3);
    ASSERT_FALSE(short_one.has_value());
    EXPECT_EQ(short_one.error().kind, ImageError::Kind::LimitExceeded);
}

// Lossy images, their alpha planes and animations are not decoded yet: they answer the
// not-available error (the tool-made fixtures of each kind).
// The tool-made lossy, lossy-with-alpha and animated fixtures decode through the framework;
// the lossy ones to what dwebp makes of them, the animation to its first (full-canvas,
// opaque, non-blending) frame.
TEST(WebpDecodePath, LossyAndAnimatedFixturesDecode) {
    struct Case { const char* file; ImageMode mode; };
    const Case cases[] = {{"lossy.webp", ImageMode::Rgb8}, {"alpha.webp", ImageMode::Rgba8}, {"anim.webp", ImageMode::Rgba8}};
    for (const Case& c : cases) {
        const Bytes file = pictor_test::fixture(c.file);
        auto r = pictor::decode(file);
        ASSERT_TRUE(r.has_value()) << c.file;
        EXPECT_EQ(r->image.mode, c.mode) << c.file;
        EXPECT_EQ(r->image.width, 5u) << c.file;
        EXPECT_EQ(r->image.height, 3u) << c.file;
    }
    if (!have_webp_tools()) GTEST_SKIP() << "dwebp is not installed";
    for (const char* name : {"lossy.webp", "alpha.webp"}) {
        const Bytes file = pictor_test::fixture(name);
        EXPECT_EQ(our_rgba(file), dwebp_rgba(file)) << name;
    }
}

// Every truncation and many byte changes of lossless files through the whole decode road:
// nothing crashes, and what decodes is a valid image of the container's size.
TEST(WebpDecodePath, DamagedFilesNeverCrash) {
    std::vector<std::uint32_t> px;
    for (std::uint32_t i = 0; i < 12 * 9; ++i) px.push_back(argb(255 - i, i * 3, i * 5, i * 7));
    std::vector<Token> tokens = literals(px);
    tokens[40] = copy(20, 2);
    tokens.resize(tokens.size() - 19);
    BitWriter bw;
    write_header(bw, 12, 9, true);
    bw.put(1, 1);
    bw.put(2, 2);  // subtract green
    bw.put(0, 1);
    write_image(bw, tokens, true, 3);
    const std::vector<Bytes> files = {lossless_file(bw.bytes()), pictor_test::fixture("lossless.webp")};
    std::mt19937 rng(9);
    for (const Bytes& whole : files) {
        ASSERT_TRUE(pictor::decode(whole).has_value());
        auto check = [&](const Bytes& b) {
            auto r = pictor::decode(b);
            if (r) {
                EXPECT_TRUE(r->image.validate().has_value());
            }
        };
        for (std::size_t n = 0; n < whole.size(); ++n) check(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n)));
        for (std::size_t i = 12; i < whole.size(); ++i) {
            for (int bit = 0; bit < 8; ++bit) {
                Bytes b = whole;
                b[i] ^= static_cast<std::uint8_t>(1 << bit);
                check(b);
            }
        }
        for (int k = 0; k < 300; ++k) {
            Bytes b = whole;
            for (int m = 0; m < 4; ++m) b[12 + rng() % (b.size() - 12)] = static_cast<std::uint8_t>(rng());
            check(b);
        }
    }
}

// An opaque result is the full decode with alpha dropped, for every stream: here a stream
// without the alpha bit codes alpha 7 for P; the copy of P re-enters the cache with its own
// alpha, so the cache reference to Q's slot still finds Q. (Putting the copy into the cache
// as alpha 255 would land on Q's slot and turn pixel 3 into P's colour.)
TEST(WebpDecodePath, OpaqueResultIsTheFullDecodeWithoutAlpha) {
    const unsigned bits = 1;
    using pictor::codecs::webp::native::lossless::cache_slot;
    std::uint32_t p = 0, q = 0;
    for (std::uint32_t v = 0x07010203; p == 0; v += 0x010305) {
        const std::uint32_t cand_p = (v & 0x00FFFFFF) | 0x07000000;
        for (std::uint32_t u = 0xFF102030; u < 0xFF102130; ++u) {
            if (cache_slot(u, bits) == cache_slot(cand_p | 0xFF000000u, bits) &&
                cache_slot(u, bits) != cache_slot(cand_p, bits)) {
                p = cand_p;
                q = u;
                break;
            }
        }
    }
    BitWriter bw;
    write_header(bw, 2, 2, false);
    bw.put(0, 1);
    write_image(bw, {lit(p), lit(q), copy(1, 120 + 2), cache_ref(cache_slot(q, bits))}, true, bits);
    auto rgb = decode(lossless_file(bw.bytes()), nullptr);
    auto rgba = decode(riff({chunk("VP8X", vp8x(0x10, 2, 2)), chunk("VP8L", bw.bytes())}), nullptr);
    ASSERT_TRUE(rgb.has_value() && rgba.has_value());
    ASSERT_EQ(rgb->mode, ImageMode::Rgb8);
    Bytes dropped;
    for (std::size_t i = 0; i < rgba->pixels.size(); i += 4) {
        dropped.insert(dropped.end(), rgba->pixels.begin() + static_cast<std::ptrdiff_t>(i),
                       rgba->pixels.begin() + static_cast<std::ptrdiff_t>(i + 3));
    }
    EXPECT_EQ(rgb->pixels, dropped);
    EXPECT_EQ(rgba->pixels[15], 0xFF);  // pixel 3 is Q
    EXPECT_EQ(rgba->pixels[12], static_cast<std::uint8_t>(q >> 16));
}

// A lossy file cut inside its last (here only) token partition ends early: reported as a
// cut anywhere else in the payload is, asking for more input, at the VP8 payload.
TEST(WebpDecodePath, LossyFileCutInItsTokenPartition) {
    const Bytes whole = pictor_test::fixture("lossy.webp");
    // RIFF and chunk headers (20 bytes), the 10-byte frame header, the 14-byte first partition.
    ASSERT_EQ(whole.size(), 88u);
    for (std::size_t cut : {50u, 64u, 80u}) {
        const Bytes file(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
        auto r = decode(file, nullptr);
        ASSERT_FALSE(r.has_value()) << cut;
        EXPECT_EQ(r.error(), located(CodecError::need_more("WebP decoder failure: IoError", cut + 1), 20)) << cut;
    }
    // The same bytes in a file whose chunk sizes say they are whole are a damaged stream.
    Bytes damaged(whole.begin(), whole.begin() + 64);
    const auto put32 = [&](std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) damaged[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    put32(4, 64 - 8);
    put32(16, 64 - 20);
    auto r = decode(damaged, nullptr);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), located(CodecError::malformed("WebP decoder failure: BitStreamError"), 20));
}

// Small files that claim far more pixels than their bytes hold (fuzzing finds: a cut lossy
// chunk declaring a 13605 x 12708 frame, a 2309 x 65535 canvas around a 5 x 3 frame, a whole
// chunk of that frame whose partition table points past it; made here: a 2048 x 2048 canvas
// with alpha around the 5 x 3 frame of the lossy fixture, and that frame claiming 2048 x 2048
// pixels and a first partition longer than the payload). Inspection
// refuses them at once; the decode entry must end in the errors a full decode ends in, found
// from the headers: no pixel array of the claimed size is made (one would be left on the
// shelf of recycled blocks, which keeps released arrays of up to 256 MiB).
TEST(WebpDecodePath, SmallFilesClaimingLargeImagesAreRefusedFromTheirHeaders) {
    const auto regression = [](const char* name) {
        return pictor_test::read_file(std::string(VELLUM_TEST_DATA) + "/fuzz-regressions/" + name);
    };
    const Bytes lossy = pictor_test::fixture("lossy.webp");
    const Bytes frame(lossy.begin() + 20, lossy.end());
    const Bytes wide_canvas = riff({chunk("VP8X", vp8x(0x10, 2048, 2048)), chunk("VP8 ", frame)});
    // The frame header says 2048 x 2048 and a first partition longer than the payload.
    Bytes long_partition = frame;
    const std::uint32_t tag = (long_partition[0] & 0x1Fu) | (0x7FFFFu << 5);
    for (int i = 0; i < 3; ++i) long_partition[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(tag >> (8 * i));
    long_partition[6] = 0x00, long_partition[7] = 0x08, long_partition[8] = 0x00, long_partition[9] = 0x08;
    const Bytes long_first_partition = riff({chunk("VP8 ", long_partition)});
    struct Case { const char* what; Bytes file; CodecError want; };
    const Case cases[] = {
        {"cut chunk", regression("webp-vp8-chunk-past-input.webp"),
         located(CodecError::need_more("WebP decoder failure: IoError", 337), 20)},
        {"large canvas", regression("webp-canvas-disagrees-with-frame.webp"),
         located(CodecError::malformed("WebP decoder failure: InconsistentImageSizes"), 62)},
        {"canvas of 16 MiB", wide_canvas, located(CodecError::malformed("WebP decoder failure: InconsistentImageSizes"), 38)},
        {"token partitions past the payload", regression("webp-vp8-partitions-past-payload.webp"),
         located(CodecError::need_more("WebP decoder failure: IoError", 734), 20)},
        {"first partition past the payload", long_first_partition,
         located(CodecError::need_more("WebP decoder failure: IoError", long_first_partition.size() + 1), 20)},
    };
    for (const Case& c : cases) {
        ASSERT_GT(c.file.size(), 30u) << c.what;
        pictor::recycled_blocks::release_all();
        auto r = decode(c.file, nullptr);
        ASSERT_FALSE(r.has_value()) << c.what;
        EXPECT_EQ(r.error(), c.want) << c.what << ": " << r.error();
        EXPECT_EQ(pictor::recycled_blocks::kept().bytes, 0u) << c.what;
        // The front end that detects the format gives the same error, with its context.
        auto pub = pictor::decode(c.file);
        ASSERT_FALSE(pub.has_value()) << c.what;
        EXPECT_NE(pub.error().to_string().find(c.want.inner().message()), std::string::npos) << pub.error();
        EXPECT_EQ(pictor::recycled_blocks::kept().bytes, 0u) << c.what;
    }
}
