// The driver over the WebGPU library's C interface (table in library.cpp). The
// instance asks for Vulkan only; the device is made once per process and never
// released (device loss and destroy are the only ends it has).
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "vellum/compute/gpu/driver.hpp"
#include "vellum/compute/gpu/library.hpp"

namespace vellum::compute::gpu {

namespace {

// Builds a non-owning view of the bytes with an explicit length, so the text need not be
// NUL-terminated; the string behind it must stay alive until the call that takes the view returns.
wgc::StringView sv(std::string_view s) { return {s.data(), s.size()}; }

std::string text(wgc::StringView v) {
    // A null data pointer gives an empty string whatever the length says.
    if (v.data == nullptr) return {};
    // A length of SIZE_MAX marks a NUL-terminated text.
    if (v.length == SIZE_MAX) return std::string(v.data);
    return std::string(v.data, v.length);
}

// Turns the library's device-lost reason code into a name for DeviceEvents::device_lost; any code
// not listed here is reported as "Unknown".
std::string_view lost_reason_name(std::uint32_t r) {
    switch (r) {
        case wgc::DEVICE_LOST_DESTROYED: return "Destroyed";
        case wgc::DEVICE_LOST_CALLBACK_CANCELLED: return "CallbackCancelled";
        case wgc::DEVICE_LOST_FAILED_CREATION: return "FailedCreation";
        default: return "Unknown";
    }
}

// Any adapter type code not listed here, such as an unknown one, is reported as
// AdapterType::Other.
AdapterType adapter_type(std::uint32_t t) {
    switch (t) {
        case wgc::ADAPTER_TYPE_DISCRETE_GPU: return AdapterType::DiscreteGpu;
        case wgc::ADAPTER_TYPE_INTEGRATED_GPU: return AdapterType::IntegratedGpu;
        case wgc::ADAPTER_TYPE_CPU: return AdapterType::Cpu;
        default: return AdapterType::Other;
    }
}

// The events receiver, reached from the library's callbacks through userdata.
struct EventsHolder {
    // The shared_ptr keeps the receiver alive for as long as this holder exists, whatever the
    // caller does with its own copy.
    std::shared_ptr<DeviceEvents> events;
};

// Registered in open_device with spontaneous mode, so under the WebGPU callback rules it may run
// on any thread; it only forwards to the receiver and does nothing when there is no holder or no
// receiver.
void on_device_lost(const wgc::Device*, std::uint32_t reason, wgc::StringView message, void* u1, void*) {
    auto* h = static_cast<EventsHolder*>(u1);
    if (h != nullptr && h->events) h->events->device_lost(lost_reason_name(reason), text(message));
}

void on_uncaptured_error(const wgc::Device*, std::uint32_t type, wgc::StringView message, void* u1, void*) {
    auto* h = static_cast<EventsHolder*>(u1);
    if (h == nullptr || !h->events) return;
    // Out-of-memory errors are reported with a fixed text in place of the library's message; every
    // other error type passes its message through.
    h->events->uncaptured_error(type == wgc::ERROR_TYPE_OUT_OF_MEMORY ? std::string("Out of Memory") : text(message));
}

struct DeviceRequest {
    std::atomic<bool> done{false};  // set last, after the fields
    wgc::Device device = nullptr;
    std::string message;
};

// Fills the fields before the release store on done, so a thread that sees done set also sees the
// device or message. A failure with an empty message gets a fallback text, so open_device never
// returns an empty error.
void on_device(std::uint32_t status, wgc::Device device, wgc::StringView message, void* u1, void*) {
    auto* r = static_cast<DeviceRequest*>(u1);
    if (status == wgc::REQUEST_DEVICE_SUCCESS) {
        r->device = device;
    } else {
        r->message = text(message);
        if (r->message.empty()) r->message = "device request failed";
    }
    r->done.store(true, std::memory_order_release);
}

struct ScopeResult {
    std::atomic<bool> done{false};  // set last, after the error
    std::optional<std::string> error;
};

// Leaves error empty when the scope was read and held no error; a scope that could not be read is
// reported as an error too, so the caller cannot take it for a clean result.
void on_scope(std::uint32_t status, std::uint32_t type, wgc::StringView message, void* u1, void*) {
    auto* r = static_cast<ScopeResult*>(u1);
    if (status != wgc::POP_ERROR_SCOPE_SUCCESS) {
        r->error = "error scope could not be read: " + text(message);
    } else if (type != wgc::ERROR_TYPE_NO_ERROR) {
        r->error = text(message);
    }
    r->done.store(true, std::memory_order_release);
}

void on_map(std::uint32_t status, wgc::StringView message, void* u1, void*) {
    // Takes back ownership of the callback allocated in map_read, so it is freed once it has run
    // on either branch.
    std::unique_ptr<MapCallback> cb(static_cast<MapCallback*>(u1));
    if (status == wgc::MAP_ASYNC_SUCCESS) {
        (*cb)(std::nullopt);
    } else {
        std::string t = text(message);
        (*cb)(t.empty() ? std::string("buffer mapping failed") : t);
    }
}

// The status and message are ignored: the callback runs the same way in every outcome and is then
// freed.
void on_work_done(std::uint32_t, wgc::StringView, void* u1, void*) {
    // Success, or the device or instance gone: either way nothing more runs.
    std::unique_ptr<std::function<void()>> cb(static_cast<std::function<void()>*>(u1));
    (*cb)();
}

class WgpuDriver final : public Driver {
public:
    // Instance creation may return null; enabled_backends and enumerate_adapters check for that.
    explicit WgpuDriver(const Api* api) : a_(api) { instance_ = a_->wgpuCreateInstance(nullptr); }

