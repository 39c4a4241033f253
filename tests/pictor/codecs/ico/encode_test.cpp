/*
 * Tests the ICO encoder byte by byte for PNG-backed and bitmap-backed entries. It also checks the
 * round trip through the package's own ICO decoder and, when icoutils' icotool is installed,
 * through that tool, plus the refusals with their error kinds and messages and the work-budget
 * ticks. Each test builds its input with image(), encodes through encode_with_token and reads
 * fields back with read_le32 at fixed offsets: a 6-byte header, one 16-byte directory entry, then
 * the payload at offset 22.
 */
#include "pictor/codecs/ico/encode.hpp"

#include <gtest/gtest.h>

#include <string>

#include "pictor/codecs/ico/decode.hpp"
#include "pictor/codecs/png/encode.hpp"
#include "tests/pictor/codecs/ico/ico_test_support.hpp"
#include "tests/pictor/test_support.hpp"

namespace {

using namespace ico_test;
using pictor_test::have_tool;
using pictor_test::read_le32;
using pictor::codecs::ico::encode::encode_with_token;
using pictor::codecs::ico::encode::IcoEncodeOptions;
using pictor::types::DecodedImage;
using pictor::types::ImageMode;
using Kind = pictor::codecs::error::CodecError::Kind;

// Sizes the buffer with pixel_byte_count for the mode and fills it with i * 31 + i / 5, kept to
// its low byte, so neighbouring bytes differ: i = 0 gives 0, i = 1 gives 31, i = 5 gives 156.
DecodedImage image(ImageMode mode, std::uint32_t w, std::uint32_t h) {
    Bytes pixels(*pictor::types::pixel_byte_count(mode, w, h));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31 + i / 5);
    return pictor_test::image_of(mode, w, h, std::move(pixels));
}

// icotool -l on our file: the one line it prints, or "" when it refuses the file.
std::string icotool_list(const Bytes& file) {
    // A failed write and a nonzero exit status both give "", so the callers' find checks fail
    // instead of matching stale output.
    const std::string path = pictor_test::temp_path("ico_encode_check.ico");
    if (!pictor_test::write_file(path, file)) return "";
    const pictor_test::RunResult listed = pictor_test::run("icotool -l " + path);
    return listed.status == 0 ? listed.output : "";
}

template <class F>
DecodedImage with_alpha(DecodedImage img, F alpha_of_pixel) {
    // Overwrites byte 3 of each 4-byte pixel with the callback's value for that pixel index, so
    // the image must be RGBA.
    for (std::size_t i = 0; i < img.pixels.size() / 4; ++i) img.pixels[4 * i + 3] = static_cast<std::uint8_t>(alpha_of_pixel(i));
    return img;
}

// With no options a 256 x 256 RGBA image becomes a PNG entry whose payload is exactly the PNG
// encoder's output. The header bytes are reserved 0, type 1 and count 1. Byte 12 is the entry's
// bit count, 14 its payload size and 18 its offset.
TEST(IcoEncode, PngEntryLayout) {
    const DecodedImage img = image(ImageMode::Rgba8, 256, 256);
    auto file = encode_with_token(img, {}, nullptr);
    ASSERT_TRUE(file.has_value()) << file.error().debug_string();
    const auto png = pictor::codecs::png::encode::encode(img, {});
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(file->size(), 22 + png->size());
    EXPECT_EQ(Bytes(file->begin(), file->begin() + 6), (Bytes{0, 0, 1, 0, 1, 0}));
    EXPECT_EQ((*file)[6], 0);  // 256 written as 0
    EXPECT_EQ((*file)[7], 0);
    EXPECT_EQ((*file)[12], 32);
    EXPECT_EQ(read_le32(*file, 14), png->size());
    EXPECT_EQ(read_le32(*file, 18), 22u);
    EXPECT_EQ(Bytes(file->begin() + 22, file->end()), *png);
}

