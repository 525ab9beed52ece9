// The compiler: items of the scanner into the compiled form of program.hpp,
// in one pass. One member function per rule of the grammar. It has one way
// to fail: fail() records the message and the place, and returns false,
// which every caller passes on at once; the context word of a message comes
// from the construct being read, which a scoped guard names.
#include <algorithm>
#include <cassert>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "printing/printing.hpp"
#include "templating/builtins.hpp"
#include "templating/constants.hpp"
#include "templating/intern.hpp"
#include "templating/program.hpp"
#include "templating/scanner.hpp"
#include "templating/templating.hpp"
#include "text/text.hpp"

namespace templating {

namespace {

// Parentheses, if/with/range, blocks and definitions nest this deep at most.
// It bounds the compiler's recursion. An else-if chain is one level, however
// long: its arms are read in a loop.
constexpr int kMaxDepth = 1000;

// The constructs whose words messages show in "unexpected %s in %s".
enum class Construct : std::uint8_t {
    Input, Command, If, Range, With, DefineClause, BlockClause, TemplateClause, Paren, End, Else, Operand,
};

constexpr std::string_view kConstructWords[] = {
    "input", "command", "if", "range", "with", "define clause", "block clause", "template clause",
    "parenthesized pipeline", "end", "else", "operand",
};

std::string_view word_of(Construct c) { return kConstructWords[static_cast<std::size_t>(c)]; }

constexpr std::size_t kNone = static_cast<std::size_t>(-1);


// Names in the order they were added, each linked to the latest earlier one
// of the same name, so that finding the latest costs one look-up however
// many there are. A body sees only the names from its floor on.
class Names {
public:
    std::size_t size() const { return ids_.size(); }
    void push(std::uint32_t id) {
        if (id >= latest_.size()) latest_.resize(id + 1, kNone);
        prev_.push_back(latest_[id]);
        ids_.push_back(id);
        latest_[id] = ids_.size() - 1;
    }
    void pop_to(std::size_t n) {
        while (ids_.size() > n) {
            latest_[ids_.back()] = prev_.back();
            ids_.pop_back();
            prev_.pop_back();
        }
    }
    // The position of the latest entry of that name at or after floor.
    std::size_t find(std::uint32_t id, std::size_t floor) const {
        if (id >= latest_.size()) return kNone;
        std::size_t i = latest_[id];
        return i != kNone && i >= floor ? i : kNone;
    }

private:
    std::vector<std::uint32_t> ids_;
    std::vector<std::size_t> prev_;
    std::vector<std::size_t> latest_;  // by name
};

enum class Ending { End, Else };

// What kind of term an operand starts with; it decides what a command does
// and what the pipeline checks allow.
enum class Term : std::uint8_t { Dot, Nil, Bool, Number, String, Field, Variable, Function, Paren };

struct Operand {
    Term term = Term::Dot;
    bool chained = false;          // fields follow the term
    std::uint8_t fn = 0;           // a Function term's built-in
    std::size_t last_field = 0;    // the word of the last Field instruction
    Item item;                     // the term as written, for messages
};

// The items that begin a term, and so an operand or a command.
bool begins_term(ItemKind k) {
    switch (k) {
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
        case ItemKind::LeftParen: return true;
        default: return false;
    }
}

std::string_view first_chars(std::string_view s, std::size_t n) {
    std::size_t pos = 0;
    for (std::size_t k = 0; k < n && pos < s.size(); ++k) pos += text::decode(s, pos).size;
    return s.substr(0, pos);
}

bool is_space_text(std::string_view t) {
    for (std::size_t pos = 0; pos < t.size();) {
        auto d = text::decode(t, pos);
        if (d.invalid() || !text::is_space(d.rune)) return false;
        pos += d.size;
    }
    return true;
}

bool is_hex_int(std::string_view t) {
    return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') && t.find_first_of("pP") == std::string_view::npos;
}

// A plain decimal that an int64 surely holds: most numbers in templates.
bool small_decimal(std::string_view t, std::int64_t& v) {
    if (t.empty() || t.size() > 18 || (t[0] == '0' && t.size() > 1)) return false;
    std::int64_t n = 0;
    for (char c : t) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    v = n;
    return true;
}

Word checked_word(std::size_t n) {
    if (n >= 0xFFFFFFFFu) throw std::bad_alloc();  // beyond what the form addresses
    return static_cast<Word>(n);
}

class Compiler {
public:
    Compiler(std::string_view name, std::string_view text, Program& program)
        : name_(name), text_(text), scanner_(text), p_(program) {
        if (text.size() > Item::kMaxOffset) throw std::bad_alloc();  // beyond what an item addresses
        p_.text = text;
        // About one word per 4 bytes of text; untouched room costs nothing.
        p_.code.reserve_more(text.size() / 4 + 16);
    }

    sys::Status compile();

private:
    // Names the construct being read for as long as it lives.
    class Within {
    public:
        Within(Compiler& c, Construct k) : c_(c), saved_(std::exchange(c.construct_, k)) {}
        ~Within() { c_.construct_ = saved_; }
        Within(const Within&) = delete;
        Within& operator=(const Within&) = delete;

