/*
 * Checks detect_format against fixture files and hand-built byte strings, covering the
 * magic-number rules, the shortest input each rule accepts and the ISO-BMFF ftyp parsing used for
 * AVIF. Each case goes through detected(), which turns the result into one string so that a table
 * of cases can compare against format names.
 */
#include "pictor/detect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "format_fixtures.hpp"

using pictor::detect_format;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using namespace pictor_test;

namespace {

// Success gives the format's debug name, an UnknownFormat error gives "unknown", and any other
// failure gives "other error", so a case that expects "unknown" still fails if detection reports a
// different error kind.
std::string detected(const std::vector<std::uint8_t>& b) {
    auto r = detect_format(b);
    if (!r) return r.error().kind == ImageError::Kind::UnknownFormat ? "unknown" : "other error";
    return std::string(pictor::types::debug_name(*r));
}

// Every byte of a literal, embedded zeros included (not the terminator).
template <std::size_t N>
std::vector<std::uint8_t> str(const char (&s)[N]) {
    // N counts the terminator, so N - 1 bytes are kept: str("BM") gives two bytes, and the
    // embedded zeros of the RIFF literals stay in.
    return std::vector<std::uint8_t>(s, s + N - 1);
}

// An ISO-BMFF `ftyp` box: size, "ftyp", major brand, minor version 0, compatible brands.
std::vector<std::uint8_t> ftyp(std::uint32_t size, const std::string& major, const std::vector<std::string>& compat) {
    std::string b;
    // The box size is written big-endian: 16 becomes 00 00 00 10.
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((size >> shift) & 0xFF);
    // With a four-character major brand the header is 16 bytes (size, type, brand, minor version),
    // and each compatible brand adds four, so two brands make 24.
    b += "ftyp" + major + std::string(4, '\0');
    for (const auto& c : compat) b += c;
    return std::vector<std::uint8_t>(b.begin(), b.end());
}

}  // namespace

TEST(DetectFormat, FilesMadeByCommandLineTools) {
    struct Case { const char* file; const char* format; };
    const Case cases[] = {
        {"rgb.jpg", "Jpeg"},      {"gray.jpg", "Jpeg"},        {"progressive.jpg", "Jpeg"},
        {"rgb.png", "Png"},       {"rgb.gif", "Gif"},          {"anim.gif", "Gif"},
        {"rgb.bmp", "Bmp"},       {"lossy.webp", "WebP"},      {"lossless.webp", "WebP"},
        {"alpha.webp", "WebP"},   {"anim.webp", "WebP"},       {"rgb.tif", "Tiff"},
        {"rgb_be.tif", "Tiff"},   {"rgb.ico", "Ico"},
    };
    for (const Case& c : cases) {
        const auto bytes = fixture(c.file);
        // Asserting first stops the test on a missing fixture, which would otherwise reach
        // detection as a misleading "unknown".
        ASSERT_FALSE(bytes.empty()) << c.file;
        EXPECT_EQ(detected(bytes), c.format) << c.file;
    }
}

TEST(DetectFormat, MagicNumberRulesAndTheirOrder) {
    struct Case { std::vector<std::uint8_t> bytes; const char* format; };
    // Each signature is tried at its shortest length and one byte short. In the TIFF rows, 0x2A is
    // accepted in either position after either byte-order mark. 0x2B is accepted only where that
    // mark's byte order puts it.
    const Case cases[] = {
        {{}, "unknown"},
        {str("B"), "unknown"},
        {str("BM"), "Bmp"},
        {str("BMx"), "Bmp"},
        {bytes_of({0xFF, 0xD8}), "unknown"},
        {bytes_of({0xFF, 0xD8, 0xFF}), "Jpeg"},
        {bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}), "Png"},
        {bytes_of({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A}), "unknown"},
        {str("GIF89a"), "Gif"},
        {str("GIF87a"), "Gif"},
        {str("GIF8"), "unknown"},
        {str("GIF88a"), "unknown"},
        {str("II*"), "unknown"},  // three bytes never name TIFF or ICO
        {bytes_of({'I', 'I', 0x2A, 0}), "Tiff"},
        {bytes_of({'I', 'I', 0x2B, 0}), "Tiff"},
        {bytes_of({'I', 'I', 0, 0x2A}), "Tiff"},
        {bytes_of({'M', 'M', 0, 0x2A}), "Tiff"},
        {bytes_of({'M', 'M', 0, 0x2B}), "Tiff"},
        {bytes_of({'M', 'M', 0x2A, 0}), "Tiff"},
        {bytes_of({'I', 'I', 0, 0x2B}), "unknown"},
        {bytes_of({0, 0, 1, 0}), "Ico"},
        {bytes_of({0, 0, 2, 0}), "Ico"},
        {bytes_of({0, 0, 3, 0}), "unknown"},
        {str("RIFF\x10\0\0\0WEBPVP8 "), "WebP"},
        {str("RIFF\x10\0\0\0WEBPVP8L"), "WebP"},
        {str("RIFF\x10\0\0\0WEBPVP8X"), "WebP"},
        {str("RIFF\x10\0\0\0WEBPVP8"), "unknown"},  // cut after 15 bytes
        {str("RIFF\x10\0\0\0WEBPVP8Y"), "unknown"},
        {str("RIFF\x10\0\0\0WAVEfmt "), "unknown"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(detected(c.bytes), c.format) << std::string(c.bytes.begin(), c.bytes.end());
    }
}

TEST(DetectFormat, HandMadeAvifFtypBoxes) {
    struct Case { const char* name; std::vector<std::uint8_t> bytes; const char* format; };
    // An avif or avis major brand is enough on its own, even cut to 12 bytes. An mif1 or msf1
    // major also needs an avif or avis compatible brand lying inside a box that fits the input.
    // These cases reject sizes below 20 and a size of 22.
    const Case cases[] = {
        {"major avif", ftyp(16, "avif", {}), "Avif"},
        {"major avis", ftyp(16, "avis", {}), "Avif"},
        {"major avif, 12 bytes", [] {
             auto b = ftyp(16, "avif", {});
             b.resize(12);
             return b;
         }(), "Avif"},
        {"mif1 + avif brand", ftyp(24, "mif1", {"mif1", "avif"}), "Avif"},
        {"msf1 + avis brand", ftyp(24, "msf1", {"msf1", "avis"}), "Avif"},
        {"mif1 box size 22", ftyp(22, "mif1", {"mif1", "avif"}), "unknown"},
        {"mif1 box size 16 (< 20)", ftyp(16, "mif1", {"mif1", "avif"}), "unknown"},
        {"mif1 box larger than input", ftyp(28, "mif1", {"mif1", "avif"}), "unknown"},
        {"mif1 brand beyond box", ftyp(20, "mif1", {"mif1", "avif"}), "unknown"},
        {"mif1 without avif", ftyp(24, "mif1", {"mif1", "heic"}), "unknown"},
        {"heic major", ftyp(24, "heic", {"mif1", "avif"}), "unknown"},
        {"not ftyp", [] {
             auto b = ftyp(24, "avif", {"mif1", "avif"});
             // Turns the box type into "mtyp".
             b[4] = 'm';
             return b;
         }(), "unknown"},
    };
    for (const Case& c : cases) EXPECT_EQ(detected(c.bytes), c.format) << c.name;
}
