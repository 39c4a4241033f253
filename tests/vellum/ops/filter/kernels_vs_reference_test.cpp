// Every filter kernel against the slow reference of reference_filters.hpp, on
// random images of every 8-bit layout (and the 32-bit "I"/"F" paths where they
// exist), sizes 0 to 5 and 17 on each side plus 511 x 512 and 512 x 512, computed
// once with all pool threads and once on one thread.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "pictor/cpu_clones.hpp"
#include "reference_filters.hpp"
#include "vellum/compute/parallel.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/samples.hpp"

namespace {

using namespace filter_ref;
using vellum::error::VlmError;
using vellum::pipeline::PipelineOp;
using vellum::pipeline::PixelMode;
using ModeText = std::optional<std::string>;

// What an empty input gives for a kernel: an error naming its size, or an image.
enum class OnEmpty { DimensionError, Copy, EmptyRgba };

struct Case {
    std::string name;
    PipelineOp op;
    std::function<Img(const Img&)> reference;
    OnEmpty on_empty;
};

vellum::error::VlmResult<DynamicImage> run(const PipelineOp& op, const DynamicImage& in, const ModeText& mode,
                                           bool one_thread) {
    if (!one_thread) return vellum::compute::registry::execute_cpu(op, in, mode);
    vellum::error::VlmResult<DynamicImage> out = std::unexpected(VlmError::internal_error("not run"));
    // A loop started inside a pool task runs inline: the whole kernel on one thread.
    vellum::compute::parallel::parallel_for(0, 1, 1, [&](std::size_t, std::size_t) {
        out = vellum::compute::registry::execute_cpu(op, in, mode);
    });
    return out;
}

PipelineOp f3(std::array<float, 9> k, float scale, float offset) {
    PipelineOp::Filter3x3 op;
    op.kernel = k;
    op.scale = scale;
    op.offset = offset;
    return op;
}
PipelineOp f5(std::mt19937& rng, float scale, float offset) {
    PipelineOp::Filter5x5 op;
    for (auto& v : op.kernel) v = static_cast<float>(static_cast<int>(rng() % 21) - 8) * 0.75f;
    op.scale = scale;
    op.offset = offset;
    return op;
}

std::vector<Case> cases() {
    std::mt19937 rng(7);
    std::vector<Case> v;
    const auto conv = [](const PipelineOp& op) {
        return [op](const Img& in) {
            if (const auto* p = op.get_if<PipelineOp::Filter3x3>()) return convolve8(in, 3, p->kernel.data(), p->scale, p->offset);
            const auto& q = op.as<PipelineOp::Filter5x5>();
            return convolve8(in, 5, q.kernel.data(), q.scale, q.offset);
        };
    };
    const auto add_conv = [&](std::string name, PipelineOp op) {
        v.push_back({std::move(name), op, conv(op), OnEmpty::DimensionError});
    };
    add_conv("smooth", f3({1, 1, 1, 1, 5, 1, 1, 1, 1}, 13, 0));
    add_conv("asymmetric3", f3({-1, 0, 2, 0.5f, 1, 0, 3, -2, 0}, 3, 7));
    add_conv("random5", f5(rng, 7, -3));
    add_conv("scale0", f3({1, -1, 0, 0, 1, 0, 0, 0, -1}, 0, 0));  // infinite and NaN weights

    const auto blur = [&](std::string name, PipelineOp op, std::uint32_t passes, float rx, float ry) {
        v.push_back({std::move(name), op, [=](const Img& in) { return box_blur(in, passes, rx, ry); }, OnEmpty::Copy});
    };
    blur("box1", PipelineOp::BoxBlur{1}, 1, 1, 1);
    blur("box_xy", PipelineOp::BoxBlurXY{0.5f, 2.3f, 2}, 2, 0.5f, 2.3f);
    blur("box_one_pass", PipelineOp::BoxBlurXY{1.5f, 4.0f, 1}, 1, 1.5f, 4.0f);
    blur("box_y_only", PipelineOp::BoxBlurXY{0.0f, 3.0f, 3}, 3, 0.0f, 3.0f);
    blur("box_x_only", PipelineOp::BoxBlurXY{2.6f, 0.0f, 2}, 2, 2.6f, 0.0f);
    blur("box3", PipelineOp::BoxBlur{3}, 1, 3, 3);
    blur("box10", PipelineOp::BoxBlur{10}, 1, 10, 10);
    // Row windows cut into runs of 1, 2, 4 and 8 samples (15 = 8 + 4 + 2 + 1).
    blur("box_wide_rows", PipelineOp::BoxBlurXY{7.4f, 1.2f, 2}, 2, 7.4f, 1.2f);
    blur("box_tall_sums", PipelineOp::BoxBlurXY{1.0f, 140.0f, 1}, 1, 1.0f, 140.0f);  // 32-bit column sums
    blur("box_widest_rows", PipelineOp::BoxBlurXY{130.0f, 0.5f, 1}, 1, 130.0f, 0.5f);  // past 16-bit row sums
    blur("box_many_passes", PipelineOp::BoxBlurXY{1.5f, 0.8f, 17}, 17, 1.5f, 0.8f);
    for (float r : {0.7f, 1.0f, 2.0f, 3.0f, 5.5f, 10.0f}) {
        const float e = gaussian_box(r);
        blur("gauss" + std::to_string(r), PipelineOp::GaussianBlur{r}, 3, e, e);
    }

    const auto rank = [&](std::string name, PipelineOp op, std::uint32_t size, std::uint64_t r) {
        v.push_back({std::move(name), op, [=](const Img& in) { return rank8(in, size, r); }, OnEmpty::DimensionError});
    };
    rank("median3", PipelineOp::MedianFilter{3}, 3, 4);
    rank("median5", PipelineOp::MedianFilter{5}, 5, 12);
    rank("median7", PipelineOp::MedianFilter{7}, 7, 24);
    rank("max3", PipelineOp::MaxFilter{3}, 3, 8);
    rank("max7", PipelineOp::MaxFilter{7}, 7, 48);
    rank("min5", PipelineOp::MinFilter{5}, 5, 0);
    rank("min9", PipelineOp::MinFilter{9}, 9, 0);
    rank("rank3_2", PipelineOp::RankFilter{3, 2}, 3, 2);
    rank("rank7_30", PipelineOp::RankFilter{7, 30}, 7, 30);
    rank("rank9_40", PipelineOp::RankFilter{9, 40}, 9, 40);     // sliding histogram
    rank("rank3_over", PipelineOp::RankFilter{3, 100}, 3, 8);  // limited to the maximum
    // Row pairs share their common window rows: ranks whose shared span is cut off
    // at the lowest or the highest shared sample.
    rank("rank5_3", PipelineOp::RankFilter{5, 3}, 5, 3);
    rank("rank5_22", PipelineOp::RankFilter{5, 22}, 5, 22);
    rank("rank3_7", PipelineOp::RankFilter{3, 7}, 3, 7);
    rank("rank7_9", PipelineOp::RankFilter{7, 9}, 7, 9);
    // The minimum and maximum: the direct pass (up to seven rows, max7 and min5
    // above) and the strip pass down taller windows, on the large images wider
    // than one strip of 1024 bytes.
    rank("min3", PipelineOp::MinFilter{3}, 3, 0);
    rank("max9", PipelineOp::MaxFilter{9}, 9, 80);
    rank("min11", PipelineOp::MinFilter{11}, 11, 0);
    rank("rank13_last", PipelineOp::RankFilter{13, 168}, 13, 168);
    rank("rank5_0", PipelineOp::RankFilter{5, 0}, 5, 0);
    return v;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes() {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> s;
    for (std::uint32_t w : {0u, 1u, 2u, 3u, 4u, 5u, 17u})
        for (std::uint32_t h : {0u, 1u, 2u, 3u, 4u, 5u, 17u}) s.emplace_back(w, h);
    return s;
}

void check_case(const Case& c, std::mt19937& rng, std::uint32_t w, std::uint32_t h, std::uint32_t ch,
                bool uniform = false) {
    SCOPED_TRACE(c.name + " " + std::to_string(w) + "x" + std::to_string(h) + "x" + std::to_string(ch) +
                 (uniform ? " uniform" : ""));
    Img in = random_img(rng, w, h, ch);
    if (uniform)
        for (std::size_t i = ch; i < in.b.size(); ++i) in.b[i] = in.b[i % ch];
    const DynamicImage input = to_dynamic(in);
    for (bool one : {false, true}) {
        auto out = run(c.op, input, std::nullopt, one);
        if (w == 0 || h == 0) {
            if (c.on_empty == OnEmpty::DimensionError) {
                ASSERT_FALSE(out.has_value());
                ASSERT_NE(out.error().text(), nullptr);
                EXPECT_EQ(*out.error().text(),
                          "image dimensions cannot be zero: " + std::to_string(w) + "×" + std::to_string(h));
            } else {
                ASSERT_TRUE(out.has_value());
                EXPECT_EQ(*out, input);
            }
            continue;
        }
        ASSERT_TRUE(out.has_value()) << out.error().to_string();
        ASSERT_EQ(out->tag(), input.tag());
        const Img want = c.reference(in);
        ASSERT_EQ(of(*out).b, want.b) << (one ? "one thread" : "all threads");
    }
}

TEST(FilterKernelsVsReference, SmallSizesEveryLayout) {
    std::mt19937 rng(11);
    for (const Case& c : cases())
        for (std::uint32_t ch = 1; ch <= 4; ++ch)
            for (auto [w, h] : sizes()) check_case(c, rng, w, h, ch);
}

// Uniform images take short cuts up to 4,096 pixels; the bytes must not change.
TEST(FilterKernelsVsReference, UniformImagesAroundTheShortcutLimit) {
    std::mt19937 rng(17);
    for (const Case& c : cases())
        for (std::uint32_t ch = 1; ch <= 4; ++ch)
            for (auto [w, h] : {std::pair{1u, 1u}, {5u, 3u}, {64u, 64u}, {65u, 64u}}) check_case(c, rng, w, h, ch, true);
}

TEST(FilterKernelsVsReference, LargeImages) {
    std::mt19937 rng(12);
    // One kernel of each path per large size, rotating the layouts (the
    // references are slow).
    std::uint32_t ch = 1;
    bool odd = true;
    for (const Case& c : cases()) {
        for (const char* n : {"asymmetric3", "random5", "box_xy", "box10", "gauss1.000000", "gauss2.000000", "median3",
                              "median5", "max7", "rank7_30", "min3", "min11", "rank13_last"})
            if (c.name == n) {
                check_case(c, rng, odd ? 511 : 512, 512, ch);
                ch = ch % 4 + 1;
                odd = !odd;
            }
    }
}

TEST(FilterKernelsVsReference, LargeWindowPathsOnALargeImage) {
    std::mt19937 rng(13);
    for (const Case& c : cases())
        if (c.name == "rank9_40" || c.name == "min9" || c.name == "gauss5.500000" || c.name == "box_tall_sums" ||
            c.name == "box_widest_rows" || c.name == "box_wide_rows" || c.name == "gauss10.000000")
            check_case(c, rng, 160, 161, 3);
}

// The 8-bit convolution keeps each range's window rows in a ring and copies only
// the border: the smallest interiors (one row, one column), tall images whose rows
// split into many pool ranges, and very wide ones.
// The output starts uninitialised: under two different poisons of fresh arrays,
// a byte left unwritten would differ from the reference under one of them.
struct FilterRefPoison {
    explicit FilterRefPoison(int byte) { vellum::raster::samples::poison_overwrite_for_tests(byte); }
    ~FilterRefPoison() { vellum::raster::samples::poison_overwrite_for_tests(-1); }
};

TEST(FilterKernelsVsReference, ConvolutionAtInteriorEdgesAndAcrossPoolRanges) {
    std::mt19937 rng(15);
    const std::pair<std::uint32_t, std::uint32_t> shapes[] = {{3, 3},   {5, 5},   {3, 700}, {5, 701}, {4, 6},
                                                            {6, 300}, {700, 3}, {701, 5}, {1500, 40}};
    for (const int poison : {0x00, 0xFF}) {
        const FilterRefPoison scope(poison);
        for (const Case& c : cases()) {
            if (c.name != "asymmetric3" && c.name != "random5" && c.name != "scale0") continue;
            for (std::uint32_t ch = 1; ch <= 4; ++ch)
                for (auto [w, h] : shapes) check_case(c, rng, w, h, ch);
        }
    }
}

// The blurs and the small medians run row kernels chosen by the processor's level
// (512-bit rows, AVX2 and baseline clones): each level against the reference, on
// rows of several vector blocks with tails, tall and one-row images.
struct FilterRefLevel {
    explicit FilterRefLevel(pictor::cpu::Level cap) { pictor::cpu::cap_level_for_tests(cap); }
    ~FilterRefLevel() { pictor::cpu::cap_level_for_tests(pictor::cpu::Level::X86_64_V4); }
};

TEST(FilterKernelsVsReference, BlursAndMediansAtEveryLevel) {
    std::mt19937 rng(18);
    const std::pair<std::uint32_t, std::uint32_t> shapes[] = {{131, 9}, {9, 70}, {70, 1}};
    for (const auto cap :
         {pictor::cpu::Level::X86_64_V4, pictor::cpu::Level::X86_64_V3, pictor::cpu::Level::Baseline}) {
        const FilterRefLevel level(cap);
        SCOPED_TRACE("level " + std::to_string(static_cast<int>(cap)));
        for (const Case& c : cases()) {
            // Radii of both kinds and 0 to 4 across, the medians with fixed networks.
            static const char* const chosen[] = {"gauss1.000000", "gauss2.000000", "box1",    "box3",
                                                 "box_xy",        "box_x_only",    "median5", "median7"};
            if (std::find(std::begin(chosen), std::end(chosen), c.name) == std::end(chosen)) continue;
            for (std::uint32_t ch = 1; ch <= 4; ++ch)
                for (auto [w, h] : shapes) check_case(c, rng, w, h, ch);
        }
    }
}

// The 32-bit scalar paths: "I" convolution, "I" and "F" ranking.
TEST(FilterKernelsVsReference, ScalarModes) {
    std::mt19937 rng(14);
    for (auto [w, h] : sizes()) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<std::int32_t> iv(std::size_t{w} * h);
        for (auto& x : iv) x = static_cast<std::int32_t>(rng() % 2000) - 1000 + ((rng() % 7 == 0) ? 2000000000 : 0);
        std::vector<float> fv(iv.size());
        for (auto& x : fv) x = static_cast<float>(static_cast<int>(rng() % 200) - 100) / 8.0f;
        std::vector<std::uint8_t> ib(iv.size() * 4), fb(fv.size() * 4);
        if (!ib.empty()) {  // an empty vector's data() may be null
            std::memcpy(ib.data(), iv.data(), ib.size());
            std::memcpy(fb.data(), fv.data(), fb.size());
        }
        const DynamicImage iimg(*ImageRgba8::from_raw(w, h, ib)), fimg(*ImageRgba8::from_raw(w, h, fb));
        const auto words = [](const DynamicImage& d, auto zero) {
            std::vector<decltype(zero)> out(d.as_bytes().size() / 4);
            if (!out.empty()) std::memcpy(out.data(), d.as_bytes().data(), out.size() * 4);
            return out;
        };
        for (bool one : {false, true}) {
            const std::array<float, 9> k{1, 2, 1, 0, 0.5f, 0, -1, -2, -1};
            auto conv = run(f3(k, 1.5f, 3), iimg, "I", one);
            ASSERT_TRUE(conv.has_value());
            EXPECT_EQ(words(*conv, std::int32_t{}), convolve_i32(w, h, iv, 3, k.data(), 1.5f, 3));
            if (w == 0 || h == 0) continue;
            for (auto [size, rank] : {std::pair{3u, 4u}, {5u, 0u}, {3u, 8u}, {7u, 20u}}) {
                auto ri = run(PipelineOp::RankFilter{size, rank}, iimg, "I", one);
                ASSERT_TRUE(ri.has_value());
                EXPECT_EQ(words(*ri, std::int32_t{}), rank_words(w, h, iv, size, rank));
                auto rf = run(PipelineOp::RankFilter{size, rank}, fimg, "F", one);
                ASSERT_TRUE(rf.has_value());
                EXPECT_EQ(words(*rf, float{}), rank_words(w, h, fv, size, rank));
            }
        }
    }
}

TEST(FilterKernelsVsReference, Color3DLutEverySourceAndTarget) {
    std::mt19937 rng(15);
    struct Lut { std::uint32_t s1, s2, s3, ch; PixelMode source, target; };
    const Lut luts[] = {{2, 2, 2, 3, PixelMode::RGB, PixelMode::RGB},   {3, 5, 2, 3, PixelMode::RGBA, PixelMode::RGBA},
                        {4, 3, 7, 4, PixelMode::RGB, PixelMode::RGBA},  {2, 9, 3, 3, PixelMode::CMYK, PixelMode::CMYK},
                        {17, 2, 5, 4, PixelMode::CMYK, PixelMode::RGBA}, {5, 5, 5, 3, PixelMode::RGBA, PixelMode::RGB}};
    for (const Lut& l : luts) {
        std::vector<double> table(std::size_t{l.s1} * l.s2 * l.s3 * l.ch);
        for (auto& t : table) t = static_cast<double>(static_cast<int>(rng() % 3000) - 1000) / 1500.0;
        table[0] = 9.0;  // saturates
        PipelineOp::Color3DLut op{l.s1, l.s2, l.s3, l.ch, l.source, l.target,
                                  std::make_shared<const std::vector<double>>(table)};
        for (auto [w, h] : {std::pair{0u, 3u}, {1u, 1u}, {5u, 4u}, {17u, 3u}, {511u, 512u}}) {
            const std::uint32_t in_ch = l.source == PixelMode::RGB ? 3 : 4;
            const Img in = random_img(rng, w, h, in_ch);
            const DynamicImage input = to_dynamic(in);
            const auto rgba = input.to_rgba8();
            const auto want4 = lut({rgba.as_raw().begin(), rgba.as_raw().end()}, l.s1, l.s2, l.s3, l.ch,
                                   l.source != PixelMode::RGB, table);
            for (bool one : {false, true}) {
                auto out = run(PipelineOp(op), input, std::nullopt, one);
                ASSERT_TRUE(out.has_value());
                const std::uint32_t out_ch = l.target == PixelMode::RGB ? 3 : 4;
                ASSERT_EQ(out->channel_count(), out_ch);
                ASSERT_EQ(out->width(), w);
                std::vector<std::uint8_t> want;
                for (std::size_t p = 0; p < want4.size() / 4; ++p)
                    want.insert(want.end(), want4.begin() + 4 * p, want4.begin() + 4 * p + out_ch);
                EXPECT_EQ(of(*out).b, want);
            }
        }
    }
}

// 16-bit and float storage is narrowed to the 8-bit layout of the same bands
// before any 8-bit rule: the result equals the kernel run on the narrowed pixels.
TEST(FilterKernelsVsReference, WideStorageIsNarrowedFirst) {
    std::mt19937 rng(16);
    ImageRgb16 rgb16(9, 7);
    for (auto& s : rgb16.inner_pixels_mut()) s = static_cast<std::uint16_t>(rng());
    ImageRgba32F rgbaf(8, 6);
    for (auto& s : rgbaf.inner_pixels_mut()) s = static_cast<float>(rng() % 1000) / 999.0f;
    ImageLumaA16 la16(6, 9);
    for (auto& s : la16.inner_pixels_mut()) s = static_cast<std::uint16_t>(rng());
    const DynamicImage wides[] = {DynamicImage(rgb16), DynamicImage(rgbaf), DynamicImage(la16)};
    for (const Case& c : cases()) {
        for (const DynamicImage& wide : wides) {
            SCOPED_TRACE(c.name + " " + std::string(tag_name(wide.tag())));
            DynamicImage narrow = wide.channel_count() == 3   ? DynamicImage(wide.to_rgb8())
                                  : wide.channel_count() == 2 ? DynamicImage(wide.to_luma_alpha8())
                                                              : DynamicImage(wide.to_rgba8());
            auto out = run(c.op, wide, std::nullopt, false);
            ASSERT_TRUE(out.has_value());
            EXPECT_EQ(out->tag(), narrow.tag());
            EXPECT_EQ(of(*out).b, c.reference(of(narrow)).b);
        }
    }
}

}  // namespace