TEST(IcoEncode, BitmapEntryLayout) {
    // 32 bits: BGRA rows, then an all-opaque AND mask as for 24 bits.
    DecodedImage rgba = image(ImageMode::Rgba8, 1, 2);
    // Two RGBA pixels in one column. The rows are stored bottom-up as BGRA, so the second pixel
    // (5, 6, 7, 8) comes first as 7, 6, 5, 8.
    rgba.pixels = {1, 2, 3, 4, 5, 6, 7, 8};
    auto file32 = encode_with_token(rgba, IcoEncodeOptions{{}, true}, nullptr);
    ASSERT_TRUE(file32.has_value());
    EXPECT_EQ((*file32)[12], 32);
    // A 40-byte header, 8 bytes of colour rows and a mask of two 4-byte rows, since each 1-bit
    // mask row is padded to 4 bytes.
    EXPECT_EQ(read_le32(*file32, 14), 40u + 8u + 8u);
    EXPECT_EQ(Bytes(file32->begin() + 22 + 40, file32->end()), (Bytes{7, 6, 5, 8, 3, 2, 1, 4, 0, 0, 0, 0, 0, 0, 0, 0}));

    DecodedImage img = image(ImageMode::Rgb8, 3, 1);
    img.pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    auto file = encode_with_token(img, IcoEncodeOptions{{}, true}, nullptr);
    ASSERT_TRUE(file.has_value());
    // 22 + 40 + 12 + 4: the 9 bytes of the one BGR row padded to 12, then one 4-byte mask row.
    ASSERT_EQ(file->size(), 78u);
    EXPECT_EQ((*file)[12], 24);
    EXPECT_EQ(read_le32(*file, 14), 56u);
    const Bytes payload(file->begin() + 22, file->end());
    EXPECT_EQ(read_le32(payload, 0), 40u);
    EXPECT_EQ(read_le32(payload, 4), 3u);
    EXPECT_EQ(read_le32(payload, 8), 2u);  // twice the height
    // Offset 20 holds the image size: only the 12 colour bytes, without the mask.
    EXPECT_EQ(read_le32(payload, 20), 12u);
    // Offset 24 holds the horizontal resolution field.
    EXPECT_EQ(read_le32(payload, 24), 3780u);
    EXPECT_EQ(Bytes(payload.begin() + 40, payload.end()), (Bytes{3, 2, 1, 6, 5, 4, 9, 8, 7, 0, 0, 0, 0, 0, 0, 0}));
}

// Our icons read back through our reader and through icoutils' icotool.
TEST(IcoEncode, RoundTrips) {
    // bmp selects a bitmap entry through the second member of IcoEncodeOptions; false stores a
    // PNG.
    struct Case {
        DecodedImage img;
        bool bmp;
        std::uint16_t bits;  // as icotool reports it: a PNG entry's own depth
    };
    const Case cases[] = {
        {image(ImageMode::Rgba8, 16, 16), false, 32}, {image(ImageMode::Rgba8, 48, 48), true, 32},
        {image(ImageMode::Rgb8, 32, 17), true, 24},   {image(ImageMode::Rgb8, 256, 256), false, 24},
        {image(ImageMode::L8, 20, 20), false, 8},     {image(ImageMode::La8, 5, 9), false, 16},
        // Transparency survives a bitmap entry whether some or all alpha bytes are zero.
        {with_alpha(image(ImageMode::Rgba8, 40, 3), [](std::size_t i) { return i % 3 ? 0 : 200; }), true, 32},
        {with_alpha(image(ImageMode::Rgba8, 7, 5), [](std::size_t) { return 0; }), true, 32},
    };
    const bool tool = have_tool("icotool");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(pictor::types::debug_name(c.img.mode)) + " " + std::to_string(c.img.width) +
                     (c.bmp ? " bitmap" : " png"));
        auto file = encode_with_token(c.img, IcoEncodeOptions{{}, c.bmp}, nullptr);
        ASSERT_TRUE(file.has_value()) << file.error().debug_string();
        auto back = pictor::codecs::ico::decode::decode(*file, nullptr);
        ASSERT_TRUE(back.has_value()) << back.error().debug_string();
        EXPECT_EQ(back->width, c.img.width);
        EXPECT_EQ(back->height, c.img.height);
        // Compared as RGBA so that the decoder may return a different mode from the source.
        EXPECT_EQ(to_rgba(*back), to_rgba(c.img));
        // The icotool checks are skipped when the tool is not installed; only our own reader is
        // checked then.
        if (tool) {
            const std::string listed = icotool_list(*file);
            EXPECT_NE(listed.find("--width=" + std::to_string(c.img.width)), std::string::npos) << listed;
            EXPECT_NE(listed.find("--bit-depth=" + std::to_string(c.bits)), std::string::npos) << listed;
            // No complaint about the bitmap's size: the AND mask is where readers expect it.
            EXPECT_EQ(listed.find("incorrect total size"), std::string::npos) << listed;
        }
    }
}

