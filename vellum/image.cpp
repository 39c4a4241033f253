/*
 * Image holds one of four states: held pixels (Materialized), palette indices (Indexed), an
 * encoded file with optional header info (Source), or a base image plus a chain of operations
 * (Pipeline). mode() and size() are answered from explicit modes, header info or predictions
 * cached in each pipeline's cells, and fall back to pixels only when none of these knows.
 * materialized_shared is where every state yields pixels: decoding or evaluating into shared
 * cells, and checking the result against the mode and size the image reports.
 */
#include "vellum/image.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "vellum/image/evaluate.hpp"
#include "vellum/image/exif_scan.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/pixel_check.hpp"
#include "vellum/image/predict.hpp"
#include "vellum/image/release.hpp"

namespace vellum::image {

namespace {

// Indexed by ImageMode's numeric value. Several values share a name ("LA", "RGB" and "RGBA" appear
// more than once), and an index past the table yields an empty name.
constexpr std::array<std::string_view, 15> CODEC_MODE_NAMES = {
    "1", "P", "L", "LA", "RGB", "RGBA", "CMYK", "I;16", "LA", "RGB", "RGBA", "RGB", "RGBA", "F", "I",
};

// Indexed by DynamicTag, one name per layout; it names the mode of a Source without header info,
// or of a Pipeline without explicit mode, from its pixels' layout.
constexpr std::array<std::string_view, raster::dynamic::DYNAMIC_TAG_COUNT> LAYOUT_MODE_NAMES = {
    "L", "LA", "RGB", "RGBA", "I;16", "LA", "RGB", "RGBA", "RGB", "RGBA",
};

// The innermost non-pipeline image under `img` (itself when it is not a pipeline).
const Image& innermost_base(const Image& img) {
    // Follows base pointers until a state that is not a pipeline.
    const Image* cur = &img;
    while (const auto* p = cur->get_if<Image::Pipeline>()) cur = p->base.get();
    return *cur;
}

// The pipelines from `img` downwards whose cell (chosen by `needs_fill`) is still
// empty, nearest first. Filling them from the far end means every fill finds its
// base's answer ready, so no fill recurses into the chain.
template <typename NeedsFill>
std::vector<const Image*> unfilled_chain(const Image& img, NeedsFill needs_fill) {
    // The walk stops at the first pipeline whose cell is already filled: with five nested
    // pipelines and the third filled, only the first two are returned.
    std::vector<const Image*> chain;
    const Image* cur = &img;
    while (const auto* p = cur->get_if<Image::Pipeline>()) {
        if (!needs_fill(*p)) break;
        chain.push_back(cur);
        cur = p->base.get();
    }
    return chain;
}

bool mode_cell_pending(const Image::Pipeline& p) {
    // A pipeline with an explicit mode never needs its cell, since mode() returns the explicit
    // mode first, so it also ends the chain.
    return !p.explicit_mode && !p.mode_cell->is_filled();
}
bool size_cell_pending(const Image::Pipeline& p) { return !p.size_cell->is_filled(); }

// Fills a pipeline's mode cell from its base's mode and its operations.
void fill_mode_cell(const Image::Pipeline& p) {
    // The cell stores the base's error, a predicted mode, or none when the operations cannot
    // predict; none later sends mode() to the pixels.
    p.mode_cell->get_or_init_ref([&]() -> std::expected<std::optional<std::string>, VlmError> {
        auto base_mode = p.base->mode();
        if (!base_mode) return std::unexpected(std::move(base_mode).error());
        // A palette base whose operations need colours hands them its palette's
        // colours: the operations start from that layout's mode, not "P" or "PA".
        if (auto expanded = palette_expansion_mode(*p.base, p.ops, p.palette, p.palette_alpha))
            base_mode = std::move(*expanded);
        // With no operations, or a reusable prefix, the mode is the possibly palette-expanded base
        // mode unchanged.
        if (p.ops.prefix_reusable() || !p.ops.head) return std::optional<std::string>(std::move(*base_mode));
        return p.ops.head->predicted_mode(*base_mode);
    });
}

// Fills a pipeline's size cell from its base's size and its operations.
void fill_size_cell(const Image::Pipeline& p) {
    p.size_cell->get_or_init_ref([&]() -> std::expected<std::optional<Size>, VlmError> {
        auto base_size = p.base->size();
        if (!base_size) return std::unexpected(std::move(base_size).error());
        if (!p.ops.head) return std::optional<Size>(*base_size);
        return p.ops.head->predicted_size(*base_size);
    });
}

}  // namespace

std::string_view codec_mode_name(ImageMode mode) noexcept {
    const auto i = static_cast<std::size_t>(mode);
    return i < CODEC_MODE_NAMES.size() ? CODEC_MODE_NAMES[i] : std::string_view{};
}

std::string_view layout_mode_name(DynamicTag tag) noexcept {
    return LAYOUT_MODE_NAMES[static_cast<std::size_t>(tag)];
}

ImageMode layout_codec_mode(DynamicTag tag) noexcept {
    // The colour-type code of each layout, read as an ImageMode.
    return static_cast<ImageMode>(raster::dynamic::COLOR_TYPE_CODES[static_cast<std::size_t>(tag)]);
}

// ---- lifetime ------------------------------------------------------------------------

Image::Image(Materialized s) : state_(std::move(s)) {}
Image::Image(Indexed s) : state_(std::move(s)) {}
Image::Image(Source s) : state_(std::move(s)) {}
Image::Image(Pipeline s) : state_(std::move(s)) {}
Image::Image(const Image&) = default;
Image::Image(Image&&) noexcept = default;
Image& Image::operator=(const Image&) = default;
Image& Image::operator=(Image&&) noexcept = default;

Image::~Image() {
    // Only a pipeline holds a base and an operation head; both are moved to release::defer inside
    // a release::Scope before the state itself is destroyed.
    if (auto* p = std::get_if<Pipeline>(&state_)) {
        release::Scope scope;
        release::defer(std::move(p->base));
        release::defer(std::move(p->ops.head));
    }
}

Image Image::copy() const {
    // The copy differs from clone() only in forgetting its source format, so format_name() of a
    // copy is none.
    Image out = clone();
    std::visit([](auto& s) { s.format.reset(); }, out.state_);
    return out;
}

Image Image::from_dynamic(DynamicImage pixels, std::optional<std::string> explicit_mode) {
    Materialized m;
    m.explicit_mode = std::move(explicit_mode);
    // The codec mode is derived from the layout tag; an explicit mode, when given, still wins in
    // mode().
    m.codec_mode = layout_codec_mode(pixels.tag());
    m.pixels = std::make_shared<const DynamicImage>(std::move(pixels));
    return Image(std::move(m));
}

// ---- questions -----------------------------------------------------------------------

std::optional<std::string> Image::explicit_mode() const {
    if (const auto* m = get_if<Materialized>()) return m->explicit_mode;
    if (const auto* p = get_if<Pipeline>()) return p->explicit_mode;
    // An Indexed image is always "P"; a Source has no explicit mode.
    if (holds<Indexed>()) return std::string("P");
    return std::nullopt;
}

std::expected<std::string, VlmError> Image::mode() const {
    if (holds<Indexed>()) return std::string("P");
    if (const auto* m = get_if<Materialized>()) {
        if (m->explicit_mode) return *m->explicit_mode;
        return std::string(codec_mode_name(m->codec_mode));
    }
    if (const auto* s = get_if<Source>()) {
        // Header info answers without decoding; only a Source without info decodes its pixels just
        // to learn their layout.
        if (s->info) return std::string(codec_mode_name(s->info->mode));
        auto px = materialized_shared();
        if (!px) return std::unexpected(std::move(px).error());
        return mode_from_materialized((*px)->tag());
    }
    const auto& p = std::get<Pipeline>(state_);
    if (p.explicit_mode) return *p.explicit_mode;
    const std::vector<const Image*> chain = unfilled_chain(*this, mode_cell_pending);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) fill_mode_cell(std::get<Pipeline>((*it)->state_));
    // The cell now holds an error, a mode, or none; none means the operations could not predict,
    // so the pipeline is evaluated and its layout named.
    const auto* stored = p.mode_cell->get();
    if (!stored->has_value()) return std::unexpected(stored->error());
    if (stored->value()) return *stored->value();
    auto px = materialized_shared();
    if (!px) return std::unexpected(std::move(px).error());
    return mode_from_materialized((*px)->tag());
}

