// HCL, version 1 syntax, with its JSON form.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "configloader/formats/formats.hpp"
#include "configloader/formats/hcl_internal.hpp"
#include "text/text.hpp"

namespace configloader::formats {

namespace {

// Only the carriage return directly before a line feed goes: "a\r\nb" becomes "a\nb", while a lone
// "\r" stays, and "\r\r\n" keeps its first one.
std::string without_carriage_returns_before_line_feeds(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}

// Looks only at the first character that is not white space. Empty or blank input, or input that
// begins with a comment, is therefore read as the HCL syntax.
bool is_json_form(std::string_view s) {
    auto first = std::find_if(s.begin(), s.end(),
                              [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
    return first != s.end() && *first == '{';
}

// The first NUL byte or byte of invalid UTF-8, and which of the two.
std::optional<std::pair<std::size_t, std::string_view>> first_bad_byte(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b == 0) return std::pair{i, std::string_view("NUL byte")};
        if (b < 0x80) {
            ++i;
            continue;
        }
        if (!text::valid_at(s, i)) return std::pair{i, std::string_view("invalid UTF-8")};
        i += text::decode(s, i).size;
    }
    return std::nullopt;
}

// Replays an item tree depth-first as builder calls. The first call that fails ends the walk, and
// its status goes back up through every level.
sys::Status emit(const hcl::Item& item, Builder& b) {
    using Kind = hcl::Item::Kind;
    switch (item.kind) {
        case Kind::Bool: return b.value(Scalar::boolean(item.b));
        case Kind::Int: return b.value(Scalar::integer(item.i));
        case Kind::Float: return b.value(Scalar::floating(item.f));
        case Kind::String: return b.value(Scalar::string(item.s));
        case Kind::List: {
            if (auto st = b.begin_list(); !st) return st;
            for (const hcl::Item& e : item.list)
                if (auto st = emit(e, b); !st) return st;
            return b.end();
        }
        case Kind::Map: {
            if (auto st = b.begin_map(); !st) return st;
            // The map is ordered by key, so members reach the builder in key order, not source
            // order, and each key comes once.
            for (const auto& [k, v] : item.map) {
                if (auto st = b.key(k); !st) return st;
                if (auto st = emit(v, b); !st) return st;
            }
            return b.end();
        }
    }
    return {};
}

}  // namespace

sys::Result<Tree> parse_hcl(std::string_view bytes, const BuildOptions& options) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return hcl::error_at(bytes, 0, "byte-order mark");
    // This check comes before any parsing because the lexer decodes characters without testing
    // them itself.
    if (auto bad = first_bad_byte(bytes)) return hcl::error_at(bytes, bad->first, bad->second);
    // Errors from here on are positioned in this shortened copy. Line numbers still match the file
    // because no line feed is removed.
    std::string src = without_carriage_returns_before_line_feeds(bytes);
    auto items = is_json_form(src) ? hcl::parse_json_form(src) : hcl::parse_native(src);
    if (!items) return items.error();
    // The options act only from here: keys that differ just in letter case are still separate
    // entries in the items.
    Builder b(options);
    if (auto st = emit(*items, b); !st) return st.error();
    return b.finish();
}

}  // namespace configloader::formats
