/*
 * Turns caller-facing transform arguments into a Transform op pushed onto the image's pipeline;
 * apart from the blank image of an empty mesh, no pixels are computed here. transform() maps the
 * resample code to a kernel filter and forces it to 0 for "1" and "P" images. It then resolves the
 * fill colour against the image mode into a ResolvedFill (word, palette flag, index, clear) and
 * dispatches on the method number 0 to 4. Each method checks or reshapes its data into a
 * coefficient list, mesh cells becoming twelve values each, and push_transform records the result.
 */
#include "vellum/ops/transform_front.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <utility>

#include "vellum/numeric.hpp"
#include "vellum/ops/rotate_front.hpp"
#include "vellum/pipeline.hpp"

namespace vellum::ops::transform_front {

namespace {

using color::pack_rgba;
using pipeline::PipelineOp;

using rotate_front::is_luma_mode;

using numeric::clamp_byte;
// Keeps the low 32 bits of the two's-complement value, e.g. -1 becomes 0xFFFFFFFF and 2^32 + 5
// becomes 5.
std::uint32_t low32(std::int64_t v) noexcept { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)); }
// Rounds to float first, so the word is the bit pattern of a 32-bit float, as the "F" kernel paths
// read their fill.
std::uint32_t f32_bits(double v) noexcept { return std::bit_cast<std::uint32_t>(static_cast<float>(v)); }

// Sets every field of the op, with option set to 1 on every call; the coefficients are moved into
// a shared immutable vector so copies of the op share one list, and the image returned is the one
// push_op gives back.
Image push_transform(const Image& image, OpMethod method, std::uint32_t width, std::uint32_t height,
                     std::vector<double> coefficients, std::uint32_t fill, bool palette_fill,
                     std::uint8_t palette_index, std::uint8_t filter, bool clear) {
    PipelineOp::Transform op;
    op.method = static_cast<std::uint8_t>(method);
    op.filter = filter;
    op.option = 1;
    op.fill = fill;
    op.clear = clear;
    op.palette_fill = palette_fill;
    op.palette_index = palette_index;
    op.width = width;
    op.height = height;
    op.coefficients = std::make_shared<const std::vector<double>>(std::move(coefficients));
    return image.push_op(op);
}

// A plain fill word: not a palette fill, index 0, and clear false because a fill was given.
VlmResult<ResolvedFill> fill_word(std::uint32_t word) { return ResolvedFill{word, false, 0, false}; }
VlmResult<ResolvedFill> palette_fill(std::uint8_t index) {
    // Packed as pack_rgba(index, 0, 0, 255), the same word
    // transform_affine_palette_index_with_filter builds.
    return ResolvedFill{pack_rgba(index, 0, 0, 255), true, index, false};
}

// Checks run in order, so when palette is set an int is an index passed through clamp_byte
// whatever the mode. Luma modes keep the low 16 bits, e.g. 70000 becomes 4464; modes not named
// here keep the low 32 bits.
VlmResult<ResolvedFill> resolve_int(std::int64_t v, std::string_view mode, bool palette) {
    if (palette) return palette_fill(clamp_byte(v));
    if (mode == "1" || mode == "L") return fill_word(clamp_byte(v));
    if (mode == "F") return fill_word(f32_bits(static_cast<double>(v)));
    if (is_luma_mode(mode)) return fill_word(low32(v) & 0xFFFFu);
    return fill_word(low32(v));
}

