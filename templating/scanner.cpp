// The scanner: cuts the template text into items, a batch at a time, with
// the messages of the texts it rejects (exact text: do not reword).
#include "templating/scanner.hpp"

#include <array>
#include <cstring>

#include "printing/printing.hpp"
#include "templating/constants.hpp"
#include "text/text.hpp"

namespace templating {

namespace {

// What a byte may be inside an action, one table look-up per byte. Bytes
// from 0x80 on begin a character that must be decoded to be judged.
namespace byte_class {
// The classes are separate bits because one byte can be in several: '5' is kWord | kDigit = 5, a
// space is kTerminator | kTrim = 10.
constexpr std::uint8_t kWord = 1;        // an ASCII word character
constexpr std::uint8_t kTerminator = 2;  // ends a name, field or variable
constexpr std::uint8_t kDigit = 4;       // 0 to 9
constexpr std::uint8_t kTrim = 8;        // what a trim marker removes
constexpr std::uint8_t kWide = 16;       // 0x80 and above

constexpr auto kTable = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c) {
        bool digit = c >= '0' && c <= '9';
        if (digit || c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) t[c] |= kWord;
        if (digit) t[c] |= kDigit;
        if (c >= 0x80) t[c] |= kWide;
    }
    // '=' is not among the terminators, so "$x:=1" scans as a variable and a declaration, while
    // "$x=1" fails at the '=' with a bad character.
    for (unsigned char c : std::string_view(" \t\r\n.,|:()}")) t[c] |= kTerminator;
    for (unsigned char c : std::string_view(" \t\r\n")) t[c] |= kTrim;
    return t;
}();

// The cast matters where char is signed: a byte such as 0xC3 would otherwise become a negative
// index.
constexpr bool is(char c, std::uint8_t cls) { return kTable[static_cast<unsigned char>(c)] & cls; }
}  // namespace byte_class

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftTrim = "- ";
constexpr std::string_view kRightTrim = " -";
constexpr std::string_view kRightTrimDelim = " -}}";

bool is_trim_char(char c) { return byte_class::is(c, byte_class::kTrim); }

bool is_word_char(char32_t c) {
    if (c < 0x80) return byte_class::is(static_cast<char>(c), byte_class::kWord);
    return text::is_letter(c) || text::is_digit(c);
}

// What the first byte of an item inside an action begins: one look-up and
// one jump decide, rather than a chain of tests.
enum class Start : std::uint8_t {
    Unrecognized,  // a control character
    Other,         // printable ASCII that begins no other item: a character item
    Wide,          // from 0x80 on: a word when the character is a letter or a digit
    Blank, LineEnd, Brace, Word, Number, Dot, Dollar, DoubleQuote, SingleQuote, Backquote,
    LeftParen, RightParen, Pipe, Equals, Colon,
};

constexpr auto kStarts = [] {
    // Value-initialising gives each entry the first enumerator, Unrecognized. The control
    // characters not assigned below, and 0x7F, keep it.
    std::array<Start, 256> t{};
    for (int c = 0x21; c < 0x7F; ++c) t[c] = Start::Other;
    for (int c = 0x80; c < 0x100; ++c) t[c] = Start::Wide;
    // The later loops and assignments overwrite earlier ones, so their order counts: kWord takes
    // in the digits, which must become Number after this loop, and the punctuation replaces Other.
    for (int c = 0; c < 0x80; ++c)
        if (byte_class::is(static_cast<char>(c), byte_class::kWord)) t[c] = Start::Word;
    for (int c = '0'; c <= '9'; ++c) t[c] = Start::Number;
    t['+'] = t['-'] = Start::Number;
    t[' '] = t['\t'] = Start::Blank;
    t['\r'] = t['\n'] = Start::LineEnd;
    t['}'] = Start::Brace;
    t['.'] = Start::Dot;
    t['$'] = Start::Dollar;
    t['"'] = Start::DoubleQuote;
    t['\''] = Start::SingleQuote;
    t['`'] = Start::Backquote;
    t['('] = Start::LeftParen;
    t[')'] = Start::RightParen;
    t['|'] = Start::Pipe;
    t['='] = Start::Equals;
    t[':'] = Start::Colon;
    return t;
}();

