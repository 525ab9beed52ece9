// The parser: items into the template set. One member function per rule of
// the grammar; each failure records its message and the line of the item
// furthest looked at, and every caller returns at once.
#include <algorithm>
#include <map>
#include <memory_resource>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include "printing/printing.hpp"
#include "template/constants.hpp"
#include "template/lex.hpp"
#include "template/template.hpp"
#include "text/text.hpp"

namespace tpl {

namespace {

// Parentheses, if/with/range (each "else if" too), blocks and definitions
// nest this deep at most. It bounds the parser's recursion and that of every
// walk over the tree, node destruction included, even in builds with large
// stack frames.
constexpr int kMaxDepth = 1000;

constexpr std::string_view kFunctions[] = {
    "and", "call", "eq",    "ge",      "gt",      "html",  "index",   "js", "le",  "len",
    "lt",  "ne",   "not",   "or",      "print",   "printf", "println", "slice", "urlquery",
};

bool is_function(std::string_view name) {
    return std::find(std::begin(kFunctions), std::end(kFunctions), name) != std::end(kFunctions);
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n && pos < s.size(); ++k) pos += text::decode(s, pos).size;
    return s.substr(0, pos);
}

// An item as messages show it.
std::string describe(const Item& item) {
    if (item.kind == ItemKind::EndOfInput) return "EOF";
    if (item.kind == ItemKind::Error) return std::string(item.text);
    if (is_keyword(item.kind)) {
        std::string shown(1, '<');
        shown.append(item.text);
        return shown += '>';
    }
    if (item.text.size() > 10) return printing::quote(first_chars(item.text, 10)) + "...";
    return printing::quote(item.text);
}

// A body that holds only white-space text may be replaced by a later
// definition of the same name.
bool is_empty(const ListNode& body) {
    for (const auto& node : body.nodes) {
        if (node->kind != NodeKind::Text) return false;
        std::string_view t = static_cast<const TextNode&>(*node).text;
        for (std::size_t pos = 0; pos < t.size();) {
            auto d = text::decode(t, pos);
            bool invalid = d.rune == text::kReplacement && d.size == 1;
            if (invalid || !text::is_space(d.rune)) return false;
            pos += d.size;
        }
    }
    return true;
}

// The text of a term as written, for "unexpected . after term".
std::string_view term_text(const Node& term) {
    switch (term.kind) {
        case NodeKind::Bool: return static_cast<const BoolNode&>(term).value ? "true" : "false";
        case NodeKind::String: return static_cast<const StringNode&>(term).quoted;
        case NodeKind::Number: return static_cast<const NumberNode&>(term).text;
        case NodeKind::Nil: return "nil";
        default: return ".";
    }
}

// The variables a body can use at a point of the parse. Counting names keeps
// lookups constant-time however many are declared.
class Scope {
public:
    Scope() { add("$"); }
    void add(std::string_view name) {
        names_.push_back(name);
        ++count_[name];
    }
    std::size_t mark() const { return names_.size(); }
    void pop_to(std::size_t mark) {
        while (names_.size() > mark) {
            auto it = count_.find(names_.back());
            if (--it->second == 0) count_.erase(it);
            names_.pop_back();
        }
    }
    bool has(std::string_view name) const { return count_.contains(name); }

private:
    std::vector<std::string_view> names_;
    std::unordered_map<std::string_view, int> count_;
};

enum class Ending { End, Else };

// What a member of a list gives back: a node, or the {{end}} or {{else}}
// that ends the list.
struct Member {
    NodePtr node;
    std::optional<Ending> ending;
};

// The arena's first chunk takes the copy of the text and a start on the
// tree; later chunks grow from there.
std::size_t initial_arena_size(std::size_t text_size) { return text_size + text_size / 2 + 4096; }

std::string_view copy_into(std::pmr::memory_resource& arena, std::string_view s) {
    if (s.empty()) return {};
    char* p = static_cast<char*>(arena.allocate(s.size(), 1));
    std::copy(s.begin(), s.end(), p);
    return {p, s.size()};
}

class Parser {
public:
    Parser(std::string_view name, std::string_view text)
        : name_(name),
          arena_(init_arena(set_, text.size())),
          text_(copy_into(*arena_, text)),
          scanner_(text_) {
        pending_.reserve(4);
    }

