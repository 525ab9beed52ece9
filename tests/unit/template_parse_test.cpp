/*
 * Checks the template parser by comparing a readable dump of its result with an expected string.
 * The helper parsed calls parse and returns either the error message or the templates as
 * "name=body" pairs, so one comparison covers success and failure. dump, dump_list and dump_pipe
 * call each other to walk a tree, casting nodes by their kind. Most tests are tables run by
 * CHECK_CASES; the later ones call parse directly to check the nesting limit, the fields of number
 * and string nodes and, by executing a moved set, that the trees own what they refer to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "template/template.hpp"

namespace {

using namespace tpl;

// Declared ahead because dump_list and dump_pipe call it and it calls them in turn.
std::string dump(const Node& n);

// Nodes are joined without a separator, so two neighbouring texts show as 'a''b'; that is how the
// tables prove that a comment splits a text in two nodes. An empty list gives an empty string.
std::string dump_list(const ListNode& list) {
    std::string out;
    for (const auto& n : list.nodes) out += dump(*n);
    return out;
}

// The dot is put before each name because the fields are held without it: A and B give ".A.B". No
// fields give an empty string, so a bare $ dumps as "$".
std::string join_fields(std::span<const std::string_view> fields) {
    std::string out;
    for (const auto& f : fields) (out += '.') += f;
    return out;
}

// Writes the declared names, the operator and then the commands, with '|' between commands and a
// blank between arguments. "$i, $e := ." becomes "$i,$e:=.", and ".X | print" becomes ".X|print".
// It adds no parentheses of its own; the callers decide on the brackets.
std::string dump_pipe(const PipeNode& p) {
    std::string out;
    for (std::size_t i = 0; i < p.decl.size(); ++i) {
        if (i) out += ',';
        out += p.decl[i]->name;
    }
    // is_assign matters only when names are declared; a pipe without them prints no operator,
    // whatever the flag says.
    if (!p.decl.empty()) out += p.is_assign ? "=" : ":=";
    for (std::size_t i = 0; i < p.cmds.size(); ++i) {
        if (i) out += '|';
        for (std::size_t j = 0; j < p.cmds[i]->args.size(); ++j) {
            if (j) out += ' ';
            // Going through dump rather than dump_pipe is what gives a nested pipeline its
            // parentheses, as in "print (1|print)".
            out += dump(*p.cmds[i]->args[j]);
        }
    }
    return out;
}

// A compact form of a tree: text quoted, actions in {{}}, branches as
// if(pipe){list}else{list}, operands as written.
std::string dump(const Node& n) {
    // The casts are unchecked and rely on kind naming the node's real type; a node whose kind and
    // type disagreed would be read as the wrong type, which is undefined behaviour. A new kind
    // needs a case here, or it dumps as "?".
    switch (n.kind) {
        case NodeKind::List: return dump_list(static_cast<const ListNode&>(n));
        case NodeKind::Text: return "'" + std::string(static_cast<const TextNode&>(n).text) + "'";
        case NodeKind::Action: return "{{" + dump_pipe(*static_cast<const ActionNode&>(n).pipe) + "}}";
        case NodeKind::If:
        case NodeKind::With:
        case NodeKind::Range: {
            // The three branch kinds share one node type and differ only in the word printed. An
            // "else if" has no form of its own: it shows as an else list that holds an if, such as
            // else{if(.Y){'b'}}.
            const auto& b = static_cast<const BranchNode&>(n);
            std::string out = n.kind == NodeKind::If ? "if" : n.kind == NodeKind::With ? "with" : "range";
            out += "(" + dump_pipe(*b.pipe) + "){" + dump_list(*b.list) + "}";
            // This tests the pointer, not the content: a branch without an else list prints
            // nothing, while a list that is there but empty prints else{}.
            if (b.else_list) out += "else{" + dump_list(*b.else_list) + "}";
            return out;
        }
        case NodeKind::Template: {
            const auto& t = static_cast<const TemplateNode&>(n);
            // A call without an argument has a null pipe and prints as template(a), with no blank
            // after the name.
            return "template(" + std::string(t.name) + (t.pipe ? " " + dump_pipe(*t.pipe) : "") + ")";
        }
        // Pipes of actions, branches and template calls go straight to dump_pipe, so from those
        // only a parenthesized pipeline inside a command gets here.
        case NodeKind::Pipe: return "(" + dump_pipe(static_cast<const PipeNode&>(n)) + ")";
        case NodeKind::Dot: return ".";
        case NodeKind::Nil: return "nil";
        case NodeKind::Bool: return static_cast<const BoolNode&>(n).value ? "true" : "false";
        case NodeKind::Number: return std::string(static_cast<const NumberNode&>(n).text);
        // Prints the decoded value, not the source text, so "s" in double quotes and a raw string
        // look alike. The "s:" prefix keeps a string apart from a function name with the same
        // letters.
        case NodeKind::String: return "s:" + std::string(static_cast<const StringNode&>(n).value);
        case NodeKind::Field: return join_fields(static_cast<const FieldNode&>(n).fields);
        case NodeKind::Variable: {
            const auto& v = static_cast<const VariableNode&>(n);
            return std::string(v.name) + join_fields(v.fields);
        }
        case NodeKind::Identifier: return std::string(static_cast<const IdentifierNode&>(n).name);
        case NodeKind::Chain: {
            const auto& c = static_cast<const ChainNode&>(n);
            // The term brings its own parentheses if it is a pipeline, which is how (.E).F comes
            // out as written.
            return dump(*c.term) + join_fields(c.fields);
        }
        // dump_pipe reads the arguments of a command itself, so commands do not come here by that
        // way. A "?" in a failure message points to a node in an unexpected place.
        case NodeKind::Command: return "?";
    }
    return "?";
}

// Every template of the set as "name=body", joined by "; "; or the error.
std::string parsed(std::string_view text) {
    auto r = parse("tmpl", text);
    // The message already holds the template name and line, so the tables check the position along
    // with the wording.
    if (!r) return r.error().message;
    std::string out;
    // The expected strings list the names in sorted order, such as a, b, tmpl, so the rows depend
    // on templates being iterated that way. The text outside all definitions appears under the
    // name passed to parse, even when it is empty, as in "a='x'; tmpl=".
    for (const auto& [name, body] : r->templates) {
        if (!out.empty()) out += "; ";
        out += name + "=" + dump_list(*body);
    }
    return out;
}

// Here want is either the dump of all templates or a whole error message. The unnamed namespace
// keeps this type apart from the one of the same name in the scanner tests when both are linked
// into one program.
struct Case {
    std::string input;
    std::string want;
};

// As a macro it expands inside the test, so a failure is reported at that test's line; a helper
// function would report its own. The argument must be an array of Case, and the caller supplies
// the final semicolon.
#define CHECK_CASES(cases) \
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.want) << "input: " << c.input

// A block yields two things: a template of its own and a call to it in the place where it stood. A
// pipe sign at the end of a pipeline is dropped, so "{{.X |}}" equals "{{.X}}". In the last row
// the raw name loses its carriage return and so becomes the empty name, dumped as a bare "=".
TEST(Parse, Trees) {
    Case cases[] = {
        {"", "tmpl="},
        {"a{{.X}}b", "tmpl='a'{{.X}}'b'"},
        {"{{.A.B $.C print.D (.E).F (print).G}}", "tmpl={{.A.B $.C print.D (.E).F (print).G}}"},
        {"{{.X |}}", "tmpl={{.X}}"},
        {"{{.X | print | printf \"%d\" 1}}", "tmpl={{.X|print|printf s:%d 1}}"},
        {"{{1 2.5 'a' 1+2i true nil . \"s\" `r`}}", "tmpl={{1 2.5 'a' 1+2i true nil . s:s s:r}}"},
        {"{{print (1 | print) (eq . .)}}", "tmpl={{print (1|print) (eq . .)}}"},
        {"{{if .X}}a{{else if .Y}}b{{else}}c{{end}}", "tmpl=if(.X){'a'}else{if(.Y){'b'}else{'c'}}"},
        {"{{if .X}}a{{else if .Y}}b{{end}}", "tmpl=if(.X){'a'}else{if(.Y){'b'}}"},
        {"{{with .X}}a{{else}}b{{end}}{{range .}}c{{end}}", "tmpl=with(.X){'a'}else{'b'}range(.){'c'}"},
        {"{{range $i, $e := .}}{{$i}}{{$e}}{{end}}", "tmpl=range($i,$e:=.){{{$i}}{{$e}}}"},
        {"{{range $e := .}}{{$e}}{{end}}", "tmpl=range($e:=.){{{$e}}}"},
        {"{{$x := 1}}{{$x = 2}}{{$x}}", "tmpl={{$x:=1}}{{$x=2}}{{$x}}"},
        {"{{$x:=1}}{{$x .Y}}{{$x|print}}", "tmpl={{$x:=1}}{{$x .Y}}{{$x|print}}"},
        {"{{$}}{{$ := 1}}", "tmpl={{$}}{{$:=1}}"},
        {"{{print ($x := 1)}}{{$x}}", "tmpl={{print ($x:=1)}}{{$x}}"},
        {"{{template \"a\"}}{{template `b` .X}}", "tmpl=template(a)template(b .X)"},
        {"{{nil}}", "tmpl={{nil}}"},
        {"{{-3}} {{- 3}} {{3 -}} x", "tmpl={{-3}}{{3}}' '{{3}}'x'"},
        {"a{{/* c */}}b", "tmpl='a''b'"},
        {"{{\"{{\"}}", "tmpl={{s:{{}}"},
        {"{{define \"a\"}}x{{.}}{{end}}y", "a='x'{{.}}; tmpl='y'"},
        {"{{block \"b\" .}}x{{end}}", "b='x'; tmpl=template(b .)"},
        {"{{if 1}}{{block \"b\" 1}}x{{end}}{{end}}", "b='x'; tmpl=if(1){template(b 1)}"},
        {"{{define `\r`}}{{end}}", "=; tmpl="},
    };
    CHECK_CASES(cases);
}

