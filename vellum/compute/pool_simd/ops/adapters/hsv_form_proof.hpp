// The whole-number HSV form (kernels/hsv_form.hpp) the rows run with, found and
// checked against the CPU conversion once per process.
//
// Nothing is assumed: the CPU's rows run over colours that reach every hue and
// every saturation (H uses only the differences to the maximum, so the colours
// whose smallest channel is 0 give every H; S uses only the range and the
// maximum, so (max, max - range, max - range) gives every S), `down` is collected
// from them, and the form is then checked on every one of them.
#pragma once

#include "vellum/compute/pool_simd/ops/kernels/hsv_form.hpp"

namespace vellum::compute::pool_simd::ops::adapters {

// Whether the form gives the CPU conversion's bytes on every colour of the
// proving set (and so, by the argument above, on every colour).
bool hsv_form_holds(const kernels::HsvForm& form);

// The proved form; nullptr when the CPU's bytes have no such form (the rows then
// take the float steps).
const kernels::HsvForm* hsv_form();

}  // namespace vellum::compute::pool_simd::ops::adapters