// Keywords and the boolean constants by their first letter, so that a name
// costs one or two comparisons.
ItemKind word_kind(std::string_view w) {
    // Reads the first byte unchecked, so w must not be empty. lex_word ensures that: it is entered
    // only at a character that belongs to a word.
    switch (w[0]) {
        case 'b': if (w == "block") return ItemKind::Block; break;
        case 'd': if (w == "define") return ItemKind::Define; break;
        case 'e':
            if (w == "else") return ItemKind::Else;
            if (w == "end") return ItemKind::End;
            break;
        case 'f': if (w == "false") return ItemKind::Bool; break;
        case 'i': if (w == "if") return ItemKind::If; break;
        case 'n': if (w == "nil") return ItemKind::Nil; break;
        case 'r': if (w == "range") return ItemKind::Range; break;
        case 't':
            if (w == "true") return ItemKind::Bool;
            if (w == "template") return ItemKind::Template;
            break;
        case 'w': if (w == "with") return ItemKind::With; break;
        default: break;
    }
    return ItemKind::Name;
}

}  // namespace

// Inside an action, where most items are, the state needs no switch.
Item Scanner::next() {
    if (state_ == State::Action) return lex_action();
    return next_in_other_state();
}

std::size_t Scanner::next_items(Item* out, std::size_t room) {
    std::size_t n = 0;
    // The room is tested only after an item is stored, so out needs space for one item even when
    // room is 0.
    do {
        Item item = next();
        out[n++] = item;
        // Going on after either of these would only fill the rest of out with copies of the same
        // item.
        if (item.kind() == ItemKind::EndOfInput || item.kind() == ItemKind::Error) break;
    } while (n < room);
    return n;
}

inline Item Scanner::lex_action() {
    bool spaced = false;
    Item item;
    for (;;) {
        // Set again on each turn, so that blanks skipped on the turn before are not counted into
        // the item or into an error's place.
        start_ = pos_;
        if (pos_ >= in_.size()) {
            item = fail("unclosed action");
            break;
        }
        switch (kStarts[static_cast<unsigned char>(in_[pos_])]) {
            case Start::Blank:
                // The end equals pos_ only when the space at pos_ itself opens " -}}". With two
                // spaces before "-}}", the first turn skips one and the second turn gets here with
                // the other.
                if (std::size_t end = blanks_end(pos_); end > pos_) {
                    pos_ = end;
                    spaced = true;
                    continue;
                }
                item = lex_right_delim();  // the space was the trim marker's
                break;
            case Start::Brace: item = at("}}") ? lex_right_delim() : lex_char(); break;
            case Start::Word: item = lex_word(); break;
            case Start::Number: item = lex_number(); break;
            case Start::Dot:
                // A dot begins a number only when a digit follows: ".5" is a number, ".x" a field,
                // and a dot before a terminator is the dot itself.
                item = pos_ + 1 < in_.size() && byte_class::is(in_[pos_ + 1], byte_class::kDigit)
                           ? lex_number()
                           : lex_field_or_variable(ItemKind::Field);
                break;
            case Start::Dollar: item = lex_field_or_variable(ItemKind::Variable); break;
            case Start::DoubleQuote: item = lex_quoted('"', ItemKind::String, "unterminated quoted string"); break;
            default: item = lex_punctuation(); break;
        }
        break;
    }
    // The lexing methods build their items without the flag, so it is added here, once the item is
    // known.
    if (spaced) item.set_spaced();
    return item;
}

