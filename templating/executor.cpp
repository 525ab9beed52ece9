// The executor: a loop over the compiled form with explicit stacks, so that
// invocations nested to the limit need no native stack. An open invocation
// keeps its return place and its first variable in a frame, and its dot and
// "$" as two values.
#include <charconv>
#include <cstring>
#include <new>
#include <string>

#include "templating/builtins.hpp"
#include "templating/flat.hpp"
#include "templating/program.hpp"
#include "templating/strings.hpp"
#include "templating/templating.hpp"

namespace templating {

namespace {

using printing::Value;
using Kind = Value::Kind;

// Invoke tests this before it adds a frame, so 100000 invocations can be open at once and the next
// one fails. The body that run starts with has no frame and doesn't count.
constexpr std::size_t kMaxDepth = 100000;

// Joins its two parts as they are, with no separator, so the caller puts the space in one of them;
// the varying name may also come first, as field_of does for a field given arguments.
[[gnu::noinline, gnu::cold]] sys::Error fail(std::string_view what, std::string_view name = {}) {
    std::string m(what);
    m.append(name);
    return sys::Error{std::move(m)};
}

// Only a record has fields.
sys::Result<Value> field_of(const Value& receiver, std::string_view name, bool given) {
    if (receiver.is_absent()) return Value::absent();  // whatever follows
    if (receiver.kind() != Kind::Record) return fail("can't evaluate a field of a value that is no record: ", name);
    const printing::Record& r = receiver.as_record();
    // A linear search that takes the first field of that name. Arguments are refused only after a
    // match, so an unknown name is reported as such even when arguments were given.
    for (std::size_t i = 0; i < r.field_count(); ++i) {
        if (r.field_name(i) != name) continue;
        if (given) return fail(name, " is a field and takes no arguments");
        return r.field(i);
    }
    return fail("can't evaluate field ", name);
}

class Executor {
public:
    Executor(const Program& p, sys::Sink& out) : p_(p), out_(out) {}
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;
    // What an error left on the stacks goes too.
    ~Executor() {
        // Each entry of the three stacks owns one hold, so a value lying on two of them is dropped
        // twice, once for each.
        for (std::size_t i = 0; i < stack_.size(); ++i) strings_.drop(stack_[i]);
        for (std::size_t i = 0; i < vars_.size(); ++i) strings_.drop(vars_[i]);
        for (std::size_t i = 0; i < dots_.size(); ++i) strings_.drop(dots_[i]);
    }

    sys::Status run(Word entry, const Value& data);

private:
    // The invoker's state: the word to go on at after its Invoke, and the base_ to restore.
    struct Frame {
        Word return_pc;
        std::size_t base;
    };

    // Adds a hold for the new stack entry. v may refer into vars_ or dots_ but must not refer into
    // stack_, since push_back can move that block before it reads v.
    void push(const Value& v) {
        strings_.hold(v);
        stack_.push_back(v);
    }
    Value pop() {
        Value v = stack_.back();
        stack_.pop_back();
        return v;  // the caller drops it
    }
    // slot must not exceed vars_.size(): truncate just sets the size, so a larger slot would
    // expose elements that were never written.
    void drop_vars_from(std::size_t slot) {
        for (std::size_t i = slot; i < vars_.size(); ++i) strings_.drop(vars_[i]);
        vars_.truncate(slot);
    }
    bool write(std::string_view piece) { return out_.write(piece); }
    sys::Status print(const Value& v);
    sys::Status call(std::size_t fn, Word w);

