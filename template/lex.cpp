/*
 * Cuts template text into items with a state machine: next() runs step() until one of the state
 * functions has emitted an item or failed, and each of them picks the state that follows. The
 * bytes from start_ to pos_ are the pending item; emit() hands them out, ignore() drops them, and
 * both move start_ up to pos_ and bring the line count along. Text alternates with actions or
 * comments, and a comment yields no item. A failure or the end of input leads to Done, where the
 * last item is repeated.
 */
#include "template/lex.hpp"

#include <algorithm>

#include "printing/printing.hpp"
#include "template/constants.hpp"
#include "text/text.hpp"

namespace tpl {

namespace {

constexpr std::string_view kLeftDelim = "{{";
constexpr std::string_view kRightDelim = "}}";
constexpr std::string_view kLeftTrim = "- ";
constexpr std::string_view kRightTrim = " -";
// Must stay equal to kRightTrim followed by kRightDelim: it is matched as a whole, but skipped as
// the sum of those two lengths.
constexpr std::string_view kRightTrimDelim = " -}}";

bool is_blank(char32_t c) { return c == ' ' || c == '\t'; }
bool is_line_end(char32_t c) { return c == '\r' || c == '\n'; }
bool is_trim_char(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_word_char(char32_t c) {
    // Setting bit 0x20 folds upper case onto lower, so 'A' (0x41) tests as 'a' (0x61), while '@'
    // becomes 0x60 and '[' becomes 0x7B, both just outside the range.
    if (c < 0x80) return c == '_' || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
    return text::is_letter(c) || text::is_digit(c);
}

struct Keyword {
    std::string_view word;
    ItemKind kind;
};
constexpr Keyword kKeywords[] = {
    {"block", ItemKind::Block}, {"define", ItemKind::Define}, {"else", ItemKind::Else},
    {"end", ItemKind::End},     {"if", ItemKind::If},         {"nil", ItemKind::Nil},
    {"range", ItemKind::Range}, {"template", ItemKind::Template}, {"with", ItemKind::With},
};

ItemKind word_kind(std::string_view word) {
    for (const auto& k : kKeywords)
        if (k.word == word) return k.kind;
    if (word == "true" || word == "false") return ItemKind::Bool;
    return ItemKind::Name;
}

}  // namespace

Item Scanner::next() {
    ready_ = false;
    while (!ready_) step();
    return item_;
}

void Scanner::step() {
    switch (state_) {
        case State::Text: lex_text(); break;
        case State::LeftDelim: lex_left_delim(); break;
        case State::Comment: lex_comment(); break;
        case State::Action: lex_action(); break;
        case State::RightDelim: lex_right_delim(); break;
        case State::UnmatchedParen: fail("unexpected right paren " + printing::format_unicode(')')); break;
        case State::EndOfInput:
            emit(ItemKind::EndOfInput);
            state_ = State::Done;
            break;
        case State::Done: ready_ = true; break;  // the last item again
    }
}

void Scanner::emit(ItemKind kind) {
    // The line is taken before ignore() counts the item's own line feeds, so an item that spans
    // lines reports its first.
    item_ = Item{kind, in_.substr(start_, pos_ - start_), line_};
    ready_ = true;
    ignore();
}

void Scanner::ignore() {
    line_ += static_cast<int>(std::count(in_.begin() + start_, in_.begin() + pos_, '\n'));
    start_ = pos_;
}

// The error's line is that of the pending item's first byte: for a comment or
// a raw string, where it began.
void Scanner::fail(std::string message) {
    error_ = std::move(message);
    // The item views error_, so the message has to be stored first; Done then keeps it from being
    // replaced.
    item_ = Item{ItemKind::Error, error_, line_};
    ready_ = true;
    state_ = State::Done;
}

char32_t Scanner::char_at(std::size_t pos) const {
    // Going through unsigned char keeps bytes from 0x80 up from turning negative where char is
    // signed. The position must lie inside the text.
    unsigned char b = static_cast<unsigned char>(in_[pos]);
    return b < 0x80 ? b : text::decode(in_, pos).rune;
}
std::size_t Scanner::char_size_at(std::size_t pos) const {
    return static_cast<unsigned char>(in_[pos]) < 0x80 ? 1 : text::decode(in_, pos).size;
}

bool Scanner::at_right_delim(bool& trim) const {
    trim = at(kRightTrimDelim);
    return trim || at(kRightDelim);
}

bool Scanner::at_terminator() const {
    // The end of the text counts as a terminator, so a word there is emitted and the next step
    // reports the unclosed action. '=' is not in the list: "$x:=1" scans, but "$x=1" fails at the
    // '='.
    if (pos_ >= in_.size()) return true;
    switch (in_[pos_]) {
        case ' ': case '\t': case '\r': case '\n':
        case '.': case ',': case '|': case ':': case ')': case '(': case '}':
            return true;
        default:
            return false;
    }
}

void Scanner::lex_text() {
    std::size_t delim = in_.find(kLeftDelim, pos_);
    if (delim == std::string_view::npos) {
        pos_ = in_.size();
        if (pos_ > start_) emit(ItemKind::Text);
        state_ = State::EndOfInput;
        return;
    }
    std::size_t end = delim;
    // For "ab \n{{- " the delimiter is at 4 and end moves back to 2, giving the text "ab". The
    // bound at start_ keeps end within the pending text; if that is all white space, no text item
    // comes out.
    if (in_.substr(delim + kLeftDelim.size()).starts_with(kLeftTrim))
        while (end > start_ && is_trim_char(in_[end - 1])) --end;
    pos_ = end;
    if (pos_ > start_) emit(ItemKind::Text);
    pos_ = delim;
    // Drops the trimmed white space but still counts its line feeds, so the delimiter gets the
    // right line.
    ignore();
    state_ = State::LeftDelim;
}

void Scanner::lex_left_delim() {
    pos_ += kLeftDelim.size();
    // The marker needs its space: in "{{-3" the minus is left for the number.
    std::size_t marker = at(kLeftTrim) ? kLeftTrim.size() : 0;
    if (in_.substr(pos_ + marker).starts_with("/*")) {
        pos_ += marker;
        ignore();
        state_ = State::Comment;
        return;
    }
    emit(ItemKind::LeftDelim);
    pos_ += marker;
    ignore();
    paren_depth_ = 0;
    state_ = State::Action;
}

void Scanner::lex_comment() {
    std::size_t close = in_.find("*/", pos_ + 2);
    if (close == std::string_view::npos) return fail("unclosed comment");
    pos_ = close + 2;
    bool trim = false;
    if (!at_right_delim(trim)) return fail("comment ends before closing delimiter");
    pos_ += (trim ? kRightTrim.size() : 0) + kRightDelim.size();
    if (trim)
        while (pos_ < in_.size() && is_trim_char(in_[pos_])) ++pos_;
    ignore();
    state_ = State::Text;
}

void Scanner::lex_right_delim() {
    bool trim = at(kRightTrimDelim);
    if (trim) {
        pos_ += kRightTrim.size();
        // Dropping the marker first makes the item's text exactly "}}", with or without trimming.
        ignore();
    }
    pos_ += kRightDelim.size();
    emit(ItemKind::RightDelim);
    if (trim) {
        while (pos_ < in_.size() && is_trim_char(in_[pos_])) ++pos_;
        ignore();
    }
    state_ = State::Text;
}

void Scanner::lex_action() {
    bool trim = false;
    // Tested before blanks and single characters, because " -}}" starts with a space and "}" would
    // otherwise pass as a Char item.
    if (at_right_delim(trim)) {
        if (paren_depth_ == 0) {
            state_ = State::RightDelim;
            return;
        }
        return fail("unclosed left paren");
    }
    if (pos_ >= in_.size()) return fail("unclosed action");
    char32_t c = char_at(pos_);
    if (is_line_end(c)) return fail("unclosed action");
    if (is_blank(c)) return lex_blanks();
    switch (c) {
        case '=': ++pos_; return emit(ItemKind::Assign);
        case ':':
            if (pos_ + 1 < in_.size() && in_[pos_ + 1] == '=') {
                pos_ += 2;
                return emit(ItemKind::Declare);
            }
            return fail("expected :=");
        case '|': ++pos_; return emit(ItemKind::Pipe);
        case '"': return lex_quoted('"', ItemKind::String, "unterminated quoted string");
        case '\'': return lex_quoted('\'', ItemKind::CharConstant, "unterminated character constant");
        case '`': return lex_raw_string();
        case '$': ++pos_; return lex_field_or_variable(ItemKind::Variable);
        case '.':
            // A digit after the dot makes a number, as in ".5"; otherwise it is a field or the
            // lone dot.
            if (pos_ + 1 >= in_.size() || in_[pos_ + 1] < '0' || in_[pos_ + 1] > '9') {
                ++pos_;
                return lex_field_or_variable(ItemKind::Field);
            }
            return lex_number();
        case '(':
            ++pos_;
            ++paren_depth_;
            return emit(ItemKind::LeftParen);
        case ')':
            ++pos_;
            emit(ItemKind::RightParen);
            // The paren itself goes out as an item now; the error follows on the next call.
            if (--paren_depth_ < 0) state_ = State::UnmatchedParen;
            return;
        default: break;
    }
    // Has to precede the word test, which accepts digits too.
    if (c == '+' || c == '-' || (c >= '0' && c <= '9')) return lex_number();
    if (is_word_char(c)) return lex_word();
    if (c > ' ' && c < 0x7F) {
        ++pos_;
        return emit(ItemKind::Char);
    }
    fail("unrecognized character in action: " + printing::format_unicode(c));
}

// A space directly before "-}}" belongs to the trim marker, not to the run.
void Scanner::lex_blanks() {
    std::size_t n = 0;
    while (pos_ < in_.size() && is_blank(static_cast<unsigned char>(in_[pos_]))) {
        ++pos_;
        ++n;
    }
    // At least one blank was taken, so pos_ - 1 is valid. In "x  -}}" the run is two spaces: the
    // second is given back to the marker and the first becomes the Blank item. With a run of one,
    // nothing would remain to emit.
    if (in_.substr(pos_ - 1).starts_with(kRightTrimDelim)) {
        --pos_;
        if (n == 1) {
            state_ = State::RightDelim;
            return;
        }
    }
    emit(ItemKind::Blank);
}

void Scanner::lex_word() {
    while (pos_ < in_.size() && is_word_char(char_at(pos_))) pos_ += char_size_at(pos_);
    // Reading the character is in range here, since at_terminator() is true at the end of the
    // text.
    if (!at_terminator()) return fail("bad character " + printing::format_unicode(char_at(pos_)));
    emit(word_kind(in_.substr(start_, pos_ - start_)));
}

// Entered after the "$" or ".".
void Scanner::lex_field_or_variable(ItemKind kind) {
    if (at_terminator()) return emit(kind == ItemKind::Variable ? ItemKind::Variable : ItemKind::Dot);
    while (pos_ < in_.size() && is_word_char(char_at(pos_))) pos_ += char_size_at(pos_);
    if (!at_terminator()) return fail("bad character " + printing::format_unicode(char_at(pos_)));
    emit(kind);
}

void Scanner::lex_number() {
    // One part as loosely as scan_number_part takes it; a word character
    // directly after it is taken into the message.
    auto scan_part = [this] {
        pos_ += scan_number_part(in_.substr(pos_));
        if (pos_ < in_.size() && is_word_char(char_at(pos_))) {
            pos_ += char_size_at(pos_);
            return false;
        }
        return true;
    };
    auto bad = [this] { fail("bad number syntax: " + printing::quote(in_.substr(start_, pos_ - start_))); };
    if (!scan_part()) return bad();
    if (pos_ < in_.size() && (in_[pos_] == '+' || in_[pos_] == '-')) {
        // In "1+2i" the first part is "1" and the second "+2i", sign included. "1+2" is rejected
        // because the second part does not end in 'i'.
        if (!scan_part() || in_[pos_ - 1] != 'i') return bad();
        return emit(ItemKind::Complex);
    }
    emit(ItemKind::Number);
}

// A backslash takes the character after it; a line feed or the end of the
// text ends the constant unterminated.
void Scanner::lex_quoted(char quote, ItemKind kind, const char* unterminated) {
    ++pos_;
    for (;;) {
        if (pos_ >= in_.size() || in_[pos_] == '\n') return fail(unterminated);
        // Stepping by bytes is enough: in UTF-8 no byte of a multibyte character equals a quote or
        // a backslash. Escapes are skipped, not decoded, and the item keeps its quotes.
        char c = in_[pos_++];
        if (c == quote) break;
        if (c == '\\') {
            if (pos_ >= in_.size() || in_[pos_] == '\n') return fail(unterminated);
            pos_ += char_size_at(pos_);
        }
    }
    emit(kind);
}

void Scanner::lex_raw_string() {
    // A backslash means nothing here and line feeds are allowed, so the next backquote always
    // closes the string.
    std::size_t close = in_.find('`', pos_ + 1);
    if (close == std::string_view::npos) return fail("unterminated raw quoted string");
    pos_ = close + 1;
    emit(ItemKind::RawString);
}

}  // namespace tpl
