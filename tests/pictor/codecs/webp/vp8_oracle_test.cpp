// Lossy files against the dwebp oracle: our Y, U and V planes equal `dwebp -yuv` and our
// pixels `dwebp -nodither -pam`, exactly, at every instruction level. Files come from cwebp (qualities, filter strength
// and sharpness, segment counts, strong and simple filters, alpha methods and filters, odd
// sizes from 1 x 1) and from our own frame writer, which reaches what cwebp never writes:
// 2, 4 and 8 token partitions, absolute and delta segment settings with a coded map,
// probability updates, frames without a skip probability, loop-filter deltas, every mode.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "pictor/codecs/webp/native/vp8.hpp"
#include "pictor/cpu_clones.hpp"
#include "vp8_test_writer.hpp"
#include "webp_test_writer.hpp"
#include "webp_tools.hpp"

using namespace webp_test;
namespace vp8 = pictor::codecs::webp::native::vp8;

namespace {

// Smooth gradients with noise and an edge, so every prediction mode and filter has work.
Bytes photo(std::uint32_t w, std::uint32_t h, bool alpha, std::uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes px;
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            const double s = std::sin(x * 0.11 + seed) * 70 + std::cos(y * 0.07) * 50 + (x > w / 2 ? 40 : -40);
            for (int c = 0; c < 3; ++c) {
                const double v = 128 + s * (1 - 0.4 * c) + static_cast<double>(rng() % 31) - 15;
                px.push_back(static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0)));
            }
            std::uint8_t a = 255;
            if (alpha) a = (x / 3 + y / 5) % 4 == 0 ? 0 : static_cast<std::uint8_t>((x * 13 + y * 7) & 0xFF);
            px.push_back(a);
        }
    }
    return px;
}

std::optional<Bytes> dwebp_yuv(const Bytes& file) {
    const auto in = scratch("y.webp");
    const auto out = scratch("y.yuv");
    pictor_test::write_file(in, file);
    std::filesystem::remove(out);
    if (pictor_test::run("dwebp -quiet " + quoted(in) + " -yuv -o " + quoted(out)).status != 0) return std::nullopt;
    return pictor_test::read_file(out);
}

// The picture's part of our planes, in dwebp's flat layout (Y, then U, then V).
Bytes our_yuv(const vp8::Frame& f) {
    Bytes out;
    for (std::uint32_t y = 0; y < f.height; ++y) {
        const auto* row = f.y_plane.data() + y * f.y_stride();
        out.insert(out.end(), row, row + f.width);
    }
    const std::uint32_t cw = (f.width + 1u) / 2, chh = (f.height + 1u) / 2;
    for (const auto* plane : {&f.u_plane, &f.v_plane}) {
        for (std::uint32_t y = 0; y < chh; ++y) {
            const auto* row = plane->data() + y * f.uv_stride();
            out.insert(out.end(), row, row + cw);
        }
    }
    return out;
}

// The VP8 payload of a file (simple or extended).
Bytes vp8_payload(const Bytes& file) {
    for (std::size_t pos = 12; pos + 8 <= file.size();) {
        const std::uint32_t size = pictor_test::read_le32(file, pos + 4);
        if (std::string(file.begin() + static_cast<std::ptrdiff_t>(pos), file.begin() + static_cast<std::ptrdiff_t>(pos) + 4) == "VP8 ") {
            return Bytes(file.begin() + static_cast<std::ptrdiff_t>(pos) + 8,
                         file.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(pos + 8 + size, file.size())));
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

// Our planes and pixels at every instruction level (the processor's own where it has fewer)
// against dwebp's.
void expect_matches_dwebp(const Bytes& file, const std::string& what) {
    using pictor::cpu::Level;
    ASSERT_FALSE(file.empty()) << what;
    const auto yuv = dwebp_yuv(file);
    ASSERT_TRUE(yuv.has_value()) << what << ": dwebp refused the file";
    const auto want = dwebp_rgba(file);
    ASSERT_TRUE(want.has_value()) << what;
    for (const Level level : {Level::Baseline, Level::X86_64_V3, Level::X86_64_V4}) {
        pictor::cpu::cap_level_for_tests(level);
        const std::string at = what + " at level " + std::to_string(static_cast<int>(level));
        auto frame = vp8::decode_frame(vp8_payload(file));
        const auto ours = our_rgba(file);
        pictor::cpu::cap_level_for_tests(Level::X86_64_V4);
        ASSERT_TRUE(frame.has_value()) << at;
        EXPECT_TRUE(our_yuv(*frame) == *yuv) << at << ": planes differ";
        ASSERT_TRUE(ours.has_value()) << at;
        EXPECT_TRUE(*ours == *want) << at << ": pixels differ";
    }
}

class Vp8Oracle : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_webp_tools()) GTEST_SKIP() << "cwebp, dwebp and webpmux are not installed";
    }
};

}  // namespace

