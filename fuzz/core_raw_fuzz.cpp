// Raw bytes in and out of the image model: a mode name, a size and bytes from the
// input go through Image::frombytes and Image::new_, then back out through tobytes,
// tobytes_formatted (the 16-bit byte orders) and tobytes_unpacked.
//
// Checked: nothing crashes or allocates beyond the pixel limit (sizes over it must
// be refused before any buffer exists, with the CheckedDims DimensionError); a
// successful frombytes keeps its size and mode and gives back exactly the bytes it
// read (for "1" with the padding bits of each row cleared); the two 16-bit byte
// orders are mirror images of each other; new_ fills every pixel with the packed
// colour as its mode lays it out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "vellum/checked_dims.hpp"
#include "vellum/image.hpp"
#include "vellum/image/modes.hpp"

namespace {

using vellum::error::VlmError;
using vellum::image::Image;

constexpr std::string_view MODES[] = {"1",    "L",    "P",    "LA",   "PA",    "RGB",   "HSV",
                                      "YCbCr", "RGBA", "RGBa", "RGBX", "CMYK",  "I",     "F",
                                      "I;16", "I;16L", "I;16N", "I;16B", "LAB",  "La",    "XYZ"};
constexpr std::size_t MODE_COUNT = sizeof(MODES) / sizeof(MODES[0]);

using fuzz_input::Reader;
using fuzz_input::fail;


bool is_limit_error(const VlmError& e) {
    return e.kind() == VlmError::Kind::DimensionError && e.text() &&
           e.text()->find("exceeds MAX_PIXELS") != std::string::npos;
}

// A size: mostly small, sometimes as large as 32 bits go so that the limit and
// overflow checks run.
void pick_size(Reader& r, std::uint32_t& w, std::uint32_t& h) {
    const auto cls = r.u8();
    if (cls < 200) {
        w = r.u8() % 65;
        h = r.u8() % 65;
    } else {
        w = r.u32();
        h = r.u32();
    }
}

void check_frombytes(std::string_view mode, std::uint32_t w, std::uint32_t h, std::span<const std::uint8_t> data,
                     std::string_view other) {
    auto raw = vellum::image::modes::lookup_raw_mode(mode);
    auto img = Image::frombytes(mode, w, h, data);
    if (!raw) {
        if (img) fail();  // unknown names are refused
        return;
    }
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (!img) {
        // The only acceptable refusals: short data, byte-length overflow, the limit.
        const auto& e = img.error();
        if (e.kind() == VlmError::Kind::ValueError) return;
        if (e.kind() == VlmError::Kind::DimensionError) return;
        fail();
    }
    if (pixels > vellum::checked_dims::MAX_PIXELS) fail();
    auto size = img->size();
    if (!size || size->first != w || size->second != h) fail();
    auto m = img->mode();
    if (!m || *m != mode) fail();
    if (w == 0 || h == 0) return;

    const bool bilevel = mode == "1";
    const std::uint64_t row = bilevel ? (std::uint64_t{w} + 7) / 8 : std::uint64_t{w} * raw->raw_bytes_per_pixel;
    const std::uint64_t need = row * h;
    auto out = img->tobytes();
    if (!out || out->size() != need) fail();
    std::vector<std::uint8_t> want(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(need));
    if (bilevel && (w % 8) != 0) {
        const std::uint8_t keep = static_cast<std::uint8_t>(0xFF00u >> (w % 8));
        for (std::uint64_t y = 0; y < h; ++y) want[y * row + row - 1] &= keep;
    }
    if (*out != want) fail();

    if (bilevel) {
        auto unpacked = img->tobytes_unpacked();
        if (!unpacked || unpacked->size() != pixels) fail();
        for (std::uint64_t y = 0; y < h; ++y)
            for (std::uint64_t x = 0; x < w; ++x) {
                const bool bit = (want[y * row + x / 8] >> (7 - x % 8)) & 1;
                if ((*unpacked)[y * w + x] != (bit ? 255 : 0)) fail();
            }
    }
    if (raw->storage == vellum::image::modes::Storage::Luma16) {
        auto le = img->tobytes_formatted("I;16");
        auto be = img->tobytes_formatted("I;16B");
        if (!le || !be || le->size() != need || be->size() != need) fail();
        for (std::uint64_t i = 0; i + 1 < need; i += 2)
            if ((*le)[i] != (*be)[i + 1] || (*le)[i + 1] != (*be)[i]) fail();
    }
    // Any raw form asked of any image: the bytes of its storage, packed bits or
    // swapped 16-bit samples, never more than the pixels hold.
    if (auto any = img->tobytes_formatted(other); !any || any->size() > pixels * 4 * 4) fail();
    auto bands = img->getbands();
    if (!bands || bands->size() != vellum::image::vellum_band_count(mode)) fail();
}

// The bytes one pixel of `mode` holds after new_ with `fill`, in raw order.
std::vector<std::uint8_t> fill_pixel(std::string_view mode, std::uint32_t fill) {
    const std::uint8_t b[4] = {static_cast<std::uint8_t>(fill), static_cast<std::uint8_t>(fill >> 8),
                               static_cast<std::uint8_t>(fill >> 16), static_cast<std::uint8_t>(fill >> 24)};
    if (mode == "L") return {b[0]};
    if (mode == "P") return {0};
    if (mode == "LA" || mode == "PA") return {b[0], b[3]};
    if (mode == "RGB" || mode == "HSV" || mode == "YCbCr") return {b[0], b[1], b[2]};
    if (mode == "I;16B") return {b[1], b[0]};
    if (mode.starts_with("I;16")) return {b[0], b[1]};
    return {b[0], b[1], b[2], b[3]};
}

void check_new(std::string_view mode, std::uint32_t w, std::uint32_t h, std::uint32_t fill) {
    const std::uint64_t pixels = std::uint64_t{w} * h;
    // Buffers between a few thousand pixels and the limit are legal but too big to
    // make on every run; above the limit the refusal must come before allocation.
    if (pixels > 64 * 64 && pixels <= vellum::checked_dims::MAX_PIXELS) return;
    auto raw = vellum::image::modes::lookup_raw_mode(mode);
    auto img = Image::new_(mode, w, h, fill);
    if (!raw) {
        if (img) fail();
        return;
    }
    if (pixels > vellum::checked_dims::MAX_PIXELS) {
        if (img || !is_limit_error(img.error())) fail();
        return;
    }
    if (!img) fail();
    auto size = img->size();
    if (!size || size->first != w || size->second != h) fail();
    if (mode == "1") return;  // the fill byte is stored as given, packing reads it as a bit
    auto out = img->tobytes();
    if (!out) fail();
    const auto px = fill_pixel(mode, fill);
    if (out->size() != pixels * px.size()) fail();
    for (std::size_t i = 0; i < out->size(); ++i)
        if ((*out)[i] != px[i % px.size()]) fail();
}

// The palette-index and mask constructors: over the limit they refuse before
// allocating; a mask whose length is not width x height is refused.
void check_small_constructors(std::uint32_t w, std::uint32_t h, std::uint32_t fill) {
    const std::uint64_t pixels = std::uint64_t{w} * h;
    if (pixels > 64 * 64 && pixels <= vellum::checked_dims::MAX_PIXELS) return;
    auto ix = Image::new_palette_index(w, h, static_cast<std::uint8_t>(fill));
    if (pixels > vellum::checked_dims::MAX_PIXELS) {
        if (ix || !is_limit_error(ix.error())) fail();
    } else {
        if (!ix) fail();
        auto out = ix->tobytes();
        if (!out || out->size() != pixels) fail();
        for (auto b : *out)
            if (b != static_cast<std::uint8_t>(fill)) fail();
    }
    std::vector<std::uint8_t> mask(std::min<std::uint64_t>(pixels, 64 * 64) + (fill >> 31), 7);
    auto m = Image::from_luma_mask(w, h, mask);
    if (m.has_value() != (mask.size() == pixels && pixels <= vellum::checked_dims::MAX_PIXELS)) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Reader r{std::span<const std::uint8_t>(data, size)};
    const std::string_view mode = MODES[r.u8() % MODE_COUNT];
    std::uint32_t w = 0, h = 0;
    pick_size(r, w, h);
    const std::uint32_t fill = r.u32();
    const std::string_view other = MODES[r.u8() % MODE_COUNT];
    check_frombytes(mode, w, h, r.in, other);
    check_new(mode, w, h, fill);
    check_small_constructors(w, h, fill);
    return 0;
}
