// Executing parsed template texts against the configuration record: what is
// written, piece by piece, and where execution stops.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templating/templating.hpp"
#include "tests/unit/values.hpp"

namespace {

using printing::Value;

// Keeps every piece; refuses the piece numbered fail_at (from 0) and after.
struct Recorder : sys::Sink {
    // Pieces stay separate so that a test can see where one write ends and the next begins, which
    // the joined text would hide.
    std::vector<std::string> pieces;
    // The largest size_t, a count no run reaches, so by default nothing is refused.
    std::size_t fail_at = static_cast<std::size_t>(-1);
    std::size_t calls = 0;
    bool write(std::string_view piece) override {
        // The count is compared before it grows, and refused calls count too. With fail_at 2,
        // calls 0 and 1 are kept, call 2 is refused, and so is each one after it.
        if (calls++ >= fail_at) return false;
        // The view does not own its bytes, so the piece is copied to outlast the call.
        pieces.emplace_back(piece);
        return true;
    }
    std::string joined() const {
        std::string s;
        for (const auto& p : pieces) s += p;
        return s;
    }
};

// The dot of every run. It prints as {false} or {true}, and its ConfigureOAuth holds the value
// given here.
Value record(bool field) { return test_values::record(field); }

// What a run leaves behind. After an error, out and pieces still hold everything written before
// it, and many tests rely on that.
struct Outcome {
    std::string out;
    bool stopped = false;  // an execution error
    std::vector<std::string> pieces;
};

// Takes the recorder by value, so each run starts from the caller's settings, such as fail_at, and
// leaves the caller's object untouched. The pieces can therefore be read only from the returned
// Outcome.
Outcome run(std::string_view text, bool field = false, Recorder rec = {}) {
    auto set = templating::parse("tmpl", text);
    if (!set.ok()) {
        // A text that does not parse is a mistake in the test, not an execution error. ADD_FAILURE
        // is used because the ASSERT macros return without a value and cannot stand in a function
        // that returns one.
        ADD_FAILURE() << "does not parse: " << text << ": " << set.error().message;
        return {};
    }
    // The main text runs under the name "tmpl", which lets a text invoke itself by that name.
    auto st = templating::execute(*set, "tmpl", record(field), rec);
    // Any failed status counts as stopped, a refused write included. A test that needs to know the
    // kind of error must call execute itself.
    return {rec.joined(), !st.ok(), rec.pieces};
}

// A template text, the field's value, what is written, and whether it stops.
struct Case {
    std::string text;
    std::string want;
    // The two flags default to the common case, a run to the end with the field false. They are
    // positional, so a row that sets the field must spell out kRuns first.
    bool stops = false;
    bool field = false;
};

constexpr bool kStops = true;
constexpr bool kRuns = false;

// The text is compared even when a row must stop, so such rows also fix how much was written
// before the error.
void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        Outcome o = run(c.text, c.field);
        EXPECT_EQ(o.out, c.want) << c.text << " (field " << c.field << ")";
        EXPECT_EQ(o.stopped, c.stops) << c.text << " (field " << c.field << ")";
    }
}

// Invokes "a" without a value: its dot is the absent value.
std::string absent(std::string body) { return "{{define \"a\"}}" + body + "{{end}}{{template \"a\"}}"; }

// ---- lists and printing ----

TEST(Exec, EachTextPieceAndEachValueIsOneWrite) {
    // This table compares lists of pieces rather than joined text. The row with a zero byte gives
    // its length, 11, because the literal would otherwise end at that byte.
    struct {
        std::string text;
        std::vector<std::string> pieces;
    } cases[] = {
        {"", {}},
        {"plain text\nover lines\n", {"plain text\nover lines\n"}},
        {std::string("nul\0 and \xff\n", 11), {std::string("nul\0 and \xff\n", 11)}},
        {"a{{1}}b{{\"cd\"}}", {"a", "1", "b", "cd"}},
        {"{{.}}{{.ConfigureOAuth}}", {"{false}", "false"}},
        {"{{\"\"}}", {""}},  // an empty value is still written
        {"{{print 1 2 \"x\"}}", {"1 2x"}},
        {"a{{$x := 1}}b", {"a", "b"}},  // a declaration prints nothing
        {"{{define \"d\"}}D{{end}}a{{template \"d\"}}b", {"a", "D", "b"}},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.text).pieces, c.pieces) << c.text;
}