// An error item met where a command or clause wanted something else is wrapped as "unexpected ...
// in ...", while one that follows an operand is reported alone. So "{{12a}}" names its context and
// "{{print 12a}}" does not. Doubled words such as "unexpected expected :=" come from that wrapping
// and belong to the expected text. In "{{$x.Y=}}" the undefined variable is reported before the
// bad character behind it.
TEST(Parse, ScannerMessagesAloneOrInContext) {
    Case cases[] = {
        {"{{/* c */ }}", "template: tmpl:1: unexpected comment ends before closing delimiter in input"},
        {"{{/* c\n", "template: tmpl:1: unexpected unclosed comment in input"},
        {"{{\n", "template: tmpl:1: unexpected unclosed action in command"},
        {"{{if\n", "template: tmpl:1: unexpected unclosed action in if"},
        {"{{.X\n", "template: tmpl:1: unclosed action"},
        {"{{.X \n", "template: tmpl:1: unclosed action"},
        {"{{\"a\n", "template: tmpl:1: unexpected unterminated quoted string in command"},
        {"{{print \"a\n", "template: tmpl:1: unterminated quoted string"},
        {"{{print 12a}}", "template: tmpl:1: bad number syntax: \"12a\""},
        {"{{12a}}", "template: tmpl:1: unexpected bad number syntax: \"12a\" in command"},
        {"{{3-}}", "template: tmpl:1: unexpected bad number syntax: \"3-\" in command"},
        {"{{$x=1}}", "template: tmpl:1: unexpected bad character U+003D '=' in command"},
        {"{{€}}", "template: tmpl:1: unexpected unrecognized character in action: U+20AC '€' in command"},
        {"{{:}}", "template: tmpl:1: unexpected expected := in command"},
        {"{{(1}}", "template: tmpl:1: unclosed left paren"},
        {"{{print (1}}", "template: tmpl:1: unclosed left paren"},
        {"{{.X `a\n", "template: tmpl:1: unterminated raw quoted string"},
        {"{{with 'a\n", "template: tmpl:1: unexpected unterminated character constant in with"},
        {"{{$ := 1}}{{$x.Y=}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{$ €}}", "template: tmpl:1: unrecognized character in action: U+20AC '€'"},
        {"{{range $i, €}}", "template: tmpl:1: range can only initialize variables"},
        {"{{block \"x\" .)}}", "template: tmpl:1: unexpected unexpected right paren U+0029 ')' in input"},
        {"{{define \"a\" €}}", "template: tmpl:1: unexpected unrecognized character in action: U+20AC '€' in define clause"},
        {"{{block \"a\" €}}", "template: tmpl:1: unexpected unrecognized character in action: U+20AC '€' in block clause"},
        {"{{template \"a\" €}}", "template: tmpl:1: unexpected unrecognized character in action: U+20AC '€' in template clause"},
        {"{{if 1}}{{else €}}", "template: tmpl:1: unexpected unrecognized character in action: U+20AC '€' in else"},
        {"{{if 1}}{{end €}}", "template: tmpl:1: unexpected unrecognized character in action: U+20AC '€' in end"},
    };
    CHECK_CASES(cases);
}