// Each mode family accepts only certain lengths, and any other length falls through to the mode's
// arity error; the single-channel families are tested before the palette branch.
VlmResult<ResolvedFill> resolve_int_sequence(const std::vector<std::int64_t>& s, std::string_view mode,
                                             bool palette) {
    const std::size_t n = s.size();
    auto c = [&](std::size_t i) { return clamp_byte(s[i]); };
    if (mode == "1" || mode == "L") {
        if (n == 1) return fill_word(c(0));
    } else if (mode == "I") {
        if (n == 1) return fill_word(low32(s[0]));
    } else if (mode == "F") {
        if (n == 1) return fill_word(f32_bits(static_cast<double>(s[0])));
    } else if (is_luma_mode(mode)) {
        if (n == 1) return fill_word(low32(s[0]) & 0xFFFFu);
    } else if (palette) {
        if (n == 1) return palette_fill(c(0));
        // Three or four values are only range-checked, never turned into a palette entry: a valid
        // colour yields index 0.
        if (n == 3 || n == 4) {
            for (std::size_t i = 0; i < n; ++i) {
                if (auto ok = transform_component(s[i]); !ok) return std::unexpected(std::move(ok).error());
            }
            // An alpha other than 255 is refused because the palette holds opaque RGB entries.
            if (n == 4 && s[3] != 255) {
                return std::unexpected(VlmError::value_error("cannot add non-opaque RGBA color to RGB palette"));
            }
            return palette_fill(0);
        }
    } else if (mode == "LA" || mode == "PA") {
        if (n == 1) return fill_word(c(0));
        if (n == 2) return fill_word(pack_rgba(c(0), c(1), 0, 0));
    } else if (mode == "RGB" || mode == "HSV" || mode == "YCbCr") {
        if (n == 1) return fill_word(low32(s[0]));
        // A fourth value is accepted but dropped, and the fourth component stays 0.
        if (n == 3 || n == 4) return fill_word(pack_rgba(c(0), c(1), c(2), 0));
    } else {
        if (n == 1) return fill_word(low32(s[0]));
        // Other modes, such as "RGBA", get 255 as the fourth component from three values.
        if (n == 3) return fill_word(pack_rgba(c(0), c(1), c(2), 255));
        if (n == 4) return fill_word(pack_rgba(c(0), c(1), c(2), c(3)));
    }
    return std::unexpected(transform_fill_arity_error(mode));
}

// Parses the text without clamping, then lets getcolor convert it for the mode, or for "P" when
// palette is set; a palette text colour yields index 0 and the converted value is not used.
VlmResult<ResolvedFill> resolve_text(const std::string& text, std::string_view mode, bool palette) {
    auto parsed = color::parse_color_str_unclamped(text);
    if (!parsed) return std::unexpected(std::move(parsed).error());
    auto value = color::getcolor(parsed->r, parsed->g, parsed->b, parsed->a, palette ? "P" : mode);
    if (!value) return std::unexpected(std::move(value).error());
    if (palette) return palette_fill(0);
    return fill_word(transform_color_value_fill(mode, *value));
}

// Maps resample codes to kernel filters: 0 to 0, 2 to 1 and 3 to 2 (bilinear and bicubic in the
// kernel); 1, 4 and 5 are refused by name, anything else as unknown.
VlmResult<std::uint8_t> transform_filter(std::int32_t resample) {
    switch (resample) {
        case 0: return std::uint8_t{0};
        case 2: return std::uint8_t{1};
        case 3: return std::uint8_t{2};
        case 1:
        case 4:
        case 5: {
            const char* name = resample == 1 ? "Image.Resampling.LANCZOS"
                               : resample == 4 ? "Image.Resampling.BOX"
                                               : "Image.Resampling.HAMMING";
            return std::unexpected(VlmError::value_error(std::string(name) + " (" + std::to_string(resample) +
                                                         ") cannot be used. " +
                                                         std::string(rotate_front::ROTATE_FILTERS_HINT)));
        }
        default:
            return std::unexpected(VlmError::value_error("Unknown resampling filter (" + std::to_string(resample) +
                                                         "). " + std::string(rotate_front::ROTATE_FILTERS_HINT)));
    }
}

// Appends one mesh entry in the kernel's layout, four box values then eight corner values; a wrong
// length fails with an index error and appends nothing.
VlmResult<void> append_cell(std::vector<double>& out, const std::vector<double>& box,
                            const std::vector<double>& quad) {
    if (box.size() != 4 || quad.size() != 8) {
        return std::unexpected(VlmError::index_error("tuple index out of range"));
    }
    out.insert(out.end(), box.begin(), box.end());
    out.insert(out.end(), quad.begin(), quad.end());
    return {};
}

VlmError missing_data() { return VlmError::value_error("missing method data"); }

// The blank image of an empty mesh: every pixel the fill (or the palette index).
VlmResult<Image> blank_mesh_image(std::uint32_t width, std::uint32_t height, const std::string& mode,
                                  const ResolvedFill& fill, bool palette) {
    // With no fill given, fill.index is 0.
    if (palette) return Image::new_palette_index(width, height, fill.index);
    std::uint32_t word = fill.word;
    // Grey stays in the first byte and the second byte moves to the fourth: 0x0000AA11 becomes
    // 0xAA000011.
    if (mode == "LA" || mode == "PA") {
        // The grey+alpha pixel keeps its alpha in the fourth byte.
        word = (word & 0xFFu) | (((word >> 8) & 0xFFu) << 24);
    }
    // The image is built only from mode, size and word; the input's pixels and pipeline play no
    // part.
    return Image::new_(mode, width, height, word);
}

}  // namespace

