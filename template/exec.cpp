// Placeholder until the executor lands: text pieces only.
#include "template/template.hpp"

namespace tpl {

sys::Status execute(const TemplateSet& set, std::string_view name, const printing::Value&,
                    sys::Sink& out) {
    const ListNode* body = set.find(std::string(name));
    if (!body) return sys::Error{"no such template"};
    for (const auto& n : body->nodes)
        if (n->kind == NodeKind::Text && !out.write(static_cast<TextNode&>(*n).text))
            return sys::Error{"write failed"};
    return {};
}

}  // namespace tpl