TEST(IcoEncode, Refusals) {
    struct Case {
        DecodedImage img;
        IcoEncodeOptions options;
        Kind kind;
        const char* message;
    };
    // In order: a width over 256, a size list that does not match the source, a list with two
    // pairs, L8 sent to a bitmap entry, and Rgb16, which the PNG encoder refuses.
    const Case cases[] = {
        {image(ImageMode::Rgb8, 257, 16), {}, Kind::Dimensions, "ICO entries cannot exceed 256 by 256 pixels"},
        {image(ImageMode::Rgb8, 32, 32), {{{16, 16}}, false}, Kind::Parameter,
         "ICO sizes must contain exactly the source dimensions"},
        {image(ImageMode::Rgb8, 32, 32), {{{32, 32}, {16, 16}}, false}, Kind::Parameter,
         "ICO sizes must contain exactly one width-height pair"},
        {image(ImageMode::L8, 4, 4), {{}, true}, Kind::Unsupported, "BMP-backed ICO cannot encode color type L8"},
        {image(ImageMode::Rgb16, 4, 4), {}, Kind::Unsupported,
         "embedded ICO PNG encode: PNG cannot encode this image mode"},
    };
    for (const Case& c : cases) {
        auto r = encode_with_token(c.img, c.options, nullptr);
        ASSERT_FALSE(r.has_value()) << c.message;
        EXPECT_EQ(r.error().kind(), c.kind);
        EXPECT_EQ(r.error().message(), c.message);
    }
    // The matching single size is accepted.
    EXPECT_TRUE(encode_with_token(image(ImageMode::Rgb8, 32, 32), {{{32, 32}}, false}, nullptr).has_value());
    // An invalid image fails validation first.
    DecodedImage short_buffer = image(ImageMode::Rgb8, 2, 2);
    // One byte short of the 2 x 2 x 3 = 12 the mode needs.
    short_buffer.pixels.pop_back();
    EXPECT_EQ(encode_with_token(short_buffer, {}, nullptr).error().message(),
              "decoded dimensions and pixel byte length do not agree");
    // A dimension of 0 is outside 1 to 256, so encode_directory refuses it before it uses the
    // payload.
    EXPECT_EQ(pictor::codecs::ico::encode::encode_directory(0, 4, Bytes{1}, 32, nullptr).error().message(),
              "ICO entry dimensions must be between 1 and 256");
}

TEST(IcoEncode, TokenBudget) {
    const DecodedImage img = image(ImageMode::Rgb8, 4, 3);
    // The limit is the largest 64-bit value and Unlimited, so this token only counts; tick() reads
    // the count back.
    pictor::WorkBudgetToken counting(~0ull, pictor::types::ResourceLimit::Unlimited);
    ASSERT_TRUE(encode_with_token(img, {{}, true}, &counting).has_value());
    // Entry, after validation, before the payload, one per row, two after it, two in the directory.
    EXPECT_EQ(counting.tick(), 1u + 1u + 1u + 3u + 2u + 2u);
    // A budget of 5 is below the 10 ticks counted above, so the encode stops with
    // WorkBudgetExceeded.
    pictor::WorkBudgetToken short_budget(5, pictor::types::ResourceLimit::EncodeWorkUnits);
    auto r = encode_with_token(img, {{}, true}, &short_budget);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().kind(), Kind::WorkBudgetExceeded);
}

}  // namespace
