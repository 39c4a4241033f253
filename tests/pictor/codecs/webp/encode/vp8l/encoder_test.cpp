#include "pictor/codecs/webp/encode/vp8l/encoder.hpp"

#include <gtest/gtest.h>

#include <random>

#include "pictor/codecs/webp/decode.hpp"
#include "pictor/codecs/webp/native/lossless.hpp"
#include "tests/pictor/codecs/webp/webp_tools.hpp"
#include "tests/pictor/test_support.hpp"

namespace enc = pictor::codecs::webp::encode;
namespace vp8l = pictor::codecs::webp::encode::vp8l;
using pictor::types::ImageMode;
using pictor_test::image_of;
using webp_test::Bytes;

namespace {

struct Picture {
    const char* name;
    std::uint32_t w, h;
    Bytes rgba;
};

// Pixel generators: every fixture exercises a different part of the search (literals only,
// long runs, vertical copies, few colours with repeats).
Picture noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px(std::size_t{w} * h * 4);
    for (auto& b : px) b = static_cast<std::uint8_t>(rng());
    return {"noise", w, h, px};
}
Picture flat(std::uint32_t w, std::uint32_t h) {
    Bytes px;
    for (std::size_t i = 0; i < std::size_t{w} * h; ++i) px.insert(px.end(), {12, 200, 99, 255});
    return {"flat", w, h, px};
}
Picture gradient(std::uint32_t w, std::uint32_t h) {
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            px.insert(px.end(), {static_cast<std::uint8_t>(x * 3), static_cast<std::uint8_t>(y * 5),
                                 static_cast<std::uint8_t>(x + y), static_cast<std::uint8_t>(255 - (x ^ y))});
        }
    }
    return {"gradient", w, h, px};
}
Picture text_like(std::uint32_t w, std::uint32_t h) {
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const bool ink = ((x / 3 + y / 5) % 7 == 0) || (y % 11 == 3 && x % 13 < 9);
            const std::uint8_t v = ink ? 20 : 245;
            px.insert(px.end(), {v, v, static_cast<std::uint8_t>(ink ? 90 : 240), 255});
        }
    }
    return {"text", w, h, px};
}

std::vector<std::uint8_t> save(const Picture& p, const enc::WebPEncodeOptions* extra = nullptr,
                               const pictor::WorkBudgetToken* token = nullptr) {
    enc::WebPEncodeOptions o = extra ? *extra : enc::WebPEncodeOptions{};
    o.lossless = true;
    auto r = enc::encode_with_token(image_of(ImageMode::Rgba8, p.w, p.h, p.rgba), o, token);
    EXPECT_TRUE(r.has_value()) << p.name << (r ? "" : r.error().message());
    return r ? *r : std::vector<std::uint8_t>{};
}

// The VP8L payload of a simple lossless file.
std::span<const std::uint8_t> payload(const std::vector<std::uint8_t>& file) {
    return std::span<const std::uint8_t>(file).subspan(20, pictor_test::read_le32(file, 16));
}

}  // namespace

TEST(WebpLosslessEncoder, RoundTripsExactlyThroughOurDecoderAndDwebp) {
    const bool tools = pictor_test::have_tool("dwebp");
    const Picture pictures[] = {noise(37, 23, 1), flat(300, 70), gradient(64, 48), text_like(120, 60),
                                noise(1, 1, 2), gradient(3, 2), noise(16384, 1, 3), flat(16384, 1)};
    for (const Picture& p : pictures) {
        const auto file = save(p);
        ASSERT_FALSE(file.empty()) << p.name;
        EXPECT_EQ(std::string(file.begin() + 12, file.begin() + 16), "VP8L") << p.name;
        const auto ours = webp_test::our_rgba(file);
        ASSERT_TRUE(ours.has_value()) << p.name << " " << p.w << "x" << p.h;
        EXPECT_TRUE(webp_test::same_visible_rgba(ours, p.rgba)) << p.name << " " << p.w << "x" << p.h;
        if (tools) {
            const auto theirs = webp_test::dwebp_rgba(file);
            ASSERT_TRUE(theirs.has_value()) << p.name;
            EXPECT_EQ(*theirs, *ours) << p.name << " " << p.w << "x" << p.h;
        }
    }
}

