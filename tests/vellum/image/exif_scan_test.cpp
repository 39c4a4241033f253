/*
 * Tests the EXIF extraction for JPEG marker streams and TIFF files, using small builders that
 * assemble the byte layouts by hand. segment and jpeg give jpeg_exif framed marker streams, and
 * the tests show that it returns only the payload of the first APP1 segment, and only when that
 * segment is EXIF. They also show that it stops at the start of scan and gives nothing for broken
 * or short input. tiff builds a little-endian TIFF file, and the tiff_exif tests show that the
 * result keeps the structure, zeros the strip, and drops trailing padding.
 */
#include "vellum/image/exif_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

namespace {

using vellum::image::EncodedBytes;
using vellum::image::exif_scan::jpeg_exif;
using vellum::image::exif_scan::tiff_exif;
using Bytes = std::vector<std::uint8_t>;

// A segment: marker FF m, big-endian length (payload + 2), payload.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
    // The length counts its own two bytes: a 10-byte payload gives 12, written as 0x00 0x0C.
    const std::size_t len = payload.size() + 2;
    Bytes out(4 + payload.size());
    out[0] = 0xFF;
    out[1] = marker;
    out[2] = static_cast<std::uint8_t>(len >> 8);
    out[3] = static_cast<std::uint8_t>(len & 0xFF);
    std::copy(payload.begin(), payload.end(), out.begin() + 4);
    return out;
}

// Puts the parts between SOI and a minimal start-of-scan segment (length 2) followed by EOI, so
// every built stream ends where the scanner must stop.
Bytes jpeg(std::initializer_list<Bytes> parts) {
    Bytes out = {0xFF, 0xD8};
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    const Bytes tail = {0xFF, 0xDA, 0x00, 0x02, 0xFF, 0xD9};
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// After the six-byte EXIF header comes a big-endian TIFF header ("MM", then 42), which makes 10
// bytes in all.
const Bytes EXIF_PAYLOAD = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42};

TEST(JpegExif, FindsTheFirstApp1AfterOtherSegments) {
    const Bytes file = jpeg({segment(0xE0, {'J', 'F', 'I', 'F', 0}), segment(0xE1, EXIF_PAYLOAD)});
    EXPECT_EQ(jpeg_exif(file), EXIF_PAYLOAD);
}

// The first APP1 holds namespace text rather than EXIF; an empty result shows that the later EXIF
// APP1 is never considered.
TEST(JpegExif, FirstApp1DecidesEvenIfALaterOneIsExif) {
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's'};
    EXPECT_TRUE(jpeg_exif(jpeg({segment(0xE1, xmp), segment(0xE1, EXIF_PAYLOAD)})).empty());
}

// Two stray bytes, then FF D0 and FF 01, which are standalone markers with no length field, come
// before the APP1; the scan has to step over each of them to reach it.
TEST(JpegExif, StandaloneMarkersAndFillBytesAreStepped) {
    Bytes file = {0xFF, 0xD8, 0x00, 0x17, 0xFF, 0xD0, 0xFF, 0x01};
    const Bytes app1 = segment(0xE1, EXIF_PAYLOAD);
    file.insert(file.end(), app1.begin(), app1.end());
    EXPECT_EQ(jpeg_exif(file), EXIF_PAYLOAD);
}

TEST(JpegExif, StopsAtScanDataBrokenLengthsAndShortInput) {
    // EXIF after the start of scan is not seen.
    Bytes after_sos = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
    const Bytes app1 = segment(0xE1, EXIF_PAYLOAD);
    after_sos.insert(after_sos.end(), app1.begin(), app1.end());
    EXPECT_TRUE(jpeg_exif(after_sos).empty());
    // A length running past the end.
    Bytes truncated = segment(0xE1, EXIF_PAYLOAD);
    truncated.insert(truncated.begin(), {0xFF, 0xD8});
    // Dropping the last byte leaves the declared length of 12 one byte past the end of the input.
    truncated.resize(truncated.size() - 1);
    EXPECT_TRUE(jpeg_exif(truncated).empty());
    // A length below 2.
    EXPECT_TRUE(jpeg_exif(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x01, 'E', 'x', 'i', 'f', 0, 0, 1}).empty());
    // Not a JPEG, or too short.
    EXPECT_TRUE(jpeg_exif(Bytes{0x89, 'P', 'N', 'G', 0, 0, 0}).empty());
    // The APP1 marker is followed by only one of its two length bytes.
    EXPECT_TRUE(jpeg_exif(Bytes{0xFF, 0xD8, 0xFF, 0xE1, 0x00}).empty());
    // An EXIF header with nothing after it is under 7 bytes.
    EXPECT_TRUE(jpeg_exif(jpeg({segment(0xE1, {'E', 'x', 'i', 'f', 0, 0})})).empty());
}

