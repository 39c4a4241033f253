/*
 * Turns images into pixels: evaluates pipeline images on their base's pixels, builds Materialized
 * and Indexed images from decoded or evaluated pixels, and expands palette indices into RGB or
 * RGBA. Cached evaluation first fills the result cells of nested bases innermost first, then
 * either evaluates a cached prefix of the operations and runs only the newer ones on it, or runs
 * the whole flattened list. On a palette base, palette_start chooses whether the operations see
 * index values, index and alpha expanded to RGBA, palette colours, or the stored pixels as they
 * are. evaluate_pipeline_uncached recomputes the whole chain from a fresh copy or decode without
 * touching cached cells.
 */
#include "vellum/image/materialize.hpp"

#include <algorithm>
#include <utility>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/dispatch.hpp"
#include "vellum/image/evaluate.hpp"
#include "vellum/image/open_source.hpp"
#include "vellum/pipeline.hpp"
#include "pictor/decode.hpp"

namespace vellum::image {

using compute::ExecutionPlan;
using raster::dynamic::ImageRgb8;
using raster::dynamic::ImageRgba8;

namespace {

using OpSpan = std::span<const pipeline::PipelineOp>;

std::optional<compute::Backend> lock_of(const BackendLock& lock) { return lock; }

// Indices beyond a short palette read zero channels instead of reading out of range.
std::uint8_t palette_byte(std::span<const std::uint8_t> palette, std::size_t i) {
    return i < palette.size() ? palette[i] : 0;
}

std::expected<DynamicImage, VlmError> run_plan(const ExecutionPlan& plan, OpSpan ops, const DynamicImage& px,
                                               std::optional<std::string> mode) {
    return compute::execute_prepared(plan, ops, px, mode);
}

// Runs a plan on the pixels of `base`, on the palette route when the base is a palette
// image: on the index values when every operation is palette-safe, else on the colours
// the palette gives.
std::expected<DynamicImage, VlmError> evaluate_with_image(const Image& base, const DynamicImage& base_px,
                                                          const ExecutionPlan& plan, OpSpan ops,
                                                          const std::optional<std::string>& explicit_mode,
                                                          const std::optional<Bytes>& palette,
                                                          const std::optional<Bytes>& palette_alpha) {
    // One operation that is not palette-safe is enough to leave the index route.
    const bool all_safe = std::all_of(ops.begin(), ops.end(), [&](const pipeline::PipelineOp& op) {
        return base.is_palette_safe_op_for_source(op);
    });
    switch (palette_start(base, all_safe, palette)) {
        case PaletteStart::Indices: {
            const auto base_mode = base.explicit_mode();
            // Either the pipeline's own mode or the base's mode being "PA" runs the indices under
            // "PA"; otherwise under "P".
            const bool pa = (explicit_mode && *explicit_mode == "PA") || (base_mode && *base_mode == "PA");
            return run_plan(plan, ops, base_px, std::string(pa ? "PA" : "P"));
        }
        // The operations read the colours the palette gives, so the first one sees
        // plain RGB or RGBA pixels, known by their layout. The explicit mode is the
        // mode of the result: read as the source's, it would make the first operation
        // take the colours for the result's samples (floats, say).
        case PaletteStart::IndexAndAlpha: {
            // A palette handed in wins over the base's; with neither, the colours come from an
            // empty palette, so every pixel gets zero RGB and keeps its own alpha.
            const std::optional<Bytes> pal = palette ? palette : base.extract_palette();
            const DynamicImage expanded = expand_palette_alpha(
                base_px.to_luma_alpha8(), pal ? std::span<const std::uint8_t>(*pal) : std::span<const std::uint8_t>());
            return run_plan(plan, ops, expanded, std::nullopt);
        }
        case PaletteStart::Colours: {
            // palette_start returns Colours only when a palette is handed in or the base has one,
            // so `pal` holds a value when dereferenced below.
            const std::optional<Bytes> pal = palette ? palette : base.extract_palette();
            const std::optional<Bytes> alpha = palette_alpha ? palette_alpha : base.palette_alpha();
            const DynamicImage expanded =
                expand_palette(base_px.to_luma8(), *pal, alpha ? std::span<const std::uint8_t>(*alpha) : std::span<const std::uint8_t>());
            return run_plan(plan, ops, expanded, std::nullopt);
        }
        case PaletteStart::Plain: break;
    }
    // Plain route: the stored pixels are read under the base's own mode; failing to work that mode
    // out is returned as the error.
    auto mode = base.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    return run_plan(plan, ops, base_px, std::move(*mode));
}

Pixels share(DynamicImage px) { return std::make_shared<const DynamicImage>(std::move(px)); }

// Fills the result cells of the pipelines under `image` (not `image` itself) from the
// innermost outwards, so that no evaluation has to wait on a deeper one by recursion.
void fill_base_chain(const Image& image) {
    // The walk stops at the first base that is not a pipeline or whose result is already filled,
    // since everything below it needs no work from here.
    std::vector<const Image*> chain;
    const auto* p = image.get_if<Image::Pipeline>();
    const Image* cur = p ? p->base.get() : nullptr;
    while (cur) {
        const auto* cp = cur->get_if<Image::Pipeline>();
        if (!cp || cp->result->is_filled()) break;
        chain.push_back(cur);
        cur = cp->base.get();
    }
    // Innermost first, each materialized_shared finds its own base already filled and so never
    // recurses; results are discarded because they stay in the cells.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) (void)(*it)->materialized_shared();
}

}  // namespace

PaletteStart palette_start(const Image& base, bool all_safe, const std::optional<Bytes>& palette) {
    // Order matters: all-safe operations keep even a "PA" base on indices; only otherwise does
    // "PA" give IndexAndAlpha, then a palette gives Colours, and a palette route with no palette
    // falls back to Plain.
    if (!base.is_palette_route()) return PaletteStart::Plain;
    if (all_safe) return PaletteStart::Indices;
    const auto base_mode = base.explicit_mode();
    if (base_mode && *base_mode == "PA") return PaletteStart::IndexAndAlpha;
    if (palette || base.extract_palette()) return PaletteStart::Colours;
    return PaletteStart::Plain;
}

std::optional<std::string> palette_expansion_mode(const Image& base, const PipelineOps& ops,
                                                  const std::optional<Bytes>& palette,
                                                  const std::optional<Bytes>& palette_alpha) {
    // Gives the mode of the expanded pixels the operations start from: RGBA for index and alpha,
    // RGB or RGBA for colours, nothing when indices or stored pixels are read.
    switch (palette_start(base, ops.palette_safe_for(base), palette)) {
        case PaletteStart::IndexAndAlpha: return std::string("RGBA");
        case PaletteStart::Colours: {
            // expand_palette gives RGBA exactly when there are alpha bytes.
            const std::optional<Bytes> alpha = palette_alpha ? palette_alpha : base.palette_alpha();
            return std::string(alpha && !alpha->empty() ? "RGBA" : "RGB");
        }
        default: return std::nullopt;
    }
}

// Converts a result back to the layout it started in. For L and LA the first channel of the RGBA
// form is kept as the grey value and the fourth as alpha, with no weighted luminance.
DynamicImage preserve_mode(DynamicTag layout, DynamicImage result) {
    if (result.tag() == layout) return result;
    using raster::dynamic::ImageLuma8;
    switch (layout) {
        case DynamicTag::ImageLuma8:
        case DynamicTag::ImageLumaA8: {
            const ImageRgba8 rgba = result.to_rgba8();
            const std::size_t pixels = std::size_t{rgba.width()} * rgba.height();
            const auto& src = rgba.as_raw();
            // A raw buffer shorter than four bytes per pixel falls back to the layout's own
            // conversion.
            if (src.size() < pixels * 4) {
                if (layout == DynamicTag::ImageLuma8) return DynamicImage(result.to_luma8());
                return DynamicImage(result.to_luma_alpha8());
            }
            if (layout == DynamicTag::ImageLuma8) {
                std::vector<std::uint8_t> out(pixels);
                for (std::size_t i = 0; i < pixels; ++i) out[i] = src[i * 4];
                return DynamicImage(*ImageLuma8::from_raw(rgba.width(), rgba.height(), std::move(out)));
            }
            std::vector<std::uint8_t> out(pixels * 2);
            for (std::size_t i = 0; i < pixels; ++i) {
                out[i * 2] = src[i * 4];
                out[i * 2 + 1] = src[i * 4 + 3];
            }
            return DynamicImage(*ImageLumaA8::from_raw(rgba.width(), rgba.height(), std::move(out)));
        }
        case DynamicTag::ImageRgb8: return DynamicImage(result.to_rgb8());
        case DynamicTag::ImageRgba8: return DynamicImage(result.to_rgba8());
        // Other layouts are returned in whatever layout the result has.
        default: return result;
    }
}

DynamicImage expand_palette(const ImageLuma8& indices, std::span<const std::uint8_t> palette,
                            std::span<const std::uint8_t> alpha) {
    const std::uint32_t w = indices.width(), h = indices.height();
    const auto& idx = indices.as_raw();
    // The pixel count is taken in size_t so large widths times heights do not wrap in 32 bits.
    const std::size_t n = std::size_t{w} * h;
    const std::size_t channels = alpha.empty() ? 3 : 4;
    std::vector<std::uint8_t> out(n * channels);
    for (std::size_t p = 0; p < n; ++p) {
        const std::size_t i = idx[p];
        std::uint8_t* o = out.data() + p * channels;
        o[0] = palette_byte(palette, 3 * i);
        o[1] = palette_byte(palette, 3 * i + 1);
        o[2] = palette_byte(palette, 3 * i + 2);
        // Alpha entries shorter than the palette leave the remaining indices fully opaque (255).
        if (channels == 4) o[3] = i < alpha.size() ? alpha[i] : 255;
    }
    if (channels == 3) return DynamicImage(*ImageRgb8::from_raw(w, h, std::move(out)));
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(out)));
}

