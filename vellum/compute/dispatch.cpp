#include "vellum/compute/dispatch.hpp"

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <utility>

#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/pool_simd/admission.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/pixel_check.hpp"
#include "vellum/ops/drawn_maps.hpp"

namespace vellum::compute {

using pipeline::OpKind;

namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t elapsed_ns(Clock::time_point from, Clock::time_point to) {
    if (to < from) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
    if (ns < 0) return 0;
    return static_cast<std::uint64_t>(ns);
}

// Validation of a plan's backend for every operation (locked plans, and the CPU
// plan that no backend of the walk took).
VlmResult<void> validate(Backend backend, OpSpan ops) {
    for (const PipelineOp& op : ops) {
        switch (backend) {
            case Backend::Gpu: {
                auto g = backend_impl(Backend::Gpu).supports(op);
                if (!g) return std::unexpected(std::move(g).error());
                if (*g) break;
                auto c = registry::cpu_supports(op);
                if (!c) return std::unexpected(std::move(c).error());
                if (*c || op.kind() == OpKind::Filter3x3 || op.kind() == OpKind::Filter5x5) break;
                record_pipeline_operation_unsupported(op.key());
                return std::unexpected(VlmError::not_implemented_error(refusal_message(Backend::Gpu, op.key())));
            }
            case Backend::Simd: {
                auto s = backend_impl(Backend::Simd).supports(op);
                if (!s) return std::unexpected(std::move(s).error());
                if (*s) break;
                record_pipeline_operation_unsupported(op.key());
                return std::unexpected(VlmError::not_implemented_error(refusal_message(Backend::Simd, op.key())));
            }
            case Backend::Cpu: {
                auto c = backend_impl(Backend::Cpu).supports(op);
                if (!c) return std::unexpected(std::move(c).error());
                if (*c) break;
                return std::unexpected(VlmError::value_error("CPU: no native impl for " + std::string(op.key())));
            }
        }
    }
    return {};
}

// The spread and noise effects draw from the process-wide generator when they
// run. Admitting a later operation can evaluate its operand image, which may
// draw too; were that done before such an effect ran, the two would take each
// other's stretch of the sequence, unlike the CPU, which runs them in order.
bool draws_from_process_rng(const PipelineOp& op) {
    return op.kind() == OpKind::EffectSpread || op.kind() == OpKind::EffectNoise;
}

bool is_simd_refusal(const VlmError& e) {
    return e.kind() == VlmError::Kind::NotImplementedError && e.text() && e.text()->starts_with("SIMD ");
}

struct HybridResult {
    DynamicImage image;
    Backend last_backend = Backend::Cpu;
    std::optional<std::string> reason;
    std::optional<ResourceTelemetry> resource;
};

// Runs the whole batch on the CPU after a SIMD run failed on an operation it had
// admitted: the failure names no error of the image, only a limit of the SIMD path.
// The random maps the segments before the failure drew are in `drawn`: the CPU
// run takes them instead of drawing again, so the generator moves on as far as
// in a CPU-only run and the noise and spread are the ones that run would draw.
VlmResult<HybridResult> rerun_on_cpu(OpSpan ops, const DynamicImage& source, const ModeText& mode,
                                     vellum::ops::effects::DrawnMaps& drawn) {
    const vellum::ops::effects::ReuseDrawnMaps reuse(drawn);
    auto named = pool_simd::first_unsupported_simd_op(source, ops, mode);
    if (!named) return std::unexpected(std::move(named).error());
    std::string reason = *named ? simd_host_control_reason(ops[**named]) : std::string(SIMD_RUNTIME_BOUNDARY_REASON);
    if (telemetry_enabled()) {
        // The account describes the run that produced the result.
        reset_pipeline_operation_telemetry();
        take_pipeline_resource_telemetry();
    }
    auto out = backend_impl(Backend::Cpu).execute_batch(ops, source, mode);
    if (!out) return std::unexpected(std::move(out).error());
    return HybridResult{std::move(*out), Backend::Cpu, std::move(reason), take_pipeline_resource_telemetry()};
}

VlmResult<HybridResult> hybrid_walk(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    const BackendImpl& simd = backend_impl(Backend::Simd);
    const BackendImpl& cpu = backend_impl(Backend::Cpu);
    const DynamicImage* current = &source;
    std::optional<DynamicImage> owned;
    ModeText tracked = pool_simd::simd_initial_mode(source.tag(), ops, mode);
    std::optional<std::string> reason;
    std::optional<Backend> previous;
    std::optional<ResourceTelemetry> accumulated;
    Backend last = Backend::Cpu;
    // The maps drawn by segments that others follow (the last one's are never
    // needed again).
    vellum::ops::effects::DrawnMaps drawn;

    std::size_t i = 0;
    while (i < ops.size()) {
        auto first = simd.supports_for_image(ops[i], *current, tracked);
        if (!first) return std::unexpected(std::move(first).error());
        const Backend seg = *first ? Backend::Simd : Backend::Cpu;
        if (seg == Backend::Cpu && !reason) reason = simd_host_control_reason(ops[i]);
        std::size_t j = i + 1;
        std::optional<pool_simd::DrawingAdmission> drawings;  // looked up once for the segment's drawings
        // A run of transposes stays in one vector segment, where the executor
        // folds it into one transpose: admission of a transpose depends only on
        // the storage layout and the mode, which a transpose keeps.
        auto transposes = [&](std::size_t k) {
            return seg == Backend::Simd && ops[k - 1].kind() == OpKind::Transpose && ops[k].kind() == OpKind::Transpose;
        };
        while (j < ops.size()) {
            // A drawing after an admitted one of its kind needs only its own layout
            // rule (its coordinates) on the unchanged storage and mode (a drawing
            // keeps the size and mode and draws nothing at random).
            if (seg == Backend::Simd && pool_simd::simd_same_drawing_kind(ops[j], ops[j - 1])) {
                if (!drawings) drawings.emplace(*current, tracked);
                if (!drawings->admits(ops[j])) break;
                ++j;
                continue;
            }
            if (!(keeps_size_and_mode(ops[j - 1]) || transposes(j)) || draws_from_process_rng(ops[j - 1])) break;
            auto s = simd.supports_for_image(ops[j], *current, tracked);
            if (!s) return std::unexpected(std::move(s).error());
            if (seg == Backend::Simd) {
                if (!*s) break;
            } else {
                if (*s) break;
                auto c = cpu.supports(ops[j]);
                if (!c) return std::unexpected(std::move(c).error());
                if (!*c) break;
            }
            ++j;
        }
        if (previous && *previous != seg) record_pipeline_operation_handoff();

        const OpSpan segment = ops.subspan(i, j - i);
        auto out = [&] {
            std::optional<vellum::ops::effects::KeepDrawnMaps> keep;
            if (j < ops.size()) keep.emplace(drawn);
            if (seg == Backend::Simd)
                if (const auto* pool = dynamic_cast<const pool_simd::SimdPool*>(&simd))
                    return pool->execute_admitted(segment, *current, tracked);
            return (seg == Backend::Simd ? simd : cpu).execute_batch(segment, *current, tracked);
        }();
        if (!out) {
            if (seg == Backend::Simd && is_simd_refusal(out.error())) return rerun_on_cpu(ops, source, mode, drawn);
            return std::unexpected(std::move(out).error());
        }
        // The next segment reads this one's pixels by their size and layout.
        // (The last one's result is checked as the batch's by the caller.)
        if (j < ops.size()) {
            if (auto ok = image::check_batch_result(segment, *current, tracked, *out,
                                                    std::string(upper_name(seg)) + " batch segment result");
                !ok)
                return std::unexpected(std::move(ok).error());
        }
        if (auto r = take_pipeline_resource_telemetry()) {
            if (accumulated)
                accumulated->merge(*r);
            else
                accumulated = *r;
        }
        owned = std::move(*out);
        current = &*owned;
        if (j < ops.size())  // the next segment's mode
            for (const PipelineOp& op : segment)
                if (!pool_simd::simd_op_keeps_mode(op, tracked)) tracked = pool_simd::simd_mode_after_op(op, tracked);
        previous = seg;
        last = seg;
        i = j;
    }
    return HybridResult{std::move(*owned), last, std::move(reason), accumulated};
}

// Every backend's result passes here before it is handed on: its buffer must
// hold what its size and layout say, and its size and layout must be those the
// operations predict for the source (where they can be predicted), or the result
// is an internal error rather than pixels that readers would index past their end.
VlmResult<DynamicImage> checked_result(VlmResult<DynamicImage> out, Backend backend, OpSpan ops,
                                       const DynamicImage& source, const ModeText& mode) {
    if (!out) return out;
    const std::string origin = std::string(upper_name(backend)) + " batch result";
    if (auto ok = image::check_batch_result(ops, source, mode, *out, origin); !ok)
        return std::unexpected(std::move(ok).error());
    return out;
}

}  // namespace

