// Output of the dump tool's commands: one fact per line on stdout; an engine error
// printed as its display text on stderr, with exit status 1.
#pragma once

#include <cstdio>
#include <string>

#include "lettrine/error.hpp"

namespace lettrine_dump {

inline void out(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
}

inline int fail(const lettrine::error::FontError& e) {
    std::fprintf(stderr, "%s\n", e.display().c_str());
    return 1;
}

}  // namespace lettrine_dump
