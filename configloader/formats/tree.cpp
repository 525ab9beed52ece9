// Looking up a key of a text map of the tree, and the empty tree.
#include "configloader/formats/tree.hpp"

namespace configloader {

std::optional<Tree::Value> Tree::Value::find(std::string_view key) const {
    if (node_->kind != Node::Kind::Map) return std::nullopt;
    std::size_t lo = 0, hi = node_->size;
    while (lo < hi) {
        std::size_t mid = (lo + hi) / 2;
        std::string_view k = this->key(mid).text();
        if (k == key) return value(mid);
        if (k < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return std::nullopt;
}

Tree::Tree() { root_.kind = Node::Kind::Map; }

}  // namespace configloader
