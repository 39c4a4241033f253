// The bilevel rule's byte functions: the threshold at 128 (127 black, 128 white),
// the table the GPU maps with against the function, the in-place threshold, and
// the one kind whose "1" result is thresholded.
#include "vellum/ops/bilevel.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

namespace bl = vellum::ops::bilevel;
using vellum::pipeline::OpKind;

TEST(BilevelRule, ThresholdsAt128) {
    const struct {
        std::uint8_t in, out;
    } cases[] = {{0, 0}, {1, 0}, {85, 0}, {127, 0}, {128, 255}, {170, 255}, {254, 255}, {255, 255}};
    for (const auto& c : cases) EXPECT_EQ(bl::threshold(c.in), c.out) << int{c.in};
    const auto table = bl::threshold_table();
    for (int v = 0; v < 256; ++v) EXPECT_EQ(table[v], v >= 128 ? 255 : 0) << v;
    std::vector<std::uint8_t> bytes = {0, 127, 128, 255, 90, 180, 7};
    bl::threshold_bytes(bytes);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0, 0, 255, 255, 0, 255, 0}));
}

TEST(BilevelRule, OnlyResizeThresholdsItsResult) {
    EXPECT_TRUE(bl::thresholds_result(OpKind::Resize));
    for (OpKind k : {OpKind::Thumbnail, OpKind::Reduce, OpKind::Contain, OpKind::Cover, OpKind::Fit, OpKind::Pad,
                     OpKind::Scale, OpKind::Expand, OpKind::Crop, OpKind::Transpose, OpKind::Rotate})
        EXPECT_FALSE(bl::thresholds_result(k)) << static_cast<int>(k);
    // Lowering a Thumbnail to a Resize changes a "1" result, not an "L" one.
    EXPECT_FALSE(bl::same_bilevel_result(OpKind::Thumbnail, OpKind::Resize, "1"));
    EXPECT_TRUE(bl::same_bilevel_result(OpKind::Thumbnail, OpKind::Resize, "L"));
    EXPECT_TRUE(bl::same_bilevel_result(OpKind::Contain, OpKind::Scale, "1"));
    EXPECT_TRUE(bl::is_bilevel("1"));
    EXPECT_FALSE(bl::is_bilevel("L"));
    EXPECT_FALSE(bl::is_bilevel(std::nullopt));
}

}  // namespace
