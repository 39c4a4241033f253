// Output of the dump tool's commands: one fact per line on stdout; an engine error
// printed as its display text on stderr, with exit status 1.
#pragma once

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "lettrine/error.hpp"

namespace lettrine_dump {

inline void out(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

// The values separated by single spaces.
inline std::string join(std::initializer_list<std::int64_t> values) {
    std::string s;
    for (const std::int64_t v : values) {
        if (!s.empty()) s += ' ';
        s += std::to_string(v);
    }
    return s;
}

inline int fail(const lettrine::error::FontError& e) {
    std::fprintf(stderr, "%s\n", e.display().c_str());
    return 1;
}

}  // namespace lettrine_dump
