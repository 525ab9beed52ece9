// A table from texts that live in the template (or in the compiled set) to
// small numbers, for the compiler's look-ups of constants, names and
// variables: open addressing and a hash that reads a few words, since most
// keys are a handful of bytes. Internal to the template engine.
#pragma once

#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace templating {

class Intern {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

    // The number of key, or kAbsent.
    std::uint32_t find(std::string_view key) const {
        if (slots_.empty()) return kAbsent;
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.value == kAbsent) return kAbsent;
            if (s.key == key) return s.value;
        }
    }
    // The number of key, given it when it is new.
    std::uint32_t add(std::string_view key, std::uint32_t value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash(key) & mask;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.value == kAbsent) {
                s = {key, value};
                ++count_;
                return value;
            }
            if (s.key == key) return s.value;
        }
    }
    std::size_t size() const { return count_; }

private:
    struct Slot {
        std::string_view key;
        std::uint32_t value = kAbsent;
    };

    static std::uint64_t word(const char* p, std::size_t n) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n < 8 ? n : 8);
        return w;
    }
    static std::size_t hash(std::string_view k) {
        std::uint64_t h = word(k.data(), k.size()) * 0x9E3779B97F4A7C15u;
        if (k.size() > 8) h ^= word(k.data() + k.size() - 8, 8) * 0xC2B2AE3D27D4EB4Fu;
        if (k.size() > 16) h ^= word(k.data() + k.size() / 2 - 4, 8) * 0x165667B19E3779F9u;
        h ^= k.size() * 0x27D4EB2F165667C5u;
        return static_cast<std::size_t>(h ^ (h >> 29) ^ (h >> 47));
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        count_ = 0;
        for (const Slot& s : old)
            if (s.value != kAbsent) add(s.key, s.value);
    }

    std::vector<Slot> slots_;
    std::size_t count_ = 0;
};

}  // namespace templating
