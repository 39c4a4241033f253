/*
 * Turns a character size, a pixel size or a size request into SizeMetrics, then copies a chosen
 * size into a face's ScaleState. Scales are 16.16 factors from font units to 26.6 pixels.
 * pixel_scale and scale26 compute them, and mulfix64 applies them. For outline faces,
 * with_face_metrics scales the line metrics picked by face_line_metrics. A face with colour
 * strikes instead takes its metrics from the strike whose ppems match exactly, and the size fails
 * or falls back when no strike matches. sync_active_size_metrics is meant to run after a size is
 * chosen: it derives the grid scales, max ppem and axis ratios from that size.
 */
#include "lettrine/font/size_metrics.hpp"

#include "lettrine/fixed.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace lettrine::font {

namespace {

constexpr std::int64_t kI32Max = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t kI32Min = std::numeric_limits<std::int32_t>::min();

// True when v fits in a signed 32-bit integer; used to refuse request values before they are
// narrowed.
bool fits32(std::int64_t v) noexcept { return v >= kI32Min && v <= kI32Max; }

// Scale from a 26.6 size. For example, size 768 (12 px) with upem 1000 gives (768 * 65536 + 500) /
// 1000 = 50332, and 1000 units then scale back to 768. A zero upem gives the largest 32-bit scale
// instead of dividing by zero.
std::int64_t scale26(std::uint64_t size, std::uint16_t upem) noexcept {
    if (upem == 0) return 0x7FFFFFFF;
    return static_cast<std::int64_t>((size * 65536 + upem / 2) / upem);
}

// mulfix on 64 bits: rounding halves away from zero.
std::int64_t mulfix64(std::int64_t v, std::int64_t s) noexcept {
    const std::int64_t p = v * s;  // |v| < 2^16 and |s| < 2^31 wherever this is used
    // The shift floors, and the -1 on negatives turns an exact negative half downward. For
    // example, p = -98304 (-1.5) gives (-98304 + 32768 - 1) >> 16 = -2, and p = -32767 gives 0.
    return (p + 0x8000 - (p < 0 ? 1 : 0)) >> 16;
}

// Clamps a 64-bit value into the int32 range instead of wrapping it.
std::int32_t saturate32(std::int64_t v) noexcept { return static_cast<std::int32_t>(std::clamp(v, kI32Min, kI32Max)); }

// The size of a colour-strike face at exactly these ppems, or nullopt.
std::optional<SizeMetrics> strike_size(const tables::FontData& face, std::uint32_t x_ppem, std::uint32_t y_ppem) {
    // A face without colour strikes never yields a strike size, so callers can try this first and
    // fall through.
    if (!has_color_strikes(face)) return std::nullopt;
    auto strike = tt::sbit::SbitTable::strike_metrics_for_ppem(face.sbit->strikes, x_ppem, y_ppem);
    if (!strike) return std::nullopt;
    SizeMetrics m;
    m.x_scale = saturate32(pixel_scale(x_ppem, face.head.units_per_em));
    m.y_scale = saturate32(pixel_scale(y_ppem, face.head.units_per_em));
    // The strike's ascender, descender and max_advance are copied unchanged, while its height is
    // turned into 26.6 by multiplying by 64.
    m.ascender = strike->ascender;
    m.descender = strike->descender;
    m.height = std::int32_t{strike->height} * 64;
    m.max_advance = strike->max_advance;
    m.x_resolution = m.y_resolution = 72;
    m.x_size = static_cast<std::int32_t>(x_ppem * 64);
    m.y_size = static_cast<std::int32_t>(y_ppem * 64);
    // The casts need ppems that fit 16 bits. try_from_char_size limits them to 255 first.
    m.x_ppem = static_cast<std::uint16_t>(x_ppem);
    m.y_ppem = static_cast<std::uint16_t>(y_ppem);
    return m;
}

}  // namespace

