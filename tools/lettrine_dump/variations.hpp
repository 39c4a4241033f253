// The variation commands of lettrine_dump:
//   fvar FONT      "axis TAG min default max flags nameid" (16.16 values),
//                  "instance I subfamily psid coords...", "avar AXIS
//                  from:to ...", "psname I NAME" per named instance
//   vary FONT (--coords V,V,... | --instance I)
//                  "design ...", "norm2.14 ...", "norm16.16 ...", then one
//                  line per glyph: "GID KIND HVAR PHANTOM x y x y ..."
//                  with KIND s(imple), c(omposite) or e(mpty), HVAR the hmtx
//                  advance plus the HVAR delta ("-" without HVAR), PHANTOM
//                  the 16.16 advance from the varied phantom points, and the
//                  varied points (or component offsets) in 16.16; then
//                  "mvar TAG DELTA" per MVAR record.
#pragma once

#include "face_tables.hpp"
#include "outline.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace lettrine_dump {

int fvar_command(const FaceTables& face);
int vary_command(const FaceTables& face, const std::optional<std::string>& coords,
                 std::optional<std::uint32_t> instance);

}  // namespace lettrine_dump
