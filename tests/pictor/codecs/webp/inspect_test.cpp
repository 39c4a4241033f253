/*
 * Tests for the WebP inspector: RIFF WebP files are built by hand in memory, passed through
 * `inspect` or `inspect_format`, and each result is checked field by field or matched against the
 * whole expected `CodecError`, including its offset and identity. `put` writes little-endian
 * fields and raw bytes. `padded_chunk` and `riff_file` wrap payloads into chunks and a container.
 * `vp8_stream`, `vp8l`, `vp8x_chunk`, `anmf` and `anim` build the payloads. Expected offsets
 * follow from these sizes: the RIFF header takes 12 bytes, so the first chunk starts at 12. A VP8X
 * chunk takes 18 bytes, so the next chunk starts at 30.
 */
#include "pictor/codecs/webp/inspect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../format_fixtures.hpp"
#include "pictor/codecs/inspect.hpp"

using namespace pictor::codecs::webp::inspect;
using pictor::codecs::error::CodecError;
using pictor::codecs::inspect_format;
using pictor::types::AlphaMode;
using pictor::types::ImageFormat;
using pictor::types::ImageMode;
using pictor_test::fixture;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Writes the low `n` bytes of `v`, least significant first. For example, `put(b, 0x0102, 2)`
// appends 02 then 01. For `n` above 4 the shift reaches the width of the type.
void put(Bytes& b, std::uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Copies the characters with no terminator, so a fourCC such as "VP8 " yields exactly four bytes,
// trailing space included.
void put(Bytes& b, const std::string& s) {
    for (char c : s) b.push_back(static_cast<std::uint8_t>(c));
}
void put(Bytes& b, const Bytes& more) {
    for (std::uint8_t v : more) b.push_back(v);
}

// Builds a chunk: a fourCC, then a 32-bit size that counts only the payload, then the payload. A
// pad byte follows an odd payload. With `pad` false an odd payload ends the chunk one byte early,
// which the tests use to check that the pad byte itself is required.
Bytes padded_chunk(const std::string& kind, const Bytes& payload, bool pad = true) {
    Bytes b;
    put(b, kind);
    put(b, static_cast<std::uint32_t>(payload.size()), 4);
    put(b, payload);
    if (pad && payload.size() % 2) b.push_back(0);
    return b;
}

// The RIFF size counts "WEBP" plus every chunk, which is the file length minus the 8 bytes of
// "RIFF" and the size field.
Bytes riff_file(const std::vector<Bytes>& chunks) {
    Bytes body;
    put(body, "WEBP");
    for (const Bytes& c : chunks) put(body, c);
    Bytes b;
    put(b, "RIFF");
    put(b, static_cast<std::uint32_t>(body.size()), 4);
    put(b, body);
    return b;
}

// Builds a VP8 key-frame payload of 10 + `first_partition` bytes: a 3-byte frame tag with the
// partition size shifted left by 5 and bit 0 clear, the 3-byte start code, then 16-bit width and
// height. The zero bytes appended afterwards stand for the first partition.
Bytes vp8_stream(std::uint32_t w, std::uint32_t h, std::uint32_t first_partition = 0) {
    Bytes p;
    put(p, first_partition << 5, 3);  // key frame: bit 0 clear
    put(p, Bytes{0x9D, 0x01, 0x2A});
    put(p, w, 2);
    put(p, h, 2);
    for (std::uint32_t i = 0; i < first_partition; ++i) p.push_back(0);
    return p;
}

// Builds a 5-byte VP8L header: the 0x2F signature, then one 32-bit word with width-1 in bits 0-13,
// height-1 in bits 14-27, the alpha hint in bit 28 and zeros in bits 29-31. For example, `vp8l(7,
// 9, true)` packs 6 | 8<<14 | 1<<28.
Bytes vp8l(std::uint32_t w, std::uint32_t h, bool alpha) {
    Bytes p = {0x2F};
    put(p, (w - 1) | ((h - 1) << 14) | (alpha ? 1u << 28 : 0u), 4);
    return p;
}

// Builds a 10-byte VP8X payload: the flags byte, three zero bytes, then the canvas width-1 and
// height-1 as 24-bit fields. A 65536-pixel side therefore still fits, as 65535.
Bytes vp8x_chunk(std::uint8_t flags, std::uint32_t w, std::uint32_t h) {
    Bytes p = {flags, 0, 0, 0};
    put(p, w - 1, 3);
    put(p, h - 1, 3);
    return p;
}

// Builds an ANMF payload with a 16-byte header: the offsets as given, width-1, height-1, a
// duration of 100 and a zero flags byte. The frame's sub-chunks follow the header.
Bytes anmf(std::uint32_t x2, std::uint32_t y2, std::uint32_t w, std::uint32_t h, const std::vector<Bytes>& sub) {
    Bytes p;
    put(p, x2, 3);
    put(p, y2, 3);
    put(p, w - 1, 3);
    put(p, h - 1, 3);
    put(p, 100, 3);
    p.push_back(0);
    for (const Bytes& c : sub) put(p, c);
    return p;
}

// A 6-byte ANIM payload of zeros. The "short ANIM" case uses 5 bytes to get refused.
Bytes anim() {
    return Bytes{0, 0, 0, 0, 0, 0};
}

std::expected<pictor::types::ImageInfo, CodecError> run(const Bytes& b) {
    return inspect(b);
}

// Wraps an expected inner error with the offset of the chunk's fourCC and the "webp_chunk"
// identity, matching how the inspector reports chunk-level failures.
CodecError at_chunk(CodecError e, std::uint64_t offset) {
    return CodecError::at(std::move(e), offset, "webp_chunk");
}

}  // namespace

