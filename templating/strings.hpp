// The strings a running template makes: new results and slices. Each is
// counted: the executor holds and drops it as values move through its
// stacks, and it is freed when nothing holds it any more. Internal to the
// template engine.
#pragma once

#include <cstddef>
#include <string>

#include "printing/printing.hpp"

namespace templating {

class Strings {
public:
    Strings() = default;
    Strings(const Strings&) = delete;
    Strings& operator=(const Strings&) = delete;

    // A new result that owns its bytes. Throws std::bad_alloc when the
    // strings made so far and this one would hold more than kMaxOwnedBytes.
    printing::Value make(std::string bytes);
    // Throws as make would, before a result of at least this many bytes is
    // built, so that a runaway one is refused without being made first.
    void expect(std::size_t bytes) const;
    // The bytes [from, to) of a string, viewed where they are.
    printing::Value slice(const printing::Value& s, std::size_t from, std::size_t to);

    void hold(const printing::Value& v) {
        if (v.counted()) ++block(v)->holders;
    }
    void drop(const printing::Value& v) {
        if (v.counted() && --block(v)->holders == 0) release(block(v));
    }
    std::size_t owned_bytes() const { return owned_; }

private:
    // A root owns bytes; a slice views a root's bytes (root set) or bytes
    // that outlive every value (root null).
    struct Block : printing::Text {
        std::size_t holders = 0;
        Block* root = nullptr;
        std::size_t cost = 0;
    };
    struct Root : Block {
        std::string bytes;
    };

    static Block* block(const printing::Value& v) {
        return const_cast<Block*>(static_cast<const Block*>(v.as_text()));
    }
    void charge(std::size_t cost);
    void release(Block* b);

    std::size_t owned_ = 0;
};

}  // namespace templating
