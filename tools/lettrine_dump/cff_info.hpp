// The cff command of lettrine_dump:
//   cff FONT   what the engine reads of a 'CFF ' or 'CFF2' table:
//              "table CFF|CFF2", "glyphs N", for CFF "version TEXT",
//              "notice", "fullname", "family", "weight" (each "-" when
//              absent), "italic 16.16", "underline POS THICKNESS",
//              "fixedpitch 0|1", "seed N", and for CID-keyed fonts
//              "ros REGISTRY ORDERING SUPPLEMENT" and "cids C C ...";
//              then "sid N TEXT" for every string identifier of the table.
#pragma once

#include "face_tables.hpp"

namespace lettrine_dump {

int cff_command(const FaceTables& face);

}  // namespace lettrine_dump
