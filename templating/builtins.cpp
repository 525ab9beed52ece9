// The table of built-in functions and their bodies: logic, strings,
// printing, escapers and comparisons.
#include "templating/builtins.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include "text/text.hpp"

namespace templating {

using printing::Value;
using Kind = Value::Kind;
using Out = sys::Result<Value>;

// Turns template values into the results of the built-in functions, and holds the sorted table
// that maps each name to an argument range and a body. A caller finds an index with find_builtin,
// gets the entry through builtin, and calls its body with the arguments and a Strings that takes
// any new text. The bodies read their leading arguments unchecked, relying on the table's minimum
// counts. Failures come back as sys::Error results. Logic rests on truth, where zero, empty and
// absent values are false and a record is true; comparisons rest on equal and less; escapers share
// one wrapper.
bool truth(const Value& v) {
    switch (v.kind()) {
        case Kind::Absent: return false;
        case Kind::Bool: return v.as_bool();
        case Kind::Int: return v.as_int() != 0;
        case Kind::Byte: return v.as_byte() != 0;
        case Kind::Float: return v.as_float() != 0;  // -0 is false too
        case Kind::Complex: return v.as_complex() != std::complex<double>{};
        case Kind::String: return !v.as_string().empty();
        case Kind::Record: return true;
    }
    return false;
}

namespace {

// Converts to both sys::Result<Value> and sys::Result<bool>, so the bodies and the comparison
// helpers can return it directly.
sys::Error fail(std::string message) { return sys::Error{std::move(message)}; }

// ---- logic ----------------------------------------------------------------

Out call_and(Args a, Strings&) {
    // Gives the first false argument itself, not a boolean: and 1 0 5 yields 0, and 1 5 yields 5.
    // The loop leaves out the last argument, which is the result whatever its truth. The table's
    // minimum of one argument keeps back() valid.
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (!truth(a[i])) return a[i];
    return a.back();
}

// The mirror of call_and: the first true argument, or the last one when none before it is true, so
// or 0 "" "x" yields "x".
Out call_or(Args a, Strings&) {
    for (std::size_t i = 0; i + 1 < a.size(); ++i)
        if (truth(a[i])) return a[i];
    return a.back();
}

Out call_not(Args a, Strings&) { return Value::boolean(!truth(a[0])); }

// ---- strings ----------------------------------------------------------------

Out call_len(Args a, Strings&) {
    // The length counts bytes, not characters: a two-byte UTF-8 letter has length 2.
    if (a[0].kind() != Kind::String) return fail("len of a value that is no string");
    return Value::integer(static_cast<std::int64_t>(a[0].as_string().size()));
}

// Only integers index; a byte taken by index counts as one.
std::optional<std::int64_t> position(const Value& v) {
    if (v.kind() == Kind::Int) return v.as_int();
    if (v.kind() == Kind::Byte) return v.as_byte();
    return std::nullopt;
}

// With no index the first argument comes back as it is, whatever its kind. index "abc" 1 yields
// the byte 98; index "abc" 1 0 fails in the second round, because item then points at that byte
// and no longer at a string.
Out call_index(Args a, Strings&) {
    if (a[0].is_absent()) return fail("index of the absent value");
    if (a.size() == 1) return a[0];
    // Every index after the first applies to a byte, which cannot be indexed.
    const Value* item = &a[0];
    Value byte;
    for (std::size_t i = 1; i < a.size(); ++i) {
        if (item->kind() != Kind::String) return fail("index of a value that is no string");
        std::string_view s = item->as_string();
        auto at = position(a[i]);
        if (!at) return fail("index is no integer");
        // The string's length is itself out of range here, unlike in call_slice, where it is a
        // valid bound.
        if (*at < 0 || static_cast<std::uint64_t>(*at) >= s.size()) return fail("index out of range");
        byte = Value::byte(static_cast<std::uint8_t>(s[static_cast<std::size_t>(*at)]));
        item = &byte;
    }
    return byte;
}

// Bounds are byte offsets, the end exclusive, and a missing one keeps its default. For "hello", 1
// 3 gives "el", 2 alone gives "llo", and 5 alone gives the empty string.
Out call_slice(Args a, Strings& strings) {
    if (a[0].is_absent()) return fail("slice of the absent value");
    if (a[0].kind() != Kind::String) return fail("slice of a value that is no string");
    // Must come before the loop: a fourth argument would write past the two entries of bound. The
    // table admits four arguments, so that count ends in this message.
    if (a.size() > 3) return fail("a string takes at most two slice indexes");
    std::string_view s = a[0].as_string();
    std::int64_t bound[2] = {0, static_cast<std::int64_t>(s.size())};
    for (std::size_t i = 1; i < a.size(); ++i) {
        auto at = position(a[i]);
        if (!at) return fail("slice index is no integer");
        if (*at < 0 || static_cast<std::uint64_t>(*at) > s.size()) return fail("slice index out of range");
        bound[i - 1] = *at;
    }
    // Checked only after both bounds are read, since a lone start is compared with the default
    // end. Equal bounds pass and give an empty string.
    if (bound[0] > bound[1]) return fail("slice indexes out of order");
    return strings.slice(a[0], static_cast<std::size_t>(bound[0]), static_cast<std::size_t>(bound[1]));
}

// The name is in the table, so find_builtin finds it as it does the others; the failure comes from
// calling it.
Out call_call(Args, Strings&) { return fail("no value of a template is a function"); }

// ---- printing -----------------------------------------------------------------

// The bytes of the string arguments: what joining them makes at least.
std::size_t string_bytes(Args a) {
    // Arguments of other kinds add nothing to the sum, though they too may print as text; hence
    // the result is a lower bound.
    std::size_t n = 0;
    for (const Value& v : a)
        if (v.kind() == Kind::String) n += v.as_string().size();
    return n;
}

// print of one string is that string: nothing new to own.
Out call_print(Args a, Strings& strings) {
    if (a.size() == 1 && a[0].kind() == Kind::String) return a[0];
    strings.expect(string_bytes(a));
    return strings.make(printing::sprint(a));
}

Out call_println(Args a, Strings& strings) {
    strings.expect(string_bytes(a));
    return strings.make(printing::sprintln(a));
}

Out call_printf(Args a, Strings& strings) {
    if (a[0].kind() != Kind::String) return fail("printf format is no string");
    // A lone format without a percent sign has nothing to substitute, so the argument itself is
    // returned. With a percent sign, or with more arguments, sprintf does the work.
    if (a.size() == 1 && a[0].as_string().find('%') == std::string_view::npos) return a[0];
    return strings.make(printing::sprintf(a[0].as_string(), a.subspan(1)));
}

// ---- escapers -------------------------------------------------------------------

// One string is taken as it is; otherwise the absent value reads as an
// action would print it, and the arguments join as print joins them.
std::string argument_text(Args a) {
    if (a.size() == 1 && a[0].kind() == Kind::String) return std::string(a[0].as_string());
    static const printing::Text no_value{"<no value>"};
    // Replacing absent values in a copy leaves the caller's arguments unchanged. The replacement
    // text is static because the value is made from its address, which must stay valid after this
    // function returns.
    std::vector<Value> shown(a.begin(), a.end());
    for (Value& v : shown)
        if (v.is_absent()) v = Value::string(&no_value);
    return printing::sprint(shown);
}

// A text that needs no escape comes back as the very argument.
Out escaped(Args a, Strings& strings, std::string (*escape)(std::string_view)) {
    strings.expect(string_bytes(a));
    std::string out = escape(argument_text(a));
    // Only a single string argument can be handed back; joined arguments are a new text even when
    // nothing in them was escaped. html "abc" returns its argument, html "a<b" makes the new
    // string "a&lt;b".
    if (a.size() == 1 && a[0].kind() == Kind::String && out == a[0].as_string()) return a[0];
    return strings.make(std::move(out));
}

Out call_html(Args a, Strings& strings) { return escaped(a, strings, escape_html); }
Out call_js(Args a, Strings& strings) { return escaped(a, strings, escape_js); }
Out call_urlquery(Args a, Strings& strings) { return escaped(a, strings, escape_urlquery); }

// ---- comparisons ------------------------------------------------------------------

// The absent value and the record belong to no class.
enum class Class { None, Bool, Int, Uint, Float, Complex, String };

// A byte gets a class apart from Int, so equal and less must handle a mixed pair of the two
// explicitly before they reject differing classes.
Class class_of(const Value& v) {
    switch (v.kind()) {
        case Kind::Bool: return Class::Bool;
        case Kind::Int: return Class::Int;
        case Kind::Byte: return Class::Uint;
        case Kind::Float: return Class::Float;
        case Kind::Complex: return Class::Complex;
        case Kind::String: return Class::String;
        case Kind::Absent:
        case Kind::Record: return Class::None;
    }
    return Class::None;
}

// Declared ahead because same_record and equal call each other: a record's field may itself be a
// record.
sys::Result<bool> equal(const Value& a, const Value& b);

// Records are equal when they are of one type and their fields are equal.
bool same_record(const printing::Record& a, const printing::Record& b) {
    if (&a == &b) return true;
    if (a.type_name() != b.type_name() || a.field_count() != b.field_count()) return false;
    for (std::size_t i = 0; i < a.field_count(); ++i) {
        auto r = equal(a.field(i), b.field(i));
        // A field pair that cannot be compared makes the records unequal instead of failing: a
        // field holding 1 against one holding "1" gives false, while eq 1 "1" at the top level is
        // an error.
        if (!r.ok() || !*r) return false;
    }
    return true;
}

sys::Result<bool> equal(const Value& a, const Value& b) {
    Class ca = class_of(a), cb = class_of(b);
    // The integer and byte pairs have to be settled before the class check below, which would
    // refuse them. No other mix is converted: 1 against 1.0 is an error.
    if (ca == Class::Int && cb == Class::Uint) return a.as_int() >= 0 && a.as_int() == b.as_byte();
    if (ca == Class::Uint && cb == Class::Int) return b.as_int() >= 0 && b.as_int() == a.as_byte();
    if (ca != cb) return fail("incompatible types for comparison");
    switch (ca) {
        case Class::None: {
            // Two absent values are equal, and an absent value against a record is false without
            // an error. The test also keeps as_record from being called on an absent value.
            if (a.is_absent() || b.is_absent()) return a.is_absent() && b.is_absent();
            return same_record(a.as_record(), b.as_record());
        }
        case Class::Bool: return a.as_bool() == b.as_bool();
        case Class::Int: return a.as_int() == b.as_int();
        case Class::Uint: return a.as_byte() == b.as_byte();
        case Class::Float: return a.as_float() == b.as_float();
        case Class::Complex: return a.as_complex() == b.as_complex();
        case Class::String: return a.as_string() == b.as_string();
    }
    return false;
}

// Orders integers, bytes, floats and strings. Two booleans or two complex numbers share a class,
// yet reach the default case and fail, though equal accepts them.
sys::Result<bool> less(const Value& a, const Value& b) {
    Class ca = class_of(a), cb = class_of(b);
    if (ca == Class::None || cb == Class::None) return fail("invalid type for comparison");
    // The byte is widened to a signed 64-bit integer, so a negative integer sorts below each byte:
    // -1 is less than byte 200.
    if (ca == Class::Int && cb == Class::Uint) return a.as_int() < std::int64_t{b.as_byte()};
    if (ca == Class::Uint && cb == Class::Int) return std::int64_t{a.as_byte()} < b.as_int();
    if (ca != cb) return fail("incompatible types for comparison");
    switch (ca) {
        case Class::Int: return a.as_int() < b.as_int();
        case Class::Uint: return a.as_byte() < b.as_byte();
        case Class::Float: return a.as_float() < b.as_float();
        // string_view compares bytes as unsigned, a proper prefix first.
        case Class::String: return a.as_string() < b.as_string();
        default: return fail("invalid type for comparison");
    }
}

// Passes an error through untouched, negate or not; only a real answer is flipped. This lets ne,
// gt and ge be written as negations.
Out boolean(const sys::Result<bool>& r, bool negate = false) {
    if (!r.ok()) return r.error();
    return Value::boolean(*r != negate);
}

// Compares the first argument with each later one and stops at the first match or error. So eq 1 2
// 1 is true, eq 1 1 "x" is true without looking at "x", and eq 1 "x" 1 fails.
Out call_eq(Args a, Strings&) {
    for (std::size_t i = 1; i < a.size(); ++i) {
        auto r = equal(a[0], a[i]);
        if (!r.ok() || *r) return boolean(r);
    }
    return Value::boolean(false);
}

Out call_ne(Args a, Strings&) { return boolean(equal(a[0], a[1]), true); }
Out call_lt(Args a, Strings&) { return boolean(less(a[0], a[1])); }

// equal runs only after less has answered false, so the pair is already known to be comparable.
sys::Result<bool> less_or_equal(const Value& a, const Value& b) {
    auto r = less(a, b);
    if (!r.ok() || *r) return r;
    return equal(a, b);
}

Out call_le(Args a, Strings&) { return boolean(less_or_equal(a[0], a[1])); }
// Greater is the negation of less_or_equal, and greater or equal below is the negation of less; an
// ordering rule changed in less therefore reaches all four operators.
Out call_gt(Args a, Strings&) { return boolean(less_or_equal(a[0], a[1]), true); }
Out call_ge(Args a, Strings&) { return boolean(less(a[0], a[1]), true); }

// ---- the table ----------------------------------------------------------------------

constexpr std::size_t kAny = Builtin::kAny;

// Sorted by name for the lookup.
constexpr std::array<Builtin, 19> kBuiltins{{
    {"and", 1, kAny, call_and},
    {"call", 1, kAny, call_call},
    {"eq", 2, kAny, call_eq},
    {"ge", 2, 2, call_ge},
    {"gt", 2, 2, call_gt},
    {"html", 0, kAny, call_html},
    {"index", 1, kAny, call_index},
    {"js", 0, kAny, call_js},
    {"le", 2, 2, call_le},
    {"len", 1, 1, call_len},
    {"lt", 2, 2, call_lt},
    {"ne", 2, 2, call_ne},
    {"not", 1, 1, call_not},
    {"or", 1, kAny, call_or},
    {"print", 0, kAny, call_print},
    {"printf", 1, kAny, call_printf},
    {"println", 0, kAny, call_println},
    {"slice", 1, 4, call_slice},
    {"urlquery", 0, kAny, call_urlquery},
}};

// Stops the build when an entry is out of place. find_builtin needs names with the same first
// letter to stand together, as it scans on from the first candidate.
static_assert(std::is_sorted(kBuiltins.begin(), kBuiltins.end(),
                             [](const Builtin& x, const Builtin& y) { return x.name < y.name; }));

// Gives two digits in each case, high half first: 0x0A becomes "0A".
void append_hex_byte(std::string& out, unsigned char c) {
    out.push_back(text::kUpperHex[c >> 4]);
    out.push_back(text::kUpperHex[c & 0xF]);
}

// What an escaper writes for each ASCII byte it changes; the other bytes
// stay as they are.
class AsciiEscapes {
public:
    // The table keeps views, not copies, so the replacement texts must outlive it, as string
    // literals do. An empty view means unchanged, so a byte cannot be mapped to nothing.
    constexpr AsciiEscapes(std::initializer_list<std::pair<char, std::string_view>> changed) {
        for (auto [c, to] : changed) to_[static_cast<unsigned char>(c)] = to;
    }
    // Empty when the byte stays.
    std::string_view operator[](unsigned char c) const { return c < 0x80 ? to_[c] : std::string_view(); }

private:
    std::string_view to_[0x80] = {};
};

constexpr AsciiEscapes kHtmlEscapes{
    {'\0', "\xEF\xBF\xBD"}, {'"', "&#34;"}, {'\'', "&#39;"}, {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}};
// Control characters are absent here because escape_js handles them by range.
constexpr AsciiEscapes kJsEscapes{
    {'\\', "\\\\"}, {'\'', "\\'"}, {'"', "\\\""}, {'<', "\\u003C"}, {'>', "\\u003E"}, {'&', "\\u0026"}, {'=', "\\u003D"}};

}  // namespace

// By first letter and length into the sorted table, where at most two
// names share both.
std::optional<std::size_t> find_builtin(std::string_view name) {
    static constexpr std::size_t kLongest = 8;
    // Built at compile time: for each first letter and length, the lowest table index with that
    // pair, or 0xFF for none. Walking the table backwards lets the earliest entry overwrite later
    // ones. A name longer than kLongest or not starting with a lowercase letter would not fit the
    // array.
    static constexpr auto kFirst = [] {
        std::array<std::array<std::uint8_t, kLongest + 1>, 26> at{};
        for (auto& row : at) row.fill(0xFF);
        for (std::size_t i = kBuiltins.size(); i-- > 0;) {
            std::string_view n = kBuiltins[i].name;
            at[static_cast<std::size_t>(n[0] - 'a')][n.size()] = static_cast<std::uint8_t>(i);
        }
        return at;
    }();
    // These checks keep both subscripts within kFirst; emptiness is tested before name[0] is read.
    if (name.size() > kLongest || name.empty() || name[0] < 'a' || name[0] > 'z') return std::nullopt;
    // "lt" starts at index 8, "le", the first two-letter name in l, then passes "len" and matches
    // at 10. An unused pair gives 0xFF, which is beyond the table, so the loop does not run.
    for (std::size_t i = kFirst[static_cast<std::size_t>(name[0] - 'a')][name.size()];
         i < kBuiltins.size() && kBuiltins[i].name[0] == name[0]; ++i)
        if (kBuiltins[i].name == name) return i;
    return std::nullopt;
}

// The index is not checked; it has to be one that find_builtin returned.
const Builtin& builtin(std::size_t index) { return kBuiltins[index]; }

// A single pass over the input, so the ampersand of a written escape is not escaped again. Bytes
// from 0x80 up are copied, which leaves multi-byte characters whole.
std::string escape_html(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        if (std::string_view to = kHtmlEscapes[static_cast<unsigned char>(c)]; !to.empty())
            out += to;
        else
            out.push_back(c);
    }
    return out;
}

