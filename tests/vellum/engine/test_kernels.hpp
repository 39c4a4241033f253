// Small reference kernels that the engine tests attach to the registry, with call
// counters, and a fixture that runs each test with no adapters, only the CPU
// backend enabled and telemetry off, then puts back the process-wide engine state
// it found (the built-in kernels, the enabled backends, the telemetry switch), so
// that tests of other suites in the same run still see the real kernels.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"

namespace test_kernels {

using vellum::compute::ModeText;
using vellum::compute::VlmResult;
using vellum::error::VlmError;
using vellum::pipeline::PipelineOp;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::DynamicTag;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageLumaA8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Reference kernels for the engine tests. Each one bumps its own counter in one process-wide
// Counters record and returns a new image built from img.clone() or from a pixel loop.
// attach_cpu_set installs them as CPU adapters under their registry keys. EngineState records the
// registry kernels, the draw batch executor, the enabled backends and the telemetry switch.
// EngineTest captures that record, clears everything for the test, then clears again and restores
// the record afterwards. Because the counters outlive each test, reset must zero them too.
struct Counters {
    std::atomic<int> invert{0}, eval{0}, resize{0}, multiply{0}, screen{0}, draw{0}, draw_batch{0}, simd_invert{0},
        simd_solarize{0}, posterize{0}, solarize{0};
    std::vector<ModeText> modes_seen;  // mode handed to the Invert kernel, in order
};
// Function-local static, so every test in the process shares one Counters. EngineTest::reset
// zeroes it field by field because its std::atomic members make the struct impossible to assign as
// a whole.
inline Counters& counters() {
    static Counters c;
    return c;
}

// Compares the tag's underlying number with 3. Every tag at or below it counts as 8-bit; any other
// tag makes the kernels here fail with a value error.
inline bool is_8bit(const DynamicImage& img) { return static_cast<int>(img.tag()) <= 3; }

// Applies f(byte index, byte) to every byte of an 8-bit image.
template <typename F>
VlmResult<DynamicImage> map_bytes(const DynamicImage& img, F f) {
    // The refusal comes before cloning, so f only ever sees single bytes.
    if (!is_8bit(img)) return std::unexpected(VlmError::value_error("test kernel: 8-bit layouts only"));
    DynamicImage out = img.clone();
    // The index runs over interleaved samples, so with three channels i=4 is the second channel of
    // the second pixel.
    auto bytes = *out.as_bytes_mut();
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = f(i, bytes[i]);
    return out;
}

inline VlmResult<DynamicImage> invert_bytes(const DynamicImage& img) {
    // Computes 255 - v, so 0 becomes 255 and 200 becomes 55. Shared with simd_invert so both paths
    // give identical bytes.
    return map_bytes(img, [](std::size_t, std::uint8_t v) { return static_cast<std::uint8_t>(255 - v); });
}

inline VlmResult<DynamicImage> invert(const DynamicImage& img, const PipelineOp&, const ModeText& mode) {
    ++counters().invert;
    // Lets tests check which mode the engine passed on each call, in call order.
    counters().modes_seen.push_back(mode);
    return invert_bytes(img);
}

inline VlmResult<DynamicImage> eval(const DynamicImage& img, const PipelineOp& op, const ModeText&) {
    ++counters().eval;
    const auto* e = op.get_if<PipelineOp::Eval>();
    // get_if yields null when the op holds another alternative; that is reported rather than
    // dereferenced.
    if (!e) return std::unexpected(VlmError::value_error("eval kernel handed another kind"));
    const std::size_t bands = img.channel_count();
    // The table holds one 256-entry row per band, band after band. A missing table, or fewer than
    // bands*256 entries (768 for three bands), is rejected so the lookup below stays in range.
    if (!e->table || e->table->size() < bands * 256) return std::unexpected(VlmError::value_error("short table"));
    const auto& t = *e->table;
    // Byte i belongs to band i % bands: with three bands, byte 4 holding 10 reads t[1*256+10],
    // that is t[266].
    return map_bytes(img, [&](std::size_t i, std::uint8_t v) { return t[(i % bands) * 256 + v]; });
}

inline VlmResult<DynamicImage> posterize(const DynamicImage& img, const PipelineOp& op, const ModeText&) {
    ++counters().posterize;
    const std::uint32_t bits = op.as<PipelineOp::Posterize>().bits;
    if (bits > 8) return std::unexpected(VlmError::value_error("bits must be at most 8"));
    // Keeps the top bits of each byte. With bits=3 the shift is 5, 255<<5 is 8160, and masking
    // with 0xFF leaves 0xE0, so 0xB7 becomes 0xA0. With bits=8 the shift is 0 and the mask 0xFF
    // leaves bytes unchanged.
    const auto mask = static_cast<std::uint8_t>((255u << ((8 - bits) % 8)) & 0xFFu);
    return map_bytes(img, [&](std::size_t, std::uint8_t v) { return static_cast<std::uint8_t>(v & mask); });
}

inline VlmResult<DynamicImage> solarize(const DynamicImage& img, const PipelineOp& op, const ModeText&) {
    ++counters().solarize;
    const std::uint8_t t = op.as<PipelineOp::Solarize>().threshold;
    // With threshold 128, a byte of 100 stays 100 and a byte of 200 becomes 55.
    return map_bytes(img, [&](std::size_t, std::uint8_t v) { return static_cast<std::uint8_t>(v < t ? v : 255 - v); });
}

// Nearest-neighbour resize of an 8-bit image (x·W/w sampling).
inline VlmResult<DynamicImage> resize(const DynamicImage& img, const PipelineOp& op, const ModeText&) {
    ++counters().resize;
    const auto& r = op.as<PipelineOp::Resize>();
    if (!is_8bit(img)) return std::unexpected(VlmError::value_error("test kernel: 8-bit layouts only"));
    // visit passes the concrete buffer, so B::from_fn builds the same layout at the requested
    // size.
    return img.visit([&](const auto& buf) -> VlmResult<DynamicImage> {
        using B = std::decay_t<decltype(buf)>;
        return DynamicImage(B::from_fn(r.width, r.height, [&](std::uint32_t x, std::uint32_t y) {
            // The source coordinate is x*W/w rounded down, widened to 64 bits so the product
            // cannot overflow. Shrinking width 4 to 2 samples source columns 0 and 2; growing 2 to
            // 4 samples 0, 0, 1, 1.
            return buf.get_pixel(static_cast<std::uint32_t>(std::uint64_t{x} * buf.width() / r.width),
                                 static_cast<std::uint32_t>(std::uint64_t{y} * buf.height() / r.height));
        }));
    });
}

// One template serves both blends: Screen=true reads the Screen op and its counter, false reads
// Multiply and its counter.
template <bool Screen>
VlmResult<DynamicImage> chops(const DynamicImage& img, const PipelineOp& op, const ModeText&) {
    ++(Screen ? counters().screen : counters().multiply);
    const auto& other = Screen ? op.as<PipelineOp::Screen>().other : op.as<PipelineOp::Multiply>().other;
    // The other operand is materialized first, and its error is passed back unchanged.
    auto b = vellum::image::materialize_for_ops(*other);
    if (!b) return std::unexpected(b.error());
    // A matching tag and matching dimensions make byte i of both images the same sample, so the
    // per-byte blend lines up.
    if (b->tag() != img.tag() || b->dimensions() != img.dimensions())
        return std::unexpected(VlmError::value_error("images do not match"));
    const auto ob = b->as_bytes();
    return map_bytes(img, [&](std::size_t i, std::uint8_t a) {
        const unsigned v = ob[i];
        // For a=128 and v=128, multiply gives 16384/255 = 64, and screen gives 255 - 127*127/255 =
        // 255 - 63 = 192.
        return static_cast<std::uint8_t>(Screen ? 255 - (255 - a) * (255 - v) / 255 : a * v / 255);
    });
}

// Sets the listed points to the ink's first channel value in every band.
inline VlmResult<DynamicImage> draw_point(const DynamicImage& img, const PipelineOp& op, const ModeText&) {
    ++counters().draw;
    const auto& d = op.as<PipelineOp::DrawPoint>();
    if (!is_8bit(img)) return std::unexpected(VlmError::value_error("test kernel: 8-bit layouts only"));
    DynamicImage out = img.clone();
    auto bytes = *out.as_bytes_mut();
    const std::size_t ch = img.channel_count();
    // Points outside the image, negative ones included, are skipped instead of failing the op.
    for (const auto& [x, y] : *d.points) {
        if (x < 0 || y < 0 || static_cast<std::uint32_t>(x) >= img.width() || static_cast<std::uint32_t>(y) >= img.height())
            continue;
        // Pixel (x,y) starts at (y*width + x)*channels. At width 4 with three channels, point
        // (1,2) covers bytes 27 to 29, and each gets the low byte of ink.
        for (std::size_t c = 0; c < ch; ++c)
            bytes[(static_cast<std::size_t>(y) * img.width() + static_cast<std::size_t>(x)) * ch + c] =
                static_cast<std::uint8_t>(d.ink & 0xFF);
    }
    return out;
}

// Applies draw_point to each op of the run in order, feeding each result into the next. The first
// error is returned as it is, and later ops do not run. draw_batch counts once per run, while draw
// counts once per op.
inline VlmResult<DynamicImage> draw_batch(const DynamicImage& img, vellum::compute::OpSpan run, const ModeText& mode) {
    ++counters().draw_batch;
    DynamicImage canvas = img.clone();
    for (const PipelineOp& op : run) {
        auto out = draw_point(canvas, op, mode);
        if (!out) return out;
        canvas = std::move(*out);
    }
    return canvas;
}

inline VlmResult<DynamicImage> simd_invert(const DynamicImage& img, const PipelineOp&, const ModeText&) {
    // Its own counter lets tests tell whether the SIMD or the CPU path ran, since both produce the
    // same bytes.
    ++counters().simd_invert;
    return invert_bytes(img);
}

// A SIMD adapter that admits its key but fails when it runs.
inline VlmResult<DynamicImage> simd_refusing_solarize(const DynamicImage&, const PipelineOp&, const ModeText&) {
    // The counter goes up before the failure, so tests can see that the SIMD path was tried.
    ++counters().simd_solarize;
    return std::unexpected(
        VlmError::not_implemented_error("SIMD Solarize is unsupported for the validated image layout/parameters"));
}

// ASSERT_TRUE in a void function returns at the first failed attach, which leaves the later keys
// unattached and fails the test.
inline void attach_cpu_set() {
    using vellum::compute::registry::attach_cpu_adapter;
    ASSERT_TRUE(attach_cpu_adapter("Invert", invert));
    ASSERT_TRUE(attach_cpu_adapter("Eval", eval));
    ASSERT_TRUE(attach_cpu_adapter("Resize", resize));
    ASSERT_TRUE(attach_cpu_adapter("Multiply", chops<false>));
    ASSERT_TRUE(attach_cpu_adapter("Screen", chops<true>));
    ASSERT_TRUE(attach_cpu_adapter("Posterize", posterize));
    ASSERT_TRUE(attach_cpu_adapter("Solarize", solarize));
    ASSERT_TRUE(attach_cpu_adapter("DrawPoint", draw_point));
}

// Resets adapters, counters, backends and telemetry around every test.
// The process-wide engine state a test may change: every key's CPU and SIMD
// kernel, the drawing batch executor, the enabled backends and the telemetry
// switch. `restore` puts back what `capture` saw.
class EngineState {
public:
    static EngineState capture() {
        using namespace vellum::compute;
        EngineState s;
        for (std::string_view key : registry::REGISTRY_KEYS) {
            auto entry = registry::lookup(key);
            // Every key should have an entry. A missing one is reported and skipped, so restore
            // leaves that key untouched.
            EXPECT_TRUE(entry.has_value() && *entry != nullptr) << key;
            if (!entry.has_value() || *entry == nullptr) continue;
            s.kernels_.push_back({key, (*entry)->cpu.load(), (*entry)->simd.load()});
        }
        s.draw_ = registry::draw_batch_executor();
        auto active = active_backends();
        EXPECT_TRUE(active.has_value());
        // If the query fails, backends_ stays empty and restore would disable all three backends.
        if (active.has_value()) s.backends_ = *active;
        s.telemetry_ = vellum::compute::telemetry_enabled();
        return s;
    }
    void restore() const {
        using namespace vellum::compute;
        for (const Kernels& k : kernels_) {
            // A failed attach stops restore at once, so later keys and the other settings are not
            // put back.
            ASSERT_TRUE(registry::attach_cpu_adapter(k.key, k.cpu));
            ASSERT_TRUE(registry::attach_simd_adapter(k.key, k.simd));
        }
        registry::set_draw_batch_executor(draw_);
        // All three backends are set explicitly: each is enabled exactly when capture found it
        // active.
        for (Backend b : {Backend::Cpu, Backend::Gpu, Backend::Simd}) {
            const bool on = std::find(backends_.begin(), backends_.end(), b) != backends_.end();
            ASSERT_TRUE(set_backend_enabled(b, on));
        }
        set_pipeline_telemetry_enabled(telemetry_);
    }

private:
    struct Kernels {
        std::string_view key;
        vellum::compute::registry::CpuKernelAdapter cpu;
        vellum::compute::registry::SimdKernelAdapter simd;
    };
    std::vector<Kernels> kernels_;
    vellum::compute::registry::DrawBatchExecutor draw_ = nullptr;
    std::vector<vellum::compute::Backend> backends_;
    bool telemetry_ = false;
};

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Capture must run before reset; otherwise the record would hold the cleared state.
        saved_ = EngineState::capture();
        reset();
    }
    void TearDown() override {
        // Clearing first removes the test's adapters and thread telemetry; restore then reinstalls
        // the captured kernels.
        reset();
        saved_.restore();
    }

    static void reset() {
        using namespace vellum::compute;
        for (std::string_view key : registry::REGISTRY_KEYS) {
            ASSERT_TRUE(registry::attach_cpu_adapter(key, nullptr));
            ASSERT_TRUE(registry::attach_simd_adapter(key, nullptr));
        }
        registry::set_draw_batch_executor(nullptr);
        // After reset only the CPU backend is on and every key has null adapters, so a test sees
        // only the kernels it attaches itself.
        ASSERT_TRUE(set_backend_enabled(Backend::Gpu, false));
        ASSERT_TRUE(set_backend_enabled(Backend::Simd, false));
        ASSERT_TRUE(set_backend_enabled(Backend::Cpu, true));
        set_pipeline_telemetry_enabled(false);
        clear_thread_telemetry();
        Counters& c = counters();
        for (auto* a : {&c.invert, &c.eval, &c.resize, &c.multiply, &c.screen, &c.draw, &c.draw_batch, &c.simd_invert,
                        &c.simd_solarize, &c.posterize, &c.solarize})
            a->store(0);
        c.modes_seen.clear();
    }

private:
    EngineState saved_;
};

// Image helpers.
inline DynamicImage rgb_gradient(std::uint32_t w, std::uint32_t h) {
    // Channels are x*7+y, y*5 and x^y, each wrapped to a byte; at (2,3) the pixel is (17, 15, 1).
    return DynamicImage(ImageRgb8::from_fn(w, h, [](std::uint32_t x, std::uint32_t y) {
        return vellum::raster::color::types::Rgb<std::uint8_t>{{static_cast<std::uint8_t>(x * 7 + y),
                                                               static_cast<std::uint8_t>(y * 5),
                                                               static_cast<std::uint8_t>(x ^ y)}};
    }));
}

inline std::vector<std::uint8_t> bytes_of(const DynamicImage& img) {
    const auto b = img.as_bytes();
    // Copies the bytes into an owned vector that tests can compare after the image is gone.
    return {b.begin(), b.end()};
}

inline std::vector<std::uint8_t> bytes_of(const std::shared_ptr<const DynamicImage>& img) { return bytes_of(*img); }

}  // namespace test_kernels
