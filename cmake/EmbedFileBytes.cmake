# Writes a C++ source defining a function that returns the bytes of a file:
#   cmake -DINPUT=file -DOUTPUT=out.cpp -DNAMESPACE=a::b -DFUNCTION=f -P EmbedFileBytes.cmake
# The source includes <cstdint> and <span> only; the function is declared in
# a header of the library that uses it:
#   std::span<const std::uint8_t> a::b::f();
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
# One line per 32 bytes keeps the file readable for a compiler and a diff.
string(REPEAT "0x[0-9a-f][0-9a-f]," 32 line_pattern)
string(REGEX REPLACE "(${line_pattern})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} by cmake/EmbedFileBytes.cmake; do not edit.\n"
  "#include <cstdint>\n#include <span>\n\n"
  "namespace ${NAMESPACE} {\n\nnamespace {\nconstexpr std::uint8_t bytes[${size}] = {\n${bytes}\n};\n}  // namespace\n\n"
  "std::span<const std::uint8_t> ${FUNCTION}() { return bytes; }\n\n}  // namespace ${NAMESPACE}\n")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
