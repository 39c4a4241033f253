#include "vellum/image/pipeline_ops.hpp"

#include <algorithm>

#include "vellum/image/release.hpp"

namespace vellum::image {

OpNode::~OpNode() {
    release::Scope scope;
    release::defer(std::move(parent));
    // The operation's images and the flattened copy may head chains of their own.
    pipeline::PipelineOp& own = op;
    std::visit(
        [](auto& p) {
            using T = std::remove_cvref_t<decltype(p)>;
            if constexpr (requires { p.other; }) release::defer(std::move(p.other));
            if constexpr (requires { p.source; }) release::defer(std::move(p.source));
            if constexpr (requires { p.mask; }) release::defer(std::move(p.mask));
            if constexpr (std::is_same_v<T, pipeline::PipelineOp::Merge>) release::defer(std::move(p.bands));
        },
        own.payload);
    if (auto v = flattened.release_value(); v && v->has_value()) release::defer(std::move(**v));
}

OpArray OpNode::flatten() const {
    return flattened.get_or_init_ref([this]() -> std::expected<OpArray, VlmError> {
        std::vector<pipeline::PipelineOp> ops;
        ops.reserve(static_cast<std::size_t>(len));
        for (const OpNode* n = this; n != nullptr; n = n->parent.get())
            if (!n->op.is_root()) ops.push_back(n->op);
        std::reverse(ops.begin(), ops.end());
        return std::make_shared<const std::vector<pipeline::PipelineOp>>(std::move(ops));
    })->value();  // flattening cannot fail
}

PipelineOps PipelineOps::empty() {
    PipelineOps ops;
    ops.head = std::make_shared<const OpNode>(pipeline::PipelineOp{}, nullptr, 0, true);
    return ops;
}

PipelineOps PipelineOps::append(pipeline::PipelineOp op) const {
    PipelineOps out;
    const bool reusable = prefix_reusable() && op.is_mode_preserving();
    out.head = std::make_shared<const OpNode>(std::move(op), head, len() + 1, reusable);
    out.prefix = prefix;
    out.prefix_len = prefix_len;
    return out;
}

OpArray PipelineOps::flattened() const {
    if (!head) return std::make_shared<const std::vector<pipeline::PipelineOp>>();
    return head->flatten();
}

}  // namespace vellum::image