// Each fixture is 5x3. Rgba8 goes with a reported alpha source, and `animated` holds exactly when
// there is more than one frame.
TEST(WebPInspect, ToolMadeFiles) {
    struct Case { const char* file; ImageMode mode; std::uint32_t frames; bool alpha; };
    const Case cases[] = {
        {"lossy.webp", ImageMode::Rgb8, 1, false},
        {"lossless.webp", ImageMode::Rgb8, 1, false},
        {"alpha.webp", ImageMode::Rgba8, 1, true},
        {"anim.webp", ImageMode::Rgba8, 2, true},
    };
    for (const Case& c : cases) {
        auto info = inspect_format(fixture(c.file), ImageFormat::WebP);
        ASSERT_TRUE(info.has_value()) << c.file << ": " << info.error();
        EXPECT_EQ(info->width, 5u) << c.file;
        EXPECT_EQ(info->height, 3u) << c.file;
        EXPECT_EQ(info->mode, c.mode) << c.file;
        EXPECT_EQ(info->frame_count, c.frames) << c.file;
        EXPECT_EQ(info->animated, c.frames > 1) << c.file;
        EXPECT_EQ(info->source.alpha.has_value(), c.alpha) << c.file;
        EXPECT_EQ(info->bit_depth, 8);
        EXPECT_TRUE(info->complete);
    }
}