// Keywords are quoted in angle brackets, as <if>, and other items in double quotes. Item text
// longer than ten characters is cut to ten and followed by dots: \"abcdefgh\" with its own quotes
// is exactly ten and stays whole, while \"abcdefghijkl\" keeps its opening quote and nine letters.
// The row with é shows that characters are counted, not bytes.
TEST(Parse, ParserMessagesWithTheirContext) {
    // Pipeline stages are numbered from 1, and the first bad one is reported: "{{.X | . | nil}}"
    // fails at stage 2. The first stage may be a constant, since nothing is piped into it. A range
    // takes up to two declared names, the other clauses one.
    Case cases[] = {
        {"{{print )}}", "template: tmpl:1: unexpected \")\" in input"},
        {"{{if .X)}}{{end}}", "template: tmpl:1: unexpected \")\" in input"},
        {"{{}}", "template: tmpl:1: missing value for command"},
        {"{{ }}", "template: tmpl:1: missing value for command"},
        {"{{$x :=}}", "template: tmpl:1: missing value for command"},
        {"{{if}}{{end}}", "template: tmpl:1: missing value for if"},
        {"{{with}}{{end}}", "template: tmpl:1: missing value for with"},
        {"{{range}}{{end}}", "template: tmpl:1: missing value for range"},
        {"{{range $i,}}{{end}}", "template: tmpl:1: missing value for range"},
        {"{{block \"x\"}}{{end}}", "template: tmpl:1: missing value for block clause"},
        {"{{template \"x\" )}}", "template: tmpl:1: missing value for template clause"},
        {"{{print ()}}", "template: tmpl:1: missing value for parenthesized pipeline"},
        {"{{else}}", "template: tmpl:1: unexpected {{else}}"},
        {"{{end}}", "template: tmpl:1: unexpected {{end}}"},
        {"{{else if .X}}", "template: tmpl:1: unexpected {{else}}"},
        {"{{if .X}}a{{else}}b{{else}}c{{end}}", "template: tmpl:1: expected end; found {{else}}"},
        {"{{if .X}}a{{else}}b{{else if .Y}}c{{end}}", "template: tmpl:1: expected end; found {{else}}"},
        {"{{with .X}}a{{else if .Y}}b{{end}}", "template: tmpl:1: unexpected <if> in input"},
        {"{{range .X}}a{{else if .Y}}b{{end}}", "template: tmpl:1: unexpected <if> in input"},
        {"{{if .X}}{{define \"a\"}}{{end}}{{end}}", "template: tmpl:1: unexpected <define> in command"},
        {"{{if if}}", "template: tmpl:1: unexpected <if> in if"},
        {"{{range else}}", "template: tmpl:1: unexpected <else> in range"},
        {"{{end x}}", "template: tmpl:1: unexpected \"x\" in end"},
        {"{{else)}}", "template: tmpl:1: unexpected \")\" in else"},
        {"{{define \"a\" \"b\"}}", "template: tmpl:1: unexpected \"\\\"b\\\"\" in define clause"},
        {"{{define .X}}", "template: tmpl:1: unexpected \".X\" in define clause"},
        {"{{define}}", "template: tmpl:1: unexpected \"}}\" in define clause"},
        {"{{define \"a\" nil}}", "template: tmpl:1: unexpected <nil> in define clause"},
        {"{{define \"a\"}}x{{else}}y{{end}}", "template: tmpl:1: unexpected {{else}} in define clause"},
        {"{{template .X}}", "template: tmpl:1: unexpected \".X\" in template clause"},
        {"{{template \"a\" |}}", "template: tmpl:1: unexpected \"|\" in template clause"},
        {"{{block 1 .}}", "template: tmpl:1: unexpected \"1\" in block clause"},
        {"{{print (|)}}", "template: tmpl:1: unexpected \"|\" in parenthesized pipeline"},
        {"{{.X(1)}}", "template: tmpl:1: unexpected \"(\" in operand"},
        {"{{\"a\"\"b\"}}", "template: tmpl:1: unexpected \"\\\"b\\\"\" in operand"},
        {"{{1\"abcdefghijkl\"}}", "template: tmpl:1: unexpected \"\\\"abcdefghi\"... in operand"},
        {"{{1\"ééééééééééé\"}}", "template: tmpl:1: unexpected \"\\\"ééééééééé\"... in operand"},
        {"{{1\"abcdefgh\"}}", "template: tmpl:1: unexpected \"\\\"abcdefgh\\\"\" in operand"},
        {"{{.X.}}", "template: tmpl:1: unexpected <.> in operand"},
        {"{{.X = 1}}", "template: tmpl:1: unexpected \"=\" in operand"},
        {"{{.X nil.Y}}", "template: tmpl:1: unexpected . after term \"nil\""},
        {"{{\"a\".X}}", "template: tmpl:1: unexpected . after term \"\\\"a\\\"\""},
        {"{{true.X}}", "template: tmpl:1: unexpected . after term \"true\""},
        {"{{1.5.X}}", "template: tmpl:1: unexpected . after term \"1.5\""},
        {"{{'a'.X}}", "template: tmpl:1: unexpected . after term \"'a'\""},
        {"{{..X}}", "template: tmpl:1: unexpected . after term \".\""},
        {"{{foo}}", "template: tmpl:1: function \"foo\" not defined"},
        {"{{print break}}", "template: tmpl:1: function \"break\" not defined"},
        {"{{1 | 2}}", "template: tmpl:1: non executable command in pipeline stage 2"},
        {"{{.X | print | \"a\"}}", "template: tmpl:1: non executable command in pipeline stage 3"},
        {"{{.X | . | nil}}", "template: tmpl:1: non executable command in pipeline stage 2"},
        {"{{.X | print | true}}", "template: tmpl:1: non executable command in pipeline stage 3"},
        {"{{| .X}}", "template: tmpl:1: unexpected \"|\" in command"},
        {"{{.X | | .Y}}", "template: tmpl:1: unexpected \"|\" in command"},
        {"{{$x}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{$x.Y}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{range $i, $e, $f := .}}", "template: tmpl:1: too many declarations in range"},
        {"{{with $a, $b := .}}", "template: tmpl:1: too many declarations in with"},
        {"{{$a, $b := .}}", "template: tmpl:1: too many declarations in command"},
        {"{{print ($a, $b := .)}}", "template: tmpl:1: too many declarations in parenthesized pipeline"},
        {"{{range $i, 1}}", "template: tmpl:1: range can only initialize variables"},
        {"{{\"\\q\"}}", "template: tmpl:1: invalid syntax"},
        {"{{define \"\\q\"}}{{end}}", "template: tmpl:1: invalid syntax"},
        {"{{template \"\\xZZ\"}}", "template: tmpl:1: invalid syntax"},
        {"{{''}}", "template: tmpl:1: invalid syntax"},
        {"{{'\\q'}}", "template: tmpl:1: invalid syntax"},
        {"{{'ab'}}", "template: tmpl:1: malformed character constant: 'ab'"},
        {"{{.X\t-}}", "template: tmpl:1: illegal number syntax: \"-\""},
        {"{{- -}}", "template: tmpl:1: illegal number syntax: \"-\""},
        {"{{08}}", "template: tmpl:1: integer overflow: \"08\""},
        {"{{print 18446744073709551616}}", "template: tmpl:1: integer overflow: \"18446744073709551616\""},
        {"{{0x}}", "template: tmpl:1: illegal number syntax: \"0x\""},
        {"{{1e400}}", "template: tmpl:1: illegal number syntax: \"1e400\""},
        {"{{1__0}}", "template: tmpl:1: illegal number syntax: \"1__0\""},
        {"{{+}}", "template: tmpl:1: illegal number syntax: \"+\""},
        {"{{0o1+2i}}", "template: tmpl:1: syntax error scanning complex number"},
        {"{{0x1+2i}}", "template: tmpl:1: complex part \"0x1\" is not a valid floating-point number"},
        {"{{if .X}}a", "template: tmpl:1: unexpected EOF"},
        {"{{define \"a\"}}x", "template: tmpl:1: unexpected EOF"},
    };
    CHECK_CASES(cases);
}