// Names a layout the pixels already have. A held or header mode wins, and the layout's own name is
// used only for a Source without info or a Pipeline without explicit mode.
std::string Image::mode_from_materialized(DynamicTag layout) const {
    if (const auto* m = get_if<Materialized>()) {
        if (m->explicit_mode) return *m->explicit_mode;
        return std::string(codec_mode_name(m->codec_mode));
    }
    if (holds<Indexed>()) return "P";
    if (const auto* s = get_if<Source>()) {
        if (s->info) return std::string(codec_mode_name(s->info->mode));
        return std::string(layout_mode_name(layout));
    }
    const auto& p = std::get<Pipeline>(state_);
    if (p.explicit_mode) return *p.explicit_mode;
    return std::string(layout_mode_name(layout));
}

std::expected<Size, VlmError> Image::size() const {
    // Held pixels and palette indices report their dimensions directly; a Source prefers its
    // header size.
    if (const auto* m = get_if<Materialized>()) return m->pixels->dimensions();
    if (const auto* ix = get_if<Indexed>()) return ix->indices.dimensions();
    if (const auto* s = get_if<Source>()) {
        if (s->info) return Size{s->info->width, s->info->height};
        auto px = materialized_shared();
        if (!px) return std::unexpected(std::move(px).error());
        return (*px)->dimensions();
    }
    const auto& p = std::get<Pipeline>(state_);
    // Same scheme as mode(): pending size cells are filled from the far end, then the stored
    // prediction is used or, failing that, the evaluated pixels' dimensions.
    const std::vector<const Image*> chain = unfilled_chain(*this, size_cell_pending);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) fill_size_cell(std::get<Pipeline>((*it)->state_));
    const auto* stored = p.size_cell->get();
    if (!stored->has_value()) return std::unexpected(stored->error());
    if (stored->value()) return *stored->value();
    auto px = materialized_shared();
    if (!px) return std::unexpected(std::move(px).error());
    return (*px)->dimensions();
}

