// The lenient PNG decoder: diagnostics, retained chunks, APNG default images, truncated
// files and compressed metadata.
#include <gtest/gtest.h>

#include <string>

#include "../compression/deflate_bits.hpp"
#include "pictor/codecs/png/decode.hpp"
#include "png_test_writer.hpp"

namespace {

using namespace png_test;
namespace dec = pictor::codecs::png::decode;
using pictor::codecs::error::CodecError;
using pictor::codecs::error::DecodeDiagnostic;
using pictor::codecs::error::DiagnosticKind;

// Joins the parts with one zero byte between neighbours and none at either end, so {"k", "v"}
// gives the three bytes 'k', 0, 'v': the keyword-then-text layout the tEXt and zTXt payloads below
// are built from.
Bytes txt(std::initializer_list<std::string> parts) {  // parts joined by zero bytes
    Bytes out;
    bool first = true;
    for (const auto& p : parts) {
        if (!first) out.push_back(0);
        first = false;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// A 2x2 8-bit grey image: its zlib stream and its pixels.
const Bytes kPixels = {10, 20, 30, 40};
// The rows unfilter to the pixels above: row 0 (None) is 10, 20 as stored; row 1 (Sub) adds the
// left neighbour, so 30 stays 30 and 10 becomes 30 + 10 = 40.
const Bytes kStream = zlib_stored({0, 10, 20, 1, 30, 10});  // None row, Sub row
const Bytes kIdat = chunk("IDAT", kStream);

// The signature (8 bytes) plus the 25-byte IHDR chunk (12 bytes of framing, 13 of fields) make 33
// bytes, which is why the first chunk after the header sits at offset 33 throughout. The default
// colour type 0 is grey; 3 is palette.
Bytes head(std::uint8_t ct = 0) { return cat({signature(), ihdr(2, 2, 8, ct)}); }

// A flattened copy of one diagnostic. The kind defaults to Anomaly, so expected entries only spell
// it out for DroppedMetadata.
struct Diag {
    std::string identity;
    std::optional<std::uint64_t> offset;
    DiagnosticKind kind = DiagnosticKind::Anomaly;
};
// Besides copying, this checks that every diagnostic is tagged as PNG and carries no stage.
std::vector<Diag> diags(const dec::PngDecodeOutput& out) {
    std::vector<Diag> v;
    for (const DecodeDiagnostic& d : out.diagnostics) {
        EXPECT_EQ(d.format, pictor::types::ImageFormat::Png);
        EXPECT_FALSE(d.stage.has_value());
        v.push_back({std::string(d.identity), d.offset, d.kind});
    }
    return v;
}
// Order matters: expected and actual lists are compared position by position. The size is asserted
// first, so indexing `got` never runs past its end.
void expect_diags(const dec::PngDecodeOutput& out, const std::vector<Diag>& want) {
    const auto got = diags(out);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].identity, want[i].identity) << i;
        EXPECT_EQ(got[i].offset, want[i].offset) << want[i].identity;
        EXPECT_EQ(got[i].kind, want[i].kind) << want[i].identity;
    }
}
// Unwraps a chained error to its deepest cause, for cases where an outer PNG error wraps the chunk
// iterator's error.
const CodecError& inner(const CodecError& e) { return e.innermost(); }

// Bytes after IEND are neither read nor reported. `consumed` stops at the end of IEND, so a caller
// can find where the PNG ends inside a larger buffer.
TEST(PngDecode, TrailingBytesAndConsumedLength) {
    Bytes f = cat({head(), kIdat, kIend});
    const std::uint64_t end = f.size();
    f.insert(f.end(), 100, 0x55);
    auto r = dec::decode(f, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().debug_string();
    EXPECT_EQ(r->consumed, end);
    EXPECT_EQ(r->image.pixels, kPixels);
    EXPECT_TRUE(r->diagnostics.empty());
}

// The third `chunk` argument gives the chunk a wrong CRC. Bad CRCs on IDAT, on chunks after it and
// on IEND are only anomalies, and the image still decodes.
TEST(PngDecode, ChecksumsBeforeAndAfterTheImageData) {
    const Bytes bad_idat = chunk("IDAT", kStream, true);
    auto r = dec::decode(cat({head(), bad_idat, chunk("tEXt", txt({"k", "v"}), true), chunk("IEND", {}, true)}), nullptr);
    ASSERT_TRUE(r.has_value());
    // The tEXt payload 'k', 0, 'v' is 3 bytes, so its chunk is 12 + 3 = 15 bytes and IEND starts
    // at text_at + 15.
    const std::uint64_t idat_at = 33, text_at = 33 + bad_idat.size(), iend_at = text_at + 15;
    // The tEXt gets two diagnostics at one offset, one for its checksum and one for its placement
    // after the image data, in that order.
    expect_diags(*r, {{"png_IDAT_crc", idat_at},
                      {"png_post_idat_crc", text_at},
                      {"png_ancillary_after_idat", text_at},
                      {"png_IEND_crc", iend_at}});
    EXPECT_EQ(r->image.pixels, kPixels);
    // A PLTE with a wrong CRC before the image data ends the decode.
    auto e = dec::decode(cat({head(3), chunk("PLTE", Bytes(6, 1), true), kIdat, kIend}), nullptr);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().offset(), 33u);
    EXPECT_EQ(inner(e.error()).message(), "PNG chunk CRC does not match");
}

