// The device context on the fake driver: building it, the failure model, the two
// pools, upload and readback, and the pipeline cache.
#include <gtest/gtest.h>

#include "fake_driver.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/shader_coverage.hpp"
#include "tests/vellum/test_helpers.hpp"

namespace {

using namespace vellum_test::gpu_fake;
using vellum::error::VlmError;
using vellum::raster::dynamic::DynamicImage;
using vellum::raster::dynamic::ImageLuma16;
using vellum::raster::dynamic::ImageLuma8;
using vellum::raster::dynamic::ImageRgb8;
using vellum::raster::dynamic::ImageRgba8;

// Builds an adapter record in which only the name and type vary, so every ranking check below
// depends on the type alone.
AdapterInfo adapter(std::string name, AdapterType t) { return {std::move(name), 0, 0, t, "", "", "Vulkan"}; }

// Each test gets its own fake state, so counters such as enumerations and opened_adapter reflect
// only that test's calls.
std::shared_ptr<FakeState> state_with(std::vector<AdapterInfo> adapters) {
    auto s = std::make_shared<FakeState>();
    s->adapters = std::move(adapters);
    return s;
}

using vellum_test::text_of;

// ---------------------------------------------------------------- building

TEST(GpuDeviceBuild, AdapterRankingIsByTypeAndStable) {
    using enum AdapterType;
    // Types are listed in enumeration order, and pick is the index that should be chosen; nullopt
    // means no adapter can be chosen.
    struct Case {
        std::vector<AdapterType> types;
        std::optional<std::size_t> pick;
    };
    // Worked rows: in {IntegratedGpu, DiscreteGpu} index 1 wins, so discrete outranks integrated;
    // in {Cpu, VirtualGpu} index 1 wins, so virtual outranks Cpu; a lone Cpu is still picked; only
    // the empty list yields nullopt.
    const Case cases[] = {
        {{IntegratedGpu, DiscreteGpu}, 1},
        {{DiscreteGpu, IntegratedGpu}, 0},
        {{Cpu, Other, IntegratedGpu}, 2},
        {{Cpu, VirtualGpu}, 1},
        {{Other, Other}, 0},  // equal rank keeps the enumeration order
        {{Cpu}, 0},
        {{}, std::nullopt},
    };
    for (const Case& c : cases) {
        std::vector<AdapterInfo> list;
        for (AdapterType t : c.types) list.push_back(adapter("a", t));
        // Streaming the list size identifies which row failed, since every adapter has the same
        // name.
        EXPECT_EQ(pick_adapter(list), c.pick) << list.size();
    }
}

// The ranking reaches the real build: the discrete adapter sits at index 1 behind an integrated
// one and is still the one opened.
TEST(GpuDeviceBuild, DiscreteAdapterIsOpenedWhateverTheOrder) {
    auto s = state_with({adapter("igpu", AdapterType::IntegratedGpu), adapter("dgpu", AdapterType::DiscreteGpu)});
    auto g = GpuInner::create(std::make_unique<FakeDriver>(s));
    ASSERT_TRUE(g);
    // opened_adapter holds the index the fake driver was asked to open.
    EXPECT_EQ(s->opened_adapter, 1u);
    EXPECT_NE((*g)->adapter_description().find("dgpu"), std::string::npos);
}

TEST(GpuDeviceBuild, NoAdapterErrorIsBuiltOnceAndCopied) {
    auto s = state_with({});
    // The factory makes a fresh FakeDriver over the shared state on each call, so s->enumerations
    // counts every build attempt the cell makes.
    vellum::compute::pool_gpu::DeviceCell cell(
        [s]() -> std::expected<std::unique_ptr<Driver>, std::string> { return std::make_unique<FakeDriver>(s); });
    auto first = cell.get();
    ASSERT_FALSE(first);
    // The message reports the requested and enabled backends, the enumerated count and the adapter
    // names, which here is an empty list.
    EXPECT_EQ(first.error(),
              VlmError::value_error("GPU adapter not available: requested=Vulkan, enabled=Vulkan, enumerated=0 adapters=[]"));
    auto second = cell.get();
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error(), first.error());
    // The cell keeps its first outcome, failures included, so the second get neither re-runs the
    // factory nor enumerates again.
    EXPECT_EQ(s->enumerations, 1);  // not enumerated again
}

TEST(GpuDeviceBuild, InventoryListsEveryAdapter) {
    // Every adapter is there, but a CPU adapter alone is still taken: only an
    // empty list has no adapter.
    auto none = GpuInner::create(std::make_unique<FakeDriver>(state_with({})));
    // With an empty adapter list the build fails.
    ASSERT_FALSE(none);
    auto one = GpuInner::create(std::make_unique<FakeDriver>(state_with({adapter("soft", AdapterType::Cpu)})));
    // A single Cpu adapter is enough to build a context.
    EXPECT_TRUE(one);
}

