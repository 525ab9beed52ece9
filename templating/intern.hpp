// A table from texts that live in the template (or in the compiled set) to
// small numbers, for the compiler's look-ups of constants, names and
// variables: open addressing, each slot keeping its key's hash, and a hash
// and a comparison that read a few words, since most keys are a handful of
// bytes. Internal to the template engine.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace templating {

// Loads that stay within the bytes of a key.
inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}
inline std::uint64_t load4(const char* p) {
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}

// The first and the last bytes of a key of n bytes as one word: below 8
// bytes the loads read all of it, so that two keys of one size below 8 are
// the same when these are.
inline std::uint64_t key_ends(const char* p, std::size_t n) {
    if (n >= 8) return load8(p) ^ (load8(p + n - 8) << 1);
    if (n >= 4) return load4(p) | load4(p + n - 4) << 32;
    if (n == 0) return 0;
    return static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[n / 2]) << 8 |
           static_cast<std::uint64_t>(static_cast<unsigned char>(p[n - 1])) << 16;
}

// Whether the n bytes at a and at b are the same: a few word loads for a
// key of up to 16 bytes.
inline bool same_bytes(const char* a, const char* b, std::size_t n) {
    if (n < 8) return key_ends(a, n) == key_ends(b, n);
    if (n <= 16) return load8(a) == load8(b) && load8(a + n - 8) == load8(b + n - 8);
    return std::memcmp(a, b, n) == 0;
}

class Intern {
public:
    static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;

    // The number of key, or kAbsent.
    std::uint32_t find(std::string_view key) const {
        if (slots_.empty()) return kAbsent;
        std::uint64_t h = hash(key);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h >> shift_;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (s.value == kAbsent) return kAbsent;
            if (s.hash == h && same(s, key)) return s.value;
        }
    }
    // The number of key, given it when it is new.
    std::uint32_t add(std::string_view key, std::uint32_t value) {
        if ((count_ + 1) * 2 > slots_.size()) grow();
        std::uint64_t h = hash(key);
        std::size_t mask = slots_.size() - 1;
        for (std::size_t i = h >> shift_;; i = (i + 1) & mask) {
            Slot& s = slots_[i];
            if (s.value == kAbsent) {
                s = {key.data(), key.size(), h, value};
                ++count_;
                return value;
            }
            if (s.hash == h && same(s, key)) return s.value;
        }
    }
    std::size_t size() const { return count_; }

private:
    struct Slot {
        const char* data = nullptr;
        std::size_t size = 0;
        std::uint64_t hash = 0;
        std::uint32_t value = kAbsent;
    };

    // Multiplied by a large odd number, whose top bits then pick the slot:
    // they depend on every bit of the key's words.
    static std::uint64_t hash(std::string_view k) {
        std::uint64_t w = key_ends(k.data(), k.size()) + k.size();
        if (k.size() > 16) w ^= load8(k.data() + k.size() / 2 - 4) * 0x165667B19E3779F9u;
        return w * 0x9E3779B97F4A7C15u;
    }
    static bool same(const Slot& s, std::string_view key) {
        return s.size == key.size() && same_bytes(s.data, key.data(), key.size());
    }
    void grow() {
        std::vector<Slot> old = std::move(slots_);
        slots_.assign(old.empty() ? 16 : old.size() * 2, Slot{});
        shift_ = 64 - std::countr_zero(slots_.size());
        count_ = 0;
        for (const Slot& s : old)
            if (s.value != kAbsent) add({s.data, s.size}, s.value);
    }

    std::vector<Slot> slots_;
    int shift_ = 64;  // 64 less the bits of a slot's number
    std::size_t count_ = 0;
};

}  // namespace templating