// The absent value prints as "<no value>" when it is the result of an action, but as "<nil>" when
// print formats it as an argument. Indexing a string gives the byte's number, so "a" at 0 prints
// 97.
TEST(Exec, PrintsDefaultFormsAndTheAbsentValue) {
    check({
        {"{{.}}", "{false}"},
        {"{{.}}", "{true}", kRuns, true},
        {"{{$}}", "{true}", kRuns, true},
        {"{{.ConfigureOAuth}}", "false"},
        {"{{.ConfigureOAuth}}", "true", kRuns, true},
        {"{{true}} {{false}} {{-7}} {{\"s\"}} {{`raw`}}", "true false -7 s raw"},
        {"{{index \"a\" 0}}", "97"},
        {absent("{{.}}|{{.X}}|{{.X.Y}}|{{$}}|{{$.X}}"), "<no value>|<no value>|<no value>|<no value>|<no value>"},
        {absent("{{and .}}|{{or 0 nil}}"), "<no value>|<no value>"},
        {absent("{{print .}} {{print nil 1}}"), "<nil> <nil> 1"},
        {absent("{{html .}} {{urlquery .}}"), "&lt;no value&gt; %3Cno+value%3E"},
        {absent("{{eq . .}} {{eq . nil}} {{ne $ .}}"), "true true false"},
    });
}

// The spelling decides the kind, not the value: 1e3 is a float although it is whole. In -0x1E the
// E makes a float once a sign stands in front, so it equals -30.0, while -0x10 has no E and stays
// an integer. An integer beyond the signed range parses but stops execution.
TEST(Exec, NumberConstantsTakeTheirKindFromTheirText) {
    // eq raises an error across classes, so it tells the kinds apart.
    check({
        {"{{1.0}} {{1e3}} {{0x1E}} {{'a'}} {{1_000}} {{0o17}} {{0b101}}", "1 1000 30 97 1000 15 5"},
        {"{{eq 1.0 1.5}} {{eq 1e3 1000.0}} {{eq 0x1E 30}} {{eq 'e' 101}} {{eq 'E' 69}}",
         "false true true true true"},
        {"{{eq 0x1p4 16.0}} {{eq 0X10 16}} {{eq -0x10 -16}} {{eq -0x1E -30.0}}", "true true true true"},
        {"{{eq 1.0 1}}", "", kStops},
        {"{{eq 1e3 1000}}", "", kStops},
        {"{{eq -0x1E -30}}", "", kStops},  // a sign makes it no hexadecimal integer
        {"{{eq 0x1p4 16}}", "", kStops},
        {"{{eq 'a' 97.0}}", "", kStops},
        {"{{eq 1i 1i}} {{eq 1+0i 1+0i}}", "true true"},
        {"{{eq 1+0i 1.0}}", "", kStops},  // an imaginary part makes it complex
        {"{{eq 0i 0}}", "", kStops},
        {"{{9223372036854775807}}", "9223372036854775807"},
        {"{{-9223372036854775808}}", "-9223372036854775808"},
        {"a{{18446744073709551615}}b", "a", kStops},
        {"a{{9223372036854775808}}", "a", kStops},
        {"{{if -0.0}}t{{else}}f{{end}}", "f"},
    });
}

// Zero of any kind, the empty string, false and the absent value are false. The record is true
// even though its field is false here, and print without arguments is false because it makes an
// empty string.
TEST(Exec, TruthDecidesIf) {
    struct {
        std::string cond;
        bool want;
    } cases[] = {
        {"true", true},   {"false", false}, {"1", true},     {"0", false},       {"-1", true},
        {"0.0", false},   {"-0.0", false},  {"0.1", true},   {"0i", false},      {"1i", true},
        {"1+0i", true},   {"\"\"", false},  {"\" \"", true}, {"index \"\\x00\" 0", false},
        {"index \"a\" 0", true},            {".", true},     {"not .", false},   {"print", false},
        {".ConfigureOAuth", false},
    };
    for (const auto& c : cases) {
        // An error would leave the output empty, which matches neither T nor F, so the loop needs
        // no separate look at stopped.
        Outcome o = run("{{if " + c.cond + "}}T{{else}}F{{end}}");
        EXPECT_EQ(o.out, c.want ? "T" : "F") << c.cond;
    }
    check({{absent("{{if .}}T{{else}}F{{end}}"), "F"}});
}

