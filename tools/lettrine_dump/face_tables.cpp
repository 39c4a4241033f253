/*
 * Opens one face of a font file held in memory. open_face resolves the face index to an offset and
 * face count, parses the table directory there and returns a FaceTables that owns the bytes. Its
 * accessors then look tables up in that directory and parse them anew on each call.
 */
#include "face_tables.hpp"

#include "lettrine/tt/os2.hpp"

namespace lettrine_dump {

using namespace lettrine;

std::optional<std::span<const std::uint8_t>> FaceTables::table(std::uint32_t tag) const {
    auto bytes = tt::table_bytes(file, directory, tag);
    if (!bytes) return std::nullopt;
    return *bytes;
}

error::FontResult<tt::maxp::MaxpTable> FaceTables::maxp() const {
    const tt::TableRecord* rec = tt::find_table(directory, tt::make_tag("maxp"));
    // Only the offset is checked, and parsing runs from there to the end of the file; a missing
    // table gives a default MaxpTable, not an error.
    if (rec == nullptr || rec->offset > file.size()) return tt::maxp::MaxpTable{};
    return tt::maxp::parse_maxp(std::span<const std::uint8_t>(file).subspan(rec->offset));
}

tt::cmap::CmapTable FaceTables::cmap() const {
    auto bytes = table(tt::make_tag("cmap"));
    if (!bytes) return {};
    auto parsed = tt::cmap::parse_cmap(*bytes);
    return parsed ? std::move(*parsed) : tt::cmap::CmapTable{};
}

bool FaceTables::wws() const {
    auto bytes = table(tt::make_tag("OS/2"));
    if (!bytes) return false;
    auto os2 = tt::os2::parse_os2(*bytes);
    // Needs both bit 0x100 of fs_selection and a version other than 0xFFFF.
    return os2 && (os2->fs_selection & 0x100) != 0 && os2->version != 0xFFFF;
}

error::FontResult<FaceTables> open_face(std::vector<std::uint8_t> file, std::uint64_t face_index) {
    FaceTables face;
    face.file = std::move(file);
    auto where = tt::resolve_face_index(face.file, face_index);
    if (!where) return std::unexpected(where.error());
    auto directory = tt::parse_table_directory_at(face.file, where->offset);
    if (!directory) return std::unexpected(directory.error());
    face.face_count = where->face_count;
    face.face_index = face_index;
    face.directory = std::move(*directory);
    return face;
}

}  // namespace lettrine_dump