DynamicImage expand_palette_alpha(const ImageLumaA8& index_and_alpha, std::span<const std::uint8_t> palette) {
    const std::uint32_t w = index_and_alpha.width(), h = index_and_alpha.height();
    const auto& src = index_and_alpha.as_raw();
    const std::size_t n = std::size_t{w} * h;
    std::vector<std::uint8_t> out(n * 4);
    for (std::size_t p = 0; p < n; ++p) {
        // Each pixel is an index byte followed by its own alpha, which is kept as the pixel's
        // alpha instead of being looked up.
        const std::size_t i = src[p * 2];
        out[p * 4] = palette_byte(palette, 3 * i);
        out[p * 4 + 1] = palette_byte(palette, 3 * i + 1);
        out[p * 4 + 2] = palette_byte(palette, 3 * i + 2);
        out[p * 4 + 3] = src[p * 2 + 1];
    }
    return DynamicImage(*ImageRgba8::from_raw(w, h, std::move(out)));
}

// The result of materialized_shared, with an extra check for "I" and "F": at most MAX_PIXELS
// pixels and exactly four bytes per pixel, so a 100 x 100 "I" image needs 40000 bytes.
PixelsResult materialize_shared_checked(const Image& image) {
    auto px = image.materialized_shared();
    if (!px) return px;
    const DynamicImage& d = **px;
    const std::string mode = image.mode_from_materialized(d.tag());
    if (mode == "I" || mode == "F") {
        const std::uint64_t pixels = std::uint64_t{d.width()} * d.height();
        if (pixels > checked_dims::MAX_PIXELS) return std::unexpected(checked_dims::max_pixels_error(pixels));
        if (d.as_bytes().size() != pixels * 4)
            return std::unexpected(VlmError::internal_error(mode + " image has invalid scalar storage"));
    }
    return px;
}

