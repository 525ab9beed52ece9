// Compiling template texts: the compiled form, error messages and lines,
// variable scope, named templates and the nesting limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "templating/program.hpp"
#include "templating/builtins.hpp"
#include "templating/templating.hpp"
#include "tests/unit/values.hpp"

namespace {

using namespace templating;

// A compact listing of a compiled set, read through program.hpp: the
// instructions in order, then each template's entry. Jump targets and
// entries are instruction numbers, counted from 0.
std::string listing(const Program& p) {
    // These two map in opposite directions: starts gives the word at which an instruction begins,
    // number the instruction that begins at a word. In "jump@5 'x' . print ret 'y' ret" the jump
    // takes words 0 and 1, the text 2 and 3, and the next three one word each, so the target is
    // word 7, which is instruction 5. Words inside an instruction keep 0 in number.
    std::vector<std::size_t> starts;  // word -> instruction number
    std::vector<std::size_t> number(p.code.size() + 1, 0);
    for (std::size_t pc = 0; pc < p.code.size();) {
        number[pc] = starts.size();
        starts.push_back(pc);
        Word w = p.code[pc++];
        Op op = op_of(w);
        // An operand field equal to kWide says that the real operand stands in the following word,
        // which has to be stepped over. Text is excepted because its operand is the length of the
        // piece and its second word the position.
        if (a_of(w) == kWide && op != Op::Text) ++pc;
        switch (op) {
            // These have one more word, which holds a text position, a jump target or the argument
            // count of a call. A new instruction with extra words must be added here, or the words
            // after it are read as instructions.
            case Op::Text: case Op::Call: case Op::Jump: case Op::JumpIfFalse: case Op::With: case Op::Range: ++pc; break;
            case Op::TextFar: pc += 4; break;
            default: break;
        }
    }
    // The end of the code gets a number as well, so a position just past the last instruction does
    // not print as 0.
    number[p.code.size()] = starts.size();
    // The prefix keeps kinds apart that would print alike: the string "1" lists as "s:1" and the
    // integer 1 as "i1". A character constant is an integer, so 'a' lists as "i97".
    auto constant = [&](const printing::Value& v) -> std::string {
        switch (v.kind()) {
            case printing::Value::Kind::String: return "s:" + std::string(v.as_string());
            case printing::Value::Kind::Int: return "i" + printing::format_default(v);
            case printing::Value::Kind::Float: return "f" + printing::format_default(v);
            case printing::Value::Kind::Complex: return "c" + printing::format_default(v);
            default: return printing::format_default(v);
        }
    };
    std::string out;
    for (std::size_t pc : starts) {
        Word w = p.code[pc];
        // The same rule as in the first pass: the wide operand is taken from the following word,
        // except for Text.
        Word a = a_of(w) == kWide && op_of(w) != Op::Text ? p.code[pc + 1] : a_of(w);
        // The last instruction may be a single word, so the read is guarded. The 0 put in its
        // place is not used by instructions of one word.
        Word next = pc + 1 < p.code.size() ? p.code[pc + 1] : 0;
        if (!out.empty()) out += ' ';
        switch (op_of(w)) {
            // The piece is cut out of the program's text by position and length; the code itself
            // holds no characters.
            case Op::Text: out += "'" + std::string(p.text.substr(next, a)) + "'"; break;
            case Op::TextFar: out += "far"; break;
            case Op::Print: out += "print"; break;
            case Op::Pop: out += "pop"; break;
            case Op::Dot: out += "."; break;
            case Op::Nil: out += "nil"; break;
            case Op::Const: out += constant(p.constants[a]); break;
            case Op::Var: out += "$" + std::to_string(a); break;
            case Op::Declare: out += ":=$" + std::to_string(a); break;
            case Op::Assign: out += "=$" + std::to_string(a); break;
            // The operand is the lowest slot given up: after ":=$1 :=$2" the single "drop$1" ends
            // both.
            case Op::DropVars: out += "drop$" + std::to_string(a); break;
            case Op::Field: out += "." + std::string(p.names[a]); break;
            // The mark shows that arguments or a piped value were given to the field, as in {{.X
            // 1}} or {{1 | .X}}.
            case Op::FieldGiven: out += "." + std::string(p.names[a]) + "!"; break;
            case Op::Call:
                // One word carries both the count and the piped flag, so the count is masked out.
                // The piped value is not counted: {{.X | printf "%d" 1}} has two written arguments
                // and lists as "printf/2|".
                out += std::string(builtin(a).name) + "/" + std::to_string(next & kArgCount) + (next & kPiped ? "|" : "");
                break;
            case Op::Jump: out += "jump@" + std::to_string(number[next]); break;
            case Op::JumpIfFalse: out += "iffalse@" + std::to_string(number[next]); break;
            case Op::With: out += "with@" + std::to_string(number[next]); break;
            case Op::EndWith: out += "endwith"; break;
            case Op::Range: out += "range@" + std::to_string(number[next]); break;
            // The operand is an index into the templates, and the one it names need not have a
            // body.
            case Op::Invoke: out += "invoke(" + std::string(p.templates[a].name) + ")"; break;
            case Op::Return: out += "ret"; break;
            case Op::Fail: out += "fail"; break;
        }
    }
    std::vector<std::string> entries;
    // A template that is merely called has an entry of kNoBody and is left out. That is why
    // {{template "a"}} by itself lists "invoke(a)" but no "a@".
    for (const auto& t : p.templates)
        if (t.entry != kNoBody) entries.push_back(std::string(t.name) + "@" + std::to_string(number[t.entry]));
    // Sorting makes the listing independent of the order in which the templates are stored. The
    // empty name comes first, as " | @1".
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) out += " | " + e;
    return out;
}

