// Channel operation front ends: see chops.hpp.
#include "vellum/ops/chops.hpp"

#include <memory>
#include <utility>

namespace vellum::ops::chops {

using pipeline::PipelineOp;

namespace {

// The mode-class check of image1 and the logical checks of either image report this; mismatch
// covers image2's unknown mode, unequal sizes and unequal band counts.
VlmError wrong_mode() { return VlmError::value_error("image has wrong mode"); }
VlmError mismatch() { return VlmError::value_error("images do not match"); }

// Sizes of image1 then image2 (errors passed on); whether they are equal.
VlmResult<bool> same_size(const Image& image1, const Image& image2) {
    auto s1 = image1.size();
    if (!s1) return std::unexpected(std::move(s1).error());
    auto s2 = image2.size();
    if (!s2) return std::unexpected(std::move(s2).error());
    return *s1 == *s2;
}

// The operation holds a shared const clone of image2 taken when the operation is queued, so it is
// materialized from that clone when the result is needed.
pipeline::ImageRef operand(const Image& image2) { return std::make_shared<const Image>(image2.clone()); }

// A palette image combined on its indices keeps its palette: the new pipeline image
// would otherwise carry an empty one and show every index as black.
Image keep_palette(const Image& image1, Image out) {
    // Only a palette-route first image can need this; every other result is returned unchanged.
    if (!image1.is_palette_route()) return out;
    // The palette and its alpha are copied only when the new pipeline image is explicitly "P" or
    // "PA"; any other explicit mode keeps what push_op gave it.
    if (auto* p = out.get_if_mut<Image::Pipeline>(); p && p->explicit_mode && (*p->explicit_mode == "P" || *p->explicit_mode == "PA")) {
        p->palette = image1.extract_palette();
        p->palette_alpha = image1.palette_alpha();
    }
    return out;
}

// Shared by Add and Subtract. Validation comes first, so an invalid pair queues nothing; scale and
// offset are stored as given and only used by the kernel.
template <class Op>
VlmResult<Image> scaled(const Image& image1, const Image& image2, double scale, double offset) {
    if (auto ok = validate_binary_operands(image1, image2); !ok) return std::unexpected(std::move(ok).error());
    Op op;
    op.scale = scale;
    op.offset = offset;
    op.other = operand(image2);
    return keep_palette(image1, image1.push_op(PipelineOp(std::move(op))));
}

// No operand check here: binary has validated the pair before it calls this.
template <OpKind K>
Image push_channel(const Image& image1, const Image& image2) {
    pipeline::ChannelOp<K> op;
    op.other = operand(image2);
    return keep_palette(image1, image1.push_op(PipelineOp(std::move(op))));
}

}  // namespace

std::optional<std::uint8_t> binary_mode_class(std::string_view mode) noexcept {
    // Classes only compare band counts, so an "RGB" and an "HSV" image of one size pass together
    // (both 3), while "L" with "LA" does not (1 against 2).
    if (mode == "1" || mode == "L" || mode == "P") return 1;
    if (mode == "LA" || mode == "PA") return 2;
    if (mode == "RGB" || mode == "HSV" || mode == "YCbCr") return 3;
    if (mode == "RGBA" || mode == "CMYK" || mode == "RGBa" || mode == "RGBX") return 4;
    return std::nullopt;
}

VlmResult<void> validate_binary_operands(const Image& image1, const Image& image2) {
    auto m1 = image1.mode();
    if (!m1) return std::unexpected(std::move(m1).error());
    auto m2 = image2.mode();
    if (!m2) return std::unexpected(std::move(m2).error());
    const auto c1 = binary_mode_class(*m1);
    if (!c1) return std::unexpected(wrong_mode());
    const auto c2 = binary_mode_class(*m2);
    // An unknown mode in image2 is reported as a mismatch, not as a wrong mode.
    if (!c2) return std::unexpected(mismatch());
    // The sizes are read before the classes are compared, so an error from reading a size wins
    // over a band-count mismatch; e.g. "L" 10x10 with "RGB" 10x10 gives classes 1 and 3, so
    // "images do not match".
    auto same = same_size(image1, image2);
    if (!same) return std::unexpected(std::move(same).error());
    if (!*same || *c1 != *c2) return std::unexpected(mismatch());
    return {};
}

VlmResult<void> validate_logical_operands(const Image& image1, const Image& image2) {
    auto m1 = image1.mode();
    if (!m1) return std::unexpected(std::move(m1).error());
    if (*m1 != "1") return std::unexpected(wrong_mode());
    auto m2 = image2.mode();
    if (!m2) return std::unexpected(std::move(m2).error());
    if (*m2 != "1") return std::unexpected(wrong_mode());
    auto same = same_size(image1, image2);
    if (!same) return std::unexpected(std::move(same).error());
    if (!*same) return std::unexpected(mismatch());
    return {};
}

VlmResult<Image> add(const Image& image1, const Image& image2, double scale, double offset) {
    return scaled<PipelineOp::Add>(image1, image2, scale, offset);
}

VlmResult<Image> subtract(const Image& image1, const Image& image2, double scale, double offset) {
    return scaled<PipelineOp::Subtract>(image1, image2, scale, offset);
}

VlmResult<Image> binary(OpKind kind, const Image& image1, const Image& image2) {
    const bool logical = kind == OpKind::LogicalAnd || kind == OpKind::LogicalOr || kind == OpKind::LogicalXor;
    // The check runs before the kind is tested but its result is held back, so a kind outside the
    // list gives InternalError even when the operands are also invalid.
    auto ok = logical ? validate_logical_operands(image1, image2) : validate_binary_operands(image1, image2);
    switch (kind) {
        case OpKind::Multiply:
        case OpKind::Screen:
        case OpKind::Darker:
        case OpKind::Lighter:
        case OpKind::Difference:
        case OpKind::Overlay:
        case OpKind::HardLight:
        case OpKind::SoftLight:
        case OpKind::AddModulo:
        case OpKind::SubtractModulo:
        case OpKind::LogicalAnd:
        case OpKind::LogicalOr:
        case OpKind::LogicalXor:
            break;
        default:
            return std::unexpected(VlmError::internal_error("not a two-image channel operation"));
    }
    if (!ok) return std::unexpected(std::move(ok).error());
    // Each kind instantiates its own ChannelOp<K>; the default can only be LogicalXor, because the
    // first switch already rejected every other kind.
    switch (kind) {
        case OpKind::Multiply: return push_channel<OpKind::Multiply>(image1, image2);
        case OpKind::Screen: return push_channel<OpKind::Screen>(image1, image2);
        case OpKind::Darker: return push_channel<OpKind::Darker>(image1, image2);
        case OpKind::Lighter: return push_channel<OpKind::Lighter>(image1, image2);
        case OpKind::Difference: return push_channel<OpKind::Difference>(image1, image2);
        case OpKind::Overlay: return push_channel<OpKind::Overlay>(image1, image2);
        case OpKind::HardLight: return push_channel<OpKind::HardLight>(image1, image2);
        case OpKind::SoftLight: return push_channel<OpKind::SoftLight>(image1, image2);
        case OpKind::AddModulo: return push_channel<OpKind::AddModulo>(image1, image2);
        case OpKind::SubtractModulo: return push_channel<OpKind::SubtractModulo>(image1, image2);
        case OpKind::LogicalAnd: return push_channel<OpKind::LogicalAnd>(image1, image2);
        case OpKind::LogicalOr: return push_channel<OpKind::LogicalOr>(image1, image2);
        default: return push_channel<OpKind::LogicalXor>(image1, image2);
    }
}

// No operand check and no palette handling: the result never takes the input's palette.
Image constant(const Image& image, std::uint8_t value) {
    return image.push_op(PipelineOp(PipelineOp::Constant{value}));
}

Image offset(const Image& image, std::int32_t xoffset, std::optional<std::int32_t> yoffset) {
    // With no yoffset both axes use xoffset, so offset(image, 5) rolls by (5, 5).
    return image.push_op(PipelineOp(PipelineOp::Offset{xoffset, yoffset.value_or(xoffset)}));
}

// No palette handling, unlike invert.
Image duplicate(const Image& image) { return image.push_op(PipelineOp(PipelineOp::Duplicate{})); }

// A "P" image is inverted on its indices and keeps its palette, so each index i becomes 255 - i
// and is shown through the original palette.
Image invert(const Image& image) { return keep_palette(image, image.push_op(PipelineOp(PipelineOp::InvertChops{}))); }

}  // namespace vellum::ops::chops
