// Builders for CFF fixtures: INDEXes, DICT operands, charstrings and whole
// CFF tables.
#pragma once

#include "../font_bytes.hpp"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

namespace lettrine_test {

// An INDEX with 4-byte offsets (a CFF2 INDEX has a 32-bit count).
inline Bytes cff_index(const std::vector<Bytes>& entries, bool cff2 = false) {
    Bytes b;
    if (cff2) b.u32(static_cast<std::uint32_t>(entries.size()));
    else b.u16(static_cast<std::uint32_t>(entries.size()));
    if (entries.empty()) return b;
    b.u8(4);
    std::uint32_t o = 1;
    b.u32(o);
    for (const auto& e : entries) b.u32(o += static_cast<std::uint32_t>(e.size()));
    for (const auto& e : entries) b.append(e);
    return b;
}

// A DICT integer operand in its 5-byte form, so sizes never depend on values.
inline Bytes& dict_int(Bytes& b, std::int32_t v) { return b.u8(29).u32(static_cast<std::uint32_t>(v)); }

// Charstring text: numbers (as 16-bit integers) and operators.
struct Cs {
    Bytes b;
    Cs& n(int v) {
        b.u8(28).u16(static_cast<std::uint32_t>(v));
        return *this;
    }
    Cs& ns(std::initializer_list<int> vs) {
        for (int v : vs) n(v);
        return *this;
    }
    Cs& fixed(std::int32_t v) {
        b.u8(255).u32(static_cast<std::uint32_t>(v));
        return *this;
    }
    Cs& op(int o) {
        if (o >= 1200) b.u8(12).u8(static_cast<std::uint32_t>(o - 1200));
        else b.u8(static_cast<std::uint32_t>(o));
        return *this;
    }
};

enum CsOp {
    kRmoveto = 21, kHmoveto = 22, kVmoveto = 4, kRlineto = 5, kHlineto = 6, kVlineto = 7, kRrcurveto = 8,
    kCallgsubr = 29, kReturn = 11, kEndchar = 14, kVhcurveto = 30, kHvcurveto = 31,
    kAdd = 1210, kEq = 1215, kRandom = 1223, kMul = 1224,
};

// A CFF table: header, Name INDEX, Top DICT INDEX, String INDEX, Global
// Subr INDEX, CharStrings INDEX, then `tail`. `top` gets the offsets of the
// CharStrings INDEX and of the tail and writes the Top DICT's other entries
// (the CharStrings operator is added unless `with_charstrings` is false).
struct CffParts {
    std::vector<Bytes> charstrings;
    std::vector<Bytes> gsubrs;
    std::vector<Bytes> strings;
    std::function<void(Bytes&, std::uint32_t tail_at)> top;
    Bytes tail;
    bool with_charstrings = true;
};

inline Bytes cff_table(const CffParts& p) {
    auto build = [&](std::uint32_t cs_at, std::uint32_t tail_at) {
        Bytes dict;
        if (p.top) p.top(dict, tail_at);
        if (p.with_charstrings) dict_int(dict, static_cast<std::int32_t>(cs_at)).u8(17);
        Bytes b;
        b.u8(1).u8(0).u8(4).u8(4);
        b.append(cff_index({Bytes().text("Test")}));
        b.append(cff_index({dict}));
        b.append(cff_index(p.strings));
        b.append(cff_index(p.gsubrs));
        const auto cs = static_cast<std::uint32_t>(b.size());
        b.append(cff_index(p.charstrings));
        const auto tail = static_cast<std::uint32_t>(b.size());
        b.append(p.tail);
        return std::pair(b, std::pair(cs, tail));
    };
    const auto first = build(0, 0);
    return build(first.second.first, first.second.second).first;
}

}  // namespace lettrine_test
