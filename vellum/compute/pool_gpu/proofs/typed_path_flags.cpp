/*
 * Decides, on the host and from the source's actual samples, which exact GPU arithmetic a typed
 * "F" or "I" resize batch may use. select_typed_path_flags opens a TypedSamplesScope so that every
 * proof needing the samples as words shares one copy. It then runs the structural scans, the
 * integer-domain or dyadic proof, both "F" replays in one sweep, and the luma16 and "I" replays.
 * An exact replay ends the selection at once; the ordered flag is set only when no structural or
 * integer flag already covers the batch. Samples are always 32-bit little-endian words, read in
 * place through SampleView or copied.
 */
#include "vellum/compute/pool_gpu/proofs/typed_path_flags.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "vellum/compute/pool_gpu/proofs/f_pass_sweep.hpp"
#include "vellum/compute/pool_gpu/proofs/integer_proof.hpp"
#include "vellum/compute/pool_gpu/proofs/luma16_replay.hpp"
#include "vellum/compute/pool_gpu/proofs/replays.hpp"
#include "vellum/compute/pool_gpu/resize_coeffs.hpp"
#include "vellum/ops/resize/float_resize.hpp"

namespace vellum::compute::pool_gpu {

namespace {

using pipeline::OpKind;
using pipeline::PipelineOp;
using pipeline::PixelMode;
using raster::dynamic::DynamicImage;
using raster::dynamic::DynamicTag;
using raster::dynamic::ImageRgba8;
using Words = std::vector<std::uint32_t>;

// Filter codes carried by a Resize op; filtered_resize accepts codes 1 through 5, and only these
// two codes get rules of their own here.
constexpr std::uint8_t FILTER_NEAREST = 0;
constexpr std::uint8_t FILTER_BOX = 4;

// A mode with no value never matches.
bool mode_is(const ModeName& mode, const char* name) { return mode && *mode == name; }

// Trailing bytes beyond a multiple of four are dropped; for example, bytes 01 02 03 04 give the
// word 0x04030201.
Words bytes_to_words(std::span<const std::uint8_t> b) {
    Words w(b.size() / 4);
    // On a little-endian host the memory already is the word order, so one copy suffices; the
    // guard keeps memcpy away from an empty vector's data pointer.
    if constexpr (std::endian::native == std::endian::little) {
        if (!w.empty()) std::memcpy(w.data(), b.data(), w.size() * 4);
        return w;
    }
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = std::uint32_t{b[4 * i]} | std::uint32_t{b[4 * i + 1]} << 8 | std::uint32_t{b[4 * i + 2]} << 16 |
               std::uint32_t{b[4 * i + 3]} << 24;
    return w;
}

// The innermost scope of this thread (see TypedSamplesScope).
thread_local TypedSamplesScope* scope_top = nullptr;

// An image's samples: the scoped ones, or a copy of its own.
class ImageWords {
public:
    ImageWords() = default;
    // Borrows a scope's words: they stay valid only while the TypedSamplesScope that made them is
    // alive.
    explicit ImageWords(const Words* shared) : shared_(shared) {}
    explicit ImageWords(Words own) : own_(std::move(own)), has_own_(true) {}
    // False only for a default-constructed value; dereferencing that gives the empty own_ vector.
    explicit operator bool() const { return shared_ != nullptr || has_own_; }
    const Words& operator*() const { return shared_ != nullptr ? *shared_ : own_; }

private:
    const Words* shared_ = nullptr;
    Words own_;
    bool has_own_ = false;
};

// The bytes of a 4-byte image whose buffer is exactly width x height words.
std::optional<std::span<const std::uint8_t>> image_bytes(const DynamicImage& image) {
    const auto* rgba = image.get_if<ImageRgba8>();
    if (rgba == nullptr) return std::nullopt;
    const auto& raw = rgba->as_raw();
    // The product is taken in 64 bits so it cannot wrap, and a padded or short buffer is refused
    // rather than read in part; a 3x2 image needs exactly 24 bytes.
    if (std::uint64_t{rgba->width()} * rgba->height() * 4 != raw.size()) return std::nullopt;
    return std::span<const std::uint8_t>(raw.data(), raw.size());
}

// The samples of such an image as words.
ImageWords image_words(const DynamicImage& image) {
    // The innermost scope answers for its own image and defers to outer ones; with no match the
    // words are copied from the image's bytes.
    if (scope_top != nullptr)
        if (const Words* w = scope_top->words_of(image)) return ImageWords(w);
    const auto bytes = image_bytes(image);
    if (!bytes) return {};
    return ImageWords(bytes_to_words(*bytes));
}

// The samples of such an image read in place: word i of its little-endian bytes.
class SampleView {
public:
    // Holds only a span, so the image must outlive the view and stay unchanged.
    explicit SampleView(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
    std::size_t size() const { return bytes_.size() / 4; }
    // No bounds check: callers keep i below size().
    std::uint32_t operator[](std::size_t i) const {
        const std::uint8_t* b = bytes_.data() + 4 * i;
        return std::uint32_t{b[0]} | std::uint32_t{b[1]} << 8 | std::uint32_t{b[2]} << 16 | std::uint32_t{b[3]} << 24;
    }

private:
    std::span<const std::uint8_t> bytes_;
};

std::optional<SampleView> image_view(const DynamicImage& image) {
    const auto bytes = image_bytes(image);
    if (!bytes) return std::nullopt;
    return SampleView(*bytes);
}

// The samples of a data-bearing float PutData at the current size.
std::optional<Words> put_data_words(const PipelineOp& op, std::uint32_t w, std::uint32_t h) {
    // Only an "F" PutData that carries data counts, and its bytes must be exactly w x h words at
    // the size reached so far; otherwise callers treat the op as an ordinary step.
    const auto* p = op.get_if<PipelineOp::PutData>();
    if (p == nullptr || p->source_mode != PixelMode::F || !p->data) return std::nullopt;
    if (std::uint64_t{w} * h * 4 != p->data->size()) return std::nullopt;
    return bytes_to_words(*p->data);
}

// With the sign cleared, any word above the largest finite pattern has an all-ones exponent field,
// which is infinity or NaN.
bool finite_word(std::uint32_t s) { return (s & 0x7fffffffu) <= 0x7f7fffffu; }
// A normal word (exponent field neither 0 nor 0xff) with a zero mantissa: 0x3f800000 passes,
// 0x3fc00000 fails, and subnormal powers of two are refused.
bool power_of_two_word(std::uint32_t s) {
    const std::uint32_t field = (s >> 23) & 0xff;
    return field != 0 && field != 0xff && (s & 0x7fffff) == 0;
}

// The CPU fills a resize of a uniform finite source (not -0) with its word.
// (Samples: words, or a view of an image's bytes.)
template <typename Samples>
bool cpu_uniform(const Samples& w) {
    // An empty image is not uniform, and neither is a -0 or non-finite fill.
    if (w.size() == 0 || !finite_word(w[0]) || w[0] == 0x80000000u) return false;
    const std::uint32_t first = w[0];
    for (std::size_t i = 1; i < w.size(); ++i)
        if (w[i] != first) return false;
    return true;
}

// Builds the CPU's f64 table for resampling in samples to out samples. An unknown code falls back
// to the Bilinear kernel, and the table is taken as present.
FilterCoeffsF64 f64_table(std::uint32_t out, std::uint32_t in, std::uint8_t filter) {
    const auto f = ops::vlm_resize::resample_filter_from_code(filter);
    const auto fk = ops::resize::float_resize::float_filter_kernel(f.value_or(ResampleFilter::Bilinear));
    return *ops::vlm_resize::precompute_coeffs_f64(out, in, fk.kernel, fk.support);
}

// Nearest, codes above 5 and zero-sized targets are not filtered resizes.
bool filtered_resize(const PipelineOp& op) {
    const auto* r = op.get_if<PipelineOp::Resize>();
    return r != nullptr && r->filter != FILTER_NEAREST && r->filter <= 5 && r->width != 0 && r->height != 0;
}

// The CPU runs tall "F" reductions vertical pass first; the replays model the other order.
bool cpu_vertical_first(std::uint32_t in_w, std::uint32_t in_h, std::uint32_t out_w, std::uint32_t out_h) {
    // The first clause keeps in_w * 100 within 32 bits. For example, 10x2000 to 5x500 qualifies
    // (2000 > 1000 and the width changes), while 10x2000 to 10x500 does not.
    return std::uint64_t{in_w} * 100 <= 0xffffffffu && out_h < in_h && std::uint64_t{in_h} > std::uint64_t{in_w} * 100 &&
           out_w != in_w;
}

using PassFn = std::optional<Words> (*)(std::span<const std::uint32_t>, std::uint32_t, std::uint32_t,
                                        const FilterCoeffsF64&, bool);

// Both passes of one filtered resize (an unchanged axis is a copy).
std::optional<Words> replay_resize(std::span<const std::uint32_t> words, std::uint32_t w, std::uint32_t h, std::uint32_t tw,
                                   std::uint32_t th, std::uint8_t filter, PassFn pass) {
    // Both the source and the target must stay within the replay bound.
    if (std::uint64_t{tw} * th > TYPED_REPLAY_MAX || std::uint64_t{w} * h > TYPED_REPLAY_MAX) return std::nullopt;
    // The passes read the source in place; only a result is a new vector.
    std::optional<Words> inter;
    std::span<const std::uint32_t> cur = words;
    // The horizontal pass runs first and yields tw x h; for 8x6 to 4x3 that is 4x6, which the
    // vertical pass then reads as 4 wide.
    if (tw != w) {
        const FilterCoeffsF64 hc = f64_table(tw, w, filter);
        inter = pass(cur, w, h, hc, true);
        if (!inter) return std::nullopt;
        cur = *inter;
    }
    if (th != h) {
        const FilterCoeffsF64 vc = f64_table(th, h, filter);
        // The vertical result is returned directly, and the intermediate is dropped.
        return pass(cur, tw, h, vc, false);
    }
    if (inter) return inter;
    // Neither axis changes, so no pass runs and the result is a copy of the source.
    return Words(words.begin(), words.end());
}

// Box halving sample rules: finite, not -0, non-zero magnitudes at least 2^-20, one sign.
template <typename Samples>
bool halving_samples_ok(const Samples& w) {
    // The first non-zero sample fixes the sign that every other sample must share.
    std::optional<bool> sign;
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::uint32_t s = w[i];
        if (s == 0x80000000u || !finite_word(s)) return false;
        if (s == 0) continue;
        if ((s & 0x7fffffffu) < 0x35800000u) return false;  // below 2^-20
        const bool neg = (s >> 31) != 0;
        if (!sign) sign = neg;
        if (*sign != neg) return false;
    }
    return true;
}

// Dyadic sample rules: powers of two (or +0), one sign; widens [e_min, e_max].
template <typename Samples>
bool dyadic_samples(const Samples& w, std::optional<bool>& sign, int& e_min, int& e_max, bool& any) {
    // sign, e_min, e_max and any carry over between calls, so the source and every PutData share
    // one sign and one exponent range.
    for (std::size_t i = 0; i < w.size(); ++i) {
        const std::uint32_t s = w[i];
        if (s == 0) continue;
        if (s == 0x80000000u || !power_of_two_word(s)) return false;
        const bool neg = (s >> 31) != 0;
        if (!sign) sign = neg;
        if (*sign != neg) return false;
        // The unbiased exponent: 0x40000000 gives 128 - 127 = 1.
        const int e = static_cast<int>((s >> 23) & 0xff) - 127;
        e_min = std::min(e_min, e);
        e_max = std::max(e_max, e);
        any = true;
    }
    return true;
}

// One resize with the size it starts from (w, h) and its target (tw, th).
struct SizedResize {
    std::uint8_t filter;
    std::uint32_t w, h, tw, th;
};

template <typename Samples>
bool dyadic_proof(TypedOps ops, const Samples& source, std::uint32_t w, std::uint32_t h) {
    std::optional<bool> sign;
    // Both start outside any float exponent, so the first sample sets them.
    int e_min = 1000, e_max = -1000;
    bool any = false;
    if (!dyadic_samples(source, sign, e_min, e_max, any)) return false;
    std::vector<SizedResize> resizes;
    for (const PipelineOp& op : ops) {
        if (auto data = put_data_words(op, w, h)) {
            if (!dyadic_samples(*data, sign, e_min, e_max, any)) return false;
            continue;
        }
        const auto* r = op.get_if<PipelineOp::Resize>();
        // Any op other than a data-bearing PutData or an in-range resize refuses the whole batch.
        if (r == nullptr || r->width == 0 || r->height == 0 || r->filter > 5) return false;
        // Enlarging the width while shrinking the height is refused.
        if (r->width > w && r->height < h) return false;
        resizes.push_back({r->filter, w, h, r->width, r->height});
        w = r->width;
        h = r->height;
    }
    const bool changes = std::any_of(resizes.begin(), resizes.end(),
                                     [](const SizedResize& r) { return r.w != r.tw || r.h != r.th; });
    // Needs at least one size change and one non-zero sample. For example, samples 2^-3 and 2^5
    // give e_min -3, e_max 5 and span 8.
    if (!changes || !any || e_min < -80 || e_max - e_min > 16) return false;
    const std::uint32_t span = static_cast<std::uint32_t>(e_max - e_min);
    // Per axis, the fixed-point table must equal the CPU's f64 table. Box then yields log2 of its
    // largest tap count, and any other filter must pass the dyadic check and yields 0 bits.
    auto axis = [](const SizedResize& r, bool horizontal, bool box) -> std::optional<std::uint32_t> {
        const std::uint32_t out = horizontal ? r.tw : r.th, in = horizontal ? r.w : r.h;
        const auto f = ops::vlm_resize::resample_filter_from_code(r.filter);
        if (!f) return std::nullopt;
        const auto fixed = gpu_resize_coefficients(out, in, *f);
        if (!gpu_resize_tables_equal(*fixed, f64_table(out, in, r.filter))) return std::nullopt;
        if (box) return gpu_resize_box_bit_count(*fixed);
        return gpu_resize_dyadic_filter_check(*fixed) ? std::optional<std::uint32_t>{0} : std::nullopt;
    };
    // A single resize may use any filter but Nearest; only Box adds bits. With span 8 and a Box
    // halving of both axes, 1 + 1 + 8 = 10 < 24 passes.
    if (resizes.size() == 1) {
        const SizedResize& r = resizes[0];
        if (r.filter == FILTER_NEAREST) return false;
        const bool box = r.filter == FILTER_BOX;
        const auto bx = axis(r, true, box), by = axis(r, false, box);
        if (!bx || !by) return false;
        return !box || *bx + *by + span < 24;
    }
    // A chain of resizes must be all Box, with the bits of every axis adding up.
    std::uint32_t total = 0;
    for (const SizedResize& r : resizes) {
        if (r.filter != FILTER_BOX) return false;
        const auto bx = axis(r, true, true), by = axis(r, false, true);
        if (!bx || !by) return false;
        // The cap at 1000 keeps the running sum from wrapping and still fails the final check.
        total = std::min<std::uint32_t>(total + *bx + *by, 1000);
    }
    return span + total < 24;
}

// Both replays of a batch of one filtered "F" resize that changes the size (the
// CPU neither fills a uniform source nor runs the passes the other way round):
// the conditions gpu_f_resize_f64_is_exact and the ordered proof share for it.
FResizeReplays one_f_resize_replays(TypedOps ops, const DynamicImage& source, const ModeName& mode, bool want_exact,
                                    bool want_ordered) {
    // Only one filtered "F" resize is covered; any other batch gets both replays false.
    if (!mode_is(mode, "F") || ops.size() != 1 || !filtered_resize(ops[0])) return {};
    const auto& r = ops[0].as<PipelineOp::Resize>();
    const std::uint32_t w = source.width(), h = source.height();
    const auto view = image_view(source);
    // A same-size resize is refused, since the CPU returns the source as it is.
    if (!view || w == 0 || h == 0 || (r.width == w && r.height == h)) return {};
    if (cpu_uniform(*view) || cpu_vertical_first(w, h, r.width, r.height)) return {};
    if (std::uint64_t{r.width} * r.height > TYPED_REPLAY_MAX || std::uint64_t{w} * h > TYPED_REPLAY_MAX) return {};
    // An axis that keeps its size gets an empty table.
    const FilterCoeffsF64 hc = r.width != w ? f64_table(r.width, w, r.filter) : FilterCoeffsF64{};
    const FilterCoeffsF64 vc = r.height != h ? f64_table(r.height, h, r.filter) : FilterCoeffsF64{};
    // The replays read words in the machine's order: the image's own bytes where
    // that is little-endian, a copy elsewhere.
    if constexpr (std::endian::native == std::endian::little)
        return replay_f_resize_bytes(*image_bytes(source), w, h, r.width, r.height, hc, vc, want_exact, want_ordered);
    // On other hosts the samples come as words, from the scope's copy when one is open.
    const auto words = image_words(source);
    return replay_f_resize(*words, w, h, r.width, r.height, hc, vc, want_exact, want_ordered);
}

}  // namespace

// For example, a fixed weight of 2097152 must equal exactly 0.5 in the f64 row.
bool gpu_resize_tables_equal(const FilterCoeffs& fixed, const FilterCoeffsF64& f64) {
    if (fixed.xmin != f64.xmin || fixed.tap_count != f64.tap_count) return false;
    const std::size_t n = fixed.xmin.size();
    if (fixed.weight_offset.size() != n || f64.rows.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t off = fixed.weight_offset[i], count = fixed.tap_count[i];
        // The count is compared with the space left after off, so off + count cannot overflow.
        if (off > fixed.weights.size() || count > fixed.weights.size() - off) return false;
        if (f64.rows[i].size() != count) return false;
        for (std::uint64_t k = 0; k < count; ++k)
            if (f64.rows[i][k] != static_cast<double>(fixed.weights[off + k]) * 0x1p-22) return false;
    }
    return true;
}

bool gpu_resize_dyadic_filter_check(const FilterCoeffs& c) {
    const std::size_t n = c.tap_count.size();
    if (c.weight_offset.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t off = c.weight_offset[i], count = c.tap_count[i];
        // Each row needs 1 or 2 taps, with weights between 0 and 2^22.
        if (count < 1 || count > 2) return false;
        if (off > c.weights.size() || count > c.weights.size() - off) return false;
        for (std::uint64_t k = 0; k < count; ++k)
            if (c.weights[off + k] < 0 || c.weights[off + k] > 4194304) return false;
    }
    return true;
}

// For example, rows of 4 taps of 1048576 mixed with rows of 2 taps of 2097152 give a largest count
// of 4 and a result of 2.
std::optional<std::uint32_t> gpu_resize_box_bit_count(const FilterCoeffs& c) {
    const std::size_t n = c.tap_count.size();
    if (c.weight_offset.size() != n) return std::nullopt;
    std::uint64_t largest = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t off = c.weight_offset[i], count = c.tap_count[i];
        // count & (count - 1) is zero only for powers of two.
        if (count < 1 || count > 64 || (count & (count - 1)) != 0) return std::nullopt;
        if (off > c.weights.size() || count > c.weights.size() - off) return std::nullopt;
        for (std::uint64_t k = 0; k < count; ++k)
            if (c.weights[off + k] != static_cast<std::int64_t>(4194304 / count)) return std::nullopt;
        largest = std::max(largest, count);
    }
    std::uint32_t bits = 0;
    // log2 of the largest count; an empty table leaves 0.
    while (largest > 1) {
        largest >>= 1;
        ++bits;
    }
    return bits;
}