std::expected<DynamicImage, VlmError> materialize(const Image& image) {
    auto px = materialize_shared_checked(image);
    if (!px) return std::unexpected(std::move(px).error());
    // The copy leaves the shared cached pixels untouched for other holders.
    return (*px)->clone();
}

std::expected<DynamicImage, VlmError> materialize_for_ops(const Image& image) {
    // An Indexed image expands to colours; a missing palette gives zero channels, a missing alpha
    // gives RGB.
    if (const auto* ix = image.get_if<Image::Indexed>()) {
        const Bytes none;
        return expand_palette(ix->indices, ix->palette ? *ix->palette : none, ix->palette_alpha ? *ix->palette_alpha : none);
    }
    // A pipeline whose result mode is "P" yields indices, expanded with the pipeline's palette
    // when it has one, otherwise returned as the indices.
    if (const auto* p = image.get_if<Image::Pipeline>(); p && p->explicit_mode && *p->explicit_mode == "P") {
        auto px = materialize(image);
        if (!px) return px;
        if (!p->palette) return px;
        const Bytes none;
        return expand_palette(px->to_luma8(), *p->palette, p->palette_alpha ? *p->palette_alpha : none);
    }
    return materialize(image);
}

namespace {

// The Indexed image of decoded "P" pixels; `indices` gives their index plane.
template <class Indices>
std::expected<Image, VlmError> indexed_from_decoded(Indices&& indices, std::optional<ImageFormat> format,
                                                    std::optional<ImageInfo> header,
                                                    std::optional<SharedBytes> exif) {
    // Both callers pass `header` only when it is set, so dereferencing it is a precondition rather
    // than a check.
    if (!header->palette) return std::unexpected(VlmError::palette_error("decoded P-mode image has no retained palette"));
    Image::Indexed ix;
    // `indices` is a callable so the index plane is built only after the palette check passes.
    ix.indices = indices();
    Bytes pal = header->palette->rgb;
    // The palette is padded or cut to exactly 768 bytes, 256 entries of three, so every 8-bit
    // index has an entry.
    pal.resize(768, 0);
    ix.palette = std::move(pal);
    ix.palette_alpha = header->palette->alpha;
    ix.exif = std::move(exif);
    ix.info = std::move(header);
    ix.format = format;
    return Image(std::move(ix));
}

}  // namespace

