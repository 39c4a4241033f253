// The sample arrays of image buffers: zero only where zero is promised (also on
// memory the allocator hands out again after it held other bytes), arrays taken
// over without a copy, copies that own their samples, and comparisons.
#include "vellum/raster/samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "vellum/raster/buffer.hpp"
#include "vellum/raster/color/types.hpp"

namespace {

using namespace vellum::raster;
using buffer::ImageBuffer;
using color::types::Rgb;
using color::types::Rgba;
using samples::OverwriteVector;
using samples::SampleArray;
using Rgb8 = ImageBuffer<Rgb<std::uint8_t>>;
using RgbaF = ImageBuffer<Rgba<float>>;

// Heap blocks of these sizes come back from the allocator after a free, still
// holding what was written into them; a zero-filled buffer must not show it.
TEST(SampleArrays, ZeroedBuffersAreZeroOnReusedMemory) {
    for (std::uint32_t side : {3u, 40u, 300u}) {
        for (int round = 0; round < 4; ++round) {
            {
                Rgb8 dirty = Rgb8::for_overwrite(side, side);
                for (auto row : dirty.rows_mut())
                    for (auto& s : row) s = 0xEE;
            }
            const Rgb8 clean(side, side);
            ASSERT_EQ(clean.as_raw().size(), std::size_t{side} * side * 3);
            for (std::uint8_t s : clean.as_raw()) ASSERT_EQ(s, 0) << side;
            const auto filled = ImageBuffer<Rgba<std::uint8_t>>::from_pixel(side, 2, {{1, 2, 3, 4}});
            for (std::size_t i = 0; i < filled.as_raw().size(); ++i) ASSERT_EQ(filled.as_raw()[i], i % 4 + 1);
        }
    }
}

TEST(SampleArrays, ArraysAreTakenOverWithoutACopy) {
    std::vector<std::uint8_t> plain(2 * 3 * 3 + 5, 7);  // longer than the pixels: kept whole
    const std::uint8_t* plain_at = plain.data();
    auto a = Rgb8::from_raw(2, 3, std::move(plain));
    ASSERT_TRUE(a);
    EXPECT_EQ(a->as_raw().data(), plain_at);
    EXPECT_EQ(a->as_raw().size(), 23u);

    OverwriteVector<std::uint8_t> own = samples::for_overwrite<std::uint8_t>(18);
    for (std::size_t i = 0; i < own.size(); ++i) own[i] = static_cast<std::uint8_t>(i);
    const std::uint8_t* own_at = own.data();
    auto b = Rgb8::from_raw(2, 3, std::move(own));
    ASSERT_TRUE(b);
    EXPECT_EQ(b->as_raw().data(), own_at);
    EXPECT_EQ(b->get_pixel(1, 2), (Rgb<std::uint8_t>{15, 16, 17}));

    EXPECT_FALSE(Rgb8::from_raw(2, 3, samples::for_overwrite<std::uint8_t>(17)));

    // Giving the array away: the taken-over vector itself, or a copy of an own one.
    const std::vector<std::uint8_t> back = std::move(*a).into_raw();
    EXPECT_EQ(back.data(), plain_at);
    EXPECT_EQ(a->dimensions(), (std::pair<std::uint32_t, std::uint32_t>{0, 0}));
    const std::vector<std::uint8_t> copied = std::move(*b).into_raw();
    ASSERT_EQ(copied.size(), 18u);
    for (std::size_t i = 0; i < copied.size(); ++i) EXPECT_EQ(copied[i], i);
    EXPECT_TRUE(b->as_raw().empty());
}

TEST(SampleArrays, CopiesOwnTheirSamples) {
    auto a = *Rgb8::from_raw(2, 1, std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6});
    // A copy of a buffer's own array is given away without a second copy.
    const Rgb8 own = Rgb8::from_fn(3, 2, [](std::uint32_t x, std::uint32_t y) {
        return Rgb<std::uint8_t>{{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), 7}};
    });
    Rgb8 copied = own;
    const std::uint8_t* copied_at = copied.as_raw().data();
    EXPECT_EQ(copied, own);
    const std::vector<std::uint8_t> given = std::move(copied).into_raw();
    EXPECT_EQ(given.data(), copied_at);
    EXPECT_TRUE(own.as_raw() == given);
    Rgb8 b = a;
    EXPECT_NE(b.as_raw().data(), a.as_raw().data());
    EXPECT_EQ(a, b);
    b.put_pixel(0, 0, {{9, 9, 9}});
    EXPECT_EQ(a.get_pixel(0, 0), (Rgb<std::uint8_t>{1, 2, 3}));
    EXPECT_NE(a, b);
    a = b;
    EXPECT_EQ(a, b);
    const Rgb8 empty;
    Rgb8 c = empty;
    EXPECT_TRUE(c.as_raw().empty());
    EXPECT_EQ(c, empty);
}

TEST(SampleArrays, ComparisonsSeeSamplesAndLengths) {
    const std::vector<float> v = {0.5f, std::numeric_limits<float>::quiet_NaN(), 1.0f, 2.0f};
    const auto x = *RgbaF::from_raw(1, 1, v);
    EXPECT_NE(x, x);  // a NaN sample compares unequal, as in a vector of floats
    const SampleArray<std::uint8_t> s(std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_TRUE(s == (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(s == (std::vector<std::uint8_t>{1, 2}));
    EXPECT_FALSE(s == SampleArray<std::uint8_t>(std::vector<std::uint8_t>{1, 2, 3, 0}));
    // A copy only when asked for: no vector is made behind the caller's back.
    static_assert(!std::is_convertible_v<const SampleArray<std::uint8_t>&, std::vector<std::uint8_t>>);
    const std::vector<std::uint8_t> copy(s);
    EXPECT_EQ(copy, (std::vector<std::uint8_t>{1, 2, 3}));
}

}  // namespace

TEST(SampleArrays, ALargeCopyTakesTheReleasedArrayOfItsSize) {
    // 1,500 x 1,000 RGB: over the size from which released arrays are kept.
    const Rgb8 src = Rgb8::from_fn(1500, 1000, [](std::uint32_t x, std::uint32_t y) {
        return Rgb<std::uint8_t>{{static_cast<std::uint8_t>(x), static_cast<std::uint8_t>(y), static_cast<std::uint8_t>(x ^ y)}};
    });
    const std::uint8_t* released_at = nullptr;
    {
        const Rgb8 first = src;
        released_at = first.as_raw().data();
    }
    const Rgb8 second = src;
    EXPECT_EQ(second.as_raw().data(), released_at);
    EXPECT_EQ(second, src);
    EXPECT_NE(second.as_raw().data(), src.as_raw().data());
}
