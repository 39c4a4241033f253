// The Type 1, CID-keyed Type 1 and Type 42 readers on hostile bytes. The
// first byte picks the form (mod 4):
//   0: the rest is a font file, opened through the format probe;
//   1: a PFB file made here: the next 16-bit number splits the rest into a
//      clear-text segment and a private part, which is enciphered with the
//      eexec cipher (so the fuzzer edits the deciphered text directly);
//   2: the rest is dictionary text: clear-text values, multiple-master
//      description, encoding, Private values, Subrs and CharStrings (lenIV
//      from the next byte), the CID header and the Type 42 strings;
//   3: the rest is one charstring, run with up to 16 subroutines cut from
//      it: subroutine i is what follows its (i+1)-th byte 11 (return).
// An opened Type 1 face runs its first glyph programs, loads and renders
// its first glyphs in several load modes and moves its blend.
// Nothing may crash, hang or read out of bounds; a glyph program's contour
// ends must index its points in order.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "fuzz_input.hpp"
#include "lettrine/api/face.hpp"
#include "lettrine/font/font_face.hpp"
#include "lettrine/font/readers.hpp"
#include "lettrine/font/type1_charstring.hpp"
#include "lettrine/font/type1_dict.hpp"

namespace {

using namespace lettrine;

void check(const font::Type1GlyphOutline& o) {
    if (o.tags.size() != o.points.size()) fuzz_input::fail();
    std::size_t previous = 0;
    for (std::size_t i = 0; i < o.contour_ends.size(); ++i) {
        const std::size_t end = o.contour_ends[i];
        if (end >= o.points.size() || end >= font::kMaxType1ContourPoints || (i > 0 && end <= previous)) {
            fuzz_input::fail();
        }
        previous = end;
    }
    const auto hinted = font::type1_hinter_outline(o);
    if (hinted.end_points.size() != hinted.contour_count || hinted.points.size() != o.points.size()) fuzz_input::fail();
}

// A loaded outline lies within the box the slot reports for it.
void check_box(const api::GlyphSlot& slot) {
    const font::OutlineBox& b = slot.control_box;
    for (const auto& p : slot.outline->points) {
        if (p.x < b.x_min || p.x > b.x_max || p.y < b.y_min || p.y > b.y_max) fuzz_input::fail();
    }
}

void exercise(font::Font& opened, std::uint32_t move) {
    (void)opened.face_info();
    (void)opened.font_format();
    (void)opened.charmaps();
    if (opened.type1 && opened.kind == font::FaceKind::Type1) {
        const std::size_t glyphs = std::min<std::size_t>(opened.type1->glyph_programs.size(), 64);
        if (glyphs != opened.data().maxp.num_glyphs && opened.data().maxp.num_glyphs < 64) fuzz_input::fail();
        for (std::size_t g = 0; g < glyphs; ++g) {
            if (auto o = opened.type1_glyph_program(static_cast<std::uint16_t>(g))) check(*o);
        }
    }
    if (opened.kind == font::FaceKind::Type1 || opened.kind == font::FaceKind::CidType1) {
        namespace lf = font::load_flag;
        const std::uint32_t glyphs = std::min<std::uint32_t>(opened.data().maxp.num_glyphs, 8);
        for (const std::uint32_t mode : {0u, lf::kNoHinting, lf::kForceAutohint | lf::kTargetMono,
                                         lf::kForceAutohint | lf::kTargetLcd | lf::kVerticalLayout, lf::kNoScale}) {
            for (std::uint32_t g = 0; g < glyphs; ++g) {
                api::GlyphTransform none;
                auto slot = api::Face::load_glyph_from_font(opened, g, font::CoreLoadFlags{mode | lf::kRender}, none);
                if (slot && slot->outline) check_box(*slot);
            }
        }
    }
    if (opened.kind == font::FaceKind::Type42) {
        const std::uint32_t glyphs = std::min<std::uint32_t>(opened.data().maxp.num_glyphs, 16);
        for (std::uint32_t g = 0; g < glyphs; ++g) (void)opened.data().load_glyph_outline(static_cast<std::uint16_t>(g));
    }
    api::Face face(std::move(opened));
    const auto coordinate = static_cast<std::int32_t>(move);
    (void)face.set_var_design_coordinates(std::vector<std::int32_t>{coordinate, -coordinate / 2});
    if (face.font().type1 && face.font().type1->multiple_master &&
        face.font().type1_mm_weights.size() != face.font().type1->multiple_master->weight_vector.size()) {
        fuzz_input::fail();
    }
    (void)face.set_var_design_coordinates({});
}

void open(std::span<const std::uint8_t> file, std::uint32_t move) {
    auto opened = font::Font::memory_face(file, 0, 12);
    if (opened) exercise(*opened, move);
}

std::vector<std::uint8_t> segment(std::uint8_t type, std::span<const std::uint8_t> body) {
    std::vector<std::uint8_t> out{0x80, type};
    const auto n = static_cast<std::uint32_t>(body.size());
    out.insert(out.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                           static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// The inverse of the eexec cipher, so the input is the deciphered text.
std::vector<std::uint8_t> encipher(std::span<const std::uint8_t> plain) {
    std::vector<std::uint8_t> out;
    std::uint32_t r = font::kEexecKey;
    for (std::uint8_t p : plain) {
        const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
        out.push_back(c);
        r = ((c + r) * 52845u + 22719u) & 0xFFFF;
    }
    return out;
}

void dictionary_text(std::span<const std::uint8_t> bytes, std::int32_t len_iv) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (auto meta = font::parse_type1_metadata(bytes)) (void)font::type1_font_info_from_metadata(*meta);
    (void)font::parse_type1_multiple_master(text);
    (void)font::parse_type1_encoding(text);
    (void)font::parse_type1_private(text);
    const auto subrs = font::parse_type1_subrs(bytes, len_iv);
    for (std::size_t i = 1; i < subrs.size(); ++i) {
        if (subrs[i].index <= subrs[i - 1].index) fuzz_input::fail();
    }
    if (auto programs = font::parse_type1_charstrings(bytes, len_iv)) {
        for (std::size_t g = 0; g < std::min<std::size_t>(programs->size(), 64); ++g) {
            if (auto o = font::run_type1_charstring((*programs)[g].charstring, subrs)) check(*o);
        }
    }
    (void)font::parse_cid_type1_metadata(bytes);
    (void)font::type42_sfnt_data(bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz_input::Reader params{std::span<const std::uint8_t>(data, size)};
    const std::uint8_t form = params.u8() & 3;
    if (form == 0) {
        open(params.in, 0x01F40000);
        return 0;
    }
    if (form == 1) {
        const std::uint16_t wanted = params.u16();
        const std::uint32_t move = params.u32();
        const std::size_t split = std::min<std::size_t>(wanted, params.in.size());
        const auto clear = params.in.first(split);
        std::vector<std::uint8_t> plain{0, 0, 0, 0};
        plain.insert(plain.end(), params.in.begin() + static_cast<std::ptrdiff_t>(split), params.in.end());
        std::vector<std::uint8_t> file = segment(1, clear);
        const auto binary = segment(2, encipher(plain));
        file.insert(file.end(), binary.begin(), binary.end());
        open(file, move);
        return 0;
    }
    if (form == 2) {
        const auto len_iv = static_cast<std::int8_t>(params.u8());
        dictionary_text(params.in, len_iv);
        return 0;
    }
    std::vector<font::Type1Subr> subrs;
    for (std::size_t at = 0; at < params.in.size() && subrs.size() < 16; ++at) {
        if (params.in[at] != 11) continue;
        subrs.push_back({static_cast<std::uint32_t>(subrs.size()),
                         {params.in.begin() + static_cast<std::ptrdiff_t>(at) + 1, params.in.end()}});
    }
    if (auto o = font::run_type1_charstring(params.in, subrs)) check(*o);
    return 0;
}