TEST(Exec, IfElseIfChains) {
    // Builds the same chain for different values. with(2) fails the test against 1, passes the one
    // against 2 and writes "two" without reaching the rest.
    auto with = [](int v) {
        return "{{$x := " + std::to_string(v) +
               "}}{{if eq $x 1}}one{{else if eq $x 2}}two{{else if eq $x 3}}three{{else}}other{{end}}";
    };
    check({
        {with(1), "one"},
        {with(2), "two"},
        {with(3), "three"},
        {with(4), "other"},
        {"{{if .ConfigureOAuth}}A{{else}}B{{end}}", "A", kRuns, true},
        {"{{if .ConfigureOAuth}}A{{else}}B{{end}}", "B"},
        {"{{if false}}A{{end}}|", "|"},
        {"{{if false}}A{{else if false}}B{{end}}|", "|"},
        {"{{if true}}{{end}}|", "|"},
        // the first true condition wins; later ones are never evaluated
        {"{{if 1}}A{{else if .Nope}}B{{end}}", "A"},
        {"{{if 0}}A{{else if .Nope}}B{{end}}", "", kStops},
        {"x{{if .Nope}}A{{end}}", "x", kStops},
    });
}

// The else-list keeps the outer dot. Each end also restores the dot: with 5 outside and "s"
// inside, the four prints give 5, s, 5 and then the record again.
TEST(Exec, WithSetsDotInItsFirstListOnly) {
    check({
        {"{{with .ConfigureOAuth}}{{.}}{{end}}", "true", kRuns, true},
        {"{{with .ConfigureOAuth}}{{.}}{{end}}|", "|"},
        {"{{with .ConfigureOAuth}}{{.}}{{else}}{{.}}{{end}}", "{false}"},
        {"{{with 5}}{{.}}{{with \"s\"}}{{.}}{{end}}{{.}}{{end}}{{.}}", "5s5{false}"},
        {"{{with $x := 7}}{{$x}}{{.}}{{end}}", "77"},
        {"{{with $x := 0}}{{else}}{{$x}}{{end}}", "0"},  // the clause's variable in the else-list
        {"{{with (index \"ab\" 1)}}{{.}}{{end}}", "98"},
        {"{{with .Nope}}{{end}}", "", kStops},
    });
}

// A value that is present stops execution, and an else-list does not rescue it. Only the absent
// value passes, and it goes straight to the else-list, where the clause's own variables exist and
// are absent too. Variables declared in the body are unknown there.
TEST(Exec, RangeRunsOnlyOverTheAbsentValue) {
    check({
        {"a{{range .}}x{{end}}b", "a", kStops},
        {"a{{range .}}x{{else}}y{{end}}b", "a", kStops},
        {"{{range 1}}x{{end}}", "", kStops},
        {"{{range \"abc\"}}x{{end}}", "", kStops},
        {"{{range true}}x{{end}}", "", kStops},
        {"{{range .ConfigureOAuth}}x{{end}}", "", kStops},
        {"{{range nil}}x{{else}}y{{end}}|", "", kStops},  // nil is no command
        {absent("a{{range .}}x{{end}}b"), "ab"},
        {absent("a{{range .}}x{{else}}y{{.}}{{end}}b"), "ay<no value>b"},
        {absent("{{range $i, $e := .}}x{{else}}{{$i}},{{$e}}{{end}}"), "<no value>,<no value>"},
        {absent("{{range $e := .X}}x{{else}}{{$e}}{{end}}"), "<no value>"},
        {absent("{{range .}}{{$v := 1}}{{else}}{{$v}}{{end}}"), "", kStops},
    });
}

// ---- variables ----

