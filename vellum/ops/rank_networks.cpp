// The comparator networks of the 8-bit rank filters: the builders are constexpr
// and defined in rank_networks.hpp.
#include "vellum/ops/rank_networks.hpp"
