// Opening hostile font files: the format probe, the SFNT face builder and
// the PCF, BDF, Windows FNT and PFR readers, then everything an opened face answers without loading outlines (face
// flags and information, size requests, embedded bitmap images of every
// strike, sbix reasons, SVG lookups, design-coordinate moves). Nothing may
// crash, hang or read out of bounds; a face that opens must report sizes
// that agree with its scale state, and keep its size when it moves.
#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.hpp"
#include "lettrine/api/face.hpp"
#include "lettrine/font/font_face.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace lettrine;
    // The whole input is the font (so seed fonts stay fonts); the parameters
    // are read from its last bytes as well.
    const std::span<const std::uint8_t> file(data, size);
    fuzz_input::Reader params{file.last(std::min<std::size_t>(size, 9))};
    const std::uint64_t face_index = params.u8() % 3u;
    const std::uint64_t instance = params.u8() % 4u;
    const std::uint64_t face_word = face_index | instance << 16;
    const float char_size = static_cast<float>(params.u16()) / 8.0f;
    const std::int32_t request = static_cast<std::int32_t>(params.u32());
    const std::uint8_t request_type = params.u8() % 6;
    auto font = font::Font::memory_face(file, face_word, char_size);
    if (!font) return 0;

    (void)font->face_info();
    (void)font->font_format();
    const tables::FontData& fd = font->data();
    if (font->scale.x_scale != font->size_metrics.x_scale || font->scale.y_scale != font->size_metrics.y_scale) {
        fuzz_input::fail();
    }
    const tables::ScaleState before = font->scale;
    font::Font copy = *font;
    if (copy.request_size({request, request, 0, 0, request_type}) == font::kSizeApplied &&
        copy.scale.y_scale != copy.size_metrics.y_scale) {
        fuzz_input::fail();
    }
    // The copy sized apart, sharing the per-face record.
    if (font->scale.y_scale != before.y_scale || &copy.data() != &fd) fuzz_input::fail();

    // The made-up map of a bitmap face maps only to its own glyphs (a
    // face of 0xfffe glyphs or more reports the 16-bit maximum).
    if (font->kind == font::FaceKind::Pcf || font->kind == font::FaceKind::Bdf) {
        for (std::uint32_t c = 0; c < 0x200; ++c) {
            const auto g = fd.cmap.char_index(c);
            if (g && (*g == 0 || (*g >= fd.maxp.num_glyphs && fd.maxp.num_glyphs != 0xffff))) fuzz_input::fail();
        }
    }
    if (font->pfr && font->pfr->advances.size() != font->pfr->char_codes.size()) fuzz_input::fail();
    const std::uint32_t glyphs = std::min<std::uint32_t>(fd.maxp.num_glyphs, 64);
    if (fd.sbit) {
        for (const auto& strike : fd.sbit->strikes) {
            for (std::uint32_t g = 0; g < glyphs; ++g) {
                auto image = strike.find_image(fd.sbit->location, fd.sbit->data, static_cast<std::uint16_t>(g), 0);
                if (image && image->bitmap.size() != std::size_t{image->rows} * image->pitch) fuzz_input::fail();
            }
        }
    }
    if (fd.sbix) {
        for (const auto& strike : fd.sbix->strikes) {
            for (std::uint32_t g = 0; g < glyphs; ++g) {
                (void)fd.sbix->load_glyph_error(static_cast<std::uint16_t>(g), fd.maxp.num_glyphs, strike.ppem);
            }
        }
    }
    if (fd.svg) {
        for (std::uint32_t g = 0; g < glyphs; ++g) (void)fd.svg->find(static_cast<std::uint16_t>(g));
    }
    api::Face face(std::move(*font));
    // A moved face keeps the size it was given: a request's sizes and scales
    // (fractions of a pixel included) depend on nothing the move changes.
    if (request & 1) (void)face.font().request_size({request, request, 0, 0, request_type});
    const font::SizeMetrics given = face.font().size_metrics;
    const auto same_size = [&] {
        const font::SizeMetrics& now = face.font().size_metrics;
        return now.x_size == given.x_size && now.y_size == given.y_size && now.x_ppem == given.x_ppem &&
               now.y_ppem == given.y_ppem && now.x_scale == given.x_scale && now.y_scale == given.y_scale;
    };
    const auto negated = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(request));
    if (face.set_var_design_coordinates(std::vector<std::int32_t>{request, negated}) && !same_size()) {
        fuzz_input::fail();
    }
    if (face.set_var_design_coordinates({}) && !same_size()) fuzz_input::fail();
    return 0;
}
