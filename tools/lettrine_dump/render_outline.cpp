/*
 * Implements the render command. It opens the named file, or reads stdin for "-", parses the
 * outline text and renders it with a local scratch buffer. It writes the bitmap to stdout as a
 * binary PGM (P5) or PBM (P4) image, and returns 2 for unreadable outline text and 1 for other
 * failures.
 */
#include "render_outline.hpp"

#include "lettrine/render.hpp"
#include "lettrine/render/outline_text.hpp"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace lettrine_dump {

int render_command(const std::string& path) {
    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) {
            std::fprintf(stderr, "lettrine_dump: cannot read %s\n", path.c_str());
            return 1;
        }
    }
    auto text = lettrine::render::read_outline_text(path == "-" ? std::cin : file);
    if (!text) {
        std::fprintf(stderr, "lettrine_dump: %s\n", text.error().c_str());
        return 2;
    }
    lettrine::grays::RasterScratch scratch;
    auto& o = text->outline;
    // The bounds are copied out before the outline is moved into the call, since reading o's
    // fields in the same argument list as std::move(o) would depend on evaluation order.
    const std::int32_t left = o.left, bottom = o.bottom, top = o.top;
    auto r = lettrine::render::render_loaded_outline(std::move(o), left, bottom, top, text->mode, text->limit, scratch);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().display().c_str());
        return 1;
    }
    const auto& bm = *r;
    const bool mono = bm.pixel_mode == lettrine::api::GlyphPixelMode::Mono;
    std::printf("%s\n# left %d top %d pitch %d pixel_mode %d\n%u %u\n", mono ? "P4" : "P5", bm.left, bm.top, bm.pitch,
                static_cast<int>(bm.pixel_mode), bm.width, bm.rows);
    if (!mono) std::printf("255\n");
    // Mono rows pack eight pixels per byte, so a width of 10 needs 2 bytes. Rows are stepped by
    // pitch, which may be larger than the bytes written per row.
    const std::size_t row_bytes = mono ? (bm.width + 7) / 8 : bm.width;
    // A bitmap of zero width has rows but no buffer: nothing to write (and
    // fwrite must not be handed its null data pointer).
    if (row_bytes == 0) return 0;
    for (std::uint32_t y = 0; y < bm.rows; ++y)
        std::fwrite(bm.buffer.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.pitch), 1, row_bytes,
                    stdout);
    return 0;
}

}  // namespace lettrine_dump
