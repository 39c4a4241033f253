// The stages of one GPU batch, in the order the router runs them: the checks that
// decide, before the device is touched, whether the batch may run on the GPU
// (preflight), the chunked execution of an admitted batch (execute) and the
// conversion of the read-back image into the batch's result layout (convert).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>
#include <array>
#include <map>
#include <optional>
#include <unordered_map>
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

// The logical mode after `op` on `source` held in `mode`: the mode that the part
// of a batch after a cut at `op` runs in, the one the CPU backend tracks.
ModeText batch_mode_after(const PipelineOp& op, const DynamicImage& source, const ModeText& mode);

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

// The host inputs of one op: its second operand and its third (a mask or an
// alpha band), each a shared handle to pixels. The handle's address is the
// input's identity: ops sharing one image object share one upload.
using SharedPixels = std::shared_ptr<const DynamicImage>;
struct AuxiliaryImages {
    SharedPixels second;
    SharedPixels third;
};

// The pixels already taken for each image object of a batch, so that one object
// used by several ops is one input.
struct AuxiliaryMemo {
    std::unordered_map<const void*, SharedPixels> images, masks;
};
// Materialises the images an op refers to. Errors: those of materialisation;
// InternalError "GPU draw operation is missing its control canvas" for a drawing op.
VlmResult<AuxiliaryImages> extract_auxiliary_images(const PipelineOp& op, AuxiliaryMemo& memo);
// Whether the op's inputs have the shapes its shader reads on a w x h image.
bool gpu_auxiliary_shapes_are_safe(const PipelineOp& op, const AuxiliaryImages& aux, std::uint32_t w,
                                   std::uint32_t h);
// Whether the inputs' layouts are the ones the shader reads beside `primary`.
bool gpu_auxiliary_modes_are_safe_for_color(const PipelineOp& op, raster::dynamic::DynamicTag primary,
                                            const AuxiliaryImages& aux);
// True when some op's inputs are missing, not 8-bit, too large or of the wrong
// shape or layout (one pair of inputs per op is expected).
bool gpu_pipeline_requires_cpu(OpSpan ops, const DynamicImage& source, std::span<const AuxiliaryImages> aux);

// For an empty primary image: every op has its one operand, 8-bit, of the
// primary's size, and no mask.
bool gpu_empty_two_input_inputs_are_safe(OpSpan ops, const DynamicImage& source, std::span<const AuxiliaryImages> aux);

// Whether one op's parameters lie inside its shader's bounds, including the
// replays that prove a shader's integer or float formula equal to the CPU's over
// every pair of 8-bit inputs.
bool gpu_operation_is_safe(const PipelineOp& op);
// The refusal text of the first op outside its bounds: "GPU operation '{}'
// exceeds the bounded shader safety limits", or nothing.
std::optional<std::string> validate_gpu_operations(OpSpan ops);

// The rounded mean grey value a Contrast pulls toward (L, LA, RGB, RGBA and CMYK
// storages in their own mode), or nothing for any other layout.
std::optional<std::uint8_t> gpu_contrast_mean(const DynamicImage& image, const ModeText& mode);
// The midpoint of the batch's one Contrast when the host can compute it: the
// Contrast first, or second after a PutPixel of a colour (replayed on a copy).
std::optional<std::uint8_t> gpu_contrast_mean_after_exact_prefix(const DynamicImage& image, OpSpan ops,
                                                                 const ModeText& mode);

