// Autocontrast and Equalize as four GPU passes: the host's share (ranks, the
// table of values where the CPU's line lands below the exact quotient) checked
// against the CPU kernel, and the whole chain on the real device against the CPU
// backend's bytes, with its four dispatches and one upload of a shared mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <map>
#include <random>
#include <string>

#include "vellum/compute/gpu/library.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using vellum::compute::Backend;
using vellum::compute::backend_impl;
using vellum::compute::ModeText;
using vellum::compute::pool_gpu::GpuInner;
using vellum::compute::pool_gpu::GpuPool;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
namespace rd = vellum::raster::dynamic;
namespace pg = vellum::compute::pool_gpu;

// Yields an empty string when the error has no text, so assertion messages can stream it
// unconditionally.
std::string text(const vellum::error::VlmError& e) { return e.text() ? *e.text() : std::string(); }

DynamicImage luma(std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> bytes) {
    // The result of from_raw is dereferenced directly; every caller here passes exactly w*h bytes.
    return DynamicImage(*rd::ImageLuma8::from_raw(w, h, std::move(bytes)));
}

TEST(GpuHistogram, StretchTableGivesTheCpuKernelsValues) {
    // For every band range lo < hi: an L image holding lo, hi and every value in
    // between, stretched by the CPU backend with cutoff 0, against the table the
    // GPU pass computes.
    for (std::uint32_t lo = 0; lo < 256; ++lo) {
        // This covers 32,640 lo/hi pairs, with one CPU run for each.
        for (std::uint32_t hi = lo + 1; hi < 256; ++hi) {
            std::vector<std::uint8_t> bytes(256);
            // Clamping the ramp 0..255 into [lo, hi] makes lo the darkest and hi the brightest
            // pixel, so cutoff 0 stretches exactly that band. For example, lo 5 and hi 9 give
            // 5,...,5,6,7,8,9,...,9.
            for (std::uint32_t v = 0; v < 256; ++v) bytes[v] = static_cast<std::uint8_t>(std::clamp(v, lo, hi));
            const DynamicImage src = luma(256, 1, bytes);
            const PipelineOp op = PipelineOp::Autocontrast{};
            auto cpu = backend_impl(Backend::Cpu).execute_batch({&op, 1}, src, std::nullopt);
            ASSERT_TRUE(cpu);
            const auto out = cpu->as_bytes();
            // Only values inside the band occur in the image, so only those can be compared with
            // the CPU output.
            for (std::uint32_t v = lo; v <= hi; ++v)
                ASSERT_EQ(pg::autocontrast_stretch(v, lo, hi), out[v]) << "lo " << lo << " hi " << hi << " v " << v;
        }
    }
    // Values outside the band clamp to the ends: 3 below lo 5 gives 0, and 200 above hi 9 gives
    // 255.
    EXPECT_EQ(pg::autocontrast_stretch(3, 5, 9), 0u);
    EXPECT_EQ(pg::autocontrast_stretch(200, 5, 9), 255u);
}

