// The shared copy of an image's samples that proof selection hands to its proofs:
// each image still answers with its own samples, inside, between and after scopes.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "vellum/compute/pool_gpu/proofs/typed_path_flags.hpp"

namespace {

using namespace vellum::compute::pool_gpu;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

DynamicImage uniform_f(float v) {
    const std::vector<float> s(12, v);
    std::vector<std::uint8_t> bytes(s.size() * 4);
    std::memcpy(bytes.data(), s.data(), bytes.size());
    return DynamicImage(*ImageRgba8::from_raw(4, 3, std::move(bytes)));
}

std::uint32_t constant_bits(const DynamicImage& img) {
    PipelineOp::Resize r;
    r.width = 2, r.height = 2, r.filter = 2;
    const PipelineOp op(r);
    const auto f = typed_structural_flags({&op, 1}, img, ModeName("F"));
    return f.f_constant ? f.f_constant_bits : 0u;
}

TEST(GpuTypedSamplesScope, EveryImageKeepsItsOwnSamples) {
    const DynamicImage a = uniform_f(1.5f), b = uniform_f(2.0f);
    const DynamicImage rgb(*ImageRgb8::from_raw(2, 2, std::vector<std::uint8_t>(12, 7)));
    const std::uint32_t a_bits = std::bit_cast<std::uint32_t>(1.5f), b_bits = std::bit_cast<std::uint32_t>(2.0f);
    {
        const TypedSamplesScope sa(a);
        EXPECT_EQ(constant_bits(a), a_bits);
        EXPECT_EQ(constant_bits(b), b_bits);  // another image reads its own
        {
            const TypedSamplesScope sb(b);
            EXPECT_EQ(constant_bits(b), b_bits);
            EXPECT_EQ(constant_bits(a), a_bits);
            const TypedSamplesScope again(b);  // nested on the same image
            EXPECT_EQ(constant_bits(b), b_bits);
        }
        EXPECT_EQ(constant_bits(a), a_bits);
        {
            const TypedSamplesScope s3(rgb);  // not 4-byte samples: no words, no proof
            EXPECT_EQ(constant_bits(rgb), 0u);
            EXPECT_EQ(constant_bits(a), a_bits);
        }
    }
    // After the scopes, the proofs copy the samples themselves again.
    EXPECT_EQ(constant_bits(a), a_bits);
    EXPECT_EQ(constant_bits(b), b_bits);
}

}  // namespace

namespace {

TEST(GpuTypedSamplesScope, WordsAreMadeOnRequestForTheScopesImageOnly) {
    const DynamicImage a = uniform_f(1.5f), b = uniform_f(2.0f);
    const DynamicImage rgb(*ImageRgb8::from_raw(2, 2, std::vector<std::uint8_t>(12, 7)));
    TypedSamplesScope sa(a);
    const auto* wa = sa.words_of(a);
    ASSERT_NE(wa, nullptr);
    EXPECT_EQ(*wa, std::vector<std::uint32_t>(12, std::bit_cast<std::uint32_t>(1.5f)));
    EXPECT_EQ(sa.words_of(a), wa);  // made once
    EXPECT_EQ(sa.words_of(b), nullptr);
    {
        TypedSamplesScope sb(b);
        EXPECT_EQ(sb.words_of(a), wa);  // the enclosing scope's
        const auto* wb = sb.words_of(b);
        ASSERT_NE(wb, nullptr);
        EXPECT_EQ(*wb, std::vector<std::uint32_t>(12, std::bit_cast<std::uint32_t>(2.0f)));
    }
    TypedSamplesScope srgb(rgb);  // not 4-byte samples
    EXPECT_EQ(srgb.words_of(rgb), nullptr);
}

}  // namespace
