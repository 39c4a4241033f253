/*
 * Runs a batch of pipeline operations over an image on the CPU, step by step. At each position the
 * batch takes the first matching rule: a run of drawing operations, a Multiply followed by a
 * Screen on the same operand, a composed lookup table over the remaining point operations, a run
 * of pixel writes, or else one kernel call. Each step replaces the current image with its result,
 * advances the tracked mode over the operations it covered, accounts the host buffers, and begins
 * and finishes one telemetry record per operation. same_operand and point_table are the helpers
 * these rules use to decide whether they apply.
 */
#include "vellum/compute/pool_cpu.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>

#include "vellum/compute/parallel.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/ops/imageops_kernels.hpp"
#include "vellum/ops/pixel_ops.hpp"

namespace vellum::compute::pool_cpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

// Drawing operations are recognised by their key prefix alone.
bool is_draw(const PipelineOp& op) { return op.key().starts_with("Draw"); }

// Divides the byte count by the bytes per sample; for example 300 bytes at 1 byte per sample give
// 300 samples.
std::uint64_t sample_count(const DynamicImage& img) { return img.as_bytes().size() / img.bytes_per_sample(); }

// Bands of the four 8-bit layouts, 0 for any other layout.
std::uint32_t eight_bit_bands(DynamicTag t) {
    switch (t) {
        case DynamicTag::ImageLuma8: return 1;
        case DynamicTag::ImageLumaA8: return 2;
        case DynamicTag::ImageRgb8: return 3;
        case DynamicTag::ImageRgba8: return 4;
        default: return 0;
    }
}

// Only called after eight_bit_bands found one of the four 8-bit layouts, so the default stands for
// Rgba8 alone.
std::string_view eight_bit_mode(DynamicTag t) {
    switch (t) {
        case DynamicTag::ImageLuma8: return "L";
        case DynamicTag::ImageLumaA8: return "LA";
        case DynamicTag::ImageRgb8: return "RGB";
        default: return "RGBA";
    }
}

// The state of one batch: the current image (borrowed input, then owned results),
// the tracked mode and the resource record.
class Batch {
public:
    // A non-empty input counts as one live host buffer of its size.
    Batch(const DynamicImage& input, const ModeText& mode) : input_(input), caller_mode_(mode), tracked_(mode) {
        const std::uint64_t bytes = input.as_bytes().size();
        resource_.host_buffer_count = bytes > 0 ? 1 : 0;
        resource_.host_buffer_bytes = resource_.peak_live_host_bytes = bytes;
    }

    const DynamicImage& current() const { return owned_ ? *owned_ : input_; }

    // A step produced `result` for ops[first, first + count).
    void advance(DynamicImage result, OpSpan ops, std::size_t first, std::size_t count) {
        // The accounting reads cur before owned_ is replaced, because cur may refer to owned_
        // itself and the move would invalidate it.
        const DynamicImage& cur = current();
        account_host_buffer_boundary(resource_, cur.tag(), sample_count(cur), result.tag(), sample_count(result));
        owned_ = std::move(result);
        for (std::size_t k = first; k < first + count; ++k) tracked_ = pool_simd::simd_mode_after_op(ops[k], tracked_);
    }

    VlmResult<DynamicImage> run(OpSpan ops) {
        std::size_t i = 0;
        // Each step covers at least one operation, so the loop always moves on. An error ends the
        // batch before the resource telemetry is stored.
        while (i < ops.size()) {
            auto step = run_step(ops, i);
            if (!step) return std::unexpected(std::move(step).error());
            i += *step;
        }
        store_pipeline_resource_telemetry(resource_);
        if (owned_) return std::move(*owned_);
        // Reached only when no step produced an image, as with an empty list of operations; the
        // borrowed input is then cloned.
        return input_.clone();
    }

private:
    // Runs the step at position i; returns how many operations it covered.
    VlmResult<std::size_t> run_step(OpSpan ops, std::size_t i) {
        // With the drawing executor attached a lone drawing operation goes through it too.
        if (is_draw(ops[i]) && (registry::draw_batch_executor() || (i + 1 < ops.size() && is_draw(ops[i + 1]))))
            return draw_run(ops, i);
        // There are three outcomes: an error is returned, true means both operations ran, and
        // false falls through to the next rule.
        if (auto fused = try_fused_multiply_screen(ops, i); !fused || *fused) {
            if (!fused) return std::unexpected(std::move(fused).error());
            return std::size_t{2};
        }
        // An error or a count of covered operations ends the step; a count of 0 falls through to
        // the next rule.
        if (auto composed = try_composed_table(ops, i); !composed || *composed > 0) return composed;
        if (is_put_pixel(ops[i]) && i + 1 < ops.size() && is_put_pixel(ops[i + 1])) return put_pixel_run(ops, i);
        return single(ops, i);
    }

