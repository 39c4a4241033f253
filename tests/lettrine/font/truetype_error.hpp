// The error the face tests expect for a malformed TrueType-flavoured file.
#pragma once

#include <string>

#include "lettrine/error.hpp"

namespace lettrine_test {

inline lettrine::error::FontError truetype(const std::string& m) {
    return lettrine::error::FontError(lettrine::error::FontError::Kind::InvalidTrueTypeFont, m);
}

}  // namespace lettrine_test
