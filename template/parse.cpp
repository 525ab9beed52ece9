// Placeholder until the template language lands: the whole text is one piece.
#include "template/template.hpp"

namespace tpl {

sys::Result<TemplateSet> parse(std::string_view name, std::string_view text) {
    TemplateSet set;
    auto list = std::make_unique<ListNode>(1);
    if (!text.empty()) list->nodes.push_back(std::make_unique<TextNode>(1, std::string(text)));
    set.templates[std::string(name)] = std::move(list);
    return set;
}

}  // namespace tpl
