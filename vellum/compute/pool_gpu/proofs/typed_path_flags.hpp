// Which exact arithmetic an "F" or "I" resize batch may use on the GPU, decided on
// the host from the very samples of the source before anything is uploaded. Each
// flag is a proof that holds for every output word of the batch; a batch with no
// flag for a filtered typed resize runs on the CPU.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vellum/compute/pool_gpu/proofs/f_pass_sweep.hpp"
#include "vellum/ops/vlm_resize.hpp"
#include "vellum/pipeline.hpp"
#include "vellum/raster/dynamic.hpp"

namespace vellum::compute::pool_gpu {

using ops::vlm_resize::FilterCoeffs;
using ops::vlm_resize::FilterCoeffsF64;

struct TypedPathFlags {
    bool f_constant = false;            // every sample is this one finite word
    std::uint32_t f_constant_bits = 0;
    bool f_box_upscale = false;          // Box enlargements only: every output is a source word
    bool f_same_size = false;            // one resize to the source size
    bool f_box_halving = false;          // one exact 2:1 Box average
    bool f_integer_exact = false;        // sums of powers of two without rounding
    bool f64_exact = false;              // replayed exact split-f64 sums (or the "I" replay)
    bool f64_ordered = false;            // replayed ordered binary64 accumulation

    friend bool operator==(const TypedPathFlags&, const TypedPathFlags&) = default;
};

using TypedOps = std::span<const pipeline::PipelineOp>;
using ModeName = std::optional<std::string>;

// The proofs tried for a batch, in order; all false for a batch they do not cover.
// While it lives, every proof run on this thread for `image` that needs a copy of
// its samples as words shares one, made on the first request (the image must not
// change meanwhile); the scans and the "F" replays read the image in place.
class TypedSamplesScope {
public:
    explicit TypedSamplesScope(const raster::dynamic::DynamicImage& image);
    ~TypedSamplesScope();
    TypedSamplesScope(const TypedSamplesScope&) = delete;
    TypedSamplesScope& operator=(const TypedSamplesScope&) = delete;

    // The shared words of `image` (made now if not yet), or nothing when this
    // scope is not for `image` or it holds no 4-byte samples.
    const std::vector<std::uint32_t>* words_of(const raster::dynamic::DynamicImage& image);

private:
    const raster::dynamic::DynamicImage* image_;
    TypedSamplesScope* prev_;
    std::vector<std::uint32_t> words_;
    bool made_ = false;
    bool ok_ = false;
};

TypedPathFlags select_typed_path_flags(TypedOps ops, const raster::dynamic::DynamicImage& source,
                                       const ModeName& mode);

// The structural proofs alone (constant source, Box upscale, same size, 2:1 Box):
// scans of the samples and the ops, no replay.
TypedPathFlags typed_structural_flags(TypedOps ops, const raster::dynamic::DynamicImage& source,
                                      const ModeName& mode);
// The integer-domain proof of one "F" resize, else the dyadic proof of the batch.
bool gpu_f_resize_integer_domain_is_exact(TypedOps ops, const raster::dynamic::DynamicImage& source,
                                          const ModeName& mode);

// Exact split-f64 replay of a batch of "F" resizes (and data-bearing PutData steps).
bool gpu_f_resize_f64_is_exact(TypedOps ops, const raster::dynamic::DynamicImage& source, const ModeName& mode);
// Ordered binary64 replay of one filtered "F" resize.
bool gpu_f_resize_f64_ordered_is_exact(TypedOps ops, const raster::dynamic::DynamicImage& source,
                                       const ModeName& mode);
// Both: the exact-split f64 replay of the batch and, for a batch of one resize,
// the ordered one, deciding the two in one sweep of each pass.
FResizeReplays gpu_f_resize_replays(TypedOps ops, const raster::dynamic::DynamicImage& source, const ModeName& mode);
// Exact replay of one filtered "I" resize.
bool gpu_i_resize_is_exact(TypedOps ops, const raster::dynamic::DynamicImage& source, const ModeName& mode);

// Per-axis checks of the dyadic proof. Table equality: same positions and counts,
// every f64 weight equal to its fixed-point weight times 2^-22.
bool gpu_resize_tables_equal(const FilterCoeffs& fixed, const FilterCoeffsF64& f64);
// Any filter but Box and Nearest: 1 or 2 taps, weights in [0, 2^22].
bool gpu_resize_dyadic_filter_check(const FilterCoeffs& c);
// Box: tap counts powers of two up to 64 with weights 2^22 / count; log2 of the
// largest count (0 for an empty table), or nothing.
std::optional<std::uint32_t> gpu_resize_box_bit_count(const FilterCoeffs& c);

}  // namespace vellum::compute::pool_gpu
