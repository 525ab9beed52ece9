// The scanner: items of text and actions, trim markers, line numbers and
// every message.
#include <gtest/gtest.h>

#include <string>

#include <algorithm>
#include <vector>

#include "templating/scanner.hpp"

namespace {

using templating::ItemKind;

// Checks the template scanner by turning the items it gives for a text into one readable string
// and comparing that with the expected one. The label of an item comes from kind_name, scan drives
// a Scanner to its last item and joins labels, texts, blanks and lines, and the table tests
// compare its result with pairs of input and expected string. Two tests go to the Scanner
// directly: one holds next_items against next for several batch sizes, the other asks on after the
// end. An expected string that differs anywhere can mean a wrong kind, text, position, spacing or
// stopping point.
const char* kind_name(ItemKind k) {
    switch (k) {
        case ItemKind::Error: return "error";
        case ItemKind::EndOfInput: return "EOF";
        case ItemKind::Text: return "text";
        case ItemKind::LeftDelim: return "{{";
        case ItemKind::RightDelim: return "}}";
        case ItemKind::Bool: return "bool";
        case ItemKind::Name: return "name";
        case ItemKind::Field: return "field";
        case ItemKind::Variable: return "var";
        case ItemKind::Number: return "num";
        case ItemKind::Complex: return "complex";
        case ItemKind::CharConstant: return "charconst";
        case ItemKind::String: return "str";
        case ItemKind::RawString: return "raw";
        case ItemKind::LeftParen: return "(";
        case ItemKind::RightParen: return ")";
        case ItemKind::Pipe: return "|";
        case ItemKind::Assign: return "=";
        case ItemKind::Declare: return ":=";
        case ItemKind::Char: return "char";
        // The keyword kinds share this label; scan adds the text after it, so the two stay apart
        // as "keyword:else" and "keyword:end". The lone dot counts as one too and shows as
        // "keyword:.".
        default: return "keyword";
    }
}

// The items as "kind:text@line" joined by blanks, "_" before an item that
// blanks stood before; delimiters, pipes and the like show their kind only,
// and lines only where they differ from 1.
std::string scan(std::string_view text) {
    templating::Scanner scanner(text);
    std::string out;
    // The bound turns a scanner that fails to reach its end into a wrong string rather than a
    // hanging test. The inputs here give far fewer than 1000 items.
    for (int guard = 0; guard < 1000; ++guard) {
        templating::Item item = scanner.next();
        if (!out.empty()) out += ' ';
        if (item.spaced()) out += '_';  // blanks stood before it
        out += kind_name(item.kind());
        switch (item.kind()) {
            case ItemKind::Text: case ItemKind::Bool: case ItemKind::Name:
            case ItemKind::Field: case ItemKind::Variable: case ItemKind::Number: case ItemKind::Complex:
            case ItemKind::CharConstant: case ItemKind::String: case ItemKind::RawString:
            case ItemKind::Char: case ItemKind::Error:
                out += ':';
                // The words of an error are kept by the scanner and not in the item, so they are
                // fetched while the error is the last thing scanned.
                out += item.kind() == ItemKind::Error ? std::string_view(scanner.message()) : scanner.text(item);
                break;
            default:
                // The inner parentheses make both pieces go to out in turn: first the colon, then
                // the text.
                if (templating::is_keyword(item.kind())) (out += ':') += scanner.text(item);
        }
        // An item's line: 1 and the line feeds before it.
        std::size_t at = item.offset();
        long line = 1 + std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n');
        if (line != 1) (out += '@') += std::to_string(line);
        // Without this stop the last item would be repeated until the guard runs out, because the
        // scanner keeps handing it out.
        if (item.kind() == ItemKind::EndOfInput || item.kind() == ItemKind::Error) break;
    }
    return out;
}

// Both members are built from string literals, which end at their first zero byte, so a case
// written this way cannot hold one.
struct Case {
    std::string input;
    std::string want;
};

TEST(Scanner, TextActionsAndTrimMarkers) {
    Case cases[] = {
        {"", "EOF"},
        {"plain }} text\n", "text:plain }} text\n EOF@2"},
        {"a{{.X}}b", "text:a {{ field:.X }} text:b EOF"},
        {"a  {{- .X -}}  \n b", "text:a {{ field:.X }} text:b@2 EOF@2"},
        {"a {{-3}}", "text:a  {{ num:-3 }} EOF"},
        {"a {{- 3}}", "text:a {{ num:3 }} EOF"},
        {"{{3 -}} \n\tb", "{{ num:3 }} text:b@2 EOF@2"},
        {"{{.X  -}}", "{{ field:.X _}} EOF"},
        {"{{.X\t-}}", "{{ field:.X _num:- }} EOF"},
        {"{{ -}}", "{{ }} EOF"},
        {"{{-}}", "{{ num:- }} EOF"},
        {"{{- }}x", "{{ }} text:x EOF"},
        // Only a space after "-" makes a left marker, and that space is not
        // also the start of a right marker.
        {"a {{-\t3}}", "text:a  {{ num:- _num:3 }} EOF"},
        {"{{- -}}", "{{ num:- }} EOF"},
        {"\n\n{{- .X}}", "{{@3 field:.X@3 }}@3 EOF@3"},
        {"a{{/* c */}}b", "text:a text:b EOF"},
        {"a  {{- /* c\n */ -}}  b", "text:a text:b@2 EOF@2"},
        {"{{/* }} */}}", "EOF"},
        {"{{/* {{ */ -}}\n\nz", "text:z@3 EOF@3"},
        {"{{\"{{\"}}", "{{ str:\"{{\" }} EOF"},
    };
    // EXPECT goes on after a mismatch, so one run reports the failing inputs of the whole table.
    for (const auto& c : cases) EXPECT_EQ(scan(c.input), c.want) << c.input;
}

TEST(Scanner, ItemsInsideActions) {
    // Chains come out as separate items, so the blank mark alone tells ".A.B" from ".A .B", and
    // the parser depends on it. Numbers are taken by shape here: "0x", "1_", "+" and "08" pass as
    // number items, and it is the parser that refuses such a text as "0x". In "1+2i+3i" the
    // complex number ends after the first "i", and "+3i" starts a new one.
    Case cases[] = {
        {"{{.A.B $x.C $ print.D}}", "{{ field:.A field:.B _var:$x field:.C _var:$ _name:print field:.D }} EOF"},
        {"{{$x := 1}}", "{{ var:$x _:= _num:1 }} EOF"},
        {"{{$x:=1}}{{$x = 2}}", "{{ var:$x := num:1 }} {{ var:$x _= _num:2 }} EOF"},
        {"{{range $i, $e := .}}", "{{ keyword:range _var:$i char:, _var:$e _:= _keyword:. }} EOF"},
        {"{{if true}}{{else}}{{end}}", "{{ keyword:if _bool:true }} {{ keyword:else }} {{ keyword:end }} EOF"},
        {"{{block define nil template with false}}",
         "{{ keyword:block _keyword:define _keyword:nil _keyword:template _keyword:with _bool:false }} EOF"},
        {"{{(.X).Y | eq 'a' \"b\" `c`}}",
         "{{ ( field:.X ) field:.Y _| _name:eq _charconst:'a' _str:\"b\" _raw:`c` }} EOF"},
        {"{{1+2i 0x1p-2 1i .5 -.5e3 1_000 0x 1_ + 08}}",
         "{{ complex:1+2i _num:0x1p-2 _num:1i _num:.5 _num:-.5e3 _num:1_000 _num:0x "
         "_num:1_ _num:+ _num:08 }} EOF"},
        {"{{1+2i+3i}}", "{{ complex:1+2i num:+3i }} EOF"},
        {"{{..X}}", "{{ keyword:. field:.X }} EOF"},
        {"{{ , / * ! }}", "{{ _char:, _char:/ _char:* _char:! _}} EOF"},
        {"{{\"a\\\"b\" '\\''}}", "{{ str:\"a\\\"b\" _charconst:'\\'' }} EOF"},
        {"{{\"\t\r\"}}", "{{ str:\"\t\r\" }} EOF"},
        {"{{é_1 ٣}}", "{{ name:é_1 _name:٣ }} EOF"},
        {"{{print}x}}", "{{ name:print char:} name:x }} EOF"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.input), c.want) << c.input;
}

TEST(Scanner, LinesCountLineFeedsBeforeTheItem) {
    Case cases[] = {
        {"a\nb{{.X}}\n", "text:a\nb {{@2 field:.X@2 }}@2 text:\n@2 EOF@3"},
        {"{{`a\nb` .X}}", "{{ raw:`a\nb` _field:.X@2 }}@2 EOF@2"},
        {"{{/*\n\n*/}}{{.X}}", "{{@3 field:.X@3 }}@3 EOF@3"},
        {"x\r\ny", "text:x\r\ny EOF@2"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.input), c.want) << c.input;
}

// The error item is the last; its line is where scanning stopped, or where
// the comment or raw string began.
TEST(Scanner, EveryMessage) {
    Case cases[] = {
        {"{{.X\n}}", "{{ field:.X error:unclosed action"},
        {"{{.X", "{{ field:.X error:unclosed action"},
        {"{{.X\r}}", "{{ field:.X error:unclosed action"},
        {"{{(1}}", "{{ ( num:1 error:unclosed left paren"},
        {"{{(1 -}}", "{{ ( num:1 error:unclosed left paren"},
        {"{{1)}}", "{{ num:1 ) error:unexpected right paren U+0029 ')'"},
        {"{{:}}", "{{ error:expected :="},
        {"{{€}}", "{{ error:unrecognized character in action: U+20AC '€'"},
        {"{{\x01}}", "{{ error:unrecognized character in action: U+0001"},
        {"{{\xff}}", "{{ error:unrecognized character in action: U+FFFD '\xef\xbf\xbd'"},
        {"{{$x=1}}", "{{ error:bad character U+003D '='"},
        {"{{$=1}}", "{{ error:bad character U+003D '='"},
        {"{{.X=1}}", "{{ error:bad character U+003D '='"},
        {"{{.=}}", "{{ error:bad character U+003D '='"},
        {"{{print+}}", "{{ error:bad character U+002B '+'"},
        {"{{x€}}", "{{ error:bad character U+20AC '€'"},
        {"{{12a}}", "{{ error:bad number syntax: \"12a\""},
        {"{{12é}}", "{{ error:bad number syntax: \"12é\""},
        {"{{3-}}", "{{ error:bad number syntax: \"3-\""},
        {"{{1+2}}", "{{ error:bad number syntax: \"1+2\""},
        {"{{1+2x}}", "{{ error:bad number syntax: \"1+2x\""},
        {"{{0x1p2q}}", "{{ error:bad number syntax: \"0x1p2q\""},
        {"{{\"a\n\"}}", "{{ error:unterminated quoted string"},
        {"{{\"a\\\n\"}}", "{{ error:unterminated quoted string"},
        {"{{\"a", "{{ error:unterminated quoted string"},
        {"{{'a\n'}}", "{{ error:unterminated character constant"},
        {"{{`a\n\n", "{{ error:unterminated raw quoted string"},
        {"x\n{{`a\n\n", "text:x\n {{@2 error:unterminated raw quoted string@2"},
        {"x\n{{/* c\n\n", "text:x\n error:unclosed comment@2"},
        {"x\n{{/* c\n */ }}", "text:x\n error:comment ends before closing delimiter@2"},
        {"{{/* c */x}}", "error:comment ends before closing delimiter"},
        {"a\nb\n{{.X €}}", "text:a\nb\n {{@3 field:.X@3 _error:unrecognized character in action: U+20AC '€'@3"},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.input), c.want) << c.input;
}

