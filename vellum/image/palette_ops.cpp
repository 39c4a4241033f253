// Palette remapping and the raw forms of a palette.
#include "vellum/image/palette_ops.hpp"

#include <memory>
#include <string>
#include <vector>

#include "vellum/image/transparency.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::image {

error::VlmResult<Image> remap_palette_with_source(const Image& image, std::span<const std::uint8_t> dest_map,
                                                  std::optional<std::span<const std::uint8_t>> source_palette) {
    const auto mode = image.mode();
    if (!mode) return std::unexpected(mode.error());
    if (*mode != "L" && *mode != "P") return std::unexpected(VlmError::value_error("illegal image mode"));
    // dest_map has one byte per new palette index, so more than 256 entries could not be addressed
    // by a "P" image.
    if (dest_map.size() > 256) return std::unexpected(VlmError::value_error("byte must be in range(0, 256)"));

    Bytes own;
    std::span<const std::uint8_t> source;
    std::size_t entry = 3;
    const bool from_own = !source_palette.has_value();
    if (source_palette) {
        source = *source_palette;
        // The entry width is inferred from the length alone. 768 bytes reads as 256 RGB entries.
        // 1024 bytes reads as 256 RGBA entries. Any length over 768, even 800, is read in 4-byte
        // entries (here 200).
        entry = source.size() <= 768 ? 3 : 4;
    } else if (*mode == "P") {
        // A "P" image with no palette yields an empty source; every map byte is then skipped and
        // the new palette is empty.
        own = image.extract_palette().value_or(Bytes{});
        source = own;
    } else {
        own.resize(768);
        // Grey ramp for "L": entry i is (i, i, i), so remapping an "L" image turns its grey values
        // into palette indices.
        for (std::size_t i = 0; i < 256; ++i) own[3 * i] = own[3 * i + 1] = own[3 * i + 2] = static_cast<std::uint8_t>(i);
        source = own;
    }

    // The image's own palette alpha follows its colours (255 past its end).
    std::optional<Bytes> old_alpha;
    // Alpha is taken from the image only when remapping against its own palette; an explicit
    // source contributes alpha solely through its 4-byte entries.
    if (from_own && *mode == "P") old_alpha = image.palette_alpha();
    const bool own_alpha = old_alpha && !old_alpha->empty();

    // An alpha byte is taken only with the colour of its entry: a map byte past
    // the palette adds neither, so every alpha byte belongs to a colour. (Alpha
    // past the colours would not be reported with the palette, yet the colours
    // of the pixels that reach it would show it.)
    Bytes palette;
    Bytes collected_alpha;
    for (std::uint8_t m : dest_map) {
        // Byte offset of the mapped entry. For example, m = 5 with 3-byte entries gives at = 15,
        // which needs source bytes 15 to 17 to exist.
        const std::size_t at = std::size_t{m} * entry;
        if (at + entry > source.size()) continue;
        // Only the three colour bytes are copied, even from 4-byte entries, so the new palette is
        // always RGB; the fourth byte goes to collected_alpha instead.
        palette.insert(palette.end(), source.begin() + at, source.begin() + at + 3);
        if (entry == 4)
            collected_alpha.push_back(source[at + 3]);
        else if (own_alpha)
            collected_alpha.push_back(m < old_alpha->size() ? (*old_alpha)[m] : 255);
    }

    std::optional<Bytes> palette_alpha;
    // When neither source supplies alpha, palette_alpha stays none rather than an empty list.
    if (entry == 4 || own_alpha) palette_alpha = std::move(collected_alpha);

    // The map is copied into shared storage because the span only borrows the caller's bytes,
    // while the queued operation outlives this call.
    auto shared_map = std::make_shared<const std::vector<std::uint8_t>>(dest_map.begin(), dest_map.end());
    Image out = image.push_op(pipeline::PipelineOp::RemapPalette{std::move(shared_map)});
    auto* p = out.get_if_mut<Image::Pipeline>();
    if (p == nullptr) return std::unexpected(VlmError::internal_error("remap palette did not produce a pipeline"));
    // Constructs the one-character string "P", forcing the pipeline's reported mode regardless of
    // the input mode.
    p->explicit_mode.emplace(1, 'P');
    p->palette = std::move(palette);
    p->palette_alpha = std::move(palette_alpha);
    return out;
}

error::VlmResult<std::optional<Bytes>> getpalette_with_input(const Image& image,
                                                             std::optional<std::string_view> raw_mode) {
    // An explicit raw mode wins; otherwise the image's palette mode, else "RGB".
    const std::string_view raw = raw_mode ? *raw_mode : palette_mode(image).value_or("RGB");

    const std::optional<Bytes> palette = image.extract_palette();
    if (!palette) {
        const auto mode = image.mode();
        if (!mode) return std::unexpected(mode.error());
        if (*mode == "P" || *mode == "PA") return std::optional<Bytes>(Bytes{});
        return std::optional<Bytes>();
    }
    const Bytes& pal = *palette;
    // Entries are whole 3-byte groups; trailing bytes of a partial entry are ignored.
    const std::size_t entries = pal.size() / 3;

    const bool pending = !std::holds_alternative<std::monostate>(pending_palette_transparency(image));
    // While transparency is still pending, palette alpha is treated as absent. "RGBA" then reports
    // 255 for every entry, and "RGBX" is accepted.
    const Bytes alpha = pending ? Bytes{} : image.palette_alpha().value_or(Bytes{});

    Bytes out;
    if (raw == "R" || raw == "G" || raw == "B") {
        const std::size_t ch = raw == "R" ? 0 : raw == "G" ? 1 : 2;
        out.reserve(entries);
        for (std::size_t i = 0; i < entries; ++i) out.push_back(pal[3 * i + ch]);
    } else if (raw == "RGB") {
        out = pal;
    } else if (raw == "RGBA" || (raw == "RGBX" && alpha.empty())) {
        const bool with_alpha = raw == "RGBA";
        out.reserve(4 * entries);
        for (std::size_t i = 0; i < entries; ++i) {
            out.insert(out.end(), pal.begin() + 3 * i, pal.begin() + 3 * i + 3);
            // Entries past the alpha list are opaque. For example, with 2 alpha bytes and 4
            // entries, entries 2 and 3 get 255; "RGBX" gets 255 throughout.
            out.push_back(with_alpha && i < alpha.size() ? alpha[i] : 255);
        }
    } else {
        return std::unexpected(VlmError::value_error("unrecognized raw mode"));
    }
    return std::optional<Bytes>(std::move(out));
}

}  // namespace vellum::image