TEST(PngDecode, RetainedChunks) {
    // IDAT split around a tEXt: joined; the text kept; critical ABCD skipped; abCD, abCd and
    // abcd kept as opaque blocks; colour chunks to the SourceColor, repeats to metadata.
    const Bytes first = chunk("IDAT", Bytes(kStream.begin(), kStream.begin() + 9));
    const Bytes second = chunk("IDAT", Bytes(kStream.begin() + 9, kStream.end()));
    // Eight 32-bit values: white point and red, green and blue x/y. The test expects the first and
    // last back unchanged in SourceColor.
    Bytes chrm_payload = u32s({31270, 32900, 64000, 33000, 30000, 60000, 15000, 6000});
    // Only the first gAMA goes to SourceColor; the second, 100000, lands in metadata. The sRGB
    // value 4 lies outside the PNG rendering intents 0–3, so no intent is set and the raw chunk
    // goes to metadata. The iCCP payload is the name, its terminator, method 0 and the compressed
    // profile.
    const Bytes pre = cat({chunk("gAMA", u32s({45455})), chunk("gAMA", u32s({100000})), chunk("sRGB", {4}),
                           chunk("cHRM", chrm_payload), chunk("iCCP", cat({str("prof"), Bytes{0, 0}, zlib_stored({1, 2, 3})})),
                           chunk("ABCD", {9}), chunk("abCD", {1}), chunk("abCd", {2})});
    // ABCD begins with an upper-case letter and so is critical. The test expects it to vanish with
    // no opaque block and no diagnostic.
    const Bytes f = cat({head(), pre, first, chunk("tEXt", txt({"Title", "x"})), second, chunk("abcd", {3}), kIend});
    auto r = dec::decode(f, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().debug_string();
    EXPECT_EQ(r->image.pixels, kPixels);
    const auto& img = r->image;
    EXPECT_EQ(img.source_color.gamma, 45455u);
    EXPECT_FALSE(img.source_color.srgb_intent.has_value());
    ASSERT_TRUE(img.source_color.chromaticities.has_value());
    EXPECT_EQ((*img.source_color.chromaticities)[0], 31270u);
    EXPECT_EQ((*img.source_color.chromaticities)[7], 6000u);
    ASSERT_TRUE(img.source_color.icc_profile.has_value());
    EXPECT_EQ(img.source_color.icc_profile->first, str("prof"));
    // The profile is kept as it was stored, the method byte followed by the compressed stream, not
    // inflated.
    EXPECT_EQ(img.source_color.icc_profile->second, cat({Bytes{0}, zlib_stored({1, 2, 3})}));
    ASSERT_EQ(img.metadata.size(), 3u);
    EXPECT_EQ(img.metadata[0].key, str("gAMA"));
    EXPECT_EQ(img.metadata[0].value, u32s({100000}));
    EXPECT_EQ(img.metadata[1].key, str("sRGB"));
    EXPECT_EQ(img.metadata[2].key, str("tEXt"));
    EXPECT_EQ(img.metadata[2].value, txt({"Title", "x"}));
    // The fourth letter's case sets safe_to_copy: abCD (upper) is not safe to copy, abCd (lower)
    // is. The lower-case third letter of abcd sets the reserved bit; the chunk is still kept but
    // reported.
    ASSERT_EQ(img.opaque_blocks.size(), 3u);
    EXPECT_EQ(img.opaque_blocks[0].label, str("abCD"));
    EXPECT_FALSE(img.opaque_blocks[0].safe_to_copy);
    EXPECT_EQ(img.opaque_blocks[1].label, str("abCd"));
    EXPECT_TRUE(img.opaque_blocks[1].safe_to_copy);
    EXPECT_EQ(img.opaque_blocks[2].label, str("abcd"));
    EXPECT_EQ(img.opaque_blocks[2].payload, Bytes{3});
    const std::uint64_t text_at = 33 + pre.size() + first.size();
    // The tEXt payload "Title", 0, "x" is 7 bytes, so its chunk takes 12 + 7 bytes, and the second
    // IDAT follows before abcd.
    const std::uint64_t abcd_at = text_at + 12 + 7 + second.size();
    expect_diags(*r, {{"png_ancillary_after_idat", text_at},
                      {"png_reserved_bit", abcd_at},
                      {"png_ancillary_after_idat", abcd_at}});
}

// Payload bytes of kept metadata and opaque blocks count against one shared cap. Worked: t10 takes
// 10 MiB; t7 would make 17 MiB, so it is dropped; u6 brings the total to exactly 16 MiB and is
// kept; u1 would exceed the cap by one byte.
TEST(PngDecode, AncillaryCopiesStopAtTheirTotalCap) {
    // 10 MiB + 6 MiB fill the 16 MiB cap exactly; a 7 MiB text in between and a
    // one-byte unknown chunk after it are dropped whole, each with a diagnostic.
    constexpr std::size_t MiB = 1u << 20;
    // One keyword byte plus 10 MiB − 1 filler makes a payload of exactly 10 MiB. The metadata
    // value checked below holds the whole payload, keyword included.
    const Bytes t10 = chunk("tEXt", cat({str("a"), Bytes(10 * MiB - 1, 'x')}));
    const Bytes t7 = chunk("tEXt", cat({str("b"), Bytes(7 * MiB - 1, 'y')}));
    const Bytes u6 = chunk("zzZz", Bytes(6 * MiB, 'z'));
    const Bytes u1 = chunk("abCd", {1});
    const Bytes f = cat({head(), t10, t7, u6, u1, kIdat, kIend});
    auto r = dec::decode(f, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().debug_string();
    EXPECT_EQ(r->image.pixels, kPixels);
    ASSERT_EQ(r->image.metadata.size(), 1u);
    EXPECT_EQ(r->image.metadata[0].value.size(), 10 * MiB);
    ASSERT_EQ(r->image.opaque_blocks.size(), 1u);
    EXPECT_EQ(r->image.opaque_blocks[0].label, str("zzZz"));
    const std::uint64_t t7_at = 33 + t10.size();
    const std::uint64_t u1_at = t7_at + t7.size() + u6.size();
    // A dropped chunk leaves room for later smaller ones: u6 is still kept after t7 was refused.
    // Each refusal is reported at its own chunk's offset.
    expect_diags(*r, {{"png_ancillary_over_limit", t7_at, DiagnosticKind::DroppedMetadata},
                      {"png_ancillary_over_limit", u1_at, DiagnosticKind::DroppedMetadata}});
}

TEST(PngDecode, TruncatedFiles) {
    const Bytes full = cat({head(), kIdat, kIend});
    // Ending right after the last IDAT: decodes, with png_missing_iend at the file length.
    const Bytes no_iend = cat({head(), kIdat});
    auto a = dec::decode(no_iend, nullptr);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(a->consumed, no_iend.size());
    // A missing IEND after complete image data is only an anomaly. It is reported at the end of
    // the input, which is also what `consumed` equals.
    expect_diags(*a, {{"png_missing_iend", no_iend.size()}});
    // Ending after IHDR: NeedMore with the input length + 8; with IEND: Malformed.
    auto b = dec::decode(head(), nullptr);
    ASSERT_FALSE(b.has_value());
    EXPECT_EQ(b.error().kind(), CodecError::Kind::NeedMore);
    EXPECT_EQ(b.error().message(), "PNG contains no image data");
    EXPECT_EQ(b.error().minimum(), head().size() + 8);
    // With IEND present the file is finished, so the same missing-data message becomes Malformed.
    auto c = dec::decode(cat({head(), kIend}), nullptr);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind(), CodecError::Kind::Malformed);
    EXPECT_EQ(c.error().message(), "PNG contains no image data");
    // Cut inside a chunk: the iterator's NeedMore.
    for (std::size_t cut : {std::size_t{35}, std::size_t{45}, full.size() - 13}) {
        auto d = dec::decode(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut)), nullptr);
        ASSERT_FALSE(d.has_value()) << cut;
        EXPECT_EQ(inner(d.error()).kind(), CodecError::Kind::NeedMore) << cut;
        EXPECT_EQ(d.error().identity(), "png_chunk");
    }
    // Image data that stops short inside the zlib stream, at a chunk boundary.
    const Bytes half = chunk("IDAT", Bytes(kStream.begin(), kStream.begin() + 8));
    const Bytes cut_stream = cat({head(), half});
    auto e = dec::decode(cut_stream, nullptr);
    ASSERT_FALSE(e.has_value());
    EXPECT_EQ(e.error().kind(), CodecError::Kind::NeedMore);
    EXPECT_EQ(e.error().minimum(), cut_stream.size() + 8);
    EXPECT_EQ(e.error().message(),
              "decode PNG zlib stream: invalid compressed stream: DEFLATE bit read exceeds the input");
    auto g = dec::decode(cat({head(), half, kIend}), nullptr);
    ASSERT_FALSE(g.has_value());
    EXPECT_EQ(g.error().kind(), CodecError::Kind::Malformed);
    EXPECT_EQ(g.error().message(), e.error().message());
    // Missing IHDR, bad signature, wrong first chunk, bad fields, incompatible pairs.
    auto h = dec::decode(signature(), nullptr);
    ASSERT_FALSE(h.has_value());
    EXPECT_EQ(h.error().message(), "PNG is missing its IHDR chunk");
    EXPECT_EQ(h.error().minimum(), 16u);
    struct Bad {
        Bytes file;
        std::string message;
    };
    // Seven bytes are too short for the 8-byte signature. A first chunk that is not IHDR, a zero
    // height, non-zero values in the helper's later IHDR arguments, 16-bit palette and 65536 ×
    // 65536 each fail before any pixel work.
    const Bad bad[] = {
        {Bytes(7, 0x89), "PNG signature is missing or invalid"},
        {cat({signature(), chunk("IDAT", Bytes(13, 0))}), "PNG IHDR chunk has an invalid type or length"},
        {cat({signature(), ihdr(2, 2, 8, 0, 2), kIdat}), "PNG IHDR fields are invalid"},
        {cat({signature(), ihdr(2, 0, 8, 0), kIdat}), "PNG IHDR fields are invalid"},
        {cat({signature(), ihdr(2, 2, 8, 0, 0, 1), kIdat}), "PNG IHDR fields are invalid"},
        {cat({signature(), ihdr(2, 2, 16, 3), kIdat}), "PNG color type and bit depth are incompatible"},
        {cat({signature(), ihdr(65536, 65536, 8, 0), kIdat}), "PNG dimensions exceed Vellum's decompression-bomb limit"},
    };
    for (const auto& x : bad) {
        auto r = dec::decode(x.file, nullptr);
        ASSERT_FALSE(r.has_value()) << x.message;
        EXPECT_EQ(r.error().message(), x.message);
    }
}

