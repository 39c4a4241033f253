// Compiled (never linked or run) by the build-check tests in tests/CMakeLists.txt:
// with no macro it must compile; each PROBE_* macro adds one mistake that must stop
// the build with the error its test expects.
#include <array>

#include "vellum/compute/registry_key.hpp"
#include "vellum/pipeline/op_list.hpp"

namespace {

using vellum::compute::registry::RegistryKey;
using vellum::pipeline::OpKind;
namespace op_list = vellum::pipeline::op_list;

struct Binding {
    constexpr Binding(RegistryKey k, int v) : key(k), value(v) {}
    std::string_view key;
    int value;
};

// Keys written as a family's binding list writes them.
constexpr std::array<Binding, 3> GOOD = {{{"DrawLine", 1}, {OpKind::BoxBlurXY, 2}, {"Color3DLut", 3}}};
static_assert(GOOD[1].key == "BoxBlur");

#ifdef PROBE_MISSPELT_KEY
constexpr Binding MISSPELT{"DrawLnie", 4};
#endif

// The real list with one row left out: its tags and registry indices no longer
// run through without a gap.
constexpr auto list_without(std::size_t dropped) {
    std::array<op_list::OpRow, op_list::OP_KIND_COUNT - 1> rows{};
    std::size_t n = 0;
    for (std::size_t i = 0; i < op_list::OP_KIND_COUNT; ++i)
        if (i != dropped) rows[n++] = op_list::OP_ROWS[i];
    return rows;
}

#ifdef PROBE_MISSING_KIND
static_assert(op_list::rows_are_consistent(list_without(op_list::OP_KIND_COUNT - 1), op_list::REGISTRY_KEY_COUNT),
              "probe: a list with a missing kind");
#else
// Dropping the second box-blur row drops no key, but leaves a gap in the tags.
static_assert(!op_list::rows_are_consistent(list_without(12), op_list::REGISTRY_KEY_COUNT));
static_assert(op_list::rows_are_consistent(op_list::OP_ROWS, op_list::REGISTRY_KEY_COUNT));
#endif

}  // namespace
