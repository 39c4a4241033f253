// The GIF encoder's RGB quantisers against the unoptimised versions kept in
// reference_quantizers.cpp: the same leaves, palettes and indices byte for byte, and the same
// number of work-budget checks, on random frames with few, many and all-distinct colours, with
// the loops run in order and on a lent pool whose chunks run concurrently and out of order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "pictor/codecs/gif/median_cut.hpp"
#include "pictor/codecs/gif/nearest.hpp"
#include "pictor/codecs/gif/prepare.hpp"
#include "pictor/parallel.hpp"
#include "tests/pictor/codecs/gif/reference_quantizers.hpp"
#include "tests/pictor/test_support.hpp"

namespace {

using pictor::WorkBudgetToken;
using pictor::codecs::gif::median_cut::median_cut_leaf_of;
using pictor::codecs::gif::median_cut::Rgb;
using pictor::codecs::gif::median_cut::vellum_median_cut_leaves;
using pictor::codecs::gif::nearest::quantize_rgb_nearest;
using pictor::codecs::gif::prepare::prepare_image_with_token;
using pictor::types::ImageMode;
using pictor_test::Bytes;

// Every chunk on its own thread, started last chunk first: a loop whose chunks are not
// independent, or that depends on their order, gives other bytes here.
void threads_in_reverse(std::size_t begin, std::size_t end, std::size_t grain, const pictor::parallel::RangeBody& body) {
    std::vector<std::pair<std::size_t, std::size_t>> chunks;
    for (std::size_t at = begin; at < end; at += grain) chunks.emplace_back(at, std::min(end, at + grain));
    std::vector<std::thread> threads;
    for (auto it = chunks.rbegin(); it != chunks.rend(); ++it) threads.emplace_back([&body, c = *it] { body(c.first, c.second); });
    for (std::thread& t : threads) t.join();
}

// Lends the reverse-order runner for the life of the object.
struct LentThreads {
    LentThreads() { pictor::parallel::lend_runner(&threads_in_reverse); }
    ~LentThreads() { pictor::parallel::lend_runner(nullptr); }
};

enum class Kind { Palette, Distinct, Photo, Runs };

struct Frame {
    std::string what;
    std::uint32_t width, height;
    Bytes rgb;
};

// `colours` random colours drawn per pixel (Palette), every pixel its own colour (Distinct,
// `colours` the odd step between them), a gradient with noise (Photo), or runs of a few hundred
// pixels of one colour (Runs).
Frame make_frame(Kind kind, std::uint32_t w, std::uint32_t h, std::uint32_t colours, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const auto byte = [&] { return static_cast<std::uint8_t>(rng() & 0xFF); };
    Frame f{"", w, h, {}};
    const std::size_t n = std::size_t{w} * h;
    f.rgb.reserve(3 * n);
    std::vector<Rgb> table(kind == Kind::Palette || kind == Kind::Runs ? std::max<std::uint32_t>(colours, 1) : 0);
    for (Rgb& c : table) c = {byte(), byte(), byte()};
    switch (kind) {
        case Kind::Palette:
            f.what = "palette of " + std::to_string(colours);
            for (std::size_t i = 0; i < n; ++i) {
                const Rgb& c = i < table.size() ? table[i] : table[rng() % table.size()];  // each colour once at least
                f.rgb.insert(f.rgb.end(), c.begin(), c.end());
            }
            break;
        case Kind::Distinct:
            // An odd factor keeps the colours distinct; a small one keeps them in one corner of
            // the colour cube, a large one spreads them over all of it.
            f.what = "all distinct, factor " + std::to_string(colours);
            for (std::size_t i = 0; i < n; ++i) {
                const std::uint32_t c = static_cast<std::uint32_t>(i * colours) & 0xFFFFFF;
                f.rgb.insert(f.rgb.end(), {static_cast<std::uint8_t>(c >> 16), static_cast<std::uint8_t>(c >> 8),
                                           static_cast<std::uint8_t>(c)});
            }
            break;
        case Kind::Photo:
            f.what = "photo";
            for (std::uint32_t y = 0; y < h; ++y) {
                for (std::uint32_t x = 0; x < w; ++x) {
                    f.rgb.push_back(static_cast<std::uint8_t>(x * 255 / w + rng() % 9));
                    f.rgb.push_back(static_cast<std::uint8_t>(y * 200 / h + rng() % 5));
                    f.rgb.push_back(static_cast<std::uint8_t>((x + y) / 3 + rng() % 5));
                }
            }
            break;
        case Kind::Runs:
            f.what = "runs of one colour";
            while (f.rgb.size() < 3 * n) {
                const Rgb c = table[rng() % table.size()];
                const std::size_t run = std::min<std::size_t>(1 + rng() % 700, n - f.rgb.size() / 3);
                for (std::size_t k = 0; k < run; ++k) f.rgb.insert(f.rgb.end(), c.begin(), c.end());
            }
            break;
    }
    f.what += " " + std::to_string(w) + "x" + std::to_string(h);
    return f;
}

std::vector<Frame> frames() {
    std::vector<Frame> out;
    std::uint32_t seed = 1;
    for (const auto& [w, h] : {std::pair{1u, 1u}, {7u, 3u}, {64u, 48u}, {200u, 150u}}) {
        for (std::uint32_t colours : {1u, 2u, 9u, 256u, 257u, 3000u}) {
            if (colours <= std::size_t{w} * h) out.push_back(make_frame(Kind::Palette, w, h, colours, seed++));
        }
        out.push_back(make_frame(Kind::Distinct, w, h, 7, seed++));
        out.push_back(make_frame(Kind::Photo, w, h, 0, seed++));
    }
    out.push_back(make_frame(Kind::Distinct, 64, 48, 2654435761u, seed++));
    out.push_back(make_frame(Kind::Runs, 400, 60, 40, seed++));
    out.push_back(make_frame(Kind::Runs, 400, 60, 600, seed++));
    return out;
}

// Above one parallel chunk of pixels and of distinct colours.
std::vector<Frame> large_frames() {
    return {make_frame(Kind::Distinct, 400, 300, 7, 50), make_frame(Kind::Photo, 400, 300, 0, 51)};
}

TEST(GifQuantizeReference, FramePreparationMatchesByteForByte) {
    std::vector<Frame> all = frames();
    for (Frame& f : large_frames()) all.push_back(std::move(f));
    for (const bool lent : {false, true}) {
        std::optional<LentThreads> pool;
        if (lent) pool.emplace();
        for (const Frame& f : lent ? large_frames() : all) {
            const auto want = gif_reference::prepare_rgb(f.rgb, nullptr);
            ASSERT_TRUE(want.has_value()) << f.what;
            const auto got = prepare_image_with_token(pictor_test::image_of(ImageMode::Rgb8, f.width, f.height, f.rgb), nullptr);
            ASSERT_TRUE(got.has_value()) << f.what;
            EXPECT_EQ(got->palette, want->palette) << f.what << (lent ? ", lent pool" : "");
            EXPECT_EQ(got->indices, want->indices) << f.what << (lent ? ", lent pool" : "");
        }
    }
}

TEST(GifQuantizeReference, NearestQuantizerMatchesAndTicksAlike) {
    for (const Frame& f : frames()) {
        const WorkBudgetToken theirs(0, pictor::ResourceLimit::Unlimited);
        const WorkBudgetToken ours(0, pictor::ResourceLimit::Unlimited);
        const auto want = gif_reference::quantize_rgb_nearest(f.rgb, &theirs);
        const auto got = quantize_rgb_nearest(f.rgb, &ours);
        ASSERT_TRUE(want.has_value() && got.has_value()) << f.what;
        EXPECT_EQ(got->palette, want->palette) << f.what;
        EXPECT_EQ(got->indices, want->indices) << f.what;
        EXPECT_EQ(ours.tick(), theirs.tick()) << f.what;
    }
}

// A budget that runs out part way stops both at the same check.
TEST(GifQuantizeReference, BudgetRunsOutAtTheSameCheck) {
    const Frame f = make_frame(Kind::Photo, 200, 150, 0, 99);
    const WorkBudgetToken probe(0, pictor::ResourceLimit::Unlimited);
    ASSERT_TRUE(gif_reference::quantize_rgb_nearest(f.rgb, &probe).has_value());
    const std::uint64_t total = probe.tick();
    ASSERT_GT(total, 100u);
    for (const std::uint64_t budget : {total / 3, total - 1, total}) {
        const WorkBudgetToken theirs(budget, pictor::ResourceLimit::EncodeWorkUnits);
        const WorkBudgetToken ours(budget, pictor::ResourceLimit::EncodeWorkUnits);
        const bool want = gif_reference::quantize_rgb_nearest(f.rgb, &theirs).has_value();
        const bool got = quantize_rgb_nearest(f.rgb, &ours).has_value();
        EXPECT_EQ(got, want) << "budget " << budget;
        EXPECT_EQ(got, budget >= total) << "budget " << budget;
        EXPECT_EQ(ours.budget().used, theirs.budget().used) << "budget " << budget;
    }
}

// Histograms straight into the median cut: random colours with repeats (equal colours tie on
// their hash and keep their input order), counts that make the 32-bit sums saturate and wrap,
// and every kind of requested box count.
TEST(GifQuantizeReference, MedianCutLeavesMatch) {
    struct Case {
        const char* what;
        std::size_t colours;
        std::uint32_t levels;       // values per channel: few levels give many equal values
        std::uint32_t max_count;
        bool repeats;
    };
    const Case cases[] = {
        {"small counts", 500, 256, 20, false},
        {"few levels", 700, 4, 1000, true},
        {"huge counts", 300, 256, 0xFFFFFFFFu, false},
        {"one colour repeated", 40, 1, 5, true},
        {"bucket growth", 5000, 256, 3, false},
    };
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        std::vector<Rgb> colours;
        std::vector<std::uint32_t> counts;
        for (std::size_t i = 0; i < c.colours; ++i) {
            const auto level = [&] { return static_cast<std::uint8_t>((rng() % c.levels) * (255 / std::max(1u, c.levels - 1))); };
            Rgb rgb{level(), level(), level()};
            if (c.repeats && i > 0 && rng() % 4 == 0) rgb = colours[rng() % colours.size()];
            colours.push_back(rgb);
            counts.push_back(c.max_count > 1000 ? c.max_count - rng() % 1000 : 1 + rng() % c.max_count);
        }
        for (const std::size_t max : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{17}, std::size_t{256},
                                      c.colours}) {
            const WorkBudgetToken theirs(0, pictor::ResourceLimit::Unlimited);
            const WorkBudgetToken ours(0, pictor::ResourceLimit::Unlimited);
            const auto want = gif_reference::median_cut_leaves(colours, counts, max, &theirs);
            const auto got = vellum_median_cut_leaves(colours, counts, max, &ours);
            ASSERT_TRUE(want.has_value() && got.has_value()) << c.what;
            EXPECT_EQ(*got, *want) << c.what << ", max " << max;
            EXPECT_EQ(ours.tick(), theirs.tick()) << c.what << ", max " << max;
            // The same boxes as leaf numbers, with the same work on the token.
            const WorkBudgetToken members(0, pictor::ResourceLimit::Unlimited);
            const auto leaf_of = median_cut_leaf_of(colours, counts, max, &members);
            ASSERT_TRUE(leaf_of.has_value()) << c.what;
            std::vector<std::uint32_t> want_leaf(colours.size(), 0xFFFFFFFFu);
            for (std::size_t l = 0; l < want->size(); ++l)
                for (const std::uint32_t colour : (*want)[l]) want_leaf[colour] = static_cast<std::uint32_t>(l);
            EXPECT_EQ(leaf_of->leaves, want->size()) << c.what << ", max " << max;
            EXPECT_EQ(leaf_of->leaf_of, want_leaf) << c.what << ", max " << max;
            EXPECT_EQ(members.tick(), theirs.tick()) << c.what << ", max " << max;
        }
    }
}

}  // namespace
