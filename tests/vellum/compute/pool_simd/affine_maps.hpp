// Output-to-input matrices over a W x H source for the rotate and transform row
// tests: turns about the centre (long interior runs crossing every edge), zooms in
// and out (many result pixels per source pixel; strides of more than a pixel), a
// shear, a mirror (positions running backwards along a row), optionally
// coefficients whose 16.16 steps wrap, and coefficients so large that positions
// overflow to infinities.
#pragma once

#include <cmath>
#include <vector>

namespace vellum::test {

struct AffineMap {
    const char* name;
    double a, b, c, d, e, f;
};

inline std::vector<AffineMap> affine_maps(double w, double h, bool with_wrapping) {
    std::vector<AffineMap> out;
    for (const double deg : {30.0, 7.0, -120.0, 359.9, 90.5}) {
        const double t = deg * -0.017453292519943295;
        const double a = std::cos(t), b = std::sin(t), d = -std::sin(t), e = a;
        out.push_back({"turn", a, b, (a * -(w / 2) + b * -(h / 2)) + w / 2, d, e, (d * -(w / 2) + e * -(h / 2)) + h / 2});
    }
    out.push_back({"zoom in", 0.23, 0.01, 3.2, -0.005, 0.31, 1.7});
    out.push_back({"zoom out", 1.7, 0.05, -9.0, 0.02, 1.45, -2.5});
    out.push_back({"shear", 0.9, 0.2, -10.0, -0.15, 1.05, 5.0});
    out.push_back({"mirror", -0.8, 0.0, w + 3.0, 0.0, 0.9, 0.25});
    if (with_wrapping) out.push_back({"wrapping", 3e9, 1.0, 0.0, -2e9, 0.5, 1.0});
    out.push_back({"huge", 1e307, 1e307, 0.0, -1e308, 3e307, 0.0});
    return out;
}

}  // namespace vellum::test
