// The colour table readers on hostile bytes: the first byte chooses CPAL
// (even) or COLR (odd, read as version 0 and as version 1 with the axis
// count from the second byte); the rest is the table. Nothing may crash,
// hang or read out of bounds; a palette holds the table's entry count of
// colours, and every node of a paint graph is present. The graph is walked
// once per distinct node (shared nodes are visited once), without recursion.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <span>
#include <vector>

#include "lettrine/tt/colr.hpp"
#include "lettrine/tt/cpal.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine::tt;
    if (size < 2) return 0;
    const std::span<const std::uint8_t> table(data + 2, size - 2);
    if (data[0] % 2 == 0) {
        if (auto cpal_table = cpal::parse_cpal(table)) {
            const std::size_t entries = table.size() >= 4 ? (std::size_t{table[2]} << 8 | table[3]) : 0;
            for (const auto& palette : cpal_table->palettes) {
                if (palette.size() != entries) std::abort();
            }
        }
        return 0;
    }
    (void)colr::parse_colr_v0(table);
    auto v1 = colr::parse_colr_v1(table, data[1] % 5);
    if (!v1) return 0;
    std::set<const colr::ColrV1Paint*> seen;
    std::vector<const colr::ColrV1Paint*> stack;
    for (const auto& [glyph, paint] : v1->paints) {
        if (!paint) std::abort();
        stack.push_back(paint.get());
    }
    while (!stack.empty()) {
        const colr::ColrV1Paint* p = stack.back();
        stack.pop_back();
        if (!seen.insert(p).second) continue;
        for (const auto& child : p->children) {
            if (!child) std::abort();
            stack.push_back(child.get());
        }
    }
    // Distinct nodes are bounded by the parser's node limit (plus the
    // Unsupported leaves it substitutes).
    if (seen.size() > 2 * colr::kMaxColrNodes + v1->paints.size()) std::abort();
    return 0;
}
