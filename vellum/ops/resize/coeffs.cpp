// Weight tables of one axis and the two process-wide caches that keep the most
// recently built ones.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "pictor/fork_safe.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/numeric.hpp"
#include "vellum/ops/vlm_resize.hpp"

namespace vellum::ops::vlm_resize {

namespace {

using numeric::saturating_add;
using numeric::saturating_cast;
using numeric::saturating_mul;

// The tap range of one output position. Out-of-range and non-finite centres
// saturate and end up with no taps instead of a wrapped count.
struct TapRange {
    // First input index of the window, clamped at 0. It may lie beyond the input when taps is 0.
    std::int64_t xmin;
    std::uint64_t taps;
};

// Example: centre 5.5 with support 2 gives xmax from 8.0 and xmin from 4.0, so 4 taps cover inputs
// 4 to 7. The end is clamped to in_size and the start to 0, and xmax <= xmin leaves no taps.
TapRange tap_range(double center, double support, std::uint32_t in_size) {
    std::int64_t xmax = saturating_cast<std::int64_t>((support + center) + 0.5);
    if (xmax > std::int64_t{in_size}) xmax = in_size;
    std::int64_t xmin = saturating_cast<std::int64_t>((center - support) + 0.5);
    if (xmin < 0) xmin = 0;
    const std::uint64_t taps = xmax > xmin ? static_cast<std::uint64_t>(xmax - xmin) : 0;
    return {xmin, taps};
}

// scale is input pixels per output pixel, ss is the factor applied to a distance before the kernel
// sees it, and support is the window's half-width in input pixels.
struct AxisScale {
    double scale;
    double ss;
    double support;
};

// Example: scale 2.5 with kernel support 2 gives ss 0.4 and support 5, which widens the kernel
// over the input. A scale at or below 1 keeps ss at 1 and uses the kernel's own support.
AxisScale axis_scale(double scale, double kernel_support) {
    // std::fmax takes the other operand when one is NaN.
    const double fs = std::fmax(scale, 1.0);
    return {scale, 1.0 / fs, fs * kernel_support};
}

// Shared by the cached and the box builders: `offset` is the box start (0 for the
// whole axis), added after the centre's multiplication.
FilterCoeffs build_fixed(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, double scale,
                         double offset, double kernel_support) {
    const AxisScale ax = axis_scale(scale, kernel_support);
    FilterCoeffs c;
    c.xmin.reserve(out_size);
    c.tap_count.reserve(out_size);
    c.weight_offset.reserve(out_size);
    std::vector<double> w;
    for (std::uint32_t i = 0; i < out_size; ++i) {
        // The centre of output pixel i in input coordinates; for example, scale 2, offset 0 and i
        // = 0 give 1.0.
        const double center = ax.scale * (static_cast<double>(i) + 0.5) + offset;
        const TapRange r = tap_range(center, ax.support, in_size);
        c.xmin.push_back(static_cast<std::uint64_t>(r.xmin));
        c.tap_count.push_back(r.taps);
        // The weights of all positions are stored back to back; this records where position i's
        // weights begin.
        c.weight_offset.push_back(c.weights.size());
        w.assign(r.taps, 0.0);
        double ww = 0.0;
        for (std::uint64_t j = 0; j < r.taps; ++j) {
            // The distance from the centre of input sample xmin + j to the output centre, scaled
            // by ss.
            const double arg = ((static_cast<double>(r.xmin + static_cast<std::int64_t>(j)) + 0.5) - center) * ax.ss;
            w[j] = kernel(arg);
            ww = ww + w[j];
        }
        for (std::uint64_t j = 0; j < r.taps; ++j) {
            double v = w[j];
            // Normalising makes each position's weights sum to about 1; a zero sum leaves the raw
            // values as they are.
            if (ww != 0.0) v = v / ww;
            // The weights become 22-bit fixed point (4194304 = 2^22, the weight scale of
            // fixed_point.hpp). The ±0.5 follows the sign, so negative-lobe weights are offset
            // symmetrically with positive ones.
            const double b = v < 0.0 ? -0.5 : 0.5;
            c.weights.push_back(saturating_cast<std::int64_t>(v * 4194304.0 + b));
        }
    }
    return c;
}

// Uses the same centres and windows as build_fixed, but keeps the weights as normalised doubles,
// one row per position. The argument subtracts the centre before adding 0.5, the opposite order
// from build_fixed.
FilterCoeffsF64 build_float(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, double scale,
                            double offset, double kernel_support) {
    const AxisScale ax = axis_scale(scale, kernel_support);
    FilterCoeffsF64 c;
    c.xmin.reserve(out_size);
    c.tap_count.reserve(out_size);
    c.rows.reserve(out_size);
    for (std::uint32_t i = 0; i < out_size; ++i) {
        const double center = ax.scale * (static_cast<double>(i) + 0.5) + offset;
        const TapRange r = tap_range(center, ax.support, in_size);
        c.xmin.push_back(static_cast<std::uint64_t>(r.xmin));
        c.tap_count.push_back(r.taps);
        std::vector<double> row(r.taps);
        double ww = 0.0;
        for (std::uint64_t j = 0; j < r.taps; ++j) {
            const double arg = ((static_cast<double>(r.xmin + static_cast<std::int64_t>(j)) - center) + 0.5) * ax.ss;
            row[j] = kernel(arg);
            ww = ww + row[j];
        }
        if (ww != 0.0)
            for (double& v : row) v = v / ww;
        c.rows.push_back(std::move(row));
    }
    return c;
}

// ---- the caches --------------------------------------------------------------------

struct FixedKey {
    std::uint32_t in_size;
    std::uint32_t out_size;
    // Only the filter's code is keyed, because precompute_coeffs derives the kernel and support
    // from it. Box tables never enter this cache.
    std::uint8_t filter;
    friend bool operator==(const FixedKey&, const FixedKey&) = default;
};

struct FloatKey {
    KernelFn kernel;  // distinct functions have distinct addresses
    // The support is compared by its bit pattern, so equal keys need bit-identical supports.
    std::uint64_t support_bits;
    std::uint32_t in_size;
    std::uint32_t out_size;
    friend bool operator==(const FloatKey&, const FloatKey&) = default;
};

// Process-wide, reached by kernels that run without the interpreter lock: its lock is
// taken across fork() (lock() and unlock() are for that); a holder only moves entries
// and drops the oldest (the tables themselves are built outside the lock).
template <typename Key, typename Table>
class CoeffCache {
public:
    // These are for the fork handler; the member functions below take the mutex themselves.
    void lock() { mu_.lock(); }
    void unlock() { mu_.unlock(); }

