// The text template engine: compile a named template text into a template
// set, and execute one template of the set against a value.
#pragma once

#include <memory>
#include <string_view>

#include "printing/printing.hpp"
#include "sys/sys.hpp"

namespace templating {

struct Program;

// A compiled template text. It views the text it was compiled from, which
// must stay in place, unchanged, for as long as the set is used.
class TemplateSet {
public:
    explicit TemplateSet(std::unique_ptr<Program> p);
    TemplateSet(TemplateSet&&) noexcept;
    TemplateSet& operator=(TemplateSet&&) noexcept;
    ~TemplateSet();

    const Program& program() const { return *program_; }

private:
    std::unique_ptr<Program> program_;
};

// Compiles the whole text under the given name ("tmpl"). On failure the
// error's message is the full error text: "template: tmpl:LINE: MESSAGE";
// when memory ran out, the error says so instead. The error texts are
// shown in the abort report: exact texts, not to be reworded.
sys::Result<TemplateSet> parse(std::string_view name, std::string_view text);

// Runs the template of that name with dot and "$" bound to data, writing each
// text piece and each printed value to out in one write. Stops at the first
// execution error, which is returned; also when memory ran out, or when the
// strings the template made at run time would hold more than
// kMaxOwnedBytes at once, which the error tells as running out of memory.
sys::Status execute(const TemplateSet& set, std::string_view name, const printing::Value& data,
                    sys::Sink& out);

// The bytes that strings made while a template runs may hold at once: far
// above what a sound template needs (a result of 70 MB is fine), so that
// only a runaway one, doubling a string from action to action, meets it.
constexpr std::size_t kMaxOwnedBytes = std::size_t{1} << 30;

}  // namespace templating
