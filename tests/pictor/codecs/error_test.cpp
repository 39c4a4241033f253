/*
 * Tests the codec error types: the display text of every ImageError constructor, how a CodecError
 * becomes an ImageError for a given format and stage, and the way back through from_image_error.
 * Location wrappers (At) and context prefixes are checked through nesting, along with the variants
 * that ignore them. The helpers terminalize, need_slice and OptionCodecExt, the debug texts, and
 * the PICTOR_TRY macros around a cancellation check complete the set.
 */
#include "pictor/codecs/error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pictor::codecs::error;
using pictor::types::ImageFormat;
using K = ImageError::Kind;

// Each constructor with and without a format; a given format is named in the text, and the limit
// text puts the observed value before the maximum although the constructor takes the maximum
// first.
TEST(CodecErrors, DisplayTextsOfEveryVariant) {
    using Op = CodecOperation;
    using R = ResourceLimit;
    struct Case { ImageError e; const char* text; };
    const Case cases[] = {
        {ImageError::unknown_format(), "unknown image format"},
        {ImageError::feature_disabled(ImageFormat::Avif, "avif"), "codec feature `avif` is disabled for Avif"},
        {ImageError::malformed(ImageFormat::Png, "inspect: truncated PNG signature"),
         "malformed Png image data: inspect: truncated PNG signature"},
        {ImageError::unsupported(std::nullopt, "x"), "unsupported: x"},
        {ImageError::unsupported(ImageFormat::WebP, "x"), "unsupported WebP: x"},
        {ImageError::dimensions(std::nullopt, "d"), "invalid image dimensions: d"},
        {ImageError::dimensions(ImageFormat::Gif, "d"), "invalid Gif dimensions: d"},
        {ImageError::parameter(std::nullopt, "p"), "invalid image parameter: p"},
        {ImageError::parameter(ImageFormat::Jpeg, "p"), "invalid Jpeg parameter: p"},
        {ImageError::limit_exceeded(std::nullopt, Op::StillEncode, R::EncodedOutputBytes, 9, 10),
         "StillEncode exceeded EncodedOutputBytes limit: observed 10, maximum 9"},
        {ImageError::limit_exceeded(ImageFormat::Tiff, Op::SequenceDecode, R::FrameDecodedBytes, 1, 2),
         "Tiff SequenceDecode exceeded FrameDecodedBytes limit: observed 2, maximum 1"},
        {ImageError::need_more_data(std::nullopt, std::nullopt, std::nullopt, std::nullopt, 12),
         "need at least 12 bytes of input"},
        {ImageError::need_more_data(ImageFormat::Bmp, std::nullopt, std::nullopt, std::nullopt, 3),
         "need at least 3 bytes of Bmp input"},
        {ImageError::cancelled(), "cancelled operation"},
        {ImageError::cancelled(ImageFormat::Ico), "cancelled Ico operation"},
        {ImageError::output_write(std::nullopt, "disk"), "failed to write encoded output: disk"},
        {ImageError::output_write(ImageFormat::Png, "disk"), "failed to write Png output: disk"},
    };
    // The debug form is printed on failure to show which variant was built.
    for (const Case& c : cases) EXPECT_EQ(c.e.to_string(), c.text) << c.e.debug_string();
}

// Each plain variant converted as Png in StillDecode: format, message and stage carry over, no
// offset is set, and a reason is set only for not_implemented and target_unavailable.
TEST(CodecErrors, IntoImageErrorTable) {
    const auto conv = [](const CodecError& e) {
        return e.into_image_error_with_mode(ImageFormat::Png, CodecStage::StillDecode);
    };
    struct Case { CodecError in; K kind; std::optional<UnsupportedReason> reason; };
    const Case cases[] = {
        {CodecError::malformed("m"), K::Malformed, std::nullopt},
        {CodecError::need_more("m", 40), K::Malformed, std::nullopt},
        {CodecError::unsupported("m"), K::Unsupported, std::nullopt},
        {CodecError::not_implemented("m"), K::Unsupported, UnsupportedReason::NotImplemented},
        {CodecError::target_unavailable("m"), K::Unsupported, UnsupportedReason::TargetUnavailable},
        {CodecError::dimensions("m"), K::Dimensions, std::nullopt},
        {CodecError::parameter("m"), K::Parameter, std::nullopt},
        {CodecError::output_write("m"), K::OutputWrite, std::nullopt},
    };
    for (const Case& c : cases) {
        ImageError e = conv(c.in);
        EXPECT_EQ(e.kind, c.kind) << c.in;
        EXPECT_EQ(e.format, ImageFormat::Png);
        EXPECT_EQ(e.message, "m");
        EXPECT_EQ(e.stage, CodecStage::StillDecode);
        EXPECT_EQ(e.reason, c.reason);
        EXPECT_FALSE(e.offset.has_value());
    }
    // NeedMore surfaces with the Malformed template, never the NeedMoreData one.
    EXPECT_EQ(conv(CodecError::need_more("truncated", 9)).to_string(), "malformed Png image data: truncated");

    // Cancellation takes the format and stage given to the conversion.
    EXPECT_EQ(conv(CodecError::cancelled()), ImageError::cancelled(ImageFormat::Png, CodecStage::StillDecode));

    // A passed-through LimitExceeded keeps its own format and operation.
    auto inner = ImageError::limit_exceeded(ImageFormat::Gif, CodecOperation::SequenceDecode,
                                            ResourceLimit::FrameDecodedBytes, 5, 6);
    EXPECT_EQ(conv(CodecError::limit_exceeded(inner)), inner);

    // A work budget overrun becomes a limit text naming the format and the operation taken from
    // the stage, with maximum 10 and observed 11.
    ImageError budget = conv(CodecError::work_budget_exceeded(10, 11, ResourceLimit::DecodeWorkUnits));
    EXPECT_EQ(budget.to_string(), "Png StillDecode exceeded DecodeWorkUnits limit: observed 11, maximum 10");
    // An encode stage gives the StillEncode operation.
    ImageError enc = CodecError::work_budget_exceeded(1, 2, ResourceLimit::EncodeWorkUnits)
                         .into_image_error_with_mode(ImageFormat::Jpeg, CodecStage::StillEncode);
    EXPECT_EQ(enc.operation, CodecOperation::StillEncode);
}

