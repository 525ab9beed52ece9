// The line format of .properties files: keys and raw values, before any
// ${} expansion.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "sys/sys.hpp"

namespace configloader::formats::properties {

struct Entry {
    std::string key;
    std::string value;
};

// Entries in the order of their keys' first appearance, each with the last
// value given to it.
class EntryList {
public:
    void set(std::string_view key, std::string_view value);
    // The entry of a key; nullptr when none.
    Entry* find(const std::string& key);
    std::vector<Entry>& entries() { return entries_; }

private:
    std::vector<Entry> entries_;
    std::unordered_map<std::string, std::size_t> index_;
};

// The entries of a file in the order of their keys' first appearance, each
// with the last value given to it. Text is read as UTF-8: a byte that begins
// no valid sequence reads as U+FFFD.
sys::Result<std::vector<Entry>> read_lines(std::string_view bytes);

// The text as read: the bytes themselves when they are valid UTF-8, else a
// copy in `fixed` with U+FFFD for every byte that begins no valid sequence.
std::string_view valid_text(std::string_view bytes, std::string& fixed);
// Calls on_line(key, value) for each entry of the text in file order, keys
// given twice each time; the views may point into the text (where nothing
// was escaped) and stay valid until the next call.
sys::Status scan_lines(std::string_view text,
                       const std::function<sys::Status(std::string_view, std::string_view)>& on_line);

}  // namespace configloader::formats::properties
