// A child forked while another thread of the parent is half way through something
// process-wide: the first build of what image work builds on first use (the kernel
// registry, tables, forms, caches), or a section under a process-wide lock. The child
// must finish the same work. A first-use test needs a process in which nothing is
// built yet (it skips otherwise): scripts/test.sh runs these suites a process per test.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "pictor/decode.hpp"
#include "pictor/encode.hpp"
#include "pictor/fork_safe.hpp"
#include "tests/pictor/fork_child.hpp"
#include "tests/pictor/test_support.hpp"
#include "vellum/compute/backend.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/image.hpp"
#include "vellum/ops/convert_front.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/ops/process_rng.hpp"

namespace {

using pictor::fork_safe::OnceFlag;
using pictor_test::run_in_child;

// Holds the first build of a process-wide object (a flag in the program's static
// storage, not an image's own cell) that the holding thread starts, in the parent
// only, until released; counts the builds of every flag in the parent.
struct FirstBuildHold {
    pid_t parent = ::getpid();
    std::atomic<bool> held{false};
    std::atomic<bool> released{false};
    std::mutex mutex;
    std::map<const OnceFlag*, int> builds;
};
FirstBuildHold* first_build_hold = nullptr;
thread_local bool hold_next_build = false;

void hold_first_build(const OnceFlag& flag) {
    FirstBuildHold& h = *first_build_hold;
    if (::getpid() != h.parent) return;  // the child builds through
    {
        std::lock_guard lock(h.mutex);
        ++h.builds[&flag];
    }
    Dl_info in_program{};
    if (!hold_next_build || ::dladdr(&flag, &in_program) == 0) return;
    hold_next_build = false;
    h.held.store(true);
    h.held.notify_all();
    h.released.wait(false);
}

// The work, 0 when it gave what it should.
int query_the_registry() {
    auto entry = vellum::compute::registry::lookup("Resize");
    return entry && *entry != nullptr && (*entry)->cpu.load() != nullptr ? 0 : 1;
}

int resize_a_new_image() {
    auto image = vellum::image::Image::new_("RGB", 64, 64, 0x336699);
    if (!image) return 1;
    const auto small = vellum::ops::geometry_front::resize_with_filter(
        *image, 32, 32, vellum::ops::vlm_resize::ResampleFilter::Bicubic);
    auto bytes = small.tobytes_unpacked();
    return bytes && bytes->size() == 32 * 32 * 3 ? 0 : 1;
}

int encode_and_decode() {
    using pictor::types::ImageFormat;
    const auto image =
        pictor_test::image_of(pictor::types::ImageMode::Rgb8, 24, 16, pictor_test::random_bytes(24 * 16 * 3, 3));
    for (const ImageFormat f : {ImageFormat::Png, ImageFormat::Jpeg, ImageFormat::WebP}) {
        auto file = pictor::encode_default(image, f);
        if (!file) return 1;
        auto back = pictor::decode(*file);
        if (!back || back->image.width != 24 || back->image.height != 16) return 1;
    }
    return 0;
}

int convert_on_the_vector_backend() {
    if (!vellum::compute::set_backend_enabled(vellum::compute::Backend::Simd, true)) return 1;
    auto image = vellum::image::Image::new_("RGB", 40, 30, 0x204080);
    if (!image) return 1;
    auto ycc = vellum::ops::convert_front::convert(*image, "YCbCr", std::nullopt, std::nullopt);
    if (!ycc) return 1;
    auto bytes = ycc->tobytes_unpacked();
    return bytes && bytes->size() == 40 * 30 * 3 ? 0 : 1;
}

// Runs `work` on a thread that stops in its first process-wide build, forks, and runs
// `work` in the child; then lets the parent's thread go on, beside a second thread.
void expect_child_finishes_while_a_build_is_held(int (*work)()) {
    FirstBuildHold hold;
    first_build_hold = &hold;
    pictor::fork_safe::set_build_hook_for_tests(&hold_first_build);
    int first_result = -1, second_result = -1;
    std::thread first([&] {
        hold_next_build = true;
        first_result = work();
    });
    // The thread stops in its first build; when everything was built already (another
    // test of this process ran first) there is nothing to hold.
    for (int i = 0; i < 2000 && !hold.held.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!hold.held.load()) {
        first.join();
        pictor::fork_safe::set_build_hook_for_tests(nullptr);
        GTEST_SKIP() << "nothing was left to build in this process";
    }
    const int child = run_in_child(work);
    // A second thread of the parent waits for the held build instead of building it
    // again (started after the fork: no thread but the held one runs while forking).
    std::thread second([&] { second_result = work(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    hold.released.store(true);
    hold.released.notify_all();
    first.join();
    second.join();
    pictor::fork_safe::set_build_hook_for_tests(nullptr);
    EXPECT_EQ(child, 0) << (child == -1 ? "the child waited for a build the fork cut short" : "the child failed");
    EXPECT_EQ(first_result, 0);
    EXPECT_EQ(second_result, 0);
    for (const auto& [flag, n] : hold.builds) EXPECT_EQ(n, 1) << "a flag was built " << n << " times";
}

// One test per kind of work, each for a process of its own.
TEST(ForkDuringFirstUse, KernelRegistry) { expect_child_finishes_while_a_build_is_held(&query_the_registry); }
TEST(ForkDuringFirstUse, ResizeOfANewImage) { expect_child_finishes_while_a_build_is_held(&resize_a_new_image); }
TEST(ForkDuringFirstUse, CodecTables) { expect_child_finishes_while_a_build_is_held(&encode_and_decode); }
TEST(ForkDuringFirstUse, VectorBackendConvert) {
    expect_child_finishes_while_a_build_is_held(&convert_on_the_vector_backend);
}

// The GPU device is not built again in a child: its driver's state may be half
// changed there. The child's cell says why it has no device, at once.
TEST(ForkDuringFirstUse, AChildDoesNotBuildAgainTheDeviceItsParentWasBuilding) {
    const pid_t parent = ::getpid();
    std::atomic<int> factory_calls{0};
    std::atomic<bool> in_factory{false}, release{false};
    vellum::compute::pool_gpu::DeviceCell cell(
        [&]() -> std::expected<std::unique_ptr<vellum::compute::gpu::Driver>, std::string> {
            factory_calls.fetch_add(1);
            if (::getpid() == parent) {
                in_factory.store(true);
                in_factory.notify_all();
                release.wait(false);
            }
            return std::unexpected(std::string("no library in this test"));
        });
    std::thread builder([&] { (void)cell.get(); });
    in_factory.wait(false);
    const int child = run_in_child([&] {
        auto got = cell.get();
        if (got || factory_calls.load() != 1) return 1;
        return got.error().to_string().find("forked") != std::string::npos ? 0 : 2;
    });
    release.store(true);
    release.notify_all();
    builder.join();
    EXPECT_EQ(child, 0);
    auto parent_got = cell.get();
    ASSERT_FALSE(parent_got);
    EXPECT_NE(parent_got.error().to_string().find("no library in this test"), std::string::npos);
    EXPECT_EQ(factory_calls.load(), 1);
}

// A process-wide lock that work without the interpreter lock takes, held by another
// thread when the process forks: the child must be able to take it.
struct HeldSection {
    const char* name;
    // Takes the section, tells `holding`, keeps it a while, lets it go (allocating
    // nothing after that: the fork may be under way).
    void (*hold)(std::atomic<bool>& holding);
    int (*use)();
};

void hold_active_set(std::atomic<bool>& holding) {
    auto guard = vellum::compute::active_lock();
    holding.store(true);
    holding.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
int use_active_set() {
    auto members = vellum::compute::active_backends();
    return members && !members->empty() && vellum::compute::set_backend_enabled(vellum::compute::Backend::Cpu, true)
               ? 0
               : 1;
}

void hold_random_generator(std::atomic<bool>& holding) {
    vellum::ops::process_rng::Lease lease;
    holding.store(true);
    holding.notify_all();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}
int use_random_generator() {
    vellum::ops::process_rng::Lease lease;
    return lease.draw() != 0 ? 0 : 1;
}

constexpr HeldSection HELD_SECTIONS[] = {
    {"the active backend set", &hold_active_set, &use_active_set},
    {"the process random generator", &hold_random_generator, &use_random_generator},
};

TEST(ForkHeldLocks, TheChildCanTakeEachLock) {
    for (const HeldSection& section : HELD_SECTIONS) {
        std::atomic<bool> holding{false}, forked{false};
        std::thread holder([&] {
            section.hold(holding);
            forked.wait(false);  // no thread allocates while the process forks
        });
        holding.wait(false);
        const int child = run_in_child(section.use);
        forked.store(true);
        forked.notify_all();
        holder.join();
        EXPECT_EQ(child, 0) << section.name << (child == -1 ? ": the child inherited the lock held" : ": failed");
        EXPECT_EQ(section.use(), 0) << section.name;
    }
}

}  // namespace
