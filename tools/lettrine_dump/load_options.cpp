/*
 * Parses the command-line options shared by the glyph-loading commands into a LoadOptions, then
 * opens the font file as a face sized as asked. parse_load_options walks the words after the font
 * path: load-mode names and --flags are ORed into one flag word, render-mode names replace a
 * separate render word, and words without a leading "--" are kept as positionals. open_sized_face
 * reads the whole file, opens face o.face, moves it to --coords through parse_coords and only then
 * requests the nominal size. Parse errors print to stderr and give nullopt; open errors come back
 * as a FontError.
 */
#include "load_options.hpp"

#include "outline.hpp"

#include "lettrine/fixed.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace lettrine_dump {

namespace lf = lettrine::font::load_flag;

namespace {

// True only when from_chars consumes the whole string: "12" and "0x1F" parse, while "12px", "",
// "0x" and "-1" fail.
bool parse_u64(std::string_view s, std::uint64_t& v) {
    int base = 10;
    if (s.starts_with("0x")) {
        s.remove_prefix(2);
        base = 16;
    }
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, base);
    return ec == std::errc() && end == s.data() + s.size();
}

// "default" adds no bits; any name not listed gives nullopt, which the caller turns into an error.
std::optional<std::uint32_t> load_mode_flags(std::string_view name) {
    if (name == "default") return 0;
    if (name == "auto") return lf::kForceAutohint;
    if (name == "light") return lf::kTargetLight;
    if (name == "none") return lf::kNoHinting;
    if (name == "noautohint") return lf::kNoAutohint;
    if (name == "unscaled") return lf::kNoScale;
    if (name == "norecurse") return lf::kNoRecurse;
    return std::nullopt;
}

// Every mode sets kRender; mono and the two LCD modes add their target bit on top.
std::optional<std::uint32_t> render_flags(std::string_view name) {
    if (name == "gray") return lf::kRender;
    if (name == "mono") return lf::kRender | lf::kTargetMono;
    if (name == "lcd") return lf::kRender | lf::kTargetLcd;
    if (name == "lcdv") return lf::kRender | lf::kTargetLcdV;
    return std::nullopt;
}

// Returns std::nullopt_t so callers can write `return bad(...)` from a function returning any
// optional.
std::nullopt_t bad(const char* why) {
    std::fprintf(stderr, "lettrine_dump: %s\n", why);
    return std::nullopt;
}

}  // namespace

std::optional<LoadOptions> parse_load_options(std::span<const std::string_view> args, bool sheet) {
    LoadOptions o;
    // args[0] is the command word and args[1] the font path.
    if (args.size() < 2) return bad("a font file is needed");
    o.path = std::string(args[1]);
    // Sheet commands render gray unless --render or --mode says otherwise; other callers keep 0
    // until one of those options is given.
    if (sheet) o.render = lf::kRender;
    for (std::size_t i = 2; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // An option whose value is missing or unparsable matches no branch and reaches the final
        // error branch.
        const bool has_value = i + 1 < args.size();
        std::uint64_t v = 0;
        if (a == "--face" && has_value && parse_u64(args[i + 1], v)) {
            o.face = v;
        } else if (a == "--size" && has_value) {
            const std::string text(args[i + 1]);
            char* end = nullptr;
            o.size = std::strtof(text.c_str(), &end);
            // Rejects trailing text ("12px") and any size not above zero; NaN fails too, because
            // NaN > 0 is false.
            if (end != text.c_str() + text.size() || !(o.size > 0)) return bad("bad --size");
        } else if (a == "--load" && has_value) {
            auto f = load_mode_flags(args[i + 1]);
            if (!f) return bad("unknown --load mode");
            // Flags accumulate, so several --load options combine their bits while load_name keeps
            // only the last name.
            o.flags |= *f;
            o.load_name = std::string(args[i + 1]);
        } else if ((a == "--render" || a == "--mode") && has_value) {
            auto f = render_flags(args[i + 1]);
            if (!f) return bad("unknown render mode");
            // Replaced rather than ORed: the last --render or --mode wins.
            o.render = *f;
            o.mode_name = std::string(args[i + 1]);
        } else if (a == "--flags" && has_value && parse_u64(args[i + 1], v) && v <= 0xFFFFFFFF) {
            o.flags |= static_cast<std::uint32_t>(v);
        } else if (a == "--coords" && has_value) {
            o.coords = std::string(args[i + 1]);
        } else if (a == "--glyphs" && has_value && sheet) {
            o.glyph_list = std::string(args[i + 1]);
        } else if (!a.starts_with("--")) {
            o.positional.push_back(a);
            continue;
        } else {
            return bad("unknown option or missing value");
        }
        // Skips the value word the option just used.
        ++i;
    }
    return o;
}

lettrine::error::FontResult<lettrine::api::Face> open_sized_face(const LoadOptions& o) {
    std::ifstream in(o.path, std::ios::binary);
    if (!in) {
        return std::unexpected(
            lettrine::error::FontError(lettrine::error::FontError::Kind::InvalidArgument, "cannot read " + o.path));
    }
    const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto font = lettrine::font::Font::memory_face(file, o.face, o.size);
    if (!font) return std::unexpected(font.error());
    lettrine::api::Face face(std::move(*font));
    // Coordinates are applied before the size request.
    if (o.coords) {
        auto values = parse_coords(*o.coords);
        if (!values) {
            return std::unexpected(
                lettrine::error::FontError(lettrine::error::FontError::Kind::InvalidArgument, "bad --coords"));
        }
        if (auto moved = face.set_var_design_coordinates(*values); !moved) return std::unexpected(moved.error());
    }
    // As the text layer asks for its size: a nominal request in 26.6.
    const auto size = lettrine::fixed::saturating_cast<std::int64_t>(std::round(double{o.size} * 64));
    // Width and height both get the same 26.6 value; any result other than kSizeApplied is
    // reported as InvalidPixelSize.
    if (face.font().request_size({size, size, 0, 0, 0}) != lettrine::font::kSizeApplied) {
        return std::unexpected(lettrine::error::FontError(lettrine::error::FontError::Kind::InvalidPixelSize));
    }
    return face;
}

}  // namespace lettrine_dump
