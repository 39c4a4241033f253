// A small SFNT face to open and then break one table at a time: every
// required table present and valid, tables written in the order given
// (duplicates kept), each padded to 4 bytes.
#pragma once

#include "../font_bytes.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lettrine_test {

struct FaceTable {
    std::string tag;
    Bytes body;
    // A record length different from the body's (0: the body's length).
    std::uint32_t recorded_length = 0;
};

struct FaceFixture {
    std::vector<FaceTable> tables;

    FaceTable* find(const std::string& tag) {
        for (auto& t : tables) {
            if (t.tag == tag) return &t;
        }
        return nullptr;
    }
    FaceFixture& set(const std::string& tag, Bytes body) {
        if (FaceTable* t = find(tag)) t->body = std::move(body);
        else tables.push_back({tag, std::move(body)});
        return *this;
    }
    FaceFixture& drop(const std::string& tag) {
        std::erase_if(tables, [&](const FaceTable& t) { return t.tag == tag; });
        return *this;
    }

    // The file; `version` is the directory's sfVersion.
    Bytes build(std::uint32_t version = 0x00010000) const {
        Bytes b;
        b.u32(version).u16(static_cast<std::uint32_t>(tables.size())).u16(0).u16(0).u16(0);
        std::uint32_t at = 12 + 16 * static_cast<std::uint32_t>(tables.size());
        for (const auto& t : tables) {
            const auto length = t.recorded_length != 0 ? t.recorded_length : static_cast<std::uint32_t>(t.body.size());
            b.text(t.tag).u32(0).u32(at).u32(length);
            at += static_cast<std::uint32_t>((t.body.size() + 3) & ~std::size_t{3});
        }
        for (const auto& t : tables) {
            b.append(t.body);
            b.zeros(((t.body.size() + 3) & ~std::size_t{3}) - t.body.size());
        }
        return b;
    }
};

// head with the given units per em, flags and macStyle; bbox (-50,-200)-(950,800).
inline Bytes head_table(std::uint32_t upem = 1000, std::uint32_t flags = 0, std::uint32_t mac_style = 0) {
    Bytes h;
    h.u32(0x00010000).u32(0).u32(0).u32(0x5F0F3CF5).u16(flags).u16(upem).zeros(16);
    h.u16(0xFFCE).u16(0xFF38).u16(950).u16(800).u16(mac_style).u16(8).u16(2).u16(0).u16(0);
    return h;
}

inline Bytes hhea_table(int ascender = 800, int descender = -200, int line_gap = 90, std::uint32_t advance_max = 600,
                        std::uint32_t metrics = 1) {
    Bytes h;
    h.u32(0x00010000).u16(static_cast<std::uint32_t>(ascender)).u16(static_cast<std::uint32_t>(descender));
    h.u16(static_cast<std::uint32_t>(line_gap)).u16(advance_max).zeros(22).u16(metrics);
    return h;
}

// A format 4 cmap (3,1) mapping 'A' to glyph 1.
inline Bytes cmap_table() {
    Bytes c;
    c.u16(0).u16(1).u16(3).u16(1).u32(12);
    c.u16(4).u16(32).u16(0).u16(4).u16(4).u16(1).u16(0);
    c.u16(0x41).u16(0xFFFF).u16(0).u16(0x41).u16(0xFFFF).u16(0xFFC0).u16(1).u16(0).u16(0);
    return c;
}

// Two glyphs, both empty (short loca).
inline FaceFixture minimal_face(std::uint32_t upem = 1000) {
    FaceFixture f;
    f.set("cmap", cmap_table());
    f.set("glyf", Bytes().zeros(4));
    f.set("head", head_table(upem));
    f.set("hhea", hhea_table());
    f.set("hmtx", Bytes().u16(600).u16(0).u16(0));
    f.set("loca", Bytes().u16(0).u16(0).u16(0));
    f.set("maxp", Bytes().u32(0x00005000).u16(2));
    return f;
}

}  // namespace lettrine_test
