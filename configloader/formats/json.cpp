// The JSON reader: nlohmann-json's event parser in strict mode, its events
// handed to the builder.
#include "configloader/formats/json.hpp"

#include <cmath>
#include <cstddef>
#include <exception>
#include <new>
#include <string>

#include <nlohmann/json.hpp>

#include "configloader/formats/builder.hpp"
#include "configloader/formats/formats.hpp"

namespace configloader::formats {

namespace {

bool is_number_char(char c) {
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// Hands the parser's events to the builder. The parser reports integers
// without their text, so "-0" would lose its sign; for a zero, a cursor over
// the input steps to that number token (strings are all the lexing needed,
// as the parser has already accepted everything up to it).
class Events {
public:
    using json = nlohmann::json;

    Events(std::string_view src, Builder& b) : src_(src), b_(b) {}

    bool null() { return ok(b_.value(Scalar::null())); }
    bool boolean(bool v) { return ok(b_.value(Scalar::boolean(v))); }
    bool number_integer(json::number_integer_t v) { return integer(static_cast<double>(v), v == 0); }
    bool number_unsigned(json::number_unsigned_t v) { return integer(static_cast<double>(v), v == 0); }
    bool number_float(json::number_float_t v, const json::string_t&) {
        ++numbers_;
        if (std::isinf(v)) return fail("number out of range");
        return ok(b_.value(Scalar::floating(v)));
    }
    bool string(json::string_t& v) { return ok(b_.value(Scalar::string(v))); }
    bool binary(json::binary_t&) { return fail("binary values are not JSON"); }
    bool start_object(std::size_t) { return ok(b_.begin_map()); }
    bool key(json::string_t& k) { return ok(b_.key(k)); }
    bool end_object() { return ok(b_.end()); }
    bool start_array(std::size_t) { return ok(b_.begin_list()); }
    bool end_array() { return ok(b_.end()); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception& e) { return fail(e.what()); }

    const std::string& error() const { return error_; }

private:
    bool ok(const sys::Status& st) { return st ? true : fail(st.error().message); }
    bool fail(std::string why) {
        if (error_.empty()) error_ = std::move(why);
        return false;
    }

    bool integer(double v, bool zero) {
        ++numbers_;
        if (zero && number_token(numbers_).starts_with('-')) v = -0.0;
        return ok(b_.value(Scalar::floating(v)));
    }

    // The text of the n-th number token of the input.
    std::string_view number_token(std::size_t n) {
        std::string_view token;
        while (seen_ < n && pos_ < src_.size()) {
            char c = src_[pos_];
            if (c == '"') {
                for (++pos_; pos_ < src_.size() && src_[pos_] != '"'; ++pos_)
                    if (src_[pos_] == '\\') ++pos_;
                ++pos_;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                std::size_t start = pos_;
                while (pos_ < src_.size() && is_number_char(src_[pos_])) ++pos_;
                token = src_.substr(start, pos_ - start);
                ++seen_;
            } else {
                ++pos_;
            }
        }
        return token;
    }

    std::string_view src_;
    Builder& b_;
    std::size_t pos_ = 0;
    std::size_t seen_ = 0;     // number tokens the cursor has passed
    std::size_t numbers_ = 0;  // numbers the parser has reported
    std::string error_;
};

}  // namespace

sys::Result<Tree> parse_json_value(std::string_view bytes, const BuildOptions& options) {
    // The parser would skip a byte-order mark silently; JSON text has none.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return sys::Error{"byte-order mark"};
    // The parser takes a NUL byte for the end of the input; JSON text has
    // none outside strings, and strings must escape it.
    if (bytes.find('\0') != std::string_view::npos) return sys::Error{"NUL byte"};
    Builder b(options);
    Events events(bytes, b);
    bool ok = false;
    try {
        ok = nlohmann::json::sax_parse(bytes.begin(), bytes.end(), &events, nlohmann::json::input_format_t::json,
                                       /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        return sys::Error{e.what()};
    }
    if (!ok || !b.has_root()) return sys::Error{events.error().empty() ? "invalid JSON" : events.error()};
    return b.finish();
}

sys::Result<Tree> parse_json(std::string_view bytes, const BuildOptions& options) {
    auto v = parse_json_value(bytes, options);
    if (!v.ok()) return v;
    Tree::Kind kind = v->root().kind();
    if (kind == Tree::Kind::Null) return Tree();
    if (kind != Tree::Kind::Map) return sys::Error{"the top-level value is not an object"};
    return v;
}

}  // namespace configloader::formats