// Replays the batch step by step: PutData replaces the samples, a same-size resize is skipped, and
// each changing resize is replayed pass by pass on the previous result.
bool gpu_f_resize_f64_is_exact(TypedOps ops, const DynamicImage& source, const ModeName& mode) {
    if (!mode_is(mode, "F") || ops.empty()) return false;
    auto words = image_words(source);
    std::uint32_t w = source.width(), h = source.height();
    if (!words || w == 0 || h == 0 || std::uint64_t{w} * h > TYPED_REPLAY_MAX) return false;
    Words owned;  // the current samples once a step has replaced the source's
    std::span<const std::uint32_t> cur = *words;
    bool filtered_change = false;
    for (const PipelineOp& op : ops) {
        if (auto data = put_data_words(op, w, h)) {
            owned = std::move(*data);
            cur = owned;
            continue;
        }
        if (!filtered_resize(op)) return false;  // other steps are not replayed: refuse
        const auto& r = op.as<PipelineOp::Resize>();
        if (r.width == w && r.height == h) continue;  // the CPU returns the source as it is
        // The CPU fills a uniform source and runs tall reductions in the other order;
        // the shader path models neither.
        if (cpu_uniform(cur) || cpu_vertical_first(w, h, r.width, r.height)) return false;
        // A replay that fails any sample refuses the batch; otherwise its words feed the next step
        // at the new size.
        auto next = replay_resize(cur, w, h, r.width, r.height, r.filter, gpu_f_resize_f64_pass_bits);
        if (!next) return false;
        owned = std::move(*next);
        cur = owned;
        w = r.width;
        h = r.height;
        filtered_change = true;
    }
    // A batch of only PutData or same-size resizes proves nothing.
    return filtered_change;
}