std::int64_t pixel_scale(std::uint64_t ppem, std::uint16_t upem) noexcept {
    if (upem == 0) return 0x7FFFFFFF;
    // ppem * 64 * 65536 / upem, rounded. For example, ppem 16 with upem 2048 gives 32768 (0.5), so
    // 2048 units scale to 1024, which is 16 px in 26.6.
    return static_cast<std::int64_t>((ppem * (std::uint64_t{1} << 22) + upem / 2) / upem);
}

bool has_color_strikes(const tables::FontData& face) noexcept {
    return face.sbit && face.sbit->is_color && !face.sbit->strikes.empty();
}

std::int32_t char_size_26_6(float char_size) noexcept {
    // The float is widened to double before multiplying by 64, so the product is rounded once.
    return fixed::saturating_cast<std::int32_t>(std::round(static_cast<double>(char_size) * 64.0));
}

LineMetrics face_line_metrics(const tables::FontData& face) {
    const auto& hh = face.hhea;
    auto from_hhea = [&] {
        // All-zero hhea ascender and descender give all-zero metrics, line gap included.
        if (hh.ascender == 0 && hh.descender == 0) return LineMetrics{};
        // Height is ascender minus descender plus line gap. For example, 800, -200 and 90 give
        // 1090.
        return LineMetrics{hh.ascender, hh.descender, std::int32_t{hh.ascender} - hh.descender + hh.line_gap};
    };
    if (!face.os2) return from_hhea();
    const auto& o = *face.os2;
    const LineMetrics typo{o.s_typo_ascender, o.s_typo_descender,
                           std::int32_t{o.s_typo_ascender} - o.s_typo_descender + o.s_typo_line_gap};
    // fsSelection bit 7 asks for the typo metrics whatever hhea holds.
    if ((o.fs_selection & 0x80) != 0) return typo;
    // Without that bit, non-zero hhea values win over the typo values, and the typo values are
    // used only when hhea is zero.
    if (hh.ascender != 0 || hh.descender != 0) return from_hhea();
    if (o.s_typo_ascender != 0 || o.s_typo_descender != 0) return typo;
    // The last resort reads the unsigned win values as signed 16-bit and negates the descent. For
    // example, 900 and 300 give ascender 900, descender -300 and height 1200.
    const auto win_ascent = static_cast<std::int16_t>(o.us_win_ascent);
    const auto win_descent = static_cast<std::int16_t>(o.us_win_descent);
    return LineMetrics{win_ascent, -std::int32_t{win_descent}, std::int32_t{win_ascent} + win_descent};
}

SizeMetrics SizeMetrics::with_face_metrics(const tables::FontData& face) const {
    SizeMetrics m = *this;
    const LineMetrics line = face_line_metrics(face);
    // The product is wrapped to 32 bits before pixel snapping: ascender up, descender down, height
    // and max advance to the nearest pixel. For example, 1900 units at y_scale 32768 give 950
    // before snapping.
    m.ascender = fixed::pix_ceil(fixed::wrap32(mulfix64(line.ascender, y_scale)));
    m.descender = fixed::pix_floor(fixed::wrap32(mulfix64(line.descender, y_scale)));
    m.height = fixed::pix_round(fixed::wrap32(mulfix64(line.height, y_scale)));
    m.max_advance = fixed::pix_round(fixed::wrap32(mulfix64(face.hhea.advance_width_max, x_scale)));
    return m;
}