// The first 11 bytes fall one short of the 12-byte RIFF header. The `need_more` amount is the
// total length required, not the shortfall.
TEST(WebPInspect, HeaderAndSimpleFiles) {
    const Bytes good = riff_file({padded_chunk("VP8 ", vp8_stream(10000, 10000))});
    auto r11 = run(Bytes(good.begin(), good.begin() + 11));
    EXPECT_EQ(r11.error(), CodecError::at(CodecError::need_more("truncated WebP RIFF header", 12), 0, "webp_header"));
    const Bytes cut(good.begin(), good.begin() + 11);
    // Through `inspect_format` the same failure gains a codec prefix in its text, while its offset
    // and identity pass through unchanged.
    const auto refused = inspect_format(cut, ImageFormat::WebP);
    ASSERT_FALSE(refused.has_value());
    const auto& shown = refused.error();
    EXPECT_EQ(shown.to_string(), "malformed WebP image data: inspect: truncated WebP RIFF header");
    EXPECT_EQ(shown.offset, 0u);
    EXPECT_EQ(shown.identity, "webp_header");

    Bytes bad = good;
    // Byte 8 is the first letter of "WEBP", so only the form type is broken.
    bad[8] = 'X';
    EXPECT_EQ(run(bad).error(), CodecError::at(CodecError::malformed("invalid WebP signature"), 0, "webp_header"));

    // A 10000-square VP8 image (1e8 pixels) passes. The 16383-square case (about 2.68e8 pixels)
    // below is refused as a dimensions error.
    auto big = run(good);
    ASSERT_TRUE(big.has_value());
    EXPECT_EQ(big->width, 10000u);
    EXPECT_EQ(big->mode, ImageMode::Rgb8);

    // Every expected error sits at offset 12, the only chunk. For "chunk header cut", the 12-byte
    // container plus 4 bytes of fourCC needs 20 bytes for the 8-byte header. For "odd chunk
    // without pad", 12 + 8 + 5 payload bytes + 1 pad byte gives 26.
    struct Case { const char* name; Bytes file; std::optional<CodecError> error; };
    const Case cases[] = {
        {"16383 square", riff_file({padded_chunk("VP8 ", vp8_stream(16383, 16383))}),
         at_chunk(CodecError::dimensions("WebP dimensions exceed decoder limits"), 12)},
        {"zero width", riff_file({padded_chunk("VP8 ", vp8_stream(0, 4))}), at_chunk(CodecError::malformed("WebP dimensions must be nonzero"), 12)},
        {"short VP8", riff_file({padded_chunk("VP8 ", Bytes(9, 0))}), at_chunk(CodecError::malformed("truncated WebP VP8 header"), 12)},
        {"not a key frame", riff_file({padded_chunk("VP8 ", [] { auto p = vp8_stream(4, 4); p[0] |= 1; return p; }())}),
         at_chunk(CodecError::malformed("invalid WebP VP8 keyframe"), 12)},
        {"first partition past payload", riff_file({padded_chunk("VP8 ", [] { auto p = vp8_stream(4, 4, 3); p.pop_back(); return p; }())}),
         at_chunk(CodecError::malformed("truncated WebP VP8 first partition"), 12)},
        {"VP8L alpha", riff_file({padded_chunk("VP8L", vp8l(7, 9, true))}), std::nullopt},
        {"VP8L version", riff_file({padded_chunk("VP8L", [] { auto p = vp8l(7, 9, false); p[4] |= 0x20; return p; }())}),
         at_chunk(CodecError::malformed("invalid WebP VP8L version"), 12)},
        {"VP8L signature", riff_file({padded_chunk("VP8L", [] { auto p = vp8l(7, 9, false); p[0] = 0x2E; return p; }())}),
         at_chunk(CodecError::malformed("invalid WebP VP8L signature"), 12)},
        {"short VP8L", riff_file({padded_chunk("VP8L", Bytes{0x2F, 0, 0, 0})}),
         at_chunk(CodecError::malformed("truncated WebP VP8L header"), 12)},
        {"unknown image chunk", riff_file({padded_chunk("VP8Y", Bytes(10, 0))}),
         at_chunk(CodecError::malformed("WebP contains no recognized image header"), 12)},
        {"chunk header cut", [] { Bytes b = riff_file({}); put(b, "VP8 "); return b; }(),
         at_chunk(CodecError::need_more("truncated WebP chunk header", 20), 12)},
        {"odd chunk without pad", riff_file({padded_chunk("VP8L", vp8l(2, 2, false), false)}),
         at_chunk(CodecError::need_more("truncated WebP chunk payload", 26), 12)},
    };
    // Errors are compared whole, so the message, the needed length, the offset and the identity
    // must all agree.
    for (const Case& c : cases) {
        auto r = run(c.file);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name << ": " << r.error();
        } else {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
        }
    }
    // `cases[5]` is "VP8L alpha". The header's fields 6 and 8 come back as 7x9, and the alpha bit
    // alone makes the mode Rgba8 with straight alpha.
    auto alpha = run(cases[5].file);
    EXPECT_EQ(alpha->mode, ImageMode::Rgba8);
    EXPECT_EQ(alpha->width, 7u);
    EXPECT_EQ(alpha->height, 9u);
    EXPECT_EQ(alpha->source.alpha, AlphaMode::Straight);
}