bool gpu_f_resize_f64_ordered_is_exact(TypedOps ops, const DynamicImage& source, const ModeName& mode) {
    // Only the ordered replay is requested.
    return one_f_resize_replays(ops, source, mode, false, true).ordered;
}

FResizeReplays gpu_f_resize_replays(TypedOps ops, const DynamicImage& source, const ModeName& mode) {
    // A single op gets both replays in one sweep; longer batches get only the exact replay, with
    // ordered false.
    if (ops.size() == 1) return one_f_resize_replays(ops, source, mode, true, true);
    return {gpu_f_resize_f64_is_exact(ops, source, mode), false};
}

bool gpu_i_resize_is_exact(TypedOps ops, const DynamicImage& source, const ModeName& mode) {
    if (!mode_is(mode, "I") || ops.size() != 1 || !filtered_resize(ops[0])) return false;
    const auto& r = ops[0].as<PipelineOp::Resize>();
    const std::uint32_t w = source.width(), h = source.height();
    auto words = image_words(source);
    if (!words || w == 0 || h == 0 || (r.width == w && r.height == h)) return false;
    if (std::uint64_t{r.width} * r.height > TYPED_REPLAY_MAX || std::uint64_t{w} * h > TYPED_REPLAY_MAX)
        return false;
    // The CPU runs both passes even where an axis keeps its size, so that pass is
    // replayed too and must give back its input (the shader copies it).
    const FilterCoeffsF64 hc = f64_table(r.width, w, r.filter);
    // The horizontal pass is always replayed; when the width is kept, it must give back its input
    // word for word.
    auto inter = gpu_i_resize_f64_pass_bits(*words, w, h, hc, true);
    if (!inter || (r.width == w && *inter != *words)) return false;
    const FilterCoeffsF64 vc = f64_table(r.height, h, r.filter);
    // The vertical pass reads the intermediate as r.width wide and h tall.
    auto out = gpu_i_resize_f64_pass_bits(*inter, r.width, h, vc, false);
    return out && (r.height != h || *out == *inter);
}

