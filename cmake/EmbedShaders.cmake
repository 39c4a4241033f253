# Writes a C++ source holding every WGSL shader of a directory as text, each
# preceded by the shared prelude (prelude.wgsl, which is not a shader itself)
# and by the libraries it names. A shader takes a library with a line
#   //!use lib/NAME.wgsl
# (a WGSL comment, so the line stays in the embedded text); the libraries are
# placed after the prelude in the order of their first naming, each once.
#   cmake -DSHADER_DIR=... -DOUTPUT=... -P EmbedShaders.cmake
file(GLOB shaders RELATIVE "${SHADER_DIR}" "${SHADER_DIR}/*.wgsl")
list(SORT shaders)
list(REMOVE_ITEM shaders prelude.wgsl)
file(READ "${SHADER_DIR}/prelude.wgsl" prelude)
set(out "// Generated from vellum/compute/shaders/*.wgsl by cmake/EmbedShaders.cmake.\n")
string(APPEND out "#include \"vellum/compute/shaders/embedded.hpp\"\n\nnamespace vellum::compute::shaders {\n\n")
# The sources are string_view literals: their lengths come from the literals
# themselves, so the compiler does not count the characters of every shader in
# constant evaluation (which has an operation limit the table would pass).
string(APPEND out "namespace {\nusing namespace std::string_view_literals;\n\nconstexpr EmbeddedShader TABLE[] = {\n")
foreach(name IN LISTS shaders)
  file(READ "${SHADER_DIR}/${name}" body)
  string(REGEX MATCHALL "//!use lib/[A-Za-z0-9_]+\\.wgsl" uses "${body}")
  set(taken "")
  set(libs "")
  foreach(use IN LISTS uses)
    string(REPLACE "//!use " "" lib "${use}")
    if(NOT lib IN_LIST taken)
      if(NOT EXISTS "${SHADER_DIR}/${lib}")
        message(FATAL_ERROR "${name} uses ${lib}, which does not exist")
      endif()
      list(APPEND taken "${lib}")
      file(READ "${SHADER_DIR}/${lib}" text)
      string(APPEND libs "${text}")
    endif()
  endforeach()
  string(APPEND out "    {\"${name}\"sv, R\"vlmwgsl(${prelude}${libs}${body})vlmwgsl\"sv},\n")
endforeach()
string(APPEND out "};\n}  // namespace\n\nstd::span<const EmbeddedShader> embedded_shaders() { return TABLE; }\n\n")
string(APPEND out "}  // namespace vellum::compute::shaders\n")
file(WRITE "${OUTPUT}.tmp" "${out}")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