// Offsets here are 30 for the chunk after VP8X and 44 for the first ANMF after a 14-byte ANIM
// chunk. "EXIF only" ends at 30 + 8 + 20 = 58 and needs one more 8-byte header. In "frames without
// ANIM", the ANMF chunk takes 8 + 16 + 18 = 42 bytes, ending at 72.
TEST(WebPInspect, ExtendedFiles) {
    const Bytes frame_vp8 = padded_chunk("VP8 ", vp8_stream(100, 50));
    const Bytes frame_vp8l = padded_chunk("VP8L", vp8l(100, 50, true));
    struct Case { const char* name; Bytes file; std::optional<CodecError> error; std::uint32_t frames; };
    // The 13380 by 13375 canvas is about 1.79e8 pixels and is refused, unlike the 1e8-pixel image
    // above. Successful cases all use a 100x50 canvas, which the loop checks.
    const Case cases[] = {
        {"still", riff_file({padded_chunk("VP8X", vp8x_chunk(0, 100, 50)), frame_vp8}), std::nullopt, 1},
        {"canvas over limit", riff_file({padded_chunk("VP8X", vp8x_chunk(0, 13380, 13375)), frame_vp8}),
         at_chunk(CodecError::dimensions("WebP dimensions exceed decoder limits"), 12), 0},
        {"canvas 65536 square", riff_file({padded_chunk("VP8X", vp8x_chunk(0, 65536, 65536)), frame_vp8}),
         at_chunk(CodecError::dimensions("WebP dimensions exceed decoder limits"), 12), 0},
        {"short VP8X", riff_file({padded_chunk("VP8X", Bytes(9, 0))}),
         at_chunk(CodecError::malformed("truncated WebP VP8X header"), 12), 0},
        {"narrower VP8", riff_file({padded_chunk("VP8X", vp8x_chunk(0, 101, 50)), frame_vp8}),
         at_chunk(CodecError::malformed("WebP VP8 dimensions disagree with the canvas"), 30), 0},
        {"narrower VP8L", riff_file({padded_chunk("VP8X", vp8x_chunk(0x10, 101, 50)), frame_vp8l}),
         at_chunk(CodecError::malformed("WebP VP8L dimensions disagree with the canvas"), 30), 0},
        {"bad inner VP8", riff_file({padded_chunk("VP8X", vp8x_chunk(0, 100, 50)), padded_chunk("VP8 ", Bytes(4, 0))}),
         at_chunk(CodecError::malformed("truncated WebP VP8 header"), 30), 0},
        {"EXIF only", riff_file({padded_chunk("VP8X", vp8x_chunk(0x08, 100, 50)), padded_chunk("EXIF", Bytes(20, 1))}),
         at_chunk(CodecError::need_more("extended WebP contains no image chunk", 58 + 8), 58), 0},
        {"three frames", riff_file({padded_chunk("VP8X", vp8x_chunk(0x12, 100, 50)), padded_chunk("ANIM", anim()),
                               padded_chunk("ANMF", anmf(0, 0, 100, 50, {frame_vp8})),
                               padded_chunk("ANMF", anmf(0, 0, 100, 50, {padded_chunk("ALPH", Bytes(3, 0)), frame_vp8})),
                               padded_chunk("ANMF", anmf(10, 5, 80, 40, {frame_vp8l}))}),
         std::nullopt, 3},
        {"frames without ANIM", riff_file({padded_chunk("VP8X", vp8x_chunk(0x02, 100, 50)), padded_chunk("ANMF", anmf(0, 0, 100, 50, {frame_vp8}))}),
         at_chunk(CodecError::need_more("animated WebP lacks animation control or frames", 72 + 8), 72), 0},
        {"short ANIM", riff_file({padded_chunk("VP8X", vp8x_chunk(0x02, 100, 50)), padded_chunk("ANIM", Bytes(5, 0))}),
         at_chunk(CodecError::malformed("invalid WebP animation control chunk"), 30), 0},
        {"frame outside canvas", riff_file({padded_chunk("VP8X", vp8x_chunk(0x02, 100, 50)), padded_chunk("ANIM", anim()),
                                       padded_chunk("ANMF", anmf(0, 0, 200, 50, {frame_vp8}))}),
         at_chunk(CodecError::malformed("WebP animation frame lies outside the canvas"), 44), 0},
        {"short frame header", riff_file({padded_chunk("VP8X", vp8x_chunk(0x02, 100, 50)), padded_chunk("ANIM", anim()),
                                     padded_chunk("ANMF", Bytes(15, 0))}),
         at_chunk(CodecError::malformed("truncated WebP animation-frame header"), 44), 0},
        {"frame sub-chunk cut", riff_file({padded_chunk("VP8X", vp8x_chunk(0x02, 100, 50)), padded_chunk("ANIM", anim()),
                                      padded_chunk("ANMF", anmf(0, 0, 100, 50, {Bytes{'V', 'P', '8'}}))}),
         at_chunk(CodecError::malformed("truncated WebP chunk header"), 0), 0},
        {"bad frame VP8L", riff_file({padded_chunk("VP8X", vp8x_chunk(0x02, 100, 50)), padded_chunk("ANIM", anim()),
                                 padded_chunk("ANMF", anmf(0, 0, 100, 50, {padded_chunk("VP8L", Bytes{0x2F, 0, 0, 0, 0x40})}))}),
         at_chunk(CodecError::malformed("invalid animated WebP VP8L header"), 44), 0},
    };
    // Only successful cases check frame count and size. A failing case's `frames` value is never
    // read.
    for (const Case& c : cases) {
        auto r = run(c.file);
        if (c.error) {
            ASSERT_FALSE(r.has_value()) << c.name;
            EXPECT_EQ(r.error(), *c.error) << c.name << ": " << r.error();
        } else {
            ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error();
            EXPECT_EQ(r->frame_count, c.frames) << c.name;
            EXPECT_EQ(r->animated, c.frames > 1) << c.name;
            EXPECT_EQ(r->width, 100u);
            EXPECT_EQ(r->height, 50u);
        }
    }
}