std::optional<SizeMetrics> SizeMetrics::try_from_char_size(std::int32_t width, std::int32_t height,
                                                           const tables::FontData& face) {
    // A zero dimension copies the other one, so (0, 768) means 768 by 768.
    std::int64_t w = width == 0 ? height : width;
    std::int64_t h = height == 0 ? width : height;
    // 26.6 to whole pixels with rounding. For example, 768 + 32 = 800, and 800 >> 6 = 12.
    std::int64_t x_ppem = (w + 32) >> 6;
    std::int64_t y_ppem = (h + 32) >> 6;
    if (x_ppem >= 65536 || y_ppem >= 65536) return std::nullopt;
    // Zero and negative sizes still get at least one ppem.
    x_ppem = std::max<std::int64_t>(x_ppem, 1);
    y_ppem = std::max<std::int64_t>(y_ppem, 1);
    if (has_color_strikes(face)) {
        // Strikes are only looked up for ppems up to 255, and a larger size fails instead.
        if (x_ppem > 255 || y_ppem > 255) return std::nullopt;
        return strike_size(face, static_cast<std::uint32_t>(x_ppem), static_cast<std::uint32_t>(y_ppem));
    }
    // The scale is taken from at least one pixel (64), so a tiny or negative size never gives a
    // zero or negative scale.
    const std::int64_t xs = scale26(static_cast<std::uint64_t>(std::max<std::int64_t>(w, 64)), face.head.units_per_em);
    const std::int64_t ys = scale26(static_cast<std::uint64_t>(std::max<std::int64_t>(h, 64)), face.head.units_per_em);
    if (xs > kI32Max || ys > kI32Max) return std::nullopt;
    SizeMetrics m;
    m.x_scale = static_cast<std::int32_t>(xs);
    m.y_scale = static_cast<std::int32_t>(ys);
    m.x_resolution = m.y_resolution = 72;
    m.x_size = static_cast<std::int32_t>(w);
    m.y_size = static_cast<std::int32_t>(h);
    m.x_ppem = static_cast<std::uint16_t>(x_ppem);
    m.y_ppem = static_cast<std::uint16_t>(y_ppem);
    // The ascender, descender, height and max advance left at zero above are filled here from the
    // face at the new scales.
    return m.with_face_metrics(face);
}

SizeMetrics SizeMetrics::from_char_size(std::int32_t width, std::int32_t height, const tables::FontData& face) {
    if (auto m = try_from_char_size(width, height, face)) return *m;
    // Never fails: an unusable character size becomes a 1 x 1 pixel size.
    return from_pixel_size(1, 1, face);
}

SizeMetrics SizeMetrics::from_pixel_size(std::uint32_t width, std::uint32_t height, const tables::FontData& face) {
    // An exact colour strike wins. Otherwise the outline scales apply, and a colour face without a
    // match still gets them.
    if (auto m = strike_size(face, width, height)) return *m;
    SizeMetrics m;
    m.x_scale = saturate32(pixel_scale(width, face.head.units_per_em));
    m.y_scale = saturate32(pixel_scale(height, face.head.units_per_em));
    m.x_resolution = m.y_resolution = 72;
    m.x_size = saturate32(std::int64_t{width} * 64);
    m.y_size = saturate32(std::int64_t{height} * 64);
    // ppems are clamped to 16 bits, while x_size and y_size saturate at the int32 range.
    m.x_ppem = static_cast<std::uint16_t>(std::min<std::uint32_t>(width, 0xFFFF));
    m.y_ppem = static_cast<std::uint16_t>(std::min<std::uint32_t>(height, 0xFFFF));
    return m.with_face_metrics(face);
}

void sync_active_size_metrics(tables::ScaleState& s, const tables::FontData& face, const SizeMetrics& size) {
    s.x_scale = size.x_scale;
    s.y_scale = size.y_scale;
    // For non-CFF faces with head flag bit 3 set, the grid scales come from the whole ppem instead
    // of the requested scale.
    const bool whole_ppem = !face.cff && !face.cff2 && (face.head.flags & 0x8) != 0;
    s.grid_x_scale = whole_ppem ? saturate32(pixel_scale(size.x_ppem, face.head.units_per_em)) : size.x_scale;
    s.grid_y_scale = whole_ppem ? saturate32(pixel_scale(size.y_ppem, face.head.units_per_em)) : size.y_scale;
    // The scale of the axis with the larger ppem. A tie takes the x scale.
    s.max_ppem_scale = size.x_ppem < size.y_ppem ? s.grid_y_scale : s.grid_x_scale;
    const std::uint32_t larger = std::max(size.x_ppem, size.y_ppem);
    const std::uint32_t smaller = std::min(size.x_ppem, size.y_ppem);
    s.max_ppem = static_cast<std::int32_t>(larger);
    s.x_ratio = s.y_ratio = 0x10000;
    if (larger != smaller) {
        // The smaller ppem over the larger, in 16.16, goes on the smaller axis and the other stays
        // 1.0. For example, x 10 and y 20 give x_ratio (655360 + 10) / 20 = 32768 (0.5).
        const auto ratio = static_cast<std::int32_t>((std::uint64_t{smaller} * 65536 + larger / 2) / larger);
        (size.x_ppem < size.y_ppem ? s.x_ratio : s.y_ratio) = ratio;
    }
    // The y size is preferred, and the x size is used only when y is zero.
    s.size_26_6 = size.y_size != 0 ? size.y_size : size.x_size;
}

