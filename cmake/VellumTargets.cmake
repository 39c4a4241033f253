# Shared compile settings and the source collection used by every library.
# Sources are collected from each library's directory tree, so adding a file
# needs no edit here.

add_library(vellum_options INTERFACE)
target_compile_options(vellum_options INTERFACE
  -Wall -Wextra
  -ffp-contract=off
  -fno-fast-math)
target_include_directories(vellum_options INTERFACE ${PROJECT_SOURCE_DIR})
if(VELLUM_ASSERTIONS)
  # Release flags define NDEBUG; assertions guard internal invariants and stay on.
  target_compile_options(vellum_options INTERFACE -UNDEBUG)
endif()
if(VELLUM_SANITIZE)
  # Test programs mark their own sources VELLUM_TEST_SOURCES: those files are
  # built under the address sanitizer only. UBSan's checks were about 40 % of
  # the compile time of an assertion-heavy test file, and the code under test
  # (the libraries the programs link, the module, the fuzz replays) keeps both.
  #
  # UBSan's checks of every pointer use (alignment, null, object-size, vptr,
  # pointer-overflow) were about 30 % of an instrumented library file's
  # compile; CI's 15-minute budget on two cores leaves them out by default. The
  # address sanitizer still reports the null dereferences and out-of-bounds
  # accesses they would lead to; the integer, shift, bounds, enum, bool,
  # return and builtin checks stay. -DVELLUM_UBSAN_SKIP= (empty) runs them all.
  set(VELLUM_UBSAN_SKIP "alignment,null,object-size,vptr,pointer-overflow" CACHE STRING
      "UBSan checks left out of the sanitizer build (empty: none)")
  set(vellum_ubsan_flags -fsanitize=undefined -fno-sanitize-recover=undefined)
  if(VELLUM_UBSAN_SKIP)
    list(APPEND vellum_ubsan_flags -fno-sanitize=${VELLUM_UBSAN_SKIP})
  endif()
  target_compile_options(vellum_options INTERFACE -fsanitize=address -fno-omit-frame-pointer
    "$<$<NOT:$<BOOL:$<TARGET_PROPERTY:VELLUM_TEST_SOURCES>>>:${vellum_ubsan_flags}>")
  target_link_options(vellum_options INTERFACE -fsanitize=address,undefined)
endif()
if(VELLUM_FUZZ)
  # Instrument everything for libFuzzer; the fuzz programs add the driver.
  # Undefined behaviour aborts (as in the sanitizer build), so libFuzzer keeps
  # the input as a crash instead of printing a report and going on.
  target_compile_options(vellum_options INTERFACE -fsanitize=fuzzer-no-link,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer -g)
  target_link_options(vellum_options INTERFACE -fsanitize=address,undefined)
endif()
find_package(Threads REQUIRED)
target_link_libraries(vellum_options INTERFACE Threads::Threads)

# Precompiled headers. Nearly all of a source file's parse time goes to the
# standard headers and the few project headers every file of a library
# includes (about 100,000 lines per file), so each target parses them once.
# VELLUM_PCH=OFF builds without them, which also shows a file that forgot an
# include the precompiled set was hiding; `pip install .` builds that way.
set(VELLUM_STD_PCH
  <algorithm> <array> <atomic> <bit> <cmath> <cstddef> <cstdint> <cstdlib> <cstring>
  <expected> <functional> <limits> <memory> <mutex> <optional> <span> <string>
  <string_view> <tuple> <type_traits> <utility> <variant> <vector>)

# vellum_precompile(TARGET [HEADERS ...]): HEADERS (paths from the repository
# root, in the order given, ahead of the standard set) precompiled for TARGET.
function(vellum_precompile target)
  if(NOT VELLUM_PCH)
    return()
  endif()
  set(own)
  foreach(h ${ARGN})
    if(h MATCHES "^<")
      list(APPEND own "${h}")
    else()
      list(APPEND own "${PROJECT_SOURCE_DIR}/${h}")
    endif()
  endforeach()
  target_precompile_headers(${target} PRIVATE ${own} ${VELLUM_STD_PCH})
endfunction()

# vellum_unity_by_directory(TARGET [CHUNK N] [SKIP DIR...]): TARGET's sources
# compiled as one unit per source directory (UNITY_BUILD_MODE GROUP), or per N
# files of a directory. Sources with compile options of their own (the SSE4.1
# kernel files) and those of the SKIP directories (relative to the calling
# CMakeLists.txt; their files define file-local helpers of the same names)
# stay units of their own.
function(vellum_unity_by_directory target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "CHUNK" "SKIP")
  get_target_property(srcs ${target} SOURCES)
  foreach(src ${srcs})
    get_filename_component(dir "${src}" DIRECTORY)
    file(RELATIVE_PATH rel "${CMAKE_CURRENT_SOURCE_DIR}" "${dir}")
    if(rel IN_LIST arg_SKIP)
      set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "${rel}" group)
    if(arg_CHUNK)
      if(NOT DEFINED count_${group})
        set(count_${group} 0)
      endif()
      math(EXPR chunk "${count_${group}} / ${arg_CHUNK}")
      math(EXPR count_${group} "${count_${group}} + 1")
      set(group "${group}_${chunk}")
    endif()
    set_source_files_properties(${src} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP "${group}")
  endforeach()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  # GCC flags a type of an anonymous namespace used as the base or member of
  # another file's type once both share a unit; each file is still a file of
  # its own, so the warning does not apply.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# vellum_library(NAME DIR [DEPS ...]): a static library of every .cpp under DIR.
# With VELLUM_UNITY, its directories are compiled as a few units each, except
# those listed in VELLUM_UNITY_SKIP_<NAME>.
function(vellum_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC vellum_options ${ARGN})
    if(VELLUM_UNITY)
      vellum_unity_by_directory(${name} CHUNK ${VELLUM_UNITY_CHUNK} SKIP ${VELLUM_UNITY_SKIP_${name}})
    endif()
  else()
    # Nothing compiled yet: an interface target keeps dependents linking.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vellum_options ${ARGN})
  endif()
endfunction()