std::expected<Image, VlmError> image_from_decoded(DynamicImage pixels, std::optional<ImageFormat> format,
                                                  std::optional<ImageInfo> header, std::optional<SharedBytes> exif) {
    if (header && header->mode == ImageMode::P8) {
        return indexed_from_decoded(
            [&]() -> ImageLuma8 {
                // When the pixels already are an L8 plane it is moved out, avoiding a conversion
                // copy.
                if (auto* luma = pixels.get_if<ImageLuma8>()) return std::move(*luma);
                return pixels.to_luma8();
            },
            format, std::move(header), std::move(exif));
    }
    return image_from_materialized(share(std::move(pixels)), format, std::move(header), std::move(exif));
}

std::expected<Image, VlmError> image_from_materialized(Pixels pixels, std::optional<ImageFormat> format,
                                                       std::optional<ImageInfo> header, std::optional<SharedBytes> exif) {
    // Without a header there is no explicit mode; the codec mode follows the pixel layout.
    if (!header) {
        Image::Materialized m;
        m.codec_mode = layout_codec_mode(pixels->tag());
        m.pixels = std::move(pixels);
        m.format = format;
        m.exif = std::move(exif);
        return Image(std::move(m));
    }
    if (header->mode == ImageMode::P8)
        return indexed_from_decoded([&] { return pixels->to_luma8(); }, format, std::move(header), std::move(exif));
    Image::Materialized m;
    // Only these header modes get an explicit mode name; every other header mode leaves the name
    // to the pixel layout.
    switch (header->mode) {
        case ImageMode::L1: m.explicit_mode = "1"; break;
        case ImageMode::Cmyk8: m.explicit_mode = "CMYK"; break;
        case ImageMode::F32: m.explicit_mode = "F"; break;
        case ImageMode::I32: m.explicit_mode = "I"; break;
        default: break;
    }
    m.codec_mode = header->mode;
    m.pixels = std::move(pixels);
    m.format = format;
    m.exif = std::move(exif);
    m.info = std::move(header);
    return Image(std::move(m));
}