// The listing, or the error.
std::string parsed(std::string_view text) {
    // The name given here is both that of the main template, seen as "tmpl@0", and the prefix of
    // the error messages.
    auto r = parse("tmpl", text);
    if (!r) return r.error().message;
    return listing(r->program());
}

// What is wanted may be a listing or an error message, so one table can mix texts that compile
// with texts that do not.
struct Case {
    std::string input;
    std::string want;
};

// As a macro it expands inside the test that uses it, so a failure is reported at that test and
// the table may have its own length.
#define CHECK_CASES(cases) \
    for (const auto& c : cases) EXPECT_EQ(parsed(c.input), c.want) << "input: " << c.input

// What each construct compiles to. Text pieces and values are written in
// order; conditions jump over what they skip; the piped value is marked "|".
TEST(Parse, CompiledForms) {
    // Take the first else-if case: instructions 0 to 2 test .X and go to 5 if it is false, 3
    // writes 'a' and 4 jumps to the end at 11; 5 to 7 test .Y and go to 10, where 'c' is written.
    // The last arm needs no jump, as it runs into the end. A range shows no jump back either: its
    // target is just where the body stops. A variable declared in one arm is known in the next,
    // but reading it there compiles to "fail", since that arm did not set it.
    Case cases[] = {
        {"", "ret | tmpl@0"},
        {"a{{.X}}b", "'a' . .X print 'b' ret | tmpl@0"},
        {"{{print .A.B $.C print.D (.E).F (print).G}}",
         ". .A .B $0 .C print/0 .D . .E .F print/0 .G print/5 print ret | tmpl@0"},
        // A field chain given arguments evaluates its receiver only.
        {"{{.A.B $.C}}", ". .A .B! print ret | tmpl@0"},
        {"{{.X |}}", ". .X print ret | tmpl@0"},
        {"{{.X | print | printf \"%d\" 1}}", ". .X print/0| s:%d i1 printf/2| print ret | tmpl@0"},
        {"{{print 1 2.5 'a' 1+2i true nil . \"s\" `r`}}",
         "i1 f2.5 i97 c(1+2i) true nil . s:s s:r print/9 print ret | tmpl@0"},
        {"{{print (1 | print) (eq . .)}}", "i1 print/0| . . eq/2 print/2 print ret | tmpl@0"},
        // Constants are read once: the same one again is the same entry.
        {"{{1}}{{1}}{{\"s\"}}{{\"s\"}}", "i1 print i1 print s:s print s:s print ret | tmpl@0"},
        // A chain of else-if arms is one flat run of tests and jumps.
        {"{{if .X}}a{{else if .Y}}b{{else}}c{{end}}",
         ". .X iffalse@5 'a' jump@11 . .Y iffalse@10 'b' jump@11 'c' ret | tmpl@0"},
        {"{{if .X}}a{{else if .Y}}b{{end}}", ". .X iffalse@5 'a' jump@9 . .Y iffalse@9 'b' ret | tmpl@0"},
        {"{{with .X}}a{{else}}b{{end}}", ". .X with@6 'a' endwith jump@7 'b' ret | tmpl@0"},
        {"{{range .}}c{{end}}", ". range@3 'c' ret | tmpl@0"},
        // Variables are slots, "$" the first; a construct drops what it declared.
        {"{{range $i, $e := .}}{{$i}}{{$e}}{{end}}", ". :=$1 :=$2 range@8 $1 print $2 print drop$1 ret | tmpl@0"},
        {"{{$x := 1}}{{$x = 2}}{{$x}}", "i1 :=$1 pop i2 =$1 pop $1 print ret | tmpl@0"},
        {"{{$}}{{$ := 1}}{{$}}", "$0 print i1 :=$1 pop $1 print ret | tmpl@0"},
        {"{{print ($x := 1)}}{{$x}}", "i1 :=$1 print/1 print $1 print ret | tmpl@0"},
        {"{{if true}}{{$x := 1}}{{else}}{{$x}}{{end}}",
         "true iffalse@6 i1 :=$1 pop jump@8 fail print drop$1 ret | tmpl@0"},
        {"{{$x = 1}}", "i1 fail pop ret | tmpl@0"},
        // Commands whose shape fails when run: one Fail, arguments unevaluated.
        {"{{1 2}}{{nil}}{{not}}{{print.X 1}}", "fail print fail print fail print print/0 .X! print ret | tmpl@0"},
        {"{{.X (print 1)}}{{1 | .X}}", ". .X! print i1 pop . .X! print ret | tmpl@0"},
        {"{{18446744073709551615}}", "fail print ret | tmpl@0"},
        {"{{template \"a\"}}{{template `b` .X}}", "nil invoke(a) . .X invoke(b) ret | tmpl@0"},
        {"{{-3}} {{- 3}} {{3 -}} x", "i-3 print i3 print ' ' i3 print 'x' ret | tmpl@0"},
        {"a{{/* c */}}b", "'a' 'b' ret | tmpl@0"},
        {"{{\"{{\"}}", "s:{{ print ret | tmpl@0"},
        // Bodies stand where they are written, jumped over.
        {"{{define \"a\"}}x{{.}}{{end}}y", "jump@5 'x' . print ret 'y' ret | a@1 | tmpl@0"},
        {"{{block \"b\" .}}x{{end}}", ". jump@4 'x' ret invoke(b) ret | b@2 | tmpl@0"},
        {"{{if 1}}{{block \"b\" 1}}x{{end}}{{end}}", "i1 iffalse@7 i1 jump@6 'x' ret invoke(b) ret | b@4 | tmpl@0"},
        {"{{define `\r`}}{{end}}", "jump@2 ret ret | @1 | tmpl@0"},
    };
    CHECK_CASES(cases);
}

