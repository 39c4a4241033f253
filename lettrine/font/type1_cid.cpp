// The text of a CID-keyed Type 1 font in its hexadecimal form: the
// clear-text values, the CIDSystemInfo strings, the counts, and a check
// that the CIDMap is as long as the counts say. The map itself and the
// glyph data are not decoded: a CID-keyed face has no glyph programs.
#include "lettrine/font/type1_dict.hpp"

#include "lettrine/font/type1_text.hpp"
#include "lettrine/utf8.hpp"

#include <algorithm>
#include <string_view>

namespace lettrine::font {

using error::FontResult;

namespace {

constexpr std::string_view kResourceHeader = "%!PS-Adobe-3.0 Resource-CIDFont";
constexpr std::string_view kStartData = "StartData";

bool is_hex_digit(char c) noexcept {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

}  // namespace

// Checks run in order and the first failure is returned: the "%!" prefix, the full resource
// header, UTF-8, the StartData keyword, the clear-text values shared with plain Type 1 (so
// FontName and FontBBox are required here too), then the CID values and the map length.
FontResult<CidType1Metadata> parse_cid_type1_metadata(std::span<const std::uint8_t> bytes) {
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!text.starts_with("%!")) return error::invalid_truetype_font("missing CID Type 1 dictionary");
    if (!text.starts_with(kResourceHeader)) return error::invalid_truetype_font("CID Type 1 resource header is missing");
    if (!utf8::is_valid(text)) return error::invalid_truetype_font("CID Type 1 dictionary is not UTF-8");
    // The first occurrence of the keyword anywhere in the text is taken, whatever comes before it.
    const std::size_t start_data = text.find(kStartData);
    if (start_data == std::string_view::npos) return error::invalid_truetype_font("CID Type 1 StartData is missing");

    CidType1Metadata out;
    auto meta = parse_type1_metadata(bytes);
    if (!meta) return std::unexpected(meta.error());
    out.metadata = std::move(*meta);
    auto registry = type1_string_value(text, "Registry");
    if (!registry) return error::invalid_truetype_font("CID Type 1 Registry is missing");
    auto ordering = type1_string_value(text, "Ordering");
    if (!ordering) return error::invalid_truetype_font("CID Type 1 Ordering is missing");
    out.cid.registry = std::move(*registry);
    out.cid.ordering = std::move(*ordering);
    out.cid.supplement = type1_i32_value(text, "Supplement").value_or(0);
    const auto cid_count = type1_i32_value(text, "CIDCount");
    // The range keeps the count within the 16-bit field it is cast to; a missing or unreadable
    // entry fails the same way.
    if (!cid_count || *cid_count < 1 || *cid_count > 65535) return error::invalid_truetype_font("CID Type 1 CIDCount is invalid");
    out.cid.cid_count = static_cast<std::uint16_t>(*cid_count);
    const auto fd_bytes = type1_i32_value(text, "FDBytes");
    if (!fd_bytes || *fd_bytes < 0 || *fd_bytes > 4) return error::invalid_truetype_font("CID Type 1 FDBytes is invalid");
    const auto gd_bytes = type1_i32_value(text, "GDBytes");
    // FDBytes may be 0, but GDBytes needs at least one byte, so every CID takes at least one byte
    // of the map.
    if (!gd_bytes || *gd_bytes < 1 || *gd_bytes > 4) return error::invalid_truetype_font("CID Type 1 GDBytes is invalid");

    // The data follows the keyword and one separator.
    const std::size_t data = start_data + kStartData.size() + 1;
    // The separator byte is skipped without being looked at; a text that ends at or before it
    // fails.
    if (data >= text.size()) return error::invalid_truetype_font("CID Type 1 StartData offset is invalid");
    std::string_view section = text.substr(data);
    // Only the text before the first '>' is counted, or all of it when there is none; white space
    // and other non-hex characters in it are not counted.
    section = section.substr(0, section.find('>'));
    const auto digits = static_cast<std::size_t>(std::count_if(section.begin(), section.end(), is_hex_digit));
    // Each CID takes FDBytes + GDBytes bytes, two hex digits each: CIDCount 100, FDBytes 1 and
    // GDBytes 2 need 300 bytes, so at least 600 digits. An odd last digit is dropped by the
    // halving.
    const std::size_t needed = std::size_t{out.cid.cid_count} * static_cast<std::size_t>(*fd_bytes + *gd_bytes);
    if (digits / 2 < needed) return error::invalid_truetype_font("CID Type 1 CIDMap is truncated");
    return out;
}

}  // namespace lettrine::font