std::string escape_js(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // Non-ASCII input is handled a whole character at a time, since the choice to copy or
        // escape depends on the decoded rune, not on single bytes.
        if (c >= 0x80) {
            // An invalid byte decodes as U+FFFD, which is printable: it passes.
            text::Decoded d = text::decode(s, i);
            if (text::is_graphic_ls(d.rune)) {
                // Copies the source bytes instead of encoding the rune again, so an invalid byte
                // stays as it was.
                out.append(s.substr(i, d.size));
            } else {
                std::string digits;
                // Takes the lowest four bits first and inserts each digit at the front. Rune 0x85
                // gives "85", which the padding below makes "0085".
                for (char32_t r = d.rune; r != 0; r >>= 4) digits.insert(digits.begin(), text::kUpperHex[r & 0xF]);
                out += "\\u";
                if (digits.size() < 4) out.append(4 - digits.size(), '0');
                out += digits;
            }
            i += d.size;
            continue;
        }
        if (std::string_view to = kJsEscapes[c]; !to.empty()) {
            out += to;
        } else if (c < 0x20) {
            out += "\\u00";
            append_hex_byte(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
        ++i;
    }
    return out;
}

// Works byte by byte, so a character of several bytes becomes several escapes: the bytes C3 A9
// become %C3%A9.
std::string escape_urlquery(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char ch : s) {
        unsigned char c = static_cast<unsigned char>(ch);
        bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                          c == '-' || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out.push_back(ch);
        } else if (c == ' ') {
            // A space becomes a plus sign, as in form encoding. A literal plus is not in the
            // unreserved set and becomes %2B, so the two stay distinct.
            out.push_back('+');
        } else {
            out.push_back('%');
            append_hex_byte(out, c);
        }
    }
    return out;
}

}  // namespace templating