std::string simd_host_control_reason(const PipelineOp& op) {
    return "exact host semantic control: SIMD image-layout guard for " + std::string(op.key());
}

bool keeps_size_and_mode(const PipelineOp& op) {
    switch (op.kind()) {
        case OpKind::Resize:
        case OpKind::Crop:
        case OpKind::Rotate:
        case OpKind::Transpose:
        case OpKind::Thumbnail:
        case OpKind::Reduce:
        case OpKind::Convert:
        case OpKind::Grayscale:
        case OpKind::Colorize:
        case OpKind::Contain:
        case OpKind::Cover:
        case OpKind::Fit:
        case OpKind::Pad:
        case OpKind::Scale:
        case OpKind::Expand:
        case OpKind::CropBorder:
        case OpKind::Constant:
        case OpKind::Merge:
        case OpKind::CompositeModule:
        case OpKind::EffectNoise:
        case OpKind::Color3DLut:
        case OpKind::Transform:
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData:
        case OpKind::ExtractBand:
        case OpKind::Root: return false;
        default: return true;
    }
}

VlmResult<ExecutionPlan> prepare_execution(OpSpan ops, std::optional<Backend> lock) {
    const bool timed = telemetry_enabled();
    const Clock::time_point route_start = timed ? Clock::now() : Clock::time_point{};
    ExecutionPlan plan;
    plan.lock = lock;
    bool chosen = false;

    if (lock) {
        plan.backend = *lock;
    } else {
        std::vector<Backend> active;
        {
            auto guard = active_lock();
            if (!guard) return std::unexpected(std::move(guard).error());
            active = guard->members();
        }
        auto is_active = [&](Backend b) { return std::find(active.begin(), active.end(), b) != active.end(); };
        for (const BackendImpl* impl : backends()) {
            const Backend b = impl->name();
            if (!is_active(b)) continue;
            if (ops.empty()) {
                plan.backend = b;
                chosen = true;
                break;
            }
            std::size_t accepted = 0;
            bool refused = false;
            for (const PipelineOp& op : ops) {
                auto s = impl->supports(op);
                if (!s) return std::unexpected(std::move(s).error());
                if (*s) {
                    ++accepted;
                    continue;
                }
                refused = true;
                if (b != Backend::Cpu && !plan.fallback_reason) plan.fallback_reason = refusal_message(b, op.key());
                if (b != Backend::Simd) break;
            }
            if ((b == Backend::Simd && accepted > 0) || (b != Backend::Simd && !refused)) {
                plan.backend = b;
                chosen = true;
                break;
            }
        }
        if (!chosen) plan.backend = Backend::Cpu;
    }

    const Clock::time_point route_end = timed ? Clock::now() : Clock::time_point{};
    if (!chosen) {
        auto ok = validate(plan.backend, ops);
        if (!ok) return std::unexpected(std::move(ok).error());
    }
    if (timed) {
        plan.route_ns = elapsed_ns(route_start, route_end);
        plan.validation_ns = elapsed_ns(route_end, Clock::now());
    }
    return plan;
}

