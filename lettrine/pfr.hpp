// Portable Font Resource files: the face-level data of one physical font
// (bounding box, resolutions, per-character codes and advances, kerning
// pairs). Glyph program strings are not read.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace lettrine::pfr {

struct KerningPair {
    std::int32_t adjustment = 0;
    std::uint16_t left_code = 0;
    std::uint16_t right_code = 0;
    friend bool operator==(const KerningPair&, const KerningPair&) = default;
};

struct PfrFont {
    std::vector<std::int32_t> advances;     // per character, in character order
    std::vector<std::uint16_t> char_codes;  // the same order
    std::vector<KerningPair> kerning_pairs;  // file order
    std::int32_t bbox[4] = {0, 0, 0, 0};     // xMin, yMin, xMax, yMax
    std::uint16_t outline_resolution = 0;
    std::uint16_t metrics_resolution = 0;
    bool proportional = false;
    bool vertical = false;

    // The physical font record's bytes; a failure is one fixed message.
    static std::expected<PfrFont, std::string> parse_physical(std::span<const std::uint8_t> record);
};

// The physical font of logical font `face_index` of a whole PFR file.
std::expected<PfrFont, std::string> parse_pfr(std::span<const std::uint8_t> file, std::uint64_t face_index);

}  // namespace lettrine::pfr