// A space directly before "-}}" belongs to the trim marker, not to the run.
inline std::size_t Scanner::blanks_end(std::size_t pos) const {
    std::size_t from = pos;
    while (pos < in_.size() && (in_[pos] == ' ' || in_[pos] == '\t')) ++pos;
    // pos > from makes sure that pos - 1 is a blank of this run. For "a  -}}" scanned from 1, pos
    // reaches 3 and goes back to 2. A tab before "-}}" is not given back, since the marker needs a
    // space.
    if (pos > from && pos < in_.size() && in_[pos] == '-' && at(pos - 1, " -}}")) --pos;
    return pos;
}

inline bool Scanner::at_terminator() const {
    // The end of the text ends a word too: "{{abc" yields the name first, and the next call
    // reports the unclosed action.
    return pos_ >= in_.size() || byte_class::is(in_[pos_], byte_class::kTerminator);
}

inline std::size_t Scanner::word_end(std::size_t pos) const {
    while (pos < in_.size() && byte_class::is(in_[pos], byte_class::kWord)) ++pos;
    // The table handles ASCII without decoding; the first byte from 0x80 on hands the rest of the
    // word, later ASCII included, to wide_word_end.
    if (pos < in_.size() && byte_class::is(in_[pos], byte_class::kWide)) return wide_word_end(pos);
    return pos;
}

// At "}}" or " -}}".
inline Item Scanner::lex_right_delim() {
    // The depth cannot be negative here: a right paren too many has already moved the state to
    // UnmatchedParen.
    if (paren_depth_ != 0) return fail("unclosed left paren");
    if (in_[pos_] == ' ') {  // the trim marker
        // The item covers only the "}}", as it does without a marker. With " -}}" at 10 it is
        // offset 12, size 2, and scanning resumes at 14 or after the blanks and line ends that
        // follow. start_ then moves along, which keeps those out of the next text item.
        start_ = pos_ + 2;
        pos_ = trim_end(pos_ + 4);
        Item item(start_, 2, ItemKind::RightDelim, false);
        start_ = pos_;
        state_ = State::Text;
        return item;
    }
    pos_ += 2;
    state_ = State::Text;
    return emit(ItemKind::RightDelim);
}

inline Item Scanner::lex_word() {
    pos_ = word_end(pos_);
    // The message names the character at pos_, but the error item is placed at start_, where the
    // word began.
    if (!at_terminator()) return fail_bad_character();
    return emit(word_kind({in_.data() + start_, pos_ - start_}));
}

// At the "$" or ".".
inline Item Scanner::lex_field_or_variable(ItemKind kind) {
    ++pos_;
    // A lone "$" is still a Variable item, one byte long, while a lone "." changes kind to Dot. As
    // the dot is a terminator, ".a.b" comes out as two fields, ".a" and ".b".
    if (at_terminator()) return emit(kind == ItemKind::Variable ? ItemKind::Variable : ItemKind::Dot);
    pos_ = word_end(pos_);
    if (!at_terminator()) return fail_bad_character();
    return emit(kind);
}

// A backslash takes the character after it; a line feed or the end of the
// text ends the constant unterminated.
inline Item Scanner::lex_quoted(char quote, ItemKind kind, const char* unterminated) {
    const std::size_t size = in_.size();
    const char* s = in_.data();
    std::size_t i = pos_ + 1;
    for (;;) {
        if (i >= size || s[i] == '\n') break;
        char c = s[i++];
        if (c == quote) {
            pos_ = i;
            return emit(kind);
        }
        if (c == '\\') {
            // An escape cannot carry the constant over a line feed, so this test is repeated after
            // the backslash.
            if (i >= size || s[i] == '\n') break;
            // Stepping over the escaped character keeps an escaped quote from closing the
            // constant: in "a\"b" the quote at index 3 is skipped and the one at 5 ends it.
            i += static_cast<unsigned char>(s[i]) < 0x80 ? 1 : char_size_at(i);
        }
    }
    pos_ = i;
    return fail(unterminated);
}