TEST(GpuDeviceBuild, RefusedDeviceAndMissingLibrary) {
    auto s = state_with({adapter("a", AdapterType::DiscreteGpu)});
    // The fake refuses device creation with this reason, which the error appends after its
    // initialization prefix.
    s->refuse_device = "limits exceeded";
    auto g = GpuInner::create(std::make_unique<FakeDriver>(s));
    ASSERT_FALSE(g);
    EXPECT_EQ(g.error(), VlmError::value_error("GPU device initialization failed: limits exceeded"));

    int calls = 0;
    // The counter is captured by reference so the factory's runs can be counted after the loop.
    vellum::compute::pool_gpu::DeviceCell cell([&]() -> std::expected<std::unique_ptr<Driver>, std::string> {
        ++calls;
        return std::unexpected(std::string("no WebGPU package found"));
    });
    for (int i = 0; i < 2; ++i) {
        auto r = cell.get();
        ASSERT_FALSE(r);
        // When no driver could be made, enabled reads none, and the factory's own message follows
        // "WebGPU library not loaded: ".
        EXPECT_EQ(text_of(r.error()),
                  "GPU adapter not available: requested=Vulkan, enabled=none, WebGPU library not loaded: no WebGPU "
                  "package found");
    }
    // Two gets, one factory run: a failed load is cached like a failed build.
    EXPECT_EQ(calls, 1);
}

TEST(GpuDeviceBuild, FailedSelfCheckIsCachedAsAnInitialisationError) {
    auto s = state_with({adapter("a", AdapterType::DiscreteGpu)});
    int checks = 0;
    // The second callable runs on the built context, and a returned string fails the whole build.
    vellum::compute::pool_gpu::DeviceCell cell(
        [s]() -> std::expected<std::unique_ptr<Driver>, std::string> { return std::make_unique<FakeDriver>(s); },
        [&](const GpuInner&) -> std::optional<std::string> {
            ++checks;
            return std::string("divide of 1 and 3");
        });
    for (int i = 0; i < 2; ++i) {
        auto r = cell.get();
        ASSERT_FALSE(r);
        // A self-check failure is wrapped as an initialization failure and nested after
        // "arithmetic self-check failed: ".
        EXPECT_EQ(r.error(), VlmError::value_error(
                                 "GPU device initialization failed: arithmetic self-check failed: divide of 1 and 3"));
    }
    // The check ran once, so the cell cached the failed build rather than retrying it.
    EXPECT_EQ(checks, 1);
}

// ---------------------------------------------------------------- failure model

TEST(GpuFailure, LossEmptiesPoolsAndNamesThePhase) {
    auto f = make_fake_context();
    GpuInner& g = *f.gpu;
    // One buffer set, one staging buffer and one pipeline are pooled first, so the loss below has
    // something to empty.
    g.recycle_buffers(g.acquire_buffers(16));
    g.recycle_staging(g.acquire_staging(64));
    ASSERT_TRUE(g.resolve_pipeline("Duplicate", "duplicate.wgsl",
                                   "@binding(0) a\n@binding(1) b\n@binding(2) c\n"));
    ASSERT_EQ(g.pooled_capacities().size(), 1u);
    ASSERT_EQ(g.cached_pipeline_count(), 1u);
    // The fake's event hooks stand in for the driver's loss callback; it takes a reason and a
    // message.
    f.state->events->device_lost("Unknown", "gone");
    // The stored loss is reported with the caller's phase text, and the next checks show that the
    // pools and the pipeline cache have been emptied.
    auto r = g.ensure_healthy("GPU batch start");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), VlmError::value_error("GPU device unavailable during GPU batch start: Unknown: gone"));
    EXPECT_TRUE(g.pooled_capacities().empty());
    EXPECT_TRUE(g.pooled_staging_sizes().empty());
    EXPECT_EQ(g.cached_pipeline_count(), 0u);
    // Nothing is pooled afterwards.
    g.recycle_buffers(g.acquire_buffers(16));
    g.recycle_staging(g.acquire_staging(64));
    EXPECT_TRUE(g.pooled_capacities().empty());
    EXPECT_TRUE(g.pooled_staging_sizes().empty());
}