TEST_F(Vp8Oracle, CwebpFilesMatchAcrossSettingsAndSizes) {
    struct Case {
        std::uint32_t w, h;
        const char* options;
    };
    const Case cases[] = {
        {1, 1, "-q 75"},
        {2, 3, "-q 0"},
        {5, 2, "-q 100"},
        {16, 16, "-q 50 -f 0"},
        {17, 31, "-q 30 -sharpness 7 -strong"},
        {33, 18, "-q 60 -nostrong -segments 1"},  // the simple loop filter
        {64, 47, "-q 90 -sns 0 -segments 4"},
        {47, 64, "-q 40 -f 100 -sharpness 3 -segments 2"},
        {100, 75, "-q 10 -sns 100 -segments 3 -f 70"},
        {129, 97, "-q 80 -nostrong -f 60 -sharpness 5"},
        {257, 131, "-q 65 -m 6 -segments 4 -sharpness 1"},
    };
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.options;
        expect_matches_dwebp(cwebp(c.w, c.h, photo(c.w, c.h, false, seed++), c.options), what);
    }
}

TEST_F(Vp8Oracle, CwebpAlphaFilesMatch) {
    const char* options[] = {
        "-alpha_method 0",
        "-alpha_method 1 -alpha_filter none",
        "-alpha_filter fast",
        "-alpha_filter best",
        "-alpha_q 50",
        "-q 20 -alpha_q 10 -alpha_filter best",
    };
    std::uint32_t seed = 50;
    for (const auto& [w, h] : {std::pair{1u, 1u}, {7u, 3u}, {61u, 45u}}) {
        for (const char* o : options) {
            const std::string what = std::to_string(w) + "x" + std::to_string(h) + " " + o;
            const Bytes file = cwebp(w, h, photo(w, h, true, seed++), o);
            ASSERT_FALSE(file.empty()) << what;
            const auto ours = our_rgba(file);
            const auto want = dwebp_rgba(file);
            ASSERT_TRUE(ours.has_value() && want.has_value()) << what;
            EXPECT_TRUE(*ours == *want) << what;
        }
    }
}

TEST_F(Vp8Oracle, WrittenFramesMatchAcrossPartitionsSegmentsAndFilters) {
    // Coefficients stay small enough that dwebp's 16-bit coefficient store holds them.
    std::vector<Vp8Options> cases;
    for (unsigned parts : {0u, 1u, 2u, 3u}) {
        Vp8Options o;
        o.width = 75;
        o.height = 70;  // five macroblock rows: every partition count takes several rows
        o.partitions_log2 = parts;
        o.level = 20 + 10 * static_cast<int>(parts);
        o.sharpness = static_cast<int>(parts) * 2;
        o.seed = 100 + parts;
        o.max_value = 20;
        cases.push_back(o);
    }
    {
        Vp8Options o;  // coded segment map, delta mode, probability updates, no skip probability
        o.width = 50, o.height = 40;
        o.segmentation = o.update_map = o.update_data = true;
        o.absolute = false;
        o.segment_q = {-10, 0, 15, 40};
        o.segment_lf = {-5, 0, 10, 20};
        o.segment_probs = {100, 255, 30};
        o.level = 25;
        o.prob_updates = true;
        o.skip_prob_present = false;
        o.q_delta = {3, -4, 5, -6, 7};
        o.max_value = 20;
        o.seed = 7;
        cases.push_back(o);
    }
    {
        Vp8Options o;  // absolute segment levels, loop-filter deltas, simple filter
        o.width = 45, o.height = 33;
        o.segmentation = o.update_map = o.update_data = o.absolute = true;
        o.segment_q = {5, 60, 100, 127};
        o.segment_lf = {0, 15, 40, 63};
        o.simple_filter = true;
        o.level = 30;
        o.lf_adjust = true;
        o.ref_delta = {-8, 1, 2, 3};
        o.mode_delta = {12, 0, 0, 0};
        o.partitions_log2 = 1;
        o.max_value = 20;
        o.zero_runs_to_end = true;
        o.seed = 8;
        cases.push_back(o);
    }
    {
        Vp8Options o;  // segmentation on without feature data or map; dense coefficients
        o.width = 40, o.height = 24;
        o.segmentation = true;
        o.level = 63;
        o.sharpness = 7;
        o.density = 90;
        o.max_value = 8;
        o.qi = 127;
        o.q_delta = {15, 15, 15, 15, 15};
        o.seed = 9;
        cases.push_back(o);
    }
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Bytes file = riff({chunk("VP8 ", write_vp8(cases[i]))});
        expect_matches_dwebp(file, "written frame case " + std::to_string(i));
    }
}
