// Finds the WebGPU library at start-up: the installed `wgpu` package's directory,
// asked of importlib.util.find_spec (the package is not imported). Loading waits
// for the first GPU use. A missing package records nothing; any Python error of
// the look-up is cleared (the GPU backend then reports the library as missing).
#pragma once

namespace vellum_py {

void locate_gpu_library();

}  // namespace vellum_py