    // Scans linearly from the most recently used entry; a hit is moved to the front and counted. A
    // poisoned cache answers nullptr, so the caller builds the table itself.
    std::shared_ptr<const Table> lookup(const Key& key) {
        std::lock_guard<std::mutex> g(mu_);
        if (poisoned_) return nullptr;
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key == key) {
                Entry e = std::move(*it);
                entries_.erase(it);
                std::shared_ptr<const Table> t = e.table;
                insert_front_locked(std::move(e));
                compute::record_resize_coeff_cache_hit();
                return t;
            }
        }
        return nullptr;
    }

    void insert(const Key& key, const std::shared_ptr<const Table>& table, std::uint64_t size) {
        std::lock_guard<std::mutex> g(mu_);
        if (poisoned_) return;
        // Evicts from the back until the new entry fits both limits. Because of the empty test, a
        // single entry is admitted even when it alone exceeds the byte limit.
        while (entries_.size() >= COEFF_CACHE_MAX_ENTRIES ||
               (!entries_.empty() && saturating_add(total_, size) > COEFF_CACHE_MAX_BYTES)) {
            // The guarded subtraction keeps total_ from wrapping below 0 after a saturated sum.
            total_ = entries_.back().size > total_ ? 0 : total_ - entries_.back().size;
            entries_.pop_back();
        }
        total_ = saturating_add(total_, size);
        insert_front_locked(Entry{table, size, key});
    }

    std::size_t len() {
        std::lock_guard<std::mutex> g(mu_);
        return entries_.size();
    }

private:
    struct Entry {
        std::shared_ptr<const Table> table;
        // The estimate from size_bytes() that was passed to insert.
        std::uint64_t size;
        Key key;
    };

    // A failure while the list changes leaves the cache in an unknown state; from
    // then on it is bypassed.
    void insert_front_locked(Entry e) {
        // vector::insert can throw, for example when allocation fails; the exception still reaches
        // the caller after the cache is marked poisoned.
        try {
            entries_.insert(entries_.begin(), std::move(e));
        } catch (...) {
            poisoned_ = true;
            throw;
        }
    }

    std::mutex mu_;
    std::vector<Entry> entries_;  // most recently used first; at most COEFF_CACHE_MAX_ENTRIES
    // The sum of the entries' sizes, kept with saturating adds.
    std::uint64_t total_ = 0;
    bool poisoned_ = false;
};

// Constant-initialised and never destroyed, so a fork handler can always reach them.
constinit pictor::fork_safe::Permanent<CoeffCache<FixedKey, FilterCoeffs>> fixed_coeff_cache;  // FILTER_COEFF_CACHE
constinit pictor::fork_safe::Permanent<CoeffCache<FloatKey, FilterCoeffsF64>>
    float_coeff_cache;  // FILTER_COEFF_F64_CACHE