    private:
        Compiler& c_;
        Construct saved_;
    };

    // Counts one level of nesting for as long as it lives.
    class Nesting {
    public:
        explicit Nesting(Compiler& c) : c_(c) { ok_ = ++c_.depth_ <= kMaxDepth || c_.fail_too_deep(); }
        ~Nesting() { --c_.depth_; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        explicit operator bool() const { return ok_; }

    private:
        Compiler& c_;
        bool ok_;
    };

    // A body of its own (a definition or a block): fresh scopes holding "$".
    struct BodyState {
        std::size_t scope_floor, live_floor, scope_size, live_size;
        bool nonempty;
    };
    BodyState enter_body();
    void leave_body(const BodyState& s);

    // ---- items ----
    Item next();
    Item peek();
    // Puts back the last item taken.
    void backup(const Item& item) {
        assert(at_ > 0 && batch_[at_ - 1] == item);
        (void)item;
        --at_;
    }
    void refill();
    // Where the furthest item taken begins.
    std::size_t furthest() const { return seen_ > 0 ? batch_[seen_ - 1].offset() : 0; }
    std::string_view text_of(Item item) const { return scanner_.text(item); }

    // ---- failing ----
    [[gnu::noinline]] bool fail_at(std::size_t pos, std::string message);
    [[gnu::noinline]] bool fail(std::string_view a, std::string_view b = {}, std::string_view c = {});
    [[gnu::noinline]] bool fail_quoted(std::string_view before, std::string_view text, std::string_view after = {});
    [[gnu::noinline]] bool fail_too_deep();
    [[gnu::noinline]] bool fail_not_executable(std::size_t stage);
    [[gnu::noinline]] bool unexpected(const Item& item);
    [[gnu::noinline]] bool unexpected_in(const Item& item, std::string_view where);
    bool expect_right_delim();
    std::string describe(const Item& item) const;

    // ---- emitting ----
    void emit(Op op, std::size_t a = 0);
    std::size_t emit_jump(Op op);
    void patch(std::size_t at) { p_.code[at] = checked_word(p_.code.size()); }
    void emit_text(std::string_view piece);
    void emit_const(const Item& item, printing::Value v);
    void emit_fail(Failure f) { emit(Op::Fail, static_cast<std::size_t>(f)); }
    void rewind(std::size_t code, std::size_t live) {
        p_.code.truncate(code);
        live_.pop_to(live);
    }
    // Binds the value on the stack to the variables that the pipeline
    // declares or assigns, from bindings_[from] on.
    void emit_bindings(std::size_t from, bool assign);

    std::uint32_t var_id(std::string_view name);
    Word field_id(std::string_view name);
    Word template_id(std::string_view name);
    bool lookup_constant(const Item& item);

    // ---- the grammar ----
    bool parse_top_level();
    bool parse_definition();
    bool parse_list(Ending& ending);
    bool parse_member(Item item, bool& ended, Ending& ending);
    bool parse_text(const Item& item);
    bool parse_action(Item word, bool& ended, Ending& ending);
    bool parse_else(bool& ended, Ending& ending);
    bool parse_end(bool& ended, Ending& ending);
    bool parse_control(ItemKind keyword);
    bool parse_template_clause();
    bool parse_block();
    bool parse_named_body(std::string_view name, std::string_view else_message, std::size_t else_at);
    bool parse_template_name(const Item& item, std::string_view& name);
    // The pipeline and the items it works on come in as parameters and
    // go out as results: items put back and taken again cost far more.
    bool parse_pipeline(Item first, bool& binds, Item& end);
    bool parse_pipeline_then_list_item(Item first, bool& binds);
    bool parse_declarations(Item& first);
    bool parse_command(Item item, bool piped, Term& first, Item& stop);
    bool parse_operand(Item item, bool first_word, Operand& op, Item& after);
    bool parse_field_chain(Operand& op, Item& after);
    bool parse_term(Item item, Operand& op);
    bool parse_constant_or_name(const Item& item, Operand& op);
    bool parse_parenthesized();
    bool parse_constant(const Item& item);
    // The first time of a constant, met once per text.
    [[gnu::noinline]] bool parse_number(const Item& item);
    [[gnu::noinline]] bool parse_string(const Item& item);
    bool unquoted(const Item& item, std::string_view& value);
    void emit_variable(std::uint32_t id);
    void emit_call(std::size_t fn, std::size_t args, bool piped);
    bool add_template(std::string_view name, Word entry, bool empty);

    std::string name_;
    std::string_view text_;
    Scanner scanner_;
    Program& p_;

    // Items from the scanner, a batch at a time: scanning a thousand items
    // in a row and then parsing them keeps each loop at hand, which runs
    // faster than taking them one by one. Putting back steps back in the
    // batch; a new batch starts with the last few of the one before, as
    // many as may be put back in a row.
    static constexpr std::size_t kBatch = 1024, kKept = 8;
    Item batch_[kBatch];
    std::size_t at_ = 0;     // the next item to take
    std::size_t count_ = 0;  // items in the batch
    std::size_t seen_ = 0;   // items of the batch taken so far, put back or not

