// The CSS colour-string parser: a small tokenizer for the inside of a colour
// function and one grammar per function family.
#include "vellum/color/css.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace vellum::color::css {
namespace {

// The five characters CSS counts as white space. A vertical tab or a Unicode space is not one of
// them, so it makes parse fail wherever it appears.
bool is_css_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }
bool is_alpha(char c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII-only lower-casing with no locale involved, so function names, units and colour names
// compare the same on every system.
char lower(char c) noexcept { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string to_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = lower(c);
    return out;
}

std::string_view trim_css_space(std::string_view s) {
    while (!s.empty() && is_css_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_css_space(s.back())) s.remove_suffix(1);
    return s;
}

// Returns the digit value of a hexadecimal character in either case, or -1 so that parse_hex
// rejects the whole colour at the first bad digit.
int hex_value(char c) noexcept {
    if (c >= '0' && c <= '9') return c - '0';
    c = lower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// ---- tokens -------------------------------------------------------------------------

enum class TokKind { Number, Percentage, Dimension, Ident, Comma, Slash };

// One lexical item of a colour function's arguments. Comma and Slash carry no value, and for an
// Ident the unit field holds its text so that is_none can compare it.
struct Token {
    TokKind kind;
    double value = 0.0;  // Number, Percentage, Dimension
    std::string unit;    // Dimension: the unit, Ident: the name (both lower-cased)
};

// A CSS number at the front of `s`: [+-]? digits? (. digits)? ([eE][+-]? digits)?
// with at least one digit in the mantissa. Returns the length consumed, 0 when
// there is none, and stores the value (nothing for a value beyond double range).
std::size_t scan_number(std::string_view s, std::optional<double>& value) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    // Integer and fraction digits are counted together. A '.' is taken only when a digit follows
    // it, so "5." stops before the dot and ".5" is read whole.
    if (i + 1 < s.size() && s[i] == '.' && is_digit(s[i + 1])) {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    // A lone sign or dot is not a number. Returning 0 tells tokenize to try the other token kinds.
    if (digits == 0) return 0;
    // The exponent is taken only when at least one digit follows it, so in "2em" the "e" is left
    // for the unit and the token becomes the dimension 2 "em".
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < s.size() && is_digit(s[j])) {
            while (j < s.size() && is_digit(s[j])) ++j;
            i = j;
        }
    }
    // from_chars takes no leading '+'.
    const std::size_t from = (s[0] == '+') ? 1 : 0;
    double v = 0.0;
    const auto r = std::from_chars(s.data() + from, s.data() + i, v, std::chars_format::general);
    // from_chars must stop exactly where the scan stopped. An out-of-range literal such as 1e400
    // leaves value empty.
    if (r.ec != std::errc() || r.ptr != s.data() + i || !std::isfinite(v)) {
        value.reset();
    } else {
        value = v;
    }
    return i;
}

// Any character that starts no token (a '#', a quote, a second '.') rejects the whole text, and so
// does a number beyond the range of double.
std::optional<std::vector<Token>> tokenize(std::string_view s) {
    std::vector<Token> out;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (is_css_space(c)) {
            ++i;
            continue;
        }
        if (c == ',') {
            out.push_back(Token{TokKind::Comma, 0.0, {}});
            ++i;
            continue;
        }
        if (c == '/') {
            out.push_back(Token{TokKind::Slash, 0.0, {}});
            ++i;
            continue;
        }
        std::optional<double> v;
        const std::size_t n = scan_number(s.substr(i), v);
        if (n > 0) {
            if (!v) return std::nullopt;
            i += n;
            // Only a '%' or letters directly after the number join its token. "50 %" becomes a
            // Number followed by a stray '%', and that fails.
            if (i < s.size() && s[i] == '%') {
                out.push_back(Token{TokKind::Percentage, *v, {}});
                ++i;
            } else if (i < s.size() && is_alpha(s[i])) {
                std::size_t j = i;
                while (j < s.size() && is_alpha(s[j])) ++j;
                out.push_back({TokKind::Dimension, *v, to_lower(s.substr(i, j - i))});
                i = j;
            } else {
                out.push_back(Token{TokKind::Number, *v, {}});
            }
            continue;
        }
        // Identifiers start with a letter and may go on with letters, digits and hyphens. Any name
        // is tokenized, but the readers below accept only "none".
        if (is_alpha(c)) {
            std::size_t j = i;
            while (j < s.size() && (is_alpha(s[j]) || is_digit(s[j]) || s[j] == '-')) ++j;
            out.push_back({TokKind::Ident, 0.0, to_lower(s.substr(i, j - i))});
            i = j;
            continue;
        }
        return std::nullopt;
    }
    return out;
}

