/*
 * Measures text boxes and advance lengths for an outline font without rendering it. Plain calls
 * (no mode, direction, features, language, anchor or stroke) lay text out with load flags 0. Other
 * calls first check the character count and the options, lay out with the mask load flags, move
 * the box to the anchor and widen it by the stroke width. The byte entry points convert Latin-1 to
 * UTF-8 first. Multiline boxes split on '\n', space lines by the bottom of "A" plus the spacing,
 * align each line by its length against the widest line, and join the per-line boxes.
 */
#include "vellum/font/outline_font/measure.hpp"

#include "vellum/font/outline_font/text_mask.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vellum::font::outline_font {

VlmResult<PixelBox> getbbox(const OutlineFont& font, std::string_view text) {
    if (auto ok = check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    return bbox_from_run_with_flags(font, text, 0);
}

VlmResult<float> getlength(const OutlineFont& font, std::string_view text) {
    if (auto ok = check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    auto run = glyph_run(font, text, 0);
    if (!run) return std::unexpected(std::move(run.error()));
    // 0.015625 is 1/64, so the 26.6 pen position becomes pixels; for example, pen_x 640 gives
    // 10.0.
    return float(run->pen_x) * 0.015625f;
}

namespace {

// Anchor, stroke and target mode are the options that change a measure.
bool plain_call(const ImageFontTextOptions& o) {
    // An invalid features value also makes a call non-plain, so it reaches check_text_options and
    // fails there instead of being ignored.
    return (!o.mode || o.mode->empty()) && !o.direction && !o.features && !o.language && !o.anchor &&
           !o.features_invalid && o.stroke_width == 0.0f;
}

FloatBox to_float(const PixelBox& b) { return FloatBox{float(b.x0), float(b.y0), float(b.x1), float(b.y1)}; }

// std::trunc rounds toward zero, so -2.7 becomes -2 and 2.7 becomes 2; values beyond the int32
// range saturate.
std::int32_t trunc_i32(double v) { return numeric::saturating_cast<std::int32_t>(std::trunc(v)); }

}  // namespace

VlmResult<std::int32_t> multiline_line_height(const OutlineFont& font, const ImageFontTextOptions& options) {
    if (auto ok = check_text_options(options); !ok) return std::unexpected(std::move(ok.error()));
    ImageFontTextOptions unanchored = options.clone();
    unanchored.anchor.reset();
    auto a_box = font.getbbox_with_options("A", unanchored);
    if (!a_box) return std::unexpected(std::move(a_box.error()));
    // y1 is the bottom of "A" measured downward from the ascender line, with the fraction
    // truncated.
    return trunc_i32(a_box->y1);
}

}  // namespace vellum::font::outline_font

namespace vellum::font {

using outline_font::FloatBox;
using outline_font::PixelBox;

VlmResult<FloatBox> OutlineFont::getbbox_with_options(std::string_view text,
                                                      const ImageFontTextOptions& options) const {
    // The plain path never runs check_text_options, and its box is neither anchored nor stroked.
    if (outline_font::plain_call(options)) {
        auto box = outline_font::getbbox(*this, text);
        if (!box) return std::unexpected(std::move(box.error()));
        return outline_font::to_float(*box);
    }
    if (auto ok = outline_font::check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = outline_font::check_text_options(options); !ok) return std::unexpected(std::move(ok.error()));
    // Unlike a mask, a box with a stroke keeps embedded bitmaps.
    auto box = outline_font::bbox_from_run_with_flags(*this, text, outline_font::mask_load_flags(options));
    if (!box) return std::unexpected(std::move(box.error()));
    auto a = outline_font::anchored_bbox(size_metrics.ascender, size_metrics.descender, *box, options.anchor,
                                         options.draw_call);
    if (!a) return std::unexpected(std::move(a.error()));
    const float s = options.stroke_width;
    // The stroke width widens every side. Box (0,0,20,10) with s=2 gives (-2,-2,22,12), and a
    // negative width shrinks the box instead.
    return FloatBox{a->x0 - s, a->y0 - s, a->x1 + s, a->y1 + s};
}

VlmResult<float> OutlineFont::getlength_with_options(std::string_view text,
                                                     const ImageFontTextOptions& options) const {
    if (outline_font::plain_call(options)) return outline_font::getlength(*this, text);
    if (auto ok = outline_font::check_character_count(text); !ok) return std::unexpected(std::move(ok.error()));
    if (auto ok = outline_font::refuse_shaping_options(options); !ok) return std::unexpected(std::move(ok.error()));
    if (options.mode && *options.mode == "1") {
        // Mode "1" lays out with its own load flags, adding the extra bit only for embedded colour
        // with no stroke.
        const std::uint32_t f = options.embedded_color && options.stroke_width == 0.0f ? 0x120000u : 0x20000u;
        auto run = outline_font::glyph_run(*this, text, f);
        if (!run) return std::unexpected(std::move(run.error()));
        return float(run->pen_x) * 0.015625f;
    }
    // Any other non-plain option set measures the same as a plain call once the shaping options
    // are refused.
    return outline_font::getlength(*this, text);
}

VlmResult<FloatBox> OutlineFont::getbbox_bytes_with_options(const std::vector<std::uint8_t>& bytes,
                                                            const ImageFontTextOptions& options) const {
    // Empty bytes with plain options give an all-zero box without conversion. Otherwise the
    // converted text takes the full string path, checks included.
    if (outline_font::plain_call(options) && bytes.empty()) return FloatBox{};
    return getbbox_with_options(latin1_to_utf8(bytes), options);
}

VlmResult<float> OutlineFont::getlength_bytes_with_options(const std::vector<std::uint8_t>& bytes,
                                                           const ImageFontTextOptions& options) const {
    if (outline_font::plain_call(options) && bytes.empty()) return 0.0f;
    return getlength_with_options(latin1_to_utf8(bytes), options);
}

VlmResult<PixelBox> OutlineFont::multiline_textbbox(std::int32_t x, std::int32_t y, std::string_view text,
                                                    std::int32_t spacing, std::string_view align,
                                                    const ImageFontTextOptions& options) const {
    using outline_font::trunc_i32;
    // Every '\n' ends a line, so "a\n" yields "a" and an empty line, and "" yields one empty line.
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    while (true) {
        const std::size_t nl = text.find('\n', from);
        if (nl == std::string_view::npos) {
            lines.push_back(text.substr(from));
            break;
        }
        lines.push_back(text.substr(from, nl - from));
        from = nl + 1;
    }
    if (lines.size() == 1) {
        auto b = getbbox_with_options(text, options);
        if (!b) return std::unexpected(std::move(b.error()));
        // Each coordinate is truncated before x or y is added, and each sum saturates at the int32
        // range.
        return PixelBox{numeric::saturating_add<std::int32_t>(trunc_i32(b->x0), x),
                        numeric::saturating_add<std::int32_t>(trunc_i32(b->y0), y),
                        numeric::saturating_add<std::int32_t>(trunc_i32(b->x1), x),
                        numeric::saturating_add<std::int32_t>(trunc_i32(b->y1), y)};
    }
    auto line_height = outline_font::multiline_line_height(*this, options);
    if (!line_height) return std::unexpected(std::move(line_height.error()));
    // The step is a double so a large spacing added to the line height cannot overflow.
    const double step = double(*line_height) + double(spacing);
    std::vector<float> widths;
    widths.reserve(lines.size());
    float w_max = -std::numeric_limits<float>::infinity();
    for (std::string_view line : lines) {
        auto w = getlength_with_options(line, options);
        if (!w) return std::unexpected(std::move(w.error()));
        widths.push_back(*w);
        // NaN widths are left out of the maximum; if every width is NaN, w_max stays at negative
        // infinity.
        if (!std::isnan(*w)) w_max = std::max(w_max, *w);
    }
    double bx0 = std::numeric_limits<double>::max(), by0 = std::numeric_limits<double>::max();
    double bx1 = std::numeric_limits<double>::lowest(), by1 = std::numeric_limits<double>::lowest();
    for (std::size_t k = 0; k < lines.size(); ++k) {
        double left = x;
        if (align == "right") {
            // Widths 30 and 50 with x=10 give lefts of 30 and 10 for right alignment, and 20 and
            // 10 for center.
            left = (double(w_max) + x) - widths[k];
        } else if (align == "center") {
            left = x + (double(w_max) - widths[k]) * 0.5;
        }
        const double top = y + step * double(k);
        auto b = getbbox_with_options(lines[k], options);
        if (!b) return std::unexpected(std::move(b.error()));
        bx0 = std::min(bx0, left + b->x0);
        by0 = std::min(by0, top + b->y0);
        bx1 = std::max(bx1, left + b->x1);
        by1 = std::max(by1, top + b->y1);
    }
    // The union is kept in doubles and truncated only once, at the end.
    return PixelBox{trunc_i32(bx0), trunc_i32(by0), trunc_i32(bx1), trunc_i32(by1)};
}

}  // namespace vellum::font
