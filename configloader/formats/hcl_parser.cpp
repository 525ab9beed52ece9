// The HCL syntax: items of keys and values, blocks, lists, heredocs.
#include <string>
#include <vector>

#include "configloader/formats/hcl_internal.hpp"
#include "configloader/formats/hcl_lexer.hpp"

namespace configloader::formats::hcl {

namespace {

// Recursive-descent parser that turns HCL text into a tree of items, holding one token of
// lookahead in tok_. Each parse method starts with tok_ on the first token of its construct and,
// on success, leaves it on the first token after; the exception is parse_object_list, which stops
// on the closing brace for parse_object to skip. Keys are read first, and the token behind them
// decides between an assignment and a block. Objects and lists recurse through one another, with
// depth_ counting the open levels. The first error is handed straight up and ends the parse, so
// failing paths need not restore depth_.
class Parser {
public:
    explicit Parser(std::string_view src) : src_(src), lexer_(src) {}

    sys::Result<Item> parse_file() {
        // Loads the first token; the methods below read tok_ without fetching it themselves.
        if (auto s = advance(); !s) return s.error();
        MapBuilder top;
        if (auto s = parse_object_list(top, false); !s) return s.error();
        return top.finish();
    }

private:
    // Items, each optionally followed by one comma; inside an object the
    // list ends at its closing brace.
    sys::Status parse_object_list(MapBuilder& into, bool in_object) {
        // Only one comma is skipped after an item, so a leading or doubled comma reaches
        // parse_keys and fails there as a missing key. So does a stray "}" at the top level, where
        // in_object is false.
        while (true) {
            if (tok_.kind == TokenKind::End) {
                if (in_object) return fail("object not closed with '}'");
                return sys::Status::success();
            }
            if (in_object && tok_.kind == TokenKind::RBrace) return sys::Status::success();
            if (auto s = parse_object_item(into); !s) return s;
            if (tok_.kind == TokenKind::Comma) {
                if (auto s = advance(); !s) return s;
            }
        }
    }

    // keys "=" value, or keys "{" items "}" where keys after the first are
    // the block's labels.
    sys::Status parse_object_item(MapBuilder& into) {
        auto keys = parse_keys();
        if (!keys) return keys.error();
        if (tok_.kind == TokenKind::Assign) {
            if (keys->size() > 1) return fail("an assignment takes one key; labels need a block");
            if (auto s = advance(); !s) return s;
            auto value = parse_value();
            if (!value) return value.error();
            into.set(std::move(keys->front()), std::move(*value));
            return sys::Status::success();
        }
        // Never negative, since parse_keys rejects an empty key list. The current token must be
        // "{" here: parse_keys lets through only "=" or "{", and "=" was handled above.
        int labels = static_cast<int>(keys->size()) - 1;
        // Labels count as levels while the body is parsed, because each one adds a map around it.
        // With two labels the body's items sit three levels deeper: two here and one from
        // parse_object.
        if (auto s = enter(labels); !s) return s;
        auto body = parse_object();
        leave(labels);
        if (!body) return body.error();
        if (labels == 0) {
            into.set(std::move(keys->front()), as_value(std::move(*body)));
            return sys::Status::success();
        }
        // name "a" "b" { ... }  gives  name: [ {a: [ {b: [ {...} ]} ]} ]
        Item inner = as_value(std::move(*body));
        // Wraps from the innermost label outwards. For name "a" "b", i = 2 builds {b: body} and
        // wraps it as a value, then i = 1 builds {a: ...} and gathers that bare map under the
        // name.
        for (std::size_t i = keys->size() - 1; i >= 1; --i) {
            Item level = Item::make_map();
            level.map.emplace(std::move((*keys)[i]), std::move(inner));
            if (i == 1) {
                into.gather(std::move(keys->front()), std::move(level));
                break;
            }
            inner = as_value(std::move(level));
        }
        return sys::Status::success();
    }

    // Identifiers and quoted strings up to the "=" or "{" that follows them.
    sys::Result<std::vector<std::string>> parse_keys() {
        std::vector<std::string> keys;
        while (tok_.kind == TokenKind::Ident || tok_.kind == TokenKind::String) {
            // The key is taken before advance(), which overwrites tok_. A quoted key uses the text
            // with its escapes resolved, not the raw token.
            keys.push_back(tok_.kind == TokenKind::Ident ? std::string(tok_.raw) : std::move(tok_.text));
            if (auto s = advance(); !s) return s.error();
        }
        if (keys.empty()) return fail("expected a key, found " + std::string(describe(tok_.kind)));
        if (tok_.kind != TokenKind::Assign && tok_.kind != TokenKind::LBrace) {
            return fail("expected '=' or '{' after the key, found " + std::string(describe(tok_.kind)));
        }
        return keys;
    }

    // The value of an assignment: an object here is a list holding its map.
    sys::Result<Item> parse_value() {
        switch (tok_.kind) {
            case TokenKind::LBrace: {
                auto map = parse_object();
                if (!map) return map;
                return as_value(std::move(*map));
            }
            case TokenKind::LBrack: return parse_list();
            default: return parse_literal();
        }
    }