    bool failed_ = false;
    std::string message_;
    std::size_t error_pos_ = 0;

    Construct construct_ = Construct::Input;
    int depth_ = 0;

    Names scope_;  // what the parse lets a body name: declared or assigned
    Names live_;   // what is declared on every path to this point: the slots
    std::size_t scope_floor_ = 0;
    std::size_t live_floor_ = 0;
    bool nonempty_ = false;  // the body being read holds more than white space

    // The declarations of the pipeline being read, bound when it ends.
    struct Binding {
        std::uint32_t id;
        bool assigned;  // "=" rather than ":="
    };
    std::vector<Binding> bindings_;  // of every pipeline being read, the innermost last
    std::vector<std::size_t> exits_;  // jumps to the ends of the constructs being read
    std::vector<Word> fields_;        // the field chain being read

    Intern var_ids_;
    Intern field_ids_;
    Intern template_ids_;
    Intern const_ids_;    // by the text as written
    Intern builtin_ids_;  // the names met so far
    Word small_ints_[256] = {};  // pool index + 1 of the integers 0 to 255, once used
    std::vector<std::uint8_t> registered_;  // by template: 0 none, 1 empty, 2 not empty
};

// ---- items ----------------------------------------------------------------------

inline Item Compiler::next() {
    if (at_ == count_) refill();
    Item item = batch_[at_++];
    seen_ = std::max(seen_, at_);
    return item;
}

void Compiler::refill() {
    std::size_t keep = std::min(count_, kKept);
    std::copy(batch_ + count_ - keep, batch_ + count_, batch_);
    count_ = keep + scanner_.next_items(batch_ + keep, kBatch - keep);
    at_ = seen_ = keep;
}

Item Compiler::peek() {
    Item item = next();
    backup(item);
    return item;
}

// ---- failing ----------------------------------------------------------------------
// Every message text the compiler fails with, and the context words above,
// is exact text: do not reword.

bool Compiler::fail_at(std::size_t pos, std::string message) {
    if (!failed_) {
        failed_ = true;
        message_ = std::move(message);
        error_pos_ = pos;
    }
    return false;
}

bool Compiler::fail(std::string_view a, std::string_view b, std::string_view c) {
    std::string message(a);
    message.append(b).append(c);
    return fail_at(furthest(), std::move(message));
}

bool Compiler::fail_quoted(std::string_view before, std::string_view text, std::string_view after) {
    return fail(before, printing::quote(text), after);
}

bool Compiler::fail_too_deep() {
    return fail("nesting too deep: more than ", std::to_string(kMaxDepth), " levels");
}

bool Compiler::fail_not_executable(std::size_t stage) {
    return fail("non executable command in pipeline stage ", std::to_string(stage));
}

bool Compiler::unexpected(const Item& item) { return unexpected_in(item, word_of(construct_)); }

bool Compiler::unexpected_in(const Item& item, std::string_view where) {
    return fail("unexpected ", describe(item), std::string(" in ").append(where));
}

bool Compiler::expect_right_delim() {
    Item item = next();
    return item.kind() == ItemKind::RightDelim || unexpected(item);
}

// An item as messages show it.
std::string Compiler::describe(const Item& item) const {
    if (item.kind() == ItemKind::EndOfInput) return "EOF";
    if (item.kind() == ItemKind::Error) return scanner_.message();
    std::string_view written = text_of(item);
    if (is_keyword(item.kind())) {
        std::string shown(1, '<');
        shown.append(written);
        return shown += '>';
    }
    if (written.size() > 10) return printing::quote(first_chars(written, 10)) + "...";
    return printing::quote(written);
}

// ---- emitting ----------------------------------------------------------------------

void Compiler::emit(Op op, std::size_t a) {
    if (a < kWide) {
        p_.code.push_back(make_word(op, static_cast<Word>(a)));
        return;
    }
    p_.code.push_back(make_word(op, kWide));
    p_.code.push_back(checked_word(a));
}

std::size_t Compiler::emit_jump(Op op) {
    p_.code.push_back(make_word(op));
    p_.code.push_back(0);
    return p_.code.size() - 1;
}

void Compiler::emit_text(std::string_view piece) {
    std::size_t at = static_cast<std::size_t>(piece.data() - text_.data());
    if (piece.size() < kWide && at <= 0xFFFFFFFFu) {
        Word w[2] = {make_word(Op::Text, static_cast<Word>(piece.size())), static_cast<Word>(at)};
        p_.code.append(w, 2);
        return;
    }
    std::uint64_t n = piece.size();
    Word w[5] = {make_word(Op::TextFar), static_cast<Word>(at), static_cast<Word>(std::uint64_t{at} >> 32),
                 static_cast<Word>(n), static_cast<Word>(n >> 32)};
    p_.code.append(w, 5);
}

std::uint32_t Compiler::var_id(std::string_view name) {
    return var_ids_.add(name, checked_word(var_ids_.size()));
}

Word Compiler::field_id(std::string_view name) {
    Word id = field_ids_.add(name, checked_word(p_.names.size()));
    if (id == p_.names.size()) p_.names.push_back(name);
    return id;
}

Word Compiler::template_id(std::string_view name) {
    Word id = template_ids_.add(name, checked_word(p_.templates.size()));
    if (id == p_.templates.size()) {
        p_.templates.push_back({name, kNoBody});
        registered_.push_back(0);
    }
    return id;
}

// A constant met before: its pool entry again.
bool Compiler::lookup_constant(const Item& item) {
    Word id = const_ids_.find(text_of(item));
    if (id == Intern::kAbsent) return false;
    emit(Op::Const, id);
    return true;
}

void Compiler::emit_const(const Item& item, printing::Value v) {
    Word id = checked_word(p_.constants.size());
    p_.constants.push_back(v);
    const_ids_.add(text_of(item), id);
    emit(Op::Const, id);
}

// Declarations push their slots in order; an assignment goes to the latest
// slot of its name that every path here has declared.
void Compiler::emit_bindings(std::size_t from, bool assign) {
    for (std::size_t i = from; i < bindings_.size(); ++i) {
        const Binding& b = bindings_[i];
        if (!assign) {
            live_.push(b.id);
            emit(Op::Declare, live_.size() - 1 - live_floor_);
        } else if (std::size_t slot = live_.find(b.id, live_floor_); slot != kNone) {
            emit(Op::Assign, slot - live_floor_);
        } else {
            emit_fail(Failure::UndefinedVariable);
        }
    }
    bindings_.resize(from);
}

// ---- the grammar ----------------------------------------------------------------------

sys::Status Compiler::compile() {
    live_.push(var_id("$"));
    scope_.push(var_id("$"));
    Word entry = checked_word(p_.code.size());
    if (parse_top_level()) {
        emit(Op::Return);
        if (add_template(p_.bytes.emplace_back(name_), entry, !nonempty_)) {
            p_.code.shrink();
            return {};
        }
    }
    std::size_t line = 1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + error_pos_, '\n'));
    return sys::Error{"template: " + name_ + ":" + std::to_string(line) + ": " + message_};
}

// Text and actions of the main template; definitions stand only here.
bool Compiler::parse_top_level() {
    for (;;) {
        Item item = next();
        if (item.kind() == ItemKind::EndOfInput) return true;
        bool ended = false;
        Ending ending{};
        if (item.kind() == ItemKind::LeftDelim) {
            Item word = next();
            if (word.kind() == ItemKind::Define) {
                if (!parse_definition()) return false;
                continue;
            }
            if (!parse_action(word, ended, ending)) return false;
        } else if (!parse_member(item, ended, ending)) {
            return false;
        }
        if (ended) return fail(ending == Ending::End ? "unexpected {{end}}" : "unexpected {{else}}");
    }
}

Compiler::BodyState Compiler::enter_body() {
    BodyState s{scope_floor_, live_floor_, scope_.size(), live_.size(), nonempty_};
    scope_floor_ = scope_.size();
    live_floor_ = live_.size();
    scope_.push(var_id("$"));
    live_.push(var_id("$"));
    nonempty_ = false;
    return s;
}

void Compiler::leave_body(const BodyState& s) {
    scope_.pop_to(s.scope_size);
    live_.pop_to(s.live_size);
    scope_floor_ = s.scope_floor;
    live_floor_ = s.live_floor;
    nonempty_ = s.nonempty;
}

// After "{{define": NAME "}}" LIST {{end}}. The body's code stands where the
// definition does, jumped over.
bool Compiler::parse_definition() {
    Within within(*this, Construct::DefineClause);
    std::string_view name;
    if (!parse_template_name(next(), name) || !expect_right_delim()) return false;
    return parse_named_body(name, "unexpected {{else}} in define clause", kNone);
}

// The LIST of a definition or a block: a body of its own with its own scope,
// whose code stands where the construct does, jumped over, registered under
// the name at its {{end}}. An {{else}} ending it fails with else_message, at
// else_at (kNone: where the parse stands then).
bool Compiler::parse_named_body(std::string_view name, std::string_view else_message, std::size_t else_at) {
    Nesting nesting(*this);
    if (!nesting) return false;
    std::size_t over = emit_jump(Op::Jump);
    Word entry = checked_word(p_.code.size());
    BodyState outer = enter_body();
    Ending ending{};
    if (!parse_list(ending)) return false;
    if (ending != Ending::End)
        return else_at == kNone ? fail(else_message) : fail_at(else_at, std::string(else_message));
    emit(Op::Return);
    bool empty = !nonempty_;
    leave_body(outer);
    patch(over);
    return add_template(name, entry, empty);
}

// Members up to the {{end}} or {{else}} that ends the list.
bool Compiler::parse_list(Ending& ending) {
    for (;;) {
        Item item = next();
        if (item.kind() == ItemKind::EndOfInput) return fail("unexpected EOF");
        bool ended = false;
        if (!parse_member(item, ended, ending)) return false;
        if (ended) return true;
    }
}

bool Compiler::parse_member(Item item, bool& ended, Ending& ending) {
    switch (item.kind()) {
        case ItemKind::Text: return parse_text(item);
        case ItemKind::LeftDelim: return parse_action(next(), ended, ending);
        default: {
            Within within(*this, Construct::Input);
            return unexpected(item);
        }
    }
}

bool Compiler::parse_text(const Item& item) {
    std::string_view piece = text_of(item);
    if (!nonempty_ && !is_space_text(piece)) nonempty_ = true;
    emit_text(piece);
    return true;
}

// After "{{": the keyword decides; anything else is a pipeline.
bool Compiler::parse_action(Item word, bool& ended, Ending& ending) {
    switch (word.kind()) {
        case ItemKind::Block: nonempty_ = true; return parse_block();
        case ItemKind::Else: return parse_else(ended, ending);
        case ItemKind::End: return parse_end(ended, ending);
        case ItemKind::If:
        case ItemKind::Range:
        case ItemKind::With: nonempty_ = true; return parse_control(word.kind());
        case ItemKind::Template: nonempty_ = true; return parse_template_clause();
        default: break;
    }
    nonempty_ = true;
    Within within(*this, Construct::Command);
    bool binds = false;
    if (!parse_pipeline_then_list_item(word, binds)) return false;
    emit(binds ? Op::Pop : Op::Print);  // a declaration or assignment prints nothing
    return true;
}

// A pipeline ended by a ")" that has no "(" leaves it for the list, which
// meets it as an item out of place.
bool Compiler::parse_pipeline_then_list_item(Item first, bool& binds) {
    Item end;
    if (!parse_pipeline(first, binds, end)) return false;
    if (end.kind() == ItemKind::RightParen) backup(end);
    return true;
}

// "else if" leaves the "if" for the enclosing if to take.
bool Compiler::parse_else(bool& ended, Ending& ending) {
    Within within(*this, Construct::Else);
    if (peek().kind() != ItemKind::If && !expect_right_delim()) return false;
    ended = true;
    ending = Ending::Else;
    return true;
}

bool Compiler::parse_end(bool& ended, Ending& ending) {
    Within within(*this, Construct::End);
    if (!expect_right_delim()) return false;
    ended = true;
    ending = Ending::End;
    return true;
}

// if, with, range: PIPELINE "}}" LIST, then {{end}}, or {{else}} LIST {{end}},
// or (if only) {{else if PIPELINE}} LIST and so on, one arm after another in
// a loop, all sharing the one {{end}}. A false condition jumps to the next
// arm; the end of a taken arm jumps past the last. What the construct
// declares goes out of scope at its end.
bool Compiler::parse_control(ItemKind keyword) {
    Construct construct = keyword == ItemKind::If ? Construct::If : keyword == ItemKind::With ? Construct::With
                                                                                             : Construct::Range;
    Nesting nesting(*this);
    if (!nesting) return false;
    std::size_t scope_mark = scope_.size();
    std::size_t live_mark = live_.size();
    bool declared = false;
    std::size_t exits = exits_.size();
    for (;;) {
        std::size_t skip = 0;
        {
            Within within(*this, construct);
            bool binds = false;
            if (!parse_pipeline_then_list_item(next(), binds)) return false;
            skip = emit_jump(keyword == ItemKind::If ? Op::JumpIfFalse : keyword == ItemKind::With ? Op::With : Op::Range);
        }
        std::size_t live_arm = live_.size();
        Ending ending{};
        if (!parse_list(ending)) return false;
        declared = declared || live_.size() > live_mark;
        if (keyword == ItemKind::With) emit(Op::EndWith);
        if (ending == Ending::End) {
            patch(skip);
            break;
        }
        exits_.push_back(emit_jump(Op::Jump));
        patch(skip);
        live_.pop_to(live_arm);  // the first list did not run
        if (keyword == ItemKind::If && peek().kind() == ItemKind::If) {
            next();
            continue;
        }
        if (!parse_list(ending)) return false;
        declared = declared || live_.size() > live_mark;
        if (ending != Ending::End) return fail("expected end; found {{else}}");
        break;
    }
    for (std::size_t i = exits; i < exits_.size(); ++i) patch(exits_[i]);
    exits_.resize(exits);
    if (declared) emit(Op::DropVars, live_mark - live_floor_);
    live_.pop_to(live_mark);
    scope_.pop_to(scope_mark);
    return true;
}

// After "template": NAME, then "}}" or a pipeline.
bool Compiler::parse_template_clause() {
    Within within(*this, Construct::TemplateClause);
    std::string_view name;
    if (!parse_template_name(next(), name)) return false;
    Item item = next();
    if (item.kind() == ItemKind::RightDelim) {
        emit(Op::Nil);
    } else {
        bool binds = false;
        if (!parse_pipeline_then_list_item(item, binds)) return false;
    }
    emit(Op::Invoke, template_id(name));
    return true;
}

// After "block": NAME PIPELINE "}}" LIST {{end}}. The list is a template of
// its own, with its own scope; the block stands for its invocation.
bool Compiler::parse_block() {
    Within within(*this, Construct::BlockClause);
    std::string_view name;
    if (!parse_template_name(next(), name)) return false;
    bool binds = false;
    // A ")" ending the pipeline has no "(": the body is read from the item
    // after it, which is the scanner's complaint about it.
    Item end;
    if (!parse_pipeline(next(), binds, end)) return false;
    // An {{else}} ending the list is reported where the block's action closed.
    std::size_t action_end = furthest();
    if (!parse_named_body(name, "unexpected {{else}} in block clause", action_end)) return false;
    emit(Op::Invoke, template_id(name));
    return true;
}

bool Compiler::parse_template_name(const Item& item, std::string_view& name) {
    if (item.kind() != ItemKind::String && item.kind() != ItemKind::RawString) return unexpected(item);
    return unquoted(item, name);
}

// The value of a string or raw string constant, viewed in the text itself
// when unquoting leaves it as written.
bool Compiler::unquoted(const Item& item, std::string_view& value) {
    std::string_view written = text_of(item);
    std::string_view inner = written.substr(1, written.size() - 2);
    bool plain = item.kind() == ItemKind::RawString
                     ? inner.find('\r') == std::string_view::npos
                     : std::none_of(inner.begin(), inner.end(),
                                    [](char c) { return c == '\\' || static_cast<unsigned char>(c) >= 0x80; });
    if (plain) {
        value = inner;
        return true;
    }
    auto r = unquote(written);
    if (!r) return fail(r.error().message);
    value = *r == inner ? inner : std::string_view(p_.bytes.emplace_back(std::move(*r)));
    return true;
}

// [declaration] command { "|" command }, ended by "}}" or ")", which end
// receives. Each command leaves its value on the stack, which the next one
// takes as its piped value; the pipeline's value is the last one, bound to
// what the declaration names.
bool Compiler::parse_pipeline(Item item, bool& binds, Item& end) {
    std::size_t bindings = bindings_.size();
    bool assign = false;
    if (!parse_declarations(item)) return false;
    if (bindings_.size() > bindings) assign = bindings_.back().assigned;
    std::size_t stage = 0;
    std::size_t non_executable = 0;  // the first stage after the first that cannot take a piped value
    for (;;) {
        if (item.kind() == ItemKind::RightDelim || item.kind() == ItemKind::RightParen) {
            end = item;
            if (stage == 0) return fail("missing value for ", word_of(construct_));
            if (non_executable != 0) return fail_not_executable(non_executable);
            binds = bindings_.size() > bindings;
            emit_bindings(bindings, assign);
            return true;
        }
        if (!begins_term(item.kind())) return unexpected(item);
        Term first{};
        Item stop;
        if (!parse_command(item, stage > 0, first, stop)) return false;
        ++stage;
        bool constant = first == Term::Bool || first == Term::Dot || first == Term::Nil || first == Term::Number ||
                        first == Term::String;
        if (stage > 1 && constant && non_executable == 0) non_executable = stage;
        item = stop.kind() == ItemKind::Pipe ? next() : stop;
    }
}

// "$x :=", "$x =", and in range "$i, $e :=". A variable followed by anything
// else is put back, with the blank after it, as the first operand. The
// names are in scope from here; the slots are bound when the pipeline ends.
// first is the pipeline's first item, and then the one after the
// declaration.
bool Compiler::parse_declarations(Item& first) {
    std::size_t declared = 0;
    for (;;) {
        if (first.kind() != ItemKind::Variable) return true;
        Item variable = first;
        Item following = next();
        if (following.kind() == ItemKind::Assign || following.kind() == ItemKind::Declare) {
            std::uint32_t id = var_id(text_of(variable));
            bindings_.push_back({id, following.kind() == ItemKind::Assign});
            scope_.push(id);
            first = next();
            return true;
        }
        if (following.kind() == ItemKind::Char && text_of(following) == ",") {
            std::uint32_t id = var_id(text_of(variable));
            bindings_.push_back({id, false});
            scope_.push(id);
            if (construct_ == Construct::Range && ++declared < 2) {
                first = next();
                switch (first.kind()) {
                    case ItemKind::Variable:
                    case ItemKind::RightDelim:
                    case ItemKind::RightParen: continue;
                    default: return fail("range can only initialize variables");
                }
            }
            return fail("too many declarations in ", word_of(construct_));
        }
        backup(following);
        first = variable;
        return true;
    }
}

// Operands separated by blanks, up to a pipe, "}}" or ")", which stop
// receives. A built-in name first calls it with the other operands and the
// piped value; a field chain first looks up on its receiver and takes no
// arguments; anything else is a value and takes none either. Operands that
// are never evaluated leave no code: a command that fails for its shape is
// one Fail.
bool Compiler::parse_command(Item item, bool piped, Term& first_term, Item& stop) {
    std::size_t code_start = p_.code.size();
    std::size_t live_start = live_.size();
    // The first operand; item begins a term, as the pipeline checked.
    Operand first;
    Item after;
    if (!parse_operand(item, true, first, after)) return false;
    std::size_t first_end = p_.code.size(), live_after_first = live_.size();
    std::size_t args = 0;
    // After blanks another operand may follow.
    while (after.spaced() && begins_term(after.kind())) {
        Operand op;
        if (!parse_operand(after, false, op, after)) return false;
        ++args;
    }
    switch (after.kind()) {
        case ItemKind::Error: return fail(scanner_.message());
        case ItemKind::RightDelim:
        case ItemKind::RightParen:
        case ItemKind::Pipe: stop = after; break;
        default: return unexpected_in(after, word_of(Construct::Operand));
    }
    first_term = first.term;
    bool given = args > 0 || piped;
    if (first.term == Term::Function && !first.chained) {
        if (!builtin(first.fn).takes(args + (piped ? 1 : 0))) {
            rewind(code_start, live_start);
            emit_fail(Failure::WrongArgumentCount);
            return true;
        }
        emit_call(first.fn, args, piped);
        return true;
    }
    if (first.chained) {
        if (!given) return true;
        // The receiver is evaluated, the arguments are not, and the piped
        // value is dropped before it.
        std::vector<Word> receiver(p_.code.data() + code_start, p_.code.data() + first_end);
        rewind(code_start, live_after_first);
        if (piped) emit(Op::Pop);
        std::size_t moved = p_.code.size();
        p_.code.append(receiver.data(), receiver.size());
        Word& field = p_.code[moved + (first.last_field - code_start)];
        field = make_word(Op::FieldGiven, a_of(field));
        return true;
    }
    if (first.term == Term::Nil || given) {
        rewind(code_start, live_start);
        emit_fail(first.term == Term::Nil ? Failure::NilCommand : Failure::ArgumentsToNonFunction);
    }
    return true;
}

void Compiler::emit_call(std::size_t fn, std::size_t args, bool piped) {
    if (args >= kPiped) throw std::bad_alloc();
    Word w[2] = {make_word(Op::Call, static_cast<Word>(fn)), static_cast<Word>(args) | (piped ? kPiped : 0)};
    p_.code.append(w, 2);
}

// A term and the fields written directly after it; after receives the item
// that follows them. A built-in name that stands first in its command is
// called by the command, with its arguments; anywhere else it is called at
// once, without any.
bool Compiler::parse_operand(Item item, bool first_word, Operand& op, Item& after) {
    if (!parse_term(item, op)) return false;
    after = next();
    if (after.kind() == ItemKind::Field && !after.spaced()) return parse_field_chain(op, after);
    if (op.term == Term::Function && !first_word) {
        if (builtin(op.fn).takes(0))
            emit_call(op.fn, 0, false);
        else
            emit_fail(Failure::WrongArgumentCount);
    }
    return true;
}

bool Compiler::parse_field_chain(Operand& op, Item& after) {
    fields_.clear();
    while (after.kind() == ItemKind::Field && !after.spaced()) {
        fields_.push_back(field_id(text_of(after).substr(1)));
        after = next();
    }
    switch (op.term) {
        case Term::Bool:
        case Term::String:
        case Term::Number:
        case Term::Nil:
        case Term::Dot: return fail_quoted("unexpected . after term ", text_of(op.item));
        case Term::Function:
            if (builtin(op.fn).takes(0))
                emit_call(op.fn, 0, false);
            else
                emit_fail(Failure::WrongArgumentCount);
            break;
        default: break;
    }
    for (Word f : fields_) {
        op.last_field = p_.code.size();
        emit(Op::Field, f);
    }
    op.chained = true;
    return true;
}

// item begins a term.
bool Compiler::parse_term(Item item, Operand& op) {
    op.item = item;
    if (item.kind() == ItemKind::LeftParen) {
        op.term = Term::Paren;
        return parse_parenthesized();
    }
    return parse_constant_or_name(item, op);
}

// Every term but a parenthesized pipeline.
bool Compiler::parse_constant_or_name(const Item& item, Operand& op) {
    switch (item.kind()) {
        case ItemKind::Name: {
            std::uint32_t fn = builtin_ids_.find(text_of(item));
            if (fn == Intern::kAbsent) {
                auto found = find_builtin(text_of(item));
                if (!found) return fail_quoted("function ", text_of(item), " not defined");
                fn = builtin_ids_.add(text_of(item), static_cast<std::uint32_t>(*found));
            }
            op.term = Term::Function;
            op.fn = static_cast<std::uint8_t>(fn);
            return true;
        }
        case ItemKind::Dot:
            op.term = Term::Dot;
            emit(Op::Dot);
            return true;
        case ItemKind::Nil:
            op.term = Term::Nil;
            emit(Op::Nil);
            return true;
        case ItemKind::Variable: {
            std::uint32_t id = var_id(text_of(item));
            if (scope_.find(id, scope_floor_) == kNone) return fail_quoted("undefined variable ", text_of(item));
            op.term = Term::Variable;
            emit_variable(id);
            return true;
        }
        case ItemKind::Field:
            op.term = Term::Field;
            op.chained = true;
            emit(Op::Dot);
            op.last_field = p_.code.size();
            emit(Op::Field, field_id(text_of(item).substr(1)));
            return true;
        case ItemKind::Bool:
            op.term = Term::Bool;
            return parse_constant(item);
        case ItemKind::String:
        case ItemKind::RawString:
            op.term = Term::String;
            return parse_constant(item);
        default:
            op.term = Term::Number;
            return parse_constant(item);
    }
}

// A constant is read the first time its text is met; the commonest
// numbers are found by value, without the look-up by text.
bool Compiler::parse_constant(const Item& item) {
    std::int64_t small = 0;
    if (item.kind() == ItemKind::Number && small_decimal(text_of(item), small) &&
        small < static_cast<std::int64_t>(std::size(small_ints_))) {
        Word& id = small_ints_[small];
        if (id == 0) {
            id = checked_word(p_.constants.size()) + 1;
            p_.constants.push_back(printing::Value::integer(small));
        }
        emit(Op::Const, id - 1);
        return true;
    }
    if (lookup_constant(item)) return true;
    switch (item.kind()) {
        case ItemKind::Bool: emit_const(item, printing::Value::boolean(text_of(item) == "true")); return true;
        case ItemKind::String:
        case ItemKind::RawString: return parse_string(item);
        default: return parse_number(item);
    }
}

// The latest slot of the name that every path here has declared; a name
// that the parse allows but no path declared fails when it is evaluated.
void Compiler::emit_variable(std::uint32_t id) {
    std::size_t slot = live_.find(id, live_floor_);
    if (slot == kNone)
        emit_fail(Failure::UndefinedVariable);
    else
        emit(Op::Var, slot - live_floor_);
}

// After "(": a pipeline and its ")".
bool Compiler::parse_parenthesized() {
    Nesting nesting(*this);
    if (!nesting) return false;
    Within within(*this, Construct::Paren);
    bool binds = false;
    Item end;
    if (!parse_pipeline(next(), binds, end)) return false;
    if (end.kind() != ItemKind::RightParen)
        return fail("unclosed right paren: unexpected ", describe(next()));  // the scanner rules this out
    return true;
}

bool Compiler::parse_string(const Item& item) {
    std::string_view value;
    if (!unquoted(item, value)) return false;
    p_.texts.push_back({value});
    emit_const(item, printing::Value::string(&p_.texts.back()));
    return true;
}

// The reading a number constant stands for is chosen here, once: written
// with an imaginary part it is complex; written like a float it is one,
// except hexadecimal integers and characters, whose digits may look so;
// otherwise an integer, and one that only fits unsigned fails when used.
bool Compiler::parse_number(const Item& item) {
    if (std::int64_t small = 0; item.kind() == ItemKind::Number && small_decimal(text_of(item), small)) {
        emit_const(item, printing::Value::integer(small));
        return true;
    }
    auto r = item.kind() == ItemKind::Complex        ? read_complex(text_of(item))
             : item.kind() == ItemKind::CharConstant ? read_char_constant(text_of(item))
                                                   : read_number(text_of(item));
    if (!r) return fail(r.error().message);
    std::string_view t = text_of(item);
    if (r->is_complex) {
        p_.complexes.push_back(r->complex_value);
        emit_const(item, printing::Value::complex(&p_.complexes.back()));
        return true;
    }
    bool looks_float = t.find_first_of(".eEpP") != std::string_view::npos;
    bool is_char = item.kind() == ItemKind::CharConstant;
    if (r->is_float && looks_float && !is_hex_int(t) && !is_char) {
        emit_const(item, printing::Value::floating(r->float_value));
    } else if (r->is_int) {
        emit_const(item, printing::Value::integer(r->int_value));
    } else {
        emit_fail(Failure::IntegerOverflow);
    }
    return true;
}

// A non-empty body replaces an empty one; two non-empty ones clash; an empty
// newcomer beside a non-empty one is dropped.
bool Compiler::add_template(std::string_view name, Word entry, bool empty) {
    Word id = template_id(name);
    std::uint8_t& state = registered_[id];
    if (state < 2) {
        p_.templates[id].entry = entry;
        state = empty ? 1 : 2;
        return true;
    }
    if (!empty) return fail_quoted("template: multiple definition of template ", name);
    return true;
}

}  // namespace

