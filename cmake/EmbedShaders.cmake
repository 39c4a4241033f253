# Writes a C++ source holding every WGSL shader of a directory as text, each
# preceded by the shared prelude (prelude.wgsl, which is not a shader itself).
#   cmake -DSHADER_DIR=... -DOUTPUT=... -P EmbedShaders.cmake
file(GLOB shaders RELATIVE "${SHADER_DIR}" "${SHADER_DIR}/*.wgsl")
list(SORT shaders)
list(REMOVE_ITEM shaders prelude.wgsl)
file(READ "${SHADER_DIR}/prelude.wgsl" prelude)
set(out "// Generated from vellum/compute/shaders/*.wgsl by cmake/EmbedShaders.cmake.\n")
string(APPEND out "#include \"vellum/compute/shaders/embedded.hpp\"\n\nnamespace vellum::compute::shaders {\n\n")
string(APPEND out "namespace {\nconstexpr EmbeddedShader TABLE[] = {\n")
foreach(name IN LISTS shaders)
  file(READ "${SHADER_DIR}/${name}" body)
  string(APPEND out "    {\"${name}\", R\"vlmwgsl(${prelude}${body})vlmwgsl\"},\n")
endforeach()
string(APPEND out "};\n}  // namespace\n\nstd::span<const EmbeddedShader> embedded_shaders() { return TABLE; }\n\n")
string(APPEND out "}  // namespace vellum::compute::shaders\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
