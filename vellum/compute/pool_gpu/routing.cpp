// The GPU backend as the dispatcher sees it, and the road of a batch: rewrites on a
// private copy of the ops, cuts where the logical mode changes, the preflight
// checks, then execution and result conversion, or the CPU backend with a reason.
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "lettrine/log.hpp"
#include "vellum/compute/pool_gpu.hpp"
#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/compute/pool_gpu/lower_resize.hpp"
#include "vellum/compute/pool_gpu/lower_rotate.hpp"
#include "vellum/compute/pool_simd.hpp"
#include "vellum/compute/registry.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/pixel_check.hpp"
#include "vellum/ops/bilevel.hpp"
#include "vellum/ops/drawn_maps.hpp"
#include "vellum/ops/rotate.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;
using raster::dynamic::DynamicTag;

namespace {

void debug(const std::string& line) {
    if (lettrine::log::enabled(lettrine::log::Level::Debug, "compute::gpu"))
        lettrine::log::write(lettrine::log::Level::Debug, "compute::gpu", line);
}

bool is_8bit(DynamicTag t) { return static_cast<std::uint8_t>(t) <= 3; }
bool plain_mode(const ModeText& mode) {
    return !mode || *mode == "L" || *mode == "LA" || *mode == "RGB" || *mode == "RGBA";
}

std::string message_of(const VlmError& e) {
    const std::string* t = e.text();
    return t ? *t : std::string("GPU batch failed");
}

void note_override(const std::string& reason) {
    if (!telemetry_enabled()) return;
    restore_pipeline_backend_override(BackendOverride{Backend::Cpu, reason});
    record_pipeline_operation_handoff();
}

struct Runner {
    const GpuInner* gpu;

    VlmResult<DynamicImage> run(OpSpan ops, const DynamicImage& source, const ModeText& mode, Policy policy,
                                bool allow_exact_host);

    // A refused batch: the CPU backend, plainly or under exact host control.
    VlmResult<DynamicImage> refused(OpSpan ops, const DynamicImage& source, const ModeText& mode, Policy policy,
                                    const std::string& reason, bool allow_exact_host) {
        if (policy == Policy::Strict) {
            // The Duplicate run of exact host control is itself strict; its own
            // refusal is an error the caller drops, never another host run.
            if (!allow_exact_host) return std::unexpected(VlmError::value_error(reason));
            return exact_host(ops, source, mode, reason);
        }
        note_override(reason);
        return backend_impl(Backend::Cpu).execute_batch(ops, source, mode);
    }

    VlmResult<DynamicImage> exact_host(OpSpan ops, const DynamicImage& source, const ModeText& mode,
                                       const std::string& reason) {
        note_override("exact host semantic control: " + reason);
        auto cpu = backend_impl(Backend::Cpu).execute_batch(ops, source, mode);
        if (!cpu) return cpu;
        if (cpu->width() == 0 || cpu->height() == 0 || !is_8bit(cpu->tag()) || gpu == nullptr) return cpu;
        const PipelineOp dup[] = {PipelineOp(PipelineOp::Duplicate{})};
        auto on_gpu = run(dup, *cpu, std::nullopt, Policy::Strict, false);
        if (!on_gpu) return cpu;  // the extra pass cannot make the call fail
        return image::preserve_mode(cpu->tag(), std::move(*on_gpu));
    }

    // One part of a batch: no mode change before its last op (steps 8 to 23).
    VlmResult<DynamicImage> run_part(OpSpan ops, const DynamicImage& source, const ModeText& mode, Policy policy,
                                     bool allow_exact_host);
};

// Step 1: a Reduce by 1 x 1 is the identity.
bool identity_reduce(const PipelineOp& op) {
    const auto* r = op.get_if<PipelineOp::Reduce>();
    return r && r->x_factor == 1 && r->y_factor == 1;
}

// Where a Transpose method sends the corners of a w x h image, as (x, y) pairs of
// the output, corners in the order (0,0), (w-1,0), (0,h-1), (w-1,h-1).
using Corners = std::array<std::pair<std::uint64_t, std::uint64_t>, 4>;
Corners map_corners(std::uint8_t method, const Corners& in, std::uint64_t w, std::uint64_t h) {
    Corners out{};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [x, y] = in[i];
        switch (method) {
            case 0: out[i] = {w - 1 - x, y}; break;          // FlipLeftRight
            case 1: out[i] = {x, h - 1 - y}; break;          // FlipTopBottom
            case 2: out[i] = {y, w - 1 - x}; break;          // Rotate90 (counter-clockwise)
            case 3: out[i] = {w - 1 - x, h - 1 - y}; break;  // Rotate180
            case 4: out[i] = {h - 1 - y, x}; break;          // Rotate270
            case 5: out[i] = {y, x}; break;                  // Transpose
            default: out[i] = {h - 1 - y, w - 1 - x}; break; // Transverse
        }
    }
    return out;
}
bool swaps(std::uint8_t m) { return m == 2 || m == 4 || m == 5 || m == 6; }

