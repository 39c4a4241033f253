#include "render_outline.hpp"

#include "lettrine/api/render_transform.hpp"
#include "lettrine/render.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace lettrine_dump {

namespace {

bool read_int(std::istringstream& in, long long& v) {
    std::string tok;
    if (!(in >> tok)) return false;
    char* end = nullptr;
    v = std::strtoll(tok.c_str(), &end, 0);
    return end && *end == '\0';
}

int bad(const std::string& line) {
    std::fprintf(stderr, "lettrine_dump: bad outline line: %s\n", line.c_str());
    return 2;
}

}  // namespace

int render_command(const std::string& path) {
    std::ifstream file;
    if (path != "-") {
        file.open(path);
        if (!file) {
            std::fprintf(stderr, "lettrine_dump: cannot read %s\n", path.c_str());
            return 1;
        }
    }
    std::istream& in = path == "-" ? std::cin : file;
    lettrine::font::LoadedOutline o;
    std::uint8_t mode = 0;
    std::optional<std::pair<std::uint16_t, std::uint16_t>> limit;
    bool raw = false;
    std::vector<std::string> overrides;
    std::string line;
    while (std::getline(in, line)) {
        if (auto h = line.find('#'); h != std::string::npos) line.erase(h);
        std::istringstream ls(line);
        std::string key;
        if (!(ls >> key)) continue;
        long long a = 0, b = 0, c = 0;
        if (key == "mode") {
            std::string m;
            ls >> m;
            if (m == "gray" || m == "0") mode = 0;
            else if (m == "mono" || m == "1") mode = 1;
            else if (m == "lcd" || m == "2") mode = 2;
            else if (m == "lcdv" || m == "3") mode = 3;
            else return bad(line);
        } else if (key == "flags") {
            if (!read_int(ls, a)) return bad(line);
            o.flags = static_cast<std::int32_t>(a);
        } else if (key == "limit") {
            if (!read_int(ls, a) || !read_int(ls, b) || a < 0 || a > 0xFFFF || b < 0 || b > 0xFFFF) return bad(line);
            limit = std::pair<std::uint16_t, std::uint16_t>(static_cast<std::uint16_t>(a), static_cast<std::uint16_t>(b));
        } else if (key == "contour") {
            std::size_t n = 0;
            while (read_int(ls, a)) {
                if (!read_int(ls, b) || !read_int(ls, c)) return bad(line);
                o.points.push_back({static_cast<std::int32_t>(a), static_cast<std::int32_t>(b), static_cast<std::uint8_t>(c)});
                o.tags.push_back(static_cast<std::uint8_t>(c));
                ++n;
            }
            if (n == 0) return bad(line);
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
    if (!raw) lettrine::api::place_outline(o);
    for (const std::string& l : overrides) {
        std::istringstream ls(l);
        std::string key;
        ls >> key;
        long long v[4] = {};
        if (key == "box" || key == "placement") {
            const int n = key == "box" ? 4 : 3;
            for (int i = 0; i < n; ++i)
                if (!read_int(ls, v[i])) return bad(l);
            if (key == "box") o.box = {static_cast<std::int32_t>(v[0]), static_cast<std::int32_t>(v[1]),
                                       static_cast<std::int32_t>(v[2]), static_cast<std::int32_t>(v[3])};
            else {
                o.left = static_cast<std::int32_t>(v[0]);
                o.bottom = static_cast<std::int32_t>(v[1]);
                o.top = static_cast<std::int32_t>(v[2]);
            }
        } else if (key == "count") {
            if (!read_int(ls, v[0])) return bad(l);
            o.contour_count = static_cast<std::int32_t>(v[0]);
        } else {
            auto& ends = o.contour_ends;
            auto& modes = o.contour_modes;
            if (key == "ends") ends.clear();
            while (read_int(ls, v[0])) {
                if (key == "ends") ends.push_back(static_cast<std::int16_t>(v[0]));
                else modes.push_back(static_cast<std::uint8_t>(v[0]));
            }
        }
    }
    lettrine::grays::RasterScratch scratch;
    const std::int32_t left = o.left, bottom = o.bottom, top = o.top;
    auto r = lettrine::render::render_loaded_outline(std::move(o), left, bottom, top, mode, limit, scratch);
    if (!r) {
        std::fprintf(stderr, "%s\n", r.error().display().c_str());
        return 1;
    }
    const auto& bm = *r;
    const bool mono = bm.pixel_mode == lettrine::api::GlyphPixelMode::Mono;
    std::printf("%s\n# left %d top %d pitch %d pixel_mode %d\n%u %u\n", mono ? "P4" : "P5", bm.left, bm.top, bm.pitch,
                static_cast<int>(bm.pixel_mode), bm.width, bm.rows);
    if (!mono) std::printf("255\n");
    const std::size_t row_bytes = mono ? (bm.width + 7) / 8 : bm.width;
    for (std::uint32_t y = 0; y < bm.rows; ++y)
        std::fwrite(bm.buffer.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(bm.pitch), 1, row_bytes,
                    stdout);
    return 0;
}

}  // namespace lettrine_dump
