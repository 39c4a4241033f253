// The 'CFF ' and 'CFF2' tables of OpenType fonts with PostScript outlines,
// read narrowly: the INDEX structures, the first Top DICT, the charstrings
// and global subroutines (copied out), the CID charset as a glyph-to-CID
// map and the Private DICT's initialRandomSeed. Glyphs are drawn by the
// Type 2 charstring decoder (cff_charstring.cpp) from what is kept here.
#pragma once

#include "lettrine/error.hpp"
#include "lettrine/font/type1_font_info.hpp"
#include "lettrine/tt/glyf.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace lettrine::tt::cff {

// A failure of the given kind, as the table and charstring readers return it.
inline std::unexpected<error::FontError> fail(error::FontError::Kind kind, std::string message) {
    return std::unexpected(error::FontError(kind, std::move(message)));
}

// The entries of one INDEX (byte ranges of the table) and the position just
// after it.
struct IndexEntries {
    std::vector<std::span<const std::uint8_t>> entries;
    std::uint64_t next = 0;
};

error::FontResult<IndexEntries> read_index(std::span<const std::uint8_t> table, std::uint64_t position);
error::FontResult<IndexEntries> read_cff2_index(std::span<const std::uint8_t> table, std::uint64_t position);

// Three structural errors of a CFF2 Global Subr INDEX mean the table is not
// one this reader knows.
error::FontError map_cff2_global_index_error(error::FontError e);

struct DictNumber {
    std::int32_t integer = 0;
    std::int32_t fixed = 0;  // 16.16
    std::uint64_t next = 0;
};

error::FontResult<DictNumber> read_dict_number(std::span<const std::uint8_t> dict, std::uint64_t position);

struct CffCidInfo {
    std::vector<std::uint16_t> glyph_to_cid;
    std::optional<std::string> registry;
    std::optional<std::string> ordering;
    std::int32_t supplement = 0;
    friend bool operator==(const CffCidInfo&, const CffCidInfo&) = default;
};

struct TopDict {
    std::optional<std::uint32_t> charstrings_offset;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> private_dict;  // (size, offset)
    std::optional<std::uint32_t> charset_offset;
    bool ros = false;
    std::int32_t supplement = 0;
    std::optional<std::uint16_t> version, notice, full_name, family_name, weight, registry, ordering;
    std::int32_t italic_angle = 0;
    std::int16_t underline_position = -100;
    std::uint16_t underline_thickness = 50;
    bool has_content = false;
    bool is_fixed_pitch = false;

    font::Type1FontInfo font_info(std::span<const std::span<const std::uint8_t>> strings) const;
    error::FontResult<std::optional<CffCidInfo>> cid_info(std::span<const std::uint8_t> table,
                                                          std::span<const std::span<const std::uint8_t>> strings,
                                                          std::size_t glyph_count) const;
};

// With `cff2`, byte 24 is the vstore operator (ignored like other
// operators this reader does not use) rather than the start of a number:
// nearly every CFF2 table has one, and reading it as a number would refuse
// them all.
error::FontResult<TopDict> parse_top_dict(std::span<const std::uint8_t> dict, bool cff2 = false);

error::FontResult<std::uint32_t> parse_cff_private_random_seed(std::span<const std::uint8_t> table,
                                                               const TopDict& top);

// The text of a string identifier: a standard string, or an entry of the
// String INDEX that is valid UTF-8; nothing for 65535 or a missing entry.
std::optional<std::string> sid_string(std::uint32_t sid, std::span<const std::span<const std::uint8_t>> strings);

// The random state the Type 2 `random` operator advances; it carries over
// from one glyph to the next.
struct RandomState {
    std::uint32_t value = 0;
};

struct CffTable {
    std::vector<std::vector<std::uint8_t>> charstrings;
    std::vector<std::vector<std::uint8_t>> global_subrs;
    font::Type1FontInfo font_info;
    std::optional<CffCidInfo> cid;
    std::uint32_t initial_random_seed = 0;
    // Shared so that copies of a table advance one state, as loads through
    // any handle of the face do.
    std::shared_ptr<RandomState> random = std::make_shared<RandomState>();

    error::FontResult<glyf::GlyphOutline> load_glyph(std::uint16_t glyph) const;
};

struct Cff2Table {
    std::vector<std::vector<std::uint8_t>> charstrings;
    std::shared_ptr<RandomState> random = std::make_shared<RandomState>();

    error::FontResult<glyf::GlyphOutline> load_glyph(std::uint16_t glyph) const;
};

error::FontResult<CffTable> parse_cff(std::span<const std::uint8_t> table);
error::FontResult<Cff2Table> parse_cff2(std::span<const std::uint8_t> table);

// Operators a charstring may run per glyph, subroutines included: a few
// bytes of subroutines calling each other ten deep would otherwise run
// for billions of steps.
inline constexpr std::uint32_t kCharstringOperatorBudget = 1'000'000;

// One Type 2 charstring turned into an outline in font units (cubic, with
// 16.16 positions); a decoder is made fresh for each glyph.
class Type2Decoder {
public:
    Type2Decoder(std::span<const std::uint8_t> charstring, std::span<const std::vector<std::uint8_t>> global_subrs,
                 RandomState& random);
    error::FontResult<glyf::GlyphOutline> decode();

private:
    // An operand: an integer or a 16.16 number.
    struct Operand {
        std::int32_t value = 0;
        bool is_fixed = false;
        std::int32_t fixed() const noexcept {
            return is_fixed ? value : static_cast<std::int32_t>(static_cast<std::uint32_t>(value) << 16);
        }
    };
    struct Frame {
        std::span<const std::uint8_t> bytes;
        std::size_t position;
    };

    error::FontResult<void> append(std::int32_t x, std::int32_t y, std::uint8_t tag);
    error::FontResult<void> open_if_needed();
    error::FontResult<void> line_to(std::int32_t dx, std::int32_t dy);
    error::FontResult<void> curve_to(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by, std::int32_t cx,
                              std::int32_t cy);
    error::FontResult<void> close_contour();
    error::FontResult<void> hv_line(bool horizontal);
    error::FontResult<void> alternating_curve(bool horizontal);
    error::FontResult<void> moveto(std::size_t wanted, const char* message, int kind);
    error::FontResult<bool> escaped(std::uint8_t op);
    glyf::GlyphOutline finish() const;

    std::span<const std::uint8_t> bytes_;
    std::size_t pos_ = 0;
    std::span<const std::vector<std::uint8_t>> gsubrs_;
    RandomState& random_;
    std::vector<Frame> calls_;
    std::vector<Operand> stack_;
    std::vector<std::pair<std::int32_t, std::int32_t>> fixed_;
    std::vector<std::uint8_t> tags_;
    std::vector<std::uint16_t> ends_;
    std::int32_t x_ = 0;
    std::int32_t y_ = 0;
    std::size_t first_ = 0;
    bool open_ = false;
    bool width_set_ = false;
};

}  // namespace lettrine::tt::cff