TEST(GpuFailure, DetailPrefersLossThenLatestError) {
    auto f = make_fake_context();
    // A healthy context has no failure detail.
    EXPECT_EQ(f.gpu->failure_detail(), std::nullopt);
    f.state->events->uncaptured_error("first");
    f.state->events->uncaptured_error("second");
    // A later uncaptured error replaces an earlier one.
    EXPECT_EQ(f.gpu->failure_detail(), "second");
    f.state->events->device_lost("Destroyed", "bye");
    f.state->events->uncaptured_error("third");
    // Once a loss is recorded it wins: the later "third" error does not replace it.
    EXPECT_EQ(f.gpu->failure_detail(), "Destroyed: bye");
}

TEST(GpuFailure, PollSeesALossDeliveredByThePoll) {
    auto f = make_fake_context();
    // A poll with nothing wrong succeeds.
    EXPECT_TRUE(f.gpu->poll_device("GPU batch submission"));
    // The fake delivers this loss during the poll itself, so the failure is found only if it is
    // checked after polling.
    f.state->lose_on_poll = std::pair{std::string("Unknown"), std::string("reset")};
    auto r = f.gpu->poll_device("GPU batch submission");
    ASSERT_FALSE(r);
    EXPECT_EQ(text_of(r.error()), "GPU device unavailable during GPU batch submission: Unknown: reset");
    f.state->error_on_poll = "late";  // a failure already stored fails before polling
    EXPECT_FALSE(f.gpu->poll_device("GPU readback"));
    // error_on_poll is still set, which shows the fake's poll never ran: the stored loss stopped
    // the call first.
    EXPECT_TRUE(f.state->error_on_poll.has_value());
}

TEST(GpuFailure, SetHeldDuringAFailureIsDroppedOnReturn) {
    auto f = make_fake_context();
    BufferPool held = f.gpu->acquire_buffers(8);
    f.state->events->uncaptured_error("oom");
    // The set was taken while the device was healthy, but it is returned after an error, so it is
    // not pooled.
    f.gpu->recycle_buffers(std::move(held));
    EXPECT_TRUE(f.gpu->pooled_capacities().empty());
}

// ---------------------------------------------------------------- pools

// Pools sets of these capacities, in this order.
void pool_sets(GpuInner& g, std::initializer_list<std::uint32_t> caps) {
    // Every set is acquired before any is returned, so each is a new, distinct set; interleaving
    // would reuse the first one.
    std::vector<BufferPool> sets;
    for (std::uint32_t c : caps) sets.push_back(g.acquire_buffers(c));
    for (BufferPool& s : sets) g.recycle_buffers(std::move(s));
}

TEST(GpuBufferPool, ChoosesTheSmallestQualifyingSet) {
    struct Case {
        // pooled is what sits in the pool beforehand, n is the request, got is the capacity handed
        // out, and left is what remains pooled.
        std::initializer_list<std::uint32_t> pooled;
        std::uint32_t n;
        std::uint32_t got;
        std::vector<std::uint32_t> left;
    };
    // Worked: with {4000, 2000} and n=1000, both fit and the smaller, 2000, is taken. 4001 exceeds
    // 4·1000=4000, so a new 1000 set is made and 4001 stays. 999 is too small and also stays. With
    // n=0, 5 is taken.
    const Case cases[] = {
        {{4000, 2000}, 1000, 2000, {4000}},
        {{4001}, 1000, 1000, {4001}},  // above 4n: a new set
        {{1000, 1000}, 1000, 1000, {1000}},
        {{}, 0, 0, {}},
        {{8, 5}, 0, 5, {8}},  // n = 0 takes the smallest
        {{999}, 1000, 1000, {999}},
    };
    for (const Case& c : cases) {
        auto f = make_fake_context();
        pool_sets(*f.gpu, c.pooled);
        BufferPool s = f.gpu->acquire_buffers(c.n);
        EXPECT_EQ(s.capacity, c.got) << c.n;
        EXPECT_EQ(f.gpu->pooled_capacities(), c.left) << c.n;
        // Backing storage is four bytes per element with a one-element floor: the n=0 row on an
        // empty pool gets capacity 0 but a 4-byte buffer.
        EXPECT_EQ(fake_buffer(s.buf_a.get()).bytes.size(), std::max<std::uint32_t>(c.got, 1) * 4u);
    }
}

TEST(GpuBufferPool, EqualCapacitiesTakeTheFrontOne) {
    auto f = make_fake_context();
    BufferPool a = f.gpu->acquire_buffers(1000);
    BufferPool b = f.gpu->acquire_buffers(1000);
    void* first = a.buf_a.get();
    f.gpu->recycle_buffers(std::move(a));
    f.gpu->recycle_buffers(std::move(b));
    // With equal capacities, the set returned first is handed out again.
    EXPECT_EQ(f.gpu->acquire_buffers(1000).buf_a.get(), first);
}

