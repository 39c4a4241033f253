// The text the table tests compare a parse result by: the error's display text, or a
// fixed word when the parse succeeded.
#pragma once

#include <string>

#include "lettrine/error.hpp"

namespace lettrine_test {

// "ok", or the error's display text.
template <class T>
std::string message_of(const lettrine::error::FontResult<T>& r) {
    return r ? std::string("ok") : r.error().display();
}

// "(ok)", or the error's display text; for any result type with `display()` errors.
inline std::string display_of(const auto& result) {
    return result ? std::string("(ok)") : result.error().display();
}

}  // namespace lettrine_test