std::optional<Bytes> Image::palette() const {
    if (const auto* s = get_if<Source>()) {
        if (s->info && s->info->palette) return s->info->palette->rgb;
        return std::nullopt;
    }
    return std::visit(
        [](const auto& st) -> std::optional<Bytes> {
            // States without a palette member give none; a Source was answered above from its
            // header.
            if constexpr (requires { st.palette; }) return st.palette;
            return std::nullopt;
        },
        state_);
}

std::optional<Bytes> Image::palette_alpha() const {
    if (const auto* s = get_if<Source>()) {
        if (s->info && s->info->palette) return s->info->palette->alpha;
        return std::nullopt;
    }
    return std::visit(
        [](const auto& st) -> std::optional<Bytes> {
            if constexpr (requires { st.palette_alpha; }) return st.palette_alpha;
            return std::nullopt;
        },
        state_);
}

std::optional<ImageFormat> Image::source_format() const {
    return std::visit([](const auto& s) { return s.format; }, state_);
}

std::optional<std::string_view> Image::format_name() const {
    // Uses the codec library's display name for the source format; after copy() there is none.
    const auto f = source_format();
    if (!f) return std::nullopt;
    return pictor::types::display_name(*f);
}

std::optional<ImageInfo> Image::image_info() const {
    // A pipeline reports the header info of the image at the bottom of its chain.
    const Image& inner = innermost_base(*this);
    return std::visit(
        [](const auto& s) -> std::optional<ImageInfo> {
            if constexpr (requires { s.info; }) return s.info;
            return std::nullopt;
        },
        inner.state_);
}

Bytes Image::getexif() const {
    const auto block = exif_metadata();
    return block ? block->bytes() : Bytes{};
}

std::optional<SharedBytes> Image::exif_metadata() const {
    const Image& inner = innermost_base(*this);
    // The block an image already holds is shared as it is.
    const std::optional<SharedBytes>* held = nullptr;
    // A block held by a Materialized or Indexed image is used as it is, and the encoded data is
    // not scanned again.
    if (const auto* m = inner.get_if<Materialized>()) held = &m->exif;
    if (const auto* ix = inner.get_if<Indexed>()) held = &ix->exif;
    if (held != nullptr) {
        // An empty held block counts as no EXIF at all.
        if (!*held || (*held)->empty()) return std::nullopt;
        return **held;
    }
    const auto* s = inner.get_if<Source>();
    // Only a Source with encoded bytes and a known format is scanned, and only JPEG and TIFF
    // produce a block; any other format leaves it empty and gives none.
    if (s == nullptr || !s->source || !s->source->bytes || !s->format) return std::nullopt;
    const auto& encoded = s->source->bytes;
    SharedBytes block;
    if (*s->format == ImageFormat::Jpeg) block = exif_scan::jpeg_exif(encoded->view());
    // A TIFF file's block is cut out once for every image of this file.
    if (*s->format == ImageFormat::Tiff)
        block = **s->source->exif_block.get_or_init_ref(
            [&]() -> std::expected<SharedBytes, std::monostate> { return exif_scan::tiff_exif(*encoded); });
    if (block.empty()) return std::nullopt;
    return block;
}