RequestedSize size_for_request(const SizeRequest& req, const tables::FontData& face) {
    auto refused = [](int outcome) { return RequestedSize{std::nullopt, outcome}; };
    const std::int64_t upem = face.head.units_per_em;
    // hhea ascender minus descender, in 64 bits so extreme 16-bit values cannot overflow.
    const std::int64_t asc_desc = std::int64_t{face.hhea.ascender} - face.hhea.descender;
    std::int64_t w = 0, h = 0;
    // Picks the reference dimensions in font units that the requested size must fill: the em for
    // type 0, hhea height for 1, the head bounding box for 2, and max advance by hhea height for 3
    // and any unknown type. Type 4 has no reference, because its values are scales.
    switch (req.request_type) {
    case 0:
        w = h = upem;
        break;
    case 1:
        w = h = asc_desc;
        break;
    case 2:
        w = std::int64_t{face.head.x_max} - face.head.x_min;
        h = std::int64_t{face.head.y_max} - face.head.y_min;
        break;
    case 4:
        break;
    default:
        w = face.hhea.advance_width_max;
        h = asc_desc;
        break;
    }
    std::int64_t W = req.width;
    std::int64_t H = req.height;
    auto at_resolution = [](std::int64_t& s, std::uint32_t r) {
        // A zero resolution means 72 dpi, which leaves the value as it is. For example, 768 at 96
        // dpi gives (73728 + 36) / 72 = 1024, which is 16 px. Overflow refuses the request.
        if (r == 0) return true;
        std::int64_t p;
        if (__builtin_mul_overflow(s, std::int64_t{r}, &p) || __builtin_add_overflow(p, 36, &p)) return false;
        s = p / 72;
        return true;
    };
    if (!at_resolution(W, req.horizontal_resolution) || !at_resolution(H, req.vertical_resolution)) {
        return refused(kSizeInvalid);
    }
    // sign(a) * ((|a| * b + c / 2) / c) for non-negative b, c > 0.
    auto scaled = [](std::int64_t a, std::uint64_t b, std::uint64_t c) -> std::optional<std::int64_t> {
        // The magnitude is taken in unsigned arithmetic, so INT64_MIN negates without overflow. A
        // quotient above INT32_MAX fails.
        const std::uint64_t m = a < 0 ? 0 - static_cast<std::uint64_t>(a) : static_cast<std::uint64_t>(a);
        std::uint64_t p;
        if (__builtin_mul_overflow(m, b, &p) || __builtin_add_overflow(p, c / 2, &p)) return std::nullopt;
        const std::uint64_t q = p / c;
        if (q > static_cast<std::uint64_t>(kI32Max)) return std::nullopt;
        return a < 0 ? -static_cast<std::int64_t>(q) : static_cast<std::int64_t>(q);
    };
    std::int64_t x_scale = 0, y_scale = 0;
    if (req.request_type == 4) {
        // Type 4 takes the width and height as 16.16 scales directly, copying one into the other
        // when it is zero. The em size in 26.6 then follows from upem.
        x_scale = req.width != 0 ? req.width : req.height;
        y_scale = req.height != 0 ? req.height : req.width;
        if (!fits32(x_scale) || !fits32(y_scale)) return refused(kSizeInvalid);
        W = mulfix64(upem, x_scale);
        H = mulfix64(upem, y_scale);
    } else {
        const std::uint64_t aw = static_cast<std::uint64_t>(w < 0 ? -w : w);
        const std::uint64_t ah = static_cast<std::uint64_t>(h < 0 ? -h : h);
        // The y scale comes from the height when a height is given or when neither is. In the
        // latter case H is 0, so the scale is 0.
        if (req.height != 0 || req.width == 0) {
            if (h == 0) return refused(kSizeZeroReference);
            if (!fits32(H)) return refused(kSizeInvalid);
            // For example, type 0 with upem 2048 and H 1024 gives y_scale 1024 * 65536 / 2048 =
            // 32768.
            auto s = scaled(H, 65536, ah);
            if (!s) return refused(kSizeInvalid);
            y_scale = *s;
        }
        if (req.width != 0) {
            if (w == 0) return refused(kSizeZeroReference);
            if (!fits32(W)) return refused(kSizeInvalid);
            auto s = scaled(W, 65536, aw);
            if (!s) return refused(kSizeInvalid);
            x_scale = *s;
        }
        // With only one dimension given, the other axis takes the same scale. Its size is derived
        // from the reference aspect, for example W = H * aw / ah. ah is non-zero here because the
        // height branch above ran and checked it, and aw is checked the same way below.
        if (req.width == 0) {
            x_scale = y_scale;
            auto s = scaled(H, aw, ah);
            if (!s) return refused(kSizeInvalid);
            W = *s;
        } else if (req.height == 0) {
            y_scale = x_scale;
            auto s = scaled(W, ah, aw);
            if (!s) return refused(kSizeInvalid);
            H = *s;
        }
        // A cell request fits both axes by using the smaller scale for both.
        if (req.request_type == 3) x_scale = y_scale = std::min(x_scale, y_scale);
        // Except for the em-square type, where W and H already are em sizes, the ppems are taken
        // from the em at the chosen scales rather than from the reference dimensions.
        if (req.request_type != 0) {
            W = mulfix64(upem, x_scale);
            H = mulfix64(upem, y_scale);
        }
    }
    if (!fits32(x_scale) || !fits32(y_scale)) return refused(kSizeInvalid);
    // Rounds 26.6 to whole ppems, and negative results become 0.
    const std::int64_t x_ppem = std::max<std::int64_t>((W + 32) >> 6, 0);
    const std::int64_t y_ppem = std::max<std::int64_t>((H + 32) >> 6, 0);
    if (x_ppem >= 65536 || y_ppem >= 65536) return refused(kSizeInvalid);
    // A zero ppem is refused only for non-CFF faces. CFF and CFF2 faces accept it.
    if (!face.cff && !face.cff2 && (x_ppem == 0 || y_ppem == 0)) return refused(kSizeZeroPpem);
    if (has_color_strikes(face)) {
        // A colour face must have a strike at exactly these ppems, or the request is refused as
        // invalid.
        auto strike = strike_size(face, static_cast<std::uint32_t>(x_ppem), static_cast<std::uint32_t>(y_ppem));
        if (!strike) return refused(kSizeInvalid);
        return RequestedSize{strike, kSizeApplied};
    }
    SizeMetrics m;
    m.x_scale = static_cast<std::int32_t>(x_scale);
    m.y_scale = static_cast<std::int32_t>(y_scale);
    m.x_resolution = req.horizontal_resolution != 0 ? req.horizontal_resolution : 72;
    m.y_resolution = req.vertical_resolution != 0 ? req.vertical_resolution : 72;
    // x_size and y_size keep the request's own width and height, before resolution, and are 0 when
    // they exceed 32 bits. A dimension left at 0 in the request stays 0 here even though its ppem
    // was derived.
    m.x_size = fits32(req.width) ? static_cast<std::int32_t>(req.width) : 0;
    m.y_size = fits32(req.height) ? static_cast<std::int32_t>(req.height) : 0;
    m.x_ppem = static_cast<std::uint16_t>(x_ppem);
    m.y_ppem = static_cast<std::uint16_t>(y_ppem);
    return RequestedSize{m.with_face_metrics(face), kSizeApplied};
}

}  // namespace lettrine::font
