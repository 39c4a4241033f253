// The platform operations the GPU backend uses, as one interface with two
// implementations: the WebGPU library (wgpu_driver.cpp) and the test fake
// (tests/vellum/compute/gpu/fake_driver.*), which injects device loss, device
// errors, refused devices and maps that never complete. Objects cross the
// interface as opaque pointers released through `release`; `Object` owns one.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vellum::compute::gpu {

enum class AdapterType : std::uint8_t { DiscreteGpu, IntegratedGpu, Other, VirtualGpu, Cpu };

struct AdapterInfo {
    std::string name;
    std::uint32_t vendor_id = 0;
    std::uint32_t device_id = 0;
    AdapterType type = AdapterType::Other;
    std::string driver;
    std::string driver_info;
    std::string backend;
};

// "AdapterInfo { name: ..., vendor: ..., device: ..., device_type: ..., driver: ..., driver_info: ..., backend: ... }"
std::string describe(const AdapterInfo& a);
// The index of the adapter to use: ranked by type (discrete 1, integrated 2, other 3,
// virtual 4, CPU 5), a stable order, first taken; nothing for an empty list.
std::optional<std::size_t> pick_adapter(std::span<const AdapterInfo> adapters);

// Receives the device's two events; held by the driver for the device's life.
class DeviceEvents {
public:
    virtual ~DeviceEvents() = default;
    virtual void device_lost(std::string_view reason, std::string_view message) = 0;
    virtual void uncaptured_error(std::string_view text) = 0;
};

struct DeviceLimits {
    std::uint64_t max_buffer_size = 268'435'456;
    std::uint64_t max_storage_buffer_binding_size = 134'217'728;
    std::uint32_t min_uniform_buffer_offset_alignment = 256;
    std::uint32_t max_compute_workgroups_per_dimension = 65'535;
};

enum class ObjectKind : std::uint8_t {
    Buffer,
    ShaderModule,
    BindGroupLayout,
    PipelineLayout,
    ComputePipeline,
    BindGroup,
    CommandEncoder,
    ComputePass
};

// Buffer binding kinds of a bind group layout entry.
enum class BindingKind : std::uint8_t { ReadOnlyStorage, Storage, Uniform };

struct BindingResource {
    void* buffer = nullptr;
    std::uint64_t offset = 0;
    std::optional<std::uint64_t> size;  // none: the rest of the buffer
};

// Buffer usage bits (the interface's values).
namespace usage {
inline constexpr std::uint64_t MAP_READ = 0x01;
inline constexpr std::uint64_t COPY_SRC = 0x04;
inline constexpr std::uint64_t COPY_DST = 0x08;
inline constexpr std::uint64_t UNIFORM = 0x40;
inline constexpr std::uint64_t STORAGE = 0x80;
}  // namespace usage

// Result of a buffer map: nothing on success, else the failure text.
using MapCallback = std::function<void(std::optional<std::string> failure)>;

class Driver {
public:
    virtual ~Driver() = default;

    // Back-end sets in the library's flag-list rendering.
    virtual std::string requested_backends() const = 0;
    virtual std::string enabled_backends() const = 0;
    virtual std::vector<AdapterInfo> enumerate_adapters() = 0;
    // Requests the device ("vellum-gpu", no features, default limits) on the
    // adapter of that index. Error: the library's display text.
    virtual std::expected<void, std::string> open_device(std::size_t adapter,
                                                          std::shared_ptr<DeviceEvents> events) = 0;
    virtual DeviceLimits limits() const = 0;

    virtual void* create_buffer(std::string_view label, std::uint64_t size, std::uint64_t usage) = 0;
    virtual void write_buffer(void* buffer, std::uint64_t offset, const void* data, std::size_t size) = 0;
    virtual void map_read(void* buffer, std::uint64_t offset, std::uint64_t size, MapCallback done) = 0;
    virtual const std::uint8_t* mapped_range(void* buffer, std::uint64_t offset, std::uint64_t size) = 0;
    virtual void unmap(void* buffer) = 0;
    virtual void poll() = 0;  // non-blocking
    // Runs `done` inside a later poll once every submission made before this
    // call has finished (or the device can run none of it any more).
    virtual void on_submitted_work_done(std::function<void()> done) = 0;
    virtual void destroy_device() = 0;

    virtual void push_validation_scope() = 0;
    // Blocks until the device judged the scope: its first error's text, or nothing.
    virtual std::optional<std::string> pop_validation_scope() = 0;
    virtual void* create_shader_module(std::string_view label, std::string_view wgsl) = 0;
    virtual void* create_bind_group_layout(std::string_view label, std::span<const BindingKind> kinds) = 0;
    virtual void* create_pipeline_layout(std::string_view label, void* bind_group_layout) = 0;
    virtual void* create_compute_pipeline(std::string_view label, void* layout, void* module) = 0;
    virtual void* create_bind_group(std::string_view label, void* layout, std::span<const BindingResource> entries) = 0;

    virtual void* create_encoder() = 0;
    virtual void* begin_compute_pass(void* encoder) = 0;
    virtual void set_pipeline(void* pass, void* pipeline) = 0;
    virtual void set_bind_group(void* pass, void* bind_group) = 0;
    virtual void dispatch(void* pass, std::uint32_t x, std::uint32_t y, std::uint32_t z) = 0;
    virtual void end_compute_pass(void* pass) = 0;
    virtual void copy_buffer(void* encoder, void* src, std::uint64_t src_offset, void* dst, std::uint64_t dst_offset,
                             std::uint64_t size) = 0;
    // Finishes the encoder's commands and submits them (the encoder stays to be released).
    virtual void submit(void* encoder) = 0;

    virtual void release(ObjectKind kind, void* object) = 0;
};

// Owns one driver object.
class Object {
public:
    Object() = default;
    Object(Driver* d, ObjectKind k, void* p) : driver_(d), kind_(k), ptr_(p) {}
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    Object(Object&& o) noexcept : driver_(o.driver_), kind_(o.kind_), ptr_(std::exchange(o.ptr_, nullptr)) {}
    Object& operator=(Object&& o) noexcept {
        if (this != &o) {
            reset();
            driver_ = o.driver_;
            kind_ = o.kind_;
            ptr_ = std::exchange(o.ptr_, nullptr);
        }
        return *this;
    }
    ~Object() { reset(); }
    void reset() {
        if (ptr_ != nullptr) driver_->release(kind_, std::exchange(ptr_, nullptr));
    }
    void* get() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

private:
    Driver* driver_ = nullptr;
    ObjectKind kind_ = ObjectKind::Buffer;
    void* ptr_ = nullptr;
};

// The driver over the WebGPU library (loaded on this call), or why not: the
// load error text.
std::expected<std::unique_ptr<Driver>, std::string> make_wgpu_driver();

}  // namespace vellum::compute::gpu