// Unlike clamp_byte, an out-of-range value such as 256 or -1 is an error rather than being
// limited.
VlmResult<std::uint8_t> transform_component(std::int64_t value) {
    if (value < 0 || value > 255) return std::unexpected(VlmError::value_error("bytes must be in range(0, 256)"));
    return static_cast<std::uint8_t>(value);
}

// Chooses the type error text by mode family; "F" gets its own wording.
VlmError transform_fill_arity_error(std::string_view mode) {
    if (mode == "1" || mode == "I" || mode == "L" || mode == "P" || is_luma_mode(mode)) {
        return VlmError::type_error("color must be int or single-element tuple");
    }
    if (mode == "F") return VlmError::type_error("must be real number, not tuple");
    if (mode == "LA" || mode == "PA") return VlmError::type_error("color must be int, or tuple of one or two elements");
    return VlmError::type_error("color must be int, or tuple of one, three or four elements");
}

// Packs a colour from getcolor into the fill word; single values follow resolve_int's rules for
// "I", "F" and luma modes, other kinds go through clamp_byte component by component.
std::uint32_t transform_color_value_fill(std::string_view mode, const color::ModeColor& value) {
    const auto& v = value.values;
    auto c = [&](std::size_t i) { return clamp_byte(v[i]); };
    switch (value.kind) {
        case color::ModeColor::Kind::Single:
            if (mode == "I") return low32(v[0]);
            if (mode == "F") return f32_bits(static_cast<double>(v[0]));
            if (is_luma_mode(mode)) return low32(v[0]) & 0xFFFFu;
            return c(0);
        case color::ModeColor::Kind::Pair:
            return pack_rgba(c(0), c(1), 0, 0);
        case color::ModeColor::Kind::Triple:
            // Only "RGBA" and "CMYK" get 255 as the fourth component; other three-channel modes
            // keep 0.
            return pack_rgba(c(0), c(1), c(2), (mode == "RGBA" || mode == "CMYK") ? 255 : 0);
        case color::ModeColor::Kind::Quadruple:
            return pack_rgba(c(0), c(1), c(2), c(3));
        case color::ModeColor::Kind::Hsv:
            return pack_rgba(c(0), c(1), c(2), 0);
    }
    // Reached only for a kind outside the listed cases.
    return 0;
}

VlmResult<ResolvedFill> resolve_transform_fill(const FillColorInput& fill, std::string_view mode, bool palette) {
    // No fill: word 0, index 0 and clear set, with the palette flag taken from the caller.
    if (std::holds_alternative<std::monostate>(fill.value)) return ResolvedFill{0, palette, 0, true};
    if (const auto* n = std::get_if<std::int64_t>(&fill.value)) return resolve_int(*n, mode, palette);
    // A float is usable only as an "F" fill; for every other mode it is a type error.
    if (const auto* f = std::get_if<double>(&fill.value)) {
        if (mode == "F") return fill_word(f32_bits(*f));
        if (mode == "1" || mode == "I" || mode == "L" || mode == "P" || is_luma_mode(mode)) {
            return std::unexpected(VlmError::type_error("color must be int or single-element tuple"));
        }
        return std::unexpected(VlmError::type_error("color must be int or tuple"));
    }
    if (const auto* t = std::get_if<std::string>(&fill.value)) return resolve_text(*t, mode, palette);
    if (const auto* s = std::get_if<std::vector<std::int64_t>>(&fill.value)) {
        return resolve_int_sequence(*s, mode, palette);
    }
    // Float sequences are accepted only as a one-element "F" fill.
    if (const auto* fs = std::get_if<FillColorInput::FloatSequence>(&fill.value)) {
        if (mode == "F") {
            if (fs->values.size() == 1) return fill_word(f32_bits(fs->values[0]));
            return std::unexpected(VlmError::type_error("must be real number, not tuple"));
        }
        return std::unexpected(VlmError::type_error("'float' object cannot be interpreted as an integer"));
    }
    return std::unexpected(VlmError::type_error("color must be int or tuple"));
}

