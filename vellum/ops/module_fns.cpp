// Image combining front ends: see module_fns.hpp.
#include "vellum/ops/module_fns.hpp"

#include <array>
#include <memory>
#include <utility>

#include "vellum/ops/convert_front.hpp"
#include "vellum/ops/paste.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::module_fns {

using pipeline::ConvertMode;
using pipeline::PipelineOp;

namespace {

// Pairs a mode name with the number of bands a merge into that mode takes. MERGE_SHAPES lists the
// 20 accepted names and is searched in order by validate_merge_shape.
struct MergeShape {
    std::string_view mode;
    std::size_t bands;
};

constexpr std::array<MergeShape, 20> MERGE_SHAPES = {{
    {"1", 1}, {"F", 1}, {"I", 1}, {"L", 1}, {"P", 1},
    {"I;16", 1}, {"I;16L", 1}, {"I;16B", 1}, {"I;16N", 1},
    {"LA", 2}, {"La", 2}, {"PA", 2},
    {"RGB", 3}, {"HSV", 3}, {"LAB", 3}, {"YCbCr", 3},
    {"RGBA", 4}, {"RGBX", 4}, {"RGBa", 4}, {"CMYK", 4},
}};

// Matches the four "I;16" spellings. merge treats them as single-band targets, and merge_layout
// lays them out as I.
bool is_i16_family(std::string_view m) { return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N"; }

// The layout a merge builds for a mode name.
VlmResult<ConvertMode> merge_layout(std::string_view mode) {
    // Modes that parse_mode is not asked about are mapped to a layout with the same band count:
    // RGBX and RGBa to RGBA, the I;16 family to I, La and PA to LA, and LAB to RGB. Every other
    // name goes to parse_mode, and its error is passed on.
    if (mode == "RGBX" || mode == "RGBa") return ConvertMode::RGBA;
    if (is_i16_family(mode)) return ConvertMode::I;
    if (mode == "La" || mode == "PA") return ConvertMode::LA;
    if (mode == "LAB") return ConvertMode::RGB;
    return convert_front::parse_mode(mode);
}

// One message shared by merge, composite and blend for operands whose sizes or modes disagree.
VlmError mismatch() { return VlmError::value_error("images do not match"); }

// Modes that blend accepts together share a group number. blend compares the two optionals with
// ==, but it refuses an ungrouped image1 first, so two ungrouped modes never pass.
std::optional<int> blend_group(std::string_view m) {
    if (m == "L") return 1;
    if (m == "LA") return 2;
    if (m == "RGB" || m == "HSV" || m == "YCbCr") return 3;
    if (m == "RGBA" || m == "CMYK" || m == "RGBa" || m == "RGBX") return 4;
    return std::nullopt;
}

}  // namespace

// The first entry with exactly this mode text decides. For example, "RGB" with 4 bands gives
// "wrong number of bands", and a name not in the table gives a KeyError carrying the text.
VlmResult<void> validate_merge_shape(std::string_view mode, std::size_t count) {
    for (const MergeShape& s : MERGE_SHAPES) {
        if (s.mode != mode) continue;
        if (s.bands != count) return std::unexpected(VlmError::value_error("wrong number of bands"));
        return {};
    }
    return std::unexpected(VlmError::key_error(std::string(mode)));
}

VlmResult<Image> merge(std::string_view mode, const std::vector<MergeBand>& bands) {
    // Every table entry needs at least one band, so once this passes the list is non-empty and
    // bands[0] below is valid.
    if (auto ok = validate_merge_shape(mode, bands.size()); !ok) return std::unexpected(std::move(ok).error());
    for (const MergeBand& b : bands)
        if (!b.image) return std::unexpected(VlmError::attribute_error("'" + b.type_name + "' object has no attribute 'load'"));

    // Single-band targets need bands of exactly the target mode, and an "L" target needs "L"
    // bands. For multi-band targets every band must be "L", except that band 0 may be "P" (for
    // example "PA" built from a P image and an L alpha).
    const bool single = mode == "1" || mode == "F" || mode == "I" || mode == "P" || is_i16_family(mode);
    for (std::size_t k = 0; k < bands.size(); ++k) {
        auto m = bands[k].image->mode();
        if (!m) return std::unexpected(std::move(m).error());
        if (single || mode == "L") {
            if (*m != (single ? mode : std::string_view("L"))) return std::unexpected(mismatch());
        } else if (!(*m == "L" || (k == 0 && *m == "P"))) {
            return std::unexpected(VlmError::value_error("mode mismatch"));
        }
    }
    // Every band's size is compared with band 0's.
    auto size0 = bands[0].image->size();
    if (!size0) return std::unexpected(std::move(size0).error());
    for (std::size_t k = 1; k < bands.size(); ++k) {
        auto s = bands[k].image->size();
        if (!s) return std::unexpected(std::move(s).error());
        if (*s != *size0) return std::unexpected(VlmError::value_error("size mismatch"));
    }
    auto layout = merge_layout(mode);
    if (!layout) return std::unexpected(std::move(layout).error());

    // Each band is held through its own clone in one shared list, which the Merge op carries to
    // the kernel.
    auto refs = std::make_shared<std::vector<pipeline::ImageRef>>();
    refs->reserve(bands.size());
    for (const MergeBand& b : bands) refs->push_back(std::make_shared<const Image>(b.image->clone()));
    PipelineOp::Merge op;
    op.mode = *layout;
    op.bands = std::move(refs);
    op.mode_name = std::string(mode);
    // The op is appended to band 0's pipeline, so the result takes band 0's place and predicted
    // size.
    Image out = bands[0].image->push_op(PipelineOp(std::move(op)));
    // Only these four names are the same as their layout. Others, such as "YCbCr" laid out as RGB,
    // are stored explicitly so the result reports the requested mode and not the layout's.
    if (!(mode == "L" || mode == "LA" || mode == "RGB" || mode == "RGBA"))
        if (auto* p = out.get_if_mut<Image::Pipeline>()) p->explicit_mode = std::string(mode);
    return out;
}

VlmResult<Image> composite(const Image& image1, const Image& image2, const Image& mask) {
    auto s1 = image1.size();
    if (!s1) return std::unexpected(std::move(s1).error());
    auto sm = mask.size();
    if (!sm) return std::unexpected(std::move(sm).error());
    // The mask is checked against image1 first, so a mask of the wrong size fails before image2 is
    // looked at.
    if (*s1 != *sm) return std::unexpected(mismatch());
    // The pipeline predicts image1's size for the result while the kernel starts
    // from image2, so a second image of another size would leave the image
    // reporting one size and holding another.
    auto s2 = image2.size();
    if (!s2) return std::unexpected(std::move(s2).error());
    if (*s2 != *s1) return std::unexpected(mismatch());
    auto mm = mask.mode();
    if (!mm) return std::unexpected(std::move(mm).error());
    // The flag is 0 for grey masks ("1", "L") and 1 for masks carrying alpha ("LA", "RGBA",
    // "RGBa"). Any other mask mode is refused before the image modes are read.
    std::uint8_t flag = 0;
    if (*mm == "LA" || *mm == "RGBA" || *mm == "RGBa")
        flag = 1;
    else if (*mm != "1" && *mm != "L")
        return std::unexpected(VlmError::value_error("bad transparency mask"));
    auto m2 = image2.mode();
    if (!m2) return std::unexpected(std::move(m2).error());
    auto m1 = image1.mode();
    if (!m1) return std::unexpected(std::move(m1).error());
    // image1 is taken into image2's mode so both operands share one layout; for example, an "L"
    // image1 with an "RGB" image2 is converted to "RGB". A conversion error is returned as it is.
    Image base = image1.clone();
    if (*m1 != *m2) {
        auto converted = convert_front::convert(image1, *m2, std::nullopt, std::nullopt);
        if (!converted) return std::unexpected(std::move(converted).error());
        base = std::move(*converted);
    }
    PipelineOp::CompositeModule op;
    op.option = flag;
    // The second image and the mask are carried as clones inside the op.
    op.other = std::make_shared<const Image>(image2.clone());
    op.mask = std::make_shared<const Image>(mask.clone());
    Image out = base.push_op(PipelineOp(std::move(op)));
    if (auto* p = out.get_if_mut<Image::Pipeline>()) {
        // An undecoded file stores no mode of its own yet: its mode decides then.
        p->explicit_mode = image2.explicit_mode();
        if (!p->explicit_mode) p->explicit_mode = convert_front::explicit_mode_for(*m2);
        // A "P" result takes image2's palette and palette alpha. Otherwise both are cleared, so a
        // palette carried over from base does not remain on a non-palette result.
        if (*m2 == "P") {
            p->palette = image2.extract_palette();
            p->palette_alpha = image2.palette_alpha();
        } else {
            p->palette.reset();
            p->palette_alpha.reset();
        }
    }
    return out;
}

VlmResult<Image> blend(const Image& image1, const Image& image2, double alpha) {
    auto m1 = image1.mode();
    if (!m1) return std::unexpected(std::move(m1).error());
    // image1's mode must belong to a group before image2 is examined.
    const auto g1 = blend_group(*m1);
    if (!g1) return std::unexpected(VlmError::value_error("image has wrong mode"));
    auto m2 = image2.mode();
    if (!m2) return std::unexpected(std::move(m2).error());
    // image2 must fall in image1's group. "1", "P" and "PA" give "image has wrong mode", while
    // another mismatch, such as "RGB" against "L", gives "images do not match".
    if (blend_group(*m2) != g1) {
        if (*m2 == "1" || *m2 == "P" || *m2 == "PA") return std::unexpected(VlmError::value_error("image has wrong mode"));
        return std::unexpected(mismatch());
    }
    auto s1 = image1.size();
    if (!s1) return std::unexpected(std::move(s1).error());
    auto s2 = image2.size();
    if (!s2) return std::unexpected(std::move(s2).error());
    if (*s1 != *s2) return std::unexpected(mismatch());
    PipelineOp::BlendModule op;
    op.alpha = alpha;
    op.other = std::make_shared<const Image>(image2.clone());
    // The op is appended to image1's pipeline, and the second image travels as a clone.
    Image out = image1.push_op(PipelineOp(std::move(op)));
    // The result keeps image1's mode, also when image1 is an undecoded file whose
    // mode ("CMYK", "YCbCr") its pixel layout alone would not tell.
    if (auto* p = out.get_if_mut<Image::Pipeline>(); p && !p->explicit_mode)
        p->explicit_mode = convert_front::explicit_mode_for(*m1);
    return out;
}

VlmResult<Image> alpha_composite(const Image& image1, const Image& image2) {
    // The copy is composited in place. If paste reports an error, that error is returned and the
    // copy is dropped.
    Image out = image1.copy();
    if (auto ok = paste::alpha_composite(out, image2); !ok) return std::unexpected(std::move(ok).error());
    return out;
}

}  // namespace vellum::ops::module_fns