TEST(Parse, ScannerMessagesAloneOrInContext) {
    // Where the parser is about to begin something, such as a command, a clause or what follows
    // "if", a scanner error is wrapped as "unexpected ... in ...". Inside a command already begun
    // it stands alone. So {{12a}} has the context and {{print 12a}} has not. Messages that
    // themselves begin with "unexpected" then show the word twice. An earlier parser error wins:
    // in {{$x.Y=}} the undefined variable is reported before the bad character, and after "$i,"
    // the range message takes the place of the scanner's.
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

TEST(Parse, ParserMessagesWithTheirContext) {
    // Keywords are shown in angle brackets, other items in quotes. An item of more than ten
    // characters is cut to ten and followed by dots: "abcdefghijkl" with its quotes is 14 long, so
    // the opening quote and nine letters remain, while "abcdefgh" is exactly ten with its quotes
    // and shown whole. The é case proves that characters are counted and not bytes. Pipeline
    // stages count from 1, and the first one that cannot be executed is named: in {{.X | . | nil}}
    // that is stage 2.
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

TEST(Parse, VariableScope) {
    // An inner declaration of the same name gets a slot of its own: with $x in slot 1, the one
    // inside the if takes slot 2, "drop$2" ends it, and $x means slot 1 again. The bodies of
    // define and block see none of the variables around them, but the pipeline of a block belongs
    // to the surrounding template, so what it declares stays visible after the end. Assigning to
    // an undeclared name is no compile error: it becomes "fail", and so does a later read of that
    // name.
    Case cases[] = {
        {"{{$x := 1}}{{$x}}", "i1 :=$1 pop $1 print ret | tmpl@0"},
        {"{{if true}}{{$x := 1}}{{end}}{{$x}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{if $x := 1}}{{end}}{{$x}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{if .A}}{{$x := 1}}{{else}}{{$x}}{{end}}", ". .A iffalse@7 i1 :=$1 pop jump@9 fail print drop$1 ret | tmpl@0"},
        {"{{if .A}}{{$x := 1}}{{else if $x}}{{end}}", ". .A iffalse@7 i1 :=$1 pop jump@9 fail iffalse@9 drop$1 ret | tmpl@0"},
        {"{{with $x := .}}{{$x}}{{end}}", ". :=$1 with@6 $1 print endwith drop$1 ret | tmpl@0"},
        {"{{$x = 1}}", "i1 fail pop ret | tmpl@0"},
        {"{{$x = 1}}{{$x}}", "i1 fail pop fail print ret | tmpl@0"},
        {"{{$x := 1}}{{define \"a\"}}{{$x}}{{end}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{$x := 1}}{{block \"a\" .}}{{$x}}{{end}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{block \"a\" $x := 1}}{{end}}{{$x}}", "i1 :=$1 jump@4 ret invoke(a) $1 print ret | a@3 | tmpl@0"},
        {"{{block \"a\" .}}{{$y := 1}}{{end}}{{$y}}", "template: tmpl:1: undefined variable \"$y\""},
        {"{{template \"a\" $t := 1}}{{$t}}", "i1 :=$1 invoke(a) $1 print ret | tmpl@0"},
        {"{{define \"a\"}}{{$x := 1}}{{end}}{{$x}}", "template: tmpl:1: undefined variable \"$x\""},
        {"{{range $i, $e := .}}{{end}}{{$e}}", "template: tmpl:1: undefined variable \"$e\""},
        {"{{range $i, $e}}", "template: tmpl:1: undefined variable \"$e\""},
        {"{{range $i, $i}}{{end}}", "fail :=$1 range@3 drop$1 ret | tmpl@0"},
        {"{{$x := 1}}{{if 1}}{{$x := 2}}{{end}}{{$x}}", "i1 :=$1 pop i1 iffalse@8 i2 :=$2 pop drop$2 $1 print ret | tmpl@0"},
    };
    CHECK_CASES(cases);
}

// Output gathered into one string.
struct Collect : sys::Sink {
    std::string out;
    bool write(std::string_view piece) override {
        // The piece is copied, so it need not outlive the call.
        out += piece;
        return true;
    }
};

// Every template of the set as "name=what it renders", joined by "; ".
std::string bodies(std::string_view text) {
    // A failed parse gives its message in place of the bodies, so the table below can expect
    // either.
    auto r = parse("tmpl", text);
    if (!r) return r.error().message;
    // The names are copied and then sorted, so the expected strings do not depend on the order of
    // the set.
    std::vector<std::string> names;
    for (const auto& t : r->program().templates)
        if (t.entry != kNoBody) names.emplace_back(t.name);
    std::sort(names.begin(), names.end());
    std::string out;
    for (const auto& name : names) {
        // A fresh sink keeps the outputs apart. The result of execute is dropped on purpose, so a
        // template that stops early shows what it had written until then.
        Collect sink;
        (void)execute(*r, name, printing::Value::absent(), sink);
        // After the first name out holds at least a "=", even if both name and output are empty,
        // so this test is true for the first one alone.
        if (!out.empty()) out += "; ";
        out += name + "=" + sink.out;
    }
    return out;
}

TEST(Parse, NamedTemplatesAndMultipleDefinitions) {
    // Two definitions of one name clash when both have content. If one is blank, the other stays,
    // whichever comes first: "x" and " " give a=x in both orders. If both are blank, the later one
    // stays, as the no-break space shows. A comment counts as nothing, while a nil action, a
    // template call or an invalid byte counts as content. The main text follows the same rule:
    // with blanks alone around {{define "tmpl"}}x{{end}} the result is tmpl=x, but a "y" before it
    // clashes.
    Case cases[] = {
        {"{{define \"a\"}}x{{end}}{{define \"a\"}}y{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"a\"}}x{{end}}{{define \"a\"}} {{end}}", "a=x; tmpl="},
        {"{{define \"a\"}} {{end}}{{define \"a\"}}x{{end}}", "a=x; tmpl="},
        {"{{define \"a\"}} {{end}}{{define \"a\"}}\u00a0{{end}}", "a=\u00a0; tmpl="},
        {"{{define \"a\"}}{{/* c */}}{{end}}{{define \"a\"}}x{{end}}", "a=x; tmpl="},
        {"{{define \"a\"}}\xff{{end}}{{define \"a\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"a\"}}{{nil}}{{end}}{{define \"a\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"a\"}}{{template \"b\"}}{{end}}{{define \"a\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{define \"tmpl\"}}x{{end}}", "tmpl=x"},
        {"\n {{define \"tmpl\"}}x{{end}}\t\n", "tmpl=x"},
        {"y{{define \"tmpl\"}}x{{end}}", "template: tmpl:1: template: multiple definition of template \"tmpl\""},
        {"y{{define \"tmpl\"}} {{end}}", "tmpl=y"},
        {"{{block \"a\" .}}x{{end}}{{block \"a\" .}}y{{end}}", "template: tmpl:1: template: multiple definition of template \"a\""},
        {"{{block \"a\" .}}x{{end}}{{define \"a\"}}{{end}}", "a=x; tmpl=x"},
        {"{{define \"a\"}}x{{end}}{{block \"a\" .}}{{end}}", "a=x; tmpl=x"},
        {"{{define \"a\"}}{{block \"b\" .}}x{{end}}{{end}}", "a=x; b=x; tmpl="},
        {"{{define \"\"}}x{{end}}{{template \"\"}}", "=x; tmpl=x"},
    };
    // These cases compare what the templates render and not their listing, as the question is
    // which body was kept.
    for (const auto& c : cases) EXPECT_EQ(bodies(c.input), c.want) << "input: " << c.input;
}

// Nesting beyond the limit fails cleanly rather than exhausting the stack;
// at the limit it parses, and the tree is destroyed without trouble.
TEST(Parse, NestingLimit) {
    // Builds the long inputs, so that a case states its depth as a number.
    auto repeat = [](std::string_view s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    // The names have to differ, or the parse could end with the multiple definition error in place
    // of the nesting one.
    auto blocks = [](int n) {  // nested blocks of distinct names
        std::string out;
        for (int i = 0; i < n; ++i) out += "{{block \"b" + std::to_string(i) + "\" .}}";
        return out;
    };
    const std::string too_deep = "template: tmpl:1: nesting too deep: more than 1000 levels";
    // Pairs stand on either side of the limit: 1000 levels parse and 1001 do not, with
    // parentheses, if, range with with, and blocks. A define takes a level itself, so it leaves
    // room for 999 ifs. The last two inputs are megabytes long, 1,250,000 copies of eight
    // characters in the first, and are not closed. They must fail with the nesting message, which
    // means that the parser gives up at the limit and does not read on to the missing end.
    struct {
        std::string input;
        bool ok;
    } cases[] = {
        {"{{print " + repeat("(", 1000) + "1" + repeat(")", 1000) + "}}", true},
        {"{{print " + repeat("(", 1001) + "1" + repeat(")", 1001) + "}}", false},
        {repeat("{{if 1}}", 1000) + repeat("{{end}}", 1000), true},
        {repeat("{{if 1}}", 1001) + repeat("{{end}}", 1001), false},
        // An else-if chain is one level however long.
        {"{{if 1}}" + repeat("{{else if 1}}", 100'000) + "{{end}}", true},
        {repeat("{{if 1}}", 999) + "{{if 1}}" + repeat("{{else if 1}}", 1000) + repeat("{{end}}", 1000), true},
        {repeat("{{if 1}}", 1000) + "{{if 1}}" + repeat("{{else if 1}}", 1000) + repeat("{{end}}", 1001), false},
        {repeat("{{range .}}{{with .}}", 500) + repeat("{{end}}", 1000), true},
        {blocks(1000) + repeat("{{end}}", 1000), true},
        {blocks(1001) + repeat("{{end}}", 1001), false},
        {"{{define \"a\"}}" + repeat("{{if 1}}", 999) + repeat("{{end}}", 1000), true},
        {"{{define \"a\"}}" + repeat("{{if 1}}", 1000) + repeat("{{end}}", 1001), false},
        {repeat("{{if 1}}", 10'000'000 / 8), false},
        {"{{print " + repeat("(", 5'000'000), false},
    };
    for (const auto& c : cases) {
        auto r = parse("tmpl", c.input);
        // The start and the size identify a case; printing the whole input would flood the log
        // with megabytes.
        EXPECT_EQ(r.ok(), c.ok) << c.input.substr(0, 40) << " size " << c.input.size();
        // The error is read just when there is one. If a text parses against expectation, the
        // check before has already reported it.
        if (!c.ok && !r.ok()) {
            EXPECT_EQ(r.error().message, too_deep) << c.input.substr(0, 40);
        }
    }
    // Siblings do not add up: a long flat sequence is no nesting.
    EXPECT_TRUE(parse("tmpl", repeat("{{if 1}}{{(1)}}{{end}}", 100'000)).ok());
}

// The compiler takes the scanner's items a thousand or so at a time and
// may look at an item and put it back at the seam between two batches.
// Wherever a construct falls, it compiles to what it does anywhere: the same
// output, or the same error text with its line.
TEST(Parse, ConstructsAtTheSeamOfTwoBatches) {
    // Many of these need a look ahead: a variable may be followed by ":=", "=" or a comma, and an
    // else by an if. The others fail or leave something open, to show that messages and lines
    // survive a seam. They begin with "{{", so the line feed before them remains an item of its
    // own.
    const std::string probes[] = {
        "{{$x := 1}}{{$x}}{{$x = 2}}{{$x}}",
        "{{$x}}",
        "{{$x=1}}",
        "{{with $v := 2}}{{$v}}{{end}}",
        "{{if false}}a{{else if true}}b{{else}}c{{end}}",
        "{{range $i, $e := .X}}{{$i}}{{else}}none{{end}}",
        "{{range $i, 1}}",
        "{{print (1 | print) .ConfigureOAuth.X (len \"ab\")}}",
        "{{.ConfigureOAuth | print | printf \"%v!\"}}",
        "{{block \"b\" 1)}}",
        "{{block \"b\" .}}[{{.}}]{{end}}{{template \"b\" 2}}",
        "{{(1}}",
        "{{1 | 2}}",
        "{{$}}{{else}}",
        "{{if .}}",
    };
    // Items before the probe: 11 around k ones, so that the probe begins
    // at item k + 11, either side of the first seam.
    auto filler = [](int k) {
        // The eleven items are six up to "print", four from the "}}" behind the ones to the end of
        // the action that closes the if, and the text of the final line feed. The condition is
        // false, so the ones are compiled but not run, and the filler writes nothing but that line
        // feed.
        std::string f = "{{if false}}{{print";
        for (int i = 0; i < k; ++i) f += " 1";
        return f + "}}{{end}}\n";
    };
    auto outcome = [](const std::string& text) {
        // An error of the parse is returned as it stands, with its line, and so is compared in
        // full.
        auto r = parse("tmpl", text);
        if (!r) return r.error().message;
        Collect sink;
        bool ok = execute(*r, "tmpl", test_values::record(true), sink).ok();
        // The mark separates a run that failed from one that completed with the same output.
        return sink.out + (ok ? "" : " (stopped)");
    };
    for (const auto& probe : probes) {
        // The reference gets one line feed in front because the filler ends with one. Both outputs
        // then begin alike, and both errors name the same line.
        const std::string want = outcome("\n" + probe);
        // With eleven items around the ones, the probe begins at items 1006 to 1041, so the seam
        // falls before it, inside it or behind it as k grows. Should the batch size change, this
        // range has to follow, or the test passes without touching a seam.
        for (int k = 995; k <= 1030; ++k) EXPECT_EQ(outcome(filler(k) + probe), want) << probe << " after " << k;
    }
}

// Constants are resolved when compiling: each number takes the reading its
// text calls for, and a string that needs no unquoting views the text.
TEST(Parse, ConstantsAreResolvedOnce) {
    // The text is a variable of its own because the program views it, and because its address is
    // needed for the check on "plain".
    std::string text = "{{print 0x1E 'a' 2.5 1i \"plain\" \"a\\tb\" `c\r`}}";
    auto r = parse("tmpl", text);
    ASSERT_TRUE(r.ok()) << r.error().message;
    const Program& p = r->program();
    // The count must stop the test, as the lines after it index up to 6. The name print is
    // resolved as a function and takes no constant.
    ASSERT_EQ(p.constants.size(), 7u);
    using Kind = printing::Value::Kind;
    // The E is a hexadecimal digit here and no exponent: 1 times 16 plus 14 is 30.
    EXPECT_TRUE(p.constants[0].kind() == Kind::Int && p.constants[0].as_int() == 30);
    EXPECT_TRUE(p.constants[1].kind() == Kind::Int && p.constants[1].as_int() == 97);
    EXPECT_TRUE(p.constants[2].kind() == Kind::Float && p.constants[2].as_float() == 2.5);
    // A number with an "i" alone has a real part of 0.
    EXPECT_TRUE(p.constants[3].kind() == Kind::Complex && p.constants[3].as_complex() == std::complex<double>(0, 1));
    std::string_view plain = p.constants[4].as_string();
    EXPECT_EQ(plain, "plain");
    // The pointer lies inside the source, which proves that the string was not copied. It is
    // strictly greater than the start, as the action and the opening quote come first.
    EXPECT_TRUE(plain.data() > text.data() && plain.data() < text.data() + text.size());
    // The escape makes the value differ from its source, two characters becoming one tab, so it
    // cannot be a view of the text.
    EXPECT_EQ(p.constants[5].as_string(), "a\tb");
    // A raw string loses its carriage returns, so this value is one character long.
    EXPECT_EQ(p.constants[6].as_string(), "c");
    EXPECT_FALSE(p.constants[4].counted());
}

// The set views its text and may move: it keeps rendering the same.
TEST(Parse, TemplateSetMoves) {
    Collect sink;
    // The escapes are doubled for C++ and so reach the template compiler. It turns "p\x71" into
    // "pq", which the call further on must find. The name and "s\tt" need unquoted characters that
    // are not in the text, and those have to survive the move, unlike the plain pieces, which are
    // views.
    std::string text =
        "a{{define \"p\\x71\"}}[{{.}}]{{end}}{{template \"pq\" \"s\\tt\"}}"
        "{{$v := .}}{{$v.ConfigureOAuth}}{{with .ConfigureOAuth}}w{{end}}{{print `raw` 'x'}}\n";
    auto parsed = parse("tmpl", text);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    // From here on the set is used without the result it came from.
    TemplateSet set = std::move(*parsed);
    // Filling the old result with another template makes it show if the moved set still relied on
    // something kept in there.
    parsed = parse("tmpl", "z");
    ASSERT_TRUE(execute(set, "tmpl", test_values::record(true), sink).ok());
    // In order: the text "a", the called template with the tab in brackets, the field read through
    // $v as "true", the "w" of the with, whose value was true, and print, which joins "raw" and
    // the code 120 of 'x' without a blank.
    EXPECT_EQ(sink.out, "a[s\tt]truewraw120\n");
}

}  // namespace
