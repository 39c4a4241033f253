// Palette transparency and constant alpha.
#include "vellum/image/transparency.hpp"

#include <algorithm>
#include <string>

#include "vellum/pipeline.hpp"

namespace vellum::image {
namespace {

// The header kept with a decoded image or a source; a pipeline is stepped through
// to its innermost base (iteratively: chains can be long).
const ImageInfo* header_of(const Image& image) {
    const Image* at = &image;
    while (const auto* p = at->get_if<Image::Pipeline>()) {
        if (!p->base) return nullptr;
        at = p->base.get();
    }
    if (const auto* m = at->get_if<Image::Materialized>()) return m->info ? &*m->info : nullptr;
    if (const auto* ix = at->get_if<Image::Indexed>()) return ix->info ? &*ix->info : nullptr;
    if (const auto* s = at->get_if<Image::Source>()) return s->info ? &*s->info : nullptr;
    return nullptr;
}

bool non_empty(const std::optional<Bytes>& b) { return b && !b->empty(); }

}  // namespace

PendingPaletteTransparency pending_palette_transparency(const Image& image) {
    if (!image.is_palette_route()) return std::monostate{};
    const ImageInfo* info = header_of(image);
    if (info == nullptr || !info->palette || info->palette->alpha.empty()) return std::monostate{};
    const Bytes& list = info->palette->alpha;

    std::size_t zeros = 0, zero_at = 0;
    bool only_0_and_255 = true;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == 0) {
            ++zeros;
            zero_at = i;
        } else if (list[i] != 255) {
            only_0_and_255 = false;
        }
    }
    if (only_0_and_255 && zeros == 1 && zero_at < 256) return SingleIndex{static_cast<std::uint8_t>(zero_at)};
    return AlphaList{list};
}

std::optional<std::string_view> palette_mode(const Image& image) {
    if (!image.is_palette_route()) return std::nullopt;
    const bool pending = !std::holds_alternative<std::monostate>(pending_palette_transparency(image));
    if (!pending && non_empty(image.palette_alpha())) return "RGBA";
    return "RGB";
}

bool has_transparency_data(const Image& image) {
    if (const auto mode = image.mode()) {
        const std::string& m = *mode;
        if (m == "RGBA" || m == "RGBa" || m == "LA" || m == "La" || m == "PA") return true;
    }
    if (!std::holds_alternative<std::monostate>(pending_palette_transparency(image))) return true;
    return image.is_palette_route() && non_empty(image.palette_alpha());
}

std::optional<std::string_view> putalpha_conversion_target(std::string_view mode) {
    if (mode == "1" || mode == "F" || mode == "I" || mode == "I;16" || mode == "I;16L" || mode == "I;16B" ||
        mode == "I;16N")
        return "LA";
    if (mode == "HSV" || mode == "YCbCr") return "RGBA";
    return std::nullopt;
}

error::VlmResult<void> putalpha(Image& image, std::uint8_t alpha) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    if (const auto target = putalpha_conversion_target(*mode)) {
        std::string msg = "conversion from " + *mode + " to ";
        msg.append(*target);
        msg += " not supported";
        return std::unexpected(VlmError::value_error(std::move(msg)));
    }
    const pipeline::PixelMode pm = pipeline::from_name(*mode);
    if (pm == pipeline::PixelMode::Other)
        return std::unexpected(VlmError::value_error("unsupported putalpha mode: " + *mode));
    image = image.push_op(pipeline::PipelineOp::PutAlpha{alpha, pm});
    return {};
}

}  // namespace vellum::image