    // Range failures are reported before advance(), while tok_ still gives the offset of the
    // offending number. A bare identifier is no value and ends in the default case.
    sys::Result<Item> parse_literal() {
        Item value;
        switch (tok_.kind) {
            case TokenKind::Bool: value = Item::boolean(tok_.raw == "true"); break;
            case TokenKind::Number: {
                auto v = to_integer(tok_.raw);
                if (!v) return fail("integer out of range");
                value = Item::integer(*v);
                break;
            }
            case TokenKind::Float: {
                auto v = to_float(tok_.raw);
                if (!v) return fail("number out of range");
                value = Item::floating(*v);
                break;
            }
            case TokenKind::String: value = Item::string(std::move(tok_.text)); break;
            case TokenKind::Heredoc: value = parse_heredoc(); break;
            default: return fail("expected a value, found " + std::string(describe(tok_.kind)));
        }
        if (auto s = advance(); !s) return s.error();
        return value;
    }

    // "<<-" strips the closing line's indentation from every line, but only
    // when every line carries it; otherwise the lines stay as written.
    Item parse_heredoc() {
        std::string_view body = tok_.body;
        std::string_view prefix = tok_.closing_indent;
        if (!tok_.indented || prefix.empty()) return Item::string(std::string(body));
        // Relies on each body line ending in a line feed: find() then always succeeds, whereas
        // npos + 1 would wrap to 0 and restart the scan. A blank line without the indentation also
        // counts as a mismatch and keeps the whole text as written.
        for (std::size_t p = 0; p < body.size(); p = body.find('\n', p) + 1) {
            if (body.substr(p, prefix.size()) != prefix) return Item::string(std::string(body));
        }
        std::string out;
        out.reserve(body.size());
        for (std::size_t p = 0; p < body.size();) {
            std::size_t end = body.find('\n', p) + 1;
            // Cannot underflow, as the loop above proved that each line starts with the prefix.
            // With a prefix of two spaces, "  a\n    b\n" gives "a\n" from the first line (4 - 0 -
            // 2 = 2 characters) and "  b\n" from the second (10 - 4 - 2 = 4).
            out += body.substr(p + prefix.size(), end - p - prefix.size());
            p = end;
        }
        return Item::string(std::move(out));
    }

    // "[" values separated by commas, a trailing comma allowed "]"; an
    // object in a list is a map of its own.
    sys::Result<Item> parse_list() {
        if (auto s = enter(1); !s) return s.error();
        if (auto s = advance(); !s) return s.error();
        Item list = Item::make_list();
        // After a comma the condition is tested again, which is what admits "[1, 2,]" and "[]". In
        // "[,]" the comma itself goes to parse_literal and is refused.
        while (tok_.kind != TokenKind::RBrack) {
            sys::Result<Item> element = tok_.kind == TokenKind::LBrace   ? parse_object()
                                        : tok_.kind == TokenKind::LBrack ? parse_list()
                                                                         : parse_literal();
            if (!element) return element;
            list.list.push_back(std::move(*element));
            if (tok_.kind == TokenKind::Comma) {
                if (auto s = advance(); !s) return s.error();
            } else if (tok_.kind != TokenKind::RBrack) {
                return fail("expected ',' or ']' in a list, found " + std::string(describe(tok_.kind)));
            }
        }
        if (auto s = advance(); !s) return s.error();
        leave(1);
        return list;
    }

    // "{" items "}" as the object's map.
    sys::Result<Item> parse_object() {
        // Entered while tok_ is still the opening brace, so a depth error points at it. The brace
        // is not checked here; callers must have seen it.
        if (auto s = enter(1); !s) return s.error();
        if (auto s = advance(); !s) return s.error();
        MapBuilder body;
        if (auto s = parse_object_list(body, true); !s) return s.error();
        // Skips the closing brace: inside an object, parse_object_list succeeds only when it
        // stands on one.
        if (auto s = advance(); !s) return s.error();
        leave(1);
        return body.finish();
    }

    // Replaces the current token, so anything needed from it must be taken out first. If the lexer
    // fails, tok_ stays unchanged.
    sys::Status advance() {
        auto t = lexer_.next();
        if (!t) return t.error();
        tok_ = std::move(*t);
        return sys::Status::success();
    }

    // The parser recurses by the nesting of objects, lists and block labels,
    // so the builder's bound on levels holds here already.
    sys::Status enter(std::size_t levels) {
        depth_ += levels;
        // Keeps the message of the depth check but adds the position of the current token.
        if (auto st = check_depth(depth_); !st) return fail(st.error().message);
        return sys::Status::success();
    }
    void leave(std::size_t levels) { depth_ -= levels; }

    sys::Error fail(std::string_view what) const { return error_at(src_, tok_.offset, what); }

    std::string_view src_;
    Lexer lexer_;
    Token tok_;
    // Levels open at this point: objects, lists and block labels.
    std::size_t depth_ = 0;
};

}  // namespace

sys::Result<Item> parse_native(std::string_view src) { return Parser(src).parse_file(); }

}  // namespace configloader::formats::hcl