TEST(GpuHistogram, AutocontrastRanks) {
    struct Case {
        double cutoff;
        std::uint32_t w, h;
        std::array<std::uint32_t, 3> ranks;  // low, high, selected
    };
    const Case cases[] = {
        {0.0, 3, 1, {0, 2, 3}},  // {10, 20, 30}: lo 10, hi 30
        {10.0, 10, 10, {10, 90, 100}},
        {2.5, 7, 3, {0, 20, 21}},    // 0.525 truncates to 0, 20.475 to 20
        {150.0, 4, 4, {24, 0, 16}},  // a cutoff past 100 puts the high rank at 0
    };
    // The words are the cutoff's float bits, the low rank, the high rank and the count of selected
    // pixels. For 10% of 100 pixels that gives 10, 90 and 100; for cutoff 150 over 16 pixels, 1.5
    // × 16 gives a low rank of 24.
    for (const Case& c : cases) {
        auto words = pg::autocontrast_words(c.cutoff, c.w, c.h, nullptr);
        ASSERT_TRUE(words);
        EXPECT_EQ((*words)[0], std::bit_cast<std::uint32_t>(static_cast<float>(c.cutoff)));
        EXPECT_EQ((*words)[1], c.ranks[0]) << c.cutoff;
        EXPECT_EQ((*words)[2], c.ranks[1]) << c.cutoff;
        EXPECT_EQ((*words)[3], c.ranks[2]) << c.cutoff;
    }
    // A mask selects its non-zero pixels; an all-zero mask selects none.
    const DynamicImage mask = luma(3, 2, {0, 9, 0, 255, 1, 0});
    // Three of the six mask bytes (9, 255, 1) are non-zero, so three pixels are selected, and with
    // cutoff 0 the high rank is the last of them, 2.
    auto masked = pg::autocontrast_words(0.0, 3, 2, &mask);
    ASSERT_TRUE(masked);
    EXPECT_EQ((*masked)[3], 3u);
    EXPECT_EQ((*masked)[2], 2u);
    const DynamicImage zeros = luma(3, 2, std::vector<std::uint8_t>(6, 0));
    // Cutoff 0.0 encodes as all-zero float bits, so with nothing selected every word is zero.
    auto none = pg::autocontrast_words(0.0, 3, 2, &zeros);
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, (std::array<std::uint32_t, 4>{0, 0, 0, 0}));
    // A 3x2 mask against a 4x2 image is refused with this text, and a zero-width image is refused
    // as well.
    EXPECT_EQ(text(pg::autocontrast_words(0.0, 4, 2, &mask).error()),
              "Autocontrast mask dimensions do not match image");
    EXPECT_FALSE(pg::autocontrast_words(0.0, 0, 2, nullptr));
}

// ---------------------------------------------------------------- real device

const GpuInner* device() {
    // A missing device becomes a recorded failure and a null result, which the callers' ASSERT_NE
    // turns into a stop.
    vellum::compute::gpu::set_package_dir(VELLUM_WGPU_PACKAGE_DIR);
    auto g = GpuPool::ensure_init();
    if (!g) ADD_FAILURE() << "no GPU device: " << text(g.error());
    return g ? *g : nullptr;
}

struct Recording {
    // Enables telemetry and coverage and clears earlier counts, so only work done while this
    // object lives is seen; the destructor disables recording but does not clear.
    Recording() {
        vellum::compute::set_pipeline_telemetry_enabled(true);
        vellum::compute::set_gpu_shader_coverage_enabled(true);
        vellum::compute::clear_gpu_shader_coverage();
        vellum::compute::clear_thread_telemetry();
    }
    ~Recording() {
        vellum::compute::set_pipeline_telemetry_enabled(false);
        vellum::compute::set_gpu_shader_coverage_enabled(false);
    }
};

DynamicImage random_image(DynamicTag tag, std::uint32_t w, std::uint32_t h, std::mt19937& rng, int lo, int hi) {
    // Luma8 gets one channel; any other tag is built as three-channel Rgb8.
    const std::size_t c = tag == DynamicTag::ImageLuma8 ? 1 : 3;
    std::vector<std::uint8_t> bytes(std::size_t{w} * h * c);
    std::uniform_int_distribution<int> d(lo, hi);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(d(rng));
    if (c == 1) return luma(w, h, std::move(bytes));
    return DynamicImage(*rd::ImageRgb8::from_raw(w, h, std::move(bytes)));
}

using vellum_test::shared;