    static bool is_put_pixel(const PipelineOp& op) { return op.kind() == pipeline::OpKind::PutPixel; }

    // A run of pixel writes: the first makes one copy of the current image, the
    // others write into that copy, which nothing else can see yet. The same pixels
    // and records as one kernel call per write, without a copy per write.
    VlmResult<std::size_t> put_pixel_run(OpSpan ops, std::size_t i) {
        // The first write runs as a normal single step, so owned_ then holds a fresh result that
        // the later writes may change in place.
        if (auto first = single(ops, i); !first) return first;
        std::size_t j = i + 1;
        for (; j < ops.size() && is_put_pixel(ops[j]); ++j) {
            begin_pipeline_operation_telemetry(ops[j].key());
            auto written = ops::pixel_ops::put_pixel_record_in_place(*owned_, ops[j].as<PipelineOp::PutPixel>());
            finish_records(1);
            // The record for this write is finished before the error is checked, so begin and
            // finish calls stay paired.
            if (!written) return std::unexpected(std::move(written).error());
            const std::uint64_t n = sample_count(*owned_);
            account_host_buffer_boundary(resource_, owned_->tag(), n, owned_->tag(), n);
        }
        return j - i;
    }

    VlmResult<std::size_t> draw_run(OpSpan ops, std::size_t i) {
        // Collects the longest run of consecutive drawing operations from i onward.
        std::size_t j = i;
        while (j < ops.size() && is_draw(ops[j])) ++j;
        const OpSpan run = ops.subspan(i, j - i);
        for (const PipelineOp& op : run) begin_pipeline_operation_telemetry(op.key());
        VlmResult<DynamicImage> out = draw_with_executor(run);
        finish_records(run.size());
        if (!out) return std::unexpected(std::move(out).error());
        advance(std::move(*out), ops, i, run.size());
        return run.size();
    }

    // The drawing subsystem's batch executor when it is attached; otherwise the run's
    // kernels one after another (the same pixels, one intermediate per operation).
    VlmResult<DynamicImage> draw_with_executor(OpSpan run) {
        if (const auto exec = registry::draw_batch_executor()) return exec(current(), run, tracked_);
        std::optional<DynamicImage> canvas;
        ModeText mode = tracked_;
        for (const PipelineOp& op : run) {
            // The first operation reads the current image; each later one reads the previous
            // operation's output.
            auto out = registry::execute_cpu(op, canvas ? *canvas : current(), mode);
            if (!out) return out;
            canvas = std::move(*out);
            mode = pool_simd::simd_mode_after_op(op, mode);
        }
        // The run always has at least one operation, so canvas is set by this point.
        return std::move(*canvas);
    }

    void finish_records(std::size_t n) {
        // Each operation gets one "cpu" path record and one finish, matching its begin call.
        for (std::size_t k = 0; k < n; ++k) {
            record_pipeline_operation_path("cpu");
            finish_pipeline_operation_telemetry();
        }
    }

    // Returns true when the fused pass ran, false when the rule does not apply.
    VlmResult<bool> try_fused_multiply_screen(OpSpan ops, std::size_t i) {
        // The rule is skipped when either the caller's mode or the tracked mode is set, or when no
        // Screen can follow.
        if (caller_mode_ || tracked_ || i + 1 >= ops.size()) return false;
        const auto* mul = ops[i].get_if<PipelineOp::Multiply>();
        const auto* scr = ops[i + 1].get_if<PipelineOp::Screen>();
        if (!mul || !scr || !same_operand(mul->other, scr->other)) return false;
        auto operand_px = operand_pixels(*mul->other);
        if (!operand_px) return std::unexpected(std::move(operand_px).error());
        const DynamicImage* operand = operand_px->get();
        const DynamicImage& cur = current();
        const std::uint32_t bands = eight_bit_bands(cur.tag());
        // Only applies when both images use the same 8-bit layout and have the same dimensions.
        if (bands == 0 || operand->tag() != cur.tag() || operand->dimensions() != cur.dimensions()) return false;

        const std::span<const std::uint8_t> a = cur.as_bytes();
        const std::span<const std::uint8_t> b = operand->as_bytes();
        std::vector<std::uint8_t> out(a.size());
        // One row is bands × width bytes; for Rgb8 at width 100 that is 300 bytes. A zero-width
        // image skips the loop.
        const std::size_t row = std::size_t{bands} * cur.width();
        if (row > 0) {
            const std::size_t rows = out.size() / row;
            parallel::parallel_for(0, rows, [&](std::size_t r0, std::size_t r1) {
                for (std::size_t k = r0 * row; k < r1 * row; ++k) out[k] = fused_multiply_screen(a[k], b[k]);
            });
        }
        std::uint64_t need = 0;
        // Checks that width × height × bands fits in 64 bits and that the output holds at least
        // that many bytes before wrapping it.
        if (__builtin_mul_overflow(std::uint64_t{cur.width()} * cur.height(), std::uint64_t{bands}, &need) ||
            out.size() < need)
            return std::unexpected(VlmError::internal_error("fused Chops buffer shape mismatch"));
        auto wrapped = wrap_8bit(cur.tag(), cur.width(), cur.height(), std::move(out));
        DynamicImage result = image::preserve_mode(cur.tag(), std::move(wrapped));

        begin_pipeline_operation_telemetry(ops[i].key());
        begin_pipeline_operation_telemetry(ops[i + 1].key());
        finish_records(2);
        // Both operations count as fused; the addition saturates instead of wrapping.
        resource_.fused_operation_count = sat_add(resource_.fused_operation_count, 2);
        advance(std::move(result), ops, i, 2);
        return true;
    }