BackendLock Image::locked_backend() const noexcept {
    if (const auto* p = get_if<Pipeline>()) return p->locked_backend;
    return std::nullopt;
}

// ---- palettes ------------------------------------------------------------------------

bool Image::is_palette_route() const noexcept {
    if (holds<Indexed>()) return true;
    // A Source counts only when its header says P8; Materialized and Pipeline count through an
    // explicit "P" or "PA" mode.
    if (const auto* s = get_if<Source>()) return s->info && s->info->mode == ImageMode::P8;
    const std::optional<std::string>* em = nullptr;
    if (const auto* m = get_if<Materialized>()) em = &m->explicit_mode;
    if (const auto* p = get_if<Pipeline>()) em = &p->explicit_mode;
    return em && *em && (**em == "P" || **em == "PA");
}

std::optional<Bytes> Image::extract_palette() const {
    if (const auto* s = get_if<Source>()) {
        if (s->info && s->info->palette) return s->info->palette->rgb;
        return std::nullopt;
    }
    if (const auto* m = get_if<Materialized>()) return m->palette;
    if (const auto* p = get_if<Pipeline>()) return p->palette;
    const auto& ix = std::get<Indexed>(state_);
    if (!ix.palette) return std::nullopt;
    const Bytes& stored = *ix.palette;
    // A decoded palette image pads its palette to 256 entries; hand on the palette
    // the file had when the stored one is exactly that plus zero bytes.
    if (ix.info && ix.info->palette) {
        const Bytes& header = ix.info->palette->rgb;
        // A 6-byte header palette (two colours), with a 768-byte stored palette that begins with
        // those 6 bytes and is zero after them, gives back the 6 bytes. One non-zero padding byte,
        // or a header longer than the stored palette, returns the stored one.
        if (header.size() <= stored.size() && std::equal(header.begin(), header.end(), stored.begin()) &&
            std::all_of(stored.begin() + static_cast<std::ptrdiff_t>(header.size()), stored.end(),
                        [](std::uint8_t b) { return b == 0; }))
            return header;
    }
    return stored;
}

// ---- pixels --------------------------------------------------------------------------

// Every state hands out its pixels here, and all pixels handed out have passed
// check_result_pixels against the mode and size the image reports: held pixels on
// each call (they were made elsewhere, by a drawing or an eager operation), made
// pixels once, as they enter their cell.
PixelsResult Image::materialized_shared() const {
    if (const auto* m = get_if<Materialized>()) {
        if (auto ok = check_materialized(*this); !ok) return std::unexpected(std::move(ok).error());
        return m->pixels;
    }
    if (const auto* ix = get_if<Indexed>()) {
        return ix->result->get_or_init([&]() -> PixelsResult {
            // The indices are wrapped as an 8-bit grey image and checked as "P" with no expected
            // size.
            auto px = std::make_shared<const DynamicImage>(ImageLuma8(ix->indices));
            if (auto ok = check_result_pixels(*px, "P", std::nullopt, "palette indices"); !ok)
                return std::unexpected(std::move(ok).error());
            return px;
        });
    }
    if (const auto* s = get_if<Source>()) {
        return s->decoded->get_or_init([&]() -> PixelsResult {
            auto px = decode_source_pixels(*this);
            if (!px) return px;
            std::optional<Size> header_size;
            // When header info exists, the decoded pixels must match its size as well as the mode.
            if (s->info) header_size = Size{s->info->width, s->info->height};
            if (auto ok = check_result_pixels(**px, mode_from_materialized((*px)->tag()), header_size, "decoded image");
                !ok)
                return std::unexpected(std::move(ok).error());
            return px;
        });
    }
    const auto& p = std::get<Pipeline>(state_);
    // As in the Source branch, evaluation runs inside the result cell's initializer, so the check
    // below applies to what the cell keeps.
    return p.result->get_or_init([&]() -> PixelsResult {
        auto px = evaluate_pipeline_pixels(*this);
        if (!px) return px;
        // The size the pipeline has already reported, if it was asked (the
        // dispatcher compared the pixels with the same prediction from the ops,
        // so a size asked later agrees too); the mode of pixels just made (its
        // explicit mode, else the layout's own name).
        std::optional<Size> size;
        if (const auto* stored = p.size_cell->get(); stored != nullptr && stored->has_value() && stored->value())
            size = *stored->value();
        const std::string mode = mode_from_materialized((*px)->tag());
        if (auto ok = check_result_pixels(**px, mode, size, "pipeline result"); !ok)
            return std::unexpected(std::move(ok).error());
        return px;
    });
}

}  // namespace vellum::image