TEST(GpuBufferPool, SizeBoundsAndTrim) {
    auto f = make_fake_context();
    BufferPool big = f.gpu->acquire_buffers(16'776'445);
    // 16,776,445 elements give 134,217,724 pool bytes and the set is pooled; one more element adds
    // 8 bytes to 134,217,732, above 2^27 = 134,217,728, so that set is dropped.
    EXPECT_EQ(pool_bytes(big), 134'217'724u);
    f.gpu->recycle_buffers(std::move(big));
    EXPECT_EQ(f.gpu->pooled_capacities(), std::vector<std::uint32_t>{16'776'445});
    // The result is discarded, so the set leaves the pool and is destroyed, leaving the pool empty
    // for the next check.
    f.gpu->acquire_buffers(16'776'445);  // take it out again

    BufferPool over = f.gpu->acquire_buffers(16'776'446);
    EXPECT_EQ(pool_bytes(over), 134'217'732u);
    f.gpu->recycle_buffers(std::move(over));
    EXPECT_TRUE(f.gpu->pooled_capacities().empty());

    // A third set drops the largest, here the one just returned.
    pool_sets(*f.gpu, {10, 20});
    BufferPool third = f.gpu->acquire_buffers(300);
    f.gpu->recycle_buffers(std::move(third));
    // The pool is back to the two small sets; 300 was the largest and was not kept.
    EXPECT_EQ(f.gpu->pooled_capacities(), (std::vector<std::uint32_t>{10, 20}));

    // A grown arena counts: two sets above 2^27 together keep only the smaller.
    auto g = make_fake_context();
    // Each set fits alone, but 17,000,000 elements at 8 bytes each is at least 136,000,000 bytes,
    // above 2^27, so only the first one returned stays.
    BufferPool x = g.gpu->acquire_buffers(8'000'000), y = g.gpu->acquire_buffers(9'000'000);
    g.gpu->recycle_buffers(std::move(x));
    g.gpu->recycle_buffers(std::move(y));
    EXPECT_EQ(g.gpu->pooled_capacities(), std::vector<std::uint32_t>{8'000'000});
}

TEST(GpuStagingPool, SizesAndBounds) {
    auto f = make_fake_context();
    // Requests of 0, 3 and 4 bytes all get a 4-byte buffer, while size still records the request.
    for (std::uint64_t n : {0u, 3u, 4u}) {
        StagingBuffer s = f.gpu->acquire_staging(n);
        EXPECT_EQ(fake_buffer(s.buffer.get()).bytes.size(), 4u);
        EXPECT_EQ(s.size, n);
    }
    f.gpu->recycle_staging(f.gpu->acquire_staging(4096));
    // The pooled 4096-byte buffer serves a 100-byte request, and size reports the buffer's full
    // 4096.
    EXPECT_EQ(f.gpu->acquire_staging(100).size, 4096u);

    f.gpu->recycle_staging(f.gpu->acquire_staging(std::uint64_t{1} << 26));
    // A buffer of exactly 2^26 bytes is kept.
    EXPECT_EQ(f.gpu->pooled_staging_sizes(), std::vector<std::uint64_t>{std::uint64_t{1} << 26});
    f.gpu->acquire_staging(std::uint64_t{1} << 26);
    f.gpu->recycle_staging(f.gpu->acquire_staging((std::uint64_t{1} << 26) + 1));
    // One byte over 2^26 and the returned buffer is dropped.
    EXPECT_TRUE(f.gpu->pooled_staging_sizes().empty());

    const std::uint64_t mib40 = 40ull << 20;
    StagingBuffer a = f.gpu->acquire_staging(mib40), b = f.gpu->acquire_staging(mib40);
    f.gpu->recycle_staging(std::move(a));
    f.gpu->recycle_staging(std::move(b));
    // Two 40 MiB buffers total 80 MiB, more than the 2^26 bytes (64 MiB) a single kept buffer may
    // reach, and only the first one returned stays.
    EXPECT_EQ(f.gpu->pooled_staging_sizes(), std::vector<std::uint64_t>{mib40});
}

// ---------------------------------------------------------------- upload

std::vector<std::uint8_t> buf_a_bytes(const BufferPool& s, std::size_t n) {
    // This copies the first n bytes of buf_a's fake storage; n must not exceed that storage's
    // size.
    const auto& b = fake_buffer(s.buf_a.get()).bytes;
    return {b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n)};
}