VlmResult<Image> transform_affine_with_palette_fill(const Image& image, std::uint32_t width, std::uint32_t height,
                                                    std::span<const double> coefficients, std::uint32_t fill,
                                                    bool palette_fill_flag, std::uint8_t filter, bool clear,
                                                    std::uint8_t palette_index) {
    // Exactly six values; five or seven are both refused.
    if (coefficients.size() != 6) return std::unexpected(VlmError::value_error("wrong number of matrix entries"));
    return push_transform(image, OpMethod::Affine, width, height, {coefficients.begin(), coefficients.end()}, fill,
                          palette_fill_flag, palette_index, filter, clear);
}

VlmResult<Image> transform_affine_palette_index_with_filter(const Image& image, std::uint32_t width,
                                                            std::uint32_t height,
                                                            std::span<const double> coefficients,
                                                            std::uint8_t palette_index, std::uint8_t filter,
                                                            bool clear) {
    // The index path is only for "P" images; other modes pass a fill word instead.
    if (!geometry_front::is_palette_image(image)) {
        return std::unexpected(VlmError::value_error("palette fill index requires mode P"));
    }
    return transform_affine_with_palette_fill(image, width, height, coefficients,
                                              pack_rgba(palette_index, 0, 0, 255), true, filter, clear,
                                              palette_index);
}

Image transform_perspective_with_palette_fill(const Image& image, std::uint32_t width, std::uint32_t height,
                                              std::span<const double> coefficients, std::uint32_t fill,
                                              bool palette_fill_flag, std::uint8_t palette_index,
                                              std::uint8_t filter, bool clear) {
    // Takes at most eight values and does not check the count; transform() refuses fewer than
    // eight before calling, and the kernel's op_transform reports too few coefficients.
    const auto first8 = coefficients.first(std::min<std::size_t>(8, coefficients.size()));
    return push_transform(image, OpMethod::Perspective, width, height, {first8.begin(), first8.end()}, fill,
                          palette_fill_flag, palette_index, filter, clear);
}

Image transform_quad_with_palette_fill(const Image& image, std::uint32_t width, std::uint32_t height,
                                       std::span<const double> coefficients, std::uint32_t fill,
                                       bool palette_fill_flag, std::uint8_t palette_index, std::uint8_t filter,
                                       bool clear) {
    const auto first8 = coefficients.first(std::min<std::size_t>(8, coefficients.size()));
    return push_transform(image, OpMethod::Quad, width, height, {first8.begin(), first8.end()}, fill,
                          palette_fill_flag, palette_index, filter, clear);
}

// Mesh ops never carry a palette fill: the flag is false and the index 0.
Image transform_mesh_with_filter(const Image& image, std::uint32_t width, std::uint32_t height,
                                 std::vector<double> flat, std::uint32_t fill, std::uint8_t filter, bool clear) {
    return push_transform(image, OpMethod::Mesh, width, height, std::move(flat), fill, false, 0, filter, clear);
}

VlmResult<std::vector<double>> flatten_mesh_data(std::span<const MeshPair> mesh) {
    std::vector<double> out;
    // Twelve doubles per cell; the first malformed cell ends the call and the partial list is
    // discarded.
    out.reserve(mesh.size() * 12);
    for (const MeshPair& cell : mesh) {
        if (auto ok = append_cell(out, cell.box, cell.quad); !ok) return std::unexpected(std::move(ok).error());
    }
    return out;
}

VlmResult<std::vector<double>> flatten_raw_mesh_data(std::span<const RawMeshElement> mesh) {
    std::vector<double> out;
    for (const RawMeshElement& element : mesh) {
        // Each element must split into exactly two parts, a box and a quad, before append_cell
        // checks their lengths.
        if (element.size() > 2) return std::unexpected(VlmError::value_error("too many values to unpack (expected 2)"));
        if (element.size() < 2) {
            return std::unexpected(VlmError::value_error("not enough values to unpack (expected 2, got " +
                                                         std::to_string(element.size()) + ")"));
        }
        if (auto ok = append_cell(out, element[0], element[1]); !ok) return std::unexpected(std::move(ok).error());
    }
    return out;
}

