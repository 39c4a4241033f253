// The 'name' table: a face's strings. Records keep their raw bytes; the
// strings this module produces are plain printable ASCII, with "?" for
// anything it cannot represent.
#pragma once

#include "lettrine/error.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace lettrine::tt::name {

// A record's string is a view into the table's one stored copy: a hostile
// table may point 65,535 records at one 64 KB string, which as separate
// copies would take 4 GB.
struct NameRecord {
    std::shared_ptr<const std::vector<std::uint8_t>> storage;
    std::uint32_t start = 0;
    std::uint16_t length = 0;  // never 0 for a record of a parsed table
    std::uint16_t platform_id = 0;
    std::uint16_t encoding_id = 0;
    std::uint16_t language_id = 0;
    std::uint16_t name_id = 0;

    std::span<const std::uint8_t> bytes() const noexcept {
        return storage ? std::span<const std::uint8_t>(*storage).subspan(start, length)
                       : std::span<const std::uint8_t>();
    }
    // A record holding its own copy of `bytes` (for callers that build records).
    static NameRecord make(std::span<const std::uint8_t> bytes, std::uint16_t platform_id, std::uint16_t encoding_id,
                           std::uint16_t language_id, std::uint16_t name_id);
};

struct NameTable {
    std::string family_name;     // chain 21, 16, 1; "Unknown" when none
    std::string subfamily_name;  // chain 22, 17, 2; "Regular" when none
    std::vector<NameRecord> records;
    // The table's bytes, shared with the records; language_tags view into it.
    std::shared_ptr<const std::vector<std::uint8_t>> storage;
    std::vector<std::span<const std::uint8_t>> language_tags;  // format 1; an unusable tag is empty
    std::optional<std::string> postscript_name;
    std::uint16_t format = 0;
};

error::FontResult<NameTable> parse_name(std::span<const std::uint8_t> table);

// The string of the preferred record with `name_id`: an English Windows
// record, else a Windows record when there is no Macintosh one, else the
// Macintosh record, else a Unicode record.
std::optional<std::string> name_string_from_records(std::span<const NameRecord> records, std::uint16_t name_id);

// Big-endian 16-bit units up to the first 0 unit; 0x20..0x7F kept, others "?".
std::string decode_utf16be_bytes(std::span<const std::uint8_t> bytes);

// The family and style chains: with `wws` 16, 1 and 17, 2; without 21, 16, 1
// and 22, 17, 2.
std::optional<std::string> selected_family_name_from_records(std::span<const NameRecord> records, bool wws);
std::optional<std::string> selected_subfamily_name_from_records(std::span<const NameRecord> records, bool wws);
std::string family_name(std::span<const NameRecord> records, bool wws);
std::string subfamily_name(std::span<const NameRecord> records, bool wws);

}  // namespace lettrine::tt::name
