/*
 * Tests WorkBudgetToken and DecodePolicy. It covers construction from an optional limit and how
 * each check_cancelled call counts a tick, spends budget and consults a cancel hook. It also shows
 * that copies share their counters and covers the error built when the budget is exceeded. For
 * DecodePolicy, it covers the metadata byte limit measured over small GIF and WebP inputs and the
 * reservations a SequenceDecodeBudget makes for later frames.
 */
#include "pictor/work_budget_token.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "pictor/codecs/error.hpp"
#include "pictor/decode_policy.hpp"

using pictor::WorkBudgetToken;
using pictor::work_budget_token;
using pictor::codecs::error::check_cancelled;
using pictor::codecs::error::CodecError;
using pictor::types::ImageError;
using pictor::types::ImageFormat;
using pictor::types::ResourceLimit;
using pictor::capabilities::CodecOperation;
using pictor::decode_policy::DecodePolicy;
using pictor::decode_policy::SequenceDecodeBudget;

namespace {
// The all-ones limit produces a token whose resource is Unlimited rather than a counted budget.
constexpr std::uint64_t kAll = std::numeric_limits<std::uint64_t>::max();

// Outcome of one check_cancelled call: 'o' ok, 'b' budget exceeded, 'c' cancelled.
char outcome(const std::expected<void, CodecError>& r) {
    // A Cancelled error maps to 'c', and every other error is taken as an exceeded budget.
    if (r) return 'o';
    return r.error().kind() == CodecError::Kind::Cancelled ? 'c' : 'b';
}
}  // namespace

TEST(WorkBudgetToken, ConstructionRules) {
    EXPECT_FALSE(work_budget_token(std::nullopt, ResourceLimit::DecodeWorkUnits).has_value());
    // A null token pointer always passes.
    EXPECT_TRUE(check_cancelled(static_cast<const WorkBudgetToken*>(nullptr)).has_value());

    auto unlimited = work_budget_token(kAll, ResourceLimit::DecodeWorkUnits);
    ASSERT_TRUE(unlimited.has_value());
    EXPECT_EQ(unlimited->budget().resource, ResourceLimit::Unlimited);

    auto five = work_budget_token(5, ResourceLimit::EncodeWorkUnits);
    ASSERT_TRUE(five.has_value());
    EXPECT_EQ(five->budget().maximum, 5u);
    EXPECT_EQ(five->budget().used, 0u);
    EXPECT_EQ(five->budget().resource, ResourceLimit::EncodeWorkUnits);
    EXPECT_EQ(five->tick(), 0u);
    EXPECT_FALSE(five->cancelled());
}

TEST(WorkBudgetToken, BudgetAndCancellationTable) {
    struct Case {
        const char* name;
        std::uint64_t budget;
        std::uint64_t cancel_on_tick;  // 0: no hook
        int calls;
        const char* outcomes;  // one letter per call
        std::uint64_t used, tick, hook_calls;
    };
    // The rows show the order of checks within a call. The budget is checked first, and a call
    // that fails it advances neither used nor tick. Otherwise the tick is counted and the hook
    // receives it. Once the hook answers true, every later call is cancelled without calling the
    // hook again. "hook before budget" shows that the cancelling call still spends its unit: used
    // is 3.
    const Case cases[] = {
        {"budget 0", 0, 0, 2, "bb", 0, 0, 0},
        {"budget 2", 2, 0, 4, "oobb", 2, 2, 0},
        {"unlimited", kAll, 0, 6, "oooooo", 0, 6, 0},
        {"hook on 5", kAll, 5, 7, "ooooccc", 0, 5, 5},
        {"hook before budget", 10, 3, 5, "ooccc", 3, 3, 3},
        {"budget before hook", 2, 4, 4, "oobb", 2, 2, 2},
    };
    for (const Case& c : cases) {
        auto token = work_budget_token(c.budget, ResourceLimit::DecodeWorkUnits);
        ASSERT_TRUE(token.has_value());
        std::uint64_t hook_calls = 0;
        if (c.cancel_on_tick) {
            // The hook counts its own calls and cancels only on the chosen tick number.
            token->set_cancel_hook([&hook_calls, &c](std::uint64_t tick) {
                ++hook_calls;
                return tick == c.cancel_on_tick;
            });
        }
        // A copy shares the counters, as the codecs pass it around.
        const WorkBudgetToken copy = *token;
        std::string seen;
        // Calls alternate between the original and the copy, yet the totals are read from the
        // original, so both must update the same counters.
        for (int i = 0; i < c.calls; ++i) seen += outcome(check_cancelled(i % 2 ? &copy : &*token));
        EXPECT_EQ(seen, c.outcomes) << c.name;
        EXPECT_EQ(token->budget().used, c.used) << c.name;
        EXPECT_EQ(token->tick(), c.tick) << c.name;
        EXPECT_EQ(hook_calls, c.hook_calls) << c.name;
    }
}

TEST(WorkBudgetToken, ExceededErrorFieldsAndDisplay) {
    auto token = work_budget_token(2, ResourceLimit::DecodeWorkUnits);
    // check_cancelled also accepts the optional token directly.
    ASSERT_TRUE(check_cancelled(token).has_value());
    ASSERT_TRUE(check_cancelled(token).has_value());
    auto r = check_cancelled(token);
    ASSERT_FALSE(r.has_value());
    // The error records maximum 2 and observed 3, while used itself stays at 2 because the failing
    // call is not counted.
    EXPECT_EQ(r.error(), CodecError::work_budget_exceeded(2, 3, ResourceLimit::DecodeWorkUnits));
    EXPECT_EQ(token->budget().used, 2u);
    EXPECT_EQ(r.error().into_image_error_with_mode(ImageFormat::Png, pictor::types::CodecStage::StillDecode).to_string(),
              "Png StillDecode exceeded DecodeWorkUnits limit: observed 3, maximum 2");
}

