// The Unicode White_Space property: text layout breaks and trims on it.
#pragma once

namespace lettrine::white_space {

// Whether `c` has the White_Space property (25 code points).
bool is_white_space(char32_t c) noexcept;

}  // namespace lettrine::white_space