    std::string requested_backends() const override { return "Vulkan"; }
    std::string enabled_backends() const override { return instance_ != nullptr ? "Vulkan" : "none"; }

    std::vector<AdapterInfo> enumerate_adapters() override {
        std::vector<AdapterInfo> out;
        if (instance_ == nullptr) return out;
        const wgc::InstanceEnumerateAdapterOptions opts{nullptr, wgc::INSTANCE_BACKEND_VULKAN};
        // Two-call pattern: the first call with no array returns the count, and the second fills
        // an array of that size. A count of zero skips the second call and leaves adapters_ empty.
        const std::size_t n = a_->wgpuInstanceEnumerateAdapters(instance_, &opts, nullptr);
        adapters_.assign(n, nullptr);
        if (n > 0) a_->wgpuInstanceEnumerateAdapters(instance_, &opts, adapters_.data());
        // Every adapter adds one entry, including those whose info cannot be read (they get
        // default fields), so an index into the returned list is also an index into adapters_ for
        // open_device.
        for (wgc::Adapter ad : adapters_) {
            wgc::AdapterInfo info{};
            AdapterInfo a;
            if (ad != nullptr && a_->wgpuAdapterGetInfo(ad, &info) == wgc::STATUS_SUCCESS) {
                a.name = text(info.device);
                a.vendor_id = info.vendor_id;
                a.device_id = info.device_id;
                a.type = adapter_type(info.adapter_type);
                a.driver = text(info.vendor);
                a.driver_info = text(info.description);
                a.backend = info.backend_type == wgc::BACKEND_TYPE_VULKAN ? "Vulkan" : "other";
                // The strings have already been copied by text(), so the library's own members can
                // be freed here.
                a_->wgpuAdapterInfoFreeMembers(info);
            }
            out.push_back(std::move(a));
        }
        return out;
    }

