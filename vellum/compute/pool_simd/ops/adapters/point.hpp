// The vector backend's point kernels and adapters: "Invert", "InvertChops",
// "Solarize", "Posterize" and "Eval" (a per-channel 256-entry table). Every result
// equals the CPU kernel's bytes for the layouts admitted here; anything else is
// refused beforehand by `point_admits` (and again by the kernel itself).
//
// Layouts (layouts.hpp): invert takes the invert classifier's pairs, Eval the
// point classifier's (with a table of exactly channels x 256 bytes), Solarize
// and Posterize the byte classifier's one- and three-band pairs ("L" and "RGB"
// storages, no other mode) of non-zero width and height.
//
// Telemetry: row kernels record ceil(row / 16) x height vector blocks (a row is
// width x channels bytes, its partial last block included); Solarize and
// Posterize walk the buffer as one run and record ceil(bytes / 16). A table that
// is the identity in every band records the path "native-copy" instead.
// Buffers from POOL_FROM_BYTES on are processed a row per work item on the
// data-parallel pool; the bytes do not depend on it. A table whose bands are all
// equal is applied as one band (no per-channel bookkeeping).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "vellum/compute/backend.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// 2^18 bytes: below it one pass is far shorter than waking and joining the pool.
inline constexpr std::size_t POOL_FROM_BYTES = 262144;

// Whether the point kernel of `op`'s key takes this storage and tracked mode (false
// for every other kind).
bool point_admits(const PipelineOp& op, const DynamicImage& image, const ModeText& mode);

// Solarize and Posterize: the tone layout's channels (layouts.hpp) when the image
// is not empty and width x height and width x height x channels fit in 32 bits,
// as admission demands.
std::optional<std::size_t> native_tone_rows(const DynamicImage& image, const ModeText& mode) noexcept;

// The table of an "Eval" (empty when it has none).
std::span<const std::uint8_t> eval_table(const PipelineOp::Eval& e) noexcept;

std::optional<DynamicImage> native_invert(const DynamicImage& image, const ModeText& mode);
// In place, on a storage nobody else holds; false (nothing written) when refused.
bool native_invert_in_place(DynamicImage& image, const ModeText& mode);
std::optional<DynamicImage> native_point_lut(const DynamicImage& image, const ModeText& mode,
                                             std::span<const std::uint8_t> table);

struct LutOutcome {
    bool ran = false;
    std::uint64_t vector_blocks = 0;
    std::uint64_t scalar_tail = 0;
};
// Rewrites `bytes` (width x height x channels, channels 1 to 4) through `table`
// (channels x 256 bytes); does not run when the sizes disagree.
LutOutcome native_lut_apply(std::span<std::uint8_t> bytes, std::uint32_t width, std::uint32_t height,
                            std::size_t channels, std::span<const std::uint8_t> table);

VlmResult<DynamicImage> simd_invert(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_invert_chops(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_solarize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_posterize(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);
VlmResult<DynamicImage> simd_eval(const DynamicImage& image, const PipelineOp& op, const ModeText& mode);

}  // namespace vellum::compute::pool_simd::ops::adapters
