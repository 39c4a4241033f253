// The common kernel frame: see kernel_frame.hpp.
#include "vellum/ops/kernel_frame.hpp"

namespace vellum::ops::kernel_frame {

VlmError wrong_op(std::string_view key) {
    std::string text = "expected ";
    text.append(key);
    text.append(" op");
    return VlmError::value_error(std::move(text));
}

bool mode_is(const ModeText& mode, std::string_view name) noexcept { return mode && *mode == name; }

}  // namespace vellum::ops::kernel_frame