TEST(WebpLosslessEncoder, HeaderAndFileForm) {
    const auto file = save(gradient(3, 2));
    const auto vp8l_bytes = payload(file);
    ASSERT_GE(vp8l_bytes.size(), 5U);
    EXPECT_EQ(Bytes(vp8l_bytes.begin(), vp8l_bytes.begin() + 5), (Bytes{0x2f, 0x02, 0x40, 0x00, 0x10}));
    // RIFF size counts the pad byte; the chunk size does not.
    const std::uint32_t n = pictor_test::read_le32(file, 16);
    EXPECT_EQ(pictor_test::read_le32(file, 4), n + n % 2 + 12);
    EXPECT_EQ(file.size(), 20 + n + n % 2);

    // An opaque RGB image: alpha hint clear.
    enc::WebPEncodeOptions o;
    o.lossless = true;
    auto rgb = enc::encode_with_token(image_of(ImageMode::Rgb8, 1, 1, Bytes{1, 2, 3}), o, nullptr);
    ASSERT_TRUE(rgb.has_value());
    EXPECT_EQ(Bytes(rgb->begin() + 20, rgb->begin() + 25), (Bytes{0x2f, 0, 0, 0, 0}));
}

// A flat image is coded as copies that all use one length prefix (and one distance prefix):
// those codes hold a single symbol above 255 and must cost nothing when written. An image of
// repeated pixels spaced so that every repeat is a cache hit gives a group of cache hits only.
TEST(WebpLosslessEncoder, SingleSymbolCodesStayInStep) {
    Picture runs{"runs", 4096, 9, {}};
    for (std::size_t i = 0; i < std::size_t{4096} * 9; ++i) runs.rgba.insert(runs.rgba.end(), {5, 6, 7, 255});
    Picture hits{"hits", 64, 64, {}};
    for (std::size_t i = 0; i < 64 * 64; ++i) {
        const std::uint8_t v = static_cast<std::uint8_t>((i * 37) % 5);
        hits.rgba.insert(hits.rgba.end(), {v, static_cast<std::uint8_t>(v * 40), 9, 255});
    }
    for (const Picture& p : {runs, hits, flat(4095 * 3 + 7, 1)}) {
        const auto file = save(p);
        const auto ours = webp_test::our_rgba(file);
        ASSERT_TRUE(ours.has_value()) << p.name;
        EXPECT_EQ(*ours, p.rgba) << p.name;
        if (pictor_test::have_tool("dwebp")) {
            EXPECT_EQ(webp_test::dwebp_rgba(file), std::optional<Bytes>(p.rgba)) << p.name;
        }
    }
}

// A large image whose halves draw from disjoint colour ranges gets meta prefix codes (one
// group per half is far cheaper than one group for both).
TEST(WebpLosslessEncoder, LargeImagesCarryMetaPrefixCodes) {
    Picture p = noise(256, 256, 9);
    for (std::size_t i = 0; i < p.rgba.size(); ++i) {
        p.rgba[i] = static_cast<std::uint8_t>((p.rgba[i] & 0x0F) | (i < p.rgba.size() / 2 ? 0 : 0xF0));
    }
    const auto file = save(p);
    const auto bytes = payload(file);
    // The decoder reads past whatever transforms were chosen; the main image follows.
    pictor::codecs::webp::native::lossless::LosslessDecoder dec(bytes.subspan(5));
    dec.width = 256;
    dec.height = 256;
    ASSERT_TRUE(dec.read_transforms().has_value());
    if (dec.br.read_bits(1) == 1) dec.br.read_bits(4);
    EXPECT_EQ(dec.br.read_bits(1), 1U) << "meta prefix codes";
    EXPECT_TRUE(webp_test::same_visible_rgba(webp_test::our_rgba(file), p.rgba));
}