VlmResult<Image> transform(const Image& image, std::uint32_t width, std::uint32_t height, std::int32_t method,
                           const TransformData& data, std::int32_t resample, const FillColorInput& fillcolor) {
    auto filter = transform_filter(resample);
    if (!filter) return std::unexpected(std::move(filter).error());
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    // Palette and bilevel pixels are never interpolated ("PA" is, like any
    // grey+alpha image).
    if (*mode == "1" || *mode == "P") *filter = 0;
    // Only "P" counts as a palette; "PA" takes the grey+alpha fill paths.
    const bool palette = *mode == "P";
    // The fill is resolved before the method is looked at, so a bad fill is reported even for an
    // unknown method.
    auto fill = resolve_transform_fill(fillcolor, *mode, palette);
    if (!fill) return std::unexpected(std::move(fill).error());
    const ResolvedFill& f = *fill;

    const auto* flat = std::get_if<std::vector<double>>(&data.value);
    switch (method) {
        case 0:
            if (!flat) return std::unexpected(missing_data());
            // Palette images go through the index path, which rechecks the mode and packs the
            // index with 255 as the fourth component.
            if (palette) {
                return transform_affine_palette_index_with_filter(image, width, height, *flat, f.index, *filter,
                                                                  f.clear);
            }
            return transform_affine_with_palette_fill(image, width, height, *flat, f.word, false, *filter, f.clear, 0);
        case 1: {
            if (!flat) return std::unexpected(missing_data());
            if (flat->size() > 4) {
                return std::unexpected(VlmError::value_error("too many values to unpack (expected 4)"));
            }
            if (flat->size() < 4) {
                return std::unexpected(VlmError::value_error("not enough values to unpack (expected 4, got " +
                                                             std::to_string(flat->size()) + ")"));
            }
            // The extent x0, y0, x1, y1 becomes a scale-and-offset affine map: for a 100 x 50
            // output and extent (10, 20, 210, 120) the coefficients are {2, 0, 10, 0, 2, 20}, so
            // output x reads input 2x + 10.
            const double x0 = (*flat)[0], y0 = (*flat)[1], x1 = (*flat)[2], y1 = (*flat)[3];
            const std::array<double, 6> coeffs = {(x1 - x0) / static_cast<double>(width), 0.0, x0,
                                                  0.0, (y1 - y0) / static_cast<double>(height), y0};
            // Here the palette flag and index are passed straight from the fill, without the "P"
            // mode check of method 0.
            return transform_affine_with_palette_fill(image, width, height, coeffs, f.word, f.palette, *filter,
                                                      f.clear, f.index);
        }
        case 2:
        case 3:
            if (!flat) return std::unexpected(missing_data());
            // Short lists fail with different error kinds for perspective and quad; longer lists
            // are accepted and cut to eight.
            if (flat->size() < 8) {
                if (method == 2) return std::unexpected(VlmError::value_error("wrong number of matrix entries"));
                return std::unexpected(VlmError::index_error("tuple index out of range"));
            }
            if (method == 2) {
                return transform_perspective_with_palette_fill(image, width, height, *flat, f.word, f.palette,
                                                               f.index, *filter, f.clear);
            }
            return transform_quad_with_palette_fill(image, width, height, *flat, f.word, f.palette, f.index, *filter,
                                                    f.clear);
        // Mesh data may be box/quad pairs, raw two-part elements or, only when empty, a flat list;
        // an empty flat list returns a blank image of the fill instead of pushing an op.
        case 4: {
            std::vector<double> cells;
            if (const auto* pairs = std::get_if<std::vector<MeshPair>>(&data.value)) {
                auto out = flatten_mesh_data(*pairs);
                if (!out) return std::unexpected(std::move(out).error());
                cells = std::move(*out);
            } else if (const auto* raw = std::get_if<std::vector<RawMeshElement>>(&data.value)) {
                auto out = flatten_raw_mesh_data(*raw);
                if (!out) return std::unexpected(std::move(out).error());
                cells = std::move(*out);
            } else if (flat) {
                if (flat->empty()) return blank_mesh_image(width, height, *mode, f, palette);
                return std::unexpected(VlmError::type_error("cannot unpack non-iterable int object"));
            } else if (std::holds_alternative<TransformData::Dict>(data.value)) {
                return std::unexpected(VlmError::value_error("too many values to unpack (expected 2)"));
            } else if (std::holds_alternative<TransformData::Str>(data.value)) {
                return std::unexpected(VlmError::value_error("not enough values to unpack (expected 2, got 1)"));
            } else if (const auto* t = std::get_if<TypeName>(&data.value)) {
                return std::unexpected(VlmError::type_error("'" + t->name + "' object is not iterable"));
            } else {
                return std::unexpected(missing_data());
            }
            // Cells from either form reach the kernel as one flat list.
            return transform_mesh_with_filter(image, width, height, std::move(cells), f.word, *filter, f.clear);
        }
        default:
            return std::unexpected(VlmError::value_error("unknown transformation method"));
    }
}

}  // namespace vellum::ops::transform_front