struct Admission {
    std::uint32_t capacity = 0;  // the largest pixel count the batch needs
    std::vector<AuxiliaryImages> auxiliary;       // one pair per op
    std::optional<std::uint8_t> contrast_midpoint;  // set when the batch holds a Contrast
    // An empty image whose two-input ops all have empty operands of its size: the
    // result is the image itself, with no dispatch.
    bool empty_copy = false;
    // One filtered "F" or "I" Resize whose exact typed passes are proven for the
    // source: their control code (0: none) and, for the constant code, the word.
    std::uint32_t typed_resize = 0;
    std::uint32_t typed_constant = 0;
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
// {} < output image size {}" for one the working buffers cannot hold, ValueError
// "GPU Contrast is missing its scalar midpoint", and the Autocontrast rank errors
// (an empty image, "Autocontrast mask dimensions do not match image"). `aux` holds
// one pair per op, or is empty when no op has inputs.
VlmResult<std::vector<gpu::ParamBlock>> prepare_chunk(OpSpan ops, std::uint32_t w, std::uint32_t h,
                                                      std::uint32_t mode_code, std::uint32_t capacity,
                                                      std::span<const AuxiliaryImages> aux = {},
                                                      std::optional<std::uint8_t> contrast_midpoint = std::nullopt);

// The four Autocontrast words after the header: the cutoff's f32 bits, the low and
// high ranks and the number of selected pixels (w x h, or the mask's non-zero
// pixels). Errors: DimensionError for an empty or oversized image, ValueError
// "Autocontrast mask dimensions do not match image".
VlmResult<std::array<std::uint32_t, 4>> autocontrast_words(double cutoff, std::uint32_t w, std::uint32_t h,
                                                           const DynamicImage* mask);
// The table the Autocontrast table pass reads beside the histogram: for every
// spacing hi - lo and every lo, one bit per value where the exact stretch is a
// whole number, set where the CPU's double-precision line lands one below it.
const std::vector<std::uint32_t>& autocontrast_exact_words();
// The stretched value of v for the band range lo < hi, as the table pass computes it.
std::uint32_t autocontrast_stretch(std::uint32_t v, std::uint32_t lo, std::uint32_t hi);

// ---- resolved ops: the dispatches one op records ----

// What a binding of a pass is bound to.
enum class Slot : std::uint8_t {
    Input,      // the working buffer holding the current image
    Output,     // the other working buffer
    Params,     // the op's parameter block
    Table,      // the op's own table words (Eval, RemapPalette, the Autocontrast exact bits)
    Histogram,  // the set's 1,024-slot histogram
    Lut,        // the set's 256-word table written by a histogram pass
    Second,     // the op's second input, or the set's placeholder
    Third,      // the op's mask, or the set's placeholder
};

struct DispatchPass {
    std::shared_ptr<const gpu::CachedPipeline> pipeline;
    std::vector<Slot> slots;  // binding 0, 1, ... in order
    // Grid: 16 x 16 groups over grid_w x grid_h pixels, or, when `groups` is not
    // 0, that many groups in a row.
    std::uint32_t grid_w = 0, grid_h = 0;
    std::uint32_t groups = 0;
    bool flips = true;  // its output becomes the next pass's input
};

// How an op runs: Single (one pass), Absorbed (nothing; its work was fused into
// the op before), or a chain of passes (Histogram: clear, gather, table, remap;
// the resize and blur chains plug in the same way).
enum class Variant : std::uint8_t { Single, Absorbed, Histogram, Separable, Blur, PadResize };
struct ResolvedPipeline {
    Variant variant = Variant::Single;
    std::vector<DispatchPass> passes;
};

// The compiled pipeline of a registry key's shader. ValueError "GPU operation '{}'
// has no registered shader source" / "... shader name" when the registry has none.
VlmResult<std::shared_ptr<const gpu::CachedPipeline>> resolve_registry_pipeline(const gpu::GpuInner& gpu,
                                                                                std::string_view key);
// The compiled pipeline of an internal pass ("__internal_..." key, shipped file).
VlmResult<std::shared_ptr<const gpu::CachedPipeline>> resolve_internal_pipeline(const gpu::GpuInner& gpu,
                                                                                std::string_view key,
                                                                                std::string_view file);
// The passes of op i of a batch, which reads a w x h image and writes out_w x
// out_h. The neighbours are there for fusions (an op whose work the op before it
// did resolves as Absorbed, with no pass).
VlmResult<ResolvedPipeline> resolve_op(const gpu::GpuInner& gpu, OpSpan ops, std::size_t i, std::uint32_t w,
                                       std::uint32_t h, std::uint32_t out_w, std::uint32_t out_h);
// The Blur chain of GaussianBlur and BoxBlur: one pass per entry of
// gpu_blur_pass_plan, each binding the input, the output and the op's
// parameter block. ValueError for a blur the passes cannot run.
VlmResult<ResolvedPipeline> resolve_blur(const gpu::GpuInner& gpu, const PipelineOp& op, std::uint32_t w,
                                         std::uint32_t h);
// The Histogram chain of Autocontrast and Equalize.
VlmResult<ResolvedPipeline> resolve_histogram(const gpu::GpuInner& gpu, const PipelineOp& op, std::uint32_t w,
                                              std::uint32_t h);

// ---- word arenas ----

// Appends `words` to an arena at the next multiple of `alignment` bytes, taking
// max(words, 1) words rounded up to the alignment (zero filled); returns the
// slice's (byte offset, byte size).
std::pair<std::uint64_t, std::uint64_t> append_arena_slice(std::vector<std::uint32_t>& arena,
                                                           std::span<const std::uint32_t> words,
                                                           std::uint64_t alignment);
// An image as RGBA8 texel words. Errors: DimensionError for an empty or oversized
// image, ValueError "GPU buffer capacity {} < image size {}".
VlmResult<std::vector<std::uint32_t>> pack_rgba(const DynamicImage& image, std::uint32_t capacity);

// The inputs several ops of a batch share, keyed by the shared pixels' address:
// each is packed once into a batch-wide arena (at most 64 MiB together) uploaded
// with every chunk. Inputs used once, or past the limit, go to the chunk's arena.
// Tables (the op's own words) are shared by content the same way.
struct GpuAuxiliaryCache {
    std::vector<std::uint32_t> image2_words, image3_words, table_words;
    std::unordered_map<const DynamicImage*, std::pair<std::uint64_t, std::uint64_t>> image2_ranges, image3_ranges;
    std::map<std::vector<std::uint32_t>, std::pair<std::uint64_t, std::uint64_t>> table_ranges;
};
inline constexpr std::uint64_t AUXILIARY_CACHE_MAX_BYTES = std::uint64_t{64} << 20;
VlmResult<GpuAuxiliaryCache> build_auxiliary_cache(std::span<const AuxiliaryImages> aux,
                                                   std::span<const std::vector<std::uint32_t>> tables,
                                                   std::uint32_t capacity);

struct BatchOutput {
    DynamicImage image;  // the read-back image in the shaders' layout (ImageRgba8)
    std::uint64_t dispatch_count = 0;
    std::uint64_t parameter_bytes = 0;
    std::uint64_t auxiliary_bytes = 0;
    std::size_t chunk_count = 0;
};

// Uploads the source once, runs the ops chunk by chunk (submit and poll after each,
// phase "GPU batch submission") and reads the result back once. The buffers go
// back to their pools on success and are dropped after a failure.
VlmResult<BatchOutput> execute_admitted(const gpu::GpuInner& gpu, OpSpan ops, const DynamicImage& source,
                                        const ModeText& mode, const Admission& admission);

// The result image of a batch: the layout of its last mode-changing op, else the
// source's storage layout.
VlmResult<DynamicImage> convert_result(OpSpan ops, raster::dynamic::DynamicTag source_layout,
                                       DynamicImage readback);

// Colour type codes of the conversion (0 L8, 1 La8, 2 Rgb8, 3 Rgba8, 13 none).
std::uint8_t gpu_output_color_type(std::uint8_t target_code) noexcept;
VlmResult<DynamicImage> put_alpha_output(DynamicImage image, std::uint8_t put_alpha_code);
VlmResult<DynamicImage> gpu_result_as_color_type(DynamicImage image, std::uint8_t color_type);

}  // namespace vellum::compute::pool_gpu
