// The mode filter and the unsharp mask (computed on the spot by the image
// methods) against the slow references, on every 8-bit layout, small and large
// sizes, with all pool threads and on one thread; and what they keep of the
// source's mode and palette.
#include <gtest/gtest.h>

#include <random>

#include "../../one_thread.hpp"
#include "reference_filters.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/ops/local_filters.hpp"

namespace {

using namespace filter_ref;
using vellum::image::Image;
namespace lf = vellum::ops::local_filters;

using vellum_test::on_one_thread;

Img pixels_of(const Image& image) {
    auto px = vellum::image::materialize(image);
    EXPECT_TRUE(px.has_value());
    return of(*px);
}

TEST(LocalFilters, ModeFilterMatchesTheReference) {
    std::mt19937 rng(21);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    for (std::uint32_t w : {1u, 2u, 3u, 5u, 17u})
        for (std::uint32_t h : {1u, 4u, 17u}) sizes.emplace_back(w, h);
    for (std::uint32_t ch = 1; ch <= 4; ++ch)
        for (auto [w, h] : sizes)
            for (std::int64_t size : {-5, 0, 3, 4, 7}) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(ch) + " size " +
                             std::to_string(size));
                const Img in = random_img(rng, w, h, ch);
                const Image image = Image::from_dynamic(to_dynamic(in));
                const Img want = mode_filter(in, size);
                auto all = lf::mode_filter(image, size);
                auto one = on_one_thread([&] { return lf::mode_filter(image, size); });
                ASSERT_TRUE(all && one);
                EXPECT_EQ(pixels_of(*all).b, want.b);
                EXPECT_EQ(pixels_of(*one).b, want.b);
            }
    // A large image runs its rows on the pool.
    const Img big = random_img(rng, 511, 512, 3);
    auto out = lf::mode_filter(Image::from_dynamic(to_dynamic(big)), 3);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(pixels_of(*out).b, mode_filter(big, 3).b);
}

TEST(LocalFilters, UnsharpMaskMatchesTheFormulaOverTheBlur) {
    std::mt19937 rng(22);
    struct Params { float radius; std::int32_t percent; std::uint8_t threshold; };
    const Params params[] = {{2.0f, 150, 3}, {0.6f, 400, 0}, {5.0f, -70, 12}, {1.0f, 2147483647, 0}};
    for (std::uint32_t ch = 1; ch <= 4; ++ch)
        for (auto [w, h] : {std::pair{1u, 1u}, {3u, 2u}, {17u, 5u}, {ch == 2 ? 512u : 511u, 512u}})
            for (const Params& p : params) {
                SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(ch));
                const Img in = random_img(rng, w, h, ch);
                const float e = gaussian_box(p.radius);
                const Img blurred = box_blur(in, 3, e, e);
                Img want = in;
                for (std::size_t i = 0; i < want.b.size(); ++i) want.b[i] = unsharp(in.b[i], blurred.b[i], p.percent, p.threshold);
                const Image image = Image::from_dynamic(to_dynamic(in));
                auto all = lf::unsharp_mask(image, p.radius, p.percent, p.threshold);
                auto one = on_one_thread([&] { return lf::unsharp_mask(image, p.radius, p.percent, p.threshold); });
                ASSERT_TRUE(all && one);
                EXPECT_EQ(pixels_of(*all).b, want.b);
                EXPECT_EQ(pixels_of(*one).b, want.b);
                if (w > 100) break;  // one parameter set is enough at the large size
            }
}

TEST(LocalFilters, ModesAndPalettesOfTheResults) {
    auto cmyk = Image::new_("CMYK", 3, 3, 0x05060708);
    ASSERT_TRUE(cmyk.has_value());
    auto sharp = lf::unsharp_mask(*cmyk, 2.0f, 150, 3);
    ASSERT_TRUE(sharp.has_value());
    EXPECT_EQ(*sharp->mode(), "RGBA");
    auto moded = lf::mode_filter(*cmyk, 3);
    ASSERT_TRUE(moded.has_value());
    EXPECT_EQ(*moded->mode(), "CMYK");

    auto p = Image::new_palette_index(4, 4, 2);
    ASSERT_TRUE(p.has_value());
    auto pm = lf::mode_filter(*p, 3);
    ASSERT_TRUE(pm.has_value());
    EXPECT_EQ(*pm->mode(), "P");
    // A "PA" image gives "P" indices over its palette; one whose palette holds no
    // colour reports what one without a palette reports, and stays "PA" as it does.
    using Palette = std::optional<vellum::image::Bytes>;
    for (const Palette& palette : {Palette{}, Palette{vellum::image::Bytes{}}, Palette{{1, 2, 3}}}) {
        auto pa = Image::new_("PA", 4, 2, 0);
        ASSERT_TRUE(pa.has_value());
        auto* m = pa->get_if_mut<Image::Materialized>();
        ASSERT_NE(m, nullptr);
        m->palette = palette;
        auto out = lf::mode_filter(*pa, 3);
        ASSERT_TRUE(out.has_value());
        EXPECT_EQ(*out->mode(), palette && !palette->empty() ? "P" : "PA");
    }
    auto refused = lf::unsharp_mask(*p, 2.0f, 150, 3);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(*refused.error().text(), "cannot filter palette images");

    // 16-bit storage is narrowed to 8 bits first: the result equals the filter of
    // the narrowed pixels.
    ImageRgb16 wide(6, 5);
    std::mt19937 rng(23);
    for (auto& s : wide.inner_pixels_mut()) s = static_cast<std::uint16_t>(rng());
    const Image w16 = Image::from_dynamic(DynamicImage(wide));
    const Image w8 = Image::from_dynamic(DynamicImage(DynamicImage(wide).to_rgb8()));
    auto a = lf::unsharp_mask(w16, 1.5f, 200, 1);
    auto b = lf::unsharp_mask(w8, 1.5f, 200, 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(pixels_of(*a).b, pixels_of(*b).b);
    auto c = lf::mode_filter(w16, 3);
    auto d = lf::mode_filter(w8, 3);
    ASSERT_TRUE(c && d);
    EXPECT_EQ(pixels_of(*c).b, pixels_of(*d).b);
}

}  // namespace
