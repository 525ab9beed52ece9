// The value a configuration file delivers: what the format readers produce
// and the loader consumes. A tree is built once, through the Builder, and is
// read-only afterwards, so that nodes may be shared (a YAML alias is the node
// its anchor names, not a copy of it).
//
// Layout: every node is 16 bytes, a tag and a payload. A list's or a map's
// children are one run of nodes in the tree's node array; a map's run
// alternates key and value. Text maps keep their entries in ascending key
// order; maps with keys that are not all text (a nested YAML mapping) keep
// them in the order of their first appearance. Texts view the tree's own
// storage; the file's bytes are not needed once the tree is built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace configloader {

namespace formats {
class Builder;
}

enum class DateTimeKind : std::uint8_t { OffsetDateTime, LocalDateTime, LocalDate, LocalTime };

struct Node {
    enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, DateTime, List, Map, KeyedMap };

    Kind kind = Kind::Null;
    DateTimeKind date = DateTimeKind::OffsetDateTime;
    std::uint32_t size = 0;  // String, DateTime: bytes; List: items; Map, KeyedMap: entries
    union {
        bool b;
        std::int64_t i;
        std::uint64_t u;
        double f;
        const char* s;        // String, DateTime
        std::uint32_t first;  // List, Map, KeyedMap: where the run of children starts
    };

    Node() : i(0) {}
    bool is_container() const { return kind >= Kind::List; }
    bool is_map() const { return kind == Kind::Map || kind == Kind::KeyedMap; }
};
static_assert(sizeof(Node) == 16);

class Tree {
public:
    using Kind = Node::Kind;

    // A read-only view of one node of a tree.
    class Value {
    public:
        Value() = default;
        Value(const Tree* tree, const Node* node) : tree_(tree), node_(node) {}

        Kind kind() const { return node_->kind; }
        bool is_map() const { return node_->is_map(); }
        bool boolean() const { return node_->b; }
        std::int64_t integer() const { return node_->i; }
        std::uint64_t uinteger() const { return node_->u; }
        double floating() const { return node_->f; }
        std::string_view text() const { return {node_->s, node_->size}; }  // String, DateTime
        DateTimeKind date_kind() const { return node_->date; }
        std::size_t size() const { return node_->is_container() ? node_->size : 0; }
        Value item(std::size_t i) const { return at(i); }             // List
        Value key(std::size_t i) const { return at(2 * i); }          // Map, KeyedMap
        Value value(std::size_t i) const { return at(2 * i + 1); }    // Map, KeyedMap
        // The value of a key of a text map.
        std::optional<Value> find(std::string_view key) const;
        const Node& node() const { return *node_; }

    private:
        Value at(std::size_t i) const { return {tree_, &tree_->nodes_[node_->first + i]}; }
        const Tree* tree_ = nullptr;
        const Node* node_ = nullptr;
    };

    Tree();  // an empty map
    Tree(Tree&&) noexcept = default;
    Tree& operator=(Tree&&) noexcept = default;

    Value root() const { return {this, &root_}; }

private:
    friend class formats::Builder;
    Node root_;
    std::vector<Node> nodes_;
    std::vector<std::unique_ptr<char[]>> storage_;
};

}  // namespace configloader