    const Program& p_;
    sys::Sink& out_;
    Strings strings_;
    Flat<Value> stack_;
    Flat<Value> vars_;
    Flat<Value> dots_;
    Flat<Frame> frames_;
    std::size_t base_ = 0;  // the running body's slot 0
    std::string printed_;   // reused for printed forms
};

sys::Status Executor::print(const Value& v) {
    std::string_view piece;
    // A signed 64-bit integer takes at most 20 characters with its sign, so to_chars has room and
    // ec needs no look.
    char digits[24];
    switch (v.kind()) {
        case Kind::Absent: piece = "<no value>"; break;
        case Kind::String: piece = v.as_string(); break;
        case Kind::Bool: piece = v.as_bool() ? "true" : "false"; break;
        case Kind::Int: {
            // The default form of an integer is its plain decimal digits.
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, v.as_int());
            piece = std::string_view(digits, static_cast<std::size_t>(end - digits));
            break;
        }
        default:
            printed_.clear();
            printing::append_default(printed_, v);
            piece = printed_;
            break;
    }
    return write(piece) ? sys::Status() : fail("write failed");
}

// The arguments lie on the stack, the piped value below them; it moves up
// to go last. The result is held before the arguments are dropped, since it
// may be one of them or view one.
sys::Status Executor::call(std::size_t fn, Word w) {
    std::size_t n = w & kArgCount;
    if (w & kPiped) {
        // With n = 2 the top of the stack is p, a, b. The move makes it a, b, b and the last slot
        // then takes p, giving a, b, p and n = 3. The two ranges overlap, hence memmove.
        Value piped = stack_[stack_.size() - n - 1];
        std::memmove(&stack_[stack_.size() - n - 1], &stack_[stack_.size() - n], n * sizeof(Value));
        stack_.back() = piped;
        ++n;
    }
    std::size_t first = stack_.size() - n;
    auto r = builtin(fn).call(Args(stack_.data() + first, n), strings_);
    // The arguments stay on the stack here, still held, and the destructor drops them.
    if (!r.ok()) return r.error();
    Value result = *r;
    strings_.hold(result);
    for (std::size_t i = first; i < stack_.size(); ++i) strings_.drop(stack_[i]);
    stack_.truncate(first);
    // A plain push_back, because the hold taken above already belongs to this entry.
    stack_.push_back(result);
    return {};
}

sys::Status Executor::run(Word entry, const Value& data) {
    const Word* code = p_.code.data();
    std::string_view text = p_.text;
    Word pc = entry;
    // One hold for slot 0, which is "$", and a second below for the dot, as each entry is dropped
    // separately.
    strings_.hold(data);
    vars_.push_back(data);
    strings_.hold(data);
    dots_.push_back(data);
    // Reads the operand A and steps pc past the extra word if there is one, so an instruction must
    // call it exactly once. An index of 16777215 equals the marker itself and therefore has to be
    // written in the next word.
    auto wide = [&](Word w) {
        Word a = a_of(w);
        return a == kWide ? code[pc++] : a;
    };
    for (;;) {
        Word w = code[pc++];
        switch (op_of(w)) {
            // A is the length as it stands, without the kWide escape.
            case Op::Text: {
                Word at = code[pc++];
                if (!write(text.substr(at, a_of(w)))) return fail("write failed");
                break;
            }
            case Op::TextFar: {
                // The low half comes first: words 5 and 1 give 4294967301.
                std::uint64_t at = code[pc] | std::uint64_t{code[pc + 1]} << 32;
                std::uint64_t n = code[pc + 2] | std::uint64_t{code[pc + 3]} << 32;
                pc += 4;
                if (!write(text.substr(at, n))) return fail("write failed");
                break;
            }
            case Op::Print: {
                Value v = pop();
                sys::Status st = print(v);
                // Dropped before the status is looked at, since a popped value is out of the
                // destructor's reach.
                strings_.drop(v);
                if (!st.ok()) return st;
                break;
            }
            case Op::Pop: strings_.drop(pop()); break;
            case Op::Dot: push(dots_.back()); break;
            case Op::Nil: stack_.push_back(Value::absent()); break;
            // Takes no hold, unlike Dot and Var: the program's own pools keep what a constant
            // views.
            case Op::Const: stack_.push_back(p_.constants[wide(w)]); break;
            case Op::Var: push(vars_[base_ + wide(w)]); break;
            case Op::Declare: {
                std::size_t slot = base_ + wide(w);
                // Ends the old variable in this slot and those after it, so that push_back lands
                // exactly on slot. With base_ 3, A 1 and six variables, slots 4 and 5 go and the
                // new value becomes vars_[4].
                drop_vars_from(slot);
                strings_.hold(stack_.back());
                vars_.push_back(stack_.back());
                break;
            }
            case Op::Assign: {
                // Replaces one slot in place; later variables live on, unlike with Declare. The
                // new value is held before the old one is dropped, as both may be the same string.
                Value& var = vars_[base_ + wide(w)];
                strings_.hold(stack_.back());
                strings_.drop(var);
                var = stack_.back();
                break;
            }
            case Op::DropVars: drop_vars_from(base_ + wide(w)); break;
            case Op::Field:
            case Op::FieldGiven: {
                std::string_view name = p_.names[wide(w)];
                Value receiver = pop();
                auto r = field_of(receiver, name, op_of(w) == Op::FieldGiven);
                strings_.drop(receiver);
                if (!r.ok()) return r.error();
                stack_.push_back(*r);  // a field is never a counted string
                break;
            }
            case Op::Call: {
                Word args = code[pc++];
                if (auto st = call(a_of(w), args); !st.ok()) return st;
                break;
            }
            case Op::Jump: pc = code[pc]; break;
            case Op::JumpIfFalse: {
                Value v = pop();
                bool t = truth(v);
                strings_.drop(v);
                // pc stands on the target word. For an instruction at 10 whose word 11 holds 20,
                // true goes on at 12 and false at 20.
                pc = t ? pc + 1 : code[pc];
                break;
            }
            case Op::With: {
                Value v = pop();
                if (truth(v)) {
                    dots_.push_back(v);  // the stack's hold passes to the dot
                    ++pc;
                } else {
                    strings_.drop(v);
                    // No dot was pushed on this path, so the target must lie past the matching
                    // EndWith.
                    pc = code[pc];
                }
                break;
            }
            case Op::EndWith:
                strings_.drop(dots_.back());
                dots_.pop_back();
                break;
            case Op::Range: {
                // Nothing here can be ranged over; only the absent value is no error.
                Value v = pop();
                strings_.drop(v);
                if (!v.is_absent()) return fail("range can't iterate over ", printing::type_name(v));
                pc = code[pc];
                break;
            }
            case Op::Invoke: {
                const NamedBody& t = p_.templates[wide(w)];
                if (t.entry == kNoBody) return fail("no such template ", t.name);
                if (frames_.size() >= kMaxDepth) return fail("exceeded maximum template depth");
                Value passed = pop();
                // wide has already consumed the operand, so pc is the instruction after this
                // Invoke.
                frames_.push_back({pc, base_});
                // Set before the push, so that the passed value becomes slot 0 of the new body. An
                // invoker with base 0 and three variables gives base 3.
                base_ = vars_.size();
                vars_.push_back(passed);  // the stack's hold passes to "$"
                strings_.hold(passed);
                dots_.push_back(passed);
                pc = t.entry;
                break;
            }
            case Op::Return: {
                // The starting body has ended; its variables and dot are left to the destructor.
                if (frames_.empty()) return {};
                // Must come before base_ is restored, or the invoker's variables would be dropped
                // too.
                drop_vars_from(base_);
                strings_.drop(dots_.back());
                dots_.pop_back();
                Frame f = frames_.back();
                frames_.pop_back();
                pc = f.return_pc;
                base_ = f.base;
                break;
            }
            case Op::Fail: return fail(failure_text(static_cast<Failure>(a_of(w))));
        }
    }
}

}  // namespace

sys::Status execute(const TemplateSet& set, std::string_view name, const printing::Value& data, sys::Sink& out) {
    const Program& p = set.program();
    std::size_t t = p.find(name);
    // A name can be listed because something invokes it and still have no body, so both cases are
    // tested.
    if (t == p.templates.size() || p.templates[t].entry == kNoBody) return fail("no template ", name);
    // Memory that runs out, or the strings' guard, stops here and says so.
    try {
        // On an exception the Executor is destroyed before the handler runs, which releases its
        // holds. Whatever was written to out before an error stays written.
        return Executor(p, out).run(p.templates[t].entry, data);
    } catch (const std::bad_alloc&) {
        return sys::Error{"out of memory", true};
    }
}

}  // namespace templating
