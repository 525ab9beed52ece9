// HCL, version 1 syntax, with its JSON form.
#include <algorithm>
#include <string>

#include "configloader/formats/formats.hpp"
#include "configloader/formats/hcl_internal.hpp"
#include "text/text.hpp"

namespace configloader::formats {

namespace {

std::string without_carriage_returns_before_line_feeds(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;
        out += s[i];
    }
    return out;
}

bool is_json_form(std::string_view s) {
    auto first = std::find_if(s.begin(), s.end(),
                              [](char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r'; });
    return first != s.end() && *first == '{';
}

}  // namespace

sys::Result<Tree> parse_hcl(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) return sys::Error{"hcl: byte-order mark"};
    if (auto nul = bytes.find('\0'); nul != std::string_view::npos) {
        return hcl::error_at(bytes, nul, "NUL byte");
    }
    if (!text::valid(bytes)) return sys::Error{"hcl: invalid UTF-8"};
    std::string src = without_carriage_returns_before_line_feeds(bytes);
    return is_json_form(src) ? hcl::parse_json_form(src) : hcl::parse_native(src);
}

}  // namespace configloader::formats
