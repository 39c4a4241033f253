/*
 * Turns a decoded frame into a GIF palette, per-pixel indices and an optional transparent index,
 * with the path chosen by image mode. Indexed frames are copied as they are. Grey frames get one
 * grey entry per value present, and bilevel frames get a 256-entry grey ramp. RGB frames are
 * counted in an exact hash histogram: up to 256 colours are ordered by the median cut, and a 257th
 * distinct colour hands the whole frame to the nearest-colour quantiser. RGBA frames give their
 * clear pixels one colour, go through the octree quantiser and end in keep_or_compact_entries.
 */
#include "pictor/codecs/gif/prepare.hpp"

#include <algorithm>
#include <array>
#include <cassert>
#include <span>

#include "pictor/codecs/gif/nearest.hpp"
#include "pictor/codecs/gif/octree.hpp"
#include "pictor/numeric.hpp"

namespace pictor::codecs::gif::prepare {

using error::CodecError;
using error::check_cancelled;
using median_cut::Rgb;
using types::ColorType;
using types::DecodedImage;
using types::ImageMode;

namespace {

// The +1 keeps every real key above 0, so 0 can mark an empty slot: black gets key 1 and white
// gets 0x1000000.
std::uint32_t key_of(Rgb c) {
    return (std::uint32_t{c[0]} << 16 | std::uint32_t{c[1]} << 8 | c[2]) + 1;
}

// The product wraps at 32 bits and the shift by 20 keeps the top 12 bits, so a slot is always
// below 4096, which is kSlots.
std::size_t slot_of(std::uint32_t key) {
    return (key * 2654435761u) >> 20;  // top 12 bits: 4096 slots
}

// Index 0 is skipped, so the first check comes at i = 1024. With a null token nothing is checked.
std::expected<void, CodecError> tick_every_1024(std::size_t i, const WorkBudgetToken* token) {
    if (token && i != 0 && i % 1024 == 0) return check_cancelled(token);
    return {};
}

// Only the first palette entry with alpha 0 becomes the transparent index. Later zero-alpha
// entries stay ordinary colours.
PreparedImage prepare_indexed(const DecodedImage& image) {
    PreparedImage out;
    out.palette = image.palette->rgb;
    out.indices.assign(image.pixel_bytes().begin(), image.pixel_bytes().end());
    const auto& alpha = image.palette->alpha;
    for (std::size_t i = 0; i < alpha.size(); ++i) {
        if (alpha[i] == 0) {
            out.transparency = static_cast<std::uint8_t>(i);
            break;
        }
    }
    return out;
}

// Entries follow ascending grey value over the values present. For example, pixels {200, 7, 200}
// give palette 7,7,7,200,200,200 and indices {1, 0, 1}.
PreparedImage prepare_grey(const DecodedImage& image) {
    std::array<bool, 256> present{};
    for (std::uint8_t v : image.pixel_bytes()) present[v] = true;
    std::array<std::uint8_t, 256> index{};
    PreparedImage out;
    std::uint8_t next = 0;
    for (int v = 0; v < 256; ++v) {
        if (!present[v]) continue;
        index[v] = next++;
        out.palette.insert(out.palette.end(), 3, static_cast<std::uint8_t>(v));
    }
    const std::span<const std::uint8_t> source = image.pixel_bytes();
    out.indices.resize(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) out.indices[i] = index[source[i]];
    return out;
}

// Rows hold one bit per pixel, most significant bit first, padded to whole bytes, so a width of 10
// reads 2 bytes a row. Set bits become index 255 and clear bits index 0, and entry i of the
// palette is grey i.
std::expected<PreparedImage, CodecError> prepare_bilevel(const DecodedImage& image, const WorkBudgetToken* token) {
    PreparedImage out;
    out.palette.resize(768);
    for (int i = 0; i < 256; ++i) {
        std::fill_n(out.palette.begin() + 3 * i, 3, static_cast<std::uint8_t>(i));
    }
    const std::size_t w = image.width;
    const std::size_t row = (w + 7) / 8;
    out.indices.resize(w * image.height);
    for (std::size_t y = 0; y < image.height; ++y) {
        PICTOR_TRY(check_cancelled(token));
        const std::uint8_t* src = image.pixel_bytes().data() + y * row;
        std::uint8_t* dst = out.indices.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) dst[x] = ((src[x >> 3] >> (7 - (x & 7))) & 1) ? 255 : 0;
    }
    return out;
}

std::expected<PreparedImage, CodecError> prepare_rgb(const DecodedImage& image, const WorkBudgetToken* token) {
    // Whole pixels only: a trailing partial pixel is ignored here and in both passes below.
    const std::size_t pixels = image.pixel_bytes().size() / 3;
    const std::uint8_t* px = image.pixel_bytes().data();
    const auto colour_at = [&](std::size_t i) { return Rgb{px[3 * i], px[3 * i + 1], px[3 * i + 2]}; };

    ExactHistogram histogram;
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        if (!record_rgb_color(histogram, colour_at(i))) {
            // A 257th colour: the nearest-colour quantiser starts over from the first pixel.
            PICTOR_TRY_ASSIGN(nearest::NearestResult q,
                              nearest::quantize_rgb_nearest(image.pixel_bytes().first(3 * pixels), token));
            return PreparedImage{std::move(q.palette), std::move(q.indices), std::nullopt};
        }
    }