// LINE is that of the item furthest looked at; the text ends on line N + 1.
TEST(Parse, ErrorLines) {
    Case cases[] = {
        {"a\nb\n{{end}}\n", "template: tmpl:3: unexpected {{end}}"},
        {"{{if .X}}a\nb\n", "template: tmpl:3: unexpected EOF"},
        {"{{define \"a\"}}x\n", "template: tmpl:2: unexpected EOF"},
        {"y{{define \"tmpl\"}}x{{end}}\n", "template: tmpl:2: template: multiple definition of template \"tmpl\""},
        {"{{define \"a\"}}x{{end}}\n{{define \"a\"}}\ny\n{{end}}\n",
         "template: tmpl:4: template: multiple definition of template \"a\""},
        {"{{define \"a\"}}x{{end}}\n{{block \"a\" .}}\ny{{end}}\n",
         "template: tmpl:3: template: multiple definition of template \"a\""},
        {"{{block \"a\" .}}x\n{{else}}y{{end}}\n", "template: tmpl:1: unexpected {{else}} in block clause"},
        {"{{block \"a\" `\n`}}x\n{{else}}y{{end}}\n", "template: tmpl:2: unexpected {{else}} in block clause"},
        {"{{`a\nb` | 1}}\n", "template: tmpl:2: non executable command in pipeline stage 2"},
        {"{{`a\nb`.X}}", "template: tmpl:2: unexpected . after term \"`a\\nb`\""},
        {"{{define `a\nb` x}}", "template: tmpl:2: unexpected \"x\" in define clause"},
        {"{{print `a\nb` (\n", "template: tmpl:2: unexpected unclosed action in parenthesized pipeline"},
        {"{{if `\n\n`}}{{end}}{{print\n 1}}", "template: tmpl:3: unclosed action"},
        {"x\n{{/*\n\n", "template: tmpl:2: unexpected unclosed comment in input"},
        {"x\n{{`a\n\n", "template: tmpl:2: unexpected unterminated raw quoted string in command"},
        {"\n{{.X -}}\n\n\n{{else}}", "template: tmpl:5: unexpected {{else}}"},
        {"{{$x :=\n", "template: tmpl:1: unexpected unclosed action in command"},
        {"a\n{{print `\n` }}{{`x`}}{{)}}", "template: tmpl:3: missing value for command"},
    };
    CHECK_CASES(cases);
}