// The payload holds the frame count and a zero play count. `len` pads it with zeros or cuts it
// short, giving overlong (12) and short (4) acTL chunks.
Bytes actl(std::uint32_t frames, std::size_t len = 8) {
    Bytes p = u32s({frames, 0});
    p.resize(len, 0);
    return chunk("acTL", p);
}
// A 26-byte fcTL: sequence, width, height, x and y offset (y always 0), a delay of 1/10 and
// dispose and blend of 0.
Bytes fctl(std::uint32_t seq, std::uint32_t w = 2, std::uint32_t h = 2, std::uint32_t x = 0) {
    Bytes p = u32s({seq, w, h, x, 0});
    p.insert(p.end(), {0, 1, 0, 10, 0, 0});
    return chunk("fcTL", p);
}
// An fdAT is a 4-byte sequence number followed by frame data, here the same 2x2 stream.
Bytes fdat(std::uint32_t seq) { return chunk("fdAT", cat({u32s({seq}), kStream})); }

TEST(PngDecode, AnimatedPngDecodesItsDefaultImage) {
    // Sequence numbers run 0 to 4 across fcTL and fdAT. Only the default image from IDAT becomes
    // the result, and a well-formed animation produces no diagnostics.
    auto ok = dec::decode(cat({head(), actl(3), fctl(0), kIdat, fctl(1), fdat(2), fctl(3), fdat(4), kIend}), nullptr);
    ASSERT_TRUE(ok.has_value()) << ok.error().debug_string();
    EXPECT_EQ(ok->image.pixels, kPixels);
    EXPECT_TRUE(ok->diagnostics.empty());

    struct Bad {
        Bytes file;
        CodecError::Kind kind;
        std::string message;
    };
    // A zero width is a Dimensions error. The first sequence number must be 0. x = 1 with width 2
    // overruns the 2-pixel image. 25 bytes is one short of an fcTL. fdAT 5 after fcTL 0 breaks
    // continuity even though it follows IDAT. Three bytes cannot hold an fdAT sequence number. A
    // 4-byte acTL is fatal.
    const Bad bad[] = {
        {cat({head(), actl(1), fctl(0, 0, 2), kIdat, kIend}), CodecError::Kind::Dimensions,
         "APNG frame dimensions must be non-zero"},
        {cat({head(), actl(1), fctl(1), kIdat, kIend}), CodecError::Kind::Malformed,
         "APNG frame sequence numbers are not continuous"},
        {cat({head(), actl(1), fctl(0, 2, 2, 1), kIdat, kIend}), CodecError::Kind::Malformed,
         "APNG contains an invalid frame rectangle"},
        {cat({head(), actl(1), chunk("fcTL", Bytes(25, 0)), kIdat, kIend}), CodecError::Kind::Malformed,
         "APNG contains a truncated fcTL chunk"},
        {cat({head(), actl(2), fctl(0), kIdat, fdat(5), kIend}), CodecError::Kind::Malformed,
         "APNG frame sequence numbers are not continuous"},
        {cat({head(), actl(2), fctl(0), kIdat, chunk("fdAT", {0, 0, 1}), kIend}), CodecError::Kind::Malformed,
         "APNG contains a truncated fdAT chunk"},
        {cat({head(), actl(1, 4), kIdat, kIend}), CodecError::Kind::Malformed, "PNG acTL chunk has an invalid length"},
    };
    for (const auto& x : bad) {
        auto r = dec::decode(x.file, nullptr);
        ASSERT_FALSE(r.has_value()) << x.message;
        EXPECT_EQ(r.error().kind(), x.kind) << x.message;
        EXPECT_EQ(r.error().message(), x.message);
    }

    // acTL anomalies are diagnostics.
    const Bytes h = head();
    // a2 is both a second acTL and 12 bytes long, and its count of 2^31 + 1 exceeds the APNG limit
    // of 2^31 − 1. All three findings land at a2's offset, in the order listed. The acTL after
    // IDAT is only reported.
    const Bytes a1 = actl(0), a2 = actl(2147483649u, 12);
    auto d = dec::decode(cat({h, a1, a2, kIdat, actl(1), kIend}), nullptr);
    ASSERT_TRUE(d.has_value());
    const std::uint64_t a1_at = h.size(), a2_at = a1_at + a1.size(), late_at = a2_at + a2.size() + kIdat.size();
    expect_diags(*d, {{"png_apng_zero_frames", a1_at},
                      {"png_duplicate_actl", a2_at},
                      {"png_actl_overlong", a2_at},
                      {"png_apng_frame_count_out_of_range", a2_at},
                      {"png_actl_after_idat", late_at}});
}