// The single method equal to m then n on a w x h image, or nothing.
std::optional<std::uint8_t> fold_pair(std::uint8_t m, std::uint8_t n, std::uint32_t w, std::uint32_t h) {
    const Corners start{{{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}}};
    const Corners after_m = map_corners(m, start, w, h);
    const std::uint64_t mw = swaps(m) ? h : w, mh = swaps(m) ? w : h;
    const Corners after_n = map_corners(n, after_m, mw, mh);
    const bool swapped_total = swaps(m) != swaps(n);
    for (std::uint8_t k = 0; k <= 6; ++k) {
        if (swaps(k) != swapped_total) continue;
        if (map_corners(k, start, w, h) == after_n) {
            // A pair that composes to no change has no single method; the identity
            // check stays with the caller.
            if (after_n == start && !swapped_total) return std::nullopt;
            return k;
        }
    }
    return std::nullopt;
}

// The Transpose method equal to a right-angle rotation without centre and
// translation: 180 degrees always, 90 and 270 on a non-empty square image or
// with the canvas expanded (otherwise the corners are cut or filled).
std::optional<std::uint8_t> right_angle_transpose(const PipelineOp::Rotate& r, const ModeText& mode, std::uint32_t w,
                                                  std::uint32_t h) {
    if (r.center || r.translate) return std::nullopt;
    static constexpr const char* MODES[] = {"1",   "F",    "I",    "L",    "P",    "LA",    "PA",    "RGB",   "HSV",
                                            "RGBA", "RGBX", "RGBa", "CMYK", "I;16", "YCbCr", "I;16L", "I;16B", "I;16N"};
    if (mode && std::none_of(std::begin(MODES), std::end(MODES), [&](const char* m) { return *mode == m; }))
        return std::nullopt;
    double a = std::fmod(r.angle, 360.0);
    if (a < 0) a += 360.0;
    constexpr double EPS = 0x1p-52;
    if (std::fabs(a - 180.0) <= EPS) return 3;  // Rotate180
    // Without expand a quarter turn builds a canvas of the input's size, which
    // the rotate kernel refuses when a side is 0; a transpose would hand back an
    // empty image instead.
    if ((w != h || w == 0) && !r.expand) return std::nullopt;
    if (std::fabs(a - 90.0) <= EPS) return 2;   // Rotate90
    if (std::fabs(a - 270.0) <= EPS) return 4;  // Rotate270
    return std::nullopt;
}

}  // namespace

bool is_mode_changing_op(OpKind k) noexcept {
    switch (k) {
        case OpKind::Convert:
        case OpKind::Grayscale:
        case OpKind::Colorize:
        // A merge names its own mode ("LA" out of "L" bands): what follows in the
        // batch is lowered for the merged layout, not the bands'.
        case OpKind::Merge:
        // A table may name another mode ("RGBA" out of "RGB"), and a composite
        // takes its second image's: alpha is premultiplied around what follows.
        case OpKind::Color3DLut:
        case OpKind::CompositeModule:
        case OpKind::Constant:
        case OpKind::EffectNoise:
        case OpKind::PutAlpha:
        case OpKind::PutAlphaData:
        case OpKind::ExtractBand: return true;
        default: return false;
    }
}