Item Scanner::next_in_other_state() {
    Item item;
    for (;;) {
        switch (state_) {
            case State::Text:
                // A false return has already changed the state, so the next turn of the loop takes
                // another case or gets further into the text.
                if (lex_text(item)) return item;
                break;
            case State::LeftDelim:
                if (lex_left_delim(item)) return item;
                break;
            case State::Action: return lex_action();
            // The state is set when the extra ")" is emitted, so the caller gets that paren as an
            // item first and this error on the following call.
            case State::UnmatchedParen: return fail("unexpected right paren " + printing::format_unicode(')'));
            case State::EndOfInput:
                state_ = State::Done;
                // Here start_ equals pos_, so the item is empty and lies at the end of the text.
                // It is kept in last_ for the calls that come after.
                return last_ = emit(ItemKind::EndOfInput);
            case State::Done: return last_;
        }
    }
}

// The error's place is that of the pending item's first byte: for a comment
// or a raw string, where it began.
Item Scanner::fail(std::string message) {
    error_ = std::move(message);
    last_ = Item(start_, 0, ItemKind::Error, false);
    // Done makes each later call to next() return last_, so no scanning follows an error.
    state_ = State::Done;
    return last_;
}

char32_t Scanner::char_at(std::size_t pos) const {
    // pos must lie inside the text; callers check this or know it from the test that brought them
    // here.
    unsigned char b = static_cast<unsigned char>(in_[pos]);
    return b < 0x80 ? b : text::decode(in_, pos).rune;
}
std::size_t Scanner::char_size_at(std::size_t pos) const {
    return static_cast<unsigned char>(in_[pos]) < 0x80 ? 1 : text::decode(in_, pos).size;
}

bool Scanner::lex_text(Item& item) {
    std::size_t delim = in_.find(kLeftDelim, pos_);
    if (delim == std::string_view::npos) {
        pos_ = in_.size();
        state_ = State::EndOfInput;
        // No empty text item is made when the template ends right after an action or is empty.
        if (pos_ == start_) return false;
        item = emit(ItemKind::Text);
        return true;
    }
    std::size_t end = delim;
    // The marker includes its space, so "{{-3}}" trims nothing and the minus is left to the
    // number. Trimming stops at start_ and cannot reach back into an earlier item.
    if (at(delim + kLeftDelim.size(), kLeftTrim))
        while (end > start_ && is_trim_char(in_[end - 1])) --end;
    state_ = State::LeftDelim;
    bool has_text = end > start_;
    // Not emit, which would run to pos_ and ignore the trimming. For "ab \n{{- x}}" the delimiter
    // is at 4 and end drops to 2, so the item is "ab" and start_ moves on to 4.
    if (has_text) item = make_item(start_, end - start_, ItemKind::Text);
    pos_ = start_ = delim;
    return has_text;
}

bool Scanner::lex_left_delim(Item& item) {
    pos_ += kLeftDelim.size();
    std::size_t marker = at(kLeftTrim) ? kLeftTrim.size() : 0;
    // Tested before the delimiter is emitted, because a comment yields no items, not even its
    // delimiters.
    if (at(pos_ + marker, "/*")) {
        pos_ += marker;
        start_ = pos_;
        return lex_comment(item);
    }
    item = emit(ItemKind::LeftDelim);
    // The marker's own space is passed here, so it does not mark the first item of the action as
    // spaced.
    pos_ += marker;
    start_ = pos_;
    paren_depth_ = 0;
    state_ = State::Action;
    return true;
}

bool Scanner::lex_comment(Item& item) {
    std::size_t close = in_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) {
        item = fail("unclosed comment");
        return true;
    }
    pos_ = close + 2;
    bool trim = at(kRightTrimDelim);
    if (!trim && !at(kRightDelim)) {
        item = fail("comment ends before closing delimiter");
        return true;
    }
    pos_ += (trim ? kRightTrim.size() : 0) + kRightDelim.size();
    if (trim) pos_ = trim_end(pos_);
    start_ = pos_;
    state_ = State::Text;
    return false;
}

