// Autocontrast and Equalize as four dispatches over the same image: clear the
// histogram, count the (selected) pixels into it, build a 256-entry table on one
// invocation, and map every pixel through the table. All arithmetic is integer;
// where the CPU's Autocontrast line is computed in double precision the table
// pass reads a host-built list of the values where that line lands one below the
// exact quotient, so the bytes are the CPU's.
#include <bit>
#include <cmath>
#include <limits>
#include <numeric>
#include <string>

#include "pictor/fork_safe.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

namespace {

// The CPU's stretched value: scale x v - lo x scale in double precision, clamped
// and truncated.
std::uint32_t cpu_stretch(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    const double scale = 255.0 / static_cast<double>(hi - lo);
    const double shift = static_cast<double>(lo) * scale;
    const double x = scale * static_cast<double>(v) - shift;
    return x < 0.0 ? 0u : x > 255.0 ? 255u : static_cast<std::uint32_t>(x);
}

std::vector<std::uint32_t> build_exact_words() {
    // Head words: per spacing d the first bit index and g = gcd(255, d).
    std::vector<std::uint32_t> heads(256, 0);
    std::uint32_t bits = 0;
    for (std::uint32_t d = 1; d < 256; ++d) {
        const std::uint32_t g = std::gcd(255u, d);
        heads[d] = bits | g << 24;
        bits += (256 - d) * g;
    }
    std::vector<std::uint32_t> words(256 + (bits + 31) / 32, 0);
    std::copy(heads.begin(), heads.end(), words.begin());
    for (std::uint32_t d = 1; d < 256; ++d) {
        const std::uint32_t g = heads[d] >> 24, base = heads[d] & 0xffffff, step = d / g;
        for (std::uint32_t lo = 0; lo + d < 256; ++lo)
            for (std::uint32_t j = 1; j <= g; ++j) {
                const std::uint32_t v = lo + j * step;
                const std::uint32_t exact = (v - lo) * 255 / d;
                if (cpu_stretch(v, lo, lo + d) != exact) {
                    const std::uint32_t bit = base + lo * g + (j - 1);
                    words[256 + bit / 32] |= 1u << (bit % 32);
                }
            }
    }
    return words;
}

}  // namespace

const std::vector<std::uint32_t>& autocontrast_exact_words() {
    static constinit pictor::fork_safe::OnceValue<std::vector<std::uint32_t>> cell;
    return cell.get(build_exact_words);
}

std::uint32_t autocontrast_stretch(std::uint32_t v, std::uint32_t lo, std::uint32_t hi) {
    if (v <= lo) return 0;
    if (v > hi) return 255;
    const std::vector<std::uint32_t>& exact = autocontrast_exact_words();
    const std::uint32_t d = hi - lo, num = (v - lo) * 255;
    std::uint32_t q = num / d;
    if (num % d == 0) {
        const std::uint32_t head = exact[d], g = head >> 24;
        const std::uint32_t j = (v - lo) / (d / g);
        const std::uint32_t bit = (head & 0xffffff) + lo * g + (j - 1);
        if ((exact[256 + bit / 32] >> (bit % 32)) & 1u) --q;
    }
    return q;
}

VlmResult<std::array<std::uint32_t, 4>> autocontrast_words(double cutoff, std::uint32_t w, std::uint32_t h,
                                                           const DynamicImage* mask) {
    if (w == 0 || h == 0) return std::unexpected(checked_dims::zero_dimensions_error(w, h));
    std::uint64_t n = std::uint64_t{w} * h;
    if (n > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(n));
    if (mask != nullptr) {
        if (mask->width() != w || mask->height() != h)
            return std::unexpected(VlmError::value_error("Autocontrast mask dimensions do not match image"));
        const auto luma = mask->to_luma8();
        n = 0;
        for (std::uint8_t v : luma.inner_pixels()) n += v != 0;
    }
    auto trunc_u32 = [](double v) -> std::uint32_t {
        if (!(v > 0.0)) return 0;
        return v >= 4294967295.0 ? 0xffffffffu : static_cast<std::uint32_t>(v);
    };
    // The cutoff's f32 bits (the shaders do not read them), rounded as the
    // hardware rounds; past the largest float plus half an ulp, infinity.
    constexpr double FLOAT_MAX = std::numeric_limits<float>::max();
    float as_float = std::numeric_limits<float>::quiet_NaN();
    if (std::fabs(cutoff) <= FLOAT_MAX) as_float = static_cast<float>(cutoff);
    else if (std::fabs(cutoff) < 0x1.ffffffp127) as_float = static_cast<float>(std::copysign(FLOAT_MAX, cutoff));
    else if (!std::isnan(cutoff))
        as_float =
            std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(std::copysign(1.0, cutoff)));
    std::array<std::uint32_t, 4> words{std::bit_cast<std::uint32_t>(as_float), 0, 0,
                                       static_cast<std::uint32_t>(std::min<std::uint64_t>(n, 0xffffffffu))};
    if (n != 0) {
        const double dn = static_cast<double>(n);
        words[1] = trunc_u32(cutoff * dn / 100.0);
        words[2] = static_cast<std::uint32_t>(std::min<std::uint64_t>(n - 1, trunc_u32((100.0 - cutoff) * dn / 100.0)));
    }
    return words;
}

VlmResult<ResolvedPipeline> resolve_histogram(const gpu::GpuInner& gpu, const PipelineOp& op, std::uint32_t w,
                                              std::uint32_t h) {
    const bool autocontrast = op.kind() == OpKind::Autocontrast;
    // The count pass: groups of 256 invocations, 64 pixels each (the image is at
    // most 2^24 pixels, so at most 1,024 groups).
    const std::uint64_t pixels = std::uint64_t{w} * h;
    const auto count_groups = static_cast<std::uint32_t>(std::max<std::uint64_t>((pixels + 16383) / 16384, 1));
    struct Step {
        std::string_view key, file;
        std::vector<Slot> slots;
        std::uint32_t groups;
        bool flips;
    };
    const Step steps[4] = {
        {"__internal_histogram_clear", "histogram_clear.wgsl", {Slot::Input, Slot::Histogram, Slot::Params}, 1, false},
        {autocontrast ? "__internal_autocontrast_histogram" : "__internal_equalize_histogram",
         autocontrast ? "autocontrast_histogram.wgsl" : "equalize_histogram.wgsl",
         {Slot::Input, Slot::Third, Slot::Histogram, Slot::Params},
         count_groups,
         false},
        {autocontrast ? "__internal_autocontrast_lut" : "__internal_equalize_lut",
         autocontrast ? "autocontrast_cutoff.wgsl" : "equalize_cdf.wgsl",
         autocontrast ? std::vector<Slot>{Slot::Histogram, Slot::Lut, Slot::Params, Slot::Table}
                      : std::vector<Slot>{Slot::Histogram, Slot::Lut, Slot::Params},
         1, false},
        {"__internal_histogram_remap", "point_op.wgsl", {Slot::Input, Slot::Output, Slot::Params, Slot::Lut}, 0, true},
    };
    ResolvedPipeline r;
    r.variant = Variant::Histogram;
    for (const Step& s : steps) {
        auto p = resolve_internal_pipeline(gpu, s.key, s.file);
        if (!p) return std::unexpected(std::move(p).error());
        r.passes.push_back({std::move(*p), s.slots, w, h, s.groups, s.flips});
    }
    return r;
}

}  // namespace vellum::compute::pool_gpu