TEST(Exec, VariablesLiveOnTheStackOfTheirBody) {
    // Declaring with := adds a new variable that vanishes at the end of its list, while = changes
    // the nearest existing one. So an inner $x := 2 prints 2 and then 1 outside, but an inner $x =
    // 2 lasts. $ starts out as the dot yet is a variable of its own: assigning to it leaves the
    // dot alone.
    check({
        {"{{$x := 1}}{{$x}}{{$x = 2}}{{$x}}", "12"},
        {"{{$x := 1}}{{$x := \"s\"}}{{$x}}", "s"},
        {"{{$x := 1}}{{if true}}{{$x = 2}}{{end}}{{$x}}", "2"},
        {"{{$x := 1}}{{if true}}{{$x := 2}}{{$x}}{{end}}{{$x}}", "21"},
        {"{{$x := 1}}{{with 5}}{{$x = .}}{{end}}{{$x}}", "5"},
        {"{{$x := 0}}{{if true}}{{if true}}{{$x = 3}}{{end}}{{end}}{{$x}}", "3"},
        {"{{if $x := 5}}{{$x}}{{end}}", "5"},
        {"{{if $x := 0}}{{else}}{{$x}}{{end}}", "0"},
        {"{{$ = 5}}{{$}}{{.}}", "5{false}"},
        {"{{$ := 6}}{{$}}", "6"},
        {"{{$x := 1}}{{$y := $x}}{{$x = 2}}{{$y}}", "1"},
        {"{{$x := .}}{{$x.ConfigureOAuth}}", "true", kRuns, true},
        {"{{print ($x := 3) $x}}", "3 3"},
        {"{{$x = 1}}", "", kStops},  // no declaration made it
        {"{{if false}}{{$x := 1}}{{else}}{{$x}}{{end}}", "", kStops},
        {"{{$x := 0}}{{if false}}{{$x := 1}}{{else}}{{$x}}{{end}}", "0"},
        {"{{if false}}{{$x := 1}}{{else}}{{$x = 2}}{{end}}", "", kStops},
        {"a{{$x := .Nope}}b", "a", kStops},
    });
}

// ---- pipelines and commands ----

TEST(Exec, PipedValueIsTheLastArgument) {
    // The piped value goes after the written arguments, so 2 | lt 1 asks whether 1 is less than 2.
    // In the chain of prints the second makes "2 1" and the third "32 1", since print puts a space
    // only between two operands that are not strings.
    check({
        {"{{2 | lt 1}}", "true"},
        {"{{1 | lt 2}}", "false"},
        {"{{\"hi\" | printf}}", "hi"},
        {"{{\"%d\" | printf \"[%s]\"}}", "[%d]"},
        {"{{1 | print 2 | print 3}}", "32 1"},
        {"{{.ConfigureOAuth | not}}", "true"},
        {"{{. | print}}", "{true}", kRuns, true},
        {"{{\"a<b\" | html | len}}", "6"},
        {"{{.ConfigureOAuth |}}", "false"},
        {"{{1 | not 2}}", "", kStops},  // two arguments for not
    });
}

TEST(Exec, CommandsThatCannotTakeArguments) {
    // Constants, the dot, variables and parenthesised pipelines take no arguments, and a piped
    // value counts as one, so 1 | $ stops just as $ 2 does. nil cannot be a command even alone.
    check({
        {"{{1 2}}", "", kStops},
        {"{{\"a\" 2}}", "", kStops},
        {"{{true 2}}", "", kStops},
        {"{{. 2}}", "", kStops},
        {"{{(1) 2}}", "", kStops},
        {"{{$ 2}}", "", kStops},
        {"{{$x := 1}}{{$x 2}}", "", kStops},
        {"{{1 | $}}", "", kStops},
        {"{{1 | (2)}}", "", kStops},
        {"{{nil}}", "", kStops},
        {"{{nil 1}}", "", kStops},
        {"{{(1)}}{{((\"a\"))}}", "1a"},
    });
}