TEST(GpuUpload, StandardTexels) {
    auto f = make_fake_context();
    BufferPool s = f.gpu->acquire_buffers(4);
    // Each pixel becomes a four-byte RGBA texel in buf_a: RGB gains alpha 255, luma is repeated
    // into R, G and B, and RGBA is copied as is.
    ASSERT_TRUE(f.gpu->upload_standard_image(s, DynamicImage(*ImageRgb8::from_raw(1, 1, {10, 20, 30}))));
    EXPECT_EQ(buf_a_bytes(s, 4), (std::vector<std::uint8_t>{10, 20, 30, 255}));
    ASSERT_TRUE(f.gpu->upload_standard_image(s, DynamicImage(*ImageLuma8::from_raw(2, 1, {7, 200}))));
    EXPECT_EQ(buf_a_bytes(s, 8), (std::vector<std::uint8_t>{7, 7, 7, 255, 200, 200, 200, 255}));
    ASSERT_TRUE(f.gpu->upload_standard_image(s, DynamicImage(*ImageRgba8::from_raw(1, 1, {1, 2, 3, 4}))));
    EXPECT_EQ(buf_a_bytes(s, 4), (std::vector<std::uint8_t>{1, 2, 3, 4}));
}

TEST(GpuUpload, Errors) {
    auto f = make_fake_context();
    BufferPool s = f.gpu->acquire_buffers(4);
    // Seven bytes is not a whole number of three-byte pixels, so this is rejected before any size
    // check.
    auto partial = f.gpu->upload_standard_image(s, DynamicImage(*ImageRgb8::from_raw(1, 2, {1, 2, 3, 4, 5, 6, 7})));
    ASSERT_FALSE(partial);
    EXPECT_EQ(partial.error(), VlmError::internal_error("GPU RGB source has a partial pixel"));
    auto longer =
        f.gpu->upload_standard_image(s, DynamicImage(*ImageRgb8::from_raw(1, 2, {1, 2, 3, 4, 5, 6, 7, 8, 9})));
    ASSERT_FALSE(longer);
    EXPECT_EQ(longer.error(), VlmError::internal_error("GPU RGB staging length 8 does not match expected 12"));

    BufferPool small = f.gpu->acquire_buffers(100);
    auto big = f.gpu->upload_standard_image(small, DynamicImage(ImageRgba8::new_(10, 11)));
    ASSERT_FALSE(big);
    // Capacity counts pixels, not bytes: 10×11 = 110 pixels do not fit in a 100-element set.
    EXPECT_EQ(big.error(), VlmError::value_error("GPU buffer capacity 100 < output image size 110"));
    auto empty = f.gpu->upload_standard_image(small, DynamicImage(ImageRgba8::new_(0, 3)));
    ASSERT_FALSE(empty);
    // A zero-width image fails as a dimension error, not a capacity error.
    EXPECT_EQ(empty.error().kind(), VlmError::Kind::DimensionError);
}

TEST(GpuUpload, Luma16TexelsHoldTheSampleLowByteFirst) {
    auto f = make_fake_context();
    BufferPool s = f.gpu->acquire_buffers(1);
    const ImageLuma16 img = *ImageLuma16::from_raw(1, 1, {0x1234});
    // The shaders read the sample low byte first; every mode holds sample values.
    ASSERT_TRUE(f.gpu->upload_luma16(s, img));
    // The sample 0x1234 fills one four-byte texel as 0x34, 0x12, 0, 0.
    EXPECT_EQ(buf_a_bytes(s, 4), (std::vector<std::uint8_t>{0x34, 0x12, 0, 0}));
    // The same byte order reads the sample back.
    StagingBuffer st = f.gpu->acquire_staging(4);
    // Copying the uploaded texel into staging stands in for a shader that passes it through
    // unchanged.
    fake_buffer(st.buffer.get()).bytes = buf_a_bytes(s, 4);
    auto back = f.gpu->readback_to_luma16(1, 1, st);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->get_if<ImageLuma16>()->as_raw()[0], 0x1234);
    auto big = f.gpu->upload_luma16(s, *ImageLuma16::from_raw(2, 1, {1, 0xFFFF}));
    ASSERT_FALSE(big);
    // Luma16 uses the same pixel-count capacity check: two samples against capacity 1.
    EXPECT_EQ(text_of(big.error()), "GPU buffer capacity 1 < output image size 2");
}

// ---------------------------------------------------------------- readback

