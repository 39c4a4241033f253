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
  target_compile_options(vellum_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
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

# vellum_library(NAME DIR [DEPS ...]): a static library of every .cpp under DIR.
function(vellum_library name dir)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${dir}/*.cpp")
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_link_libraries(${name} PUBLIC vellum_options ${ARGN})
  else()
    # Nothing compiled yet: an interface target keeps dependents linking.
    add_library(${name} INTERFACE)
    target_link_libraries(${name} INTERFACE vellum_options ${ARGN})
  endif()
endfunction()
