/*
 * Turns an array's shape and element type string into an image mode and raw byte layout, then
 * builds the image from the element bytes. resolve_array_layout finds the first matching row of
 * TYPE_TABLE, lets a given mode replace both mode and raw mode, and checks the dimension count and
 * side sizes. from_resolved_array_interface checks the pixel limit, then takes one of three paths:
 * it packs "1;8" bytes into bits, converts the raw modes that converted_sample_bytes lists into
 * 4-byte machine-order samples, or passes the bytes to frombytes as they are.
 */
#include "vellum/ops/array.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <string_view>

#include "vellum/checked_dims.hpp"

namespace vellum::ops::array {
namespace {

using error::VlmError;

// A row matches when the shape's dimensions past the first two are exactly its one extra dimension
// (or there are none, for a row without one) and the typestr is equal; mode and raw_mode are what
// the match resolves to.
struct TypeRow {
    std::optional<std::uint64_t> extra;  // the one extra dimension, or none
    std::string_view typestr, mode, raw_mode;
};

// Searched in order; the first match wins.
constexpr std::array<TypeRow, 18> TYPE_TABLE{{
    {std::nullopt, "|b1", "1", "1;8"},     {std::nullopt, "|u1", "L", "L"},
    {std::nullopt, "|i1", "I", "I;8"},     {std::nullopt, "<u2", "I", "I;16"},
    {std::nullopt, ">u2", "I", "I;16B"},   {std::nullopt, "<i2", "I", "I;16S"},
    {std::nullopt, ">i2", "I", "I;16BS"},  {std::nullopt, "<u4", "I", "I;32"},
    {std::nullopt, ">u4", "I", "I;32B"},   {std::nullopt, "<i4", "I", "I"},
    {std::nullopt, ">i4", "I", "I;32BS"},  {std::nullopt, "<f4", "F", "F"},
    {std::nullopt, ">f4", "F", "F;32BF"},  {std::nullopt, "<f8", "F", "F;64F"},
    {std::nullopt, ">f8", "F", "F;64BF"},  {2, "|u1", "LA", "LA"},
    {3, "|u1", "RGB", "RGB"},              {4, "|u1", "RGBA", "RGBA"},
}};

constexpr std::uint64_t U32_MAX = 4294967295u;

VlmError too_large() { return VlmError::overflow_error("signed integer is greater than maximum"); }

// Bytes per input sample of the raw modes that are converted, 0 for the others.
std::size_t converted_sample_bytes(std::string_view raw) {
    if (raw == "I;8") return 1;
    if (raw == "I;16S" || raw == "I;16BS") return 2;
    if (raw == "I;32" || raw == "I;32B" || raw == "I;32BS" || raw == "F;32BF") return 4;
    if (raw == "F;64F" || raw == "F;64BF") return 8;
    return 0;
}

// Reads sizeof(T) bytes with no alignment need and reverses them when the requested order differs
// from the machine's; for example, bytes 00 01 read big-endian as int16 give 1 on a little-endian
// machine.
template <typename T>
T load(const std::uint8_t* p, bool big_endian) {
    std::array<std::uint8_t, sizeof(T)> b;
    std::memcpy(b.data(), p, sizeof(T));
    if (big_endian != (std::endian::native == std::endian::big)) std::reverse(b.begin(), b.end());
    return std::bit_cast<T>(b);
}

// One 32-bit output sample (machine order) from one input sample.
std::array<std::uint8_t, 4> convert_sample(std::string_view raw, const std::uint8_t* p) {
    auto bytes = [](auto v) { return std::bit_cast<std::array<std::uint8_t, 4>>(v); };
    if (raw == "I;8") return bytes(static_cast<std::int32_t>(p[0]));
    if (raw == "I;16S") return bytes(static_cast<std::int32_t>(load<std::int16_t>(p, false)));
    if (raw == "I;16BS") return bytes(static_cast<std::int32_t>(load<std::int16_t>(p, true)));
    if (raw == "I;32") return bytes(load<std::int32_t>(p, false));
    if (raw == "I;32B" || raw == "I;32BS") return bytes(load<std::int32_t>(p, true));
    if (raw == "F;32BF") return bytes(load<float>(p, true));
    // Doubles narrowed to the nearest single (ties to even, the default rounding);
    // out-of-range values become infinities, which is defined for floats.
    return bytes(static_cast<float>(load<double>(p, raw == "F;64BF")));
}

}  // namespace

VlmResult<ArrayLayout> resolve_array_layout(std::span<const std::uint64_t> shape, std::string_view typestr,
                                            std::optional<std::string_view> mode) {
    const std::span<const std::uint64_t> extra = shape.size() > 2 ? shape.subspan(2) : std::span<const std::uint64_t>{};
    const TypeRow* row = nullptr;
    for (const TypeRow& r : TYPE_TABLE) {
        // A shape (h, w, 3) with "|u1" skips every row without an extra dimension and matches the
        // "RGB" row; (h, w, 3, 1) matches no row.
        const bool dims_match = r.extra ? (extra.size() == 1 && extra[0] == *r.extra) : extra.empty();
        if (dims_match && r.typestr == typestr) {
            row = &r;
            break;
        }
    }
    if (row == nullptr) {
        // The key always starts with "(1, 1", whatever the real height and width are, followed by
        // the extra dimensions.
        std::string key = "(1, 1";
        for (std::uint64_t d : extra) key += ", " + std::to_string(d);
        key += ")";
        return std::unexpected(
            VlmError::type_error("Cannot handle this data type: " + key + ", " + std::string(typestr)));
    }
    ArrayLayout out;
    // A given mode replaces the raw mode too, so the bytes are then read in that mode's own
    // layout.
    out.mode = mode ? std::string(*mode) : std::string(row->mode);
    out.raw_mode = mode ? std::string(*mode) : std::string(row->raw_mode);
    const std::string& m = out.mode;
    // The limit is checked only after the table match, so (h, w, 3) with a given mode "L" fails
    // here with 3 > 2.
    const std::size_t limit = (m == "1" || m == "F" || m == "I" || m == "L" || m == "P") ? 2 : m == "RGB" ? 3 : 4;
    if (shape.size() > limit)
        return std::unexpected(VlmError::value_error("Too many dimensions: " + std::to_string(shape.size()) + " > " +
                                                     std::to_string(limit) + "."));
    // An empty shape has no extra dimensions, so it can match a table row and passes the limit
    // check; this catches it before shape[0] is read.
    if (shape.empty()) return std::unexpected(VlmError::index_error("tuple index out of range"));
    // A one-dimensional shape (n) becomes an image one pixel wide and n rows high.
    out.width = shape.size() == 1 ? 1 : shape[1];
    out.height = shape[0];
    if (out.width > U32_MAX || out.height > U32_MAX) return std::unexpected(too_large());
    out.dimensions = shape.size();
    return out;
}

VlmResult<Image> from_resolved_array_interface(const ArrayLayout& layout, std::span<const std::uint8_t> data) {
    // Checked again because this function takes any layout, not only one from
    // resolve_array_layout.
    if (layout.width > U32_MAX || layout.height > U32_MAX) return std::unexpected(too_large());
    const auto w = static_cast<std::uint32_t>(layout.width), h = static_cast<std::uint32_t>(layout.height);
    // The pixel limit comes before any conversion or copy.
    if (auto limit = checked_dims::check_max_pixels(w, h); !limit) return std::unexpected(limit.error());
    const std::uint64_t n = std::uint64_t{w} * h;

    if (layout.mode == "1" && layout.raw_mode == "1;8") {
        if (data.size() < n) return std::unexpected(VlmError::value_error("not enough image data"));
        // Bits are packed most significant first, and each row is padded to whole bytes; for w =
        // 10 a row takes 2 bytes, and pixel x = 9 sets 0x80 >> 1 = 0x40 in the second byte.
        const std::size_t row = (std::size_t{w} + 7) / 8;
        std::vector<std::uint8_t> packed(row * h, 0);
        for (std::size_t i = 0; i < n; ++i) {
            // Any non-zero byte counts as a set pixel.
            if (data[i] == 0) continue;
            const std::size_t y = i / w, x = i % w;
            packed[y * row + x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
        }
        return Image::frombytes("1", w, h, packed);
    }
    if (const std::size_t s = converted_sample_bytes(layout.raw_mode); s != 0) {
        std::uint64_t need = 0;
        // The product of pixel count and sample size is checked for overflow before the buffer
        // length is compared with it.
        if (__builtin_mul_overflow(n, std::uint64_t{s}, &need))
            return std::unexpected(VlmError::overflow_error("array buffer size overflow"));
        if (data.size() < need) return std::unexpected(VlmError::value_error("not enough image data"));
        // Only the samples the image holds are converted; the rest of a longer
        // buffer would be dropped by frombytes anyway.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(n) * 4);
        for (std::size_t i = 0; i < n; ++i) {
            const auto v = convert_sample(layout.raw_mode, data.data() + i * s);
            std::memcpy(out.data() + 4 * i, v.data(), 4);
        }
        return Image::frombytes(layout.mode, w, h, out);
    }
    // Raw modes that need no conversion, including any given mode outside the converted list, are
    // read by frombytes directly, with its own length checks.
    return Image::frombytes(layout.raw_mode, w, h, data);
}

}  // namespace vellum::ops::array
