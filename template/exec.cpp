// The executor. Lists run from an explicit stack of open scopes, so that
// invocations nested to the limit need no native stack: an open invocation
// keeps only its dot, its variables and its place in its body. Expressions
// recurse natively; the parser bounds their nesting, and so does kMaxEvalDepth.
#include <exception>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "template/builtins.hpp"
#include "template/template.hpp"

namespace tpl {

namespace {

using printing::Value;
using Kind = Value::Kind;
// Dots and variables share their values: an invocation binds dot and "$" to
// one value, and a deep stack of them stays small.
using Ref = std::shared_ptr<const Value>;

constexpr std::size_t kMaxDepth = 100000;
// Nested pipelines: a guard for the native stack. Each level takes about
// 1.5 KiB of it (4 KiB in a sanitizer build); the parser lets parentheses
// nest 1,000 deep, so this is never reached by a text that parses.
constexpr std::size_t kMaxEvalDepth = 1200;
// The bytes of the strings that variables, dots and pending arguments hold
// at one time. No sound template comes near it; one that doubles a string in
// a loop of actions, or holds a large one at each of 100,000 depths, stops
// here instead of exhausting memory.
constexpr std::size_t kMaxHeldBytes = std::size_t{64} << 20;

// Out of line: the recursive evaluators keep no message temporaries in
// their frames.
[[gnu::noinline, gnu::cold]] sys::Error fail(std::string_view what, std::string_view name = {},
                                             std::string_view more = {}) {
    std::string m(what);
    m.append(name).append(more);
    return sys::Error{std::move(m)};
}

bool is_hex_int(std::string_view t) {
    return t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X') &&
           t.find_first_of("pP") == std::string_view::npos;
}

std::size_t bytes_of(const Value& v) { return v.kind() == Kind::String ? v.as_string().size() : 0; }

// Which reading a number constant stands for: written like a float it is
// one, except hexadecimal integers and characters, whose digits may look so.

sys::Result<Value> number_constant(const NumberNode& n) {
    if (n.is_complex) return Value::complex(n.complex_value);
    bool looks_float = n.text.find_first_of(".eEpP") != std::string_view::npos;
    bool is_char = n.is_char || (!n.text.empty() && n.text[0] == '\'');
    if (n.is_float && looks_float && !is_hex_int(n.text) && !is_char) return Value::floating(n.float_value);
    if (n.is_int) return Value::integer(n.int_value);
    return fail(n.text, " overflows int");
}

class Executor {
public:
    Executor(const TemplateSet& set, sys::Sink& out)
        : set_(set), out_(out), absent_(std::make_shared<const Value>()) {}
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    sys::Status run(const ListNode& body, const Value& data);

private:
    struct Var {
        std::string_view name;  // points into the parse tree, or at "$"
        Ref value;
    };

    // An open list: the body of an invocation, or a branch of if/with/range.
    struct Scope {
        const ListNode* list;
        std::size_t next;        // the node to run next
        std::size_t var_mark;    // variables that outlive it
        std::size_t saved_base;  // a body: the invoker's first variable
        bool own_dot;            // it pushed a dot
        bool is_body;
    };

    // ---- walking lists ----
    sys::Status step(const Node& n);
    sys::Status write(std::string_view piece);
    sys::Status walk_action(const ActionNode& a);
    sys::Status walk_if_or_with(const BranchNode& b);
    sys::Status walk_range(const BranchNode& b);
    sys::Status invoke(const TemplateNode& t);
    void enter(const ListNode* list, std::size_t var_mark, Ref dot = nullptr);
    void leave();

    // ---- evaluating ----
    sys::Result<Ref> eval_pipeline_ref(const PipeNode& p);
    sys::Result<Value> eval_pipeline(const PipeNode& p);
    sys::Result<Value> eval_commands(const PipeNode& p);
    sys::Result<Value> eval_command(const CommandNode& c, Value* piped);
    sys::Result<Value> eval_arg(const Node& n);
    sys::Result<Value> eval_variable(const VariableNode& v, bool given_args);
    sys::Result<Value> eval_chain(const ChainNode& c, bool given_args);
    sys::Result<Value> call_builtin(const IdentifierNode& f, std::span<const NodePtr> args, Value* piped);
    sys::Result<Value> field_chain(const Value& receiver, std::span<const std::string_view> fields,
                                   bool given_args);
    const Ref* shared_value(const PipeNode& p);
    sys::Status bind(const PipeNode& p, const Ref& value);
    Var* find_var(std::string_view name);
    const Value& dot() const { return *dots_.back(); }
    bool hold(std::size_t bytes);
    sys::Result<Ref> share(Value v);