TEST(WebPInspect, BytesAfterTheContainerAreNotChunks) {
    // An extended file followed by stray bytes: the walk stops at the RIFF size, as the
    // decoder's does, so a tail too short for a chunk header, or one that looks like a
    // broken chunk, changes nothing.
    const Bytes still = riff_file({padded_chunk("VP8X", vp8x_chunk(0x10, 100, 50)),
                                   padded_chunk("VP8L", vp8l(100, 50, true))});
    const Bytes animated = riff_file({padded_chunk("VP8X", vp8x_chunk(0x12, 100, 50)), padded_chunk("ANIM", anim()),
                                      padded_chunk("ANMF", anmf(0, 0, 100, 50, {padded_chunk("VP8L", vp8l(100, 50, true))})),
                                      padded_chunk("ANMF", anmf(0, 0, 100, 50, {padded_chunk("VP8L", vp8l(100, 50, true))}))});
    // A chunk header declaring 0xFFFFFFF0 bytes with no payload after it, to check that a tail
    // shaped like a chunk is still not read.
    Bytes bogus_chunk;
    put(bogus_chunk, "VP8 ");
    put(bogus_chunk, 0xFFFFFFF0u, 4);
    // Tails of 1, 3, 6, 7 and 16 bytes, a lone header, and a 12-byte ANMF chunk. `riff_file` set
    // the RIFF size before any tail is appended, so none of them lies inside the container.
    const std::vector<Bytes> tails = {Bytes{1}, Bytes{1, 2, 3}, Bytes{1, 2, 3, 4, 5, 6}, Bytes(7, 0), Bytes(16, 0),
                                      bogus_chunk, padded_chunk("ANMF", Bytes(3, 0))};
    for (const Bytes* file : {&still, &animated}) {
        auto alone = run(*file);
        ASSERT_TRUE(alone) << alone.error();
        for (const Bytes& tail : tails) {
            Bytes with_tail = *file;
            put(with_tail, tail);
            auto r = run(with_tail);
            // Each tailed file must report the same mode and frame count as the file alone.
            ASSERT_TRUE(r) << tail.size() << " bytes: " << r.error();
            EXPECT_EQ(r->mode, ImageMode::Rgba8);
            EXPECT_EQ(r->frame_count, alone->frame_count) << tail.size() << " bytes";
        }
    }
    // The RIFF size is the container's end: an image chunk beyond it is not the file's.
    Bytes short_riff = still;
    // The size covers "WEBP" plus the 18-byte VP8X chunk, so the VP8L chunk still in the bytes
    // lies after the container's declared end.
    const std::uint32_t vp8x_only = 4 + 18;
    // Rewrites bytes 4-7, the little-endian RIFF size field.
    for (int i = 0; i < 4; ++i) short_riff[4 + i] = static_cast<std::uint8_t>(vp8x_only >> (8 * i));
    auto r = run(short_riff);
    ASSERT_FALSE(r);
    // Only the innermost message is checked, not the offset or wrapping.
    EXPECT_EQ(r.error().innermost().message(), "extended WebP contains no image chunk");
}

