#include "configloader/formats/json.hpp"

#include <cmath>
#include <cstddef>
#include <exception>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "configloader/formats/formats.hpp"

namespace configloader::formats {

namespace {

// Containers nested deeper than this fail the file: nothing downstream
// should have to recurse without bound.
constexpr std::size_t kMaxDepth = 1000;

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Builds a Tree from the parser's events. The parser reports integers without
// their text, so "-0" would lose its sign; the builder keeps a cursor over
// the input that steps from number token to number token in document order.
class Builder {
public:
    using json = nlohmann::json;

    explicit Builder(std::string_view src) : src_(src) {}

    bool null() { return add(Tree::null()); }
    bool boolean(bool v) { return add(Tree::boolean(v)); }
    bool number_integer(json::number_integer_t v) { return add_integer(static_cast<double>(v), v == 0); }
    bool number_unsigned(json::number_unsigned_t v) { return add_integer(static_cast<double>(v), v == 0); }
    bool number_float(json::number_float_t v, const json::string_t&) {
        next_number_token();
        if (std::isinf(v)) return fail("number out of range");
        return add(Tree::floating(v));
    }
    bool string(json::string_t& v) { return add(Tree::string(std::move(v))); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return open(Tree::make_map()); }
    bool key(json::string_t& k) {
        keys_.back() = std::move(k);
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Tree::make_list()); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) {
        return fail(e.what());
    }

    bool done() const { return has_root_ && error_.empty(); }
    Tree& root() { return root_; }
    const std::string& error() const { return error_; }

private:
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    bool open(Tree container) {
        if (open_.size() >= kMaxDepth) return fail("nesting too deep");
        open_.push_back(std::move(container));
        keys_.emplace_back();
        return true;
    }

    bool close() {
        Tree done = std::move(open_.back());
        open_.pop_back();
        keys_.pop_back();
        return add(std::move(done));
    }

    bool add(Tree v) {
        if (open_.empty()) {
            root_ = std::move(v);
            has_root_ = true;
            return true;
        }
        Tree& top = open_.back();
        if (top.kind == Tree::Kind::List)
            top.list.push_back(std::move(v));
        else
            top.map.insert_or_assign(std::move(keys_.back()), std::move(v));  // the last one wins
        return true;
    }

    bool add_integer(double v, bool zero) {
        std::string_view token = next_number_token();
        if (zero && !token.empty() && token.front() == '-') v = -0.0;
        return add(Tree::floating(v));
    }

    // The text of the next number token. The parser has already accepted
    // everything up to it, so skipping strings is all the lexing needed.
    std::string_view next_number_token() {
        while (pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '"') {
                for (++pos_; pos_ < src_.size() && src_[pos_] != '"'; ++pos_)
                    if (src_[pos_] == '\\') ++pos_;
                ++pos_;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                std::size_t start = pos_;
                while (pos_ < src_.size() && is_number_char(src_[pos_])) ++pos_;
                return src_.substr(start, pos_ - start);
            } else {
                ++pos_;
            }
        }
        return {};
    }

    std::string_view src_;
    std::size_t pos_ = 0;
    std::vector<Tree> open_;
    std::vector<std::string> keys_;
    Tree root_;
    bool has_root_ = false;
    std::string error_;
};

}  // namespace

sys::Result<Tree> parse_json_value(std::string_view bytes) {
    // The parser would skip a byte-order mark silently; JSON text has none.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return sys::Error{"byte-order mark"};
    // The parser takes a NUL byte for the end of the input; JSON text has
    // none outside strings, and strings must escape it.
    if (bytes.find('\0') != std::string_view::npos) return sys::Error{"NUL byte"};
    Builder b(bytes);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &b,
                                       nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        return sys::Error{e.what()};
    }
    if (!ok || !b.done()) return sys::Error{b.error().empty() ? "invalid JSON" : b.error()};
    return std::move(b.root());
}

sys::Result<Tree> parse_json(std::string_view bytes) {
    auto v = parse_json_value(bytes);
    if (!v.ok()) return v;
    if (v->kind == Tree::Kind::Null) return Tree::make_map();
    if (v->kind != Tree::Kind::Map) return sys::Error{"the top-level value is not an object"};
    return v;
}

}  // namespace configloader::formats
