/*
 * Moves a face in its design space and takes a snapshot of its active size. An SFNT face is
 * rebuilt from its own file bytes at the same load mode and char size, and the rebuilt Font
 * replaces the old one only after its build and its deferred variation error both pass. A Type 1
 * face recomputes its blend in place instead. Every successful move empties the render cache,
 * whose Fonts were derived before the move.
 */
#include "lettrine/api/face.hpp"

#include "lettrine/font/var_coords.hpp"

#include <algorithm>

namespace lettrine::api {

error::FontResult<void> Face::set_var_design_coordinates(std::span<const std::int32_t> coords) {
    if (font_.kind == font::FaceKind::Type1 || font_.kind == font::FaceKind::CidType1) {
        // A Type 1 face is not rebuilt: a multiple-master face recomputes its
        // blend (whole design units), any other refuses.
        std::vector<std::int64_t> values;
        values.reserve(coords.size());
        // The arithmetic shift keeps the whole design units of a 16.16 value and rounds toward
        // minus infinity: 0x00C80000 (200.0) gives 200, and -0x8000 (-0.5) gives -1.
        for (std::int32_t c : coords) values.push_back(c >> 16);
        if (auto ok = font_.set_type1_mm_design_coordinates_long(values, !coords.empty()); !ok) return ok;
        render_fonts_->clear();
        return {};
    }
    const tables::FontData& old = font_.data();
    const std::vector<std::int32_t> given(coords.begin(), coords.end());
    bool non_default = false;
    // The given coordinates go through fvar and then avar to normalised values. Only an axis that
    // normalises to something other than 0 marks the instance as non-default, and an empty list
    // leaves it default.
    if (!given.empty()) {
        const tt::fvar::FvarTable* fvar = old.fvar ? &*old.fvar : nullptr;
        const auto design = font::design_variation_coords_for_design_coords(fvar, given);
        const auto norm =
            font::normalized_variation_coords_for_design_coords(fvar, old.avar ? &*old.avar : nullptr, design);
        non_default = std::any_of(norm.begin(), norm.end(), [](std::int16_t v) { return v != 0; });
    }
    auto rebuilt = font::Font::truetype_face_with_load_mode_and_design_coords(
        old.file, old.face_word & 0xFFFF, font_.load_mode, &given, non_default, font_.char_size);
    // The face is not touched until both the rebuild and its set-aside variation error have been
    // checked, so on any failure the face keeps its current Font.
    if (!rebuilt) return std::unexpected(rebuilt.error());
    if (rebuilt->data().deferred_error) return std::unexpected(*rebuilt->data().deferred_error);
    rebuilt->take_place_of(font_);
    font_ = std::move(*rebuilt);
    // The cached Fonts were derived from the Font before the move, so they are dropped.
    render_fonts_->clear();
    return {};
}

ActiveSizeState Face::active_size_state() const {
    return ActiveSizeState{font_.autohint_globals, font_.bytecode_contexts, font_.char_size, font_.size_metrics};
}

}  // namespace lettrine::api