std::vector<PipelineOp> rewrite_batch(OpSpan ops, const DynamicImage& source, const ModeText& mode) {
    std::vector<PipelineOp> work;
    for (const PipelineOp& op : ops)
        if (!identity_reduce(op)) work.push_back(op);
    // Step 2: point-table fusion, on the 8-bit storages in their own modes.
    static constexpr const char* OWN[4] = {"L", "LA", "RGB", "RGBA"};
    const bool own_layout =
        is_8bit(source.tag()) && (!mode || *mode == OWN[static_cast<std::uint8_t>(source.tag())]);
    if (own_layout) fuse_point_tables(work, static_cast<std::uint8_t>(source.tag()));
    const std::uint32_t w0 = source.width(), h0 = source.height();
    // Step 3: transpose folding, on the 8-bit storages in their own modes (the
    // front end always names the mode, "RGB" for an RGB image): a run of whole
    // pixel moves is one move.
    if (own_layout && w0 != 0 && h0 != 0) {
        std::vector<PipelineOp> folded;
        std::uint32_t w = w0, h = h0;
        bool known = true;  // whether (w, h) is the size before op i
        for (std::size_t i = 0; i < work.size(); ++i) {
            const auto* t = work[i].get_if<PipelineOp::Transpose>();
            if (!t || t->method > 6 || !known) {
                if (auto s = op_output_size(work[i], w, h)) std::tie(w, h) = *s;
                else known = false;
                folded.push_back(work[i]);
                continue;
            }
            std::uint8_t m = t->method;
            std::uint32_t rw = w, rh = h;  // the size the current run applies to
            while (i + 1 < work.size()) {
                const auto* n = work[i + 1].get_if<PipelineOp::Transpose>();
                if (!n || n->method > 6) break;
                const auto k = fold_pair(m, n->method, rw, rh);
                if (!k) break;
                m = *k;
                ++i;
            }
            folded.push_back(PipelineOp(PipelineOp::Transpose{m}));
            if (swaps(m)) std::swap(rw, rh);
            w = rw, h = rh;
        }
        work = std::move(folded);
    }
    work = lower_thumbnails(std::move(work), source, mode);
    // Step 4: lowering the cases with a proven identity. Every lowering that
    // depends on the size takes the size after all the ops before it; after an
    // op whose size is not known here nothing more is lowered by size (the CPU's
    // own operation then runs and sizes itself).
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size{{w0, h0}};
    for (PipelineOp& op : work) {
        if (!size) break;
        const auto [w, h] = *size;
        if (const auto* r = op.get_if<PipelineOp::Rotate>()) {
            const auto right = right_angle_transpose(*r, mode, w, h);
            const bool considered =
                (is_8bit(source.tag()) && plain_mode(mode)) || (mode && (*mode == "1" || *mode == "P")) || right;
            double a = std::fmod(r->angle, 360.0);
            if (a < 0) a += 360.0;
            if (considered && !r->center && !r->translate && a <= ops::rotate::ZERO_ANGLE)
                op = PipelineOp(PipelineOp::Duplicate{});
            else if (considered && right)
                op = PipelineOp(PipelineOp::Transpose{*right});
            else if (auto t = gpu_rotate_as_transform(*r, source.tag(), mode, w, h)) op = PipelineOp(*t);
        } else if ((op.kind() == OpKind::Contain || op.kind() == OpKind::Cover || op.kind() == OpKind::Scale) &&
                   ops::bilevel::same_bilevel_result(op.kind(), OpKind::Resize, mode)) {
            // A resize to the size they compute, with their own filter. Not for a
            // "1" image, whose Resize thresholds what these keep
            // (vellum/ops/bilevel.hpp): the resample passes plan them as they are.
            if (auto s = op_output_size(op, w, h)) {
                PipelineOp::Resize r;
                r.filter = op.kind() == OpKind::Contain ? op.as<PipelineOp::Contain>().filter
                           : op.kind() == OpKind::Cover ? op.as<PipelineOp::Cover>().filter
                                                        : op.as<PipelineOp::Scale>().filter;
                r.width = s->first, r.height = s->second;
                op = PipelineOp(r);
            }
        } else if (const auto* f = op.get_if<PipelineOp::Fit>()) {
            if (f->width != 0 && f->height != 0 && f->width == w && f->height == h && f->bleed == 0.0 &&
                is_8bit(source.tag()) && plain_mode(mode))
                op = PipelineOp(PipelineOp::Duplicate{});
        }
        size = op_output_size(op, w, h);
    }
    // Step 5: a blur of a constant image is the image.
    if (work.size() == 1 &&
        (work[0].kind() == OpKind::GaussianBlur || work[0].kind() == OpKind::BoxBlur) && is_8bit(source.tag())) {
        const std::uint64_t pixels = std::uint64_t{w0} * h0;
        if (pixels >= 1 && pixels <= 0x100000) {
            const auto bytes = source.as_bytes();
            const std::size_t bpp = bytes.size() / pixels;
            bool constant = bpp != 0;
            for (std::size_t i = bpp; constant && i < bytes.size(); ++i) constant = bytes[i] == bytes[i % bpp];
            if (constant) {
                debug("[GPU] lowering constant blur to one identity dispatch");
                work = {PipelineOp(PipelineOp::Duplicate{})};
            }
        }
    }
    return work;
}