    // The operand as materialize_for_ops gives it, shared instead of copied when no
    // palette expansion or scalar-storage check is involved.
    static VlmResult<std::shared_ptr<const DynamicImage>> operand_pixels(const image::Image& other) {
        using image::Image;
        const auto* p = other.get_if<Image::Pipeline>();
        const auto em = other.explicit_mode();
        const bool plain = !other.holds<Image::Indexed>() && !(p && em && *em == "P") &&
                           !(em && (*em == "I" || *em == "F")) && !other.holds<Image::Source>();
        if (plain) return other.materialized_shared();
        auto owned = image::materialize_for_ops(other);
        if (!owned) return std::unexpected(std::move(owned).error());
        return std::make_shared<const DynamicImage>(std::move(*owned));
    }

    static DynamicImage wrap_8bit(DynamicTag tag, std::uint32_t w, std::uint32_t h, std::vector<std::uint8_t> bytes) {
        using namespace raster::dynamic;
        switch (tag) {
            // from_raw is dereferenced without a check; the caller has already checked the byte
            // count.
            case DynamicTag::ImageLuma8: return *ImageLuma8::from_raw(w, h, std::move(bytes));
            case DynamicTag::ImageLumaA8: return *ImageLumaA8::from_raw(w, h, std::move(bytes));
            case DynamicTag::ImageRgb8: return *ImageRgb8::from_raw(w, h, std::move(bytes));
            default: return *ImageRgba8::from_raw(w, h, std::move(bytes));
        }
    }

    // Returns the number of operations covered, 0 when the rule does not apply.
    VlmResult<std::size_t> try_composed_table(OpSpan ops, std::size_t i) {
        const DynamicImage& cur = current();
        const std::uint32_t bands = eight_bit_bands(cur.tag());
        if (bands == 0) return std::size_t{0};
        // A tracked mode is accepted only if it names the layout itself, for example "RGB" for
        // Rgb8.
        if (tracked_ && *tracked_ != eight_bit_mode(cur.tag())) return std::size_t{0};

        std::vector<std::uint8_t> table(std::size_t{bands} * 256);
        std::size_t covered = 0;
        std::size_t inverts = 0;
        while (i + inverts < ops.size() && ops[i + inverts].kind() == OpKind::Invert) ++inverts;
        if (inverts >= 2) {
            covered = inverts;
            for (std::size_t k = 0; k < table.size(); ++k) {
                const auto v = static_cast<std::uint8_t>(k & 255);
                table[k] = inverts % 2 == 0 ? v : static_cast<std::uint8_t>(255 - v);
            }
        } else {
            // Otherwise the rule tries to cover every remaining operation, at least two. If any of
            // them has no table, the whole rule is skipped.
            if (ops.size() - i < 2) return std::size_t{0};
            for (std::size_t k = 0; k < table.size(); ++k) table[k] = static_cast<std::uint8_t>(k & 255);
            for (std::size_t j = i; j < ops.size(); ++j) {
                for (std::uint32_t band = 0; band < bands; ++band) {
                    const auto t = point_table(ops[j], band, bands);
                    if (!t) return std::size_t{0};
                    std::uint8_t* block = table.data() + std::size_t{band} * 256;
                    // Applying each new table to the previous result composes them in order: after
                    // A then B, value v maps to B[A[v]].
                    for (std::size_t v = 0; v < 256; ++v) block[v] = (*t)[block[v]];
                }
            }
            covered = ops.size() - i;
        }

        bool identity = true;
        // An identity table, such as from two inverts, is replaced by a clone with no kernel call.
        for (std::size_t k = 0; k < table.size() && identity; ++k) identity = table[k] == (k & 255);
        for (std::size_t k = 0; k < covered; ++k) begin_pipeline_operation_telemetry(ops[i + k].key());
        VlmResult<DynamicImage> out = identity ? VlmResult<DynamicImage>(cur.clone())
                                               : registry::execute_cpu(eval_op(std::move(table)), cur, tracked_);
        finish_records(covered);
        if (!out) return std::unexpected(std::move(out).error());
        resource_.fused_operation_count = sat_add(resource_.fused_operation_count, covered);
        advance(std::move(*out), ops, i, covered);
        return covered;
    }