void expect_cpu_bytes(std::span<const PipelineOp> ops, const DynamicImage& src, const ModeText& mode,
                      std::uint64_t dispatches, const std::string& what) {
    // The CPU reference runs before Recording starts, so its work stays out of the telemetry read
    // afterwards.
    auto cpu = backend_impl(Backend::Cpu).execute_batch(ops, src, mode);
    ASSERT_TRUE(cpu) << what;
    Recording on;
    auto out = GpuPool().execute_batch(ops, src, mode);
    ASSERT_TRUE(out) << what << ": " << text(out.error());
    const auto o = vellum::compute::take_pipeline_backend_override();
    // A recorded backend override would mean the batch did not stay on the GPU.
    EXPECT_FALSE(o) << what << ": " << (o ? o->reason : "");
    EXPECT_EQ(vellum::compute::take_pipeline_dispatch_count(), dispatches) << what;
    EXPECT_EQ(out->tag(), cpu->tag()) << what;
    EXPECT_TRUE(std::ranges::equal(out->as_bytes(), cpu->as_bytes())) << what;
}

TEST(GpuHistogramDevice, AutocontrastAndEqualizeGiveTheCpuBytes) {
    ASSERT_NE(device(), nullptr);
    std::mt19937 rng(117);
    PipelineOp::Autocontrast cut;
    cut.cutoff = 3.5;
    // Each op alone must take four dispatches: default autocontrast, a cutoff of 3.5, and
    // equalize.
    const PipelineOp ops[] = {PipelineOp::Autocontrast{}, cut, PipelineOp::Equalize{}};
    struct Source {
        DynamicTag tag;
        std::uint32_t w, h;
        int lo, hi;
    };
    // The sources cover a narrow 90..110 band, a single grey value (lo equals hi) and a 1x1 image.
    const Source sources[] = {
        {DynamicTag::ImageLuma8, 37, 29, 40, 200}, {DynamicTag::ImageRgb8, 64, 17, 0, 255},
        {DynamicTag::ImageRgb8, 300, 41, 90, 110}, {DynamicTag::ImageLuma8, 5, 3, 77, 77},  // one grey value
        {DynamicTag::ImageLuma8, 1, 1, 0, 255},
    };
    for (const Source& s : sources) {
        const DynamicImage src = random_image(s.tag, s.w, s.h, rng, s.lo, s.hi);
        for (const PipelineOp& op : ops) {
            const std::string what = std::string(rd::tag_name(s.tag)) + " " + std::to_string(s.w) + "x" +
                                     std::to_string(s.h) + " " + std::string(op.key());
            expect_cpu_bytes({&op, 1}, src, std::nullopt, 4, what);
        }
    }
    // Equalize's one-step case: 255 zeros and 255 ones stretch the ones to 255.
    std::vector<std::uint8_t> two(510, 0);
    std::fill(two.begin() + 255, two.end(), 1);
    const PipelineOp eq = PipelineOp::Equalize{};
    expect_cpu_bytes({&eq, 1}, luma(510, 1, two), std::nullopt, 4, "two-valued equalize");
    // Chained with other ops, the histogram passes read the image before them.
    const PipelineOp chain[] = {PipelineOp::Invert{}, PipelineOp::Autocontrast{}, PipelineOp::Equalize{}};
    // Nine dispatches is four for each histogram op plus one for Invert.
    expect_cpu_bytes(chain, random_image(DynamicTag::ImageRgb8, 23, 19, rng, 30, 220), std::nullopt, 9, "chain");
}