VlmResult<DynamicImage> execute_prepared(const ExecutionPlan& plan, OpSpan ops, const DynamicImage& source,
                                         const ModeText& mode) {
    if (ops.empty()) return source.clone();
    // Random maps kept or reused by a batch that evaluates this image as an
    // operand belong to that batch, not to this one (drawn_maps.hpp).
    const vellum::ops::effects::SeparateDrawnMaps separate;
    const bool tel = telemetry_enabled();
    Clock::time_point start{};
    if (tel) {
        reset_execution_stores();
        start = Clock::now();
    }

    auto finish_record = [&](PipelineTelemetry record, std::optional<ResourceTelemetry> resource) {
        const auto [allocs, alloc_bytes] = pipeline_allocation_counters();
        if (resource) {
            resource->host_allocation_count = allocs;
            resource->host_allocation_bytes = alloc_bytes;
        }
        record.resource = resource;
        record.operation_count = ops.size();
        record.route_ns = plan.route_ns;
        record.validation_ns = sat_add(plan.validation_ns, take_pipeline_validation_ns());
        record.backend_ns = elapsed_ns(start, Clock::now());
        const auto [hits, misses] = take_resize_coeff_cache_stats();
        record.resize_coeff_cache_hits = hits;
        record.resize_coeff_cache_misses = misses;
        record_pipeline_telemetry(std::move(record));
    };

    if (!plan.lock && plan.backend == Backend::Simd) {
        auto walked = hybrid_walk(ops, source, mode);
        if (!walked) return std::unexpected(std::move(walked).error());
        if (telemetry_enabled()) {
            take_pipeline_dispatch_count();
            if (walked->resource) store_pipeline_resource_telemetry(*walked->resource);
            PipelineTelemetry record;
            record.fallback_reason = walked->reason ? walked->reason : plan.fallback_reason;
            record.actual_backend = walked->last_backend;
            record.requested_backend = std::nullopt;
            finish_record(std::move(record), walked->resource);
        }
        return checked_result(std::move(walked->image), walked->last_backend, ops, source, mode);
    }

    if (plan.lock == Backend::Simd) {
        auto named = pool_simd::first_unsupported_simd_op(source, ops, mode);
        if (!named) return std::unexpected(std::move(named).error());
        if (*named) {
            const PipelineOp& op = ops[**named];
            record_pipeline_operation_unsupported(op.key());
            return std::unexpected(VlmError::not_implemented_error("SIMD does not support " + std::string(op.key()) +
                                                                   " for the current image layout/mode"));
        }
    }

    const BackendImpl& impl = backend_impl(plan.backend);
    const std::optional<std::uint64_t> planned_dispatches = tel ? impl.dispatch_count(ops) : std::nullopt;
    auto out = checked_result(plan.lock == Backend::Gpu ? impl.execute_batch_strict(ops, source, mode)
                                                        : impl.execute_batch(ops, source, mode),
                              plan.backend, ops, source, mode);
    if (!out) {
        if (tel) {
            take_pipeline_resource_telemetry();
            take_pipeline_backend_override();
            take_pipeline_dispatch_count();
            take_resize_coeff_cache_stats();
            take_pipeline_validation_ns();
        }
        return out;
    }
    if (tel) {
        PipelineTelemetry record;
        const auto override_ = take_pipeline_backend_override();
        record.actual_backend = override_ ? override_->kind : plan.backend;
        record.fallback_reason = override_ ? std::optional<std::string>(override_->reason) : plan.fallback_reason;
        const auto stored = take_pipeline_dispatch_count();
        if (record.actual_backend == plan.backend) record.dispatch_count = stored ? stored : planned_dispatches;
        record.requested_backend = plan.lock;
        finish_record(std::move(record), last_pipeline_resource_telemetry());
    }
    return out;
}

}  // namespace vellum::compute
