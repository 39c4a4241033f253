// The sheet form of the render command: glyphs loaded and rendered by the
// engine, placed on their advances line by line, composed into one image.
#include "glyph_load.hpp"

#include "load_options.hpp"
#include "tools/lettrine_dump/print.hpp"

#include "lettrine/utf8.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

namespace lettrine_dump {

using namespace lettrine;

namespace {

// One rendered glyph and where its top-left corner lands, in pixels from the first line's origin;
// positions can be negative until the sheet is shifted by x_min and y_min.
struct Placed {
    api::GlyphBitmap bitmap;
    std::int64_t x = 0;  // pixel column of the bitmap's left edge
    std::int64_t y = 0;  // pixel row of its top edge
};

// "3,5,10-20" as glyph indexes.
std::optional<std::vector<std::uint16_t>> parse_glyph_list(std::string_view s, std::uint32_t count) {
    // Each item is a number or an inclusive range a-b. An empty item, a descending range or an
    // index at or above count fails the whole list. "3,5,10-12" gives 3, 5, 10, 11 and 12.
    std::vector<std::uint16_t> out;
    while (!s.empty()) {
        const std::size_t comma = s.find(',');
        const std::string_view item = s.substr(0, comma);
        s = comma == std::string_view::npos ? std::string_view() : s.substr(comma + 1);
        const std::size_t dash = item.find('-');
        std::uint32_t a = 0, b = 0;
        auto number = [](std::string_view t, std::uint32_t& v) {
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
            return ec == std::errc() && end == t.data() + t.size();
        };
        if (!number(item.substr(0, dash), a)) return std::nullopt;
        b = a;
        if (dash != std::string_view::npos && !number(item.substr(dash + 1), b)) return std::nullopt;
        // The size test keeps the list at 65,536 entries or fewer, so every index fits the uint16
        // list.
        if (b < a || b >= count || out.size() + (b - a) > 0xFFFF) return std::nullopt;
        for (std::uint32_t g = a; g <= b; ++g) out.push_back(static_cast<std::uint16_t>(g));
    }
    return out;
}

std::vector<std::vector<std::uint16_t>> text_lines(std::string_view text, const tt::cmap::CmapTable& cmap) {
    // Starts with one empty line, so text without a newline still yields one line, and each
    // newline opens another.
    std::vector<std::vector<std::uint16_t>> lines(1);
    for (std::size_t at = 0; at < text.size();) {
        const auto d = utf8::decode_at(text, at);
        // A byte that does not decode becomes U+FFFD and is skipped on its own, so decoding
        // resumes at the next byte.
        const char32_t c = d ? d->code_point : U'\uFFFD';
        at += d ? static_cast<std::size_t>(d->length) : 1;
        if (c == U'\n') {
            lines.emplace_back();
            continue;
        }
        // A code point with no mapping becomes glyph 0.
        lines.back().push_back(static_cast<std::uint16_t>(cmap.char_index(c).value_or(0)));
    }
    return lines;
}

// Coverage of pixel (x, y) of a bitmap, per channel (grey: all three).
void coverage_at(const api::GlyphBitmap& b, std::uint32_t x, std::uint32_t y, std::uint8_t out[3]) {
    const std::uint8_t* row = nullptr;
    switch (b.pixel_mode) {
    case api::GlyphPixelMode::Mono:
        row = b.buffer.data() + std::size_t{y} * b.pitch;
        // Mono rows pack eight pixels a byte with the leftmost in the high bit; a set bit is full
        // coverage.
        out[0] = out[1] = out[2] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        return;
    case api::GlyphPixelMode::Lcd:
        row = b.buffer.data() + std::size_t{y} * b.pitch;
        for (int c = 0; c < 3; ++c) out[c] = row[3 * x + c];
        return;
    case api::GlyphPixelMode::LcdV:
        // LcdV stores three rows per pixel row, one per channel, so pixel row y reads rows 3y,
        // 3y+1 and 3y+2.
        for (int c = 0; c < 3; ++c) out[c] = b.buffer[(std::size_t{3} * y + c) * b.pitch + x];
        return;
    case api::GlyphPixelMode::Gray2:
    case api::GlyphPixelMode::Gray4: {
        const unsigned bits = b.pixel_mode == api::GlyphPixelMode::Gray2 ? 2 : 4;
        const unsigned mask = (1u << bits) - 1;
        row = b.buffer.data() + std::size_t{y} * b.pitch;
        const unsigned at = x * bits;
        const unsigned v = (row[at / 8] >> (8 - bits - at % 8)) & mask;
        // Scales the sample to 0..255: a Gray4 value of 5 gives 5*255/15 = 85.
        out[0] = out[1] = out[2] = static_cast<std::uint8_t>(v * 255 / mask);
        return;
    }
    case api::GlyphPixelMode::Bgra:
        row = b.buffer.data() + std::size_t{y} * b.pitch;
        // Bgra uses only the alpha byte as coverage.
        out[0] = out[1] = out[2] = row[4 * x + 3];
        return;
    default:
        row = b.buffer.data() + std::size_t{y} * b.pitch;
        // Every other mode is read as one byte per pixel.
        out[0] = out[1] = out[2] = row[x];
        return;
    }
}

// The bitmap's size in pixels (LCD bitmaps hold three samples a pixel).
std::pair<std::uint32_t, std::uint32_t> pixel_size(const api::GlyphBitmap& b) {
    // An Lcd width counts sub-pixels, so a width of 30 is 10 pixels.
    if (b.pixel_mode == api::GlyphPixelMode::Lcd) return {b.width / 3, b.rows};
    if (b.pixel_mode == api::GlyphPixelMode::LcdV) return {b.width, b.rows / 3};
    return {b.width, b.rows};
}

}  // namespace

int sheet_command(std::span<const std::string_view> args) {
    auto options = parse_load_options(args, true);
    if (!options) return 2;
    // With --glyphs no positional text is allowed; without it exactly one is needed.
    if (options->positional.size() != (options->glyph_list ? 0u : 1u)) {
        std::fprintf(stderr, "lettrine_dump: render FONT needs TEXT or --glyphs LIST\n");
        return 2;
    }
    auto face = open_sized_face(*options);
    if (!face) return fail(face.error());
    const font::Font& font = face->font();
    std::vector<std::vector<std::uint16_t>> lines;
    if (options->glyph_list) {
        auto list = parse_glyph_list(*options->glyph_list, font.data().maxp.num_glyphs);
        if (!list) {
            std::fprintf(stderr, "lettrine_dump: bad --glyphs list\n");
            return 2;
        }
        lines.push_back(std::move(*list));
    } else {
        lines = text_lines(options->positional[0], font.data().cmap);
    }

    const font::SizeMetrics& size = font.size_metrics;
    // The ascender is rounded up from 26.6 and the line height to the nearest pixel: 980 gives 16
    // and 1216 gives 19.
    const std::int64_t ascender = (std::int64_t{size.ascender} + 63) >> 6;
    std::int64_t line_height = (std::int64_t{size.height} + 32) >> 6;
    // A face with no usable height falls back to 1.2 times the ppem plus one, such as 25 pixels at
    // 20 ppem.
    if (line_height <= 0) line_height = std::int64_t{size.y_ppem} * 6 / 5 + 1;
    const font::CoreLoadFlags flags{options->flags | options->render};
    std::vector<Placed> placed;
    // The bounds start at the origin and span one line height per line, so the sheet covers the
    // pen start and every line even when no glyph has ink.
    std::int64_t x_min = 0, y_min = 0, x_max = 1, y_max = line_height * static_cast<std::int64_t>(lines.size());
    for (std::size_t l = 0; l < lines.size(); ++l) {
        std::int64_t pen = 0;  // 26.6
        const std::int64_t baseline = static_cast<std::int64_t>(l) * line_height + ascender;
        for (const std::uint16_t g : lines[l]) {
            api::GlyphTransform none;
            auto slot = face->load_glyph(g, flags, none);
            // A glyph that fails to load stops the whole sheet with status 1.
            if (!slot) {
                std::fprintf(stderr, "lettrine_dump: glyph %u: %s\n", g, slot.error().display().c_str());
                return 1;
            }
            // The pen advances in 26.6 units and is rounded to a whole pixel for each glyph's
            // origin.
            const std::int64_t origin = (pen + 32) >> 6;
            if (slot->bitmap) {
                Placed p{*slot->bitmap, origin + slot->bitmap_left, baseline - slot->bitmap_top};
                const auto [w, h] = pixel_size(p.bitmap);
                x_min = std::min(x_min, p.x);
                y_min = std::min(y_min, p.y);
                x_max = std::max(x_max, p.x + w);
                y_max = std::max(y_max, p.y + h);
                placed.push_back(std::move(p));
            }
            pen += slot->advance_x;
            // A glyph without a bitmap still widens the sheet by its advance.
            x_max = std::max(x_max, (pen + 63) >> 6);
        }
    }
    // The margin, on every side, is a quarter of the line height and at least 2 pixels.
    const std::int64_t margin = std::max<std::int64_t>(2, line_height / 4);
    const std::int64_t width = x_max - x_min + 2 * margin, height = y_max - y_min + 2 * margin;
    // Caps the canvas at 100 million pixels, which is 300 million bytes, before allocating it.
    if (width * height > 100'000'000) {
        std::fprintf(stderr, "lettrine_dump: the sheet would be too large\n");
        return 1;
    }
    std::vector<std::uint8_t> canvas(static_cast<std::size_t>(width * height * 3), 0);
    for (const auto& p : placed) {
        const auto [w, h] = pixel_size(p.bitmap);
        for (std::uint32_t y = 0; y < h; ++y) {
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint8_t c[3];
                coverage_at(p.bitmap, x, y, c);
                const std::int64_t cx = p.x - x_min + margin + x, cy = p.y - y_min + margin + y;
                std::uint8_t* dst = &canvas[static_cast<std::size_t>((cy * width + cx) * 3)];
                // Overlapping glyphs keep the larger coverage per channel instead of adding.
                for (int k = 0; k < 3; ++k) dst[k] = std::max(dst[k], c[k]);
            }
        }
    }

