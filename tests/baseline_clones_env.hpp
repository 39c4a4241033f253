// Included by one file of each test program. When the program runs with
// VELLUM_TEST_BASELINE_CLONES set (the "Baseline." ctest entries), every test of it
// runs with the baseline clones of the cloned kernels forced, so the exactness
// suites also check the code an older x86-64 or an ARM build runs. The library
// itself reads no environment variable: the test program calls its test switch.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "pictor/cpu_clones.hpp"

namespace baseline_clones_env {

struct ForceBaseline : ::testing::Environment {
    void SetUp() override { pictor::cpu::force_baseline_for_tests(true); }
    void TearDown() override { pictor::cpu::force_baseline_for_tests(false); }
};

inline const bool registered = [] {
    if (std::getenv("VELLUM_TEST_BASELINE_CLONES") == nullptr) return false;
    ::testing::AddGlobalTestEnvironment(new ForceBaseline);  // owned by GoogleTest
    return true;
}();

}  // namespace baseline_clones_env
