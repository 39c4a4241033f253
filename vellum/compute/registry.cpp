/*
 * Keeps one process-wide table of kernels, indexed by registry key, and answers which backend can
 * run an operation, runs its CPU or SIMD adapter, and lets kernels be attached later. The first
 * call to any public function builds the table with register_all through a fork-safe once cell; a
 * failed build is kept, and the queries return its error. Text keys reach their index through a
 * hash map built once, while operations reach it directly through the operation-list row of their
 * kind. Adapter slots and the draw-batch executor are atomics, stored with release and loaded with
 * acquire, so attaching while other threads query stays ordered.
 */
#include "vellum/compute/registry.hpp"

#include "pictor/fork_safe.hpp"
#include "vellum/compute/shaders/embedded.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>

namespace vellum::compute::registry {

using pipeline::ConvertMode;
using pipeline::OpKind;

namespace {

using KeyIndex = std::unordered_map<std::string_view, std::size_t>;

// The registry index of a key, or nothing (exact, case-sensitive).
std::optional<std::size_t> key_index(std::string_view key) {
    // The map holds string_views into REGISTRY_KEYS, so those strings must outlive it. If two keys
    // were equal, emplace would keep the first index because it never overwrites.
    static constinit pictor::fork_safe::OnceValue<KeyIndex> cell;
    const KeyIndex& index = cell.get([] {
        KeyIndex m;
        for (std::size_t i = 0; i < REGISTRY_KEY_COUNT; ++i) m.emplace(REGISTRY_KEYS[i], i);
        return m;
    });
    const auto it = index.find(key);
    if (it == index.end()) return std::nullopt;
    return it->second;
}

// The registry index of an operation's key, read from the operation list by its
// kind: the index key_index gives that key, without hashing the text (every
// executed operation asks at least once). None for the Root marker.
std::optional<std::size_t> op_index(const PipelineOp& op) {
    // The kind's enumerator value indexes OP_ROWS directly. A value at or past OP_KIND_COUNT has
    // no row, so it gets no index.
    const auto k = static_cast<std::size_t>(op.kind());
    if (k >= pipeline::op_list::OP_KIND_COUNT) return std::nullopt;
    return pipeline::op_list::OP_ROWS[k].registry_index;
}

// Allocated once and never freed (see register_all), so the entry pointers lookup hands out stay
// valid for the life of the process.
struct Registry {
    std::array<VariantEntry, REGISTRY_KEY_COUNT> entries;
    std::atomic<DrawBatchExecutor> draw_batch{nullptr};
};

VlmResult<void> set_adapter(Registry& r, std::string_view key, CpuKernelAdapter adapter, bool simd) {
    const auto i = key_index(key);
    if (!i) {
        std::string m(simd ? "SIMD key not registered: " : "CPU key not registered: ");
        m += key;
        return std::unexpected(VlmError::internal_error(std::move(m)));
    }
    (simd ? r.entries[*i].simd : r.entries[*i].cpu).store(adapter, std::memory_order_release);
    return {};
}

// Builds the table: every key with its shader file, the built-in CPU adapters, then
// the SIMD adapters one key at a time; the first failure becomes the stored error.
VlmResult<Registry*> register_all() {
    auto r = std::make_unique<Registry>();
    for (std::size_t i = 0; i < REGISTRY_KEY_COUNT; ++i) {
        // An unknown key gets an empty file name, and presumably empty source text. gpu_supports
        // refuses any entry whose shader_source is empty.
        r->entries[i].shader_file = shader_file_for_key(REGISTRY_KEYS[i]);
        r->entries[i].shader_source = shaders::shader_source_for_file(r->entries[i].shader_file);
    }
    for (const AdapterBinding& b : builtin_cpu_adapters()) {
        auto ok = set_adapter(*r, b.key, b.adapter, false);
        // The first failing binding aborts the build: unique_ptr frees the partial table, and the
        // error becomes the result registry() keeps returning.
        if (!ok) return std::unexpected(std::move(ok).error());
    }
    for (const AdapterBinding& b : builtin_simd_adapters()) {
        auto ok = set_adapter(*r, b.key, b.adapter, true);
        if (!ok) return std::unexpected(std::move(ok).error());
    }
    // This is a plain (sequentially consistent) store, made while the table is still private to
    // this thread.
    r->draw_batch.store(builtin_draw_batch_executor());
    return r.release();  // lives for the process
}

// Built by the first query. A build that fork() cut short in another thread of the
// parent is built again by the child's first query (pictor/fork_safe.hpp): the
// build writes only its own table.
const VlmResult<Registry*>& registry() {
    static constinit pictor::fork_safe::OnceValue<VlmResult<Registry*>> built;
    // get runs register_all only on first use; every function below shares its one result, table
    // or error.
    return built.get(register_all);
}

VlmResult<bool> has_adapter(const PipelineOp& op, bool simd) {
    const auto& r = registry();
    if (!r) return std::unexpected(r.error());
    const auto i = op_index(op);
    // An operation with no registry index counts as unsupported (false), not as an error.
    if (!i) return false;
    const VariantEntry& e = (*r)->entries[*i];
    return (simd ? e.simd : e.cpu).load(std::memory_order_acquire) != nullptr;
}

bool merge_target_refused_by_gpu(const PipelineOp::Merge& m) {
    // An empty mode_name falls back to the enum's name. The GPU refuses a merge whose mode, in
    // either spelling, is one of those listed.
    const std::string_view name = m.mode_name.empty() ? pipeline::convert_mode_name(m.mode) : m.mode_name;
    return name == "1" || name == "F" || name == "I" || name == "P" || name == "LAB" || name == "I;16" ||
           name == "I;16L" || name == "I;16B" || name == "I;16N";
}

}  // namespace

VlmResult<const VariantEntry*> lookup(std::string_view key) {
    const auto& r = registry();
    if (!r) return std::unexpected(r.error());
    const auto i = key_index(key);
    // An unknown key is a success holding nullptr; only a failed build is an error.
    if (!i) return static_cast<const VariantEntry*>(nullptr);
    return &(*r)->entries[*i];
}

VlmResult<bool> cpu_supports(const PipelineOp& op) { return has_adapter(op, false); }
VlmResult<bool> simd_supports(const PipelineOp& op) { return has_adapter(op, true); }

VlmResult<bool> gpu_supports(const PipelineOp& op) {
    const auto& r = registry();
    if (!r) return std::unexpected(r.error());
    if (const auto* m = op.get_if<PipelineOp::Merge>(); m && merge_target_refused_by_gpu(*m)) return false;
    // The two filter kinds skip the shader-contract check here and pass on shader text alone.
    // Every other kind must also meet gpu_shader_contract_is_supported.
    if (op.kind() != OpKind::Filter3x3 && op.kind() != OpKind::Filter5x5 && !gpu_shader_contract_is_supported(op))
        return false;
    const auto i = op_index(op);
    // A kind with a row but no embedded shader text is refused.
    return i && !(*r)->entries[*i].shader_source.empty();
}

VlmResult<DynamicImage> execute_cpu(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto& r = registry();
    if (!r) return std::unexpected(r.error());
    const auto i = op_index(op);
    // Two ValueErrors separate a kind with no registry index from a key with no attached adapter.
    // execute_simd folds both cases into one NotImplementedError.
    if (!i) return std::unexpected(VlmError::value_error("CPU: unknown op " + std::string(op.key())));
    const CpuKernelAdapter f = (*r)->entries[*i].cpu.load(std::memory_order_acquire);
    if (!f) return std::unexpected(VlmError::value_error("CPU: no impl for " + std::string(op.key())));
    return f(image, op, mode);
}

VlmResult<DynamicImage> execute_simd(const PipelineOp& op, const DynamicImage& image, const ModeText& mode) {
    const auto& r = registry();
    if (!r) return std::unexpected(r.error());
    const auto i = op_index(op);
    // The adapter is loaded once into f, so the call uses the same pointer that was checked, even
    // if another thread detaches it meanwhile.
    const SimdKernelAdapter f = i ? (*r)->entries[*i].simd.load(std::memory_order_acquire) : nullptr;
    if (!f) return std::unexpected(VlmError::not_implemented_error(refusal_message(Backend::Simd, op.key())));
    return f(image, op, mode);
}

VlmResult<void> attach_cpu_adapter(std::string_view key, CpuKernelAdapter adapter) {
    const auto& r = registry();
    if (!r) return std::unexpected(r.error());
    return set_adapter(**r, key, adapter, false);
}

VlmResult<void> attach_simd_adapter(std::string_view key, SimdKernelAdapter adapter) {
    const auto& r = registry();
    if (!r) return std::unexpected(r.error());
    return set_adapter(**r, key, adapter, true);
}

VlmResult<void> attach_cpu_adapters(std::span<const AdapterBinding> bindings) {
    for (const AdapterBinding& b : bindings) {
        // Bindings before the first failure stay attached; later ones are not tried.
        if (auto ok = attach_cpu_adapter(b.key, b.adapter); !ok) return ok;
    }
    return {};
}

void set_draw_batch_executor(DrawBatchExecutor executor) {
    const auto& r = registry();
    // If the table failed to build, the executor is dropped without any error.
    if (r) (*r)->draw_batch.store(executor, std::memory_order_release);
}

DrawBatchExecutor draw_batch_executor() {
    const auto& r = registry();
    // nullptr means either no executor is set or the build failed.
    return r ? (*r)->draw_batch.load(std::memory_order_acquire) : nullptr;
}

}  // namespace vellum::compute::registry