// The rarer items inside an action.
Item Scanner::lex_punctuation() {
    switch (kStarts[static_cast<unsigned char>(in_[pos_])]) {
        case Start::LineEnd: return fail("unclosed action");
        case Start::Equals: ++pos_; return emit(ItemKind::Assign);
        case Start::Colon:
            if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '=') {
                pos_ += 2;
                return emit(ItemKind::Declare);
            }
            return fail("expected :=");
        case Start::Pipe: ++pos_; return emit(ItemKind::Pipe);
        case Start::SingleQuote: return lex_quoted('\'', ItemKind::CharConstant, "unterminated character constant");
        case Start::Backquote: return lex_raw_string();
        case Start::LeftParen:
            ++pos_;
            ++paren_depth_;
            return emit(ItemKind::LeftParen);
        case Start::RightParen: {
            ++pos_;
            Item item = emit(ItemKind::RightParen);
            // The paren is emitted before the depth is judged. For "{{)}}" the depth becomes -1,
            // and the items are the left delimiter, the right paren and then the error.
            if (--paren_depth_ < 0) state_ = State::UnmatchedParen;
            return item;
        }
        case Start::Other: return lex_char();
        // Only the first character is judged here; lex_word takes the rest of the word and checks
        // how it ends.
        case Start::Wide: return is_word_char(char_at(pos_)) ? lex_word() : fail_unrecognized();
        default: return fail_unrecognized();
    }
}

Item Scanner::lex_char() {
    ++pos_;
    return emit(ItemKind::Char);
}

std::size_t Scanner::wide_word_end(std::size_t pos) const {
    while (pos < in_.size()) {
        auto b = static_cast<unsigned char>(in_[pos]);
        if (b < 0x80) {
            if (!byte_class::is(b, byte_class::kWord)) break;
            ++pos;
        } else {
            text::Decoded d = text::decode(in_, pos);
            if (!is_word_char(d.rune)) break;
            pos += d.size;
        }
    }
    return pos;
}

std::size_t Scanner::trim_end(std::size_t pos) const {
    while (pos < in_.size() && is_trim_char(in_[pos])) ++pos;
    return pos;
}

// There is a character at pos_ to name: at_terminator() is true at the end of the text, so callers
// do not get here from there.
Item Scanner::fail_bad_character() { return fail("bad character " + printing::format_unicode(char_at(pos_))); }

Item Scanner::fail_unrecognized() {
    return fail("unrecognized character in action: " + printing::format_unicode(char_at(pos_)));
}

Item Scanner::lex_number() {
    // One part as loosely as scan_number_part takes it; a word character
    // directly after it is taken into the message.
    auto scan_part = [this] {
        pos_ += scan_number_part(in_.substr(pos_));
        // Taking one more character puts the offending one into the quoted text of the message,
        // which runs from start_ to pos_.
        if (pos_ < in_.size() && is_word_char(char_at(pos_))) {
            pos_ += char_size_at(pos_);
            return false;
        }
        return true;
    };
    auto bad = [this] { return fail("bad number syntax: " + printing::quote(in_.substr(start_, pos_ - start_))); };
    if (!scan_part()) return bad();
    // pos_ stays on the sign, so the second part is scanned with it. The whole is complex only if
    // that part ends in 'i', as in "1+2i".
    if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) {
        if (!scan_part() || in_[pos_ - 1] != 'i') return bad();
        return emit(ItemKind::Complex);
    }
    return emit(ItemKind::Number);
}

Item Scanner::lex_raw_string() {
    // A raw string knows no escapes and may span lines; only the next backquote ends it.
    std::size_t close = in_.find('`', pos_ + 1);
    if (close == std::string_view::npos) return fail("unterminated raw quoted string");
    pos_ = close + 1;
    return emit(ItemKind::RawString);
}

}  // namespace templating
