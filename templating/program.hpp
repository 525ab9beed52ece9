// The compiled form of a template set: what the compiler writes and the
// executor runs. Internal to the template engine; this header is the whole
// contract between the two halves.
//
// Every body of the set (the main template and each named one) is a run of
// 32-bit words in one array, `code`. A word is an instruction: the operation
// in its low 8 bits, the operand A in its high 24 bits. Some instructions
// take further words after them, listed as W1, W2, ... below. An A that does
// not fit in 24 bits is kWide, and its value is the next word.
//
// The executor keeps a value stack (the operands of the pipeline being
// evaluated), a variable stack (slots numbered from the running body's
// first, slot 0 being "$"), a dot stack and a frame per open invocation.
// Slot numbers are decided at compile time: every path to a point of a body
// has declared the same variables there.
//
//  operation    A         words    effect
//  ----------   -------   ------   -------------------------------------------
//  Text         length    W1       write text[W1, W1 + A) in one write
//  TextFar      -         W1..W4   write text[W1 | W2 << 32, + (W3 | W4 << 32))
//  Print        -                  pop v; write its printed form in one write
//  Pop          -                  pop v
//  Dot          -                  push dot
//  Nil          -                  push the absent value
//  Const        index              push constants[A]
//  Var          slot               push variable A
//  Declare      slot               variable A = top (kept); variables after A end
//  Assign       slot               variable A = top (kept)
//  DropVars     slot               release every variable from slot A on
//  Field        name               pop v; push field names[A] of v
//  FieldGiven   name               the same for a field given arguments or a
//                                  piped value: on the absent value, absent;
//                                  on anything else, an execution error
//  Call         builtin   W1       call builtin A with W1 & kArgCount values
//                                  from the stack, the deepest first; when W1
//                                  & kPiped, the piped value lies below them
//                                  and goes last; push the result
//  Jump         -         W1       continue at W1
//  JumpIfFalse  -         W1       pop v; continue at W1 unless v is true
//  With         -         W1       pop v; if v is true push it as dot, else
//                                  continue at W1
//  EndWith      -                  pop dot
//  Range        -         W1       pop v; the absent value continues at W1,
//                                  anything else is an execution error
//  Invoke       template           pop v; run the body of templates[A] with v
//                                  as its dot and "$"
//  Return       -                  end of a body: back to the invoker
//  Fail         reason             an execution error (Failure below)
//
// Text pieces are offsets into the template text, which the set views and
// does not copy; constants are resolved once, at compile time, into the
// pools below.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "printing/printing.hpp"
#include "templating/flat.hpp"

namespace templating {

enum class Op : std::uint8_t {
    Text, TextFar, Print, Pop, Dot, Nil, Const, Var, Declare, Assign, DropVars,
    Field, FieldGiven, Call, Jump, JumpIfFalse, With, EndWith, Range, Invoke, Return, Fail,
};

using Word = std::uint32_t;

constexpr Word kMaxA = (Word{1} << 24) - 1;
constexpr Word kWide = kMaxA;
constexpr Word kPiped = Word{1} << 31;
constexpr Word kArgCount = kPiped - 1;
constexpr Word kNoBody = ~Word{0};

constexpr Word make_word(Op op, Word a = 0) { return static_cast<Word>(op) | a << 8; }
constexpr Op op_of(Word w) { return static_cast<Op>(w & 0xFF); }
constexpr Word a_of(Word w) { return w >> 8; }

// Why a Fail instruction stops execution. The texts never reach the user.
enum class Failure : std::uint8_t {
    ArgumentsToNonFunction,  // a constant, dot, variable or pipeline given arguments
    NilCommand,              // "nil" as the first word of a command
    IntegerOverflow,         // a constant that only an unsigned integer holds
    UndefinedVariable,       // a variable that no declaration on this path made
    WrongArgumentCount,      // a built-in called with too few or too many
};

std::string_view failure_text(Failure f);

// One named template: its name and where its body starts, or kNoBody.
struct NamedBody {
    std::string_view name;
    Word entry = kNoBody;
};

struct Program {
    std::string_view text;      // the template text, which must outlive the set
    Flat<Word> code;
    std::vector<printing::Value> constants;
    std::vector<std::string_view> names;  // field names, viewing the text
    std::vector<NamedBody> templates;     // every name invoked or defined
    // Storage that constants view: unquoted texts that differ from what is
    // written, and complex numbers. A deque keeps each element in place.
    std::deque<std::string> bytes;
    std::deque<printing::Text> texts;
    std::deque<std::complex<double>> complexes;

    // The index of a template name, or templates.size().
    std::size_t find(std::string_view name) const;
};

}  // namespace templating
