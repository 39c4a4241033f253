#include "lettrine/ffi/handles/face_ops.hpp"

#include "lettrine/ffi/convert.hpp"
#include "lettrine/ffi/error_codes.hpp"
#include "lettrine/font.hpp"
#include "lettrine/tt/kern.hpp"

#include <algorithm>
#include <limits>

namespace lettrine::ffi::handles {

const std::array<std::string_view, 19> kDefaultModuleNames{
    "autofitter", "truetype", "type1",    "cff",    "t1cid",  "pfr",     "type42", "winfonts", "pcf", "bdf",
    "psaux",      "psnames",  "pshinter", "sfnt",   "smooth", "raster1", "sdf",    "bsdf",     "ot-svg"};

namespace {

// A fixed seed, so that fonts drawing with the charstring `random`
// operator render the same on every run and every machine.
constexpr std::uint32_t kCffRandomSeed = 123456789;

bool has_module(const LT_Library& library, std::string_view name) {
    if (std::find(library.default_modules.begin(), library.default_modules.end(), name) !=
        library.default_modules.end()) {
        return true;
    }
    return std::any_of(library.added_modules.begin(), library.added_modules.end(),
                       [&](const std::optional<std::string>& m) { return m && *m == name; });
}

std::int32_t size_request_code(int outcome) {
    switch (outcome) {
    case font::kSizeApplied:
        return LT_Err_Ok;
    case font::kSizeZeroReference:
        return LT_Err_Divide_By_Zero;
    case font::kSizeInvalid:
        return LT_Err_Invalid_Pixel_Size;
    case font::kSizeZeroPpem:
        return LT_Err_Invalid_PPem;
    default:
        return LT_Err_Unimplemented_Feature;
    }
}

// v * scale / 65536, rounding halves away from zero; wide enough for any
// 64-bit scale, saturating a result beyond 64 bits.
std::int64_t scale_kerning(std::int64_t v, std::int64_t scale) {
    const __int128 p = static_cast<__int128>(v) * scale;
    const __int128 r = (p + (p < 0 ? -1 : 0) + 0x8000) >> 16;
    return static_cast<std::int64_t>(std::clamp<__int128>(r, std::numeric_limits<std::int64_t>::min(),
                                                          std::numeric_limits<std::int64_t>::max()));
}

// The value of (left, right) in overrides sorted by left, then right.
std::int32_t override_value(const std::vector<KerningOverride>& table, std::uint32_t left, std::uint32_t right) {
    const auto it = std::lower_bound(table.begin(), table.end(), std::pair{left, right},
                                     [](const KerningOverride& k, const std::pair<std::uint32_t, std::uint32_t>& p) {
                                         return std::pair{k.left, k.right} < p;
                                     });
    return it != table.end() && it->left == left && it->right == right ? it->value : 0;
}

}  // namespace

std::expected<LT_Face, std::int32_t> LT_Open_Memory_Face(const LT_Library& library, std::span<const std::uint8_t> data,
                                                         std::int64_t face_index) {
    const bool otvalid = has_module(library, "otvalid");
    const bool gxvalid = has_module(library, "gxvalid");
    auto font = font::Font::memory_face(data, static_cast<std::uint64_t>(face_index & 0x7FFFFFFF), 0.0f);
    if (!font) return std::unexpected(convert::error_to_lt(std::move(font.error())));
    api::Face face(std::move(*font));
    // The random state is shared by the face's copies, so this seeds every
    // glyph load of this face.
    if (const auto& cff = face.font().data().cff) cff->random->value = kCffRandomSeed;
    face.font().reset_size_to_undefined();
    LT_Face record = face_to_ffi(std::move(face), false, library.value);
    record.stream.base = data.data();
    record.stream.size = data.size();
    record.otvalid_present = otvalid;
    record.gxvalid_present = gxvalid;
    return record;
}

std::int32_t LT_Select_Charmap(LT_Face& face, std::uint32_t encoding) {
    font::Font& font = face.face_state->font();
    // A Type 1 face's list is made up (its glyphs are found by name), so
    // the count comes from the face's list rather than from a cmap.
    const std::size_t count = font.charmaps().size();
    std::size_t index = 0;
    if (encoding == LT_ENCODING_UNICODE) {
        if (font.kind != font::FaceKind::Type1) {
            const auto found = font::default_unicode_charmap_index(font.data().cmap.entries);
            if (!found) return LT_Err_Invalid_CharMap_Handle;
            index = *found;
        }
    } else {
        const auto it = std::find_if(face.charmaps.begin(), face.charmaps.end(),
                                     [&](const LT_CharMapRec& c) { return c.encoding == encoding; });
        if (it == face.charmaps.end()) return LT_Err_Invalid_Argument;
        index = static_cast<std::size_t>(it - face.charmaps.begin());
        if (index >= count) return LT_Err_Invalid_Argument;
    }
    font.charmap_index = static_cast<std::ptrdiff_t>(index);
    face.face_state->render_fonts().clear();
    face.charmap = charmap_record_index(font.charmap_index, count);
    return LT_Err_Ok;
}

std::int32_t LT_Set_Char_Size(LT_Face& face, std::int64_t char_size) {
    if (face.sizes->active_record() == nullptr) return LT_Err_Invalid_Size_Handle;
    if (char_size < 0) return LT_Err_Invalid_Argument;
    font::SizeRequest request;
    request.width = request.height = char_size;
    const std::int32_t code = size_request_code(face.face_state->font().request_size(request));
    if (code != LT_Err_Ok) return code;
    face.face_state->render_fonts().clear();
    sync_active_size_state(face);
    return LT_Err_Ok;
}

std::uint32_t LT_Glyph_Index_For_Char(const LT_Face& face, std::uint32_t char_code) {
    const font::Font& font = face.face_state->font();
    // A Type 1 face's charmap 0 is the map of its glyph names, which
    // answers as the search by name does; its platform-7 charmap has no
    // subtable and maps nothing.
    const tables::FontData& fd = font.data();
    const std::ptrdiff_t selected = font.charmap_index;
    if (selected < 0 || static_cast<std::size_t>(selected) >= fd.cmap.entries.size()) return 0;
    const std::uint32_t glyph = fd.cmap.lookup(fd.cmap.entries[static_cast<std::size_t>(selected)], char_code);
    return (glyph & 0xFFFF) < fd.maxp.num_glyphs ? glyph : 0;
}

std::int64_t LT_Pair_Kerning(const LT_Face& face, std::uint32_t left, std::uint32_t right) {
    std::int64_t v = 0, x_scale = 0;
    std::uint32_t x_ppem = 0;
    if (const auto& overrides = *face.kerning_overrides) {
        v = override_value(*overrides, left, right);
        x_scale = face.size_metrics.x_scale;
        x_ppem = face.size_metrics.x_ppem;
    } else {
        const font::Font& font = face.face_state->font();
        const auto& pairs = font.data().kern_pairs;
        if (left >= 0x10000 || !pairs || pairs->empty()) return 0;
        if (right < 0x10000) {
            v = tt::kern::kern_value(*pairs, static_cast<std::uint16_t>(left), static_cast<std::uint16_t>(right));
        }
        x_scale = font.size_metrics.x_scale;
        x_ppem = font.size_metrics.x_ppem;
    }
    v = scale_kerning(v, x_scale);
    if (x_ppem < 25) {
        // Small sizes kern less: the full value would swallow whole pixels.
        const std::uint64_t m = v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        const auto shrunk = static_cast<std::int64_t>((static_cast<unsigned __int128>(m) * x_ppem + 12) / 25);
        v = v < 0 ? -shrunk : shrunk;
    }
    return v;
}

void LT_Palette_Set_Foreground_Color(LT_Face& face, LT_Color color) {
    if (face.face_state->font().kind != font::FaceKind::Sfnt) return;
    *face.palette_foreground_color = color;
    *face.palette_foreground_set = true;
}

}  // namespace lettrine::ffi::handles