std::expected<Image, VlmError> materialized_branch(const Image& image) {
    // A Source branch wraps its decoded pixels with the source's format, header and EXIF.
    if (const auto* s = image.get_if<Image::Source>()) {
        auto px = image.materialized_shared();
        if (!px) return std::unexpected(std::move(px).error());
        return image_from_materialized(*px, s->format, s->info, image.exif_metadata());
    }
    if (const auto* p = image.get_if<Image::Pipeline>()) {
        auto px = image.materialized_shared();
        if (!px) return std::unexpected(std::move(px).error());
        // A Pipeline branch shares its result pixels and carries the pipeline's mode and palette,
        // so the branch reports the same mode as the pipeline.
        Image::Materialized m;
        m.explicit_mode = p->explicit_mode;
        m.palette = p->palette;
        m.palette_alpha = p->palette_alpha;
        m.exif = image.exif_metadata();
        m.codec_mode = layout_codec_mode((*px)->tag());
        m.pixels = *px;
        return Image(std::move(m));
    }
    // Every other state is branched by clone.
    return image.clone();
}

// ---- pipeline evaluation ---------------------------------------------------------------

PixelsResult evaluate_pipeline_pixels(const Image& image) {
    const auto& p = *image.get_if<Image::Pipeline>();
    // Filled before reading the base below, so the base's materialized_shared returns a kept
    // result instead of evaluating a deep chain by recursion.
    fill_base_chain(image);
    const std::size_t n = static_cast<std::size_t>(p.ops.len());
    const auto lock = lock_of(p.locked_backend);
    const std::size_t d = p.ops.prefix_len;

    // The prefix route needs a prefix cell and a split strictly inside the operations: with 5
    // operations and a prefix of 3, the first 3 come from the cell and only the last 2 are run
    // here; a split at 0 or at 5 runs the whole list.
    if (p.ops.prefix && d > 0 && d < n) {
        // The prefix cell keeps its value, an error included, and later calls through the same
        // cell read it back instead of recomputing.
        const PixelsResult* prefix = p.ops.prefix->get_or_init_ref([&]() -> PixelsResult {
            const OpArray all = p.ops.flattened();
            const OpSpan first = OpSpan(*all).first(d);
            auto plan = compute::prepare_execution(first, lock);
            if (!plan) return std::unexpected(std::move(plan).error());
            auto base_px = p.base->materialized_shared();
            if (!base_px) return std::unexpected(std::move(base_px).error());
            // The prefix is evaluated with no palette handed in, so any palette route uses the
            // base's own palette.
            auto out = evaluate_with_image(*p.base, **base_px, *plan, first, p.explicit_mode, std::nullopt,
                                           std::nullopt);
            if (!out) return std::unexpected(std::move(out).error());
            return share(std::move(*out));
        });
        if (!prefix->has_value()) return std::unexpected(prefix->error());
        // Only the operations after the prefix are gathered: a chain whose images
        // are read one by one costs O(1) per image, not its whole length.
        const std::vector<pipeline::PipelineOp> tail = p.ops.head->newest(n - d);
        auto plan = compute::prepare_execution(tail, lock);
        if (!plan) return std::unexpected(std::move(plan).error());
        // The tail runs straight on the prefix pixels under the pipeline's mode; the palette route
        // was already taken for the prefix.
        auto out = compute::execute_prepared(*plan, tail, ***prefix, p.explicit_mode);
        if (!out) return std::unexpected(std::move(out).error());
        return share(std::move(*out));
    }

    // Without a usable prefix, all operations are flattened and run once on the base, with the
    // pipeline's palette handed to the palette route.
    const OpArray ops_array = p.ops.flattened();
    const OpSpan ops(*ops_array);
    auto plan = compute::prepare_execution(ops, lock);
    if (!plan) return std::unexpected(std::move(plan).error());
    auto base_px = p.base->materialized_shared();
    if (!base_px) return std::unexpected(std::move(base_px).error());
    auto out = evaluate_with_image(*p.base, **base_px, *plan, ops, p.explicit_mode, p.palette, p.palette_alpha);
    if (!out) return std::unexpected(std::move(out).error());
    return share(std::move(*out));
}

