// Type 1 test fonts written here: charstrings encoded from a list of
// numbers and operator names, enciphered with the published Type 1 cipher
// (written out again here, so a decryption fault in the engine cannot
// cancel itself out), and laid out as PFB segments.
#pragma once

#include "../font_bytes.hpp"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace lettrine_test::type1 {

// One charstring element: a number or an operator name.
using Token = std::variant<std::int32_t, const char*>;

inline std::vector<std::uint8_t> encode_number(std::int32_t v) {
    if (v >= -107 && v <= 107) return {static_cast<std::uint8_t>(v + 139)};
    if (v >= 108 && v <= 1131) {
        const int w = v - 108;
        return {static_cast<std::uint8_t>(247 + w / 256), static_cast<std::uint8_t>(w % 256)};
    }
    if (v >= -1131 && v <= -108) {
        const int w = -v - 108;
        return {static_cast<std::uint8_t>(251 + w / 256), static_cast<std::uint8_t>(w % 256)};
    }
    const auto u = static_cast<std::uint32_t>(v);
    return {255, static_cast<std::uint8_t>(u >> 24), static_cast<std::uint8_t>(u >> 16),
            static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)};
}

inline std::vector<std::uint8_t> encode_operator(const std::string& name) {
    static const std::map<std::string, std::vector<std::uint8_t>> ops{
        {"hstem", {1}},         {"vstem", {3}},          {"vmoveto", {4}},      {"rlineto", {5}},
        {"hlineto", {6}},       {"vlineto", {7}},        {"rrcurveto", {8}},    {"closepath", {9}},
        {"callsubr", {10}},     {"return", {11}},        {"hsbw", {13}},        {"endchar", {14}},
        {"rmoveto", {21}},      {"hmoveto", {22}},       {"vhcurveto", {30}},   {"hvcurveto", {31}},
        {"dotsection", {12, 0}}, {"vstem3", {12, 1}},    {"hstem3", {12, 2}},   {"seac", {12, 6}},
        {"sbw", {12, 7}},       {"div", {12, 12}},       {"callothersubr", {12, 16}}, {"pop", {12, 17}},
        {"setcurrentpoint", {12, 33}},
    };
    return ops.at(name);
}