TEST(PngDecode, PaletteShapeDiagnostics) {
    const Bytes h = head(3);
    // Two rows of palette indices, 0 1 and 1 0, each with filter byte 0.
    const Bytes stream = zlib_stored({0, 0, 1, 0, 1, 0});
    const Bytes idat = chunk("IDAT", stream);
    const std::uint64_t at = h.size();
    struct Case {
        Bytes chunks;
        std::vector<Diag> want;
    };
    const Bytes plte5 = chunk("PLTE", {1, 2, 3, 4, 5});
    const Bytes plte0 = chunk("PLTE", {});
    const Bytes plte6 = chunk("PLTE", {1, 2, 3, 4, 5, 6});
    const Bytes trns3 = chunk("tRNS", {9, 9, 9});
    const Bytes trns_empty = chunk("tRNS", {});
    // Every case still decodes to P8 and only reports. Five PLTE bytes are not a whole number of
    // 3-byte entries. A 3-entry tRNS is longer than the 2-entry palette. In the last case, the
    // overlong tRNS is listed after both duplicates even though its offset is earlier.
    const Case cases[] = {
        {cat({idat}), {{"png_missing_plte", at}}},
        {cat({trns_empty, idat}), {{"png_missing_plte", at}}},
        {cat({trns3, idat}), {{"png_trns_without_plte", at}}},
        {cat({plte0, idat}), {{"png_empty_plte", at}}},
        {cat({plte5, idat}), {{"png_partial_plte", at}}},
        {cat({plte6, trns3, idat}), {{"png_trns_overlong", at + plte6.size()}}},
        {cat({plte6, plte6, trns3, trns3, idat}),
         {{"png_duplicate_plte", at + plte6.size()},
          {"png_duplicate_trns", at + 2 * plte6.size() + trns3.size()},
          {"png_trns_overlong", at + 2 * plte6.size()}}},
    };
    for (const auto& c : cases) {
        auto r = dec::decode(cat({h, c.chunks, kIend}), nullptr);
        if (!r.has_value()) {
            ADD_FAILURE() << r.error().debug_string();
            continue;
        }
        expect_diags(*r, c.want);
        EXPECT_EQ(r->image.mode, pictor::types::ImageMode::P8);
    }
    // No image data at all: the missing palette is recorded without an offset before the
    // error (the diagnostics are dropped with it).
    auto none = dec::decode(cat({h, kIend}), nullptr);
    ASSERT_FALSE(none.has_value());
}