TEST(GpuHistogramDevice, MasksSelectPixelsAndOneMaskObjectIsUploadedOnce) {
    ASSERT_NE(device(), nullptr);
    std::mt19937 rng(5);
    const std::uint32_t w = 40, h = 30;
    const DynamicImage src = random_image(DynamicTag::ImageRgb8, w, h, rng, 0, 255);
    std::vector<std::uint8_t> m(std::size_t{w} * h);
    // Pixels whose index modulo 7 falls in 0..2 are unselected, and the other four of every seven
    // are selected.
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = (i % 7 < 3) ? 0 : 200;
    const auto mask = shared(luma(w, h, m));
    const auto equal_mask = shared(luma(w, h, m));  // equal pixels, another object
    auto with = [](const auto& mk, bool equalize) {
        if (equalize) {
            PipelineOp::Equalize e;
            e.mask = mk;
            return PipelineOp(e);
        }
        PipelineOp::Autocontrast a;
        a.cutoff = 1.0;
        a.mask = mk;
        return PipelineOp(a);
    };
    const std::uint64_t mask_bytes = std::uint64_t{w} * h * 4;  // 4,800: a multiple of 256 after rounding up
    // 4,800 rounds up to 4,864, which is 19 × 256.
    const std::uint64_t arena = (mask_bytes + 255) / 256 * 256;
    // The table of exact values is rounded the same way and appears only in the autocontrast
    // cases; equalize carries just the mask.
    const std::uint64_t exact_table = (4 * pg::autocontrast_exact_words().size() + 255) / 256 * 256;
    struct Case {
        std::vector<PipelineOp> ops;
        std::uint64_t auxiliary;
    };
    // Masks are shared by object: equal_mask holds the same pixels yet is uploaded again. The
    // exact table is shared by content, so two autocontrasts need one table.
    const Case cases[] = {
        {{with(mask, false)}, arena + exact_table},
        {{with(mask, true)}, arena},
        {{with(mask, false), with(mask, true)}, arena + exact_table},            // one object: one upload
        {{with(mask, false), with(equal_mask, true)}, 2 * arena + exact_table},  // two objects: two
        {{with(mask, false), with(mask, false)}, arena + exact_table},           // one table by content
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.ops.size()) + " masked op(s), auxiliary " + std::to_string(c.auxiliary);
        expect_cpu_bytes(c.ops, src, std::nullopt, 4 * c.ops.size(), what);
        // A second GPU run under a fresh Recording, because expect_cpu_bytes took its own
        // telemetry and its Recording has ended.
        Recording on;
        ASSERT_TRUE(GpuPool().execute_batch(c.ops, src, std::nullopt));
        const auto r = vellum::compute::take_pipeline_resource_telemetry();
        ASSERT_TRUE(r) << what;
        EXPECT_EQ(r->auxiliary_bytes, c.auxiliary) << what;
    }
}

TEST(GpuHistogramDevice, FourPassesAreRecordedInCoverage) {
    ASSERT_NE(device(), nullptr);
    std::mt19937 rng(9);
    const DynamicImage src = random_image(DynamicTag::ImageLuma8, 33, 17, rng, 0, 255);
    const PipelineOp op = PipelineOp::Equalize{};
    Recording on;
    ASSERT_TRUE(GpuPool().execute_batch({&op, 1}, src, std::nullopt));
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> seen;
    for (const auto& e : vellum::compute::gpu_shader_coverage_snapshot(true))
        seen[std::string(e.variant_name)] = {e.entry.dispatches, e.entry.workgroups};
    // Each of the first three passes runs one dispatch of one workgroup; the remap over the 33x17
    // image runs one dispatch of six workgroups.
    const std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> want = {
        {"__internal_histogram_clear", {1, 1}},
        {"__internal_equalize_histogram", {1, 1}},
        {"__internal_equalize_lut", {1, 1}},
        {"__internal_histogram_remap", {1, 3 * 2}},
    };
    EXPECT_EQ(seen, want);
}

TEST(GpuHistogramDevice, PaletteImagesKeepEqualizeOnTheCpu) {
    ASSERT_NE(device(), nullptr);
    std::mt19937 rng(4);
    const DynamicImage src = random_image(DynamicTag::ImageLuma8, 9, 9, rng, 0, 15);
    const PipelineOp op = PipelineOp::Equalize{};
    Recording on;
    // Logical mode "P" makes equalize leave the GPU, and the override records this reason.
    auto out = GpuPool().execute_batch({&op, 1}, src, "P");
    ASSERT_TRUE(out);
    const auto o = vellum::compute::take_pipeline_backend_override();
    ASSERT_TRUE(o);
    EXPECT_EQ(o->reason, "GPU logical-mode operation contract is not proven");
}

}  // namespace
