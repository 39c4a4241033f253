// The GPU device context (GpuInner): the device behind a Driver, the failure slot
// its two callbacks write, the pipeline cache and the two buffer pools, and the
// operations every GPU step goes through: health checks and polls, pooled
// buffers, upload and readback, compiled pipelines and dispatch encoding.
//
// Failure model: a device loss, an uncaptured device error or a readback time-out
// is stored in the failure slot and never cleared; from then on every health
// check fails with "GPU device unavailable during {phase}: {detail}", the caches
// and pools are emptied and nothing is pooled again.
//
// Locks: the failure slot, the pipeline cache, the working-buffer pool and the
// staging pool each have a mutex; no operation holds two of them, except that a
// driver callback fired under a pool or cache lock takes the failure-slot lock
// (the innermost). The code never unwinds while holding one (no exceptions), so
// the locks cannot be left half-way and need no poisoned state.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "vellum/compute/gpu/driver.hpp"
#include "vellum/compute/gpu/shader_interface.hpp"
#include "vellum/error.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute::gpu {

using error::VlmError;
using error::VlmResult;
using raster::dynamic::DynamicImage;

// What the two device callbacks record.
class FailureSlot final : public DeviceEvents {
public:
    void device_lost(std::string_view reason, std::string_view message) override;
    void uncaptured_error(std::string_view text) override;
    // The loss text when there is one, else the most recent error, else nothing.
    std::optional<std::string> detail() const;
    // Stores `text` as the loss text unless one is stored (a readback time-out).
    void record_lost_if_empty(const std::string& text);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> lost_message_;
    std::optional<std::string> error_message_;
};

// One set of working buffers for a batch of up to `capacity` texels.
struct BufferPool {
    Object buf_a, buf_b, img2, img3, lut, histogram;
    Object batch_params, batch_img2, batch_img3, batch_lut;
    std::uint64_t batch_params_size = 4, batch_img2_size = 4, batch_img3_size = 4, batch_lut_size = 1024;
    std::uint32_t capacity = 0;
};

// 8 x capacity + 5128 + the four recorded arena sizes, saturating.
std::uint64_t pool_bytes(const BufferPool& set) noexcept;

inline constexpr std::uint64_t BUFFER_POOL_MAX_BYTES = std::uint64_t{1} << 27;
inline constexpr std::uint64_t STAGING_POOL_MAX_BYTES = std::uint64_t{1} << 26;

struct StagingBuffer {
    Object buffer;
    std::uint64_t size = 0;
};

// The readback wait's clock (the tests run the 30 s deadline on a fake one).
class WaitClock {
public:
    virtual ~WaitClock() = default;
    virtual std::chrono::steady_clock::time_point now() = 0;
    virtual void sleep_for(std::chrono::nanoseconds d) = 0;
};
WaitClock& steady_wait_clock();

inline constexpr std::chrono::seconds READBACK_DEADLINE{30};

// After a readback time-out, how long the device's queue is given to finish
// what it holds before the device is destroyed (never under running work).
inline constexpr std::chrono::seconds DRAIN_DEADLINE{300};

// The readback wait's deadline in this process: READBACK_DEADLINE unless a test
// set another (nothing restores it). Nanoseconds, at most MAX_READBACK_DEADLINE.
std::chrono::nanoseconds readback_deadline() noexcept;
inline constexpr std::chrono::nanoseconds MAX_READBACK_DEADLINE{std::int64_t{1} << 62};
void set_readback_deadline_for_tests(std::chrono::nanoseconds d) noexcept;
// The deadline in seconds as the time-out message gives it: "30", "0", "0.25".
std::string deadline_seconds_text(std::chrono::nanoseconds d);

// One compiled shader variant; shared by the cache and the batches that use it.
struct CachedPipeline {
    std::string_view variant_key;
    std::string_view shader_file;
    Object pipeline;
    Object bind_group_layout;
    Object pipeline_layout;
    std::uint32_t binding_count = 0;
    bool binding1_read_write = false;
    bool binding0_read_write = false;
    bool in_place_alpha = false;
};

class GpuInner {
public:
    // Builds the context on a driver: picks the adapter, opens the device,
    // registers the failure slot. Errors: ValueError "GPU adapter not available:
    // requested={}, enabled={}, {inventory}" or "GPU device initialization failed: {}".
    static VlmResult<std::unique_ptr<GpuInner>> create(std::unique_ptr<Driver> driver);

    Driver& driver() const noexcept { return *driver_; }
    const DeviceLimits& limits() const noexcept { return limits_; }
    // The adapter the device was opened on (the debug rendering).
    const std::string& adapter_description() const noexcept { return adapter_; }

