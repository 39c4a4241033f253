// The stages of one GPU batch, in the order the router runs them: the checks that
// decide, before the device is touched, whether the batch may run on the GPU
// (preflight), the chunked execution of an admitted batch (execute) and the
// conversion of the read-back image into the batch's result layout (convert).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "vellum/compute/backend.hpp"
#include "vellum/compute/gpu/context.hpp"

namespace vellum::compute::pool_gpu {

// The rewrites made on a private copy of the ops before any check: identity
// reductions dropped, runs of transposes folded into one, rotations by a whole
// turn and same-size fits made `Duplicate`, a blur of a constant image made one
// `Duplicate`. None changes the result.
std::vector<PipelineOp> rewrite_batch(OpSpan ops, const DynamicImage& source, const ModeText& mode);

// The byte table of a per-sample point op on layout 0 to 3 (L, LA, RGB, RGBA):
// 256 entries per band, bands one after another; nothing for other ops, and for
// Posterize and Solarize on layouts with alpha (they keep alpha).
std::optional<std::vector<std::uint8_t>> gpu_point_lut(const PipelineOp& op, std::uint8_t layout);
// The 256 table words of an `Eval` for the shader of mode code 0 to 4 (L, LA,
// RGB, RGBA, CMYK): word v holds band k's image of v in byte 0, 1, 2 and, for the
// alpha or K band, byte 3 (the unused bytes are 0). Nothing when the table does
// not hold exactly one 256-entry table per stored band.
std::optional<std::vector<std::uint32_t>> gpu_eval_table_words(const PipelineOp& op, std::uint32_t mode_code);
// The 256 table words of a `RemapPalette`: word v is the new index of old index v.
std::vector<std::uint32_t> gpu_remap_table_words(const PipelineOp& op);
// Replaces each run of two or more ops with tables, before the first mode change,
// by one `Eval` of the composed table; single ops stay as they are.
void fuse_point_tables(std::vector<PipelineOp>& ops, std::uint8_t layout);
// Convert, Grayscale, Colorize, Constant, EffectNoise, PutAlpha, PutAlphaData,
// ExtractBand: the ops after which a batch is cut.
bool is_mode_changing_op(pipeline::OpKind k) noexcept;

// Batch capacity in pixels: no source, output or intermediate may pass it.
inline constexpr std::uint64_t GPU_BATCH_CAPACITY = 0x1000000;  // 16,777,216

// Where a refused batch goes.
enum class RefusalRoute : std::uint8_t {
    Plain,      // the CPU backend (policy 1), exact host control (policy 0)
    ExactHost,  // exact host semantic control whatever the policy
};

struct Refusal {
    std::string reason;
    RefusalRoute route = RefusalRoute::Plain;
    // The Debug line written when the batch is refused, or empty.
    std::string log_line;
};

struct Admission {
    std::uint32_t capacity = 0;  // the largest pixel count the batch needs
};

using Preflight = std::variant<Admission, Refusal>;

// Runs the checks in their fixed order; the first that applies decides. Errors:
// the registry's, and the capacity errors (DimensionError for a source over
// MAX_PIXELS, ValueError "GPU operation '{}' has no safe output dimensions",
// ValueError "GPU batch requires {} pixels; supported capacity is {}").
// `shader_contract` answers step by step whether an op has a shader the
// registry vouches for (registry::gpu_supports unless a test passes its own).
using ShaderContract = VlmResult<bool> (*)(const PipelineOp& op);
VlmResult<Preflight> preflight_batch(OpSpan ops, const DynamicImage& source, const ModeText& mode,
                                     const gpu::DeviceLimits& limits, ShaderContract shader_contract = nullptr);

// The output size of an op on an input of w x h, or nothing when the batch code
// cannot tell it (such an op is never admitted).
std::optional<std::pair<std::uint32_t, std::uint32_t>> op_output_size(const PipelineOp& op, std::uint32_t w,
                                                                      std::uint32_t h);

// Ops whose one shader pass writes an output of another size (geometry_ops.cpp).
bool gpu_single_pass_geometry(const PipelineOp& op) noexcept;

// Chunk limits of the execution.
inline constexpr std::size_t CHUNK_MAX_OPS = 256;
inline constexpr std::uint64_t CHUNK_MAX_BYTES = std::uint64_t{64} << 20;
inline constexpr std::uint64_t CHUNK_MAX_INVOCATIONS = std::uint64_t{1} << 31;

// What a chunk planner needs of an op.
struct OpEstimate {
    std::uint64_t bytes = 0;        // parameter and auxiliary bytes the op uploads
    std::uint64_t invocations = 0;  // shader invocations of its dispatches
};

// Cuts [0, n) into chunks [begin, end): at most CHUNK_MAX_OPS ops, CHUNK_MAX_BYTES
// bytes and CHUNK_MAX_INVOCATIONS invocations each; an op over a limit on its own
// forms a chunk alone.
std::vector<std::pair<std::size_t, std::size_t>> plan_chunks(std::span<const OpEstimate> estimates);

// The parameter blocks of a chunk whose first op runs on a w x h image. Errors:
// DimensionError for an output over MAX_PIXELS, ValueError "GPU buffer capacity
// {} < output image size {}" for one the working buffers cannot hold.
VlmResult<std::vector<gpu::ParamBlock>> prepare_chunk(OpSpan ops, std::uint32_t w, std::uint32_t h,
                                                      std::uint32_t mode_code, std::uint32_t capacity);

struct BatchOutput {
    DynamicImage image;  // the read-back image in the shaders' layout (ImageRgba8)
    std::uint64_t dispatch_count = 0;
    std::uint64_t parameter_bytes = 0;
    std::size_t chunk_count = 0;
};

// Uploads the source once, runs the ops chunk by chunk (submit and poll after each,
// phase "GPU batch submission") and reads the result back once. The buffers go
// back to their pools on success and are dropped after a failure.
VlmResult<BatchOutput> execute_admitted(const gpu::GpuInner& gpu, OpSpan ops, const DynamicImage& source,
                                        const ModeText& mode, std::uint32_t capacity);

// The result image of a batch: the layout of its last mode-changing op, else the
// source's storage layout.
VlmResult<DynamicImage> convert_result(OpSpan ops, raster::dynamic::DynamicTag source_layout,
                                       DynamicImage readback);

// Colour type codes of the conversion (0 L8, 1 La8, 2 Rgb8, 3 Rgba8, 13 none).
std::uint8_t gpu_output_color_type(std::uint8_t target_code) noexcept;
VlmResult<DynamicImage> put_alpha_output(DynamicImage image, std::uint8_t put_alpha_code);
VlmResult<DynamicImage> gpu_result_as_color_type(DynamicImage image, std::uint8_t color_type);

}  // namespace vellum::compute::pool_gpu
