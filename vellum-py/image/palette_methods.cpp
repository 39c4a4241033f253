// Methods of `Image` that read a palette, report the palette mode and
// transparency, and move a palette image's pending transparency (the one its
// file header still carries) into its palette alpha.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/palette_image.hpp"
#include "vellum-py/image/py_image.hpp"
#include "vellum/image/materialize.hpp"
#include "vellum/image/palette_ops.hpp"
#include "vellum/image/transparency.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Bytes;
using vellum::image::Image;
using Triple = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

// None becomes an absent view. Otherwise the view points into `rawmode`, which lives until this
// function returns, so the core call always sees valid characters.
VlmResult<std::optional<std::vector<std::uint8_t>>> image_getpalette_with_input(const PyImage& self,
                                                                                std::optional<std::string> rawmode) {
    std::optional<std::string_view> raw;
    if (rawmode) raw = *rawmode;
    return vellum::image::getpalette_with_input(self.image, raw);
}

// Cuts the palette, read as RGB, into whole triples. A palette of 770 bytes gives 256 entries, and
// its last 2 bytes are dropped. An image with no palette gives an empty table. "L" gives the
// 256-entry grey ramp (v, v, v). Any other mode gives an empty table.
VlmResult<std::vector<Triple>> image_indexed_color_table(const PyImage& self, std::string_view mode) {
    std::vector<Triple> table;
    if (mode == "P") {
        auto palette = vellum::image::getpalette_with_input(self.image, std::string_view("RGB"));
        // A failure to read the palette is passed on to the caller unchanged.
        if (!palette) return std::unexpected(std::move(palette).error());
        if (!*palette) return table;
        const Bytes& rgb = **palette;
        table.reserve(rgb.size() / 3);
        for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) table.emplace_back(rgb[i], rgb[i + 1], rgb[i + 2]);
    } else if (mode == "L") {
        table.reserve(256);
        for (int v = 0; v < 256; ++v) {
            const auto b = static_cast<std::uint8_t>(v);
            table.emplace_back(b, b, b);
        }
    }
    return table;
}

// Copies the mode into an owned string, because the returned value must outlive the core's view.
// No mode gives None.
std::optional<std::string> image_palette_mode(const PyImage& self) {
    const auto mode = vellum::image::palette_mode(self.image);
    if (!mode) return std::nullopt;
    return std::string(*mode);
}

bool image_has_transparency_data(const PyImage& self) { return vellum::image::has_transparency_data(self.image); }

// ---- apply_transparency -------------------------------------------------------------

// The header without its palette transparency.
std::optional<vellum::image::ImageInfo> without_transparency(std::optional<vellum::image::ImageInfo> info) {
    // Only the palette alpha is cleared. A missing header, or a header without a palette, comes
    // back unchanged.
    if (info && info->palette) info->palette->alpha.clear();
    return info;
}

// A grey or RGB image's colour key becomes its alpha band ("LA" or "RGBA").
VlmResult<void> apply_color_key(Image& image) {
    auto applied = vellum::image::with_color_key_applied(image);
    if (!applied) return std::unexpected(std::move(applied).error());
    // An empty result means the image had no colour key to apply, so the image is left as it was.
    if (*applied) image = std::move(**applied);
    return {};
}

// With nothing pending, this falls back to the colour key. Otherwise only palette-index images
// that have a palette are changed; any other image returns success untouched. `n` counts whole
// palette entries, so a 48-byte palette gives 16.
VlmResult<void> apply_pending_transparency(Image& image) {
    const auto pending = vellum::image::pending_palette_transparency(image);
    if (std::holds_alternative<std::monostate>(pending)) return apply_color_key(image);
    if (!holds_palette_indices(image)) return {};
    std::optional<Bytes> palette = image.palette();
    if (!palette) return {};
    const std::size_t n = palette->size() / 3;

    Bytes alpha = image.palette_alpha().value_or(Bytes{});
    // The alpha ends up with exactly one byte per entry. Missing entries are opaque (255), and
    // extra entries are cut off. For example, 4 stored bytes with n = 16 gain 12 bytes of 255.
    alpha.resize(n, 255);
    const auto out_of_range = [] { return VlmError::index_error("list assignment index out of range"); };
    if (const auto* single = std::get_if<vellum::image::SingleIndex>(&pending)) {
        // The single index's entry becomes fully transparent. An index of n or more is refused
        // with an IndexError.
        if (single->index >= n) return std::unexpected(out_of_range());
        alpha[single->index] = 0;
    } else {
        const Bytes& list = std::get<vellum::image::AlphaList>(pending).alpha;
        // A list longer than the palette is refused. A shorter list overwrites only the first
        // entries, and the rest keep their earlier alpha.
        if (list.size() > n) return std::unexpected(out_of_range());
        std::copy(list.begin(), list.end(), alpha.begin());
    }

    // Indexed storage is updated in place. Clearing the header's palette alpha stops the header
    // from still carrying this transparency as pending.
    if (auto* indexed = image.get_if_mut<Image::Indexed>()) {
        indexed->palette_alpha = std::move(alpha);
        indexed->info = without_transparency(std::move(indexed->info));
        return {};
    }
    // Any other storage is decoded and rebuilt as `Indexed`. The 8-bit grey conversion supplies
    // the indices, and the palette, new alpha, EXIF, cleared header and source format are carried
    // over.
    auto pixels = vellum::image::materialize(image);
    if (!pixels) return std::unexpected(std::move(pixels).error());
    Image::Indexed replacement;
    replacement.indices = pixels->to_luma8();
    replacement.palette = std::move(palette);
    replacement.palette_alpha = std::move(alpha);
    replacement.exif = image.exif_metadata();
    replacement.info = without_transparency(image.image_info());
    replacement.format = image.source_format();
    image = Image(std::move(replacement));
    return {};
}

VlmResult<void> image_apply_transparency(PyImage& self) {
    // The work touches only `self.image`, so it runs with the GIL released.
    return bind::without_gil([&] { return apply_pending_transparency(self.image); });
}

// Registers these methods on `PyImage`. The strings give each method's Python parameters, and only
// `apply_transparency` is bound as a mutator.
const bind::AddMembers<PyImage> palette_members{
    bind::method<&image_getpalette_with_input>("getpalette_with_input", "rawmode=None"),
    bind::method<&image_indexed_color_table>("indexed_color_table", "mode"),
    bind::method<&image_palette_mode>("palette_mode", ""),
    bind::method<&image_has_transparency_data>("has_transparency_data", ""),
    bind::mutator<&image_apply_transparency>("apply_transparency", ""),
};

}  // namespace

bool holds_palette_indices(const Image& image) {
    if (image.holds<Image::Indexed>()) return true;
    if (const auto* s = image.get_if<Image::Source>()) {
        // For undecoded source storage, only the header mode is checked.
        return s->info && s->info->mode == vellum::image::ImageMode::P8;
    }
    const auto mode = image.explicit_mode();
    // The match is exact, so "PA" and "L" do not count.
    return mode && *mode == "P";
}

}  // namespace vellum_py
