// The WGSL shaders built into the program (generated from the .wgsl files beside
// this header by cmake/EmbedShaders.cmake), each with the shared prelude in front.
#pragma once

#include <span>
#include <string_view>

namespace vellum::compute::shaders {

struct EmbeddedShader {
    std::string_view file;
    std::string_view source;
};

std::span<const EmbeddedShader> embedded_shaders();

// The source of a file, or empty when this build ships no such shader.
std::string_view shader_source_for_file(std::string_view file);

}  // namespace vellum::compute::shaders