TEST(DecodePolicy, MetadataCheckWithoutLimitReadsNothing) {
    const std::vector<std::uint8_t> garbage = {1, 2, 3};
    for (ImageFormat f : pictor::types::kAllImageFormats) {
        // Without a limit, nothing is measured, so empty or garbage input passes for every format.
        EXPECT_TRUE(DecodePolicy::check_metadata_bytes(std::nullopt, {}, f, CodecOperation::Inspection).has_value());
        EXPECT_TRUE(DecodePolicy::check_metadata_bytes(std::nullopt, garbage, f, CodecOperation::StillDecode).has_value());
    }
    auto avif = DecodePolicy::check_metadata_bytes(10, garbage, ImageFormat::Avif, CodecOperation::Inspection);
    ASSERT_FALSE(avif.has_value());
    // With a limit set, AVIF input fails with a feature-disabled error rather than a measuring
    // error on the garbage bytes.
    EXPECT_EQ(avif.error(), ImageError::feature_disabled(ImageFormat::Avif, "avif"));
}

TEST(DecodePolicy, SequenceBudgetTable) {
    auto unlimited = SequenceDecodeBudget::unlimited(ImageFormat::Gif);
    // Unlimited reservations always succeed and leave remaining empty.
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(unlimited.reserve_later_frame(60000, 60000).has_value());
    EXPECT_FALSE(unlimited.remaining.has_value());

    // The first field is the per-frame limit. 10 x 10 = 100 fits exactly, and 10 x 11 = 110 is
    // reported against 100.
    SequenceDecodeBudget per_frame{100, std::nullopt, std::nullopt, ImageFormat::Gif};
    EXPECT_TRUE(per_frame.reserve_later_frame(10, 10).has_value());
    auto big = per_frame.reserve_later_frame(10, 11);
    ASSERT_FALSE(big.has_value());
    EXPECT_EQ(big.error(), ImageError::limit_exceeded(ImageFormat::Gif, CodecOperation::SequenceDecode,
                                                      ResourceLimit::FrameDecodedBytes, 100, 110));

    // remaining starts at 250 under a total of 300, and the 10 x 10 frame takes 100 of it.
    SequenceDecodeBudget total{std::nullopt, 250, 300, ImageFormat::Gif};
    EXPECT_TRUE(total.reserve_later_frame(10, 10).has_value());  // 150 left
    EXPECT_EQ(total.remaining, 150u);
    auto over = total.reserve_later_frame(20, 10);
    ASSERT_FALSE(over.has_value());
    // Already spent 300 - 150 = 150, plus the 200 asked for.
    EXPECT_EQ(over.error(), ImageError::limit_exceeded(ImageFormat::Gif, CodecOperation::SequenceDecode,
                                                       ResourceLimit::SequenceDecodedBytes, 300, 350));
    // The failed reservation leaves remaining unchanged.
    EXPECT_EQ(total.remaining, 150u);
}

TEST(DecodePolicy, MetadataLimitOnGifAndWebP) {
    // GIF: 13-byte header, a 4-byte comment extension, one image with 2 LZW data bytes, trailer.
    std::vector<std::uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0,
                                     0x21, 0xFE, 1, 'c', 0,
                                     0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x4C, 0x01, 0, 0x3B};
    // Everything except the 2 LZW data bytes counts as metadata.
    const std::uint64_t gif_meta = gif.size() - 2;
    EXPECT_TRUE(DecodePolicy::check_metadata_bytes(gif_meta, gif, ImageFormat::Gif, CodecOperation::Inspection));
    // One byte below the measured amount fails, and the error reports the limit and the measured
    // total.
    auto over = DecodePolicy::check_metadata_bytes(gif_meta - 1, gif, ImageFormat::Gif, CodecOperation::StillDecode);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), ImageError::limit_exceeded(ImageFormat::Gif, CodecOperation::StillDecode,
                                                       ResourceLimit::MetadataBytes, gif_meta - 1, gif_meta));

    // WebP: RIFF header, a 10-byte VP8 chunk (image) and a 3-byte EXIF chunk with its pad:
    // 42 bytes, of which the 10 payload bytes of VP8 are image data.
    std::vector<std::uint8_t> webp = {'R', 'I', 'F', 'F', 34, 0, 0, 0, 'W', 'E', 'B', 'P',
                                      'V', 'P', '8', ' ', 10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      'E', 'X', 'I', 'F', 3, 0, 0, 0, 1, 2, 3, 0};
    // The 42 bytes minus the 10 VP8 payload bytes leave 32 bytes of metadata.
    EXPECT_TRUE(DecodePolicy::check_metadata_bytes(32, webp, ImageFormat::WebP, CodecOperation::Inspection));
    EXPECT_EQ(DecodePolicy::check_metadata_bytes(31, webp, ImageFormat::WebP, CodecOperation::Inspection).error().observed,
              32u);
    // A measuring error gets the context word and the inspection stage.
    webp[4] = 200;
    auto bad = DecodePolicy::check_metadata_bytes(1, webp, ImageFormat::WebP, CodecOperation::Inspection);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error(), ImageError::malformed(ImageFormat::WebP,
                                                 "metadata measure: WebP RIFF size exceeds the input length",
                                                 pictor::types::CodecStage::Inspection));
}