// A variable lives until the end of the branch it was declared in, but one set in the if list is
// still known in the else part. Bodies of define and block do not see outer variables, whereas the
// argument of a block or template call belongs to the outer scope and its variable stays known
// afterwards.
TEST(Parse, VariableScope) {
    // Plain assignment to a name not yet declared parses and makes it known. In "{{range $i, $i}}"
    // no := follows, so the second $i is taken as the value to range over, and it is defined
    // because the first has just been declared; "{{range $i, $e}}" fails for that reason.
    Case cases[] = {
        {"{{$x := 1}}{{$x}}", "tmpl={{$x:=1}}{{$x}}"},
        {"{{if true}}{{$x := 1}}{{end}}{{$x}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{if $x := 1}}{{end}}{{$x}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{if .A}}{{$x := 1}}{{else}}{{$x}}{{end}}", "tmpl=if(.A){{{$x:=1}}}else{{{$x}}}"},
        {"{{if .A}}{{$x := 1}}{{else if $x}}{{end}}", "tmpl=if(.A){{{$x:=1}}}else{if($x){}}"},
        {"{{with $x := .}}{{$x}}{{end}}", "tmpl=with($x:=.){{{$x}}}"},
        {"{{$x = 1}}", "tmpl={{$x=1}}"},
        {"{{$x = 1}}{{$x}}", "tmpl={{$x=1}}{{$x}}"},
        {"{{$x := 1}}{{define \"a\"}}{{$x}}{{end}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{$x := 1}}{{block \"a\" .}}{{$x}}{{end}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{block \"a\" $x := 1}}{{end}}{{$x}}", "a=; tmpl=template(a $x:=1){{$x}}"},
        {"{{block \"a\" .}}{{$y := 1}}{{end}}{{$y}}", "template: tmpl:1: undefined variable \"$y\""},
        {"{{template \"a\" $t := 1}}{{$t}}", "tmpl=template(a $t:=1){{$t}}"},
        {"{{define \"a\"}}{{$x := 1}}{{end}}{{$x}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{range $i, $e := .}}{{end}}{{$e}}", "template: tmpl:1: undefined variable \"$e\""},
        {"{{range $i, $e}}", "template: tmpl:1: undefined variable \"$e\""},
        {"{{range $i, $i}}{{end}}", "tmpl=range($i:=$i){}"},
        {"{{$x := 1}}{{if 1}}{{$x := 2}}{{end}}{{$x}}", "tmpl={{$x:=1}}if(1){{{$x:=2}}}{{$x}}"},
    };
    CHECK_CASES(cases);
}