    const TemplateSet& set_;
    sys::Sink& out_;
    Ref absent_;
    std::size_t held_bytes_ = 0;  // before the stacks: their values release into it
    std::vector<Scope> scopes_;
    std::vector<Ref> dots_;
    std::vector<Var> vars_;
    std::vector<Value> arg_stack_;
    std::size_t var_base_ = 0;  // the running body's first variable
    std::size_t depth_ = 0;     // open invocations
    std::size_t eval_depth_ = 0;
};

sys::Status Executor::run(const ListNode& body, const Value& data) {
    auto shared = share(data);
    if (!shared.ok()) return shared.error();
    Ref d = std::move(*shared);
    vars_.push_back({"$", d});
    dots_.push_back(d);
    scopes_.push_back({&body, 0, 0, 0, true, false});
    while (!scopes_.empty()) {
        Scope& s = scopes_.back();
        if (s.next == s.list->nodes.size()) {
            leave();
            continue;
        }
        const Node& n = *s.list->nodes[s.next++];
        if (auto st = step(n); !st.ok()) return st;
    }
    return {};
}

sys::Status Executor::step(const Node& n) {
    switch (n.kind) {
        case NodeKind::Text: return write(static_cast<const TextNode&>(n).text);
        case NodeKind::Action: return walk_action(static_cast<const ActionNode&>(n));
        case NodeKind::If:
        case NodeKind::With: return walk_if_or_with(static_cast<const BranchNode&>(n));
        case NodeKind::Range: return walk_range(static_cast<const BranchNode&>(n));
        case NodeKind::Template: return invoke(static_cast<const TemplateNode&>(n));
        default: return fail("unexpected node in a list");
    }
}

sys::Status Executor::write(std::string_view piece) {
    if (!out_.write(piece)) return fail("write failed");
    return {};
}

void Executor::enter(const ListNode* list, std::size_t var_mark, Ref dot) {
    if (!list) {
        vars_.resize(var_mark);
        return;
    }
    bool own_dot = dot != nullptr;
    if (own_dot) dots_.push_back(std::move(dot));
    scopes_.push_back({list, 0, var_mark, 0, own_dot, false});
}

void Executor::leave() {
    Scope s = scopes_.back();
    scopes_.pop_back();
    vars_.resize(s.var_mark);
    if (s.own_dot) dots_.pop_back();
    if (s.is_body) {
        var_base_ = s.saved_base;
        --depth_;
    }
}

sys::Status Executor::walk_action(const ActionNode& a) {
    if (!a.pipe->decl.empty()) {
        auto r = eval_pipeline_ref(*a.pipe);
        if (!r.ok()) return r.error();
        return {};
    }
    auto v = eval_commands(*a.pipe);
    if (!v.ok()) return v.error();
    switch (v->kind()) {
        case Kind::Absent: return write("<no value>");
        case Kind::String: return write(v->as_string());
        default: return write(printing::format_default(*v));
    }
}

sys::Status Executor::walk_if_or_with(const BranchNode& b) {
    std::size_t mark = vars_.size();  // the pipeline's own variables go at the end
    if (b.kind == NodeKind::With) {
        auto r = eval_pipeline_ref(*b.pipe);
        if (!r.ok()) return r.error();
        if (truth(**r)) {
            enter(b.list, mark, *r);
            return {};
        }
    } else {
        auto v = eval_pipeline(*b.pipe);
        if (!v.ok()) return v.error();
        if (truth(*v)) {
            enter(b.list, mark);
            return {};
        }
    }
    enter(b.else_list, mark);
    return {};
}

sys::Status Executor::walk_range(const BranchNode& b) {
    std::size_t mark = vars_.size();
    auto r = eval_pipeline_ref(*b.pipe);
    if (!r.ok()) return r.error();
    // Nothing here can be ranged over; only the absent value is no error.
    if (!(*r)->is_absent()) return fail("range can't iterate over ", printing::type_name(**r));
    enter(b.else_list, mark);
    return {};
}

sys::Status Executor::invoke(const TemplateNode& t) {
    const ListNode* body = set_.find(t.name);
    if (!body) return fail("no such template ", t.name);
    if (depth_ >= kMaxDepth) return fail("exceeded maximum template depth");
    Ref passed = absent_;
    if (t.pipe) {
        auto r = eval_pipeline_ref(*t.pipe);
        if (!r.ok()) return r.error();
        passed = std::move(*r);
    }
    scopes_.push_back({body, 0, vars_.size(), var_base_, true, true});
    var_base_ = vars_.size();
    vars_.push_back({"$", passed});
    dots_.push_back(std::move(passed));
    ++depth_;
    return {};
}

// A pipeline that is only dot or a plain variable binds that very value.
const Ref* Executor::shared_value(const PipeNode& p) {
    if (p.cmds.size() != 1 || p.cmds[0]->args.size() != 1) return nullptr;
    const Node& w = *p.cmds[0]->args[0];
    if (w.kind == NodeKind::Dot) return &dots_.back();
    if (w.kind == NodeKind::Variable) {
        const auto& v = static_cast<const VariableNode&>(w);
        if (v.fields.empty())
            if (Var* found = find_var(v.name)) return &found->value;
    }
    return nullptr;
}

sys::Result<Ref> Executor::eval_pipeline_ref(const PipeNode& p) {
    Ref r;
    if (const Ref* shared = shared_value(p)) {
        r = *shared;
    } else {
        auto v = eval_commands(p);
        if (!v.ok()) return v.error();
        auto made = share(std::move(*v));
        if (!made.ok()) return made.error();
        r = std::move(*made);
    }
    if (auto st = bind(p, r); !st.ok()) return st.error();
    return r;
}

sys::Result<Value> Executor::eval_pipeline(const PipeNode& p) {
    if (p.decl.empty()) return eval_commands(p);
    auto r = eval_pipeline_ref(p);
    if (!r.ok()) return r.error();
    return **r;
}

sys::Status Executor::bind(const PipeNode& p, const Ref& value) {
    for (const auto& d : p.decl) {
        if (!p.is_assign) {
            vars_.push_back({d->name, value});
        } else if (Var* v = find_var(d->name)) {
            v->value = value;
        } else {
            return fail("undefined variable: ", d->name);
        }
    }
    return {};
}

Executor::Var* Executor::find_var(std::string_view name) {
    for (std::size_t i = vars_.size(); i-- > var_base_;)
        if (vars_[i].name == name) return &vars_[i];
    return nullptr;
}

sys::Result<Value> Executor::eval_commands(const PipeNode& p) {
    if (eval_depth_ >= kMaxEvalDepth) return fail("expression nested too deeply");
    struct Deeper {
        std::size_t& d;
        explicit Deeper(std::size_t& x) : d(x) { ++d; }
        ~Deeper() { --d; }
    } deeper(eval_depth_);
    if (p.cmds.empty()) return fail("empty pipeline");
    Value piped;
    for (std::size_t i = 0; i < p.cmds.size(); ++i) {
        auto r = eval_command(*p.cmds[i], i == 0 ? nullptr : &piped);
        if (!r.ok()) return r;
        piped = std::move(*r);
    }
    return piped;
}

sys::Result<Value> Executor::eval_command(const CommandNode& c, Value* piped) {
    if (c.args.empty()) return fail("empty command");
    const Node& first = *c.args[0];
    bool given = c.args.size() > 1 || piped != nullptr;
    switch (first.kind) {
        case NodeKind::Field:
            return field_chain(dot(), static_cast<const FieldNode&>(first).fields, given);
        case NodeKind::Chain: return eval_chain(static_cast<const ChainNode&>(first), given);
        case NodeKind::Identifier:
            return call_builtin(static_cast<const IdentifierNode&>(first),
                                std::span<const NodePtr>(c.args).subspan(1), piped);
        case NodeKind::Variable: return eval_variable(static_cast<const VariableNode&>(first), given);
        case NodeKind::Nil: return fail("nil is not a command");
        default:
            if (given) return fail("can't give arguments to a non-function");
            return eval_arg(first);
    }
}

sys::Result<Value> Executor::eval_arg(const Node& n) {
    switch (n.kind) {
        case NodeKind::Dot: return dot();
        case NodeKind::Nil: return Value::absent();
        case NodeKind::Bool: return Value::boolean(static_cast<const BoolNode&>(n).value);
        case NodeKind::Number: return number_constant(static_cast<const NumberNode&>(n));
        case NodeKind::String: return Value::string(std::string(static_cast<const StringNode&>(n).value));
        case NodeKind::Field: return field_chain(dot(), static_cast<const FieldNode&>(n).fields, false);
        case NodeKind::Variable: return eval_variable(static_cast<const VariableNode&>(n), false);
        case NodeKind::Identifier: return call_builtin(static_cast<const IdentifierNode&>(n), {}, nullptr);
        case NodeKind::Pipe: return eval_pipeline(static_cast<const PipeNode&>(n));
        case NodeKind::Chain: return eval_chain(static_cast<const ChainNode&>(n), false);
        default: return fail("unexpected operand");
    }
}

sys::Result<Value> Executor::eval_variable(const VariableNode& v, bool given_args) {
    Var* found = find_var(v.name);
    if (!found) return fail("undefined variable: ", v.name);
    if (!v.fields.empty()) return field_chain(*found->value, v.fields, given_args);
    if (given_args) return fail("can't give arguments to ", v.name);
    return *found->value;
}

sys::Result<Value> Executor::eval_chain(const ChainNode& c, bool given_args) {
    sys::Result<Value> term = fail("unexpected term of a field chain");
    if (c.term->kind == NodeKind::Pipe)
        term = eval_pipeline(static_cast<const PipeNode&>(*c.term));
    else if (c.term->kind == NodeKind::Identifier)
        term = call_builtin(static_cast<const IdentifierNode&>(*c.term), {}, nullptr);
    if (!term.ok()) return term;
    return field_chain(*term, c.fields, given_args);
}

sys::Result<Value> Executor::call_builtin(const IdentifierNode& f, std::span<const NodePtr> args,
                                          Value* piped) {
    const Builtin* b = find_builtin(f.name);
    if (!b) return fail("no function ", f.name);
    std::size_t n = args.size() + (piped ? 1 : 0);
    if (!b->takes(n)) return fail("wrong number of arguments for ", f.name);
    // Arguments go on a stack shared by all calls: no allocation per call,
    // and a small native frame while arguments nest. A nested call pops
    // its own before this one reads them.
    std::size_t base = arg_stack_.size();
    struct Pop {
        Executor& ex;
        std::size_t base;
        ~Pop() {
            for (std::size_t i = base; i < ex.arg_stack_.size(); ++i) ex.held_bytes_ -= bytes_of(ex.arg_stack_[i]);
            ex.arg_stack_.resize(base);
        }
    } pop{*this, base};
    auto push = [this](Value&& v) {
        if (!hold(bytes_of(v))) return false;
        arg_stack_.push_back(std::move(v));
        return true;
    };
    // Every argument first: no built-in short-circuits.
    for (const NodePtr& a : args) {
        auto v = eval_arg(*a);
        if (!v.ok()) return v;
        if (!push(std::move(*v))) return fail("template values too large");
    }
    if (piped && !push(std::move(*piped))) return fail("template values too large");
    auto r = b->call(Args(arg_stack_.data() + base, n));
    if (r.ok() && bytes_of(*r) > kMaxHeldBytes) return fail("template value too large");
    return r;
}

bool Executor::hold(std::size_t bytes) {
    if (bytes > kMaxHeldBytes - held_bytes_) return false;
    held_bytes_ += bytes;
    return true;
}

// Strings are counted while a dot or a variable holds them.
sys::Result<Ref> Executor::share(Value v) {
    std::size_t bytes = bytes_of(v);
    if (bytes == 0) return std::make_shared<const Value>(std::move(v));
    if (!hold(bytes)) return fail("template values too large");
    struct Release {
        std::size_t* held;
        std::size_t bytes;
        void operator()(const Value* p) const {
            *held -= bytes;
            delete p;
        }
    };
    return Ref(new Value(std::move(v)), Release{&held_bytes_, bytes});
}

// Only the record has a field, and that field is a boolean, which has none.
sys::Result<Value> Executor::field_chain(const Value& receiver, std::span<const std::string_view> fields,
                                         bool given_args) {
    if (fields.empty()) return receiver;
    // Fields of the absent value are absent, whatever follows.
    if (receiver.is_absent()) return Value::absent();
    if (receiver.kind() != Kind::Record)
        return fail("can't evaluate field ", fields[0], " of a value that is no record");
    const printing::Record& r = receiver.as_record();
    if (fields[0] != r.field_name) return fail("can't evaluate field ", fields[0], " in the record");
    if (fields.size() > 1) return fail("can't evaluate field ", fields[1], " in type bool");
    if (given_args) return fail(fields[0], " is a field and takes no arguments");
    return Value::boolean(r.field);
}

}  // namespace

sys::Status execute(const TemplateSet& set, std::string_view name, const printing::Value& data,
                    sys::Sink& out) {
    const ListNode* body = set.find(name);
    if (!body) return fail("no template ", name);
    // Containers report exhausted memory by exceptions; they stop here.
    try {
        return Executor(set, out).run(*body, data);
    } catch (const std::exception&) {
        return fail("out of memory");
    }
}

}  // namespace tpl