    const std::size_t n = histogram.colours.size();
    PICTOR_TRY_ASSIGN(const auto leaves,
                      median_cut::vellum_median_cut_leaves(histogram.colours, histogram.counts, n, token));
    PreparedImage out;
    std::array<std::uint8_t, 256> slot{};
    // The palette takes the histogram colour at the front of each non-empty leaf. slot maps that
    // colour's histogram position to the leaf number i.
    for (std::size_t i = 0; i < leaves.size(); ++i) {
        if (leaves[i].empty()) continue;
        const std::uint32_t c = leaves[i].front();
        const Rgb& rgb = histogram.colours[c];
        out.palette.insert(out.palette.end(), rgb.begin(), rgb.end());
        slot[c] = static_cast<std::uint8_t>(i);
    }

    out.indices.resize(pixels);
    // This is the second pass over the pixels. Every colour was recorded in the first pass, so
    // each lookup finds its position.
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        const auto at = histogram.position(colour_at(i));
        assert(at && "RGB GIF palette was built from source pixels");
        out.indices[i] = slot[*at];
    }
    return out;
}

std::expected<PreparedImage, CodecError> prepare_rgba(const DecodedImage& image, const WorkBudgetToken* token) {
    const std::size_t pixels = image.pixel_bytes().size() / 4;
    // The pixels are copied because the RGB of clear pixels is rewritten below, and the source is
    // left untouched.
    std::vector<std::uint8_t> px(4 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        std::copy_n(image.pixel_bytes().data() + 4 * i, 4, px.data() + 4 * i);
    }

    // Fully transparent pixels all take the colour of the first of them, so that they fall
    // into one bucket and map to one entry whatever colour they carried.
    std::optional<std::size_t> first_clear;
    for (std::size_t i = 0; i < pixels; ++i) {
        if (px[4 * i + 3] == 0) {
            first_clear = i;
            break;
        }
    }
    if (first_clear) {
        const std::uint8_t* rgb = px.data() + 4 * *first_clear;
        const std::uint8_t r = rgb[0], g = rgb[1], b = rgb[2];
        for (std::size_t i = 0; i < pixels; ++i) {
            PICTOR_TRY(tick_every_1024(i, token));
            std::uint8_t* p = px.data() + 4 * i;
            if (p[3] == 0) {
                p[0] = r;
                p[1] = g;
                p[2] = b;
            }
        }
    }

    PICTOR_TRY_ASSIGN(octree::OctreeResult q, octree::quantize_octree(px, token));

    // The transparent index is the entry the transparent pixels map to. "The lowest entry with
    // alpha 0" could name an empty entry that no pixel uses (when soft-shadow pixels share the
    // transparent pixels' bucket, its mean alpha is above 0), which compaction would then turn
    // into entry 0: the most common colour would vanish and the clear pixels turn opaque.
    std::optional<std::uint8_t> transparency;
    if (first_clear) transparency = q.indices[*first_clear];

    std::vector<std::uint8_t> rgb;
    rgb.reserve(3 * q.palette.size());
    // Entries are packed as R | G << 8 | B << 16 | A << 24. The low three bytes give R, G and B,
    // and alpha is dropped because a GIF palette has none.
    for (const std::uint32_t c : q.palette) {
        rgb.insert(rgb.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8),
                               static_cast<std::uint8_t>(c >> 16)});
    }
    return keep_or_compact_entries(PreparedImage{std::move(rgb), std::move(q.indices), transparency}, token);
}

}  // namespace