// A body of only blanks and comments counts as empty and does not clash: the one with content
// wins, whichever comes first. Two bodies with content are an error. A no-break space still counts
// as blank, but an invalid byte or an action such as {{nil}} is content.
TEST(Parse, NamedTemplatesAndMultipleDefinitions) {
    // The text outside all definitions follows the same rule under the name tmpl, so blanks around
    // a define of "tmpl" give way to it, while a "y" before it is a clash. Of two empty bodies the
    // later one is kept. The empty string is a valid name.
    Case cases[] = {
        {"{{define \"a\"}}x{{end}}{{define \"a\"}}y{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"a\"}}x{{end}}{{define \"a\"}} {{end}}", "a='x'; tmpl="},
        {"{{define \"a\"}} {{end}}{{define \"a\"}}x{{end}}", "a='x'; tmpl="},
        {"{{define \"a\"}} {{end}}{{define \"a\"}}\u00a0{{end}}", "a='\u00a0'; tmpl="},
        {"{{define \"a\"}}{{/* c */}}{{end}}{{define \"a\"}}x{{end}}", "a='x'; tmpl="},
        {"{{define \"a\"}}\xff{{end}}{{define \"a\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"a\"}}{{nil}}{{end}}{{define \"a\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"a\"}}{{template \"b\"}}{{end}}{{define \"a\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"tmpl\"}}x{{end}}", "tmpl='x'"},
        {"\n {{define \"tmpl\"}}x{{end}}\t\n", "tmpl='x'"},
        {"y{{define \"tmpl\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"tmpl\""},
        {"y{{define \"tmpl\"}} {{end}}", "tmpl='y'"},
        {"{{block \"a\" .}}x{{end}}{{block \"a\" .}}y{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{block \"a\" .}}x{{end}}{{define \"a\"}}{{end}}", "a='x'; tmpl=template(a .)"},
        {"{{define \"a\"}}x{{end}}{{block \"a\" .}}{{end}}", "a='x'; tmpl=template(a .)"},
        {"{{define \"a\"}}{{block \"b\" .}}x{{end}}{{end}}", "a=template(b .); b='x'; tmpl="},
        {"{{define \"\"}}x{{end}}{{template \"\"}}", "='x'; tmpl=template()"},
    };
    CHECK_CASES(cases);
}

