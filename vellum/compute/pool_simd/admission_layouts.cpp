// Byte layouts of the vector kernels: see admission_layouts.hpp.
#include "vellum/compute/pool_simd/admission_layouts.hpp"

#include <array>

#include "pictor/numeric.hpp"

namespace vellum::compute::pool_simd {

namespace {

// The mode columns of each 8-bit variant, in table order; column 0 is "no mode".
constexpr std::array<std::string_view, 4> L8_COLUMNS = {"", "1", "L", "P"};
// The index of a name in these arrays is also the character index into that variant's cell string
// in every Row, so each cell string must be exactly N characters long: 4 for L8, 3 for LA8, 5 for
// RGB8, 7 for RGBA8.
constexpr std::array<std::string_view, 3> LA8_COLUMNS = {"", "LA", "PA"};
constexpr std::array<std::string_view, 5> RGB8_COLUMNS = {"", "RGB", "HSV", "YCbCr", "RGBA"};
constexpr std::array<std::string_view, 7> RGBA8_COLUMNS = {"", "RGBA", "RGBa", "RGBX", "CMYK", "I", "F"};

// The column of `mode` for an 8-bit variant, or none for a text the variant's table
// does not list.
template <std::size_t N>
std::optional<std::size_t> column_in(const std::array<std::string_view, N>& cols, const ModeText& mode) noexcept {
    // Column 0 is reached only through an absent mode. The loop below starts at 1, so any present
    // text, the empty one included, can only land on a named column or be refused.
    if (!mode) return 0;
    // Mode names are a few bytes: compared here byte by byte (every drawing of a
    // batch asks, and a library compare call per column cost more than the rule).
    const std::string& m = *mode;
    for (std::size_t i = 1; i < N; ++i) {
        const std::string_view c = cols[i];
        // Checking the length first means a prefix never matches: "RGB" against "RGBA" is skipped
        // here before any byte is compared.
        if (m.size() != c.size()) continue;
        std::size_t k = 0;
        while (k < c.size() && m[k] == c[k]) ++k;
        // k reaches the column's length only when every byte matched. The match is therefore exact
        // and case-sensitive.
        if (k == c.size()) return i;
    }
    return std::nullopt;
}

// Only variants 0 to 3 have a column table. Any other variant yields none, and cell turns that
// into '-', a refusal.
std::optional<std::size_t> column(std::uint8_t variant, const ModeText& mode) noexcept {
    switch (variant) {
        case 0: return column_in(L8_COLUMNS, mode);
        case 1: return column_in(LA8_COLUMNS, mode);
        case 2: return column_in(RGB8_COLUMNS, mode);
        case 3: return column_in(RGBA8_COLUMNS, mode);
        default: return std::nullopt;
    }
}

// One row per classifier: a cell per mode column of each variant (L8, LA8, RGB8,
// RGBA8). A digit is the answer, '-' a refusal. The second cell strings of the
// two-valued layouts hold: enhance the changed channels; bilinear the alpha index
// ('n' for no alpha); fit and reduce 'a' (alpha) or 'p' (plain).
struct Row {
    // Indexed first by variant (L8, LA8, RGB8, RGBA8), then by the column index that column()
    // returns for the mode.
    std::array<std::string_view, 4> cells;
};

//                                L8: - 1 L P   LA8: - LA PA   RGB8: - RGB HSV YCbCr RGBA   RGBA8: - RGBA RGBa RGBX CMYK I F
constexpr Row BYTE_ROW = {{"1-1-", "22-", "33---", "4444---"}};
// Worked read: variant 2 under "YCbCr" is column 3 of "3333-", giving '3'. Under "RGBA" it is
// column 4, giving '-', which refuses the pair.
constexpr Row FILTER_BYTE_ROW = {{"111-", "222", "3333-", "44444--"}};
constexpr Row COPY_ROW = {{"1111", "222", "3333-", "4444444"}};
constexpr Row IDENTITY_COPY_ROW = {{"1111", "222", "3333-", "444-444"}};
constexpr Row CHOPS_ROW = {{"1111", "222", "3333-", "44444--"}};
constexpr Row INVERT_ROW = {{"1111", "222", "33---", "44--4--"}};
constexpr Row BRIGHTNESS_ROW = {{"1-1-", "22-", "3333-", "44--4--"}};
constexpr Row POINT_ROW = {{"1111", "22-", "3333-", "44--4--"}};
constexpr Row AUTOCONTRAST_ROW = {{"1-1-", "---", "33---", "-------"}};
constexpr Row DRAW_ROW = {{"1111", "222", "33333", "4444444"}};
constexpr Row PAD_ROW = {{"1111", "222", "3333-", "44--444"}};
constexpr Row GRAYSCALE_ROW = {{"1-1-", "22-", "33---", "44-4---"}};
constexpr Row ROTATE_ROW = {{"1111", "222", "33---", "4444444"}};

// ENHANCE_CHANNELS and ENHANCE_CHANGED are read at the same cell. For example, LA8 under "LA"
// gives {2, 1}, so the second byte is copied unchanged, while RGBA8 under "CMYK" gives {4, 4}.
constexpr Row ENHANCE_CHANNELS = {{"1-1-", "22-", "33---", "44--4--"}};
constexpr Row ENHANCE_CHANGED = {{"1-1-", "11-", "33---", "33--4--"}};
constexpr Row BILINEAR_CHANNELS = {{"1-1-", "22-", "3333-", "44--4--"}};
// A digit here is the alpha byte's index: LA8 under "LA" is 1, and RGBA8 under "RGBA" is 3. An 'n'
// means no alpha, and '-' only appears where the channel row refuses too.
constexpr Row BILINEAR_ALPHA = {{"n-n-", "11-", "nnnn-", "33--n--"}};
constexpr Row FIT_CHANNELS = {{"1111", "222", "33---", "44444--"}};
// A 'p' under a two- or four-byte mode means the last byte is not used as a weight. For example,
// LA8 under "PA" fits as {2, false}, and RGBA8 under "RGBX" as {4, false}.
constexpr Row FIT_ALPHA = {{"pppp", "aap", "pp---", "aappp--"}};
constexpr Row REDUCE_CHANNELS = {{"1-1-", "22-", "3333-", "44--4--"}};
constexpr Row REDUCE_ALPHA = {{"p-p-", "aa-", "pppp-", "aa--p--"}};

// The switch names all thirteen enumerators. The trailing return is reached only for a value
// outside them, and it falls back to the byte row.
const Row& row_of(LayoutFamily f) noexcept {
    switch (f) {
        case LayoutFamily::Byte: return BYTE_ROW;
        case LayoutFamily::FilterByte: return FILTER_BYTE_ROW;
        case LayoutFamily::Copy: return COPY_ROW;
        case LayoutFamily::IdentityCopy: return IDENTITY_COPY_ROW;
        case LayoutFamily::Chops: return CHOPS_ROW;
        case LayoutFamily::Invert: return INVERT_ROW;
        case LayoutFamily::Brightness: return BRIGHTNESS_ROW;
        case LayoutFamily::Point: return POINT_ROW;
        case LayoutFamily::Autocontrast: return AUTOCONTRAST_ROW;
        case LayoutFamily::Draw: return DRAW_ROW;
        case LayoutFamily::Pad: return PAD_ROW;
        case LayoutFamily::Grayscale: return GRAYSCALE_ROW;
        case LayoutFamily::Rotate: return ROTATE_ROW;
    }
    return BYTE_ROW;
}

// The cell of `row` for (variant, mode), '-' when the pair is not in the table.
char cell(const Row& row, std::uint8_t variant, const ModeText& mode) noexcept {
    // When a column is found, variant is 0 to 3, because column() refuses every other variant.
    // That keeps row.cells[variant] and the column index inside the table.
    const auto col = column(variant, mode);
    if (!col) return '-';
    return row.cells[variant][*col];
}

// Only '1' to '4' are channel counts. A '-' refusal and the flag letters 'n', 'a' and 'p' all give
// none.
Channels digit(char c) noexcept {
    if (c >= '1' && c <= '4') return static_cast<std::uint32_t>(c - '0');
    return std::nullopt;
}

std::optional<AlphaLayout> alpha_layout(const Row& channels, const Row& flags, std::uint8_t variant,
                                        const ModeText& mode) noexcept {
    // The channel row alone decides admission. The flag row is read only after it and turns 'a'
    // into true; 'p' or any other character gives false.
    const auto c = digit(cell(channels, variant, mode));
    if (!c) return std::nullopt;
    return AlphaLayout{*c, cell(flags, variant, mode) == 'a'};
}

}  // namespace

// An absent mode compares unequal to every name, the empty one included.
bool mode_is(const ModeText& mode, std::string_view name) noexcept { return mode && *mode == name; }

// Exactly these four spellings, compared case-sensitively.
bool is_luma16_family(std::string_view m) noexcept {
    return m == "I;16" || m == "I;16L" || m == "I;16B" || m == "I;16N";
}

bool absent_or_luma16_family(const ModeText& mode) noexcept { return !mode || is_luma16_family(*mode); }

Channels layout_channels(LayoutFamily family, std::uint8_t variant, const ModeText& mode) noexcept {
    // The 16-bit grey variant is handled before the variant gate below, and only for Rotate: 2
    // bytes per pixel under an absent or "I;16"-family mode, a refusal under any other mode. Every
    // other family refuses variant 4 at the next line.
    if (family == LayoutFamily::Rotate && variant == 4) return absent_or_luma16_family(mode) ? Channels(2) : std::nullopt;
    if (variant > 3) return std::nullopt;
    return digit(cell(row_of(family), variant, mode));
}

Channels shape_layout_channels(LayoutFamily family, std::uint8_t kind, const ModeText& mode) noexcept {
    // Kind 5 stands for every variant from 5 up and is refused here. Kind 4 passes through, where
    // only Rotate answers.
    return kind > 4 ? std::nullopt : layout_channels(family, kind, mode);
}

Channels tone_layout_channels(std::uint8_t variant, const ModeText& mode) noexcept {
    const auto c = layout_channels(LayoutFamily::Byte, variant, mode);
    // Keeps one- and three-band answers only. L8 under "L" gives 1, while LA8 under "LA" (2) and
    // RGBA8 under "RGBA" (4) are refused.
    return c && (*c == 1 || *c == 3) ? c : std::nullopt;
}

std::optional<EnhanceLayout> native_enhance_layout(std::uint8_t variant, const ModeText& mode) noexcept {
    if (variant > 3) return std::nullopt;
    const auto c = digit(cell(ENHANCE_CHANNELS, variant, mode));
    const auto k = digit(cell(ENHANCE_CHANGED, variant, mode));
    // Both rows must give a digit. RGBA8 under "RGBA" yields {4, 3}: three colour bytes change and
    // the alpha byte is copied.
    if (!c || !k) return std::nullopt;
    return EnhanceLayout{*c, *k};
}

std::optional<BilinearLayout> native_affine_bilinear_layout(std::uint8_t variant, const ModeText& mode) noexcept {
    if (variant > 3) return std::nullopt;
    const auto c = digit(cell(BILINEAR_CHANNELS, variant, mode));
    if (!c) return std::nullopt;
    const char a = cell(BILINEAR_ALPHA, variant, mode);
    // The flag character is turned into its index by subtracting '0', so '3' becomes alpha index
    // 3.
    return BilinearLayout{*c, a == 'n' ? std::nullopt : std::optional<std::uint32_t>(a - '0')};
}

std::optional<AlphaLayout> native_fit_layout_for_image(std::uint8_t variant, const ModeText& mode) noexcept {
    if (variant > 3) return std::nullopt;
    return alpha_layout(FIT_CHANNELS, FIT_ALPHA, variant, mode);
}

std::optional<AlphaLayout> native_reduce_layout(std::uint8_t variant, const ModeText& mode) noexcept {
    if (variant > 3) return std::nullopt;
    // Example: RGBA8 under "CMYK" reads '4' from "44--4--" and 'p' from "aa--p--", giving {4,
    // false}.
    return alpha_layout(REDUCE_CHANNELS, REDUCE_ALPHA, variant, mode);
}

Channels logical_byte_channels(std::string_view m) noexcept {
    // Text alone, with no storage: an unknown or differently cased text gives none.
    if (m == "1" || m == "P" || m == "L") return 1;
    if (m == "LA" || m == "PA") return 2;
    if (m == "RGB" || m == "HSV" || m == "YCbCr") return 3;
    if (m == "RGBA" || m == "CMYK" || m == "RGBa" || m == "RGBX") return 4;
    return std::nullopt;
}

Channels native_module_blend_mode_channels(std::string_view m) noexcept {
    // Removes "1", "P" and "PA" before the shared table, so "LA" still answers 2 and "RGBa" 4.
    if (m == "1" || m == "P" || m == "PA") return std::nullopt;
    return logical_byte_channels(m);
}

Channels convert_target_channels(pipeline::ConvertMode t) noexcept {
    using pipeline::ConvertMode;
    // "P", "1" and any other target fall to the default case and give none.
    switch (t) {
        case ConvertMode::L: return 1;
        case ConvertMode::LA: return 2;
        case ConvertMode::RGB:
        case ConvertMode::YCbCr:
        case ConvertMode::HSV: return 3;
        case ConvertMode::RGBA:
        case ConvertMode::CMYK:
        case ConvertMode::I:
        case ConvertMode::F: return 4;
        default: return std::nullopt;
    }
}

bool luma16_convert_layout(std::uint8_t variant, pipeline::ConvertMode target, const ModeText& mode) noexcept {
    // Admits every target whose enumerator value is not above CMYK's, so it depends on the
    // declaration order of ConvertMode. Unlike rotate, an absent mode is refused here.
    return static_cast<std::uint8_t>(target) <= static_cast<std::uint8_t>(pipeline::ConvertMode::CMYK) &&
           variant == 4 && mode && is_luma16_family(*mode);
}

bool native_convert_luma16_supported(const DynamicImage& image, pipeline::ConvertMode target,
                                     const ModeText& mode) noexcept {
    // Adds the non-empty check: a 0-wide or 0-high storage is refused even with a matching layout.
    return luma16_convert_layout(variant_of(image), target, mode) && image.width() != 0 && image.height() != 0;
}

std::uint64_t element_count(const DynamicImage& image) noexcept {
    // Byte length divided by the sample size. For example, a 16-bit grey storage of 100 bytes at 2
    // bytes per sample holds 50 elements.
    return image.as_bytes().size() / image.bytes_per_sample();
}

bool exact_buffer(const DynamicImage& image, std::uint64_t c) noexcept {
    // checked_mul gives none on overflow, which fails the contract. Example: 1000 x 1000 with c =
    // 3 needs a byte length of exactly 3,000,000.
    const auto px = pictor::numeric::checked_mul(std::uint64_t{image.width()}, std::uint64_t{image.height()});
    const auto n = px ? pictor::numeric::checked_mul(*px, c) : std::nullopt;
    return n && *n == image.as_bytes().size();
}

bool extent_32(std::uint64_t width, std::uint64_t height, std::uint64_t c) noexcept {
    const std::uint64_t px = width * height;  // both below 2^32: no overflow
    // The pixel count alone must fit in 32 bits before it is scaled. For example, 65536 x 65536 is
    // 2^32 and is refused here.
    if (px > 0xFFFFFFFFull) return false;
    const auto n = pictor::numeric::checked_mul(px, c);
    // Example: 40000 x 40000 with c = 3 is 4,800,000,000, which is above 32 bits, so the result is
    // false.
    return n && *n <= 0xFFFFFFFFull;
}

bool has_valid_luma16_copy_bytes(const DynamicImage& image, const ModeText& mode) noexcept {
    if (image.tag() != raster::dynamic::DynamicTag::ImageLuma16 || !absent_or_luma16_family(mode)) return false;
    const std::uint64_t px = std::uint64_t{image.width()} * image.height();
    // An element count equal to the pixel count means exactly one 16-bit sample per pixel. Below
    // 2^63 bounds the product accepted here.
    return px < (std::uint64_t{1} << 63) && element_count(image) == px;
}

}  // namespace vellum::compute::pool_simd
