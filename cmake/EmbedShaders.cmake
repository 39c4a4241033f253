# Writes a C++ source holding every WGSL shader of a directory as text, each
# preceded by the shared prelude (prelude.wgsl, which is not a shader itself).
#   cmake -DSHADER_DIR=... -DOUTPUT=... -P EmbedShaders.cmake
file(GLOB shaders RELATIVE "${SHADER_DIR}" "${SHADER_DIR}/*.wgsl")
list(SORT shaders)
list(REMOVE_ITEM shaders prelude.wgsl)
file(READ "${SHADER_DIR}/prelude.wgsl" prelude)
# The exact typed resize shaders also carry the software binary64 library.
file(READ "${SHADER_DIR}/lib/binary64.wgsl" lib_binary64)
file(READ "${SHADER_DIR}/lib/typed_resize.wgsl" lib_typed_resize)
set(out "// Generated from vellum/compute/shaders/*.wgsl by cmake/EmbedShaders.cmake.\n")
string(APPEND out "#include \"vellum/compute/shaders/embedded.hpp\"\n\nnamespace vellum::compute::shaders {\n\n")
# Each text is a character array whose length the compiler knows: measuring
# every text with a constant-evaluated strlen in one table initialiser runs past
# the compiler's constant-evaluation step limit once the shaders add up.
string(APPEND out "namespace {\n")
set(rows "")
set(index 0)
foreach(name IN LISTS shaders)
  file(READ "${SHADER_DIR}/${name}" body)
  set(libs "")
  if(name MATCHES "^resize_typed_")
    set(libs "${lib_binary64}${lib_typed_resize}")
  endif()
  string(APPEND out "constexpr char SOURCE_${index}[] = R\"vlmwgsl(${prelude}${libs}${body})vlmwgsl\";\n")
  string(APPEND rows "    {\"${name}\", {SOURCE_${index}, sizeof(SOURCE_${index}) - 1}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND out "constexpr EmbeddedShader TABLE[] = {\n${rows}")
string(APPEND out "};\n}  // namespace\n\nstd::span<const EmbeddedShader> embedded_shaders() { return TABLE; }\n\n")
string(APPEND out "}  // namespace vellum::compute::shaders\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
