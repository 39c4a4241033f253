/*
 * Tests the WebP RIFF writers: plain lossy wrapping, the extended form with an alpha chunk, and
 * rewrapping an encoded file with ICC, EXIF and XMP chunks. The helper `chunks` walks a produced
 * file header by header, so each test can check the chunk order and that the recorded sizes add up
 * exactly to the file's length. `tag_at` reads a four-byte tag at any offset.
 */
#include "pictor/codecs/webp/encode/container.hpp"

#include <gtest/gtest.h>

#include <string>

#include "tests/pictor/test_support.hpp"

namespace enc = pictor::codecs::webp::encode;
using enc::Bytes;
using enc::Unchecked;
using pictor_test::read_le32;

namespace {

// Reads four bytes at `at` as a string with no bounds check, so `at + 4` must lie within `b`.
std::string tag_at(const Bytes& b, std::size_t at) { return std::string(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + 4)); }

// The chunk names of a file in order, after the RIFF header.
std::vector<std::string> chunks(const Bytes& file) {
    std::vector<std::string> out;
    // Starts past the 12-byte file header: "RIFF", its 32-bit size, then "WEBP".
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        out.push_back(tag_at(file, at));
        const std::size_t size = read_le32(file, at + 4);
        // Each chunk has an 8-byte header (tag, little-endian size) and a payload padded to even
        // length. A recorded size of 3 advances 8 + 3 + 1 = 12. A size that already counts its
        // pad, such as 6, advances 14.
        at += 8 + size + size % 2;
    }
    // The walk stops when fewer than 8 bytes remain. Equality proves there are no stray trailing
    // bytes and that no size jumped past the end.
    EXPECT_EQ(at, file.size());
    return out;
}

}  // namespace

TEST(WebpEncodeContainer, SimpleFormPadsOddFrames) {
    const Bytes odd = {1, 2, 3, 4, 5};
    auto f = enc::wrap_simple_lossy(odd, Unchecked{});
    ASSERT_TRUE(f.has_value());
    // Five frame bytes plus one pad: 12 + 8 + 6 = 26 bytes, so the RIFF size is 26 - 8 = 18.
    EXPECT_EQ(f->size(), 26U);
    EXPECT_EQ(tag_at(*f, 0), "RIFF");
    EXPECT_EQ(read_le32(*f, 4), 18U);
    EXPECT_EQ(tag_at(*f, 8), "WEBP");
    EXPECT_EQ(tag_at(*f, 12), "VP8 ");
    EXPECT_EQ(read_le32(*f, 16), 6U);  // the pad byte is counted
    EXPECT_EQ(f->back(), 0);
    const Bytes even = {1, 2, 3, 4};
    f = enc::wrap_simple_lossy(even, Unchecked{});
    // With an even frame there is no pad: 12 + 8 + 4 = 24, so the RIFF size is 16 and the VP8 size
    // is 4.
    EXPECT_EQ(f->size(), 24U);
    EXPECT_EQ(read_le32(*f, 4), 16U);
    EXPECT_EQ(read_le32(*f, 16), 4U);
}

TEST(WebpEncodeContainer, AlphaForm) {
    const Bytes frame = {9, 9, 9};
    const Bytes alpha = {0, 7, 8};
    auto f = enc::wrap_lossy_with_alpha(frame, alpha, 1, 1, Unchecked{});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(chunks(*f), (std::vector<std::string>{"VP8X", "ALPH", "VP8 "}));
    // Byte 20 is the first VP8X payload byte, the flags. 0x10 is the alpha flag.
    EXPECT_EQ((*f)[20], 0x10);
    for (std::size_t i = 21; i < 30; ++i) EXPECT_EQ((*f)[i], 0) << i;  // 1 x 1: both fields 0
    // VP8X occupies 12..29 (8 + 10 bytes), so ALPH starts at 30 with its size at 34. Its 3 bytes
    // plus a pad end at 42, which puts the VP8 size field at 46.
    EXPECT_EQ(read_le32(*f, 34), 3U);   // ALPH records its own length
    EXPECT_EQ(read_le32(*f, 46), 4U);   // VP8 counts the pad
    // The 4-byte VP8 size field, then 3 frame bytes plus the pad.
    EXPECT_EQ(f->size(), 46U + 4 + 4);
    // The RIFF size always excludes the 8-byte "RIFF" and size header.
    EXPECT_EQ(read_le32(*f, 4), f->size() - 8);
}