TEST(WebPInspect, ChunksTheDecoderOnlyCopiesMayRunPastTheEnd) {
    // A profile, EXIF, XMP or unknown chunk whose length runs past the end of the file is
    // read as absent, as the decoder reads it, and the file reports what its twin without
    // the chunk reports. A chunk the pixels need, a cut that hides the image, or a pad byte
    // alone missing still refuse the file.
    const Bytes vp8x = padded_chunk("VP8X", vp8x_chunk(0x10 | 0x20 | 0x08 | 0x04, 100, 50));
    const Bytes image = padded_chunk("VP8L", vp8l(100, 50, true));
    const Bytes frame = padded_chunk("ANMF", anmf(0, 0, 100, 50, {image}));
    // Only 6 payload bytes follow the header, so every size tried below, from 7 upward, runs past
    // the end of the file.
    const auto past_end = [](const std::string& kind, std::uint32_t size) {
        Bytes c;
        put(c, kind);
        put(c, size, 4);
        put(c, Bytes(6, 0x41));  // what the file holds of the payload
        return c;
    };
    // The file with `tail` appended, its RIFF size counting the tail.
    const auto appended = [](Bytes file, const Bytes& tail) {
        put(file, tail);
        for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<std::uint8_t>((file.size() - 8) >> (8 * i));
        return file;
    };
    const Bytes still = riff_file({vp8x, image});
    const Bytes animated = riff_file({padded_chunk("VP8X", vp8x_chunk(0x12, 100, 50)), padded_chunk("ANIM", anim()),
                                      frame, frame});
    for (const Bytes* twin : {&still, &animated}) {
        const auto want = run(*twin);
        ASSERT_TRUE(want) << want.error();
        // "ABCD" is an unknown kind. "iccp" differs from "ICCP" only in case.
        for (const char* kind : {"ICCP", "EXIF", "XMP ", "ABCD", "iccp"}) {
            // Size 7 is one byte beyond what is present, and 0xFFFFFFFF is the largest value the
            // 32-bit field holds.
            for (std::uint32_t size : {7u, 8u, 1000u, 0xFFFFFFFFu}) {
                const auto r = run(appended(*twin, past_end(kind, size)));
                ASSERT_TRUE(r) << kind << " " << size << ": " << r.error();
                EXPECT_EQ(r->frame_count, want->frame_count) << kind << " " << size;
                EXPECT_EQ(r->mode, want->mode);
                EXPECT_EQ(r->width, want->width);
            }
        }
    }

    // The 7-byte EXIF payload is all present and only its pad byte is missing. It is still
    // refused, needing end + 8 + 7 + 1 = end + 16 bytes.
    const Bytes odd_without_pad = appended(still, padded_chunk("EXIF", Bytes(7, 1), false));
    const Bytes alpha_past_end = appended(still, past_end("ALPH", 1000));
    const Bytes anim_past_end = appended(animated, past_end("ANMF", 1000));
    const Bytes image_past_end = appended(riff_file({vp8x}), past_end("VP8L", 1000));
    // The EXIF chunk claims 1000 bytes, so its length swallows the complete VP8L chunk written
    // after it. The image is never reached, and the walk asks for another header at 30 + 8.
    Bytes hiding = past_end("EXIF", 1000);
    put(hiding, image);
    const Bytes exif_hides_image = appended(riff_file({vp8x}), hiding);
    // 12 bytes of RIFF header plus the 18-byte VP8X chunk gives 30.
    const std::uint64_t after_vp8x = 12 + vp8x.size();
    const std::uint64_t end_of_still = still.size();
    // `file` is a reference. The named buffers above outlive the array, so each reference stays
    // valid through the loop.
    struct Refused { const char* name; const Bytes& file; CodecError error; };
    const Refused refused[] = {
        {"odd EXIF without its pad byte", odd_without_pad,
         at_chunk(CodecError::need_more("truncated WebP chunk payload", end_of_still + 16), end_of_still)},
        {"ALPH past the end", alpha_past_end,
         at_chunk(CodecError::need_more("truncated WebP chunk payload", end_of_still + 1008), end_of_still)},
        {"ANMF past the end", anim_past_end,
         at_chunk(CodecError::need_more("truncated WebP chunk payload", animated.size() + 1008), animated.size())},
        {"image past the end", image_past_end,
         at_chunk(CodecError::need_more("truncated WebP chunk payload", after_vp8x + 1008), after_vp8x)},
        {"EXIF past the end before the image", exif_hides_image,
         at_chunk(CodecError::need_more("extended WebP contains no image chunk", after_vp8x + 8), after_vp8x)},
    };
    // Each refused file must fail with the full expected error, offset and needed length included.
    for (const Refused& c : refused) {
        const auto r = run(c.file);
        ASSERT_FALSE(r) << c.name;
        EXPECT_EQ(r.error(), c.error) << c.name << ": " << r.error();
    }
}