// Writes the low byte first, so 0x1234 becomes 34 12, which matches the "II" byte order.
void put16(Bytes& b, std::uint16_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void put32(Bytes& b, std::uint32_t v) {
    put16(b, static_cast<std::uint16_t>(v));
    put16(b, static_cast<std::uint16_t>(v >> 16));
}

// The strip starts right after the 8-byte header.
constexpr std::uint32_t kStrip = 8, kStripBytes = 4000;

// Little-endian: header, a 4000-byte strip of 0x5A at 8, a 10-byte description after
// it, then the directory (strip offset and count, the description, next 0).
Bytes tiff() {
    Bytes b = {'I', 'I', 42, 0};
    // The directory offset is 8 + 4000 + 10 = 4018, which places the directory after the strip and
    // the description.
    put32(b, kStrip + kStripBytes + 10);
    b.resize(kStrip + kStripBytes, 0x5A);
    const char* text = "described";
    // "described" is nine characters, and the ten copied bytes include its terminating NUL, which
    // matches the count of 10.
    b.insert(b.end(), text, text + 10);
    put16(b, 3);
    // The TIFF tags StripOffsets, StripByteCounts and ImageDescription, with types LONG and ASCII.
    // Each entry is 12 bytes, so the file ends at 4018 + 2 + 36 + 4 = 4060.
    for (auto [tag, type, count, value] : {std::array<std::uint32_t, 4>{273, 4, 1, kStrip},
                                           std::array<std::uint32_t, 4>{279, 4, 1, kStripBytes},
                                           std::array<std::uint32_t, 4>{270, 2, 10, kStrip + kStripBytes}}) {
        put16(b, static_cast<std::uint16_t>(tag));
        put16(b, static_cast<std::uint16_t>(type));
        put32(b, count);
        put32(b, value);
    }
    put32(b, 0);
    return b;
}

TEST(TiffExif, TheStructureWithItsStripAsZeros) {
    const Bytes file = tiff();
    Bytes want = file;
    // The expected block keeps every offset and the full length but holds zeros where the 0x5A
    // strip was.
    std::fill_n(want.begin() + kStrip, kStripBytes, 0);
    const auto block = tiff_exif(EncodedBytes(file));
    EXPECT_EQ(block, want);
    EXPECT_LT(block.stored_size(), 200u);  // the strip is not stored
    // Padding after the structure is left out, from a view as from owned bytes.
    Bytes padded = file;
    // Adds 3000 bytes of 0xEE after the 4060-byte structure.
    padded.resize(file.size() + 3000, 0xEE);
    EXPECT_EQ(tiff_exif(EncodedBytes(padded)), want);
    // A borrowed view with a null owner has to give the same result as the owned bytes.
    const EncodedBytes view(std::span<const std::uint8_t>(padded), nullptr);
    EXPECT_EQ(tiff_exif(view), want);
}

TEST(TiffExif, UnreadableHeadersKeepEverything) {
    // One input is shorter than a TIFF header, one has a magic other than 42, and one is empty;
    // each comes back byte for byte.
    for (Bytes file : {Bytes{'I', 'I', 42, 0, 8}, Bytes{'I', 'I', 43, 0, 8, 0, 0, 0, 1, 2, 3}, Bytes{}}) {
        const auto block = tiff_exif(EncodedBytes(file));
        EXPECT_EQ(block, file);
    }
}

}  // namespace
