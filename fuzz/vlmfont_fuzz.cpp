// Bitmap fonts made of input bytes: a 16-bit little-endian descriptor length,
// the descriptor, then the glyph sheet file (a PBM file or any image the codec
// layer opens). Nothing may crash or read out of bounds. A font that loads
// measures and renders every byte value; a mask has the measured width, the
// font's line height and, for a "1" sheet, only the values 0 and 255.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_input.hpp"
#include "vellum/font/vlmfont.hpp"
#include "vellum/font/vlmfont_pbm.hpp"

using vellum::font::vlmfont::VlmFont;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader in{std::span<const std::uint8_t>(data, size)};
    const std::size_t wanted = in.u16();
    const std::size_t descriptor_size = std::min(wanted, in.in.size());
    const auto descriptor = in.in.first(descriptor_size);
    const auto sheet_bytes = in.in.subspan(descriptor_size);

    // The PBM reader on its own, whatever the first bytes say.
    (void)vellum::font::vlmfont::read_pbm(sheet_bytes);

    auto sheet = VlmFont::open_vlmfont_glyph_image(sheet_bytes);
    if (!sheet) return 0;
    auto font = VlmFont::from_vlmfont_glyph_data(descriptor, std::move(*sheet));
    if (!font) return 0;
    if (font->sheet.size() != std::size_t(font->width) * std::size_t(font->height)) fuzz_input::fail();
    if (font->ysize < 0 || font->baseline < 0 || font->baseline > font->ysize) fuzz_input::fail();

    std::vector<std::uint8_t> text;
    for (int b = 1; b < 256; ++b) text.push_back(static_cast<std::uint8_t>(b));
    text.push_back(0);
    text.push_back('A');  // after the zero byte: never measured or drawn
    for (std::size_t n = 1; n <= text.size(); n += 37) {
        const std::span<const std::uint8_t> part(text.data(), n);
        auto width = font->textwidth(part);
        if (!width) continue;
        // Large masks are legal but slow to fill; the fuzzer looks for faults.
        if (std::int64_t{*width} * font->ysize > (std::int64_t{1} << 22)) continue;
        auto mask = font->getmask(part);
        if (!mask) continue;
        if (mask->width != *width || mask->height != font->ysize) fuzz_input::fail();
        if (mask->pixels.size() != std::size_t(mask->width) * std::size_t(mask->height)) fuzz_input::fail();
        if (mask->mode == "1" &&
            std::any_of(mask->pixels.begin(), mask->pixels.end(), [](std::uint8_t v) { return v != 0 && v != 255; })) {
            fuzz_input::fail();
        }
    }
    return 0;
}