TEST(WebpLosslessEncoder, TokenGivesSameBytesAndBudgetStopsCleanly) {
    const Picture p = text_like(90, 40);
    const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
    const auto plain = save(p);
    const auto checked = save(p, nullptr, &unlimited);
    EXPECT_EQ(plain, checked);
    ASSERT_GT(unlimited.tick(), 100U);
    enc::WebPEncodeOptions o;
    o.lossless = true;
    for (const std::uint64_t budget : {std::uint64_t{1}, unlimited.tick() / 2, unlimited.tick() - 1}) {
        const pictor::WorkBudgetToken limited(budget, pictor::ResourceLimit::EncodeWorkUnits);
        auto r = enc::encode_with_token(image_of(ImageMode::Rgba8, p.w, p.h, p.rgba), o, &limited);
        ASSERT_FALSE(r.has_value()) << budget;
        EXPECT_EQ(r.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    }
    // An empty budget stops at the very first check.
    const pictor::WorkBudgetToken empty(0, pictor::ResourceLimit::EncodeWorkUnits);
    auto first = enc::encode_with_token(image_of(ImageMode::Rgba8, p.w, p.h, p.rgba), o, &empty);
    ASSERT_FALSE(first.has_value());
    EXPECT_EQ(first.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
    EXPECT_EQ(first.error().observed(), 1U);
    const pictor::WorkBudgetToken exact(unlimited.tick(), pictor::ResourceLimit::EncodeWorkUnits);
    auto r = enc::encode_with_token(image_of(ImageMode::Rgba8, p.w, p.h, p.rgba), o, &exact);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(*r, plain);
}

TEST(WebpLosslessEncoder, DeterministicAcrossCalls) {
    const Picture p = noise(70, 50, 4);
    EXPECT_EQ(save(p), save(p));
}

// Pictures that take the predictor (with cross-colour) and a lossy picture whose alpha is coded:
// the same bytes with no token and with an unlimited one, and a budget stop that names the
// encoder's resource.
TEST(WebpLosslessEncoder, TransformsAndAlphaPlaneUnderAToken) {
    Picture photo = gradient(90, 70);
    std::mt19937 rng(12);
    for (std::size_t i = 0; i < photo.rgba.size(); ++i) {
        if (i % 4 != 3) photo.rgba[i] = static_cast<std::uint8_t>(photo.rgba[i] + rng() % 4);
    }
    for (const bool lossless : {true, false}) {
        enc::WebPEncodeOptions o;
        o.lossless = lossless;
        const auto image = image_of(ImageMode::Rgba8, photo.w, photo.h, photo.rgba);
        auto plain = enc::encode_with_token(image, o, nullptr);
        const pictor::WorkBudgetToken unlimited(0, pictor::ResourceLimit::Unlimited);
        auto checked = enc::encode_with_token(image, o, &unlimited);
        ASSERT_TRUE(plain.has_value() && checked.has_value());
        EXPECT_EQ(*plain, *checked) << lossless;
        if (lossless) {
            // The first transform is the predictor (type 0), possibly after subtract-green (2).
            const auto bytes = payload(*plain);
            const unsigned first = (bytes[5] >> 1) & 3;
            EXPECT_TRUE((bytes[5] & 1) && (first == 0 || first == 2)) << int{bytes[5]};
            EXPECT_TRUE(webp_test::same_visible_rgba(webp_test::our_rgba(*plain), photo.rgba));
        } else {
            const auto ours = webp_test::our_rgba(*plain);
            ASSERT_TRUE(ours.has_value());
            for (std::size_t i = 3; i < photo.rgba.size(); i += 4) ASSERT_EQ((*ours)[i], photo.rgba[i]) << i;
        }
        const pictor::WorkBudgetToken half(unlimited.tick() / 2, pictor::ResourceLimit::EncodeWorkUnits);
        auto stopped = enc::encode_with_token(image, o, &half);
        ASSERT_FALSE(stopped.has_value());
        EXPECT_EQ(stopped.error().kind(), pictor::codecs::error::CodecError::Kind::WorkBudgetExceeded);
        EXPECT_EQ(stopped.error().resource(), pictor::ResourceLimit::EncodeWorkUnits);
    }
}