ModeText batch_mode_after(const PipelineOp& op, const DynamicImage& source, const ModeText& mode) {
    // The mode the CPU backend tracks after the op, so that the parts after a cut
    // run in the mode the CPU runs them in (a "CMYK" image with alpha put in is
    // "RGBA" pixels from then on, an "RGBa" one stays "RGBa").
    if (mode || pool_simd::operation_target_mode(op)) {
        if (ModeText after = pool_simd::simd_mode_after_op(op, mode)) return after;
    }
    switch (source.tag()) {
        case DynamicTag::ImageLuma8: return "L";
        case DynamicTag::ImageLumaA8: return "LA";
        case DynamicTag::ImageRgb8: return "RGB";
        case DynamicTag::ImageRgba8: return "RGBA";
        default: return std::nullopt;
    }
}

namespace {

// The telemetry cells of the parts of a cut batch, merged: dispatch counts add,
// resource records merge, the last part's override wins.
struct PartTelemetry {
    std::optional<std::uint64_t> dispatch;
    std::optional<ResourceTelemetry> resource;
    std::optional<BackendOverride> override_record;

    void take_part() {
        if (auto d = take_pipeline_dispatch_count()) {
            const std::uint64_t a = dispatch.value_or(0), sum = a + *d;
            dispatch = sum < a ? UINT64_MAX : sum;
        }
        if (auto r = take_pipeline_resource_telemetry()) {
            if (resource) resource->merge(*r);
            else resource = std::move(r);
        }
        if (auto o = take_pipeline_backend_override()) override_record = std::move(o);
    }
    void store() {
        if (!telemetry_enabled()) return;
        if (dispatch) store_pipeline_dispatch_count(*dispatch);
        if (resource) store_pipeline_resource_telemetry(*resource);
        if (override_record) restore_pipeline_backend_override(std::move(*override_record));
    }
};

// The parts of a cut batch run one after another in a loop, never by recursion
// (the number of cuts is the caller's to choose). The batch is cut after each
// mode-changing op that is not last; the rewrites neither make nor remove such
// ops, so the cuts are found on the caller's list and each stretch is rewritten
// once. A stretch in mode "F" made of resizes only runs one resize at a time.
VlmResult<DynamicImage> Runner::run(OpSpan caller_ops, const DynamicImage& source, const ModeText& mode,
                                    Policy policy, bool allow_exact_host) {
    if (caller_ops.empty()) return source.clone();  // step 0
    const std::size_t n = caller_ops.size();
    std::optional<DynamicImage> held;
    const DynamicImage* current = &source;
    ModeText current_mode = mode;
    PartTelemetry merged;
    bool cut_before = false;
    std::size_t pos = 0;
    for (;;) {
        std::size_t end = n;
        for (std::size_t i = pos; i + 1 < n; ++i)
            if (is_mode_changing_op(caller_ops[i].kind())) {
                end = i + 1;
                break;
            }
        const std::vector<PipelineOp> work = rewrite_batch(caller_ops.subspan(pos, end - pos), *current, current_mode);
        const bool f_chain = current_mode && *current_mode == "F" && work.size() >= 2 &&
                             std::all_of(work.begin(), work.end(),
                                         [](const PipelineOp& o) { return o.kind() == OpKind::Resize; });
        const std::size_t pieces = work.empty() ? 1 : f_chain ? work.size() : 1;
        for (std::size_t k = 0; k < pieces; ++k) {
            const bool last = end == n && k + 1 == pieces;
            VlmResult<DynamicImage> part = [&]() -> VlmResult<DynamicImage> {
                if (work.empty()) {  // only identity reductions
                    store_pipeline_dispatch_count(0);
                    return current->clone();
                }
                const OpSpan all(work);
                return run_part(f_chain ? all.subspan(k, 1) : all, *current, current_mode, policy, allow_exact_host);
            }();
            if (!part) return part;
            if (last) {
                if (cut_before) {
                    merged.take_part();
                    merged.store();
                }
                return part;
            }
            // The next part reads this one's pixels by their size and layout.
            const OpSpan done = work.empty() ? OpSpan() : f_chain ? OpSpan(work).subspan(k, 1) : OpSpan(work);
            if (auto ok = image::check_batch_result(done, *current, current_mode, *part, "GPU batch part result"); !ok)
                return std::unexpected(std::move(ok).error());
            merged.take_part();
            cut_before = true;
            if (!work.empty()) current_mode = batch_mode_after(f_chain ? work[k] : work.back(), *current, current_mode);
            held = std::move(*part);
            current = &*held;
        }
        pos = end;
    }
}

VlmResult<DynamicImage> Runner::run_part(OpSpan ops, const DynamicImage& source, const ModeText& mode, Policy policy,
                                         bool allow_exact_host) {
    // Step 8: statistics of an empty image.
    if ((source.width() == 0 || source.height() == 0) &&
        std::all_of(ops.begin(), ops.end(), [](const PipelineOp& o) {
            return o.kind() == OpKind::Autocontrast || o.kind() == OpKind::Equalize;
        })) {
        store_pipeline_dispatch_count(0);
        return source.clone();
    }
    // A device that could not be built: the batch has nowhere to go.
    if (gpu == nullptr) return std::unexpected(VlmError::value_error("GPU device is not available"));
    // Steps 9 to 22. Random maps drawn there are kept, and whatever runs on the
    // CPU from here on uses them rather than drawing again.
    vellum::ops::effects::DrawnMaps drawn;
    auto verdict = [&] {
        vellum::ops::effects::KeepDrawnMaps keep(drawn);
        return preflight_batch(ops, source, mode, gpu->limits());
    }();
    vellum::ops::effects::ReuseDrawnMaps reuse(drawn);
    if (!verdict) return std::unexpected(std::move(verdict).error());
    if (auto* r = std::get_if<Refusal>(&*verdict)) {
        if (!r->log_line.empty()) debug(r->log_line);
        if (r->route == RefusalRoute::ExactHost && allow_exact_host) return exact_host(ops, source, mode, r->reason);
        return refused(ops, source, mode, policy, r->reason, allow_exact_host);
    }
    if (std::get<Admission>(*verdict).empty_copy) {
        store_pipeline_dispatch_count(0);
        return source.clone();
    }
    // Step 20: the device of this process, healthy.
    if (static_cast<int>(getpid()) != gpu->owner_pid())
        return refused(ops, source, mode, policy,
                       "GPU device unavailable during GPU batch start: device belongs to another process",
                       allow_exact_host);
    if (auto ok = gpu->ensure_healthy("GPU batch start"); !ok) {
        if (policy == Policy::Strict) return std::unexpected(std::move(ok).error());
        return refused(ops, source, mode, policy, message_of(ok.error()), false);
    }
    // Step 23: run, read back, convert.
    auto out = execute_admitted(*gpu, ops, source, mode, std::get<Admission>(*verdict));
    if (!out) {
        if (policy == Policy::Strict) return std::unexpected(std::move(out).error());
        return refused(ops, source, mode, policy, message_of(out.error()), false);
    }
    return convert_result(ops, source.tag(), std::move(out->image));
}

}  // namespace