    std::optional<std::string> failure_detail() const { return failure_->detail(); }
    VlmResult<void> ensure_healthy(std::string_view phase) const;
    VlmResult<void> poll_device(std::string_view phase) const;
    void invalidate_resource_pools() const;

    // Pools (acquire never fails: poisoning cannot arise, see above).
    BufferPool acquire_buffers(std::uint32_t n) const;
    void recycle_buffers(BufferPool set) const;
    StagingBuffer acquire_staging(std::uint64_t bytes) const;
    void recycle_staging(StagingBuffer staging) const;
    std::vector<std::uint32_t> pooled_capacities() const;
    std::vector<std::uint64_t> pooled_staging_sizes() const;
    std::size_t cached_pipeline_count() const;

    // Uploads into buf_a of the set.
    VlmResult<void> upload_standard_image(const BufferPool& set, const DynamicImage& image) const;
    // 16-bit grey: one sample a texel, low byte first in bytes 0 and 1 (as the
    // shaders read it), whatever the mode's byte order.
    VlmResult<void> upload_luma16(const BufferPool& set, const raster::dynamic::ImageLuma16& image) const;

    // Maps bytes [0, n) of the staging buffer and copies them out (1 <= n <= size).
    // A wait past the deadline records the failure, empties the pools, waits
    // (at most DRAIN_DEADLINE) for the queue to finish the abandoned work and
    // only then destroys the device: a driver still running that work when the
    // process exits can crash in its exit handlers, and resources freed under
    // it are memory it still writes. A queue that never finishes leaves the
    // device failed but not destroyed.
    VlmResult<std::vector<std::uint8_t>> readback_bytes(const StagingBuffer& staging, std::uint64_t n) const;
    VlmResult<DynamicImage> readback_to_image(std::uint32_t w, std::uint32_t h, const StagingBuffer& staging) const;
    // The samples of such texels.
    VlmResult<DynamicImage> readback_to_luma16(std::uint32_t w, std::uint32_t h, const StagingBuffer& staging) const;

    // Compiles a variant once per device (ValueError "GPU operation '{}' has no
    // validated executable pipeline" when the shader is refused; nothing cached).
    VlmResult<std::shared_ptr<const CachedPipeline>> resolve_pipeline(std::string_view key, std::string_view file,
                                                                      std::string_view source) const;

    // Records one dispatch of a pipeline of the one-image shape (input, output,
    // params) over an output of w x h pixels; reports it to shader coverage unless
    // `internal` (the device's own self-check). Returns the workgroup grid.
    VlmResult<std::pair<std::uint32_t, std::uint32_t>> encode_dispatch(void* pass, const CachedPipeline& pipeline,
                                                                       void* input, void* output,
                                                                       BindingResource params, std::uint32_t w,
                                                                       std::uint32_t h, bool internal = false) const;
    // The same for a pipeline that also reads a table (binding 3, read-only storage).
    VlmResult<std::pair<std::uint32_t, std::uint32_t>> encode_table_dispatch(void* pass, const CachedPipeline& pipeline,
                                                                             void* input, void* output,
                                                                             BindingResource params,
                                                                             BindingResource table, std::uint32_t w,
                                                                             std::uint32_t h) const;

    // The process the device was made in.
    int owner_pid() const noexcept { return pid_; }
    void set_wait_clock(WaitClock* clock) noexcept { clock_ = clock; }

private:
    GpuInner() = default;
    // Polls until the queue is idle (true) or DRAIN_DEADLINE passes (false).
    bool drain_queue(WaitClock& clock) const;
    std::unique_ptr<Driver> driver_;
    std::shared_ptr<FailureSlot> failure_;
    DeviceLimits limits_;
    std::string adapter_;
    int pid_ = 0;
    WaitClock* clock_ = nullptr;
    mutable std::mutex pipeline_mutex_;
    mutable std::unordered_map<std::string, std::shared_ptr<const CachedPipeline>> pipeline_cache_;
    mutable std::mutex buffer_mutex_;
    mutable std::vector<BufferPool> buffer_pools_;
    mutable std::mutex staging_mutex_;
    mutable std::vector<StagingBuffer> staging_pool_;
};

// The sleep after the `polls`-th unsuccessful look of a readback of n bytes:
// 50 µs while n <= 65,536 and polls < 9, else 1 ms.
std::chrono::nanoseconds readback_sleep_step(std::uint64_t n, std::uint64_t polls) noexcept;

}  // namespace vellum::compute::gpu