// ---- the function arguments --------------------------------------------------------

// The argument list of a colour function: three components and an optional alpha,
// with the syntax (comma or space) it was written in.
struct Args {
    // These point into the token vector given to split_args, so an Args must not outlive that
    // vector.
    std::array<const Token*, 3> comp{};
    const Token* alpha = nullptr;
    // True for the comma syntax, for which the per-function parsers demand stricter component
    // kinds.
    bool legacy = false;
};

// A comma anywhere selects the comma syntax. A mixed form such as "1 2, 3" then fails on the token
// count or on the alternation.
std::optional<Args> split_args(const std::vector<Token>& t) {
    Args a;
    const bool has_comma = std::ranges::any_of(t, [](const Token& k) { return k.kind == TokKind::Comma; });
    auto is_value = [](const Token& k) { return k.kind != TokKind::Comma && k.kind != TokKind::Slash; };
    if (has_comma) {
        // v , v , v [, v]
        if (t.size() != 5 && t.size() != 7) return std::nullopt;
        for (std::size_t i = 0; i < t.size(); ++i) {
            const bool want_value = (i % 2) == 0;
            if (want_value != is_value(t[i])) return std::nullopt;
            if (!want_value && t[i].kind != TokKind::Comma) return std::nullopt;
        }
        a.comp = {&t[0], &t[2], &t[4]};
        if (t.size() == 7) a.alpha = &t[6];
        a.legacy = true;
        // "none" belongs to the space syntax only.
        for (const Token& k : t)
            if (k.kind == TokKind::Ident) return std::nullopt;
        return a;
    }
    // v v v [/ v]
    if (t.size() != 3 && t.size() != 5) return std::nullopt;
    for (std::size_t i = 0; i < 3; ++i)
        if (!is_value(t[i])) return std::nullopt;
    a.comp = {&t[0], &t[1], &t[2]};
    if (t.size() == 5) {
        if (t[3].kind != TokKind::Slash || !is_value(t[4])) return std::nullopt;
        a.alpha = &t[4];
    }
    return a;
}

bool is_none(const Token& t) { return t.kind == TokKind::Ident && t.unit == "none"; }

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Alpha: a number from 0 to 1 or a percentage; "none" counts as 0.
std::optional<double> read_alpha(const Token* t) {
    // No alpha argument means opaque.
    if (t == nullptr) return 1.0;
    if (t->kind == TokKind::Number) return clamp01(t->value);
    if (t->kind == TokKind::Percentage) return clamp01(t->value / 100.0);
    if (is_none(*t)) return 0.0;
    return std::nullopt;
}

// A hue in degrees from a number or an angle, reduced to [0, 360).
std::optional<double> read_hue(const Token& t) {
    double deg = 0.0;
    if (t.kind == TokKind::Number) {
        deg = t.value;
    } else if (t.kind == TokKind::Dimension) {
        // Conversions to degrees: 400grad, pi rad and 1turn each give 360 before the reduction.
        if (t.unit == "deg") deg = t.value;
        else if (t.unit == "grad") deg = t.value * 0.9;
        else if (t.unit == "rad") deg = t.value * (180.0 / std::numbers::pi);
        else if (t.unit == "turn") deg = t.value * 360.0;
        else return std::nullopt;
    } else if (is_none(t)) {
        deg = 0.0;
    } else {
        return std::nullopt;
    }
    // Checked before fmod, because a huge turn count times 360 can overflow to infinity, and fmod
    // of infinity is NaN.
    if (!std::isfinite(deg)) return std::nullopt;
    deg = std::fmod(deg, 360.0);
    // fmod keeps the sign of its first argument, so -30 stays -30 and is then lifted to 330.
    if (deg < 0.0) deg += 360.0;
    return deg;
}