std::expected<DynamicImage, VlmError> evaluate_pipeline_uncached(const Image& image, OpSpan ops,
                                                                 const std::optional<std::string>& explicit_mode,
                                                                 BackendLock lock, const std::optional<Bytes>& palette,
                                                                 const std::optional<Bytes>& palette_alpha) {
    // The plan is prepared before anything is decoded, so a failing plan fails without decoding.
    auto plan = compute::prepare_execution(ops, lock_of(lock));
    if (!plan) return std::unexpected(std::move(plan).error());

    // The chain of pipelines under `image`, outermost first; evaluated innermost first.
    std::vector<const Image*> chain;
    const Image* cur = &image;
    // Walks down to the first image that is not a pipeline; that image supplies the starting
    // pixels.
    while (cur->holds<Image::Pipeline>()) {
        chain.push_back(cur);
        cur = cur->get_if<Image::Pipeline>()->base.get();
    }
    DynamicImage px;
    if (const auto* m = cur->get_if<Image::Materialized>()) {
        // A copy, so the chain's work never alters the cached pixels.
        px = m->pixels->clone();
    } else if (const auto* ix = cur->get_if<Image::Indexed>()) {
        // An Indexed base starts from its index plane; each pipeline's palette route decides
        // whether colours are expanded.
        px = DynamicImage(ix->indices);
    } else {
        const auto& s = *cur->get_if<Image::Source>();
        // A Source is decoded afresh from its bytes, bypassing its decoded cell.
        auto decoded = pictor::decode(s.source->bytes->view());
        if (!decoded) return std::unexpected(translate_decode_error(decoded.error()));
        // A decoded size differing from the header's size is reported as a malformed file.
        if (s.info && (decoded->image.width != s.info->width || decoded->image.height != s.info->height)) {
            return std::unexpected(translate_decode_error(pictor::types::ImageError::malformed(
                s.info->format, "decoded size differs from the size in the file's header")));
        }
        auto converted = decoded_to_dynamic(std::move(decoded->image));
        if (!converted) return converted;
        px = std::move(*converted);
    }
    // Innermost first, each pipeline runs its own operations, lock, mode and palette; its base
    // still decides the palette route while `px` carries the pixels computed so far.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const auto& pl = *(*it)->get_if<Image::Pipeline>();
        const OpArray arr = pl.ops.flattened();
        auto inner_plan = compute::prepare_execution(*arr, lock_of(pl.locked_backend));
        if (!inner_plan) return std::unexpected(std::move(inner_plan).error());
        auto out = evaluate_with_image(*pl.base, px, *inner_plan, *arr, pl.explicit_mode, pl.palette, pl.palette_alpha);
        if (!out) return out;
        px = std::move(*out);
    }
    // The outermost step uses the operations, mode, lock and palette given by the caller, not the
    // ones stored on `image`.
    return evaluate_with_image(image, px, *plan, ops, explicit_mode, palette, palette_alpha);
}

}  // namespace vellum::image