    static PipelineOp eval_op(std::vector<std::uint8_t> table) {
        PipelineOp::Eval e;
        e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(table));
        return PipelineOp(std::move(e));
    }

    // Runs one operation through the CPU kernel registry against the current image and tracked
    // mode.
    VlmResult<std::size_t> single(OpSpan ops, std::size_t i) {
        begin_pipeline_operation_telemetry(ops[i].key());
        auto out = registry::execute_cpu(ops[i], current(), tracked_);
        finish_records(1);
        if (!out) return std::unexpected(std::move(out).error());
        advance(std::move(*out), ops, i, 1);
        return std::size_t{1};
    }

    const DynamicImage& input_;
    // The caller's mode as given. Unlike tracked_, it does not change as operations run.
    const ModeText caller_mode_;
    ModeText tracked_;
    // Empty until the first step produces an image.
    std::optional<DynamicImage> owned_;
    ResourceTelemetry resource_;
};

}  // namespace

bool same_operand(const pipeline::ImageRef& a, const pipeline::ImageRef& b) {
    // Empty handles never match; the same handle always does.
    if (!a || !b) return false;
    if (a == b) return true;
    using image::Image;
    if (a->state().index() != b->state().index()) return false;
    // Once the state kinds are equal, b holds the same alternative, so its get_if result is
    // non-null.
    if (const auto* ma = a->get_if<Image::Materialized>())
        return ma->pixels == b->get_if<Image::Materialized>()->pixels;
    if (const auto* sa = a->get_if<Image::Source>()) return sa->source == b->get_if<Image::Source>()->source;
    if (const auto* pa = a->get_if<Image::Pipeline>()) return pa->result == b->get_if<Image::Pipeline>()->result;
    return false;  // an Indexed image owns its bytes: only the same handle is the same
}

// Returns one band's 256-entry table for a point operation, or nullopt when the operation cannot
// be written as a table.
std::optional<std::vector<std::uint8_t>> point_table(const PipelineOp& op, std::uint32_t band, std::uint32_t bands) {
    // Posterize and Solarize work on the RGB form, which gives alpha back as 255:
    // a table over the alpha band would not give the kernels' bytes.
    const bool alpha = bands == 2 || bands == 4;
    if (alpha && (op.kind() == OpKind::Posterize || op.kind() == OpKind::Solarize)) return std::nullopt;
    // The operations' own table builders: the backend composes, it does not redefine.
    namespace tone = ops::imageops_kernels;
    auto copy = [](const tone::PointTable& t) { return std::vector<std::uint8_t>(t.begin(), t.end()); };
    switch (op.kind()) {
        case OpKind::Invert: return copy(tone::invert_table());
        case OpKind::Posterize: {
            const std::uint8_t bits = op.as<PipelineOp::Posterize>().bits;
            // A bit count above 8 gets no table.
            if (bits > 8) return std::nullopt;
            return copy(tone::posterize_table(bits));
        }
        case OpKind::Solarize: return copy(tone::solarize_table(op.as<PipelineOp::Solarize>().threshold));
        case OpKind::Eval: {
            const auto& table = op.as<PipelineOp::Eval>().table;
            // An Eval table must hold 256 entries per band. Band 2 of Rgb8 takes entries 512 to
            // 767.
            if (!table || table->size() != std::size_t{bands} * 256) return std::nullopt;
            const auto first = table->begin() + static_cast<std::ptrdiff_t>(std::size_t{band} * 256);
            return std::vector<std::uint8_t>(first, first + 256);
        }
        default: return std::nullopt;
    }
}

VlmResult<bool> CpuPool::supports(const PipelineOp& op) const { return registry::cpu_supports(op); }

// Each call builds its own Batch, so no step state survives between calls.
VlmResult<DynamicImage> CpuPool::execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const {
    Batch batch(image, mode);
    return batch.run(ops);
}

}  // namespace vellum::compute::pool_cpu