// Registers both caches with the fork support during static initialisation; the stored bool is
// never read.
[[maybe_unused]] const bool coeff_caches_held_across_fork =
    pictor::fork_safe::hold_across_fork<fixed_coeff_cache>(pictor::fork_safe::ForkRank::Leaf) &&
    pictor::fork_safe::hold_across_fork<float_coeff_cache>(pictor::fork_safe::ForkRank::Leaf);

CoeffCache<FixedKey, FilterCoeffs>& fixed_cache() { return *fixed_coeff_cache; }
CoeffCache<FloatKey, FilterCoeffsF64>& float_cache() { return *float_coeff_cache; }

// A table's bytes, counted as 8-byte elements. For example, 100 positions with 3 per-position
// values and 400 taps give 8 * (300 + 400) = 5600.
std::uint64_t words(std::uint64_t out_size, std::uint64_t per_position, std::uint64_t taps) {
    return saturating_mul<std::uint64_t>(8, saturating_add(saturating_mul(per_position, out_size), taps));
}

}  // namespace

std::uint64_t FilterCoeffs::size_bytes() const noexcept {
    // xmin, tap_count and weight_offset each hold one element per position.
    return words(xmin.size(), 3, weights.size());
}

std::uint64_t FilterCoeffsF64::size_bytes() const noexcept {
    std::uint64_t taps = 0;
    for (const auto& r : rows) taps = saturating_add<std::uint64_t>(taps, r.size());
    // Two per-position vectors (xmin and tap_count) plus the lengths of all rows.
    return words(xmin.size(), 2, taps);
}

FilterCoeffs build_coeffs(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, double support) {
    // An out_size of 0 makes the scale infinite, but then no position is built.
    const double scale = static_cast<double>(in_size) / static_cast<double>(out_size);
    return build_fixed(out_size, in_size, kernel, scale, 0.0, support);
}

FilterCoeffsF64 build_coeffs_f64(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, double support) {
    const double scale = static_cast<double>(in_size) / static_cast<double>(out_size);
    return build_float(out_size, in_size, kernel, scale, 0.0, support);
}

FilterCoeffs precompute_coeffs_boxed(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel, float b0,
                                     float b1, double support) {
    // Example: the box from 10 to 30 onto 10 outputs gives scale 2, and output 0 is centred at 2 *
    // 0.5 + 10 = 11. Box tables are built fresh on every call.
    const double scale = static_cast<double>(b1 - b0) / static_cast<double>(out_size);
    return build_fixed(out_size, in_size, kernel, scale, static_cast<double>(b0), support);
}

FilterCoeffsF64 precompute_coeffs_f64_boxed(std::uint32_t out_size, std::uint32_t in_size, ResampleFilter filter,
                                            float b0, float b1) {
    const FilterKernel fk = filter_from_resample(filter);
    const double scale = static_cast<double>(b1 - b0) / static_cast<double>(out_size);
    return build_float(out_size, in_size, fk.kernel, scale, static_cast<double>(b0), fk.support);
}

SharedCoeffs precompute_coeffs(std::uint32_t out_size, std::uint32_t in_size, ResampleFilter filter) {
    const FixedKey key{in_size, out_size, static_cast<std::uint8_t>(filter)};
    // lookup and insert each take the lock separately, and the table is built between them, so
    // concurrent misses on one key can each build it.
    if (SharedCoeffs hit = fixed_cache().lookup(key)) return hit;
    compute::record_resize_coeff_cache_miss();
    const FilterKernel fk = filter_from_resample(filter);
    auto table = std::make_shared<const FilterCoeffs>(build_coeffs(out_size, in_size, fk.kernel, fk.support));
    const std::uint64_t size = table->size_bytes();
    // A table over the byte limit is returned without being cached.
    if (size <= COEFF_CACHE_MAX_BYTES) fixed_cache().insert(key, table, size);
    return table;
}

SharedCoeffsF64 precompute_coeffs_f64(std::uint32_t out_size, std::uint32_t in_size, KernelFn kernel,
                                      double support) {
    // The key is the kernel's address, the support's bits and both sizes.
    const FloatKey key{kernel, std::bit_cast<std::uint64_t>(support), in_size, out_size};
    if (SharedCoeffsF64 hit = float_cache().lookup(key)) return hit;
    compute::record_resize_coeff_cache_miss();
    auto table = std::make_shared<const FilterCoeffsF64>(build_coeffs_f64(out_size, in_size, kernel, support));
    const std::uint64_t size = table->size_bytes();
    if (size <= COEFF_CACHE_MAX_BYTES) float_cache().insert(key, table, size);
    return table;
}

std::size_t coeff_cache_len() { return fixed_cache().len(); }
std::size_t coeff_cache_f64_len() { return float_cache().len(); }

}  // namespace vellum::ops::vlm_resize