TEST(WebpEncodeContainer, MetadataOrderAndFlags) {
    const Bytes frame = {1, 2, 3, 4};
    auto simple = enc::wrap_simple_lossy(frame, Unchecked{});
    const std::optional<Bytes> icc = Bytes{0xAA, 0xBB, 0xCC};
    const std::optional<Bytes> none;
    // The metadata slots are given as ICC, EXIF, XMP. `false` says the input has no alpha. The
    // canvas is 640 x 480.
    auto f = enc::rewrap_with_metadata(*simple, false, 640, 480, {&icc, &none, &none}, Unchecked{});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(chunks(*f), (std::vector<std::string>{"VP8X", "ICCP", "VP8 "}));
    EXPECT_EQ((*f)[20], 0x20);
    // The width is stored as a 24-bit little-endian value minus one: 640 gives 639.
    EXPECT_EQ(pictor_test::read_le16(*f, 24) | ((*f)[26] << 16), 639);
    EXPECT_EQ(pictor_test::read_le16(*f, 27) | ((*f)[29] << 16), 479);

    auto with_alpha = enc::wrap_lossy_with_alpha(frame, Bytes{0, 1}, 2, 2, Unchecked{});
    const std::optional<Bytes> exif = Bytes{'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
    const std::optional<Bytes> xmp = Bytes{};  // empty: still written
    f = enc::rewrap_with_metadata(*with_alpha, true, 2, 2, {&none, &exif, &xmp}, Unchecked{});
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(chunks(*f), (std::vector<std::string>{"VP8X", "ALPH", "VP8 ", "EXIF", "XMP "}));
    // Alpha 0x10, EXIF 0x08 and XMP 0x04 give 0x1C. The ICC flag stays clear.
    EXPECT_EQ((*f)[20], 0x1C);
    EXPECT_EQ(read_le32(*f, 4), f->size() - 8);
    // The image chunks are copied unchanged; the EXIF payload loses its prefix.
    EXPECT_TRUE(std::equal(with_alpha->begin() + 30, with_alpha->end(), f->begin() + 30));
    // The input already had a VP8X chunk of the same size, so the image chunks keep their span and
    // EXIF begins where the input ended.
    const std::size_t exif_at = with_alpha->size();
    // The 10 EXIF bytes lose the 6-byte "Exif\0\0" prefix, leaving 4: 'I', 'I', 42, 0.
    EXPECT_EQ(read_le32(*f, exif_at + 4), 4U);
    EXPECT_EQ(tag_at(*f, exif_at + 8), std::string("II*") + '\0');
    // The 4-byte EXIF payload needs no pad, so XMP's header is at exif_at + 12 and its size field,
    // 0 for the empty payload, is at +16.
    EXPECT_EQ(read_le32(*f, exif_at + 16), 0U);

    // EXIF without the prefix, or shorter than it, is written whole.
    const std::optional<Bytes> short_exif = Bytes{'E', 'x'};
    f = enc::rewrap_with_metadata(*simple, false, 2, 2, {&none, &short_exif, &none}, Unchecked{});
    // The plain input gains an 18-byte VP8X chunk, so EXIF starts at simple->size() + 18. Its size
    // field records both bytes of "Ex" unchanged.
    EXPECT_EQ(read_le32(*f, simple->size() + 18 + 4), 2U);
}

TEST(WebpEncodeContainer, RewrapRefusesTruncatedInput) {
    const std::optional<Bytes> icc = Bytes{1};
    const std::optional<Bytes> none;
    // Four bytes hold only the tag, shorter than the 12-byte file header the rewrap needs.
    auto f = enc::rewrap_with_metadata(Bytes{'R', 'I', 'F', 'F'}, false, 1, 1, {&icc, &none, &none}, Unchecked{});
    ASSERT_FALSE(f.has_value());
    EXPECT_EQ(f.error().message(), "WebP encoded chunks are missing their RIFF header");
}
