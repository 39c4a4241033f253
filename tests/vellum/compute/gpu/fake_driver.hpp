// A driver for the GPU layer's tests: buffers are host arrays, copies run at
// submit, maps complete at the next poll; the test injects device loss, device
// errors, refused devices, failing or never-completing maps and refused shaders.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vellum/compute/gpu/context.hpp"
#include "vellum/compute/gpu/driver.hpp"

namespace vellum_test::gpu_fake {

using namespace vellum::compute::gpu;

struct FakeBuffer {
    std::string label;
    std::uint64_t usage = 0;
    std::vector<std::uint8_t> bytes;
};

struct FakeState {
    std::vector<AdapterInfo> adapters;
    std::optional<std::string> refuse_device;
    DeviceLimits limits;
    int enumerations = 0;
    std::optional<std::size_t> opened_adapter;
    std::shared_ptr<DeviceEvents> events;
    // Injected at the next poll.
    std::optional<std::pair<std::string, std::string>> lose_on_poll;
    std::optional<std::string> error_on_poll;
    // Maps.
    bool never_complete_maps = false;
    bool drop_maps = false;
    std::optional<std::string> fail_maps;
    // A shader module whose text holds this marker fails validation.
    std::string invalid_marker = "@@invalid";
    bool destroyed = false;
    // The queue: once a work-done callback is asked for, the work still needs
    // this many polls (a negative count: it never ends), and the callbacks run
    // at the poll after; drain_polls counts the polls that waited for them.
    // destroyed_busy records a device destroyed while work was left.
    int busy_polls = 0;
    int drain_polls = 0;
    bool destroyed_busy = false;
    int modules_created = 0;
    int live_objects = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> dispatches;
};

class FakeDriver final : public Driver {
public:
    explicit FakeDriver(std::shared_ptr<FakeState> s) : s_(std::move(s)) {}
    std::string requested_backends() const override { return "Vulkan"; }
    std::string enabled_backends() const override { return "Vulkan"; }
    std::vector<AdapterInfo> enumerate_adapters() override;
    std::expected<void, std::string> open_device(std::size_t adapter, std::shared_ptr<DeviceEvents> events) override;
    DeviceLimits limits() const override { return s_->limits; }
    void* create_buffer(std::string_view label, std::uint64_t size, std::uint64_t usage) override;
    void write_buffer(void* buffer, std::uint64_t offset, const void* data, std::size_t size) override;
    void map_read(void* buffer, std::uint64_t offset, std::uint64_t size, MapCallback done) override;
    const std::uint8_t* mapped_range(void* buffer, std::uint64_t offset, std::uint64_t size) override;
    void unmap(void*) override {}
    void poll() override;
    void on_submitted_work_done(std::function<void()> done) override { work_done_.push_back(std::move(done)); }
    void destroy_device() override {
        s_->destroyed = true;
        s_->destroyed_busy = s_->busy_polls != 0;
    }
    void push_validation_scope() override { scopes_.emplace_back(); }
    std::optional<std::string> pop_validation_scope() override;
    void* create_shader_module(std::string_view label, std::string_view wgsl) override;
    void* create_bind_group_layout(std::string_view, std::span<const BindingKind>) override { return token(); }
    void* create_pipeline_layout(std::string_view, void*) override { return token(); }
    void* create_compute_pipeline(std::string_view, void*, void*) override { return token(); }
    void* create_bind_group(std::string_view, void*, std::span<const BindingResource>) override { return token(); }
    void* create_encoder() override;
    void* begin_compute_pass(void*) override { return token(); }
    void set_pipeline(void*, void*) override {}
    void set_bind_group(void*, void*) override {}
    void dispatch(void*, std::uint32_t x, std::uint32_t y, std::uint32_t) override { s_->dispatches.emplace_back(x, y); }
    void end_compute_pass(void*) override {}
    void copy_buffer(void* encoder, void* src, std::uint64_t so, void* dst, std::uint64_t dof,
                     std::uint64_t n) override;
    void submit(void* encoder) override;
    void release(ObjectKind kind, void* object) override;

private:
    struct Copy {
        FakeBuffer* src;
        std::uint64_t so;
        FakeBuffer* dst;
        std::uint64_t dof;
        std::uint64_t n;
    };
    struct Encoder {
        std::vector<Copy> copies;
    };
    void* token();
    std::shared_ptr<FakeState> s_;
    std::vector<std::optional<std::string>> scopes_;
    std::deque<std::pair<FakeBuffer*, MapCallback>> pending_maps_;
    std::vector<std::function<void()>> work_done_;
};

// A clock that moves only when slept on, recording each sleep.
class FakeClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return t_; }
    void sleep_for(std::chrono::nanoseconds d) override {
        sleeps.push_back(d);
        t_ += d;
    }
    std::vector<std::chrono::nanoseconds> sleeps;

private:
    std::chrono::steady_clock::time_point t_{};
};

// A context over a fresh fake with one integrated adapter.
struct FakeContext {
    std::shared_ptr<FakeState> state;
    std::unique_ptr<GpuInner> gpu;
};
FakeContext make_fake_context(std::shared_ptr<FakeState> state = nullptr);

FakeBuffer& fake_buffer(void* handle);

}  // namespace vellum_test::gpu_fake