TEST(CodecErrors, AtWrappersLocateOnlyLocatedVariants) {
    // With At nested twice, the outer offset and identity win, while kind and message come from
    // the innermost error.
    auto nested = CodecError::at(CodecError::at(CodecError::malformed("bad"), 10, "inner"), 20, "outer");
    ImageError e = nested.into_image_error_with_mode(ImageFormat::Tiff, CodecStage::Inspection);
    EXPECT_EQ(e.kind, K::Malformed);
    EXPECT_EQ(e.offset, 20u);
    EXPECT_EQ(e.identity, "outer");
    EXPECT_EQ(e.message, "bad");

    // A work budget error drops its location: LimitExceeded with no offset or identity.
    auto budget = CodecError::at(CodecError::work_budget_exceeded(1, 2, ResourceLimit::DecodeWorkUnits), 5, "x");
    ImageError b = budget.into_image_error_with_mode(ImageFormat::Tiff, CodecStage::StillDecode);
    EXPECT_EQ(b.kind, K::LimitExceeded);
    EXPECT_FALSE(b.offset.has_value());
    EXPECT_FALSE(b.identity.has_value());

    // A cancelled error converts the same with or without At.
    auto cancelled = CodecError::at(CodecError::cancelled(), 5, "x");
    EXPECT_EQ(cancelled.into_image_error_with_mode(ImageFormat::Tiff, CodecStage::StillDecode),
              ImageError::cancelled(ImageFormat::Tiff, CodecStage::StillDecode));
}

TEST(CodecErrors, ContextPrefixesThroughAtAndStacks) {
    auto e = CodecError::at(CodecError::need_more("truncated WebP chunk payload", 30), 12, "webp_chunk");
    // Contexts stack outward, the later one first, and the NeedMore minimum, offset and identity
    // pass through At unchanged.
    auto c = e.context("inner").context("decode");
    EXPECT_EQ(c.innermost().message(), "decode: inner: truncated WebP chunk payload");
    EXPECT_EQ(c.innermost().minimum(), 30u);
    EXPECT_EQ(c.offset(), 12u);
    EXPECT_EQ(c.identity(), "webp_chunk");
    // The original is untouched by the copying form.
    EXPECT_EQ(e.innermost().message(), "truncated WebP chunk payload");

    // Variants with no message of their own come back equal after a context.
    for (const CodecError& unchanged : {CodecError::cancelled(), CodecError::output_write("w"),
                                        CodecError::work_budget_exceeded(1, 2, ResourceLimit::DecodeWorkUnits)}) {
        EXPECT_EQ(unchanged.context("decode"), unchanged);
    }
}

TEST(CodecErrors, FromImageErrorTable) {
    EXPECT_EQ(CodecError::from_image_error(ImageError::malformed(ImageFormat::Png, "m")), CodecError::malformed("m"));
    // TargetUnavailable and NotImplemented map to their own variants, while PolicyDenied gives
    // plain unsupported.
    EXPECT_EQ(CodecError::from_image_error(ImageError::unsupported(ImageFormat::Png, "m", std::nullopt,
                                                                   UnsupportedReason::TargetUnavailable)),
              CodecError::target_unavailable("m"));
    EXPECT_EQ(CodecError::from_image_error(
                  ImageError::unsupported(std::nullopt, "m", std::nullopt, UnsupportedReason::NotImplemented)),
              CodecError::not_implemented("m"));
    EXPECT_EQ(CodecError::from_image_error(
                  ImageError::unsupported(std::nullopt, "m", std::nullopt, UnsupportedReason::PolicyDenied)),
              CodecError::unsupported("m"));
    EXPECT_EQ(CodecError::from_image_error(ImageError::dimensions(std::nullopt, "d")), CodecError::dimensions("d"));
    // need_more_data keeps only its minimum, 77, under a fixed message; format and the other
    // fields are dropped.
    EXPECT_EQ(CodecError::from_image_error(ImageError::need_more_data(ImageFormat::Gif, std::nullopt, 4, "x", 77)),
              CodecError::need_more("incremental input required", 77));
    // Variants with no CodecError counterpart become unsupported, with their display text as the
    // message.
    EXPECT_EQ(CodecError::from_image_error(ImageError::feature_disabled(ImageFormat::Avif, "avif")),
              CodecError::unsupported("codec feature `avif` is disabled for Avif"));
    EXPECT_EQ(CodecError::from_image_error(ImageError::unknown_format()), CodecError::unsupported("unknown image format"));
    auto limit = ImageError::limit_exceeded(ImageFormat::Png, CodecOperation::StillEncode,
                                            ResourceLimit::EncodedOutputBytes, 1, 2);
    // A limit error is carried whole and read back with image_error().
    EXPECT_EQ(CodecError::from_image_error(limit).image_error(), limit);
}

