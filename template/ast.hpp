// The parse tree of a template text: what the parser builds and the
// executor walks. Nodes own their children.
#pragma once

#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tpl {

enum class NodeKind {
    // list members
    List, Text, Action, If, With, Range, Template,
    // pipelines and commands
    Pipe, Command,
    // operands
    Dot, Nil, Bool, Number, String, Field, Variable, Identifier, Chain,
};

struct Node {
    explicit Node(NodeKind k, int ln) : kind(k), line(ln) {}
    virtual ~Node() = default;
    NodeKind kind;
    int line;  // line of the item the node starts at
};

using NodePtr = std::unique_ptr<Node>;

struct ListNode : Node {
    explicit ListNode(int ln) : Node(NodeKind::List, ln) {}
    std::vector<NodePtr> nodes;
};

struct TextNode : Node {
    TextNode(int ln, std::string t) : Node(NodeKind::Text, ln), text(std::move(t)) {}
    std::string text;
};

struct CommandNode;

// A variable with an optional field chain: $x.A.B has name "$x", fields A, B.
struct VariableNode : Node {
    explicit VariableNode(int ln) : Node(NodeKind::Variable, ln) {}
    std::string name;                 // "$" or "$word"
    std::vector<std::string> fields;  // without the dots
};

struct PipeNode : Node {
    explicit PipeNode(int ln) : Node(NodeKind::Pipe, ln) {}
    bool is_assign = false;  // "=" rather than ":="
    std::vector<std::unique_ptr<VariableNode>> decl;  // 0, 1, or (range) 2
    std::vector<std::unique_ptr<CommandNode>> cmds;
};

struct CommandNode : Node {
    explicit CommandNode(int ln) : Node(NodeKind::Command, ln) {}
    std::vector<NodePtr> args;  // operands; args[0] is the first word
};

struct ActionNode : Node {
    ActionNode(int ln, std::unique_ptr<PipeNode> p) : Node(NodeKind::Action, ln), pipe(std::move(p)) {}
    std::unique_ptr<PipeNode> pipe;
};

// if / with / range: the else-list is null when absent; "else if" arrives as
// an else-list holding a single IfNode.
struct BranchNode : Node {
    BranchNode(NodeKind k, int ln) : Node(k, ln) {}
    std::unique_ptr<PipeNode> pipe;
    std::unique_ptr<ListNode> list;
    std::unique_ptr<ListNode> else_list;
};

// {{template "name" pipeline}}; a block leaves one of these at its place.
struct TemplateNode : Node {
    explicit TemplateNode(int ln) : Node(NodeKind::Template, ln) {}
    std::string name;
    std::unique_ptr<PipeNode> pipe;  // null without a pipeline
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
    std::string text;  // as written
    bool is_char = false;  // a character constant
    bool is_int = false, is_uint = false, is_float = false, is_complex = false;
    std::int64_t int_value = 0;
    std::uint64_t uint_value = 0;
    double float_value = 0;
    std::complex<double> complex_value{};
};

struct StringNode : Node {
    StringNode(int ln, std::string q, std::string v)
        : Node(NodeKind::String, ln), quoted(std::move(q)), value(std::move(v)) {}
    std::string quoted;  // as written, quotes included
    std::string value;   // after unquoting
};

// .A.B on dot.
struct FieldNode : Node {
    explicit FieldNode(int ln) : Node(NodeKind::Field, ln) {}
    std::vector<std::string> fields;
};

// A built-in function name.
struct IdentifierNode : Node {
    IdentifierNode(int ln, std::string n) : Node(NodeKind::Identifier, ln), name(std::move(n)) {}
    std::string name;
};

// A field chain on a term that is not dot or a variable: (pipeline).A or print.A.
struct ChainNode : Node {
    explicit ChainNode(int ln) : Node(NodeKind::Chain, ln) {}
    NodePtr term;  // a PipeNode (parenthesized) or an IdentifierNode
    std::vector<std::string> fields;
};

// The result of a successful parse: the main template "tmpl" and the named
// templates, each a body.
struct TemplateSet {
    std::map<std::string, std::unique_ptr<ListNode>> templates;
    const ListNode* find(const std::string& name) const {
        auto it = templates.find(name);
        return it == templates.end() ? nullptr : it->second.get();
    }
};

}  // namespace tpl
