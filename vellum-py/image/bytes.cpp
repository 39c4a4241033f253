// Raw bytes of an image: unpacked, in a stated raw mode, or as XBM text.
#include "vellum-py/bind/frame.hpp"
#include "vellum-py/error_map.hpp"
#include "vellum-py/image/py_image.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vellum_py {
namespace {

using vellum::error::VlmError;
using vellum::error::VlmResult;
using vellum::image::Bytes;

VlmResult<bind::Bytes> as_bytes(VlmResult<Bytes> data) {
    if (!data) return std::unexpected(std::move(data).error());
    return bind::Bytes{std::move(*data)};
}

VlmResult<bind::Bytes> image_tobytes_unpacked(const PyImage& self) {
    return bind::without_gil([&] { return as_bytes(self.image.tobytes_unpacked()); });
}

bool packer_exists(const std::string& mode, const std::string& raw_mode) {
    if (raw_mode == mode) return true;
    if (mode == "RGBA") return raw_mode == "BGRA";
    if (mode == "RGB") return raw_mode == "RGBA" || raw_mode == "BGR";
    return false;
}

// Swaps the first and third byte of each complete group of `group` bytes.
void swap_red_blue(Bytes& data, std::size_t group) {
    for (std::size_t i = 0; i + group <= data.size(); i += group) std::swap(data[i], data[i + 2]);
}

// Each complete RGB triple followed by an opaque alpha byte.
Bytes rgb_to_rgba(const Bytes& rgb) {
    Bytes out;
    out.reserve(rgb.size() / 3 * 4);
    for (std::size_t i = 0; i + 3 <= rgb.size(); i += 3) {
        out.insert(out.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
    }
    return out;
}

// `mode` is the mode the caller states for the image; of `args` only the
// first item, the raw mode, is used.
VlmResult<Bytes> encoded_bytes(const vellum::image::Image& image, const std::string& mode,
                               const std::string& encoder_name, const std::vector<std::string>& args) {
    if (encoder_name != "raw") return std::unexpected(VlmError::io_error("encoder " + encoder_name + " not available"));
    const std::string& raw_mode = args.empty() ? mode : args.front();
    if (!packer_exists(mode, raw_mode)) {
        return std::unexpected(VlmError::value_error("No packer found from " + mode + " to " + raw_mode));
    }
    if (args.empty()) {
        auto own = image.mode();
        if (own && *own == mode) return image.tobytes();
    }
    auto data = image.tobytes_formatted(mode);
    if (!data) return data;
    if (mode == "RGB" && raw_mode == "RGBA") *data = rgb_to_rgba(*data);
    if (!args.empty()) {
        if (args.front() == "BGR") swap_red_blue(*data, 3);
        if (args.front() == "BGRA") swap_red_blue(*data, 4);
    }
    return data;
}

VlmResult<bind::Bytes> image_tobytes_encoded(const PyImage& self, std::string mode, std::string encoder_name,
                                             std::vector<std::string> args) {
    return bind::without_gil([&] { return as_bytes(encoded_bytes(self.image, mode, encoder_name, args)); });
}

// The XBM text of a bilevel image: bit x mod 8 of byte x / 8 of a row is set
// for every non-zero pixel, least significant bit first.
VlmResult<Bytes> bitmap_text(const vellum::image::Image& image) {
    auto mode = image.mode();
    if (!mode) return std::unexpected(std::move(mode).error());
    if (*mode != "1") return std::unexpected(VlmError::value_error("not a bitmap"));
    auto pixels = image.materialized_shared();
    if (!pixels) return std::unexpected(std::move(pixels).error());
    const auto grey = (*pixels)->to_luma8();
    const std::size_t width = grey.width();
    const std::size_t height = grey.height();
    const std::size_t row_bytes = (width + 7) / 8;
    const auto samples = grey.inner_pixels();
    std::vector<std::uint8_t> packed(row_bytes * height, 0);
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t x = 0; x < width; ++x) {
            if (samples[y * width + x] != 0) packed[y * row_bytes + x / 8] |= std::uint8_t(1u << (x % 8));
        }
    }
    std::string text = "#define image_width " + std::to_string(width) + "\n#define image_height " +
                       std::to_string(height) + "\nstatic char image_bits[] = {\n";
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = 0; i < packed.size(); ++i) {
        text += "0x";
        text += kHex[packed[i] >> 4];
        text += kHex[packed[i] & 0xF];
        if (i + 1 == packed.size()) {
            text += '\n';
        } else if ((i + 1) % 15 == 0) {
            text += ",\n";
        } else {
            text += ',';
        }
    }
    text += "};";
    return Bytes(text.begin(), text.end());
}

VlmResult<bind::Bytes> image_tobitmap(const PyImage& self) {
    return bind::without_gil([&] { return as_bytes(bitmap_text(self.image)); });
}

const bind::AddMembers<PyImage> bytes_members{
    bind::method<&image_tobytes_unpacked>("tobytes_unpacked", ""),
    bind::method<&image_tobytes_encoded>("tobytes_encoded", "mode, encoder_name, args"),
    bind::method<&image_tobitmap>("tobitmap", ""),
};

}  // namespace
}  // namespace vellum_py