TEST(GpuReadback, BytesAndImages) {
    auto f = make_fake_context();
    StagingBuffer st = f.gpu->acquire_staging(8);
    // The two texels are 1,2,3,4 and 0x45,0x23,0x01,0x00; both reads below use the same staging
    // buffer.
    fake_buffer(st.buffer.get()).bytes = {1, 2, 3, 4, 0x45, 0x23, 0x01, 0x00};
    auto img = f.gpu->readback_to_image(2, 1, st);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->tag(), vellum::raster::dynamic::DynamicTag::ImageRgba8);
    EXPECT_EQ(img->as_bytes()[7], 0x00);
    // An RGBA8 readback copies the bytes unchanged, so byte 4 is 0x45 and byte 7 is 0x00.
    EXPECT_EQ(img->as_bytes()[4], 0x45);
    auto num = f.gpu->readback_to_luma16(2, 1, st);
    ASSERT_TRUE(num);
    // A Luma16 readback takes the low two bytes of each texel, low byte first: 0x45, 0x23 gives
    // 0x2345, and 0x01 is ignored.
    EXPECT_EQ(num->get_if<ImageLuma16>()->as_raw()[1], 0x2345);
    auto zero = f.gpu->readback_to_image(0, 1, st);
    ASSERT_FALSE(zero);
    // A zero width is rejected as a dimension error before any bytes are read.
    EXPECT_EQ(zero.error().kind(), VlmError::Kind::DimensionError);
}

TEST(GpuReadback, SleepSchedule) {
    struct Case {
        std::uint64_t n;
        int fast;  // leading 50 µs sleeps
    };
    // Reads of 4 and 65,536 bytes start with eight 50 µs sleeps, while 65,540 bytes starts at once
    // with 1 ms sleeps.
    for (const Case c : {Case{65'536, 8}, Case{65'540, 0}, Case{4, 8}}) {
        auto f = make_fake_context();
        FakeClock clock;
        f.gpu->set_wait_clock(&clock);
        // Maps never finish, so the wait runs until the deadline and records more than the 20
        // sleeps that are inspected.
        f.state->never_complete_maps = true;
        StagingBuffer st = f.gpu->acquire_staging(c.n);
        (void)f.gpu->readback_bytes(st, c.n);
        ASSERT_GT(clock.sleeps.size(), 20u);
        for (std::size_t i = 0; i < 20; ++i) {
            const auto want = static_cast<int>(i) < c.fast ? std::chrono::nanoseconds(std::chrono::microseconds(50))
                                                           : std::chrono::nanoseconds(std::chrono::milliseconds(1));
            EXPECT_EQ(clock.sleeps[i], want) << c.n << " sleep " << i;
        }
    }
}

// Sets the process's readback deadline for one test, restoring the default after.
struct DeadlineForTest {
    // The destructor restores READBACK_DEADLINE even when an ASSERT leaves the test body early, so
    // later tests see the default.
    explicit DeadlineForTest(std::chrono::nanoseconds d) { set_readback_deadline_for_tests(d); }
    ~DeadlineForTest() { set_readback_deadline_for_tests(READBACK_DEADLINE); }
};

// A time-out records the failure and empties the pools at once, then waits for
// the queue to finish the abandoned submission and only then destroys the
// device: never under work the driver is still running.
TEST(GpuReadback, TimeoutDrainsTheQueueThenDestroysTheDevice) {
    struct Case {
        // busy_polls is how many drain polls the fake answers busy, deadline is the readback
        // limit, and seconds is the expected text for it.
        int busy_polls;
        std::chrono::nanoseconds deadline;
        std::string seconds;
    };
    for (const Case& c : {Case{0, READBACK_DEADLINE, "30"}, Case{5, READBACK_DEADLINE, "30"},
                         Case{40, std::chrono::nanoseconds(0), "0"},
                         Case{3, std::chrono::milliseconds(250), "0.25"}}) {
        SCOPED_TRACE(c.seconds + "s, busy for " + std::to_string(c.busy_polls));
        DeadlineForTest deadline(c.deadline);
        auto f = make_fake_context();
        FakeClock clock;
        f.gpu->set_wait_clock(&clock);
        f.state->never_complete_maps = true;
        f.state->busy_polls = c.busy_polls;
        // A pooled set is placed first so the later check can show the time-out emptied the pools.
        f.gpu->recycle_buffers(f.gpu->acquire_buffers(4));
        StagingBuffer st = f.gpu->acquire_staging(16);
        auto r = f.gpu->readback_bytes(st, 16);
        ASSERT_FALSE(r);
        const std::string message = "GPU readback timed out after " + c.seconds +
                                    "s: device did not complete the submission";
        EXPECT_EQ(r.error(), VlmError::value_error(message));
        // The deadline, then one millisecond a busy answer.
        EXPECT_EQ(clock.now() - std::chrono::steady_clock::time_point{},
                  c.deadline + std::chrono::milliseconds(c.busy_polls));
        // One poll per busy answer plus the final poll that finds the queue idle.
        EXPECT_EQ(f.state->drain_polls, c.busy_polls + 1);
        EXPECT_TRUE(f.state->destroyed);
        // The device was destroyed, and never while the fake still reported it busy.
        EXPECT_FALSE(f.state->destroyed_busy);
        EXPECT_TRUE(f.gpu->pooled_capacities().empty());
        auto later = f.gpu->ensure_healthy("GPU batch start");
        ASSERT_FALSE(later);
        // Later phases keep reporting the time-out message as the reason the device is
        // unavailable.
        EXPECT_EQ(text_of(later.error()), "GPU device unavailable during GPU batch start: " + message);
    }
}

