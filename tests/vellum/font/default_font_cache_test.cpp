// The default outline font kept open per size: one font per size for the
// whole process, a bounded number of sizes, failures not kept, and leases
// taken from several threads at once.
#include "vellum/font/default_font_cache.hpp"
#include "vellum/font/text_options.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

namespace df = vellum::font::default_font;

const vellum::font::OutlineFont* font_at(float size) {
    auto lease = df::lease_outline_font(size);
    EXPECT_TRUE(lease.has_value());
    return lease ? &lease->font() : nullptr;
}

float length_at(float size, const char* text) {
    auto lease = df::lease_outline_font(size);
    EXPECT_TRUE(lease.has_value());
    auto length = lease->font().getlength_with_options(text, vellum::font::ImageFontTextOptions{});
    EXPECT_TRUE(length.has_value());
    return length ? *length : -1.0f;
}

TEST(DefaultFontCache, OneFontPerSize) {
    const auto* ten = font_at(10.0f);
    ASSERT_NE(ten, nullptr);
    EXPECT_EQ(font_at(10.0f), ten);
    EXPECT_EQ(ten->size, 10.0f);
    const auto* twelve = font_at(12.0f);
    EXPECT_NE(twelve, ten);
    EXPECT_EQ(twelve->size, 12.0f);
    EXPECT_EQ(font_at(10.0f), ten);
}

TEST(DefaultFontCache, ASizeLentOutIsNotWaitedFor) {
    auto held = df::lease_outline_font(10.0f);
    ASSERT_TRUE(held.has_value());
    EXPECT_TRUE(held->shared());
    // The same thread asks again while it holds the font: a font of its own.
    auto again = df::lease_outline_font(10.0f);
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again->shared());
    EXPECT_NE(&again->font(), &held->font());
    const vellum::font::ImageFontTextOptions none{};
    EXPECT_EQ(*again->font().getlength_with_options("Hello", none), *held->font().getlength_with_options("Hello", none));
}

TEST(DefaultFontCache, FailuresAreNotKept) {
    for (float bad : {0.0f, -1.0f}) {
        auto lease = df::lease_outline_font(bad);
        ASSERT_FALSE(lease.has_value());
        EXPECT_EQ(lease.error().kind(), vellum::error::VlmError::Kind::ValueError);
    }
    EXPECT_NE(font_at(10.0f), nullptr);
}

TEST(DefaultFontCache, SizesBeyondTheBoundAreOpenedAgainAlike) {
    const float first = length_at(31.0f, "Hello");
    for (std::size_t k = 0; k < df::CACHED_SIZES + 2; ++k) length_at(40.0f + static_cast<float>(k), "Hello");
    EXPECT_EQ(length_at(31.0f, "Hello"), first);
}

TEST(DefaultFontCache, ThreadsTakeTurns) {
    const float want = length_at(10.0f, "Shared text");
    std::vector<float> got(8 * 50, 0.0f);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < 8; ++t) {
        threads.emplace_back([&got, t] {
            // Half the threads ask for a size of their own, so the cache changes while others read.
            for (std::size_t i = 0; i < 50; ++i) {
                if (t % 2 == 1) length_at(50.0f + static_cast<float>(t * 50 + i % 12), "x");
                got[t * 50 + i] = length_at(10.0f, "Shared text");
            }
        });
    }
    for (auto& th : threads) th.join();
    for (float g : got) EXPECT_EQ(g, want);
}

}  // namespace
