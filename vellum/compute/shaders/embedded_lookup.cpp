/*
 * Finds a shader's source by a linear scan for an exact file-name match; the first match wins.
 */
#include "vellum/compute/shaders/embedded.hpp"

namespace vellum::compute::shaders {

std::string_view shader_source_for_file(std::string_view file) {
    for (const EmbeddedShader& s : embedded_shaders()) {
        if (s.file == file) return s.source;
    }
    return {};
}

}  // namespace vellum::compute::shaders