// Clamps once more to [0, 1] before narrowing to float, so values produced by the hsl and hwb
// arithmetic cannot leave the range.
Rgba01 finish(double r, double g, double b, double a) {
    return {static_cast<float>(clamp01(r)), static_cast<float>(clamp01(g)), static_cast<float>(clamp01(b)),
            static_cast<float>(clamp01(a))};
}

std::optional<Rgba01> parse_rgb(const Args& a) {
    std::array<double, 3> ch{};
    if (a.legacy) {
        // The comma syntax takes all numbers or all percentages, matched against the kind of the
        // first component, so "rgb(255, 50%, 0)" fails.
        const TokKind k = a.comp[0]->kind;
        if (k != TokKind::Number && k != TokKind::Percentage) return std::nullopt;
        for (const Token* t : a.comp)
            if (t->kind != k) return std::nullopt;
        if (a.alpha && a.alpha->kind != TokKind::Number && a.alpha->kind != TokKind::Percentage)
            return std::nullopt;
    }
    for (std::size_t i = 0; i < 3; ++i) {
        const Token& t = *a.comp[i];
        // Numbers use a 0 to 255 scale and percentages a 0 to 100 scale, each clamped first: 300
        // gives 1.0, 50% gives 0.5 and -10 gives 0.
        if (t.kind == TokKind::Number) ch[i] = std::clamp(t.value, 0.0, 255.0) / 255.0;
        else if (t.kind == TokKind::Percentage) ch[i] = std::clamp(t.value, 0.0, 100.0) / 100.0;
        else if (is_none(t)) ch[i] = 0.0;
        else return std::nullopt;
    }
    const auto alpha = read_alpha(a.alpha);
    if (!alpha) return std::nullopt;
    return finish(ch[0], ch[1], ch[2], *alpha);
}

// The colour of a hue at full saturation and the given saturation and lightness
// (both 0 to 1), channels 0 to 1.
std::array<double, 3> hsl_to_rgb(double hue, double sat, double light) {
    // Worked case: hue 120, saturation 1 and lightness 0.5 give a = 0.5. For red, k = 4, the clamp
    // term is 1 and the channel is 0. For green, k = 0, the term is -1 and the channel is 1. For
    // blue, k = 8 and the channel is 0.
    auto f = [&](double n) {
        const double k = std::fmod(n + hue / 30.0, 12.0);
        const double a = sat * std::min(light, 1.0 - light);
        return light - a * std::max(-1.0, std::min({k - 3.0, 9.0 - k, 1.0}));
    };
    return {f(0.0), f(8.0), f(4.0)};
}

// Saturation, lightness, whiteness, blackness: a percentage, or in the space
// syntax also a plain number on the same 0 to 100 scale, or "none".
std::optional<double> read_percent_channel(const Token& t, bool legacy) {
    if (t.kind == TokKind::Percentage) return std::clamp(t.value, 0.0, 100.0) / 100.0;
    // In the comma syntax only percentages qualify, so "hsl(120, 100, 50)" fails.
    if (legacy) return std::nullopt;
    if (t.kind == TokKind::Number) return std::clamp(t.value, 0.0, 100.0) / 100.0;
    if (is_none(t)) return 0.0;
    return std::nullopt;
}

std::optional<Rgba01> parse_hsl(const Args& a) {
    if (a.legacy && a.alpha && a.alpha->kind != TokKind::Number && a.alpha->kind != TokKind::Percentage)
        return std::nullopt;
    // All four reads happen before the single check, so a failure in any one of them rejects the
    // colour.
    const auto hue = read_hue(*a.comp[0]);
    const auto s = read_percent_channel(*a.comp[1], a.legacy);
    const auto l = read_percent_channel(*a.comp[2], a.legacy);
    const auto alpha = read_alpha(a.alpha);
    if (!hue || !s || !l || !alpha) return std::nullopt;
    const auto rgb = hsl_to_rgb(*hue, *s, *l);
    return finish(rgb[0], rgb[1], rgb[2], *alpha);
}