TEST(Exec, ArgumentsAreEvaluatedBeforeTheFunctionRuns) {
    // and and or do not cut evaluation short: len 1 fails before and ever looks at the false in
    // front of it. The calls with a wrong number of arguments parse and fail only when executed.
    // printf needs a string as its first argument, though a computed one will do.
    check({
        {"{{and false (len 1)}}", "", kStops},
        {"{{or true .Nope}}", "", kStops},
        {"{{and 0 (index nil)}}", "", kStops},
        {"{{not print}}", "true"},  // a function name as argument calls it without arguments
        {"{{len print}}", "0"},
        {"{{print (print 1 2) (println)}}", "1 2\n"},
        {"{{and}}", "", kStops},
        {"{{or}}", "", kStops},
        {"{{not}}", "", kStops},
        {"{{eq 1}}", "", kStops},
        {"{{ne 1 2 3}}", "", kStops},
        {"{{len \"a\" \"b\"}}", "", kStops},
        {"{{slice \"abcd\" 1 2 3 4}}", "", kStops},
        {"{{call .}}", "", kStops},
        {"{{print}}|{{html}}|{{js}}|{{urlquery}}|{{println}}|", "||||\n|"},
        {"{{printf 1}}", "", kStops},
        {"{{printf nil}}", "", kStops},
        {"{{printf .}}", "", kStops},
        {"{{printf (print \"x\")}}", "x"},
    });
}

TEST(Exec, BuiltinResultsThroughTemplates) {
    // and returns its first false operand or else the last, or its first true one or else the
    // last. eq compares the first argument with the others from left to right and ends at a match,
    // so eq 1 1 "s" is true while eq 1 "s" 1 stops. len counts bytes: "ab" and a two-byte é make
    // 4.
    check({
        {"{{and 1 0 2}} {{and 1 2}} {{or 0 2 3}} {{not 0}}", "0 2 2 true"},
        {"{{eq 1 2 1}} {{eq 1 1 \"s\"}} {{lt 1 2}} {{lt 1 (index \"abc\" 1)}}", "true true true true"},
        {"{{eq 1 \"s\" 1}}", "", kStops},
        {"{{lt true false}}", "", kStops},
        {"{{index \"abc\" 1}} {{index \"abc\"}} {{slice \"abc\" 1 2}}|{{slice \"abc\" 3}}|", "98 abc b||"},
        {"{{len \"ab\\u00e9\"}}", "4"},
        {"{{index \"abc\" 3}}", "", kStops},
        {"{{html \"<a href='x'>\"}}", "&lt;a href=&#39;x&#39;&gt;"},
        {"{{js \"a\\nb\"}} {{urlquery \"a b+c\"}}", "a\\u000Ab a+b%2Bc"},
        {"{{eq . .}} {{ne . .}}", "true false"},
        {"{{eq .ConfigureOAuth false}}", "true"},
    });
}

// ---- fields ----

TEST(Exec, FieldAccess) {
    // Names must match in case, and a field takes no argument, written or piped. Values other than
    // the record have no fields, so asking for one stops execution.
    check({
        {"{{.ConfigureOAuth}}{{$.ConfigureOAuth}}{{(.).ConfigureOAuth}}", "truetruetrue", kRuns, true},
        {"{{with $c := .}}{{$c.ConfigureOAuth}}{{end}}", "false"},
        {"a{{.configureOAuth}}b", "a", kStops},
        {"a{{.CONFIGUREOAUTH}}", "a", kStops},
        {"{{.ConfigureOAuth.X}}", "", kStops},
        {"{{.ConfigureOAuth 1}}", "", kStops},
        {"{{1 | .ConfigureOAuth}}", "", kStops},
        {"{{$.ConfigureOAuth 1}}", "", kStops},
        {"{{(1).X}}", "", kStops},
        {"{{(\"s\").X}}", "", kStops},
        {"{{$x := 1}}{{$x.X}}", "", kStops},
        {"{{print.X}}", "", kStops},
        {"{{and.X}}", "", kStops},
        {"{{(index \"a\" 0).X}}", "", kStops},
        // the absent value's fields are absent, arguments or not
        {absent("{{.X 1}}|{{1 | .X.Y}}|{{$.X (len 1)}}|{{(.).X}}"), "<no value>|<no value>|<no value>|<no value>"},
    });
}

// ---- invocation ----