    sys::Result<TemplateSet> parse();

private:
    // Counts one level of nesting for as long as it lives.
    class Nesting {
    public:
        explicit Nesting(Parser& p) : p_(p) {
            ok_ = ++p_.depth_ <= kMaxDepth || p_.fail_too_deep();
        }
        ~Nesting() { --p_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        explicit operator bool() const { return ok_; }

    private:
        Parser& p_;
        bool ok_;
    };

    static std::pmr::memory_resource* init_arena(TemplateSet& set, std::size_t text_size) {
        set.arena = std::make_unique<std::pmr::monotonic_buffer_resource>(initial_arena_size(text_size));
        return set.arena.get();
    }

    // Nodes are never destroyed: the arena only hands out memory.
    template <class T, class... Args>
    T* make(Args&&... args) {
        static_assert(std::is_trivially_destructible_v<T>);
        return ::new (arena_->allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    }
    // Children and fields gather on a stack shared by every production, so
    // that each array is allocated once, at its final size. A production
    // takes only what it pushed, after any nested one has taken its own.
    template <class T>
    NodeSpan<T> take_nodes(std::size_t base);
    std::span<const std::string_view> take_fields(std::size_t base);
    std::string_view keep(std::string_view s) { return copy_into(*arena_, s); }

    Item next();
    Item peek();
    Item next_non_blank();
    Item peek_non_blank();
    void backup(const Item& item) { pending_.push_back(item); }

    // Messages are built in these rather than in the recursive productions,
    // whose frames stay small.
    [[gnu::noinline]] bool fail(std::string_view a, std::string_view b = {}, std::string_view c = {});
    [[gnu::noinline]] bool fail_quoted(std::string_view before, std::string_view text, std::string_view after = {});
    [[gnu::noinline]] bool fail_too_deep();
    [[gnu::noinline]] bool unexpected(const Item& item, std::string_view context);
    bool fail_at(int line, std::string_view message);
    bool failed() const { return error_.has_value(); }
    bool expect(ItemKind kind, std::string_view context);

    bool parse_top_level(ListNode& root);
    bool parse_definition();
    ListNode* parse_list(Ending& ending);
    // Productions off the recursive paths are kept out of line, so that
    // they do not enlarge the frames of those on them.
    Member parse_text_or_action();
    [[gnu::noinline]] Member parse_text(const Item& item);
    Member parse_action();
    [[gnu::noinline]] Member parse_else();
    [[gnu::noinline]] Member parse_end();
    NodePtr parse_control(ItemKind keyword, int line);
    [[gnu::noinline]] NodePtr parse_template_clause(int line);
    [[gnu::noinline]] NodePtr parse_block(int line);
    bool parse_template_name(const Item& item, std::string_view context, std::string_view& name);
    PipeNode* parse_pipeline(std::string_view context);
    [[gnu::noinline]] bool parse_declarations(PipeNode& pipe, std::string_view context);
    [[gnu::noinline]] bool check_pipeline(const PipeNode& pipe, std::string_view context);
    CommandNode* parse_command();
    NodePtr parse_operand();
    [[gnu::noinline]] NodePtr parse_field_chain(NodePtr term);
    NodePtr parse_term();
    [[gnu::noinline]] NodePtr parse_constant_or_name(const Item& item);
    NodePtr parse_parenthesized();
    NodePtr parse_number(const Item& item);
    VariableNode* make_variable(const Item& item);
    bool add_template(std::string_view name, const ListNode* body);

    std::string name_;
    TemplateSet set_;
    std::pmr::memory_resource* arena_;  // the set's
    std::string_view text_;             // the arena's copy, which every item views
    Scanner scanner_;
    std::vector<Node*> node_stack_;
    std::vector<std::string_view> field_stack_;
    std::vector<Item> pending_;  // items looked at and put back; the last comes first
    int furthest_line_ = 1;      // line of the last item taken from the scanner
    int depth_ = 0;
    Scope scope_;
    std::map<std::string, bool, std::less<>> empty_;  // per registered name
    std::optional<std::string> error_;
    int error_line_ = 0;
};

template <class T>
NodeSpan<T> Parser::take_nodes(std::size_t base) {
    std::size_t n = node_stack_.size() - base;
    if (n == 0) return {};
    T** array = static_cast<T**>(arena_->allocate(n * sizeof(T*), alignof(T*)));
    for (std::size_t i = 0; i < n; ++i) array[i] = static_cast<T*>(node_stack_[base + i]);
    node_stack_.resize(base);
    return {array, n};
}

std::span<const std::string_view> Parser::take_fields(std::size_t base) {
    std::size_t n = field_stack_.size() - base;
    if (n == 0) return {};
    auto* array = static_cast<std::string_view*>(arena_->allocate(n * sizeof(std::string_view), alignof(std::string_view)));
    std::copy(field_stack_.begin() + static_cast<std::ptrdiff_t>(base), field_stack_.end(), array);
    field_stack_.resize(base);
    return {array, n};
}

// ---- items ------------------------------------------------------------------

Item Parser::next() {
    if (!pending_.empty()) {
        Item item = pending_.back();
        pending_.pop_back();
        return item;
    }
    Item item = scanner_.next();
    furthest_line_ = item.line;
    return item;
}

Item Parser::peek() {
    Item item = next();
    backup(item);
    return item;
}

Item Parser::next_non_blank() {
    Item item = next();
    while (item.kind == ItemKind::Blank) item = next();
    return item;
}

Item Parser::peek_non_blank() {
    Item item = next_non_blank();
    backup(item);
    return item;
}

// ---- failures ---------------------------------------------------------------

bool Parser::fail_at(int line, std::string_view message) {
    if (!error_) {
        error_ = std::string(message);
        error_line_ = line;
    }
    return false;
}

bool Parser::fail(std::string_view a, std::string_view b, std::string_view c) {
    std::string message(a);
    message.append(b).append(c);
    return fail_at(furthest_line_, message);
}

bool Parser::fail_quoted(std::string_view before, std::string_view text, std::string_view after) {
    return fail(before, printing::quote(text), after);
}

bool Parser::fail_too_deep() {
    return fail("nesting too deep: more than ", std::to_string(kMaxDepth), " levels");
}

bool Parser::unexpected(const Item& item, std::string_view context) {
    return fail("unexpected ", describe(item), std::string(" in ").append(context));
}

bool Parser::expect(ItemKind kind, std::string_view context) {
    Item item = next_non_blank();
    return item.kind == kind || unexpected(item, context);
}

// ---- the grammar --------------------------------------------------------------

sys::Result<TemplateSet> Parser::parse() {
    auto* root = make<ListNode>(peek().line);
    if (parse_top_level(*root) && add_template(name_, root)) return std::move(set_);
    return sys::Error{"template: " + name_ + ":" + std::to_string(error_line_) + ": " + *error_};
}

// Text and actions of the main template; definitions stand only here.
bool Parser::parse_top_level(ListNode& root) {
    std::size_t base = node_stack_.size();
    while (peek().kind != ItemKind::EndOfInput) {
        if (peek().kind == ItemKind::LeftDelim) {
            Item delim = next();
            Item item = next_non_blank();
            if (item.kind == ItemKind::Define) {
                if (!parse_definition()) return false;
                continue;
            }
            backup(item);
            backup(delim);
        }
        Member member = parse_text_or_action();
        if (failed()) return false;
        if (member.ending) return fail(*member.ending == Ending::End ? "unexpected {{end}}" : "unexpected {{else}}");
        node_stack_.push_back(member.node);
    }
    root.nodes = take_nodes<Node>(base);
    return true;
}

// After "{{define": NAME "}}" LIST {{end}}.
bool Parser::parse_definition() {
    constexpr std::string_view context = "define clause";
    std::string_view name;
    Item item = next_non_blank();
    if (item.kind != ItemKind::String && item.kind != ItemKind::RawString) return unexpected(item, context);
    if (!parse_template_name(item, context, name) || !expect(ItemKind::RightDelim, context)) return false;
    Nesting nesting(*this);
    if (!nesting) return false;
    Scope outer = std::exchange(scope_, Scope());
    Ending ending{};
    auto* body = parse_list(ending);
    if (!body) return false;
    if (ending != Ending::End) return fail("unexpected {{else}} in define clause");
    if (!add_template(name, body)) return false;
    scope_ = std::move(outer);
    return true;
}

// Members up to the {{end}} or {{else}} that ends the list.
ListNode* Parser::parse_list(Ending& ending) {
    auto* list = make<ListNode>(peek_non_blank().line);
    std::size_t base = node_stack_.size();
    while (peek_non_blank().kind != ItemKind::EndOfInput) {
        Member member = parse_text_or_action();
        if (failed()) return nullptr;
        if (member.ending) {
            ending = *member.ending;
            list->nodes = take_nodes<Node>(base);
            return list;
        }
        node_stack_.push_back(member.node);
    }
    fail("unexpected EOF");
    return nullptr;
}

Member Parser::parse_text_or_action() {
    Item item = next_non_blank();
    switch (item.kind) {
        case ItemKind::Text: return parse_text(item);
        case ItemKind::LeftDelim: return parse_action();
        default: unexpected(item, "input"); return {};
    }
}

Member Parser::parse_text(const Item& item) {
    return {make<TextNode>(item.line, item.text), {}};
}

// After "{{": the keyword decides; anything else is a pipeline.
Member Parser::parse_action() {
    Item item = next_non_blank();
    switch (item.kind) {
        case ItemKind::Block: return {parse_block(item.line), {}};
        case ItemKind::Else: return parse_else();
        case ItemKind::End: return parse_end();
        case ItemKind::If:
        case ItemKind::Range:
        case ItemKind::With: return {parse_control(item.kind, item.line), {}};
        case ItemKind::Template: return {parse_template_clause(item.line), {}};
        default: break;
    }
    backup(item);
    auto pipe = parse_pipeline("command");
    if (!pipe) return {};
    return {make<ActionNode>(item.line, pipe), {}};
}

// "else if" leaves the "if" for the enclosing if to take.
Member Parser::parse_else() {
    if (peek_non_blank().kind != ItemKind::If && !expect(ItemKind::RightDelim, "else")) return {};
    return {nullptr, Ending::Else};
}

Member Parser::parse_end() {
    if (!expect(ItemKind::RightDelim, "end")) return {};
    return {nullptr, Ending::End};
}

// if, with, range: PIPELINE "}}" LIST, then {{end}}, or {{else}} LIST {{end}},
// or (if only) {{else if ...}}, an if nested in the else branch that shares
// the one {{end}}. What the construct declares goes out of scope at its end.
NodePtr Parser::parse_control(ItemKind keyword, int line) {
    std::string_view context = keyword == ItemKind::If ? "if" : keyword == ItemKind::With ? "with" : "range";
    NodeKind kind = keyword == ItemKind::If ? NodeKind::If : keyword == ItemKind::With ? NodeKind::With : NodeKind::Range;
    Nesting nesting(*this);
    if (!nesting) return nullptr;
    std::size_t mark = scope_.mark();
    auto* node = make<BranchNode>(kind, line);
    if (!(node->pipe = parse_pipeline(context))) return nullptr;
    Ending ending{};
    if (!(node->list = parse_list(ending))) return nullptr;
    if (ending == Ending::Else) {
        if (keyword == ItemKind::If && peek().kind == ItemKind::If) {
            Item item = next();
            node->else_list = make<ListNode>(item.line);
            NodePtr nested = parse_control(ItemKind::If, item.line);
            if (!nested) return nullptr;
            std::size_t base = node_stack_.size();
            node_stack_.push_back(nested);
            node->else_list->nodes = take_nodes<Node>(base);
        } else {
            if (!(node->else_list = parse_list(ending))) return nullptr;
            if (ending != Ending::End) {
                fail("expected end; found {{else}}");
                return nullptr;
            }
        }
    }
    scope_.pop_to(mark);
    return node;
}

// After "template": NAME, then "}}" or a pipeline.
NodePtr Parser::parse_template_clause(int line) {
    constexpr std::string_view context = "template clause";
    auto* node = make<TemplateNode>(line);
    if (!parse_template_name(next_non_blank(), context, node->name)) return nullptr;
    Item item = next_non_blank();
    if (item.kind != ItemKind::RightDelim) {
        backup(item);
        if (!(node->pipe = parse_pipeline(context))) return nullptr;
    }
    return node;
}

// After "block": NAME PIPELINE "}}" LIST {{end}}. The list is a template of
// its own, with its own scope; the block stands for its invocation.
NodePtr Parser::parse_block(int line) {
    constexpr std::string_view context = "block clause";
    auto* node = make<TemplateNode>(line);
    if (!parse_template_name(next_non_blank(), context, node->name)) return nullptr;
    if (!(node->pipe = parse_pipeline(context))) return nullptr;
    // An {{else}} ending the list is reported where the block's action closed.
    int action_end_line = furthest_line_;
    // A ")" ending the pipeline has no "(": the body is read from the item
    // after it, which is the scanner's complaint about it.
    if (!pending_.empty() && pending_.back().kind == ItemKind::RightParen) pending_.pop_back();
    Nesting nesting(*this);
    if (!nesting) return nullptr;
    Scope outer = std::exchange(scope_, Scope());
    Ending ending{};
    auto* body = parse_list(ending);
    if (!body) return nullptr;
    if (ending != Ending::End) {
        fail_at(action_end_line, "unexpected {{else}} in block clause");
        return nullptr;
    }
    if (!add_template(node->name, body)) return nullptr;
    scope_ = std::move(outer);
    return node;
}

// What a quoted text stands for, viewed in the text itself when it holds no
// escapes.
std::string_view unquoted_view(std::string_view quoted, const std::string& value) {
    std::string_view inner = quoted.substr(1, quoted.size() - 2);
    return inner == value ? inner : std::string_view{};
}

bool Parser::parse_template_name(const Item& item, std::string_view context, std::string_view& name) {
    if (item.kind != ItemKind::String && item.kind != ItemKind::RawString) return unexpected(item, context);
    auto value = unquote(item.text);
    if (!value) return fail(value.error().message);
    name = unquoted_view(item.text, *value);
    if (name.size() != value->size()) name = keep(*value);
    return true;
}

// [declaration] command { "|" command }, ended by "}}" (taken) or ")" (left
// for the enclosing parenthesis).
PipeNode* Parser::parse_pipeline(std::string_view context) {
    auto* pipe = make<PipeNode>(peek_non_blank().line);
    std::size_t base = node_stack_.size();
    if (!parse_declarations(*pipe, context)) return nullptr;
    pipe->decl = take_nodes<VariableNode>(base);
    for (;;) {
        Item item = next_non_blank();
        switch (item.kind) {
            case ItemKind::RightParen:
                backup(item);
                [[fallthrough]];
            case ItemKind::RightDelim:
                pipe->cmds = take_nodes<CommandNode>(base);
                if (!check_pipeline(*pipe, context)) return nullptr;
                return pipe;
            case ItemKind::Bool:
            case ItemKind::CharConstant:
            case ItemKind::Complex:
            case ItemKind::Dot:
            case ItemKind::Field:
            case ItemKind::Name:
            case ItemKind::Number:
            case ItemKind::Nil:
            case ItemKind::RawString:
            case ItemKind::String:
            case ItemKind::Variable:
            case ItemKind::LeftParen: {
                backup(item);
                auto* command = parse_command();
                if (!command) return nullptr;
                node_stack_.push_back(command);
                break;
            }
            default: unexpected(item, context); return nullptr;
        }
    }
}

// "$x :=", "$x =", and in range "$i, $e :=". A variable followed by anything
// else is put back, with the blank after it, as the first operand. The
// variables declared are left on the node stack.
bool Parser::parse_declarations(PipeNode& pipe, std::string_view context) {
    std::size_t declared = 0;
    for (;;) {
        Item variable = peek_non_blank();
        if (variable.kind != ItemKind::Variable) return true;
        next();
        Item after = peek();
        Item following = peek_non_blank();
        if (following.kind == ItemKind::Assign || following.kind == ItemKind::Declare) {
            next_non_blank();
            pipe.is_assign = following.kind == ItemKind::Assign;
            node_stack_.push_back(make_variable(variable));
            scope_.add(variable.text);
            return true;
        }
        if (following.kind == ItemKind::Char && following.text == ",") {
            next_non_blank();
            node_stack_.push_back(make_variable(variable));
            scope_.add(variable.text);
            if (context == "range" && ++declared < 2) {
                switch (peek_non_blank().kind) {
                    case ItemKind::Variable:
                    case ItemKind::RightDelim:
                    case ItemKind::RightParen: continue;
                    default: return fail("range can only initialize variables");
                }
            }
            return fail("too many declarations in ", context);
        }
        if (after.kind == ItemKind::Blank) backup(after);
        backup(variable);
        return true;
    }
}

bool Parser::check_pipeline(const PipeNode& pipe, std::string_view context) {
    if (pipe.cmds.empty()) return fail("missing value for ", context);
    for (std::size_t i = 1; i < pipe.cmds.size(); ++i) {
        switch (pipe.cmds[i]->args.front()->kind) {
            case NodeKind::Bool:
            case NodeKind::Dot:
            case NodeKind::Nil:
            case NodeKind::Number:
            case NodeKind::String:
                return fail("non executable command in pipeline stage ", std::to_string(i + 1));
            default: break;
        }
    }
    return true;
}

// Operands separated by blanks, up to a pipe, "}}" or ")".
CommandNode* Parser::parse_command() {
    auto* command = make<CommandNode>(peek_non_blank().line);
    std::size_t base = node_stack_.size();
    for (;;) {
        peek_non_blank();
        NodePtr operand = parse_operand();
        if (failed()) return nullptr;
        if (operand) node_stack_.push_back(operand);
        Item item = next();
        switch (item.kind) {
            case ItemKind::Blank: continue;
            case ItemKind::Error: fail(item.text); return nullptr;
            case ItemKind::RightDelim:
            case ItemKind::RightParen: backup(item); break;
            case ItemKind::Pipe: break;
            default: unexpected(item, "operand"); return nullptr;
        }
        break;
    }
    command->args = take_nodes<Node>(base);
    if (command->args.empty()) {
        fail("empty command");  // a command only starts at an item that begins a term
        return nullptr;
    }
    return command;
}

// A term and the fields written directly after it.
NodePtr Parser::parse_operand() {
    NodePtr term = parse_term();
    if (!term || peek().kind != ItemKind::Field) return term;
    return parse_field_chain(term);
}

NodePtr Parser::parse_field_chain(NodePtr term) {
    int line = peek().line;
    std::size_t base = field_stack_.size();
    if (term->kind == NodeKind::Field) {
        auto own = static_cast<FieldNode&>(*term).fields;
        field_stack_.insert(field_stack_.end(), own.begin(), own.end());
    }
    while (peek().kind == ItemKind::Field) field_stack_.push_back(next().text.substr(1));
    switch (term->kind) {
        case NodeKind::Field: {
            static_cast<FieldNode&>(*term).fields = take_fields(base);
            return term;
        }
        case NodeKind::Variable: {
            static_cast<VariableNode&>(*term).fields = take_fields(base);
            return term;
        }
        case NodeKind::Bool:
        case NodeKind::String:
        case NodeKind::Number:
        case NodeKind::Nil:
        case NodeKind::Dot: fail_quoted("unexpected . after term ", term_text(*term)); return nullptr;
        default: {
            auto* chain = make<ChainNode>(line);
            chain->term = term;
            chain->fields = take_fields(base);
            return chain;
        }
    }
}

// Null without a failure when the next item begins no term; it is put back.
NodePtr Parser::parse_term() {
    Item item = next_non_blank();
    switch (item.kind) {
        case ItemKind::Error: fail(item.text); return nullptr;
        case ItemKind::LeftParen: return parse_parenthesized();
        case ItemKind::Name:
        case ItemKind::Dot:
        case ItemKind::Nil:
        case ItemKind::Variable:
        case ItemKind::Field:
        case ItemKind::Bool:
        case ItemKind::CharConstant:
        case ItemKind::Complex:
        case ItemKind::Number:
        case ItemKind::String:
        case ItemKind::RawString: return parse_constant_or_name(item);
        default: backup(item); return nullptr;
    }
}

// Every term but a parenthesized pipeline.
NodePtr Parser::parse_constant_or_name(const Item& item) {
    switch (item.kind) {
        case ItemKind::Name:
            if (!is_function(item.text)) {
                fail_quoted("function ", item.text, " not defined");
                return nullptr;
            }
            return make<IdentifierNode>(item.line, item.text);
        case ItemKind::Dot: return make<DotNode>(item.line);
        case ItemKind::Nil: return make<NilNode>(item.line);
        case ItemKind::Variable:
            if (!scope_.has(item.text)) {
                fail_quoted("undefined variable ", item.text);
                return nullptr;
            }
            return make_variable(item);
        case ItemKind::Field: {
            auto* field = make<FieldNode>(item.line);
            std::size_t base = field_stack_.size();
            field_stack_.push_back(item.text.substr(1));
            field->fields = take_fields(base);
            return field;
        }
        case ItemKind::Bool: return make<BoolNode>(item.line, item.text == "true");
        case ItemKind::String:
        case ItemKind::RawString: {
            auto value = unquote(item.text);
            if (!value) {
                fail(value.error().message);
                return nullptr;
            }
            std::string_view kept = unquoted_view(item.text, *value);
            if (kept.size() != value->size()) kept = keep(*value);
            return make<StringNode>(item.line, item.text, kept);
        }
        default: return parse_number(item);
    }
}

// After "(": a pipeline and its ")".
NodePtr Parser::parse_parenthesized() {
    Nesting nesting(*this);
    if (!nesting) return nullptr;
    auto pipe = parse_pipeline("parenthesized pipeline");
    if (!pipe) return nullptr;
    Item close = next();
    if (close.kind != ItemKind::RightParen) {
        fail("unclosed right paren: unexpected ", describe(close));  // the scanner rules this out
        return nullptr;
    }
    return pipe;
}

NodePtr Parser::parse_number(const Item& item) {
    auto readings = item.kind == ItemKind::Complex        ? read_complex(item.text)
                    : item.kind == ItemKind::CharConstant ? read_char_constant(item.text)
                                                          : read_number(item.text);
    if (!readings) {
        fail(readings.error().message);
        return nullptr;
    }
    auto* number = make<NumberNode>(item.line);
    number->text = item.text;
    number->is_char = item.kind == ItemKind::CharConstant;
    number->is_int = readings->is_int;
    number->is_uint = readings->is_uint;
    number->is_float = readings->is_float;
    number->is_complex = readings->is_complex;
    number->int_value = readings->int_value;
    number->uint_value = readings->uint_value;
    number->float_value = readings->float_value;
    number->complex_value = readings->complex_value;
    return number;
}

VariableNode* Parser::make_variable(const Item& item) {
    auto* variable = make<VariableNode>(item.line);
    variable->name = item.text;
    return variable;
}

// A non-empty body replaces an empty one; two non-empty ones clash; an empty
// newcomer beside a non-empty one is dropped.
bool Parser::add_template(std::string_view name, const ListNode* body) {
    bool empty = is_empty(*body);
    auto it = set_.templates.find(name);
    if (it == set_.templates.end()) {
        set_.templates.emplace(std::string(name), body);
        empty_.emplace(std::string(name), empty);
        return true;
    }
    if (auto was_empty = empty_.find(name); was_empty->second) {
        it->second = body;
        was_empty->second = empty;
        return true;
    }
    if (!empty) return fail_quoted("template: multiple definition of template ", name);
    return true;
}

}  // namespace

sys::Result<TemplateSet> parse(std::string_view name, std::string_view text) {
    return Parser(name, text).parse();
}

}  // namespace tpl