TEST(PngDecode, OversizedImageData) {
    // Two bytes beyond the six that the 2x2 rows need. They are discarded, and the pixels match
    // kPixels.
    const Bytes stream = zlib_stored({0, 10, 20, 1, 30, 10, 77, 77});
    const Bytes f = cat({head(), chunk("IDAT", stream), kIend});
    auto r = dec::decode(f, nullptr);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->image.pixels, kPixels);
    expect_diags(*r, {{"png_oversized_scanline", 33}});
}

TEST(PngDecode, BytesAfterTheZlibStreamInsideTheImageData) {
    // The stream complete, then bytes that belong to no stream: the image is whole and
    // the extra bytes are reported, whether they sit in the same IDAT or a later one.
    Bytes tail = {'j', 'u', 'n', 'k', 0, 0, 0, 0, 0xFF};
    Bytes one = kStream;
    one.insert(one.end(), tail.begin(), tail.end());
    const Bytes same_chunk = cat({head(), chunk("IDAT", one), kIend});
    const Bytes next_chunk = cat({head(), kIdat, chunk("IDAT", tail), kIend});
    for (const Bytes& f : {same_chunk, next_chunk}) {
        auto r = dec::decode(f, nullptr);
        ASSERT_TRUE(r.has_value()) << r.error().debug_string();
        EXPECT_EQ(r->image.pixels, kPixels);
        // Both layouts report the offset of the first IDAT, 33, not of the chunk that holds the
        // extra bytes.
        expect_diags(*r, {{"png_trailing_image_data", 33}});
    }
    // A damaged checksum is still an error.
    Bytes bad = kStream;
    // Flips a bit in the stream's last byte, its Adler-32. The trailing bytes do not hide a failed
    // checksum.
    bad.back() ^= 0x40;
    bad.insert(bad.end(), tail.begin(), tail.end());
    EXPECT_FALSE(dec::decode(cat({head(), chunk("IDAT", bad), kIend}), nullptr).has_value());
}

