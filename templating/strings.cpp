// The counted strings a running template makes, and the bound on the bytes
// they hold at once.
#include "templating/strings.hpp"

#include <memory>
#include <new>

#include "templating/templating.hpp"

namespace templating {

using printing::Value;

void Strings::charge(std::size_t cost) {
    // Written as a subtraction because owned_ + cost could wrap round, while owned_ stays within
    // the bound, so the difference cannot.
    if (cost > kMaxOwnedBytes - owned_) throw std::bad_alloc();
    owned_ += cost;
}

void Strings::expect(std::size_t bytes) const {
    if (bytes > kMaxOwnedBytes - owned_) throw std::bad_alloc();
}

Value Strings::make(std::string bytes) {
    std::size_t cost = sizeof(Root) + bytes.capacity();
    charge(cost);
    auto root = std::make_unique<Root>();
    root->bytes = std::move(bytes);
    // The view is taken after the move, from the string's final place, as a short string's bytes
    // can lie inside the string object itself.
    root->Text::bytes = root->bytes;
    // Pointing at itself is how release() tells a root from a slice.
    root->root = root.get();
    root->cost = cost;
    return Value::string(root.release(), true);
}

Value Strings::slice(const Value& s, std::size_t from, std::size_t to) {
    std::string_view whole = s.as_string();
    if (from == 0 && to == whole.size()) return s;
    charge(sizeof(Block));
    auto view = std::make_unique<Block>();
    view->Text::bytes = whole.substr(from, to - from);
    view->cost = sizeof(Block);
    // A slice of a slice holds the same root, and that hold keeps the bytes alive after the sliced
    // value is dropped.
    if (s.counted() && block(s)->root) {
        view->root = block(s)->root;
        ++view->root->holders;
    }
    return Value::string(view.release(), true);
}

// Iterative: a slice holds its root directly, never another slice.
void Strings::release(Block* b) {
    owned_ -= b->cost;
    if (b->root == b) {
        delete static_cast<Root*>(b);
        return;
    }
    Block* root = b->root;
    delete b;
    if (root && --root->holders == 0) {
        owned_ -= root->cost;
        delete static_cast<Root*>(root);
    }
}

}  // namespace templating