TEST(Exec, TemplateInvocation) {
    // An invoked body gets the given value as both its dot and its $, and the absent value if none
    // is given. It shares no variables with its caller, but one declared in the invocation's
    // pipeline belongs to the caller. A definition may follow its use, because the whole text is
    // parsed before any of it runs.
    check({
        {"{{define \"a\"}}[{{.}}]{{end}}{{template \"a\" 5}}{{template \"a\"}}", "[5][<no value>]"},
        {"{{template \"a\" .}}{{define \"a\"}}{{.ConfigureOAuth}}{{end}}", "true", kRuns, true},
        {"{{define \"a\"}}{{$}}{{$ = 1}}{{$}}{{end}}{{template \"a\" 0}}{{$}}", "01{false}"},
        {"{{define \"a\"}}{{$x := 2}}{{$x}}{{end}}{{$x := 1}}{{template \"a\"}}{{$x}}", "21"},
        {"{{template \"a\" $x := 3}}{{$x}}{{define \"a\"}}<{{.}}>{{end}}", "<3>3"},
        {"{{define \"a\"}}A{{template \"b\" .}}{{end}}{{define \"b\"}}B{{.}}{{end}}{{template \"a\" 1}}", "AB1"},
        {"x{{template \"nope\"}}y", "x", kStops},
        {"{{define \"a\"}}a{{.Nope}}b{{end}}1{{template \"a\" .}}2", "1a", kStops},
        {"{{define \"\"}}empty name{{end}}{{template \"\"}}", "empty name"},
        {"{{block \"b\" .ConfigureOAuth}}<{{.}}>{{end}}|{{template \"b\" 1}}", "<false>|<1>"},
        {"{{with 5}}{{template \"a\" .}}{{end}}{{define \"a\"}}{{.}}{{end}}", "5"},
    });
}

TEST(Exec, SelfInvocationStopsAtTheNestingLimit) {
    // Each level writes x before going one deeper. The first execution plus 100,000 nested
    // invocations make 100,001 pieces; the next invocation is refused, and no y is written because
    // no level gets past its invocation.
    Outcome o = run("x{{template \"tmpl\"}}y");
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.pieces.size(), 100001u);
    EXPECT_EQ(o.out, std::string(100001, 'x'));
}

TEST(Exec, NestingLimitCountsOpenInvocationsOnly) {
    // Each of a's invocations ends before the next one starts: never deep.
    std::string text = "{{define \"a\"}}a{{end}}";
    for (int i = 0; i < 1000; ++i) text += "{{template \"a\"}}";
    Outcome o = run(text);
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.out, std::string(1000, 'a'));

    // Invocations inside if, with and else-lists deep in the recursion.
    o = run("{{define \"r\"}}{{if true}}{{with 1}}{{if false}}{{else}}.{{template \"r\"}}{{end}}{{end}}{{end}}{{end}}"
            "{{template \"r\"}}");
    EXPECT_TRUE(o.stopped);
    // One fewer than in the self-invocation test, because the main text writes no dot itself. The
    // three control structures open at each level do not count towards the limit.
    EXPECT_EQ(o.out, std::string(100000, '.'));
}

TEST(Exec, DeepestNestingThatParsesRuns) {
    const int depth = 1000;  // the parser refuses more
    // Produces print (print (... 1 ...)), where each call turns its argument into "1" again, so
    // the result stays the same at any depth.
    std::string calls = "{{";
    for (int i = 0; i < depth; ++i) calls += "print (";
    calls += "1" + std::string(depth, ')') + "}}";
    std::string withs;
    // Each level declares a new $x and sets the dot to the same number, counting from 1. The
    // innermost list sees 1000 in both, hence "10001000".
    for (int i = 0; i < depth; ++i) withs += "{{with $x := " + std::to_string(i + 1) + "}}";
    withs += "{{$x}}{{.}}";
    for (int i = 0; i < depth; ++i) withs += "{{end}}";
    check({
        {calls, "1"},
        {withs, "10001000"},
    });
}

