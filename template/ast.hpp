// The parse tree of a template text: what the parser builds and the
// executor walks. Every node, child array and text lives in the arena of
// the template set that holds the tree; nodes are never destroyed one by
// one, the arena releases them all at once.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <span>
#include <string>
#include <string_view>

namespace tpl {

enum class NodeKind : std::uint8_t {
    // list members
    List, Text, Action, If, With, Range, Template,
    // pipelines and commands
    Pipe, Command,
    // operands
    Dot, Nil, Bool, Number, String, Field, Variable, Identifier, Chain,
};

// The kind comes last, so that small members of a node share its padding.
struct Node {
    explicit Node(NodeKind k, int ln) : line(ln), kind(k) {}
    int line;  // line of the item the node starts at
    NodeKind kind;
};

// Points into the arena of the set that holds the tree.
using NodePtr = Node*;

template <class T>
using NodeSpan = std::span<T* const>;

struct ListNode : Node {
    explicit ListNode(int ln) : Node(NodeKind::List, ln) {}
    NodeSpan<Node> nodes;
};

struct TextNode : Node {
    TextNode(int ln, std::string_view t) : Node(NodeKind::Text, ln), text(t) {}
    std::string_view text;
};

struct CommandNode;

// A variable with an optional field chain: $x.A.B has name "$x", fields A, B.
struct VariableNode : Node {
    explicit VariableNode(int ln) : Node(NodeKind::Variable, ln) {}
    std::string_view name;                   // "$" or "$word"
    std::span<const std::string_view> fields;  // without the dots
};

struct PipeNode : Node {
    explicit PipeNode(int ln) : Node(NodeKind::Pipe, ln) {}
    bool is_assign = false;  // "=" rather than ":="
    NodeSpan<VariableNode> decl;  // 0, 1, or (range) 2
    NodeSpan<CommandNode> cmds;
};

struct CommandNode : Node {
    explicit CommandNode(int ln) : Node(NodeKind::Command, ln) {}
    NodeSpan<Node> args;  // operands; args[0] is the first word
};

struct ActionNode : Node {
    ActionNode(int ln, PipeNode* p) : Node(NodeKind::Action, ln), pipe(p) {}
    PipeNode* pipe;
};

// if / with / range: the else-list is null when absent; "else if" arrives as
// an else-list holding a single IfNode.
struct BranchNode : Node {
    BranchNode(NodeKind k, int ln) : Node(k, ln) {}
    PipeNode* pipe = nullptr;
    ListNode* list = nullptr;
    ListNode* else_list = nullptr;
};

// {{template "name" pipeline}}; a block leaves one of these at its place.
struct TemplateNode : Node {
    explicit TemplateNode(int ln) : Node(NodeKind::Template, ln) {}
    std::string_view name;
    PipeNode* pipe = nullptr;  // null without a pipeline
};

struct DotNode : Node {
    explicit DotNode(int ln) : Node(NodeKind::Dot, ln) {}
};

struct NilNode : Node {
    explicit NilNode(int ln) : Node(NodeKind::Nil, ln) {}
};

struct BoolNode : Node {
    BoolNode(int ln, bool v) : Node(NodeKind::Bool, ln), value(v) {}
    bool value;
};

// A number, complex or character constant with the readings that succeeded.
struct NumberNode : Node {
    explicit NumberNode(int ln) : Node(NodeKind::Number, ln) {}
    std::string_view text;  // as written
    bool is_char = false;  // a character constant
    bool is_int = false, is_uint = false, is_float = false, is_complex = false;
    std::int64_t int_value = 0;
    std::uint64_t uint_value = 0;
    double float_value = 0;
    std::complex<double> complex_value{};
};

struct StringNode : Node {
    StringNode(int ln, std::string_view q, std::string_view v) : Node(NodeKind::String, ln), quoted(q), value(v) {}
    std::string_view quoted;  // as written, quotes included
    std::string_view value;   // after unquoting
};

// .A.B on dot.
struct FieldNode : Node {
    explicit FieldNode(int ln) : Node(NodeKind::Field, ln) {}
    std::span<const std::string_view> fields;
};

// A built-in function name.
struct IdentifierNode : Node {
    IdentifierNode(int ln, std::string_view n) : Node(NodeKind::Identifier, ln), name(n) {}
    std::string_view name;
};

// A field chain on a term that is not dot or a variable: (pipeline).A or print.A.
struct ChainNode : Node {
    explicit ChainNode(int ln) : Node(NodeKind::Chain, ln) {}
    NodePtr term = nullptr;  // a PipeNode (parenthesized) or an IdentifierNode
    std::span<const std::string_view> fields;
};

// The result of a successful parse: the main template "tmpl" and the named
// templates, each a body. The arena holds the whole tree and a copy of the
// text it was parsed from; moving the set keeps every node where it is.
struct TemplateSet {
    std::unique_ptr<std::pmr::monotonic_buffer_resource> arena =
        std::make_unique<std::pmr::monotonic_buffer_resource>();
    std::map<std::string, const ListNode*, std::less<>> templates;
    const ListNode* find(std::string_view name) const {
        auto it = templates.find(name);
        return it == templates.end() ? nullptr : it->second;
    }
};

}  // namespace tpl
