// The images the front ends return, once evaluated, equal the kernels run
// directly on the source pixels with the same operation, for every mode.
#include <gtest/gtest.h>

#include <functional>

#include "front_fixtures.hpp"
#include "vellum/ops/crop.hpp"
#include "vellum/ops/crop_front.hpp"
#include "vellum/ops/geometry_front.hpp"
#include "vellum/ops/resize_register.hpp"
#include "vellum/ops/rotate.hpp"
#include "vellum/ops/rotate_front.hpp"
#include "vellum/ops/transform.hpp"
#include "vellum/ops/transform_front.hpp"
#include "vellum/ops/transpose.hpp"

namespace {

using namespace front_fixtures;
using vellum::raster::dynamic::DynamicImage;
using Kernel = std::function<vellum::error::VlmResult<DynamicImage>(const DynamicImage&, const PipelineOp&,
                                                                    const std::optional<std::string>&)>;
using Front = std::function<vellum::error::VlmResult<Image>(const Image&)>;

// Each front end in cases() is run on a pattern image of every one of these modes.
const char* const MODES[] = {"1", "L", "LA", "P", "PA", "RGB", "RGBA", "RGBX", "RGBa",
                             "CMYK", "YCbCr", "HSV", "I", "F", "I;16"};

// Each case pairs a front end with the CPU kernel that must reproduce its last op directly.
struct Case {
    const char* name;
    Front front;
    Kernel kernel;
};

// The arguments are fixed. resize goes to 7 x 5 with code 2, reduce uses factor 2, transpose uses
// ROTATE_90, rotate uses 30 degrees with code 3 and expand, transform goes to 6 x 6, and crop uses
// the box {1, 2, 8, 6}.
std::vector<Case> cases() {
    using vellum::ops::geometry_front::ResampleInput;
    const vellum::ops::rotate_front::RotatePointInput no_point{};
    return {
        {"resize", [](const Image& im) { return vellum::ops::geometry_front::resize(im, 7, 5, ResampleInput{std::int64_t{2}}, {}); },
         vellum::ops::resize_register::resize_cpu_adapter},
        {"reduce",
         [](const Image& im) { return vellum::ops::geometry_front::reduce(im, {std::int64_t{2}}, {}); },
         vellum::ops::resize_register::reduce_cpu_adapter},
        {"transpose", [](const Image& im) { return vellum::ops::geometry_front::transpose(im, "ROTATE_90"); },
         vellum::ops::transpose::cpu_transpose},
        {"rotate",
         [no_point](const Image& im) {
             // Expand is true here, so the result size differs from the source and the predicted
             // size is tested too.
             return vellum::ops::rotate_front::rotate(im, 30, ResampleInput{std::int64_t{3}}, true, no_point, no_point, {});
         },
         vellum::ops::rotate::cpu_rotate},
        {"transform",
         [](const Image& im) {
             return vellum::ops::transform_front::transform(im, 6, 6, 0, {std::vector<double>{0.9, 0.2, 1, -0.1, 1.1, 0.5}}, 2,
                                               {std::int64_t{1}});
         },
         vellum::ops::transform::cpu_transform},
        {"crop", [](const Image& im) { return vellum::ops::crop_front::crop(im, vellum::ops::crop_front::Box32{1, 2, 8, 6}); }, vellum::ops::crop::cpu_crop},
    };
}

// For each case, the op the front end appended is handed straight to the kernel along with the
// source pixels and the mode name. The evaluated lazy image must then match that output in
// dimensions and bytes, and its predicted size must match as well.
TEST(FrontKernelEquality, EveryFrontOnEveryMode) {
    for (const char* mode : MODES) {
        Image src = pattern_image(mode, 11, 9);
        // The source pixels are produced once per mode and shared by every case.
        auto pixels = src.materialized_shared();
        ASSERT_TRUE(pixels.has_value()) << mode;
        for (const Case& c : cases()) {
            // Palette images are only reduced by 1 (refused above that).
            if (std::string_view(mode) == "P" && std::string_view(c.name) == "reduce") continue;
            auto lazy = c.front(src);
            // Failures use ADD_FAILURE and continue, so one broken case still lets the other cases
            // and modes run.
            if (!lazy) {
                ADD_FAILURE() << mode << " " << c.name << ": " << lazy.error().to_string();
                continue;
            }
            const PipelineOp* op = last_op(*lazy);
            ASSERT_NE(op, nullptr);
            auto direct = c.kernel(**pixels, *op, std::optional<std::string>(mode));
            if (!direct) {
                ADD_FAILURE() << mode << " " << c.name << " kernel: " << direct.error().to_string();
                continue;
            }
            auto evaluated = lazy->materialized_shared();
            if (!evaluated) {
                ADD_FAILURE() << mode << " " << c.name << " evaluation: " << evaluated.error().to_string();
                continue;
            }
            EXPECT_EQ((*evaluated)->dimensions(), direct->dimensions()) << mode << " " << c.name;
            const auto a = (*evaluated)->as_bytes();
            const auto b = direct->as_bytes();
            // The four-iterator std::equal also requires both byte spans to have the same length.
            EXPECT_TRUE(std::equal(a.begin(), a.end(), b.begin(), b.end())) << mode << " " << c.name;
            // The lazily predicted size is the evaluated one.
            EXPECT_EQ(*lazy->size(), (*evaluated)->dimensions()) << mode << " " << c.name;
        }
    }
}

}  // namespace