TEST(PngDecode, ColourKeysOfGreyAndRgbImages) {
    // (colour type, depth, width, raw rows, tRNS payload) -> key in decoded sample
    // values, and the decoded pixels.
    struct Case {
        const char* what;
        std::uint8_t ct, depth;
        std::uint32_t width;
        Bytes raw;  // one row, without its filter byte
        Bytes trns;
        std::vector<std::uint16_t> key;
        Bytes pixels;
    };
    // Keys are given as decoded sample values. For grey 1, 0xA0 holds samples 1, 0, 1; key 1
    // becomes 255, and the 1-bit pixels stay packed. For grey 2, 0x70 holds 1, 3, scaled by 85 to
    // 85, 255, so key 1 becomes 85. 16-bit grey comes out little-endian.
    const Case cases[] = {
        {"grey 1", 0, 1, 3, {0xA0}, {0, 1}, {255}, {0xA0}},
        {"grey 2", 0, 2, 2, {0x70}, {0, 1}, {85}, {85, 255}},
        {"grey 8", 0, 8, 2, {5, 6}, {0, 6}, {6}, {5, 6}},
        {"grey 16", 0, 16, 1, {0x12, 0x34}, {0x12, 0x34}, {0x1234}, {0x34, 0x12}},
        {"rgb 8", 2, 8, 1, {1, 2, 3}, {0, 1, 0, 2, 0, 3}, {1, 2, 3}, {1, 2, 3}},
        // 16-bit RGB keeps high bytes; pixels that only share the key's high bytes are
        // moved one step towards their true value, so they stay opaque.
        {"rgb 16", 2, 16, 4,
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC,  0x12, 0x00, 0x56, 0x78, 0x9A, 0xBC,
          0x12, 0xFF, 0x56, 0x78, 0x9A, 0xBC,  0x12, 0x34, 0x56, 0x78, 0x9A, 0xBD},
         {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}, {0x12, 0x56, 0x9A},
         {0x12, 0x56, 0x9A, 0x11, 0x56, 0x9A, 0x13, 0x56, 0x9A, 0x12, 0x56, 0x9B}},
        // Keys no sample can have, and payloads too short, give no key.
        {"grey 2, key 4", 0, 2, 2, {0x70}, {0, 4}, {}, {85, 255}},
        {"grey 8, key 256", 0, 8, 2, {5, 6}, {1, 0}, {}, {5, 6}},
        {"rgb 8, 4 bytes", 2, 8, 1, {1, 2, 3}, {0, 1, 0, 2}, {}, {1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Filter byte 0 (None) before the row, so the raw bytes pass through unchanged.
        Bytes filtered = {0};
        filtered.insert(filtered.end(), c.raw.begin(), c.raw.end());
        const Bytes f = cat({signature(), ihdr(c.width, 1, c.depth, c.ct), chunk("tRNS", c.trns),
                             chunk("IDAT", zlib_stored(filtered)), kIend});
        auto r = dec::decode(f, nullptr);
        ASSERT_TRUE(r.has_value()) << r.error().debug_string();
        EXPECT_EQ(r->image.source.color_key, c.key);
        EXPECT_EQ(r->image.pixels, c.pixels);
        // The key stays a key and is not turned into an alpha channel.
        EXPECT_FALSE(r->image.source.alpha.has_value());
        EXPECT_TRUE(r->image.validate());
    }
}

// A zlib stream of `n` zero bytes: a literal and then back-references of 258 bytes.
Bytes zeros_stream(std::size_t n) {
    deflate_bits::BitWriter w;
    // BFINAL is set and BTYPE is 1, fixed Huffman codes. The first zero is written as a literal so
    // that later copies have a byte to repeat.
    w.bits(1, 1).bits(1, 2).fixed_lit(0);
    std::size_t have = 1;
    while (n - have >= 258) {
        // Length code 285 copies 258 bytes from distance code 0 (distance 1). For n = 1 MiB: 4064
        // copies give 1 + 1048512 bytes, then 63 literals finish it.
        w.fixed_lit(285).fixed_dist(0);
        have += 258;
    }
    while (have < n) {
        w.fixed_lit(0);
        ++have;
    }
    // Symbol 256 ends the block. The wrapper gets the uncompressed zeros as well, so it can
    // compute the stream's checksum.
    w.fixed_lit(256);
    return deflate_bits::zlib_wrap(w.bytes(), Bytes(n, 0));
}

TEST(PngDecode, CompressedMetadata) {
    const Bytes good_text = zlib_stored(str("hello"));
    Bytes corrupt = good_text;
    corrupt.back() ^= 1;  // Adler-32
    const Bytes ztxt_ok = chunk("zTXt", cat({str("k"), Bytes{0, 0}, good_text}));
    const Bytes ztxt_bad = chunk("zTXt", cat({str("k"), Bytes{0, 0}, corrupt}));
    // iTXt layout: keyword, 0, compression flag 1, method 0, language "en", 0, translated keyword
    // "K", 0, then the corrupt stream.
    const Bytes itxt_bad = chunk("iTXt", cat({str("k"), Bytes{0, 1, 0}, str("en"), Bytes{0}, str("K"), Bytes{0}, corrupt}));
    // The compression flag is 1 but the method byte is 1, so the text cannot be inflated even
    // though the stream is good.
    const Bytes itxt_method = chunk("iTXt", cat({str("k"), Bytes{0, 1, 1}, str("en"), Bytes{0}, Bytes{0}, good_text}));
    const Bytes itxt_plain = chunk("iTXt", cat({str("k"), Bytes{0, 0, 0}, Bytes{0}, Bytes{0}, str("text")}));
    const Bytes iccp_bad = chunk("iCCP", cat({str("p"), Bytes{0, 0}, corrupt}));
    const Bytes h = head();
    const Bytes f = cat({h, ztxt_ok, ztxt_bad, itxt_bad, itxt_method, itxt_plain, iccp_bad, kIdat, kIend});
    auto r = dec::decode(f, nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().debug_string();
    std::uint64_t at = h.size();
    const std::uint64_t bad_at = at + ztxt_ok.size();
    const std::uint64_t itxt_at = bad_at + ztxt_bad.size();
    const std::uint64_t method_at = itxt_at + itxt_bad.size();
    const std::uint64_t iccp_at = method_at + itxt_method.size() + itxt_plain.size();
    // Each unreadable chunk is dropped at its own offset. Only the good zTXt and the uncompressed
    // iTXt remain. The iCCP profile is stored compressed, but a corrupt one is still dropped, not
    // kept.
    expect_diags(*r, {{"png_zTXt", bad_at, DiagnosticKind::DroppedMetadata},
                      {"png_iTXt", itxt_at, DiagnosticKind::DroppedMetadata},
                      {"png_iTXt", method_at, DiagnosticKind::DroppedMetadata},
                      {"png_iCCP", iccp_at, DiagnosticKind::DroppedMetadata}});
    ASSERT_EQ(r->image.metadata.size(), 2u);
    EXPECT_EQ(r->image.metadata[0].key, str("zTXt"));
    EXPECT_EQ(r->image.metadata[1].key, str("iTXt"));
    EXPECT_FALSE(r->image.source_color.icc_profile.has_value());
}

TEST(PngDecode, UnknownCompressionMethodDropsTheChunk) {
    // zTXt and iCCP of a method other than 0 cannot be read; they are passed over like a
    // stream that does not inflate, before the image data or after it, and the image
    // decodes with its pixels. A readable chunk of the same type after it is still kept.
    const Bytes text = zlib_stored(str("hello"));
    const Bytes h = head();
    for (const std::string type : {"zTXt", "iCCP"}) {
        for (const std::uint8_t method : std::initializer_list<std::uint8_t>{1, 8, 255}) {
            // The keyword terminator is followed by the method byte. Values 1, 8 and 255 are all
            // refused.
            const Bytes bad = chunk(type, cat({str("k"), Bytes{0, method}, text}));
            for (const bool after : {false, true}) {
                SCOPED_TRACE(type + " method " + std::to_string(method) + (after ? " after" : " before"));
                const Bytes f = after ? cat({h, kIdat, bad, kIend}) : cat({h, bad, kIdat, kIend});
                auto r = dec::decode(f, nullptr);
                ASSERT_TRUE(r.has_value()) << r.error().debug_string();
                EXPECT_EQ(r->image.pixels, kPixels);
                const std::uint64_t at = h.size() + (after ? kIdat.size() : 0);
                std::vector<Diag> want;
                // After IDAT, the placement diagnostic comes first and the drop second, both at
                // the chunk's offset.
                if (after) want.push_back({"png_ancillary_after_idat", at});
                want.push_back({"png_" + type, at, DiagnosticKind::DroppedMetadata});
                expect_diags(*r, want);
                EXPECT_TRUE(r->image.metadata.empty());
                EXPECT_FALSE(r->image.source_color.icc_profile.has_value());
            }
        }
    }
    const Bytes good_iccp = cat({str("good"), Bytes{0, 0}, text});
    const Bytes good_ztxt = cat({str("t"), Bytes{0, 0}, text});
    // A dropped chunk does not count as the first of its type: the good iCCP after a bad one
    // becomes the profile, and the good zTXt is kept.
    const Bytes bad_first = cat({chunk("iCCP", cat({str("bad"), Bytes{0, 1}, text})), chunk("iCCP", good_iccp),
                                 chunk("zTXt", cat({str("t"), Bytes{0, 1}, text})), chunk("zTXt", good_ztxt)});
    auto r = dec::decode(cat({h, bad_first, kIdat, kIend}), nullptr);
    ASSERT_TRUE(r.has_value()) << r.error().debug_string();
    ASSERT_TRUE(r->image.source_color.icc_profile.has_value());
    EXPECT_EQ(r->image.source_color.icc_profile->first, str("good"));
    ASSERT_EQ(r->image.metadata.size(), 1u);
    // A metadata value is the chunk's whole payload, keyword and method bytes included, not the
    // inflated text.
    EXPECT_EQ(r->image.metadata[0].value, good_ztxt);
}

TEST(PngDecode, CompressedMetadataWorkIsBoundedPerFile) {
    // Sixteen zTXt chunks of 1 MiB of text each use up the file's inflate allowance: a
    // corrupt one after them is kept without being inflated; before them it is dropped.
    const Bytes mib = chunk("zTXt", cat({str("k"), Bytes{0, 0}, zeros_stream(1u << 20)}));
    Bytes corrupt = zlib_stored(str("hello"));
    corrupt.back() ^= 1;
    const Bytes bad = chunk("zTXt", cat({str("k"), Bytes{0, 0}, corrupt}));
    Bytes f = head();
    f.insert(f.end(), bad.begin(), bad.end());
    // Each chunk inflates to 1 MiB of zeros, and the sixteen together use up the allowance. The 17
    // kept entries are these sixteen plus the later corrupt chunk, kept uninflated.
    for (int i = 0; i < 16; ++i) f.insert(f.end(), mib.begin(), mib.end());
    f.insert(f.end(), bad.begin(), bad.end());
    f.insert(f.end(), kIdat.begin(), kIdat.end());
    f.insert(f.end(), kIend.begin(), kIend.end());
    auto r = dec::decode(f, nullptr);
    ASSERT_TRUE(r.has_value());
    expect_diags(*r, {{"png_zTXt", 33, DiagnosticKind::DroppedMetadata}});
    EXPECT_EQ(r->image.metadata.size(), 17u);
}

TEST(PngDecode, WorkBudgetCoversChunksAndRows) {
    const Bytes f = cat({head(), kIdat, kIend});
    // An Unlimited token only counts; the count is read back after a successful decode.
    pictor::WorkBudgetToken t(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(dec::decode(f, &t).has_value());
    // Entry, two chunks, the reconstruction (5 in the inflater, 2 + 2 rows).
    EXPECT_EQ(t.tick(), 1u + 2u + 9u);
    // Every budget under the 12 ticks a decode needs must fail. `observed` is b + 1, the count
    // reached on the tick that went over.
    for (std::uint64_t b = 0; b < 12; ++b) {
        pictor::WorkBudgetToken limited(b, pictor::ResourceLimit::DecodeWorkUnits);
        auto r = dec::decode(f, &limited);
        ASSERT_FALSE(r.has_value()) << b;
        EXPECT_EQ(r.error().kind(), CodecError::Kind::WorkBudgetExceeded);
        EXPECT_EQ(r.error().observed(), b + 1);
    }
}

}  // namespace

namespace {

// Damaged files never crash the decoder: each either fails or yields an image whose pixel
// buffer has exactly the size of its dimensions and layout.
TEST(PngDecode, DamagedFilesFailCleanly) {
    std::vector<Bytes> files;
    // Ten base files: five colour types, each plain and interlaced. Depth is 4 for palette, 1 for
    // grey and 16 otherwise, over 13 x 7 rasters with a distinct seed each.
    for (int ct : {0, 2, 3, 4, 6}) {
        for (bool il : {false, true}) {
            const int depth = ct == 3 ? 4 : (ct == 0 ? 1 : 16);
            const Raster r = random_raster(13, 7, ct, depth, static_cast<std::uint32_t>(ct * 2 + il), ct == 3 ? 16 : 0);
            Bytes before;
            // Sixteen palette entries of 3 bytes, matching the 16 colours the palette rasters use.
            if (ct == 3) before = chunk("PLTE", Bytes(48, 7));
            files.push_back(png_file(r, il, zlib_stored(filtered_data(r, il)), before, 2));
        }
    }
    // A fixed seed makes every run damage the files in the same way.
    std::mt19937 rng(2024);
    int decoded = 0;
    for (int k = 0; k < 3000; ++k) {
        Bytes f = files[k % files.size()];
        const int edits = 1 + static_cast<int>(rng() % 4);
        for (int e = 0; e < edits; ++e) {
            const std::size_t at = rng() % f.size();
            // The edits are a single bit flip, a random byte, or a cut at `at` that never goes
            // below the 8-byte signature length.
            switch (rng() % 3) {
                case 0: f[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8)); break;
                case 1: f[at] = static_cast<std::uint8_t>(rng()); break;
                default: f.resize(std::max<std::size_t>(at, 8)); break;
            }
        }
        // Odd iterations keep the broken checksums, so the CRC paths are exercised too.
        if (k % 2 == 0) {
            // Repair the checksums so that the damage reaches the chunk contents.
            std::size_t p = 8;
            // Walks the chunks from just past the signature and stops at the first length that
            // would run past the end. Since p + 12 ≤ size, the subtraction cannot wrap.
            while (p + 12 <= f.size()) {
                const std::uint32_t n = std::uint32_t{f[p]} << 24 | std::uint32_t{f[p + 1]} << 16 |
                                        std::uint32_t{f[p + 2]} << 8 | f[p + 3];
                if (n > f.size() - p - 12) break;
                // The CRC covers type and data, bytes p + 4 up to p + 8 + n, and is written
                // big-endian right after the data.
                const std::uint32_t c = crc32(Bytes(f.begin() + static_cast<std::ptrdiff_t>(p + 4),
                                                    f.begin() + static_cast<std::ptrdiff_t>(p + 8 + n)));
                for (int i = 0; i < 4; ++i) f[p + 8 + n + i] = static_cast<std::uint8_t>(c >> (24 - 8 * i));
                p += 12 + n;
            }
        }
        auto r = dec::decode(f, nullptr);
        if (!r) continue;
        ++decoded;
        const auto& img = r->image;
        // The buffer must match what the mode and dimensions require exactly, and `consumed` may
        // never point past the input.
        const auto want = pictor::types::pixel_byte_count(img.mode, img.width, img.height);
        ASSERT_TRUE(want.has_value());
        ASSERT_EQ(img.pixels.size(), *want) << k;
        EXPECT_LE(r->consumed, f.size());
    }
    // More than 25 of the 3000 damaged files must still decode.
    EXPECT_GT(decoded, 25);  // the damage must not stop every decode at the first chunk
}

}  // namespace
