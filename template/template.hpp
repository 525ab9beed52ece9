// The text template engine: parse a named template text into a template set,
// and execute one template of the set against a value.
#pragma once

#include <string_view>

#include "printing/printing.hpp"
#include "sys/sys.hpp"
#include "template/ast.hpp"

namespace tpl {

// Parses the whole text under the given name ("tmpl"). On failure the
// error's message is the full error text: "template: tmpl:LINE: MESSAGE".
sys::Result<TemplateSet> parse(std::string_view name, std::string_view text);

// Runs the template of that name with dot and "$" bound to data, writing each
// text piece and each printed value to out in one write. Stops at the first
// execution error, which is returned.
sys::Status execute(const TemplateSet& set, std::string_view name, const printing::Value& data,
                    sys::Sink& out);

}  // namespace tpl
