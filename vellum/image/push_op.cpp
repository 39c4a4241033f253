// Image::push_op and the palette rules: which operations may run on the index values
// of a palette image (keeping its palette), and what mode, palette and structure the
// new pipeline image gets.
#include "vellum/image.hpp"
#include "vellum/image/open_source.hpp"

namespace vellum::image {

using pipeline::OpKind;
using pipeline::PipelineOp;
using pipeline::PixelMode;

namespace {

// The explicit mode that decides the palette rules: the stored one of a Materialized or
// Pipeline image, "P" for Indexed, none for Source.
bool explicit_mode_is(const Image& img, std::string_view mode) {
    const auto em = img.explicit_mode();
    return em && *em == mode;
}

bool is_p8_source(const Image& img) {
    const auto* s = img.get_if<Image::Source>();
    return s && s->info && s->info->mode == ImageMode::P8;
}

// Operations whose palette safety depends on the image rather than on the operation:
// safe for some "P" and "PA" images (see the last step of palette_safe_classes).
std::uint8_t classes_for_image_kinds(OpKind kind) {
    const bool geometric = kind == OpKind::Rotate || kind == OpKind::Transform || kind == OpKind::Fit ||
                           kind == OpKind::Contain || kind == OpKind::Cover;
    if (geometric) return palette_safe::PA | palette_safe::P;
    if (kind == OpKind::PutPixel || kind == OpKind::Filter3x3 || kind == OpKind::Filter5x5) return palette_safe::PA;
    return 0;
}

bool palette_source_mode(PixelMode m) { return m == PixelMode::P || m == PixelMode::PA; }

bool is_channel_kind(OpKind k) {
    const auto t = static_cast<std::uint8_t>(k);
    return (t >= 33 && t <= 44) || k == OpKind::InvertChops;
}

}  // namespace

std::uint8_t palette_safe_class_of(const Image& base) {
    if (base.holds<Image::Source>()) return palette_safe::SOURCE;
    if (explicit_mode_is(base, "PA")) return palette_safe::PA;
    if (base.holds<Image::Indexed>() || explicit_mode_is(base, "P")) return palette_safe::P;
    return palette_safe::OTHER;
}

bool keeps_index_mode(const PipelineOp& op) {
    if (op.is_mode_preserving()) return true;
    // Of the others, a remap rewrites index values, and a transform and the two
    // blends give pixels in the mode they are handed; the rest give a mode of their
    // own (a band "L", a merge its target, a composite its second image's, alpha
    // "PA", a conversion its target).
    const OpKind k = op.kind();
    return k == OpKind::RemapPalette || k == OpKind::Transform || k == OpKind::AlphaComposite ||
           k == OpKind::BlendModule;
}

bool Image::is_palette_safe_op_for_source(const PipelineOp& op) const {
    return (palette_safe_classes(op) & palette_safe_class_of(*this)) != 0;
}

std::uint8_t palette_safe_classes(const PipelineOp& op) {
    constexpr std::uint8_t ALL = palette_safe::ALL;
    switch (op.kind()) {
        // Safe outright, or only with particular parameters; otherwise the image decides.
        case OpKind::Resize:
            if (op.as<PipelineOp::Resize>().filter == 0) return ALL;
            break;
        case OpKind::Thumbnail:
            if (op.as<PipelineOp::Thumbnail>().filter == 0) return ALL;
            break;
        case OpKind::Rotate:
            if (!op.as<PipelineOp::Rotate>().fill) return ALL;
            break;
        case OpKind::PutPixel:
            if (op.as<PipelineOp::PutPixel>().flag != 0) return ALL;
            break;
        case OpKind::PutData:
            if (palette_source_mode(op.as<PipelineOp::PutData>().source_mode)) return ALL;
            break;
        case OpKind::PutAlpha:
            if (palette_source_mode(op.as<PipelineOp::PutAlpha>().source_mode)) return ALL;
            break;
        case OpKind::PutAlphaData:
            if (palette_source_mode(op.as<PipelineOp::PutAlphaData>().source_mode)) return ALL;
            break;
        case OpKind::CompositeModule: {
            const auto& other = op.as<PipelineOp::CompositeModule>().other;
            if (other && other->is_palette_route()) return ALL;
            break;
        }
        case OpKind::Transform: {
            const auto& t = op.as<PipelineOp::Transform>();
            if (t.method == 0 && t.filter == 0 && t.palette_fill) return ALL;
            break;
        }
        // Never safe outright: these change sample values, so they need colours.
        case OpKind::Convert:
        case OpKind::Filter3x3:
        case OpKind::Filter5x5:
        case OpKind::GaussianBlur:
        case OpKind::BoxBlur:
        case OpKind::BoxBlurXY:
        case OpKind::MedianFilter:
        case OpKind::MaxFilter:
        case OpKind::MinFilter:
        case OpKind::RankFilter:
        case OpKind::Autocontrast:
        case OpKind::Equalize:
        case OpKind::Invert:
        case OpKind::Posterize:
        case OpKind::Solarize:
        case OpKind::Grayscale:
        case OpKind::Colorize:
        case OpKind::Contain:
        case OpKind::Cover:
        case OpKind::Fit:
        case OpKind::LogicalAnd:
        case OpKind::LogicalOr:
        case OpKind::LogicalXor:
        case OpKind::Constant:
        case OpKind::Brightness:
        case OpKind::Contrast:
        case OpKind::ColorSaturation:
        case OpKind::Sharpness:
        case OpKind::AlphaComposite:
        case OpKind::BlendModule:
        case OpKind::EffectNoise:
        case OpKind::Color3DLut:
            break;
        default:
            // Crop, Transpose, Reduce, RemapPalette, Flip, Mirror, Pad, Scale, Expand,
            // CropBorder, the channel operations Add to SubtractModulo, Offset,
            // Duplicate, InvertChops, EffectSpread, Paste, Merge, Eval, ExtractBand and
            // the drawing kinds move or combine index values without mixing them.
            return ALL;
    }
    return classes_for_image_kinds(op.kind());
}

Image Image::push_op(PipelineOp op) const { return push_op_taking(std::move(op), nullptr); }

Image Image::push_op_replacing(PipelineOp op) && {
    // Its unused computed-once cells are handed to the new image (push_op_taking, 7).
    return push_op_taking(std::move(op), get_if_mut<Pipeline>());
}

namespace {

// A cell of the image being replaced that nothing else holds and that was never
// filled: indistinguishable from a new one, so it serves the new image.
template <typename C>
bool unused_cell(const std::shared_ptr<C>& cell) {
    return cell && cell.use_count() == 1 && !cell->is_filled();
}

}  // namespace

Image Image::push_op_taking(PipelineOp op, Pipeline* donor) const {
    const OpKind kind = op.kind();

    // 1. The palette route.
    const bool route = is_palette_route();
    const bool safe = route && is_palette_safe_op_for_source(op);
    const bool channel = route && is_channel_kind(kind);

    // 2. The source mode of an alpha operation.
    const std::optional<PixelMode> alpha_source = pipeline::put_alpha_source(op);
    const bool single_p = alpha_source && *alpha_source == PixelMode::P &&
                          (holds<Indexed>() || is_p8_source(*this) || explicit_mode_is(*this, "P"));

    // 3 and 4. The explicit mode of the new image.
    const bool source_pa = explicit_mode_is(*this, "PA");
    std::optional<std::string> mode;
    if (kind == OpKind::Merge || kind == OpKind::ExtractBand) {
        mode = std::nullopt;
    } else {
        if (route) {
            if (source_pa && kind == OpKind::PutPixel)
                mode = "PA";
            else if (safe)
                mode = source_pa ? "PA" : "P";
        } else if (kind != OpKind::Convert && kind != OpKind::Grayscale && kind != OpKind::Constant) {
            if (!holds<Source>()) mode = explicit_mode();
        }
        if (alpha_source && palette_source_mode(*alpha_source)) {
            mode = "PA";
        } else if (alpha_source && mode) {
            // A mode the alpha operation's result cannot be (a "CMYK" image comes
            // out as RGBA pixels, an explicit "RGB" or "L" gains a band) gives way
            // to the layout's name; "RGBa", "RGBX" and "LA" stay.
            const auto after = pipeline::put_alpha_mode(*alpha_source, *mode);
            if (!after || *after != *mode) mode = std::nullopt;
        }
    }

    // 5. The palette of the new image (its cells come last, in 7).
    const auto* sp = get_if<Pipeline>();
    const bool result_filled = sp != nullptr && sp->result && sp->result->is_filled();
    Pipeline out{.explicit_mode = std::nullopt,
                 .palette = std::nullopt,
                 .palette_alpha = std::nullopt,
                 .base = nullptr,
                 .ops = {},
                 .result = nullptr,
                 .size_cell = nullptr,
                 .mode_cell = nullptr,
                 .locked_backend = std::nullopt,
                 .format = std::nullopt};
    out.explicit_mode = std::move(mode);
    if (safe && channel) {
        out.palette = Bytes{};
    } else if (safe && (kind == OpKind::Merge || kind == OpKind::ExtractBand)) {
        // neither palette nor palette alpha
    } else if (safe) {
        out.palette = extract_palette();
        out.palette_alpha = palette_alpha();
    } else if (channel) {
        out.palette = Bytes{};
    }

    // 6. What the new image shares with this one. The new operation joins this
    // image's list only where the whole list then runs as this image's own
    // operations did, and the new one sees the pixels, mode and palette that this
    // image reports; otherwise the new image starts over on top of this one.
    //
    // A list on a palette base runs on its index values while every operation is
    // safe for them, and otherwise on the colours the palette gives. The new
    // operation joins only a list on the indices that it keeps there: a band taken
    // out of a "PA" image is its index or alpha bytes only on the indices, and a
    // list on the colours would read them through a palette that a front end
    // declares for the new image (a palette remap's). A palette pipeline joins
    // nothing else either: one started on a grey image whose front end declared
    // "P" (a palette remap again) runs on the grey bytes. Nor one whose list, run
    // on the indices, ends in another mode than the "P" it reports: the list
    // starts in "PA" on a "PA" base, and a band taken out on the way runs as "L"
    // from there, so a paste after a remap of it would take the pasted palette
    // image for grey pixels instead of copying its indices.
    bool cut = false;
    if (sp != nullptr) {
        const Image& base = *sp->base;
        const bool on_indices = base.is_palette_route() && sp->ops.palette_safe_for(base) &&
                                base.is_palette_safe_op_for_source(op);
        const bool ends_in_p = sp->ops.keeps_index_mode() && !explicit_mode_is(base, "PA");
        if (route)
            cut = !safe || single_p || source_pa || !on_indices || !ends_in_p;
        else if (base.is_palette_route())
            cut = !on_indices;
    }
    const bool keeps_mode = op.is_mode_preserving();
    const bool prefix_case =
        sp != nullptr && !route && !cut && sp->ops.len() != 0 && sp->ops.prefix_reusable() && keeps_mode;
    // A computed image stands in for its pipeline (where the prefix rule below does
    // not reuse its pixels already): its operations are not run again.
    std::optional<Image> settled;
    if (sp != nullptr && result_filled && !prefix_case) settled = settled_pipeline(*this);
    // A list seeded by computed pixels keeps them: where the prefix rule cannot
    // carry them over (the new operation changes the mode), the new image starts
    // on this one, which reads them, rather than running the list from its base.
    if (sp != nullptr && !prefix_case && sp->ops.prefix && sp->ops.prefix_len > 0 &&
        sp->ops.prefix_len < sp->ops.len())
        cut = true;
    const bool restarted = sp != nullptr && (cut || settled);

    if (sp == nullptr) {
        out.base = std::make_shared<const Image>(clone());
        out.ops = PipelineOps::empty().append(std::move(op));
    } else if (restarted) {
        // Starting over on the computed pixels also means a loop of such pushes
        // does not keep every earlier image and result alive.
        out.base = std::make_shared<const Image>(settled ? std::move(*settled) : clone());
        out.ops = PipelineOps::empty().append(std::move(op));
        out.locked_backend = sp->locked_backend;
    } else if (route) {
        out.base = sp->base;
        out.ops = sp->ops.append(std::move(op));
        out.ops.prefix.reset();
        out.ops.prefix_len = 0;
        out.locked_backend = sp->locked_backend;
    } else {
        out.base = sp->base;
        out.ops = sp->ops.append(std::move(op));
        out.locked_backend = sp->locked_backend;
        // The pixels of this image (or its own prefix) can seed the new one when every
        // operation so far, and the new one, keeps the mode.
        if (prefix_case) {
            if (result_filled) {
                out.ops.prefix = sp->result;
                out.ops.prefix_len = static_cast<std::size_t>(sp->ops.len());
            }
            // otherwise the prefix carried over by append stands
        } else {
            out.ops.prefix.reset();
            out.ops.prefix_len = 0;
        }
    }
    // 7. Fresh cells (as the Pipeline defaults) and no format. The unused cells of a
    // plain pipeline this image is replaced by (a drawing queueing its shapes) serve
    // as fresh ones; they are taken after everything that may fail, so a push that
    // fails leaves this image whole.
    // (Not when the new image starts over on top of this one: its base shares them.)
    const bool reuse = donor != nullptr && sp == donor && !route && !restarted;
    const bool take_result = reuse && unused_cell(donor->result);
    const bool take_size = reuse && unused_cell(donor->size_cell);
    const bool take_mode = reuse && unused_cell(donor->mode_cell);
    if (!take_result) out.result = new_result_cell();
    if (!take_size) out.size_cell = new_size_cell();
    if (!take_mode) out.mode_cell = pipeline_mode_cache();
    if (take_result) out.result = std::move(donor->result);
    if (take_size) out.size_cell = std::move(donor->size_cell);
    if (take_mode) out.mode_cell = std::move(donor->mode_cell);
    return Image(std::move(out));
}

}  // namespace vellum::image