TypedPathFlags typed_structural_flags(TypedOps ops, const DynamicImage& source, const ModeName& mode) {
    TypedPathFlags f;
    const std::uint32_t sw = source.width(), sh = source.height();
    // Only an "F" source readable as 4-byte samples is scanned; anything else keeps every flag
    // false.
    const auto words = mode_is(mode, "F") ? image_view(source) : std::nullopt;
    if (words && !ops.empty()) {
        // Constant source.
        const bool all_filtered = std::all_of(ops.begin(), ops.end(), [](const PipelineOp& op) {
            const auto* r = op.get_if<PipelineOp::Resize>();
            return r != nullptr && r->filter != FILTER_NEAREST;
        });
        // A lone filtered Pad also counts for a constant source.
        const auto* pad = ops.size() == 1 ? ops[0].get_if<PipelineOp::Pad>() : nullptr;
        // f_constant_bits records the fill word, the first sample.
        if ((all_filtered || (pad != nullptr && pad->filter != FILTER_NEAREST)) && cpu_uniform(*words)) {
            f.f_constant = true;
            f.f_constant_bits = (*words)[0];
        }
        // Box upscale chain.
        if (sw != 0 && sh != 0) {
            // PutData at the current size is skipped; every other op must be a Box resize that
            // shrinks neither axis, so a same-size Box resize passes as well.
            std::uint32_t w = sw, h = sh;
            bool ok = true;
            for (const PipelineOp& op : ops) {
                if (put_data_words(op, w, h)) continue;
                const auto* r = op.get_if<PipelineOp::Resize>();
                if (r == nullptr || r->filter != FILTER_BOX || r->width == 0 || r->height == 0 || r->width < w ||
                    r->height < h) {
                    ok = false;
                    break;
                }
                w = r->width;
                h = r->height;
            }
            f.f_box_upscale = ok;
        }
        // Same-size chain.
        if (sw != 0 && sh != 0) {
            // resizes counts every op that is not a data-bearing PutData, so exactly one other op
            // is allowed, and it must be a resize to the source size with any filter.
            int resizes = 0;
            bool ok = true;
            for (const PipelineOp& op : ops) {
                if (put_data_words(op, sw, sh)) continue;
                const auto* r = op.get_if<PipelineOp::Resize>();
                if (r == nullptr || r->width != sw || r->height != sh) ok = false;
                ++resizes;
            }
            f.f_same_size = ok && resizes == 1;
        }
        // Box halving: the ops first (one exact 2:1 Box Resize), then the samples
        // (a scan of the whole image, made only for such a batch).
        std::uint32_t w = sw, h = sh;
        int halvings = 0;
        bool ok = true;
        bool data_ok = true;
        for (const PipelineOp& op : ops) {
            if (auto data = put_data_words(op, w, h)) {
                data_ok = data_ok && halving_samples_ok(*data);
                continue;
            }
            const auto* r = op.get_if<PipelineOp::Resize>();
            // From 8x6, targets 4x3, 4x6 and 8x3 halve; 4x4 does not.
            const bool halves =
                r != nullptr && r->filter == FILTER_BOX && r->width != 0 && r->height != 0 &&
                ((std::uint64_t{r->width} * 2 == w && (std::uint64_t{r->height} * 2 == h || r->height == h)) ||
                 (r->width == w && std::uint64_t{r->height} * 2 == h));
            // A second halving refuses the batch.
            if (!halves || ++halvings > 1) {
                ok = false;
                break;
            }
            w = r->width;
            h = r->height;
        }
        // The scan of the source runs last and only when the op checks passed.
        f.f_box_halving = ok && data_ok && halvings == 1 && halving_samples_ok(*words);
    }
    return f;
}