std::optional<Rgba01> parse_hwb(const Args& a) {
    if (a.legacy) return std::nullopt;  // hwb() has only the space syntax
    const auto hue = read_hue(*a.comp[0]);
    const auto w = read_percent_channel(*a.comp[1], false);
    const auto b = read_percent_channel(*a.comp[2], false);
    const auto alpha = read_alpha(a.alpha);
    if (!hue || !w || !b || !alpha) return std::nullopt;
    // When whiteness and blackness together reach 100%, the hue is dropped and the grey is
    // whiteness over their sum: 60% and 60% give 0.5.
    if (*w + *b >= 1.0) {
        const double grey = *w / (*w + *b);
        return finish(grey, grey, grey, *alpha);
    }
    // Otherwise the pure hue is scaled into the span the two leave. For "hwb(0 20% 30%)", red is 1
    // * 0.5 + 0.2 = 0.7, and green and blue are 0.2.
    auto rgb = hsl_to_rgb(*hue, 1.0, 0.5);
    for (double& c : rgb) c = c * (1.0 - *w - *b) + *w;
    return finish(rgb[0], rgb[1], rgb[2], *alpha);
}

std::optional<Rgba01> parse_hex(std::string_view digits) {
    const std::size_t n = digits.size();
    // Alpha stays 255 for the three- and six-digit forms.
    if (n != 3 && n != 4 && n != 6 && n != 8) return std::nullopt;
    std::array<int, 8> v{};
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = hex_value(digits[i]);
        if (v[i] < 0) return std::nullopt;
    }
    std::array<int, 4> ch = {0, 0, 0, 255};
    if (n <= 4) {
        // Short forms repeat each digit, which is the same as multiplying by 17: "f" gives 255 and
        // "8" gives 136.
        for (std::size_t i = 0; i < n; ++i) ch[i] = v[i] * 17;
    } else {
        // Long forms read each pair as high digit then low digit: "80" gives 128.
        for (std::size_t i = 0; i < n / 2; ++i) ch[i] = v[2 * i] * 16 + v[2 * i + 1];
    }
    return Rgba01{ch[0] / 255.0f, ch[1] / 255.0f, ch[2] / 255.0f, ch[3] / 255.0f};
}

}  // namespace

std::optional<Rgba01> parse(std::string_view text) {
    const std::string_view s = trim_css_space(text);
    if (s.empty()) return std::nullopt;
    // Everything after '#' must be hex digits, with no trimming, so "# fff" fails.
    if (s.front() == '#') return parse_hex(s.substr(1));

    const std::size_t open = s.find('(');
    if (open == std::string_view::npos) {
        // A bare word must be letters only; it is looked up in its lower-cased form.
        for (char c : s)
            if (!is_alpha(c)) return std::nullopt;
        const auto named = named_color(to_lower(s));
        if (!named) return std::nullopt;
        const auto& n = *named;
        return Rgba01{n[0] / 255.0f, n[1] / 255.0f, n[2] / 255.0f, n[3] / 255.0f};
    }
    // The name is everything before the first '(', so "rgb (1 2 3)" has the name "rgb " and
    // matches no function.
    if (s.back() != ')') return std::nullopt;
    const std::string name = to_lower(s.substr(0, open));
    // The arguments lie between the first '(' and the final ')'. Any further parenthesis rejects
    // nesting such as "rgb(calc(1) 0 0)".
    const std::string_view inside = s.substr(open + 1, s.size() - open - 2);
    if (inside.find_first_of("()") != std::string_view::npos) return std::nullopt;
    const auto tokens = tokenize(inside);
    if (!tokens) return std::nullopt;
    const auto args = split_args(*tokens);
    if (!args) return std::nullopt;
    // The names with and without "a" share one grammar, so both "rgba(1 2 3)" and "rgb(1, 2, 3,
    // 0.5)" are accepted.
    if (name == "rgb" || name == "rgba") return parse_rgb(*args);
    if (name == "hsl" || name == "hsla") return parse_hsl(*args);
    if (name == "hwb") return parse_hwb(*args);
    return std::nullopt;
}

}  // namespace vellum::color::css