// Strings are shared, never copied: a constant, a slice, a variable, a dot
// or an argument views bytes that already exist, so nesting to the limit
// with large strings at every level stays small.
TEST(Exec, StringsAreSharedAcrossTheDeepestNesting) {
    // A 100,000-byte string sliced by one at each level, down to empty.
    Outcome o = run("{{define \"r\"}}{{if .}}{{template \"r\" (slice . 1)}}{{else}}done{{end}}{{end}}"
                    "{{template \"r\" (printf \"%99999s\" \"\")}}");
    // The padded string is 99,999 bytes long, so the lengths 99,999 down to 0 take 100,000
    // invocations, exactly as many as may be open at once.
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.out, "done");

    // A 700-byte constant declared at every level until the limit stops it.
    const std::string constant(700, 'c');
    // The constant passes through two variables and an argument at each level, so a copy at any of
    // these steps would be multiplied by 100,000.
    o = run("{{define \"r\"}}{{$x := \"" + constant + "\"}}{{$y := $x}}.{{template \"r\" $y}}{{end}}{{template \"r\"}}");
    EXPECT_TRUE(o.stopped);
    EXPECT_EQ(o.out, std::string(100000, '.'));

    // One string passed down to every level is the same string.
    o = run("{{define \"r\"}}.{{template \"r\" .}}{{end}}{{template \"r\" (printf \"%1000000s\" \"\")}}");
    // A copy of the million bytes at each of 100,000 levels would come to 100 GB, so finishing at
    // all shows that the string is shared.
    EXPECT_EQ(o.out.size(), 100000u);
}

// A result of tens of megabytes is nothing unusual; only a runaway template
// meets the guard on the strings it makes, and that reads as memory running
// out, not as an execution error.
TEST(Exec, LargeResultsRenderAndRunawayOnesRunOutOfMemory) {
    // print puts no space between strings, so 70 arguments of 1,000,000 bytes make exactly
    // 70,000,000. Piping to len keeps that text out of the recorder.
    std::string seventy = "{{$m := printf \"%1000000s\" \"\"}}{{print";
    for (int i = 0; i < 70; ++i) seventy += " $m";
    seventy += " | len}}";
    Outcome o = run(seventy);
    EXPECT_FALSE(o.stopped);
    EXPECT_EQ(o.out, "70000000");

    std::string doubling = "{{$x := printf \"%1000000s\" \"\"}}";
    // The dot after each assignment counts the doublings that succeeded. After nine, $x holds 512
    // million bytes, and the tenth needs 1,024 million more while the old string is still alive.
    // The rounds beyond that are never reached.
    for (int i = 0; i < 12; ++i) doubling += "{{$x = print $x $x}}.";
    // execute is called directly because Outcome keeps only whether a run stopped, not the
    // out_of_memory flag checked below.
    auto set = templating::parse("tmpl", doubling);
    // Fatal, since the next steps dereference the set.
    ASSERT_TRUE(set.ok());
    Recorder rec;
    auto st = templating::execute(*set, "tmpl", record(false), rec);
    ASSERT_FALSE(st.ok());
    EXPECT_TRUE(st.error().out_of_memory);
    // The tenth doubling would hold 1.5 GB at once, beyond the guard's 1 GiB.
    EXPECT_EQ(rec.joined(), ".........");
}

// Items longer than any line the command reads still keep all their bytes:
// a quoted string, a raw string, plain text and a variable's name.
TEST(Exec, ItemsOfAnyLengthKeepTheirText) {
    // Letters only, so the same text can serve as a string, as plain text and as a variable's
    // name.
    const std::string q(70000, 'q');
    check({
        {"{{len \"" + q + "\"}}", "70000"},
        {"{{\"" + q + "\"}}", q},
        {"{{`" + q + "`}}", q},
        {q + "{{1}}" + q, q + "1" + q},
        {"{{$" + q + " := 1}}{{$" + q + "}}", "1"},
    });
}

// ---- write failures ----

TEST(Exec, WriteFailureStopsExecution) {
    // Refuses each of the first four pieces in turn. The text has a fifth, "d", which must not
    // appear in any round because execution has ended by then.
    for (std::size_t fail_at = 0; fail_at < 4; ++fail_at) {
        Recorder rec;
        rec.fail_at = fail_at;
        Outcome o = run("a{{1}}b{{\"c\"}}d", false, rec);
        std::vector<std::string> all = {"a", "1", "b", "c"};
        EXPECT_TRUE(o.stopped) << fail_at;
        // Just the first fail_at pieces may be there: with fail_at 2 these are "a" and "1". The
        // recorder also refuses later writes, so nothing can slip in behind the refused one.
        EXPECT_EQ(o.pieces, std::vector<std::string>(all.begin(), all.begin() + fail_at)) << fail_at;
    }
}

}  // namespace