// For example, with 256 entries and used entries 0 to 199, the palette is a prefix with k = 200 >
// 128 and is returned unchanged. With used entries {0, 2}, the palette is cut to 2 entries, and 0
// stays 0 while 2 becomes 1.
std::expected<PreparedImage, CodecError> keep_or_compact_entries(PreparedImage image, const WorkBudgetToken* token) {
    const std::size_t entries = image.palette.size() / 3;
    std::array<bool, 256> used{};
    for (const std::uint8_t e : image.indices) used[e] = true;
    std::size_t k = 0;
    bool prefix = true;
    for (std::size_t e = 0; e < entries; ++e) {
        if (!used[e]) continue;
        // prefix stays true only while each used entry equals the number of used entries before
        // it, that is, while the used entries are exactly 0 to k-1.
        if (e != k) prefix = false;
        ++k;
    }
    // Keeping needs more than half the entries used: with 10 entries, at least 6.
    if (prefix && k > entries / 2) return image;

    std::array<std::uint8_t, 256> remap{};
    std::vector<std::uint8_t> palette;
    palette.reserve(3 * k);
    for (std::size_t e = 0; e < entries; ++e) {
        if (!used[e]) continue;
        // The new number of a used entry is the count of used entries before it, so ascending
        // order is kept.
        remap[e] = static_cast<std::uint8_t>(palette.size() / 3);
        palette.insert(palette.end(), image.palette.begin() + 3 * e, image.palette.begin() + 3 * e + 3);
    }
    image.palette = std::move(palette);
    for (std::size_t i = 0; i < image.indices.size(); ++i) {
        PICTOR_TRY(tick_every_1024(i, token));
        image.indices[i] = remap[image.indices[i]];
    }
    // remap starts zero-filled, so a transparent index that no pixel uses becomes 0.
    if (image.transparency) image.transparency = remap[*image.transparency];
    return image;
}

// Linear probing from slot_of(key) stops at a matching key or at the first empty slot. At most 256
// of the 4096 slots are ever filled, so an empty slot is always reached and the loop ends.
std::optional<std::uint8_t> ExactHistogram::position(Rgb colour) const noexcept {
    const std::uint32_t key = key_of(colour);
    for (std::size_t s = slot_of(key);; s = (s + 1) % kSlots) {
        if (keys_[s] == key) return slots_[s];
        if (keys_[s] == 0) return std::nullopt;
    }
}

// The probe is the same as in position. A known key bumps its count, saturating at the uint32
// maximum; otherwise the loop ends on the empty slot where a new key is stored.
bool record_rgb_color(ExactHistogram& h, Rgb colour) {
    const std::uint32_t key = key_of(colour);
    std::size_t s = slot_of(key);
    for (; h.keys_[s] != 0; s = (s + 1) % ExactHistogram::kSlots) {
        if (h.keys_[s] == key) {
            std::uint32_t& count = h.counts[h.slots_[s]];
            count = numeric::saturating_add<std::uint32_t>(count, 1);
            return true;
        }
    }
    // The refusal comes before any write, so the 257th colour leaves the keys, colours and counts
    // unchanged.
    if (h.colours.size() >= 256) return false;
    h.keys_[s] = key;
    h.slots_[s] = static_cast<std::uint8_t>(h.colours.size());
    h.colours.push_back(colour);
    h.counts.push_back(1);
    return true;
}

// Only the L1, Rgb8 and Rgba8 paths take the token. The P8 and L8 paths run without cancellation
// checks.
std::expected<PreparedImage, CodecError> prepare_image_with_token(const DecodedImage& image,
                                                                  const WorkBudgetToken* token) {
    const auto refused = [] { return std::unexpected(CodecError::unsupported("GIF cannot encode this image mode")); };
    switch (image.mode) {
        case ImageMode::P8:
            if (image.color_type != ColorType::L8) return refused();
            if (!image.palette) return std::unexpected(CodecError::parameter("indexed GIF input requires a palette"));
            return prepare_indexed(image);
        case ImageMode::L8:
            if (image.color_type != ColorType::L8) return refused();
            return prepare_grey(image);
        case ImageMode::L1:
            if (image.color_type != ColorType::L8) return refused();
            return prepare_bilevel(image, token);
        case ImageMode::Rgb8:
            if (image.color_type != ColorType::Rgb8) return refused();
            return prepare_rgb(image, token);
        case ImageMode::Rgba8:
            if (image.color_type != ColorType::Rgba8) return refused();
            return prepare_rgba(image, token);
        default: return refused();
    }
}

}  // namespace pictor::codecs::gif::prepare