bool gpu_f_resize_integer_domain_is_exact(TypedOps ops, const DynamicImage& source, const ModeName& mode) {
    const auto words = mode_is(mode, "F") ? image_view(source) : std::nullopt;
    if (!words || ops.empty()) return false;
    // The integer-domain proof is tried first, and the dyadic proof is the fallback.
    return gpu_f_resize_integer_is_exact(ops, source, mode) ||
           dyadic_proof(ops, *words, source.width(), source.height());
}

// Pushes this scope onto the thread's stack; scopes must nest, and are destroyed in reverse order
// of creation.
TypedSamplesScope::TypedSamplesScope(const DynamicImage& image) : image_(&image), prev_(scope_top) {
    scope_top = this;
}

// Restores the previous top, so an inner scope must end before an outer one.
TypedSamplesScope::~TypedSamplesScope() { scope_top = prev_; }

const Words* TypedSamplesScope::words_of(const DynamicImage& image) {
    // Requests for other images go on to outer scopes.
    if (&image != image_) return prev_ != nullptr ? prev_->words_of(image) : nullptr;
    // Only the first request reads the image; a failed read is remembered too and not retried.
    if (!made_) {
        made_ = true;
        if (const auto bytes = image_bytes(image)) {
            words_ = bytes_to_words(*bytes);
            ok_ = true;
        }
    }
    return ok_ ? &words_ : nullptr;
}

