/*
 * Prints what the engine parses from a face's CFF2 or 'CFF ' table, one fact per line, preferring
 * CFF2, which yields only a glyph count. For 'CFF ' it prints the Top DICT facts, the CID data
 * when the font is CID-keyed, and then walks the header's INDEX chain to list every string
 * identifier. Any parse failure goes to fail and ends the command.
 */
#include "cff_info.hpp"

#include "lettrine/tt/cff.hpp"
#include "tools/lettrine_dump/print.hpp"

#include <cstdio>
#include <string>

namespace lettrine_dump {

using namespace lettrine;

namespace {

// Absent optional strings print as "-" so every line keeps its field count.
std::string text(const std::optional<std::string>& s) { return s ? *s : std::string("-"); }

}  // namespace

int cff_command(const FaceTables& face) {
    if (auto bytes = face.table(tt::make_tag("CFF2"))) {
        auto t = tt::cff::parse_cff2(*bytes);
        if (!t) return fail(t.error());
        out("table CFF2");
        out("glyphs " + std::to_string(t->charstrings.size()));
        return 0;
    }
    auto bytes = face.table(tt::make_tag("CFF "));
    if (!bytes) return fail(error::FontError(error::FontError::Kind::InvalidTrueTypeFont, "CFF table missing"));
    auto t = tt::cff::parse_cff(*bytes);
    if (!t) return fail(t.error());
    const auto& info = t->font_info;
    out("table CFF");
    out("glyphs " + std::to_string(t->charstrings.size()));
    out("version " + text(info.version));
    out("notice " + text(info.notice));
    out("fullname " + text(info.full_name));
    out("family " + text(info.family_name));
    out("weight " + text(info.weight));
    out("italic " + std::to_string(info.italic_angle));
    out("underline " + std::to_string(info.underline_position) + " " + std::to_string(info.underline_thickness));
    out(std::string("fixedpitch ") + (info.is_fixed_pitch ? "1" : "0"));
    out("seed " + std::to_string(t->initial_random_seed));
    if (t->cid) {
        out("ros " + text(t->cid->registry) + " " + text(t->cid->ordering) + " " + std::to_string(t->cid->supplement));
        std::string cids = "cids";
        for (auto c : t->cid->glyph_to_cid) {
            cids += ' ';
            cids += std::to_string(c);
        }
        out(cids);
    }
    // Every string identifier as the engine resolves it: the standard
    // strings, then the table's String INDEX.
    auto names = tt::cff::read_index(*bytes, (*bytes)[2]);
    // A failed read is carried forward as the same error, so the one check below covers all three
    // reads.
    auto tops = names ? tt::cff::read_index(*bytes, names->next) : decltype(names)(std::unexpected(names.error()));
    auto strings = tops ? tt::cff::read_index(*bytes, tops->next) : decltype(tops)(std::unexpected(tops.error()));
    if (!strings) return fail(strings.error());
    std::string text_lines;
    // Identifiers below 391 name the standard strings and the rest index the String INDEX, e.g.
    // four entries give sids 0 to 394.
    for (std::uint32_t sid = 0; sid < 391 + strings->entries.size(); ++sid) {
        text_lines += "sid " + std::to_string(sid) + " " + text(tt::cff::sid_string(sid, strings->entries)) + "\n";
    }
    std::fwrite(text_lines.data(), 1, text_lines.size(), stdout);
    return 0;
}

}  // namespace lettrine_dump
