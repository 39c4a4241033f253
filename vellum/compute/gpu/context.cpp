/*
 * Sets up a compute device from the driver's first usable adapter and supports image work on it:
 * it uploads images into storage buffers, compiles and caches shader pipelines, encodes
 * dispatches, and reads results back by mapping a staging buffer while polling against a deadline.
 * A FailureSlot, filled by driver callbacks or by a readback time-out, is the shared health state.
 * Once it holds any text, ensure_healthy empties every pool and recycling stops, so resources from
 * a failed device are not reused. Buffer and staging sets move out of small pools on acquire and
 * return through the recycle calls, which cap each pool by count and by bytes.
 */
#include "vellum/compute/gpu/context.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <thread>

#include "lettrine/log.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/shader_coverage.hpp"

namespace vellum::compute::gpu {

using raster::dynamic::DynamicTag;
using raster::dynamic::ImageLuma16;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

namespace {

// Every message from this file is logged under this one target, so it can be enabled or silenced
// as a unit.
constexpr std::string_view LOG_TARGET = "compute::gpu";

// The message string is already built by the caller; only the write is skipped when the level is
// off for this target.
void log(lettrine::log::Level level, const std::string& message) {
    if (lettrine::log::enabled(level, LOG_TARGET)) lettrine::log::write(level, LOG_TARGET, message);
}

void debug(const std::string& message) { log(lettrine::log::Level::Debug, message); }

// Clamps at the maximum instead of wrapping, so byte totals compared against pool caps never fall
// back to a small value. For example, max - 1 plus 5 gives max.
std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) noexcept {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

VlmError unavailable(std::string_view phase, const std::string& detail) {
    return VlmError::value_error("GPU device unavailable during " + std::string(phase) + ": " + detail);
}

VlmError capacity_error(std::uint64_t capacity, std::uint64_t pixels) {
    return VlmError::value_error("GPU buffer capacity " + std::to_string(capacity) + " < output image size " +
                                 std::to_string(pixels));
}

// Real-time clock used by default for readback and drain waits. Waits go through the WaitClock
// interface, so another clock can be put in clock_.
class SteadyWaitClock final : public WaitClock {
public:
    std::chrono::steady_clock::time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_for(std::chrono::nanoseconds d) override { std::this_thread::sleep_for(d); }
};

// Stateless, so made at compile time rather than on first use.
constinit SteadyWaitClock the_steady_wait_clock;

}  // namespace

// Returns the single process-wide instance; it holds no state, so sharing it across devices and
// threads changes nothing.
WaitClock& steady_wait_clock() { return the_steady_wait_clock; }

namespace {
// The deadline is held as a signed nanosecond count in an atomic, so tests can change it while
// readers on other threads load it. Relaxed order is enough because no other data depends on it.
std::atomic<std::int64_t> readback_deadline_ns{std::chrono::nanoseconds(READBACK_DEADLINE).count()};
}  // namespace

std::chrono::nanoseconds readback_deadline() noexcept {
    return std::chrono::nanoseconds(readback_deadline_ns.load(std::memory_order_relaxed));
}

// Negative durations become zero and long ones become MAX_READBACK_DEADLINE, so readback_deadline
// always returns a value within that range.
void set_readback_deadline_for_tests(std::chrono::nanoseconds d) noexcept {
    readback_deadline_ns.store(std::clamp(d, std::chrono::nanoseconds::zero(), MAX_READBACK_DEADLINE).count(),
                               std::memory_order_relaxed);
}

// Renders whole seconds, then a fraction with trailing zeros trimmed. For example, 1,500,000,000
// ns gives "1.5", 2,000,050 ns gives "0.00200005", and a negative count gives "0".
std::string deadline_seconds_text(std::chrono::nanoseconds d) {
    const std::int64_t ns = std::max<std::int64_t>(d.count(), 0);
    std::string text = std::to_string(ns / 1'000'000'000);
    if (const std::int64_t fraction = ns % 1'000'000'000; fraction != 0) {
        std::string digits = std::to_string(fraction);
        // Left-pads the fraction to nine digits so its leading zeros survive. For 2,000,050 the
        // digits "2000050" become "002000050".
        digits.insert(0, 9 - digits.size(), '0');
        // The fraction is nonzero here, so find_last_not_of always finds a digit and the erase
        // cannot start past the end.
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text;
}

// ---------------------------------------------------------------- failure slot

void FailureSlot::device_lost(std::string_view reason, std::string_view message) {
    // The text is stored under the lock and logged after it is released. A later loss overwrites
    // an earlier one; record_lost_if_empty does the opposite.
    std::string text = std::string(reason) + ": " + std::string(message);
    {
        std::lock_guard lock(mutex_);
        lost_message_ = text;
    }
    log(lettrine::log::Level::Error, "[GPU] device lost: " + text);
}

// Stored separately from the lost message; detail() reports it only when no loss has been
// recorded.
void FailureSlot::uncaptured_error(std::string_view text) {
    {
        std::lock_guard lock(mutex_);
        error_message_ = std::string(text);
    }
    log(lettrine::log::Level::Error, "[GPU] uncaptured device error: " + std::string(text));
}

// A device-lost message takes precedence over an uncaptured error. When neither has been set, the
// result is empty and the device counts as healthy.
std::optional<std::string> FailureSlot::detail() const {
    std::lock_guard lock(mutex_);
    if (lost_message_) return lost_message_;
    return error_message_;
}

// Keeps any earlier device-lost text, so a loss reported by the driver is not replaced by the
// readback time-out message.
void FailureSlot::record_lost_if_empty(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!lost_message_) lost_message_ = text;
}

// ---------------------------------------------------------------- construction

VlmResult<std::unique_ptr<GpuInner>> GpuInner::create(std::unique_ptr<Driver> driver) {
    // The full adapter list is described in the error text, so a failed pick shows what the driver
    // found.
    const std::vector<AdapterInfo> adapters = driver->enumerate_adapters();
    std::string inventory = "enumerated=" + std::to_string(adapters.size()) + " adapters=[";
    for (std::size_t i = 0; i < adapters.size(); ++i) inventory += (i ? ", " : "") + describe(adapters[i]);
    inventory += "]";
    const auto pick = pick_adapter(adapters);
    if (!pick)
        return std::unexpected(VlmError::value_error("GPU adapter not available: requested=" +
                                                     driver->requested_backends() +
                                                     ", enabled=" + driver->enabled_backends() + ", " + inventory));
    debug("[GPU] adapter selected: " + describe(adapters[*pick]));
    // The slot is shared with the driver through open_device, so the driver's loss and error
    // callbacks write into the same slot this object later reads.
    auto failure = std::make_shared<FailureSlot>();
    if (auto ok = driver->open_device(*pick, failure); !ok)
        return std::unexpected(VlmError::value_error("GPU device initialization failed: " + ok.error()));
    // The object is built only after the device has opened, so a failed open returns an error and
    // no half-made context.
    std::unique_ptr<GpuInner> g(new GpuInner());
    // Limits are read before the driver is moved into the context.
    g->limits_ = driver->limits();
    g->driver_ = std::move(driver);
    g->failure_ = std::move(failure);
    g->adapter_ = describe(adapters[*pick]);
    g->pid_ = static_cast<int>(getpid());
    // Readback waits fall back to the steady clock when clock_ is null, but a new context starts
    // with it set explicitly.
    g->clock_ = &steady_wait_clock();
    return g;
}

// ---------------------------------------------------------------- health

VlmResult<void> GpuInner::ensure_healthy(std::string_view phase) const {
    // Any recorded failure empties the pipeline, buffer and staging pools before the error is
    // returned, naming the phase, for example "GPU device unavailable during GPU readback: ...".
    if (auto d = failure_detail()) {
        invalidate_resource_pools();
        return std::unexpected(unavailable(phase, *d));
    }
    return {};
}

// Health is checked both before and after the poll, because the poll can run driver callbacks that
// record a loss.
VlmResult<void> GpuInner::poll_device(std::string_view phase) const {
    if (auto ok = ensure_healthy(phase); !ok) return ok;
    driver_->poll();
    return ensure_healthy(phase);
}

// Pipelines still held by a caller through their shared_ptr stay alive after the cache is cleared.
// The staging vector is destroyed at the end of the function, also after its lock has been
// released.
void GpuInner::invalidate_resource_pools() const {
    // Each container is moved out under its lock and released after it, so no
    // driver call runs under a pool lock here.
    std::unordered_map<std::string, std::shared_ptr<const CachedPipeline>> pipelines;
    {
        std::lock_guard lock(pipeline_mutex_);
        pipelines.swap(pipeline_cache_);
    }
    pipelines.clear();
    std::vector<BufferPool> sets;
    {
        std::lock_guard lock(buffer_mutex_);
        sets.swap(buffer_pools_);
    }
    sets.clear();
    std::vector<StagingBuffer> staging;
    {
        std::lock_guard lock(staging_mutex_);
        staging.swap(staging_pool_);
    }
}

// ---------------------------------------------------------------- pools

std::uint64_t pool_bytes(const BufferPool& s) noexcept {
    std::uint64_t total = 8 * std::uint64_t{s.capacity};
    for (std::uint64_t v : {std::uint64_t{5128}, s.batch_params_size, s.batch_img2_size, s.batch_img3_size,
                            s.batch_lut_size})
        total = sat_add(total, v);
    return total;
}

// Best fit: takes the smallest pooled set holding at least n pixels and at most 4n. For n = 1000,
// a set of 1500 is taken and a set of 5000 is skipped. When n is 0, or 4n exceeds the uint32
// range, there is no upper bound.
BufferPool GpuInner::acquire_buffers(std::uint32_t n) const {
    std::lock_guard lock(buffer_mutex_);
    const std::uint64_t upper = std::uint64_t{4} * n;
    const bool bounded = n != 0 && upper <= std::numeric_limits<std::uint32_t>::max();
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < buffer_pools_.size(); ++i) {
        const std::uint32_t c = buffer_pools_[i].capacity;
        if (c < n || (bounded && c > upper)) continue;
        if (!best || c < buffer_pools_[*best].capacity) best = i;
    }
    if (best) {
        // Swap-and-pop removes the set without shifting the others. This can leave the pool
        // unsorted until the next recycle_buffers sorts it again.
        std::swap(buffer_pools_[*best], buffer_pools_.back());
        BufferPool set = std::move(buffer_pools_.back());
        buffer_pools_.pop_back();
        return set;
    }
    Driver* d = driver_.get();
    using namespace usage;
    // The max with 1 keeps the image buffers at four bytes or more when n is 0, while capacity
    // still records 0.
    const std::uint64_t image_bytes = std::uint64_t{std::max<std::uint32_t>(n, 1)} * 4;
    auto make = [&](std::string_view label, std::uint64_t size, std::uint64_t use) {
        return Object(d, ObjectKind::Buffer, d->create_buffer(label, size, use));
    };
    BufferPool s;
    s.buf_a = make("gpu_buf_a", image_bytes, STORAGE | COPY_DST | COPY_SRC);
    s.buf_b = make("gpu_buf_b", image_bytes, STORAGE | COPY_DST | COPY_SRC);
    s.img2 = make("gpu_buf_img2", 4, STORAGE | COPY_DST);
    s.img3 = make("gpu_buf_img3", 4, STORAGE | COPY_DST);
    s.lut = make("gpu_lut", 1024, STORAGE | COPY_DST);
    s.histogram = make("gpu_histogram", 4096, STORAGE);
    s.batch_params = make("gpu_batch_params", 4, UNIFORM | COPY_DST);
    s.batch_img2 = make("gpu_batch_img2", 4, STORAGE | COPY_DST);
    s.batch_img3 = make("gpu_batch_img3", 4, STORAGE | COPY_DST);
    s.batch_lut = make("gpu_batch_lut", 1024, STORAGE | COPY_DST);
    s.capacity = n;
    return s;
}

// A set is dropped instead of pooled if the device has failed or the set alone exceeds
// BUFFER_POOL_MAX_BYTES.
void GpuInner::recycle_buffers(BufferPool set) const {
    if (failure_detail()) return;
    if (pool_bytes(set) > BUFFER_POOL_MAX_BYTES) return;
    // Evicted sets are moved here and destroyed at the end of the function, after the lock is
    // released, so no driver release runs under buffer_mutex_.
    std::vector<BufferPool> dropped;
    {
        std::lock_guard lock(buffer_mutex_);
        buffer_pools_.push_back(std::move(set));
        std::stable_sort(buffer_pools_.begin(), buffer_pools_.end(),
                         [](const BufferPool& a, const BufferPool& b) { return a.capacity < b.capacity; });
        auto total = [&] {
            std::uint64_t t = 0;
            for (const BufferPool& s : buffer_pools_) t = sat_add(t, pool_bytes(s));
            return t;
        };
        // After the ascending sort, sets are evicted from the large end until fewer than three
        // remain and their total fits the cap. For example, pooled {100, 200} plus a returned 150
        // sorts to 100, 150, 200, and 200 is evicted.
        while (buffer_pools_.size() >= 3 || (!buffer_pools_.empty() && total() > BUFFER_POOL_MAX_BYTES)) {
            dropped.push_back(std::move(buffer_pools_.back()));
            buffer_pools_.pop_back();
        }
    }
}

// Smallest staging buffer that holds the request; unlike the buffer pool, there is no upper bound
// on how oversized it may be. A new buffer is at least four bytes, but size records the bytes that
// were requested.
StagingBuffer GpuInner::acquire_staging(std::uint64_t bytes) const {
    std::lock_guard lock(staging_mutex_);
    std::optional<std::size_t> best;
    for (std::size_t i = 0; i < staging_pool_.size(); ++i) {
        if (staging_pool_[i].size < bytes) continue;
        if (!best || staging_pool_[i].size < staging_pool_[*best].size) best = i;
    }
    if (best) {
        std::swap(staging_pool_[*best], staging_pool_.back());
        StagingBuffer s = std::move(staging_pool_.back());
        staging_pool_.pop_back();
        return s;
    }
    Driver* d = driver_.get();
    StagingBuffer s;
    s.buffer = Object(d, ObjectKind::Buffer,
                      d->create_buffer("gpu_readback_staging", std::max<std::uint64_t>(bytes, 4),
                                       usage::MAP_READ | usage::COPY_DST));
    s.size = bytes;
    return s;
}

// Follows the same policy as recycle_buffers: at most two entries, with the largest evicted first.
// dropped is declared before the lock, so the lock is released before evicted buffers are
// destroyed.
void GpuInner::recycle_staging(StagingBuffer staging) const {
    if (failure_detail()) return;
    if (staging.size > STAGING_POOL_MAX_BYTES) return;
    std::vector<StagingBuffer> dropped;
    std::lock_guard lock(staging_mutex_);
    staging_pool_.push_back(std::move(staging));
    std::stable_sort(staging_pool_.begin(), staging_pool_.end(),
                     [](const StagingBuffer& a, const StagingBuffer& b) { return a.size < b.size; });
    auto total = [&] {
        std::uint64_t t = 0;
        for (const StagingBuffer& s : staging_pool_) t = sat_add(t, s.size);
        return t;
    };
    while (staging_pool_.size() >= 3 || (!staging_pool_.empty() && total() > STAGING_POOL_MAX_BYTES)) {
        dropped.push_back(std::move(staging_pool_.back()));
        staging_pool_.pop_back();
    }
}

// Snapshot copied under the lock, in pool order, which is ascending after any recycle.
std::vector<std::uint32_t> GpuInner::pooled_capacities() const {
    std::lock_guard lock(buffer_mutex_);
    std::vector<std::uint32_t> v;
    for (const BufferPool& s : buffer_pools_) v.push_back(s.capacity);
    return v;
}

std::vector<std::uint64_t> GpuInner::pooled_staging_sizes() const {
    std::lock_guard lock(staging_mutex_);
    std::vector<std::uint64_t> v;
    for (const StagingBuffer& s : staging_pool_) v.push_back(s.size);
    return v;
}

std::size_t GpuInner::cached_pipeline_count() const {
    std::lock_guard lock(pipeline_mutex_);
    return pipeline_cache_.size();
}

// ---------------------------------------------------------------- upload

VlmResult<void> GpuInner::upload_standard_image(const BufferPool& set, const DynamicImage& image) const {
    if (image.tag() == DynamicTag::ImageRgb8) {
        const auto& rgb = *image.get_if<ImageRgb8>();
        auto dims = checked_dims::CheckedDims::new_(rgb.width(), rgb.height(), 4);
        if (!dims) return std::unexpected(std::move(dims).error());
        if (set.capacity < dims->pixels) return std::unexpected(capacity_error(set.capacity, dims->pixels));
        // The library's C interface has no writable staging view: the texels are
        // packed into one host array and queued with one write.
        const std::span<const std::uint8_t> src = image.as_bytes();
        // A byte count that is not a multiple of 3 cannot be split into whole RGB pixels, so it is
        // refused before any indexing.
        if (src.size() % 3 != 0) return std::unexpected(VlmError::internal_error("GPU RGB source has a partial pixel"));
        const std::uint64_t expected = dims->pixels * 4;
        // The length derived from the source must equal the length derived from the dimensions, so
        // the copy loop below stays within src.
        const std::uint64_t have = src.size() / 3 * 4;
        if (have != expected)
            return std::unexpected(VlmError::internal_error("GPU RGB staging length " + std::to_string(expected) +
                                                            " does not match expected " + std::to_string(have)));
        std::vector<std::uint8_t> texels(static_cast<std::size_t>(expected));
        for (std::size_t i = 0, o = 0; o < texels.size(); i += 3, o += 4) {
            texels[o] = src[i];
            texels[o + 1] = src[i + 1];
            texels[o + 2] = src[i + 2];
            texels[o + 3] = 0xFF;
        }
        driver_->write_buffer(set.buf_a.get(), 0, texels.data(), texels.size());
        return {};
    }
    // Four-byte layouts go as they are; the others through one RGBA copy.
    std::optional<ImageRgba8> converted;
    const std::uint8_t* bytes = nullptr;
    if (const auto* own = image.get_if<ImageRgba8>()) {
        bytes = own->as_raw().data();
    } else {
        converted = image.to_rgba8();
        bytes = converted->as_raw().data();
    }
    // The size is taken from the source image's dimensions; the RGBA copy keeps the same width and
    // height.
    auto dims = checked_dims::CheckedDims::new_(image.width(), image.height(), 4);
    if (!dims) return std::unexpected(std::move(dims).error());
    if (set.capacity < dims->pixels) return std::unexpected(capacity_error(set.capacity, dims->pixels));
    driver_->write_buffer(set.buf_a.get(), 0, bytes, static_cast<std::size_t>(dims->bytes));
    return {};
}

// Each 16-bit sample fills one four-byte texel as low byte, high byte, 0, 0. For example, 0x1234
// becomes 34 12 00 00. readback_to_luma16 undoes this.
VlmResult<void> GpuInner::upload_luma16(const BufferPool& set, const ImageLuma16& image) const {
    auto dims = checked_dims::CheckedDims::new_(image.width(), image.height(), 4);
    if (!dims) return std::unexpected(std::move(dims).error());
    if (set.capacity < dims->pixels) return std::unexpected(capacity_error(set.capacity, dims->pixels));
    const auto& samples = image.as_raw();
    std::vector<std::uint8_t> texels(static_cast<std::size_t>(dims->bytes), 0);
    // Reads one sample per pixel, so the image's raw data must hold at least width × height
    // samples.
    for (std::size_t i = 0; i < static_cast<std::size_t>(dims->pixels); ++i) {
        const std::uint16_t s = samples[i];
        texels[4 * i] = static_cast<std::uint8_t>(s & 0xFF);
        texels[4 * i + 1] = static_cast<std::uint8_t>(s >> 8);
    }
    driver_->write_buffer(set.buf_a.get(), 0, texels.data(), texels.size());
    return {};
}

// ---------------------------------------------------------------- readback

std::chrono::nanoseconds readback_sleep_step(std::uint64_t n, std::uint64_t polls) noexcept {
    if (n <= 65'536 && polls < 9) return std::chrono::microseconds(50);
    return std::chrono::milliseconds(1);
}

namespace {

// The one-message hand-off between the map callback and the waiting thread. The
// sender marks the channel closed when the driver drops the callback unsent.
struct Channel {
    std::mutex m;
    std::optional<std::optional<std::string>> result;  // outer: sent; inner: failure text
    bool closed = false;
};

// Owned by the map callback's captured shared_ptr. If the driver destroys the callback without
// calling it, this destructor closes the channel, so the waiter fails at once instead of waiting
// for the deadline.
struct Sender {
    std::shared_ptr<Channel> ch;
    bool sent = false;
    ~Sender() {
        if (!sent) {
            std::lock_guard lock(ch->m);
            ch->closed = true;
        }
    }
};

}  // namespace

// Requests a map of the first n bytes, then polls the device, which drives the callback, until the
// channel holds a result, is closed, or the deadline passes.
VlmResult<std::vector<std::uint8_t>> GpuInner::readback_bytes(const StagingBuffer& staging, std::uint64_t n) const {
    auto ch = std::make_shared<Channel>();
    {
        // The local shared_ptr goes out of scope at the end of this block, leaving the callback as
        // the only owner of the Sender.
        auto sender = std::make_shared<Sender>();
        sender->ch = ch;
        driver_->map_read(staging.buffer.get(), 0, n, [sender](std::optional<std::string> failure) {
            std::lock_guard lock(sender->ch->m);
            sender->ch->result = std::move(failure);
            sender->sent = true;
        });
    }
    WaitClock& clock = clock_ != nullptr ? *clock_ : steady_wait_clock();
    const std::chrono::nanoseconds wait = readback_deadline();
    const auto deadline = clock.now() + wait;
    std::uint64_t polls = 0;
    for (;;) {
        if (auto ok = poll_device("GPU readback"); !ok) return std::unexpected(std::move(ok).error());
        std::optional<std::optional<std::string>> got;
        bool closed = false;
        {
            std::lock_guard lock(ch->m);
            // Both fields are copied under the lock and then acted on without holding it.
            got = ch->result;
            closed = ch->closed;
        }
        if (got) {
            // An outer value with inner text means the map reported a failure.
            if (*got) return std::unexpected(VlmError::value_error("GPU readback map_async failed: " + **got));
            const std::uint8_t* p = driver_->mapped_range(staging.buffer.get(), 0, n);
            std::vector<std::uint8_t> out;
            // The bytes are copied out before the unmap, and the unmap runs whether or not a range
            // was returned.
            if (p != nullptr) out.assign(p, p + n);
            driver_->unmap(staging.buffer.get());
            if (p == nullptr) return std::unexpected(VlmError::value_error("GPU readback map_async failed: no mapped range"));
            return out;
        }
        if (closed) return std::unexpected(VlmError::value_error("GPU readback channel closed before completion"));
        // The poll count saturates instead of wrapping.
        polls = polls == UINT64_MAX ? polls : polls + 1;
        const auto now = clock.now();
        if (now >= deadline) break;
        const auto remaining = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - now);
        // The sleep is capped at the time remaining, so the loop wakes by the deadline.
        clock.sleep_for(std::min(readback_sleep_step(n, polls), remaining));
    }
    // On time-out, the message is recorded as a loss, so later ensure_healthy calls fail. The
    // pools are emptied, and the device is destroyed only when the queue has drained.
    const std::string detail = failure_detail().value_or("device did not complete the submission");
    const std::string message = "GPU readback timed out after " + deadline_seconds_text(wait) + "s: " + detail;
    failure_->record_lost_if_empty(message);
    invalidate_resource_pools();
    if (drain_queue(clock)) driver_->destroy_device();
    return std::unexpected(VlmError::value_error(message));
}

// Waits up to DRAIN_DEADLINE for the driver's work-done callback, polling about every millisecond.
// Returns true only when that callback has fired.
bool GpuInner::drain_queue(WaitClock& clock) const {
    // Shared with the callback, which may come after this wait gave up.
    auto done = std::make_shared<std::atomic<bool>>(false);
    // The flag is shared with the callback, which may fire after this wait has given up. Release
    // and acquire order the store against the load.
    driver_->on_submitted_work_done([done] { done->store(true, std::memory_order_release); });
    const auto deadline = clock.now() + DRAIN_DEADLINE;
    // The count starts at 1, so the log line reports how many polls were made.
    for (std::uint64_t polls = 1;; ++polls) {
        driver_->poll();
        if (done->load(std::memory_order_acquire)) {
            debug("[GPU] queue idle after a readback time-out (" + std::to_string(polls) +
                  " polls); destroying the device");
            return true;
        }
        const auto now = clock.now();
        if (now >= deadline) break;
        clock.sleep_for(std::min<std::chrono::nanoseconds>(std::chrono::milliseconds(1), deadline - now));
    }
    log(lettrine::log::Level::Error, "[GPU] the queue did not finish its submissions within " +
                                         std::to_string(DRAIN_DEADLINE.count()) +
                                         "s of a readback time-out; the device is left failed, not destroyed");
    return false;
}

namespace {

// Reads width × height × 4 bytes and refuses any result whose length differs from that.
VlmResult<std::vector<std::uint8_t>> read_texels(const GpuInner& g, std::uint32_t w, std::uint32_t h,
                                                 const StagingBuffer& staging) {
    auto dims = checked_dims::CheckedDims::new_(w, h, 4);
    if (!dims) return std::unexpected(std::move(dims).error());
    auto bytes = g.readback_bytes(staging, dims->bytes);
    if (!bytes) return bytes;
    if (bytes->size() != dims->bytes)
        return std::unexpected(VlmError::value_error("GPU readback byte length " + std::to_string(bytes->size()) +
                                                     " does not match image size " + std::to_string(dims->bytes)));
    return bytes;
}

}  // namespace

VlmResult<DynamicImage> GpuInner::readback_to_image(std::uint32_t w, std::uint32_t h,
                                                    const StagingBuffer& staging) const {
    auto bytes = read_texels(*this, w, h, staging);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    auto img = ImageRgba8::from_raw(w, h, std::move(*bytes));
    if (!img) return std::unexpected(VlmError::value_error("bad readback buffer"));
    return DynamicImage(std::move(*img));
}

// Rebuilds each sample from the first two bytes of its texel; the last two bytes are ignored. For
// example, 34 12 xx xx gives 0x1234.
VlmResult<DynamicImage> GpuInner::readback_to_luma16(std::uint32_t w, std::uint32_t h,
                                                     const StagingBuffer& staging) const {
    auto bytes = read_texels(*this, w, h, staging);
    if (!bytes) return std::unexpected(std::move(bytes).error());
    std::vector<std::uint16_t> samples(bytes->size() / 4);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::uint16_t>((*bytes)[4 * i] | ((*bytes)[4 * i + 1] << 8));
    auto img = ImageLuma16::from_raw(w, h, std::move(samples));
    if (!img) return std::unexpected(VlmError::value_error("bad typed readback buffer"));
    return DynamicImage(std::move(*img));
}

// ---------------------------------------------------------------- pipelines

VlmResult<std::shared_ptr<const CachedPipeline>> GpuInner::resolve_pipeline(std::string_view key,
                                                                            std::string_view file,
                                                                            std::string_view source) const {
    // The lock is held across the whole compile, so concurrent first uses of one key compile it
    // only once, while requests for other keys wait.
    std::lock_guard lock(pipeline_mutex_);
    if (auto it = pipeline_cache_.find(std::string(key)); it != pipeline_cache_.end()) return it->second;
    // Every refusal returns this same text, and the cause goes only to the debug log. Refusals are
    // not cached, so the next request for the key compiles it again.
    const VlmError refused =
        VlmError::value_error("GPU operation '" + std::string(key) + "' has no validated executable pipeline");
    debug("[GPU] compiling shader on first use: " + std::string(key));
    Driver* d = driver_.get();
    // Errors from module creation are collected by this scope and returned by the pop, rather than
    // reaching the uncaptured-error path.
    d->push_validation_scope();
    Object module(d, ObjectKind::ShaderModule, d->create_shader_module(key, source));
    if (auto e = d->pop_validation_scope()) {
        debug("[GPU] shader module validation failed: variant=" + std::string(key) + " file=" + std::string(file) +
              ": " + *e);
        return std::unexpected(refused);
    }
    const BindingScan scan = scan_bindings(source);
    const std::vector<BindingKind> kinds = binding_kinds(scan);
    // An empty kind list means the scanned bindings fit no supported layout, so the shader is
    // refused before any layout is created.
    if (kinds.empty()) {
        debug("[GPU] shader rejected: variant=" + std::string(key) + " file=" + std::string(file) +
              ": bindings=" + std::to_string(scan.count));
        return std::unexpected(refused);
    }
    auto p = std::make_shared<CachedPipeline>();
    p->variant_key = key;
    p->shader_file = file;
    p->binding_count = scan.count;
    p->binding1_read_write = scan.binding1_read_write;
    p->binding0_read_write = scan.binding0_read_write;
    // Only this key is marked in place; encode_dispatch refuses pipelines with this mark.
    p->in_place_alpha = key == "AlphaComposite";
    p->bind_group_layout = Object(d, ObjectKind::BindGroupLayout, d->create_bind_group_layout(key, kinds));
    p->pipeline_layout =
        Object(d, ObjectKind::PipelineLayout, d->create_pipeline_layout(key, p->bind_group_layout.get()));
    d->push_validation_scope();
    p->pipeline = Object(d, ObjectKind::ComputePipeline,
                         d->create_compute_pipeline(key, p->pipeline_layout.get(), module.get()));
    if (auto e = d->pop_validation_scope()) {
        debug("[GPU] shader validation failed: variant=" + std::string(key) + " file=" + std::string(file) + ": " +
              *e);
        return std::unexpected(refused);
    }
    debug("[GPU] compiled shader on first use: " + std::string(key) + " (" + std::to_string(scan.count) +
          " bindings)");
    std::shared_ptr<const CachedPipeline> shared = std::move(p);
    // The pipeline is inserted only after module, layouts and pipeline have all passed validation.
    pipeline_cache_.emplace(std::string(key), shared);
    return shared;
}

// ---------------------------------------------------------------- dispatch

VlmResult<std::pair<std::uint32_t, std::uint32_t>> GpuInner::encode_dispatch(void* pass, const CachedPipeline& p,
                                                                             void* input, void* output,
                                                                             BindingResource params, std::uint32_t w,
                                                                             std::uint32_t h, bool internal) const {
    // The params binding needs an explicit nonzero size, and the pipeline must have exactly three
    // bindings and not be in place. Input and output are bound whole at offset 0.
    if (!params.size || *params.size == 0)
        return std::unexpected(VlmError::internal_error("GPU buffer binding range cannot be empty"));
    if (p.binding_count != 3 || p.in_place_alpha)
        return std::unexpected(VlmError::internal_error("GPU pipeline '" + std::string(p.variant_key) +
                                                        "' is not of the one-image shape"));
    const BindingResource entries[3] = {{input, 0, std::nullopt}, {output, 0, std::nullopt}, params};
    Driver* d = driver_.get();
    d->set_pipeline(pass, p.pipeline.get());
    Object group(d, ObjectKind::BindGroup, d->create_bind_group(p.variant_key, p.bind_group_layout.get(), entries));
    d->set_bind_group(pass, group.get());
    // Workgroup counts per axis come from workgroups_for; z is always 1.
    const std::uint32_t x = workgroups_for(w), y = workgroups_for(h);
    // Internal dispatches are left out of the shader coverage counts.
    if (!internal) record_gpu_shader_dispatch(p.variant_key, p.shader_file, std::uint64_t{x} * y);
    d->dispatch(pass, x, y, 1);
    return std::pair{x, y};
}

// Like encode_dispatch, but with a fourth table binding. The table may be bound whole, with no
// size, but it must have a buffer and must not have a zero size. Binding 1 must be read-write.
VlmResult<std::pair<std::uint32_t, std::uint32_t>> GpuInner::encode_table_dispatch(
    void* pass, const CachedPipeline& p, void* input, void* output, BindingResource params, BindingResource table,
    std::uint32_t w, std::uint32_t h) const {
    if (!params.size || *params.size == 0 || (table.size && *table.size == 0) || table.buffer == nullptr)
        return std::unexpected(VlmError::internal_error("GPU buffer binding range cannot be empty"));
    if (p.binding_count != 4 || !p.binding1_read_write)
        return std::unexpected(VlmError::internal_error("GPU pipeline '" + std::string(p.variant_key) +
                                                        "' is not of the one-image shape with a table"));
    const BindingResource entries[4] = {{input, 0, std::nullopt}, {output, 0, std::nullopt}, params, table};
    Driver* d = driver_.get();
    d->set_pipeline(pass, p.pipeline.get());
    Object group(d, ObjectKind::BindGroup, d->create_bind_group(p.variant_key, p.bind_group_layout.get(), entries));
    d->set_bind_group(pass, group.get());
    const std::uint32_t x = workgroups_for(w), y = workgroups_for(h);
    // There is no internal flag here, so every table dispatch is counted in shader coverage.
    record_gpu_shader_dispatch(p.variant_key, p.shader_file, std::uint64_t{x} * y);
    d->dispatch(pass, x, y, 1);
    return std::pair{x, y};
}

}  // namespace vellum::compute::gpu