    const font::RenderMode target = flags.render_mode();
    const bool mono = target == font::RenderMode::Mono;
    const bool lcd = target == font::RenderMode::Lcd || target == font::RenderMode::LcdV;
    // The header is P4 for mono, P6 for LCD and P5 otherwise, then a comment with the size, load
    // and mode names, then width and height; mono has no maxval line.
    std::printf("%s\n# size %g load %s mode %s\n%lld %lld\n", mono ? "P4" : lcd ? "P6" : "P5",
                static_cast<double>(options->size), options->load_name.c_str(), options->mode_name.c_str(),
                static_cast<long long>(width), static_cast<long long>(height));
    if (!mono) std::printf("255\n");
    const auto w = static_cast<std::size_t>(width);
    std::vector<std::uint8_t> row(mono ? (w + 7) / 8 : w * (lcd ? 3 : 1));
    for (std::int64_t y = 0; y < height; ++y) {
        const std::uint8_t* src = &canvas[static_cast<std::size_t>(y) * w * 3];
        std::fill(row.begin(), row.end(), 0);
        for (std::size_t x = 0; x < w; ++x) {
            if (mono) {
                // Mono marks a pixel black when its coverage is at least 128, with the leftmost
                // pixel in the high bit.
                if (src[3 * x] >= 128) row[x / 8] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
            } else if (lcd) {
                // Grey and LCD output invert coverage so ink is dark on white.
                for (std::size_t k = 0; k < 3; ++k) row[3 * x + k] = static_cast<std::uint8_t>(255 - src[3 * x + k]);
            } else {
                row[x] = static_cast<std::uint8_t>(255 - src[3 * x]);
            }
        }
        std::fwrite(row.data(), 1, row.size(), stdout);
    }
    return 0;
}

}  // namespace lettrine_dump
