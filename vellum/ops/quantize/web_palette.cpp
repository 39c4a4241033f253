// Web palette quantiser: see web_palette.hpp.
#include "vellum/ops/quantize/web_palette.hpp"

#include <algorithm>
#include <memory>

#include "vellum/checked_dims.hpp"
#include "vellum/compute/telemetry.hpp"
#include "vellum/numeric.hpp"

namespace vellum::ops::quantize {
namespace {

// There is one box per 32-wide step of each channel (8 x 8 x 8 = 512), and each box has 512 slots,
// one per 4-wide step inside it.
constexpr std::size_t BOXES = 512;
constexpr std::size_t SLOTS = 512;

// One 32x32x32 box: whether it has been filled, and the index chosen for each of
// its 4x4x4 cells.
struct WebBox {
    bool valid = false;
    // Slot s covers red step s % 8, green step (s / 8) % 8 and blue step s / 64.
    std::array<std::uint8_t, SLOTS> slot{};
};

struct WebCache {
    std::array<WebBox, BOXES> boxes{};
};

// Each thread has its own cache, built on the heap at its first call, so lookups share no state
// between threads. Boxes never go stale because the palette is constant.
WebCache& thread_cache() {
    thread_local std::unique_ptr<WebCache> cache;
    if (!cache) cache = std::make_unique<WebCache>();
    return *cache;
}

inline std::uint32_t sq(std::int32_t d) { return static_cast<std::uint32_t>(d * d); }

// Fills every slot with the entry nearest to the cell's low corner. For each entry, near is the
// squared distance from the box (0 if inside) and far the squared distance to the farthest box
// corner. The smallest far, tmax, bounds every point's nearest distance, so entries with near
// above tmax can never win or tie and are dropped before the 512 searches.
void fill_box(WebBox& box, std::int32_t r0, std::int32_t g0, std::int32_t b0) {
    const auto& pal = web_palette();
    const std::int32_t lo[3] = {r0, g0, b0};
    const std::int32_t hi[3] = {r0 + 31, g0 + 31, b0 + 31};
    std::array<std::uint32_t, WEB_PALETTE_ENTRIES> dmin{};
    std::uint32_t tmax = UINT32_MAX;
    for (std::size_t i = 0; i < WEB_PALETTE_ENTRIES; ++i) {
        std::uint32_t near = 0, far = 0;
        for (int c = 0; c < 3; ++c) {
            const std::int32_t v = pal[3 * i + c];
            if (v < lo[c]) near += sq(lo[c] - v);
            else if (v > hi[c]) near += sq(v - hi[c]);
            far += sq(std::max(std::abs(hi[c] - v), std::abs(lo[c] - v)));
        }
        dmin[i] = near;
        tmax = std::min(tmax, far);
    }
    std::vector<std::uint8_t> candidates;
    for (std::size_t i = 0; i < WEB_PALETTE_ENTRIES; ++i)
        if (dmin[i] <= tmax) candidates.push_back(static_cast<std::uint8_t>(i));
    for (std::size_t s = 0; s < SLOTS; ++s) {
        const std::int32_t cr = r0 + 4 * static_cast<std::int32_t>(s % 8);
        const std::int32_t cg = g0 + 4 * static_cast<std::int32_t>((s / 8) % 8);
        const std::int32_t cb = b0 + 4 * static_cast<std::int32_t>(s / 64);
        std::uint32_t best = UINT32_MAX;
        std::uint8_t pick = 0;
        // Candidates are in ascending index order and the comparison is strict, so ties go to the
        // lowest index; because entries 0 to 10 are all black, black maps to index 0.
        for (std::uint8_t i : candidates) {
            const std::uint32_t d = sq(cr - pal[3 * i]) + sq(cg - pal[3 * i + 1]) + sq(cb - pal[3 * i + 2]);
            if (d < best) {
                best = d;
                pick = i;
            }
        }
        box.slot[s] = pick;
    }
    box.valid = true;
}

// The index for (r, g, b) from this thread's cache, filling its box on first use.
inline std::uint8_t cached_index(WebCache& cache, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    // Example: r = 200 gives box bits 200 >> 5 = 6, corner r0 = 200 & 0xE0 = 192 and slot bits
    // (200 - 192) >> 2 = 2; green and blue follow at shifts 3 and 6.
    WebBox& box = cache.boxes[(r >> 5) | (g >> 5) << 3 | (b >> 5) << 6];
    const std::int32_t r0 = r & 0xE0, g0 = g & 0xE0, b0 = b & 0xE0;
    if (!box.valid) fill_box(box, r0, g0, b0);
    return box.slot[((r - r0) >> 2) | ((g - g0) >> 2) << 3 | ((b - b0) >> 2) << 6];
}

using numeric::clamp_byte;

}  // namespace

const std::array<std::uint8_t, 3 * WEB_PALETTE_ENTRIES>& web_palette() {
    // Computed while compiling: nothing is built on first use.
    static constexpr std::array<std::uint8_t, 3 * WEB_PALETTE_ENTRIES> TABLE = [] {
        std::array<std::uint8_t, 3 * WEB_PALETTE_ENTRIES> t{};
        // Entries 0 to 9 are never written and stay zero from t{}. The loop over r, g and b in
        // 0..5 fills entries 10 to 225; for example, (5, 5, 5) is entry 225 = (255, 255, 255).
        for (int b = 0; b < 6; ++b)
            for (int g = 0; g < 6; ++g)
                for (int r = 0; r < 6; ++r) {
                    const std::size_t i = 10 + r + 6 * g + 36 * b;
                    t[3 * i] = static_cast<std::uint8_t>(51 * r);
                    t[3 * i + 1] = static_cast<std::uint8_t>(51 * g);
                    t[3 * i + 2] = static_cast<std::uint8_t>(51 * b);
                }
        return t;
    }();
    return TABLE;
}

std::uint32_t find_nearest_web(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const std::uint32_t i = cached_index(thread_cache(), r, g, b);
    const auto& pal = web_palette();
    return i | std::uint32_t{pal[3 * i]} << 8 | std::uint32_t{pal[3 * i + 1]} << 16 |
           std::uint32_t{pal[3 * i + 2]} << 24;
}

error::VlmResult<QuantizedPixels> web_palette_quantize(std::span<const std::uint8_t> rgb, std::uint32_t width,
                                                       std::uint32_t height, bool diffuse) {
    // The checks run in order: zero side, pixel limit, then input length. Bytes past w x h pixels
    // are ignored.
    if (width == 0 || height == 0) return std::unexpected(checked_dims::zero_dimensions_error(width, height));
    const auto pixels = checked_dims::check_max_pixels(width, height);
    if (!pixels) return std::unexpected(pixels.error());
    const std::size_t n = static_cast<std::size_t>(*pixels);
    if (rgb.size() / 3 < n) return std::unexpected(error::VlmError::value_error("palette conversion failed"));

    QuantizedPixels out;
    out.indices.assign(n, 0);
    compute::record_pipeline_allocation(n);
    const std::uint8_t* src = rgb.data();
    WebCache& cache = thread_cache();
    const auto& table = web_palette();
    if (!diffuse) {
        for (std::size_t k = 0; k < n; ++k, src += 3) out.indices[k] = cached_index(cache, src[0], src[1], src[2]);
    } else {
        // One error cell per column plus one, three channels each, kept across rows.
        std::vector<std::int32_t> err((std::size_t{width} + 1) * 3, 0);
        std::uint8_t* dst = out.indices.data();
        for (std::uint32_t y = 0; y < height; ++y) {
            // l0 is the 7/16 carry to the right neighbour, and l1 and l2 hold the two previous
            // pixels' pending shares. err cell x + 1 holds column x's share from the row above, so
            // each row can overwrite err in place.
            std::int32_t l0[3] = {0, 0, 0}, l1[3] = {0, 0, 0}, l2[3] = {0, 0, 0};
            for (std::uint32_t x = 0; x < width; ++x, src += 3) {
                std::int32_t v[3];
                for (int c = 0; c < 3; ++c) v[c] = clamp_byte(src[c] + (l0[c] + err[(x + 1) * 3 + c]) / 16);
                const std::uint8_t p = cached_index(cache, static_cast<std::uint8_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                                                    static_cast<std::uint8_t>(v[2]));
                *dst++ = p;
                for (int c = 0; c < 3; ++c) {
                    // The error is taken from the clamped value, not the source byte, so
                    // clamped-away overshoot is not carried on.
                    const std::int32_t e = v[c] - static_cast<std::int32_t>(table[3 * p + c]);
                    err[x * 3 + c] = 3 * e + l1[c];
                    l1[c] = 5 * e + l2[c];
                    l0[c] = 7 * e;
                    l2[c] = e;
                }
            }
            // The last cell takes the blue channel's carries in all three slots.
            err[std::size_t{width} * 3] = l1[2];
            err[std::size_t{width} * 3 + 1] = l2[2];
            err[std::size_t{width} * 3 + 2] = l2[2];
        }
    }
    const auto& pal = web_palette();
    out.palette.assign(pal.begin(), pal.end());
    return out;
}

}  // namespace vellum::ops::quantize