// A queue that never finishes: the device is given DRAIN_DEADLINE, then left
// failed and undestroyed; the caller still gets the time-out.
TEST(GpuReadback, TimeoutLeavesABusyDeviceUndestroyed) {
    DeadlineForTest deadline(std::chrono::seconds(2));
    auto f = make_fake_context();
    FakeClock clock;
    f.gpu->set_wait_clock(&clock);
    f.state->never_complete_maps = true;
    // A value of -1 keeps the fake busy on every drain poll.
    f.state->busy_polls = -1;
    StagingBuffer st = f.gpu->acquire_staging(16);
    auto r = f.gpu->readback_bytes(st, 16);
    ASSERT_FALSE(r);
    EXPECT_EQ(text_of(r.error()), "GPU readback timed out after 2s: device did not complete the submission");
    // The drain gives up after DRAIN_DEADLINE, on top of the 2 s readback deadline.
    EXPECT_EQ(clock.now() - std::chrono::steady_clock::time_point{}, std::chrono::seconds(2) + DRAIN_DEADLINE);
    EXPECT_FALSE(f.state->destroyed);
    // Left undestroyed, the device is still marked failed.
    EXPECT_FALSE(f.gpu->ensure_healthy("GPU batch start"));
}

TEST(GpuReadback, DeadlineText) {
    using namespace std::chrono;
    // Whole seconds print with no point, and fractions drop trailing zeros down to nanoseconds:
    // 86,400 s plus 10 ns has the fraction 000000010 and prints as 86400.00000001.
    const std::pair<nanoseconds, std::string> cases[] = {
        {nanoseconds(0), "0"},
        {READBACK_DEADLINE, "30"},
        {milliseconds(250), "0.25"},
        {milliseconds(1500), "1.5"},
        {nanoseconds(1), "0.000000001"},
        {seconds(86'400) + nanoseconds(10), "86400.00000001"},
        {MAX_READBACK_DEADLINE, "4611686018.427387904"},
    };
    for (const auto& [d, text] : cases) EXPECT_EQ(deadline_seconds_text(d), text);
    // Set values are held within [0, MAX_READBACK_DEADLINE].
    {
        DeadlineForTest below(nanoseconds(-5));
        // A negative setting is held at zero.
        EXPECT_EQ(readback_deadline(), nanoseconds(0));
    }
    // Leaving the scope restores the default deadline.
    EXPECT_EQ(readback_deadline(), nanoseconds(READBACK_DEADLINE));
}

TEST(GpuReadback, LossFailedMapAndDroppedCallback) {
    {
        auto f = make_fake_context();
        f.state->never_complete_maps = true;
        // A loss found while waiting for a map is reported under the "GPU readback" phase.
        f.state->lose_on_poll = std::pair{std::string("Unknown"), std::string("hang")};
        StagingBuffer st = f.gpu->acquire_staging(4);
        auto r = f.gpu->readback_bytes(st, 4);
        ASSERT_FALSE(r);
        EXPECT_EQ(text_of(r.error()), "GPU device unavailable during GPU readback: Unknown: hang");
        // Unlike a time-out, a loss does not destroy the device.
        EXPECT_FALSE(f.state->destroyed);
    }
    {
        auto f = make_fake_context();
        // The fake completes the map with this error, and the text follows "map_async failed: ".
        f.state->fail_maps = "out of range";
        StagingBuffer st = f.gpu->acquire_staging(4);
        auto r = f.gpu->readback_bytes(st, 4);
        ASSERT_FALSE(r);
        EXPECT_EQ(text_of(r.error()), "GPU readback map_async failed: out of range");
    }
    {
        auto f = make_fake_context();
        // With drop_maps set, the map never reports completion, and the readback says its
        // completion channel closed.
        f.state->drop_maps = true;
        StagingBuffer st = f.gpu->acquire_staging(4);
        auto r = f.gpu->readback_bytes(st, 4);
        ASSERT_FALSE(r);
        EXPECT_EQ(text_of(r.error()), "GPU readback channel closed before completion");
    }
}

// ---------------------------------------------------------------- pipelines

constexpr std::string_view THREE = "@group(0) @binding(0) var<storage, read> a: array<u32>;\n"
                                   "@group(0) @binding(1) var<storage, read_write> b: array<u32>;\n"
                                   "@group(0) @binding(2) var<uniform> p: Params;\n";

TEST(GpuPipelineCache, CompilesOncePerKey) {
    auto f = make_fake_context();
    auto a = f.gpu->resolve_pipeline("K", "k.wgsl", THREE);
    ASSERT_TRUE(a);
    // The three @binding declarations in THREE give a binding count of 3.
    EXPECT_EQ((*a)->binding_count, 3u);
    // The same key with a four-binding source returns the cached pipeline and compiles nothing
    // new, so the key alone decides.
    auto b = f.gpu->resolve_pipeline("K", "k.wgsl", "@binding(0)\n@binding(1)\n@binding(2)\n@binding(3)\n");
    ASSERT_TRUE(b);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ(f.state->modules_created, 1);
    // Invalidating the resource pools also clears the pipeline cache, so the next resolve compiles
    // a second module.
    f.gpu->invalidate_resource_pools();
    ASSERT_TRUE(f.gpu->resolve_pipeline("K", "k.wgsl", THREE));
    EXPECT_EQ(f.state->modules_created, 2);
}

TEST(GpuPipelineCache, RefusedShadersAreNotCachedAndLeaveTheDeviceHealthy) {
    const std::string invalid = std::string(THREE) + "@@invalid";
    // One bad syntax, one single binding, bindings 5 and 0, and no bindings at all: each row must
    // be refused.
    const std::string_view cases[] = {invalid, "@binding(0) only\n", "@binding(5) x\n@binding(0) y\n", "fn main() {}"};
    for (std::string_view src : cases) {
        auto f = make_fake_context();
        for (int i = 0; i < 2; ++i) {
            auto r = f.gpu->resolve_pipeline("Broken", "broken.wgsl", src);
            ASSERT_FALSE(r) << src;
            EXPECT_EQ(r.error(), VlmError::value_error("GPU operation 'Broken' has no validated executable pipeline"));
        }
        EXPECT_EQ(f.state->modules_created, 2) << src;  // tried again, not cached
        EXPECT_EQ(f.gpu->cached_pipeline_count(), 0u);
        // A refused shader is not recorded as a device failure.
        EXPECT_EQ(f.gpu->failure_detail(), std::nullopt);
    }
}

// ---------------------------------------------------------------- dispatch

TEST(GpuDispatch, GridCoverageAndEmptyParams) {
    auto f = make_fake_context();
    auto p = f.gpu->resolve_pipeline("Duplicate", "duplicate.wgsl", THREE);
    ASSERT_TRUE(p);
    BufferPool s = f.gpu->acquire_buffers(17);
    // Coverage is switched through free functions, so it is cleared first and turned off right
    // after the snapshot, before any assertion could leave early.
    vellum::compute::set_gpu_shader_coverage_enabled(true);
    vellum::compute::clear_gpu_shader_coverage();
    // The params binding is a buffer, an offset of 0 and a size of 256 bytes; 17×1 elements need a
    // 2×1 grid of workgroups.
    auto grid = f.gpu->encode_dispatch(nullptr, **p, s.buf_a.get(), s.buf_b.get(),
                                       {s.batch_params.get(), 0, 256}, 17, 1);
    ASSERT_TRUE(grid);
    EXPECT_EQ(*grid, (std::pair<std::uint32_t, std::uint32_t>{2, 1}));
    const auto cov = vellum::compute::gpu_shader_coverage_snapshot(true);
    vellum::compute::set_gpu_shader_coverage_enabled(false);
    ASSERT_EQ(cov.size(), 1u);
    EXPECT_EQ(cov[0].variant_name, "Duplicate");
    EXPECT_EQ(cov[0].entry.dispatches, 1u);
    // The coverage entry records one dispatch and the two workgroups of that grid.
    EXPECT_EQ(cov[0].entry.workgroups, 2u);
    // A zero-size params range is rejected.
    auto empty = f.gpu->encode_dispatch(nullptr, **p, s.buf_a.get(), s.buf_b.get(), {s.batch_params.get(), 0, 0}, 1, 1);
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error(), VlmError::internal_error("GPU buffer binding range cannot be empty"));
    // The rejected call recorded no dispatch, so only the first one is counted.
    EXPECT_EQ(f.state->dispatches.size(), 1u);
}

}  // namespace
