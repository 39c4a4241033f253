// What the drawing and text fuzz drivers share: images of every mode and
// storage layout made from the input, the check that an evaluated image's
// mode, layout and bytes agree, and switching the vector backend on and off
// (each drawing runs on both and must give the same outcome). With
// VELLUM_FUZZ_TRACE set, every evaluation is printed to read a reproducer.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_input.hpp"
#include "vellum/compute/backend.hpp"
#include "vellum/image.hpp"
#include "vellum/image/modes.hpp"

namespace draw_checks {

inline constexpr std::string_view MODES[] = {"1",    "L",    "P",    "LA", "PA", "RGB",  "HSV",   "YCbCr", "RGBA",
                                             "RGBa", "RGBX", "CMYK", "I",  "F",  "I;16", "I;16L", "I;16N", "I;16B"};

// An image of a mode from MODES, each side below `side_limit`, bytes from a
// generator seeded by the input ("P" sometimes with a palette).
inline vellum::image::Image make_image(fuzz_input::Reader& r, std::string_view& mode, std::uint32_t side_limit) {
    mode = MODES[r.u8() % std::size(MODES)];
    const std::uint32_t w = r.u8() % side_limit, h = r.u8() % side_limit;
    const auto raw = vellum::image::modes::lookup_raw_mode(mode);
    const std::uint64_t bpp = raw->raw_bytes_per_pixel;
    std::vector<std::uint8_t> bytes(bpp ? std::uint64_t{w} * h * bpp : std::uint64_t{(w + 7) / 8} * h);
    fuzz_input::fill_noise(bytes, r.u32());
    if (mode == "P" && r.flag()) {
        auto img = vellum::image::Image::new_("P", w, h, r.u32());
        if (!img) fuzz_input::fail();
        return *img;
    }
    auto img = vellum::image::Image::frombytes(mode, w, h, bytes);
    if (!img) fuzz_input::fail();
    return *img;
}

// The storage each mode's layout names.
inline bool layout_agrees(vellum::image::modes::Storage s, vellum::raster::dynamic::DynamicTag t) {
    using vellum::image::modes::Storage;
    using vellum::raster::dynamic::DynamicTag;
    switch (s) {
        case Storage::Luma8:
        case Storage::Indexed: return t == DynamicTag::ImageLuma8;
        case Storage::LumaA8: return t == DynamicTag::ImageLumaA8;
        case Storage::Rgb8: return t == DynamicTag::ImageRgb8;
        case Storage::Rgba8: return t == DynamicTag::ImageRgba8;
        case Storage::Luma16: return t == DynamicTag::ImageLuma16;
    }
    return false;
}

struct Outcome {
    bool ok = false;
    std::string mode;
    std::pair<std::uint32_t, std::uint32_t> size{};
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

// Evaluates the image; stops the run when its mode and storage layout
// disagree or its bytes are not as long as its mode and size say.
inline Outcome evaluate(const vellum::image::Image& img) {
    using vellum::image::Image;
    Outcome out;
    auto mode = img.mode();
    auto size = img.size();
    auto bytes = img.tobytes();
    if (!mode || !size || !bytes) return out;
    const auto raw = vellum::image::modes::lookup_raw_mode(*mode);
    if (!raw) fuzz_input::fail();  // drawing makes no image of a mode the constructors do not know
    const auto [w, h] = *size;
    const std::uint64_t want = raw->raw_bytes_per_pixel ? std::uint64_t{w} * h * raw->raw_bytes_per_pixel
                                                        : std::uint64_t{(w + 7) / 8} * h;
    if (std::getenv("VELLUM_FUZZ_TRACE")) {
        std::fprintf(stderr, "evaluated: mode %s size %ux%u bytes %zu (want %llu)\n", mode->c_str(), w, h,
                     bytes->size(), static_cast<unsigned long long>(want));
    }
    if (bytes->size() != want) fuzz_input::fail();
    if (img.get_if<Image::Indexed>() == nullptr) {
        auto px = img.materialized_shared();
        if (!px) fuzz_input::fail();  // tobytes above evaluated the same image
        if ((*px)->dimensions() != *size) fuzz_input::fail();
        if (!layout_agrees(raw->storage, (*px)->tag())) fuzz_input::fail();
    }
    out.ok = true;
    out.mode = *mode;
    out.size = *size;
    out.bytes = std::move(*bytes);
    return out;
}

inline void set_simd(bool on) {
    auto guard = vellum::compute::active_lock();
    if (!guard) fuzz_input::fail();
    if (on) guard->insert(vellum::compute::Backend::Simd);
    else guard->erase(vellum::compute::Backend::Simd);
}

}  // namespace draw_checks