// Taken in batches, the items are those taken one at a time; a batch ends
// after the end of input or an error, and the next one hands that out again.
TEST(Scanner, BatchesHoldTheSameItems) {
    // Half of these end in an error and half at the end of input, since both must close a batch.
    const std::string texts[] = {
        "",
        "a{{.X}}b{{- 1 -}}  c\n{{/* c */}}d",
        "{{if .}}x{{else if $}}y{{end}}{{range $i, $e := .}}{{$e.F}}{{end}}",
        "{{print 1.5 'x' `r\nr` \"s\" (and true false) 1+2i nil | printf \"%v\"}}",
        "{{:}}",
        "{{(1}}",
        "x{{1)}}",
        "{{\"unterminated",
    };
    for (const auto& text : texts) {
        auto last = [](templating::Item item) {
            return item.kind() == ItemKind::EndOfInput || item.kind() == ItemKind::Error;
        };
        templating::Scanner one(text);
        std::vector<templating::Item> want;
        // The closing item is stored before it is tested, so want is not empty and want.back() may
        // be used further down.
        do want.push_back(one.next());
        while (!last(want.back()));
        // Rooms of 1 to 3 put seams nearly everywhere, and 1024, the size of the array, takes a
        // whole text at once.
        for (std::size_t room : {1u, 2u, 3u, 1024u}) {
            templating::Scanner batches(text);
            std::vector<templating::Item> got;
            templating::Item batch[1024];
            do {
                std::size_t n = batches.next_items(batch, room);
                // These two must end the test. An empty batch would leave got empty for got.back()
                // or repeat the loop for ever, and a count above room could copy beyond the array.
                ASSERT_GE(n, 1u);
                ASSERT_LE(n, room);
                // The last item of the batch is left out, as it alone may be the closing one.
                for (std::size_t i = 0; i + 1 < n; ++i) EXPECT_FALSE(last(batch[i])) << text;
                got.insert(got.end(), batch, batch + n);
            } while (!last(got.back()));
            EXPECT_TRUE(got == want) << text << " room " << room;
            EXPECT_EQ(batches.message(), one.message()) << text;
            // Once finished, a batch holds the closing item alone, however much room there is.
            EXPECT_EQ(batches.next_items(batch, room), 1u) << text;
            EXPECT_EQ(batch[0].kind(), want.back().kind()) << text;
            EXPECT_EQ(batch[0].offset(), want.back().offset()) << text;
        }
    }
}

TEST(Scanner, KeepsHandingOutTheLastItem) {
    templating::Scanner done("x");
    EXPECT_EQ(done.next().kind(), ItemKind::Text);
    EXPECT_EQ(done.next().kind(), ItemKind::EndOfInput);
    EXPECT_EQ(done.next().kind(), ItemKind::EndOfInput);
    templating::Scanner failed("{{:");
    // This takes the "{{", so that the next call meets the lone colon.
    failed.next();
    EXPECT_EQ(failed.next().kind(), ItemKind::Error);
    EXPECT_EQ(failed.next().kind(), ItemKind::Error);
    EXPECT_EQ(failed.message(), "expected :=");
}

}  // namespace
