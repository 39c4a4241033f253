// Trace records of the automatic hinter ("autohint::pipeline" target):
// composed only when the sink keeps trace records, so they cost nothing
// otherwise and never feed back into a result.
#pragma once

#include "lettrine/log.hpp"

#include <iomanip>
#include <sstream>
#include <string>
#include <string_view>

namespace lettrine::autohint::trace {

inline constexpr std::string_view kTarget = "autohint::pipeline";

inline bool enabled() { return log::enabled(log::Level::Trace, kTarget); }

namespace detail {

inline void put(std::ostringstream& out, std::string_view form, bool v) {
    (void)form;
    out << (v ? "true" : "false");
}
template <class T>
void put(std::ostringstream& out, std::string_view form, const T& v) {
    if (form == ":x") out << std::hex << v << std::dec;
    else if (form == ":02x") out << std::hex << std::setw(2) << std::setfill('0') << v << std::dec << std::setfill(' ');
    else out << v;
}

inline void emit(std::ostringstream& out, std::string_view text) { out << text; }

template <class T, class... Rest>
void emit(std::ostringstream& out, std::string_view text, const T& v, const Rest&... rest) {
    const auto open = text.find('{');
    if (open == std::string_view::npos) {
        out << text;
        return;
    }
    const auto close = text.find('}', open);
    out << text.substr(0, open);
    put(out, text.substr(open + 1, close - open - 1), v);
    emit(out, text.substr(close + 1), rest...);
}

}  // namespace detail

// Fills each "{}" ("{:x}", "{:02x}" in hexadecimal) with the next value.
template <class... Args>
std::string format(std::string_view text, const Args&... args) {
    std::ostringstream out;
    detail::emit(out, text, args...);
    return out.str();
}

template <class... Args>
void write(std::string_view text, const Args&... args) {
    if (enabled()) log::write(log::Level::Trace, kTarget, format(text, args...));
}

}  // namespace lettrine::autohint::trace