// Nesting beyond the limit fails cleanly rather than exhausting the stack;
// at the limit it parses, and the tree is destroyed without trouble.
TEST(Parse, NestingLimit) {
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // Distinct names are needed because a block holding another block has content, so repeating a
    // name would fail as a multiple definition instead of testing the depth. Only the openings are
    // written; the rows add the ends.
    auto blocks = [](int n) {  // nested blocks of distinct names
        std::string out;
        for (int i = 0; i < n; ++i) out += "{{block \"b" + std::to_string(i) + "\" .}}";
        return out;
    };
    const std::string too_deep = "template: tmpl:1: nesting too deep: more than 1000 levels";
    // Levels of different kinds add up: 500 ranges each holding a with make 1000. A define is a
    // level too, so it leaves room for 999 ifs. Each "else if" nests one deeper, so one if and 999
    // of them reach the limit exactly.
    struct {
        std::string input;
        bool ok;
    } cases[] = {
        {"{{print " + repeat("(", 1000) + "1" + repeat(")", 1000) + "}}", true},
        {"{{print " + repeat("(", 1001) + "1" + repeat(")", 1001) + "}}", false},
        {repeat("{{if 1}}", 1000) + repeat("{{end}}", 1000), true},
        {repeat("{{if 1}}", 1001) + repeat("{{end}}", 1001), false},
        {"{{if 1}}" + repeat("{{else if 1}}", 999) + "{{end}}", true},
        {"{{if 1}}" + repeat("{{else if 1}}", 1000) + "{{end}}", false},
        {repeat("{{range .}}{{with .}}", 500) + repeat("{{end}}", 1000), true},
        {blocks(1000) + repeat("{{end}}", 1000), true},
        {blocks(1001) + repeat("{{end}}", 1001), false},
        {"{{define \"a\"}}" + repeat("{{if 1}}", 999) + repeat("{{end}}", 1000), true},
        {"{{define \"a\"}}" + repeat("{{if 1}}", 1000) + repeat("{{end}}", 1001), false},
        {repeat("{{if 1}}", 10'000'000 / 8), false},
        {"{{print " + repeat("(", 5'000'000), false},
    };
    // The last two rows leave 1,250,000 ifs, 10 MB of text, and 5,000,000 parentheses open. They
    // must still fail with the nesting message, which shows that the parser gives up at the limit
    // and does not first run on to the end of the input.
    for (const auto& c : cases) {
        // The result is local to the loop body, so the deepest accepted trees are destroyed here
        // as well.
        auto r = parse("tmpl", c.input);
        // Only the start of the input and its size are printed, as a row can be megabytes long.
        EXPECT_EQ(r.ok(), c.ok) << c.input.substr(0, 40) << " size " << c.input.size();
        // EXPECT does not stop the test, so the message is read only if parsing really failed; a
        // wrong success has no error to ask for.
        if (!c.ok && !r.ok()) {
            EXPECT_EQ(r.error().message, too_deep) << c.input.substr(0, 40);
        }
    }
    // Siblings do not add up: a long flat sequence is no nesting.
    EXPECT_TRUE(parse("tmpl", repeat("{{if 1}}{{(1)}}{{end}}", 100'000)).ok());
}

TEST(Parse, NumberReadingsReachTheTree) {
    auto r = parse("tmpl", "{{print 0x1E 'a' 2.5 1i 18446744073709551615}}");
    ASSERT_TRUE(r.ok()) << r.error().message;
    // The ASSERT checks end the test before an index or a cast could touch a node that is not
    // there.
    ASSERT_EQ(r->find("tmpl")->nodes.size(), 1u);
    const auto& action = static_cast<const ActionNode&>(*r->find("tmpl")->nodes[0]);
    ASSERT_EQ(action.pipe->cmds.size(), 1u);
    const auto& args = action.pipe->cmds[0]->args;
    ASSERT_EQ(args.size(), 6u);
    // Holds for indexes 1 to 5 only: argument 0 is the function name print, and the cast does not
    // check the kind.
    auto number = [&](int i) -> const NumberNode& { return static_cast<const NumberNode&>(*args[i]); };
    // 0x1E is 16 + 14 = 30.
    EXPECT_TRUE(number(1).is_int && number(1).int_value == 30 && !number(1).is_char);
    // A character constant is also a number: 'a' has the code 97 and can be read as an integer or
    // a float.
    EXPECT_TRUE(number(2).is_char && number(2).int_value == 97 && number(2).is_float);
    EXPECT_TRUE(number(3).is_float && !number(3).is_int && number(3).float_value == 2.5);
    // An imaginary part other than zero rules out the float reading, so 1i is complex only.
    EXPECT_TRUE(number(4).is_complex && !number(4).is_float && number(4).complex_value.imag() == 1);
    // This is the largest 64-bit unsigned value, too big for the signed reading. One more is the
    // "integer overflow" row among the parser messages.
    EXPECT_TRUE(number(5).is_uint && !number(5).is_int && number(5).uint_value == UINT64_MAX);
    EXPECT_EQ(args[0]->kind, NodeKind::Identifier);
}

// A string node holds both forms: quoted is the source with its delimiters and escapes, value is
// what the template works with. The input has a backslash and a t, which become one tab in value.
// In the raw string the carriage return stays in quoted but is dropped from value.
TEST(Parse, StringNodesKeepTheTextAsWritten) {
    auto r = parse("tmpl", "{{print \"a\\tb\" `c\r`}}");
    ASSERT_TRUE(r.ok()) << r.error().message;
    ASSERT_EQ(r->find("tmpl")->nodes.size(), 1u);
    const auto& pipe = *static_cast<const ActionNode&>(*r->find("tmpl")->nodes[0]).pipe;
    ASSERT_EQ(pipe.cmds.size(), 1u);
    const auto& args = pipe.cmds[0]->args;
    ASSERT_EQ(args.size(), 3u);
    const auto& quoted = static_cast<const StringNode&>(*args[1]);
    const auto& raw = static_cast<const StringNode&>(*args[2]);
    EXPECT_EQ(quoted.quoted, "\"a\\tb\"");
    EXPECT_EQ(quoted.value, "a\tb");
    EXPECT_EQ(raw.quoted, "`c\r`");
    EXPECT_EQ(raw.value, "c");
}

// The set holds all it needs: the text it was parsed from may go, and the
// set may move, without the tree losing texts, names or fields.
TEST(Parse, TemplateSetOutlivesItsTextAndMoves) {
    // Gathers the output in one string, so the test does not depend on how many pieces the
    // execution writes.
    struct Collect : sys::Sink {
        std::string out;
        bool write(std::string_view piece) override {
            out += piece;
            return true;
        }
    } sink;
    // The text is on the heap so that it can be destroyed before the tree is used. Its strings
    // cover names, fields, variables, quoted and raw strings, since each of them could refer back
    // to the source.
    auto text = std::make_unique<std::string>(
        "a{{define \"p\\x71\"}}[{{.}}]{{end}}{{template \"pq\" \"s\\tt\"}}"
        "{{$v := .}}{{$v.ConfigureOAuth}}{{with .ConfigureOAuth}}w{{end}}{{print `raw` 'x'}}\n");
    auto parsed = parse("tmpl", *text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // Overwriting before freeing means that a view left into the old text reads '#' and spoils the
    // output, even if the freed memory were to keep its content.
    std::fill(text->begin(), text->end(), '#');
    text.reset();
    // A move can change the address of a short string kept inside its std::string object, so a
    // view into such a string would break here.
    TemplateSet set = std::move(*parsed);
    parsed = parse("tmpl", std::string(300, 'z'));  // takes the freed memory, if it can
    // ConfigureOAuth is read twice, printed through $v and tested by with, whose body is written
    // because the value is true.
    auto data = printing::Value::record({"cmd.divovoConfig", "ConfigureOAuth", true});
    ASSERT_TRUE(execute(set, "tmpl", data, sink).ok());
    // In order: the text a; [s, tab, t] from template pq, whose name was written with \x71 for q;
    // true from the field; w from the with body; then raw and 120, the code of 'x', printed with
    // no blank between them.
    EXPECT_EQ(sink.out, "a[s\tt]truewraw120\n");
}

}  // namespace
