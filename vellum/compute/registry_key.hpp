// A registry key checked when the program is built (vellum::compute::registry).
//
// Kernel bindings name their key as a `RegistryKey`: it is built only in a constant
// expression, from a string literal that must be one of the operation list's keys
// (vellum/pipeline/op_list.hpp) or from an `OpKind`. A misspelt key stops the build
// with an error that names `registry_key_is_not_in_the_operation_list`.
//
// A family's binding list needs no change to be checked: `AdapterBinding` takes a
// `RegistryKey`, so every entry written as
//
//     constexpr std::array<AdapterBinding, 2> BINDINGS = {{
//         {"DrawLine", &cpu_draw<OpKind::DrawLine>},
//         {OpKind::DrawPoint, &cpu_draw<OpKind::DrawPoint>},
//     }};
//
// is checked as it is compiled. Code that holds a key only at run time (tests,
// `attach_cpu_adapter`) keeps passing `std::string_view` and gets the run-time
// "key not registered" errors instead.
#pragma once

#include <cstddef>
#include <string_view>

#include "vellum/pipeline/op_list.hpp"

namespace vellum::compute::registry {

// Never defined and never called at run time: a constant expression that reaches
// it is refused, which is how a misspelt key becomes a compile error.
void registry_key_is_not_in_the_operation_list();

struct RegistryKey {
    std::string_view text;

    template <std::size_t N>
    consteval RegistryKey(const char (&key)[N]) : text(key, N - 1) {  // NOLINT: implicit on purpose
        if (!pipeline::op_list::is_registry_key(text)) registry_key_is_not_in_the_operation_list();
    }
    consteval RegistryKey(pipeline::OpKind kind)  // NOLINT: implicit on purpose
        : text(static_cast<std::size_t>(kind) < pipeline::op_list::OP_KIND_COUNT
                   ? pipeline::op_list::OP_ROWS[static_cast<std::size_t>(kind)].key
                   : std::string_view{}) {
        if (text.empty()) registry_key_is_not_in_the_operation_list();
    }

    constexpr operator std::string_view() const noexcept { return text; }  // NOLINT: implicit on purpose
};

}  // namespace vellum::compute::registry