VlmResult<DynamicImage> execute_batch_with_policy(const GpuInner* gpu, OpSpan ops, const DynamicImage& source,
                                                  const ModeText& mode, Policy policy) {
    return Runner{gpu}.run(ops, source, mode, policy, true);
}

VlmResult<const GpuInner*> GpuPool::ensure_init() { return GPU().get(); }

VlmResult<bool> GpuPool::supports(const PipelineOp& op) const {
    auto g = ensure_init();
    if (!g) return false;
    // A device of another process (this one was forked after it was built) is never
    // used here, and its failure record's lock may have been held by a thread the fork
    // left behind: it is not asked (run_part refuses the batch with the reason).
    if (static_cast<int>(getpid()) == (*g)->owner_pid() && (*g)->failure_detail()) return false;
    // Filters and transforms are proven per batch, on the image they run on.
    if (!gpu_operation_is_safe(op) && op.kind() != OpKind::Filter3x3 && op.kind() != OpKind::Filter5x5 &&
        op.kind() != OpKind::Transform)
        return false;
    return registry::gpu_supports(op);
}

namespace {

VlmResult<DynamicImage> run_on_device(OpSpan ops, const DynamicImage& image, const ModeText& mode, Policy policy) {
    if (ops.empty()) return image.clone();
    // A device that could not be built gives its kept error: the dispatcher never
    // routes a batch here then (supports answers false).
    auto g = GpuPool::ensure_init();
    if (!g) return std::unexpected(std::move(g).error());
    return execute_batch_with_policy(*g, ops, image, mode, policy);
}

}  // namespace

VlmResult<DynamicImage> GpuPool::execute_batch(OpSpan ops, const DynamicImage& image, const ModeText& mode) const {
    return run_on_device(ops, image, mode, Policy::Fallback);
}

VlmResult<DynamicImage> GpuPool::execute_batch_strict(OpSpan ops, const DynamicImage& image,
                                                      const ModeText& mode) const {
    return run_on_device(ops, image, mode, Policy::Strict);
}

}  // namespace vellum::compute::pool_gpu