TypedPathFlags select_typed_path_flags(TypedOps ops, const DynamicImage& source, const ModeName& mode) {
    const TypedSamplesScope words(source);  // read the samples once for every proof below
    TypedPathFlags f = typed_structural_flags(ops, source, mode);
    f.f_integer_exact = gpu_f_resize_integer_domain_is_exact(ops, source, mode);
    // Replayed paths.
    const bool one_letter = mode && mode->size() == 1;
    const FResizeReplays replays = gpu_f_resize_replays(ops, source, mode);  // both F replays in one sweep
    // An exact proof wins and ends the selection, so the "I" and ordered proofs are not consulted.
    if (replays.exact || gpu_luma16_resize_f64_is_exact(ops, source, mode)) {
        f.f64_exact = true;
        return f;
    }
    const bool i_proof = gpu_i_resize_is_exact(ops, source, mode);
    const bool ordered_refused = !one_letter || !replays.ordered;
    // With an "I" proof or no usable ordered replay, f64_exact just takes the "I" result.
    if (i_proof || ordered_refused) {
        f.f64_exact = i_proof;
    } else {
        // The ordered path is chosen only when no structural or integer flag already holds.
        f.f64_ordered =
            !(f.f_constant || f.f_box_upscale || f.f_box_halving || f.f_integer_exact || f.f_same_size);
    }
    return f;
}

}  // namespace vellum::compute::pool_gpu