inline std::vector<std::uint8_t> charstring(const std::vector<Token>& program) {
    std::vector<std::uint8_t> out;
    for (const auto& t : program) {
        const auto bytes = std::holds_alternative<std::int32_t>(t) ? encode_number(std::get<std::int32_t>(t))
                                                                   : encode_operator(std::get<const char*>(t));
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

// The published cipher: c = p ^ (r >> 8), r = (c + r) * 52845 + 22719.
inline std::vector<std::uint8_t> encrypt(const std::vector<std::uint8_t>& plain, std::uint16_t key) {
    std::vector<std::uint8_t> out;
    std::uint32_t r = key;
    for (std::uint8_t p : plain) {
        const auto c = static_cast<std::uint8_t>(p ^ (r >> 8));
        out.push_back(c);
        r = ((c + r) * 52845u + 22719u) & 0xFFFF;
    }
    return out;
}

inline std::vector<std::uint8_t> to_bytes(const std::string& s) { return {s.begin(), s.end()}; }

struct Glyph {
    std::string name;
    std::vector<std::uint8_t> plain;  // the charstring before lenIV bytes and encryption
};

struct Subr {
    std::uint32_t index = 0;
    std::vector<std::uint8_t> plain;  // as for a glyph
};

// A PFB font: a clear-text segment, a binary segment with the enciphered
// private part (Private values, then a CharStrings dictionary), and a
// trailer segment of zeros and cleartomark.
struct PfbFont {
    std::string clear = "%!PS-AdobeFont-1.0: Test-Regular 1.0\n"
                        "/FontInfo 4 dict dup begin\n"
                        "/FamilyName (Test Family) readonly def\n"
                        "/Weight (Book) readonly def\n"
                        "/ItalicAngle 0 def\n"
                        "/UnderlinePosition -100 def\n"
                        "/UnderlineThickness 50 def\n"
                        "end readonly def\n"
                        "/FontName /Test-Regular def\n"
                        "/FontBBox {-10 -200 900 800} readonly def\n"
                        "/Encoding StandardEncoding def\n"
                        "currentfile eexec\n";
    std::string private_dict = "dup /Private 8 dict dup begin\n/BlueValues [-15 0 480 495] def\n";
    std::vector<Glyph> glyphs{{".notdef", charstring({0, 250, "hsbw", "endchar"})}};
    // Written as a Subrs array of subrs_count entries (the number of subrs
    // when negative) at the end of the Private dictionary, when not empty.
    std::vector<Subr> subrs;
    int subrs_count = -1;
    std::string subr_store = "NP";  // what follows each subroutine's bytes
    int len_iv = 4;  // the leading bytes written before each charstring (none when negative)
    std::string announce = "RD";

    // A charstring or subroutine as the file holds it: lenIV bytes added, enciphered.
    std::vector<std::uint8_t> cipher_of(const std::vector<std::uint8_t>& charstring) const {
        if (len_iv < 0) return charstring;
        std::vector<std::uint8_t> plain(static_cast<std::size_t>(len_iv), 0x2A);
        plain.insert(plain.end(), charstring.begin(), charstring.end());
        return encrypt(plain, 4330);
    }

    // The plain private part: Private text, Subrs, CharStrings entries, trailer.
    std::vector<std::uint8_t> private_bytes() const {
        std::vector<std::uint8_t> p = to_bytes(private_dict);
        const auto add = [&](const std::string& s) { p.insert(p.end(), s.begin(), s.end()); };
        if (!subrs.empty()) {
            const int count = subrs_count < 0 ? static_cast<int>(subrs.size()) : subrs_count;
            add("/Subrs " + std::to_string(count) + " array\n");
            for (const auto& s : subrs) {
                const auto cipher = cipher_of(s.plain);
                add("dup " + std::to_string(s.index) + " " + std::to_string(cipher.size()) + " " + announce + " ");
                p.insert(p.end(), cipher.begin(), cipher.end());
                add(" " + subr_store + "\n");
            }
            add("ND\n");
        }
        add("end\n2 index /CharStrings " + std::to_string(glyphs.size()) + " dict dup begin\n");
        for (const auto& g : glyphs) {
            const auto cipher = cipher_of(g.plain);
            add("/" + g.name + " " + std::to_string(cipher.size()) + " " + announce + " ");
            p.insert(p.end(), cipher.begin(), cipher.end());
            add(" ND\n");
        }
        add("end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\nmark currentfile closefile\n");
        return p;
    }

    // The enciphered private part, with its 4 leading bytes.
    std::vector<std::uint8_t> eexec_bytes() const {
        std::vector<std::uint8_t> plain{'a', 'b', 'c', 'd'};
        const auto body = private_bytes();
        plain.insert(plain.end(), body.begin(), body.end());
        return encrypt(plain, 55665);
    }

    static void segment(Bytes& out, std::uint8_t type, const std::vector<std::uint8_t>& body) {
        out.u8(0x80).u8(type);
        const auto n = static_cast<std::uint32_t>(body.size());
        out.u8(n).u8(n >> 8).u8(n >> 16).u8(n >> 24);
        out.v.insert(out.v.end(), body.begin(), body.end());
    }

    // The binary part split into segments of at most `split` bytes (0: one).
    Bytes pfb(std::size_t split = 0) const {
        Bytes out;
        segment(out, 1, to_bytes(clear));
        const auto cipher = eexec_bytes();
        const std::size_t step = split == 0 ? cipher.size() : split;
        for (std::size_t at = 0; at < cipher.size(); at += step) {
            segment(out, 2, {cipher.begin() + static_cast<std::ptrdiff_t>(at),
                             cipher.begin() + static_cast<std::ptrdiff_t>(std::min(cipher.size(), at + step))});
        }
        segment(out, 1, to_bytes(std::string(64, '0') + "\ncleartomark\n"));
        out.u8(0x80).u8(3);
        return out;
    }

    // The same font as PFA: clear text, then the enciphered part in hexadecimal.
    Bytes pfa() const {
        Bytes out;
        out.text(clear);
        static const char* digits = "0123456789abcdef";
        std::size_t column = 0;
        for (std::uint8_t b : eexec_bytes()) {
            out.u8(static_cast<std::uint8_t>(digits[b >> 4])).u8(static_cast<std::uint8_t>(digits[b & 15]));
            if (++column % 32 == 0) out.u8('\n');
        }
        out.text("\n" + std::string(64, '0') + "\ncleartomark\n");
        return out;
    }
};

}  // namespace lettrine_test::type1
