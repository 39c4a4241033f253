// The tables of one face of a font file, read the way a face is opened:
// the face's directory, then each table by the first record with its tag.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/tt.hpp"
#include "lettrine/tt/cmap.hpp"
#include "lettrine/tt/maxp.hpp"
#include "lettrine/tt/name.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace lettrine_dump {

struct FaceTables {
    std::vector<std::uint8_t> file;
    std::uint64_t face_count = 0;
    std::uint64_t face_index = 0;
    std::vector<lettrine::tt::TableRecord> directory;

    // The bytes of a table, or nothing when it is absent or runs past the file.
    std::optional<std::span<const std::uint8_t>> table(std::uint32_t tag) const;
    // 'maxp' from its offset to the end of the file.
    lettrine::error::FontResult<lettrine::tt::maxp::MaxpTable> maxp() const;
    // An empty table when 'cmap' is missing or fails to read.
    lettrine::tt::cmap::CmapTable cmap() const;
    // Whether the face's OS/2 table asks for the WWS name chain.
    bool wws() const;
};

lettrine::error::FontResult<FaceTables> open_face(std::vector<std::uint8_t> file, std::uint64_t face_index);

}  // namespace lettrine_dump