    std::expected<void, std::string> open_device(std::size_t index, std::shared_ptr<DeviceEvents> events) override {
        // adapters_ is filled only by enumerate_adapters and cleared below, so open_device needs a
        // fresh enumeration; a second call without one returns "no adapter".
        if (index >= adapters_.size() || adapters_[index] == nullptr) return std::unexpected(std::string("no adapter"));
        holder_ = new EventsHolder{std::move(events)};  // lives as long as the device: the process
        wgc::DeviceDescriptor d{};
        d.label = sv("vellum-gpu");
        d.default_queue.label = sv("vellum-gpu");
        // Both callbacks receive holder_ as their first userdata, which is how on_device_lost and
        // on_uncaptured_error find the events receiver.
        d.device_lost_callback_info = {nullptr, wgc::CALLBACK_MODE_ALLOW_SPONTANEOUS, on_device_lost, holder_, nullptr};
        d.uncaptured_error_callback_info = {nullptr, on_uncaptured_error, holder_, nullptr};
        auto* reqp = new DeviceRequest();  // freed once answered (see pop_validation_scope)
        DeviceRequest& req = *reqp;
        a_->wgpuAdapterRequestDevice(adapters_[index], &d,
                                     {nullptr, wgc::CALLBACK_MODE_ALLOW_SPONTANEOUS, on_device, reqp, nullptr});
        // Waits at most 100000 rounds, each processing events and then sleeping 50 µs, so the
        // sleeps alone add up to about 5 seconds before giving up.
        for (int i = 0; !req.done && i < 100000; ++i) {
            a_->wgpuInstanceProcessEvents(instance_);
            if (!req.done) std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        // The adapters are released whether or not the request succeeded.
        for (wgc::Adapter ad : adapters_) {
            if (ad != nullptr) a_->wgpuAdapterRelease(ad);
        }
        adapters_.clear();
        // On this path reqp is not deleted, so an answer that arrives later still writes into live
        // memory.
        if (!req.done) return std::unexpected(std::string("device request did not complete"));
        const wgc::Device device = req.device;
        // The message is copied out before the request is freed.
        const std::string message = req.message;
        delete reqp;
        if (device == nullptr) return std::unexpected(message);
        device_ = device;
        queue_ = a_->wgpuDeviceGetQueue(device_);
        wgc::Limits l{};
        // If the query fails, limits_ keeps its default values.
        if (a_->wgpuDeviceGetLimits(device_, &l) == wgc::STATUS_SUCCESS) {
            limits_.max_buffer_size = l.max_buffer_size;
            limits_.max_storage_buffer_binding_size = l.max_storage_buffer_binding_size;
            limits_.min_uniform_buffer_offset_alignment = l.min_uniform_buffer_offset_alignment;
            limits_.max_compute_workgroups_per_dimension = l.max_compute_workgroups_per_dimension;
        }
        return {};
    }

    DeviceLimits limits() const override { return limits_; }

    void* create_buffer(std::string_view label, std::uint64_t size, std::uint64_t use) override {
        // The descriptor fields are chain, label, usage flags, size and a zero for not mapped at
        // creation.
        const wgc::BufferDescriptor d{nullptr, sv(label), use, size, 0};
        return a_->wgpuDeviceCreateBuffer(device_, &d);
    }

    void write_buffer(void* b, std::uint64_t offset, const void* data, std::size_t size) override {
        a_->wgpuQueueWriteBuffer(queue_, static_cast<wgc::Buffer>(b), offset, data, size);
    }

    // The callback is heap-allocated and freed in on_map. Process-events mode means it fires only
    // inside wgpuInstanceProcessEvents, so the caller has to call poll() until the callback has
    // run.
    void map_read(void* b, std::uint64_t offset, std::uint64_t size, MapCallback done) override {
        auto* cb = new MapCallback(std::move(done));
        a_->wgpuBufferMapAsync(static_cast<wgc::Buffer>(b), wgc::MAP_MODE_READ, static_cast<std::size_t>(offset),
                               static_cast<std::size_t>(size),
                               {nullptr, wgc::CALLBACK_MODE_ALLOW_PROCESS_EVENTS, on_map, cb, nullptr});
    }

    // The range is readable only after the map callback reported success and before unmap.
    const std::uint8_t* mapped_range(void* b, std::uint64_t offset, std::uint64_t size) override {
        return static_cast<const std::uint8_t*>(a_->wgpuBufferGetConstMappedRange(
            static_cast<wgc::Buffer>(b), static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
    }

    void unmap(void* b) override { a_->wgpuBufferUnmap(static_cast<wgc::Buffer>(b)); }

    void poll() override {
        // The first call polls without waiting; the second delivers any callbacks that became
        // ready, such as map and work-done callbacks.
        a_->wgpuDevicePoll(device_, 0, nullptr);
        a_->wgpuInstanceProcessEvents(instance_);
    }

    void on_submitted_work_done(std::function<void()> done) override {
        // (The poll's own answer is no help here: it reads "queue empty" while
        // the driver still runs the work.)
        auto* cb = new std::function<void()>(std::move(done));
        // Like map_read, the callback fires only while events are processed, so poll() has to run
        // until it does.
        a_->wgpuQueueOnSubmittedWorkDone(queue_, {nullptr, wgc::CALLBACK_MODE_ALLOW_PROCESS_EVENTS, on_work_done, cb,
                                                  nullptr});
    }

    // Destroying the device leads the library to report device loss, through on_device_lost, as
    // "Destroyed".
    void destroy_device() override { a_->wgpuDeviceDestroy(device_); }

    // Must be paired with a later pop_validation_scope; only validation errors are caught by the
    // scope.
    void push_validation_scope() override { a_->wgpuDevicePushErrorScope(device_, wgc::ERROR_FILTER_VALIDATION); }

    std::optional<std::string> pop_validation_scope() override {
        // On the heap: a callback that comes after we stopped waiting still has
        // somewhere to write (that one result is then never freed).
        auto* rp = new ScopeResult();
        ScopeResult& r = *rp;
        a_->wgpuDevicePopErrorScope(device_, {nullptr, wgc::CALLBACK_MODE_ALLOW_PROCESS_EVENTS, on_scope, rp, nullptr});
        // The library reports a scope at its next poll; a device that never does
        // (lost while compiling) is given the readback's deadline, then the
        // variant is refused.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Each round polls with waiting on, then processes events so that on_scope can run.
        while (!r.done) {
            a_->wgpuDevicePoll(device_, 1, nullptr);
            a_->wgpuInstanceProcessEvents(instance_);
            if (!r.done && std::chrono::steady_clock::now() > deadline) return "error scope was never reported";
        }
        // The error is moved out before the result is freed; the loop only ends here once on_scope
        // has set done.
        std::optional<std::string> e = std::move(r.error);
        delete rp;
        return e;
    }

    void* create_shader_module(std::string_view label, std::string_view wgsl) override {
        // The WGSL text is passed through the descriptor's chain pointer; src is local and only
        // has to live until the create call returns.
        wgc::ShaderSourceWgsl src{{nullptr, wgc::STYPE_SHADER_SOURCE_WGSL}, sv(wgsl)};
        const wgc::ShaderModuleDescriptor d{&src.chain, sv(label)};
        return a_->wgpuDeviceCreateShaderModule(device_, &d);
    }

    void* create_bind_group_layout(std::string_view label, std::span<const BindingKind> kinds) override {
        // The binding number is the position in kinds, and every entry is visible to compute only.
        // Any kind other than Uniform or Storage becomes read-only storage.
        std::vector<wgc::BindGroupLayoutEntry> entries(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            wgc::BindGroupLayoutEntry& e = entries[i];
            e = {};
            e.binding = static_cast<std::uint32_t>(i);
            e.visibility = wgc::SHADER_STAGE_COMPUTE;
            e.buffer.type = kinds[i] == BindingKind::Uniform   ? wgc::BUFFER_BINDING_UNIFORM
                            : kinds[i] == BindingKind::Storage ? wgc::BUFFER_BINDING_STORAGE
                                                               : wgc::BUFFER_BINDING_READ_ONLY_STORAGE;
        }
        const wgc::BindGroupLayoutDescriptor d{nullptr, sv(label), entries.size(), entries.data()};
        return a_->wgpuDeviceCreateBindGroupLayout(device_, &d);
    }

    void* create_pipeline_layout(std::string_view label, void* bgl) override {
        // The layout always has exactly one bind group, group 0, which matches the index
        // set_bind_group uses.
        const wgc::BindGroupLayout layouts[1] = {static_cast<wgc::BindGroupLayout>(bgl)};
        const wgc::PipelineLayoutDescriptor d{nullptr, sv(label), 1, layouts, 0};
        return a_->wgpuDeviceCreatePipelineLayout(device_, &d);
    }

    void* create_compute_pipeline(std::string_view label, void* layout, void* module) override {
        wgc::ComputePipelineDescriptor d{};
        d.label = sv(label);
        d.layout = static_cast<wgc::PipelineLayout>(layout);
        d.compute.module = static_cast<wgc::ShaderModule>(module);
        // Every pipeline uses the shader function named main as its entry point.
        d.compute.entry_point = sv("main");
        return a_->wgpuDeviceCreateComputePipeline(device_, &d);
    }

    void* create_bind_group(std::string_view label, void* layout, std::span<const BindingResource> res) override {
        std::vector<wgc::BindGroupEntry> entries(res.size());
        for (std::size_t i = 0; i < res.size(); ++i) {
            entries[i] = {};
            entries[i].binding = static_cast<std::uint32_t>(i);
            entries[i].buffer = static_cast<wgc::Buffer>(res[i].buffer);
            entries[i].offset = res[i].offset;
            // A missing size binds the buffer from the offset to its end.
            entries[i].size = res[i].size ? *res[i].size : wgc::WHOLE_SIZE;
        }
        const wgc::BindGroupDescriptor d{nullptr, sv(label), static_cast<wgc::BindGroupLayout>(layout), entries.size(),
                                         entries.data()};
        return a_->wgpuDeviceCreateBindGroup(device_, &d);
    }

    void* create_encoder() override {
        const wgc::CommandEncoderDescriptor d{nullptr, sv("vellum-gpu")};
        return a_->wgpuDeviceCreateCommandEncoder(device_, &d);
    }

    void* begin_compute_pass(void* enc) override {
        const wgc::ComputePassDescriptor d{nullptr, sv("vellum-gpu"), nullptr};
        return a_->wgpuCommandEncoderBeginComputePass(static_cast<wgc::CommandEncoder>(enc), &d);
    }

    void set_pipeline(void* pass, void* p) override {
        a_->wgpuComputePassEncoderSetPipeline(static_cast<wgc::ComputePassEncoder>(pass),
                                              static_cast<wgc::ComputePipeline>(p));
    }

    void set_bind_group(void* pass, void* bg) override {
        // Always binds group 0, with no dynamic offsets.
        a_->wgpuComputePassEncoderSetBindGroup(static_cast<wgc::ComputePassEncoder>(pass), 0,
                                               static_cast<wgc::BindGroup>(bg), 0, nullptr);
    }

    void dispatch(void* pass, std::uint32_t x, std::uint32_t y, std::uint32_t z) override {
        a_->wgpuComputePassEncoderDispatchWorkgroups(static_cast<wgc::ComputePassEncoder>(pass), x, y, z);
    }

    void end_compute_pass(void* pass) override {
        a_->wgpuComputePassEncoderEnd(static_cast<wgc::ComputePassEncoder>(pass));
    }

    void copy_buffer(void* enc, void* src, std::uint64_t so, void* dst, std::uint64_t dof, std::uint64_t n) override {
        a_->wgpuCommandEncoderCopyBufferToBuffer(static_cast<wgc::CommandEncoder>(enc), static_cast<wgc::Buffer>(src),
                                                 so, static_cast<wgc::Buffer>(dst), dof, n);
    }

    void submit(void* enc) override {
        // Finishing turns the encoder's recorded commands into one command buffer. That buffer is
        // submitted alone and its handle is released right after.
        wgc::CommandBuffer cb = a_->wgpuCommandEncoderFinish(static_cast<wgc::CommandEncoder>(enc), nullptr);
        a_->wgpuQueueSubmit(queue_, 1, &cb);
        a_->wgpuCommandBufferRelease(cb);
    }

    void release(ObjectKind kind, void* o) override {
        // Maps each ObjectKind to the library's matching release call.
        switch (kind) {
            case ObjectKind::Buffer: a_->wgpuBufferRelease(static_cast<wgc::Buffer>(o)); break;
            case ObjectKind::ShaderModule: a_->wgpuShaderModuleRelease(static_cast<wgc::ShaderModule>(o)); break;
            case ObjectKind::BindGroupLayout:
                a_->wgpuBindGroupLayoutRelease(static_cast<wgc::BindGroupLayout>(o));
                break;
            case ObjectKind::PipelineLayout: a_->wgpuPipelineLayoutRelease(static_cast<wgc::PipelineLayout>(o)); break;
            case ObjectKind::ComputePipeline:
                a_->wgpuComputePipelineRelease(static_cast<wgc::ComputePipeline>(o));
                break;
            case ObjectKind::BindGroup: a_->wgpuBindGroupRelease(static_cast<wgc::BindGroup>(o)); break;
            case ObjectKind::CommandEncoder: a_->wgpuCommandEncoderRelease(static_cast<wgc::CommandEncoder>(o)); break;
            case ObjectKind::ComputePass:
                a_->wgpuComputePassEncoderRelease(static_cast<wgc::ComputePassEncoder>(o));
                break;
        }
    }

private:
    // The library function table; every library call goes through it.
    const Api* a_;
    wgc::Instance instance_ = nullptr;
    // Filled by enumerate_adapters and emptied by open_device.
    std::vector<wgc::Adapter> adapters_;
    wgc::Device device_ = nullptr;
    wgc::Queue queue_ = nullptr;
    // Allocated by open_device and never deleted in this class.
    EventsHolder* holder_ = nullptr;
    // Filled from the device's limits in open_device, otherwise default-constructed.
    DeviceLimits limits_;
};

}  // namespace

// A failure to load the library function table is passed on as the error; otherwise the driver is
// built over that table.
std::expected<std::unique_ptr<Driver>, std::string> make_wgpu_driver() {
    auto a = api();
    if (!a) return std::unexpected(a.error());
    return std::unique_ptr<Driver>(new WgpuDriver(*a));
}

}  // namespace vellum::compute::gpu
