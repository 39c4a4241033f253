// The compute backends (vellum::compute): the backend identifier, the interface every
// backend implements, the fixed list of the three backends and the process-wide set
// of enabled ones.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vellum/error.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute {

using error::VlmError;
using pipeline::PipelineOp;
using raster::dynamic::DynamicImage;

using error::VlmResult;

// A logical mode as handed between backends: absent when the layout is the mode.
using ModeText = std::optional<std::string>;
using OpSpan = std::span<const PipelineOp>;

enum class Backend : std::uint8_t { Cpu = 0, Gpu = 1, Simd = 2 };

inline constexpr std::size_t BACKEND_COUNT = 3;

// "CPU", "GPU", "SIMD" (messages).
std::string_view upper_name(Backend b) noexcept;
// "cpu", "gpu", "simd" (host interface).
std::string_view lower_name(Backend b) noexcept;
// "Cpu", "Gpu", "Simd".
std::string_view debug_name(Backend b) noexcept;
// `Backend::parse`: the name lower-cased and compared with "cpu", "gpu", "simd".
std::optional<Backend> parse_backend(std::string_view name);

// "{BACKEND} does not support {key}".
std::string refusal_message(Backend b, std::string_view key);

class BackendImpl {
public:
    virtual ~BackendImpl() = default;
    virtual Backend name() const = 0;
    virtual std::uint8_t priority() const = 0;
    virtual VlmResult<bool> supports(const PipelineOp& op) const = 0;
    virtual VlmResult<bool> supports_for_image(const PipelineOp& op, const DynamicImage& image,
                                               const ModeText& mode) const;
    virtual VlmResult<DynamicImage> execute_batch(OpSpan ops, const DynamicImage& image,
                                                  const ModeText& mode) const = 0;
    virtual VlmResult<DynamicImage> execute_batch_strict(OpSpan ops, const DynamicImage& image,
                                                         const ModeText& mode) const;
    virtual std::optional<std::uint64_t> dispatch_count(OpSpan ops) const;
};

// The three backends, by descending priority: GPU, SIMD, CPU. Built once.
std::span<const BackendImpl* const> backends();
// The backend of the list with this identifier (always present).
const BackendImpl& backend_impl(Backend b);

// Exclusive access to the enabled set. The set starts as {Cpu}.
class ActiveGuard {
public:
    bool contains(Backend b) const noexcept;
    void insert(Backend b) noexcept;
    void erase(Backend b) noexcept;
    std::vector<Backend> members() const;

private:
    friend VlmResult<ActiveGuard> active_lock();
    explicit ActiveGuard(std::unique_lock<std::mutex> lock, std::uint8_t* bits)
        : lock_(std::move(lock)), bits_(bits) {}
    std::unique_lock<std::mutex> lock_;
    std::uint8_t* bits_;
};

// The guard over the enabled set (the error slot stays for the host interface).
VlmResult<ActiveGuard> active_lock();
// Enabled backends sorted by descending identifier value: Simd, Gpu, Cpu.
VlmResult<std::vector<Backend>> active_backends();
// Adds or removes a backend under the lock (what the host module functions do).
VlmResult<void> set_backend_enabled(Backend b, bool enabled);

}  // namespace vellum::compute
