// Byte tables of the per-sample point operations, the ground of point-table
// fusion: a run of two or more such ops becomes one `Eval` of the composed table.
#include <array>
#include <memory>
#include <vector>

#include "vellum/compute/pool_gpu/batch.hpp"
#include "vellum/ops/palette_remap.hpp"

namespace vellum::compute::pool_gpu {

using pipeline::OpKind;

// Returns layout + 1 bands of 256 entries each, band-major: band b occupies [256b, 256b + 256).
std::optional<std::vector<std::uint8_t>> gpu_point_lut(const PipelineOp& op, std::uint8_t layout) {
    if (layout > 3) return std::nullopt;
    const std::size_t bands = layout + 1u;
    // Layouts 0..3 hold 1..4 bands, and layouts 1 and 3 carry alpha.
    const bool alpha = layout == 1 || layout == 3;
    std::vector<std::uint8_t> band(256);
    switch (op.kind()) {
        case OpKind::Invert:
        case OpKind::InvertChops:
            // The one band table is repeated for every band below, so Invert also inverts alpha.
            for (int v = 0; v < 256; ++v) band[v] = static_cast<std::uint8_t>(255 - v);
            break;
        case OpKind::Posterize: {
            const std::uint8_t b = op.as<PipelineOp::Posterize>().bits;
            // Refused with alpha, since the shared table would also posterize the alpha band.
            if (b == 0 || b > 8 || alpha) return std::nullopt;
            // For b = 3, 0xFF << 5 is cast to 0xE0, so 0xB7 becomes 0xA0.
            const auto mask = static_cast<std::uint8_t>(0xFFu << (8 - b));
            for (int v = 0; v < 256; ++v) band[v] = static_cast<std::uint8_t>(v & mask);
            break;
        }
        case OpKind::Solarize: {
            if (alpha) return std::nullopt;
            const std::uint8_t t = op.as<PipelineOp::Solarize>().threshold;
            // With a threshold of 128, 100 stays 100 and 200 becomes 55.
            for (int v = 0; v < 256; ++v) band[v] = static_cast<std::uint8_t>(v < t ? v : 255 - v);
            break;
        }
        case OpKind::Eval: {
            const auto& table = op.as<PipelineOp::Eval>().table;
            // An Eval table is used as it is, but only when its size fits this layout.
            if (!table || table->size() != 256 * bands) return std::nullopt;
            return *table;
        }
        default: return std::nullopt;
    }
    std::vector<std::uint8_t> out;
    out.reserve(256 * bands);
    // Copies the single band table once per band.
    for (std::size_t b = 0; b < bands; ++b) out.insert(out.end(), band.begin(), band.end());
    return out;
}

std::optional<std::vector<std::uint32_t>> gpu_eval_table_words(const PipelineOp& op, std::uint32_t mode_code) {
    const auto* e = op.get_if<PipelineOp::Eval>();
    // Mode codes 0..4 only.
    if (e == nullptr || !e->table || mode_code > 4) return std::nullopt;
    // The texel byte each stored band lands in.
    static constexpr std::array<std::array<std::uint8_t, 4>, 5> BYTES = {{
        {0, 0, 0, 0}, {0, 3, 0, 0}, {0, 1, 2, 0}, {0, 1, 2, 3}, {0, 1, 2, 3}}};
    static constexpr std::array<std::size_t, 5> BANDS = {1, 2, 3, 4, 4};
    const std::size_t bands = BANDS[mode_code];
    const std::vector<std::uint8_t>& t = *e->table;
    // The table must hold exactly 256 entries per band of the mode.
    if (t.size() != 256 * bands) return std::nullopt;
    std::vector<std::uint32_t> words(256, 0);
    for (std::size_t k = 0; k < bands; ++k)
        for (std::size_t v = 0; v < 256; ++v)
            words[v] |= std::uint32_t{t[256 * k + v]} << (8u * BYTES[mode_code][k]);
    return words;
}

std::vector<std::uint32_t> gpu_remap_table_words(const PipelineOp& op) {
    std::span<const std::uint8_t> order;
    // A missing dest_map leaves an empty order for remap_table.
    if (const auto* r = op.get_if<PipelineOp::RemapPalette>(); r && r->dest_map) order = *r->dest_map;
    const auto table = ops::palette_remap::remap_table(order);
    return std::vector<std::uint32_t>(table.begin(), table.end());
}

// Rewrites ops in place, fusing each run of table ops that lies before the first mode-changing op.
void fuse_point_tables(std::vector<PipelineOp>& ops, std::uint8_t layout) {
    std::vector<PipelineOp> out;
    out.reserve(ops.size());
    std::size_t i = 0;
    for (; i < ops.size(); ++i) {
        // Fusion stops at the first mode-changing op; that op and everything after it are appended
        // unchanged below.
        if (is_mode_changing_op(ops[i].kind())) break;
        auto t = gpu_point_lut(ops[i], layout);
        std::size_t j = i + 1;
        if (t) {
            // Compose the run's tables: t then u is u[t[v]] per band.
            for (; j < ops.size() && !is_mode_changing_op(ops[j].kind()); ++j) {
                auto u = gpu_point_lut(ops[j], layout);
                if (!u) break;
                for (std::size_t b = 0; b < t->size(); b += 256)
                    for (std::size_t k = 0; k < 256; ++k) (*t)[b + k] = (*u)[b + (*t)[b + k]];
            }
        }
        // A lone table op stays as it was; only a run of two or more becomes one Eval.
        if (t && j - i >= 2) {
            PipelineOp::Eval e;
            e.table = std::make_shared<const std::vector<std::uint8_t>>(std::move(*t));
            out.push_back(PipelineOp(std::move(e)));
        } else {
            // Copies the op at i when it has no table, or when its run was only one op long.
            out.insert(out.end(), ops.begin() + static_cast<std::ptrdiff_t>(i),
                       ops.begin() + static_cast<std::ptrdiff_t>(j));
        }
        // Setting i to j - 1 makes the loop's ++i resume at the first op not consumed.
        i = j - 1;
    }
    // After a break, i is the mode-changing op's index and it is kept with the rest; after a full
    // pass, i equals the size and nothing is added.
    out.insert(out.end(), ops.begin() + static_cast<std::ptrdiff_t>(i), ops.end());
    ops = std::move(out);
}

}  // namespace vellum::compute::pool_gpu