std::string_view failure_text(Failure f) {
    switch (f) {
        case Failure::ArgumentsToNonFunction: return "arguments given to a value that is no function";
        case Failure::NilCommand: return "nil is not a command";
        case Failure::IntegerOverflow: return "a constant that only an unsigned integer holds";
        case Failure::UndefinedVariable: return "a variable that is not declared here";
        case Failure::WrongArgumentCount: return "wrong number of arguments for a built-in";
    }
    return "";
}

std::size_t Program::find(std::string_view name) const {
    for (std::size_t i = 0; i < templates.size(); ++i)
        if (templates[i].name == name) return i;
    return templates.size();
}

TemplateSet::TemplateSet(std::unique_ptr<Program> p) : program_(std::move(p)) {}
TemplateSet::TemplateSet(TemplateSet&&) noexcept = default;
TemplateSet& TemplateSet::operator=(TemplateSet&&) noexcept = default;
TemplateSet::~TemplateSet() = default;

// Running out of memory anywhere in compiling is reported as such.
sys::Result<TemplateSet> parse(std::string_view name, std::string_view text) {
    try {
        auto program = std::make_unique<Program>();
        Compiler compiler(name, text, *program);
        if (auto st = compiler.compile(); !st.ok()) return st.error();
        return TemplateSet(std::move(program));
    } catch (const std::bad_alloc&) {
        return sys::Error{"out of memory", true};
    }
}

}  // namespace templating