TEST(CodecErrors, HelpersTerminalizeNeedSliceAndOptional) {
    // terminalize turns NeedMore into Malformed, also inside At with the location kept, and leaves
    // other variants as they are.
    EXPECT_EQ(terminalize(CodecError::need_more("short", 9)), CodecError::malformed("short"));
    EXPECT_EQ(terminalize(CodecError::at(CodecError::need_more("short", 9), 3, "ico_png")),
              CodecError::at(CodecError::malformed("short"), 3, "ico_png"));
    EXPECT_EQ(terminalize(CodecError::parameter("p")), CodecError::parameter("p"));

    const std::vector<std::uint8_t> data(10, 1);
    // A start past the end (8 to 4) is malformed, while an end past the data (11 of 10 bytes) asks
    // for more, with the end as the minimum.
    EXPECT_EQ(need_slice(data, 8, 4, "ICO entry payload is out of bounds").error(),
              CodecError::malformed("ICO entry payload is out of bounds"));
    EXPECT_EQ(need_slice(data, 4, 11, "m").error(), CodecError::need_more("m", 11));
    auto ok = need_slice(data, 4, 10, "m");
    ASSERT_TRUE(ok.has_value());
    EXPECT_EQ(ok->size(), 6u);
    // The result views the data itself from byte 4 on, without a copy.
    EXPECT_EQ(ok->data(), data.data() + 4);

    // A present optional passes its value through; an empty one becomes a malformed error, here
    // with the GIF message built in.
    EXPECT_EQ(OptionCodecExt::malformed(std::optional<int>(3), "x").value(), 3);
    EXPECT_EQ(OptionCodecExt::malformed_no_gif_frame(std::optional<int>()).error(),
              CodecError::malformed("GIF contains no image frame"));
}

TEST(CodecErrors, DebugTextsNameVariantAndFields) {
    // Debug texts name the variant and list its fields in braces, with Some(...) and None for
    // optional fields.
    EXPECT_EQ(CodecError::at(CodecError::need_more("m", 4), 2, "id").debug_string(),
              "At { error: NeedMore { message: \"m\", minimum: 4 }, offset: 2, identity: \"id\" }");
    EXPECT_EQ(CodecError::malformed("m").debug_string(), "Malformed(\"m\")");
    EXPECT_EQ(CodecError::work_budget_exceeded(1, 2, ResourceLimit::DecodeWorkUnits).debug_string(),
              "WorkBudgetExceeded { maximum: 1, observed: 2, resource: DecodeWorkUnits }");
    EXPECT_EQ(ImageError::cancelled(ImageFormat::Png).debug_string(),
              "Cancelled { format: Some(Png), stage: None }");
}

namespace {
// Fails with a parameter error for odd values, else halves.
std::expected<int, CodecError> half(int v) {
    if (v % 2) return std::unexpected(CodecError::parameter("odd"));
    return v / 2;
}
// Checks the token first, then halves twice; each macro returns the first error at once, so later
// steps never run.
std::expected<int, CodecError> quarter_checked(int v, const pictor::WorkBudgetToken* token) {
    PICTOR_TRY(check_cancelled(token));
    PICTOR_TRY_ASSIGN(const int h, half(v));
    PICTOR_TRY_ASSIGN(const int q, half(h));
    return q;
}
}  // namespace

TEST(CodecErrors, TryMacrosReturnEarly) {
    // A null token passes the check: 12 halves to 6, then 3.
    EXPECT_EQ(quarter_checked(12, nullptr).value(), 3);
    // 6 halves to 3, and halving 3 fails with the error from half.
    EXPECT_EQ(quarter_checked(6, nullptr).error(), CodecError::parameter("odd"));
    // A zero budget makes check_cancelled fail with WorkBudgetExceeded before any halving.
    auto token = pictor::work_budget_token(0, ResourceLimit::DecodeWorkUnits);
    EXPECT_EQ(quarter_checked(12, &*token).error().kind(), CodecError::Kind::WorkBudgetExceeded);
}
