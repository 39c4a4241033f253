// The image core uses the codec library's number helpers; see pictor/numeric.hpp.
#pragma once

#include "pictor/numeric.hpp"

namespace vellum::numeric {
using namespace pictor::numeric;
}  // namespace vellum::numeric
