// Numeric error codes of the font handle layer. Every handle operation
// returns one of them as an i32; 0 is success.
#pragma once

#include <cstdint>

namespace lettrine::ffi {

inline constexpr std::int32_t LT_Err_Ok = 0;
inline constexpr std::int32_t LT_Err_Invalid_Argument = 0x06;
inline constexpr std::int32_t LT_Err_Invalid_Outline = 0x14;

}  // namespace lettrine::ffi
