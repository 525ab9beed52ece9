// The compiler's table from texts to numbers: keys of every length, found again.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templating/intern.hpp"

namespace {

using templating::Intern;

// The compiler's table from texts to numbers reads keys a few words at a
// time: keys of every size up to past two words, each differing from the
// others in one byte anywhere, are all different keys, and the same bytes
// at another place are the same key.
TEST(Intern, EveryByteAndTheSizeTellKeysApart) {
    std::vector<std::string> keys;
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string base(n, 'k');
        keys.push_back(base);
        for (std::size_t i = 0; i < n; ++i) {
            for (char other : {'j', '\0', '\xff'}) {
                std::string key = base;
                key[i] = other;
                keys.push_back(key);
            }
        }
    }
    Intern table;
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(table.add(keys[i], static_cast<std::uint32_t>(i)), i);
    EXPECT_EQ(table.size(), keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const std::string elsewhere = keys[i];
        EXPECT_EQ(table.find(elsewhere), i) << testing::PrintToString(keys[i]);
        EXPECT_EQ(table.add(elsewhere, 0), i) << testing::PrintToString(keys[i]);
    }
    EXPECT_EQ(table.find("absent"), Intern::kAbsent);
    EXPECT_EQ(Intern().find(""), Intern::kAbsent);
}

// The comparison behind it, which the hash leaves to speak only when two
// keys collide: any one byte that differs, anywhere, in keys of any size.
TEST(Intern, KeysDifferingInAnyOneByteAreNotTheSame) {
    for (std::size_t n = 0; n <= 40; ++n) {
        const std::string key(n, 'k');
        const std::string copy = key;
        EXPECT_TRUE(templating::same_bytes(key.data(), copy.data(), n)) << n;
        for (std::size_t i = 0; i < n; ++i) {
            for (char other : {'j', '\0', '\xff', static_cast<char>('k' ^ 0x80)}) {
                std::string differs = key;
                differs[i] = other;
                EXPECT_FALSE(templating::same_bytes(key.data(), differs.data(), n)) << n << " at " << i;
            }
        }
    }
}

}  // namespace
