/*
 * Parses the text outline format line by line into an OutlineText, dropping everything after '#'
 * and skipping blank lines. The mode, flags, limit, contour and raw statements take effect as they
 * are read. The box, placement, ends, count and modes lines are kept as text and replayed only
 * after api::place_outline has run (skipped under raw), so they overwrite whatever placing
 * computed. The first malformed or unknown line is returned as the error, and reading stops at
 * "end" so the stream can hold further outlines.
 */
#include "lettrine/render/outline_text.hpp"

#include "lettrine/api/render_transform.hpp"

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <vector>

namespace lettrine::render {

namespace {

// Parses one whitespace-separated token with base 0, so "0x1F" is hex, a leading 0 is octal and
// anything else is decimal. It fails when no token is left, when characters trail the number (as
// in "12px"), or on overflow.
bool read_int(std::istringstream& in, long long& v) {
    std::string tok;
    if (!(in >> tok)) return false;
    char* end = nullptr;
    // strtoll only sets errno on a range error, so it must be cleared first for that check to mean
    // anything.
    errno = 0;
    v = std::strtoll(tok.c_str(), &end, 0);
    return end && *end == '\0' && errno == 0;
}

// Keeps the low 32 bits through an unsigned conversion, so 0xFFFFFFFF reads as -1 and 0x100000005
// as 5, with no signed overflow.
std::int32_t i32(long long v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

}  // namespace

std::expected<OutlineText, std::string> read_outline_text(std::istream& in) {
    OutlineText t;
    font::LoadedOutline& o = t.outline;
    bool raw = false;
    std::vector<std::string> overrides;
    std::string line;
    auto bad = [&](const std::string& l) { return std::unexpected("bad outline line: " + l); };
    while (std::getline(in, line)) {
        if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
        std::istringstream ls(line);
        std::string key;
        if (!(ls >> key)) continue;
        long long a = 0, b = 0, c = 0;
        if (key == "end") {
            break;
        } else if (key == "mode") {
            std::string m;
            ls >> m;
            if (m == "gray" || m == "0") t.mode = 0;
            else if (m == "mono" || m == "1") t.mode = 1;
            else if (m == "lcd" || m == "2") t.mode = 2;
            else if (m == "lcdv" || m == "3") t.mode = 3;
            else return bad(line);
        } else if (key == "flags") {
            if (!read_int(ls, a)) return bad(line);
            o.flags = i32(a);
        } else if (key == "limit") {
            // Both values must lie in 0..65535 to fit the uint16 pair.
            if (!read_int(ls, a) || !read_int(ls, b) || a < 0 || a > 0xFFFF || b < 0 || b > 0xFFFF) return bad(line);
            t.limit = std::pair<std::uint16_t, std::uint16_t>(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
        } else if (key == "contour") {
            std::size_t n = 0;
            // Values are taken in x, y, tag triples; a trailing group of one or two values is an
            // error.
            while (read_int(ls, a)) {
                if (!read_int(ls, b) || !read_int(ls, c)) return bad(line);
                o.points.push_back({i32(a), i32(b), static_cast<std::uint8_t>(c)});
                // Each tag is pushed to the explicit tag list as well, so tags stay index-aligned
                // with points.
                o.tags.push_back(static_cast<std::uint8_t>(c));
                ++n;
            }
            // An empty contour is rejected, as is a running total above 0x8000 points. At exactly
            // 0x8000 points the last index is 32767, which still fits the int16 contour end.
            if (n == 0 || o.points.size() > 0x8000) return bad(line);
            // Contour ends are cumulative indices into the shared point list, not per-contour
            // counts.
            o.contour_ends.push_back(static_cast<std::int16_t>(o.points.size() - 1));
            ++o.contour_count;
        } else if (key == "raw") {
            raw = true;
        } else if (key == "box" || key == "placement" || key == "ends" || key == "count" || key == "modes") {
            overrides.push_back(line);
        } else {
            return bad(line);
        }
    }
    // Placing runs only after every contour has been read, and before the overrides are applied.
    if (!raw) api::place_outline(o);
    // Overrides replay in file order: a later box or placement wins, ends replaces the list, and
    // modes appends to it.
    for (const std::string& l : overrides) {
        std::istringstream ls(l);
        std::string key;
        ls >> key;
        long long v[4] = {};
        if (key == "box" || key == "placement") {
            const int n = key == "box" ? 4 : 3;
            for (int i = 0; i < n; ++i)
                if (!read_int(ls, v[i])) return bad(l);
            if (key == "box") {
                o.box = {i32(v[0]), i32(v[1]), i32(v[2]), i32(v[3])};
            } else {
                o.left = i32(v[0]);
                o.bottom = i32(v[1]);
                o.top = i32(v[2]);
            }
        } else if (key == "count") {
            if (!read_int(ls, v[0])) return bad(l);
            o.contour_count = i32(v[0]);
        } else if (key == "ends") {
            // A bare "ends" line with no numbers leaves the contour end list empty.
            o.contour_ends.clear();
            while (read_int(ls, v[0])) o.contour_ends.push_back(static_cast<std::int16_t>(v[0]));
        } else {
            while (read_int(ls, v[0])) o.contour_modes.push_back(static_cast<std::uint8_t>(v[0]));
        }
    }
    // A stream that runs out without "end" still yields the outline read so far.
    return t;
}

}  // namespace lettrine::render
