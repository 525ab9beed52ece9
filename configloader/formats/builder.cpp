// The builder that every reader feeds: bounds checked as events arrive,
// keys lower-cased and kept or dropped, the compact tree laid out.
#include "configloader/formats/builder.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "text/text.hpp"

namespace configloader::formats {

namespace {

using Kind = Node::Kind;

// Short texts are packed into shared blocks of this many bytes, which saves an allocation for each
// key and value.
constexpr std::size_t kChunk = 64 * 1024;
// Sums and products stop here. Two capped values add up to 2^63, which still fits in 64 bits, so
// sat_add cannot wrap before it takes the minimum.
constexpr std::uint64_t kCap = std::uint64_t{1} << 62;
constexpr std::uint64_t kEntryOverhead = 32;  // what the loader's key list spends on a key besides its bytes
// A map's own entries are numbered from here and merged ones from merged_seq, far below. Sorting
// by number puts merged entries first, and with the later entry winning, the map's own keys
// prevail.
constexpr std::uint64_t kOwnBand = std::uint64_t{1} << 62;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) { return std::min(kCap, a + b); }
std::uint64_t sat_mul(std::uint64_t a, std::uint64_t b) {
    if (a == 0 || b == 0) return 0;
    // Dividing instead of multiplying finds the overflow before it happens; the zero test above
    // also keeps b from dividing by zero.
    return a > kCap / b ? kCap : a * b;
}

std::string_view text_of(const Node& n) { return {n.s, n.size}; }

std::size_t key_segments(const Node& k) {
    if (k.kind == Kind::String) return segments(text_of(k));
    // A float key counts by its text: 1.5 contains a dot and so takes two levels.
    if (k.kind == Kind::Float) return segments(key_text(k));
    return 1;
}

// Orders scalar keys by kind, then value, so that equal keys of a mapping
// meet; not-a-number equals itself here.
bool key_less(const Node& a, const Node& b) {
    if (a.kind != b.kind) return a.kind < b.kind;
    switch (a.kind) {
        case Kind::Bool: return a.b < b.b;
        case Kind::Int: return a.i < b.i;
        case Kind::Uint: return a.u < b.u;
        case Kind::Float:
            // Not-a-number sorts before the other floats, and two of them are equal. Plain < would
            // make it equal to every number and break the ordering that the sort requires.
            if (std::isnan(a.f) || std::isnan(b.f)) return std::isnan(a.f) && !std::isnan(b.f);
            return a.f < b.f;
        case Kind::String:
        case Kind::DateTime: return text_of(a) < text_of(b);
        default: return false;
    }
}

bool key_equal(const Node& a, const Node& b) { return !key_less(a, b) && !key_less(b, a); }

// Shortest round-trip digits written out in full: 1e+23 is 1 and 23 zeros.
std::string plain_decimal(double f) {
    if (std::isnan(f)) return "NaN";
    if (std::isinf(f)) return f > 0 ? "+Inf" : "-Inf";
    char buf[64];
    // The shortest round-trip form of a double is far shorter than the buffer, so the result needs
    // no check.
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
    std::size_t e = sci.find('e');
    int exponent = 0;
    // from_chars does not accept a leading '+', so it is skipped; a '-' is left for it to read.
    std::from_chars(sci.data() + e + (sci[e + 1] == '+' ? 2 : 1), sci.data() + sci.size(), exponent);
    std::string out;
    std::string_view mantissa = sci.substr(0, e);
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    // The point stands after digit number exponent + 1.
    long point = exponent + 1;
    // 0.00015 arrives as 1.5e-04: the digits are "15" and point is -3, so three zeros go between
    // "0." and the digits.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // 1234.5 arrives as 1.2345e+03: the digits are "12345" and point is 4, which gives "1234",
        // the dot and "5".
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::size_t expansion_bound(std::size_t file_size) {
    constexpr std::size_t floor = std::size_t{1} << 20;
    // The test comes first so that the product cannot overflow. A file of 1000 bytes would give
    // 64000 and is raised to the floor of 1048576; a file of 1 MiB gets 64 MiB.
    return file_size > (SIZE_MAX / 64) ? SIZE_MAX : std::max(floor, 64 * file_size);
}

// Used when a typed key has to become text, as in a lower-cased map. Floats are written without an
// exponent, and a null key becomes empty text.
std::string key_text(const Node& key) {
    switch (key.kind) {
        case Kind::String:
        case Kind::DateTime: return std::string(text_of(key));
        case Kind::Bool: return key.b ? "true" : "false";
        case Kind::Int: return std::to_string(key.i);
        case Kind::Uint: return std::to_string(key.u);
        case Kind::Float: return plain_decimal(key.f);
        default: return "";  // null
    }
}

Builder::Builder(BuildOptions options) : options_(std::move(options)) {}

Builder::~Builder() = default;

// The first error stays: later calls return it again, and finish reports it even if a reader
// ignored the status.
sys::Status Builder::fail(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    return sys::Error{error_};
}

// The copy is not null-terminated, so its size must travel with it. It lives in a block owned by
// the tree; the blocks do not move when the list of them grows, so pointers handed out earlier
// stay valid.
const char* Builder::copy(std::string_view s) {
    if (s.empty()) return "";
    // A text over 16 KiB gets a block of its own, and the current chunk stays in use for the short
    // ones.
    if (s.size() > kChunk / 4) {
        auto& block = tree_.storage_.emplace_back(new char[s.size()]);
        std::memcpy(block.get(), s.data(), s.size());
        return block.get();
    }
    // What is left of the old chunk is given up, which is less than the text now being stored.
    if (chunk_left_ < s.size()) {
        chunk_ = tree_.storage_.emplace_back(new char[kChunk]).get();
        chunk_left_ = kChunk;
    }
    char* at = chunk_;
    std::memcpy(at, s.data(), s.size());
    chunk_ += s.size();
    chunk_left_ -= s.size();
    return at;
}

Node Builder::make_text(Kind kind, std::string_view s) {
    Node n;
    n.kind = kind;
    // The size field has 32 bits; key and value refuse longer text before they come here.
    n.size = static_cast<std::uint32_t>(s.size());
    n.s = copy(s);
    return n;
}

bool Builder::keeps(std::string_view top_key) const {
    if (!options_.keep) return true;
    // Only the part before the first dot is tested, in lower case if keys are lowered:
    // "OAuth.Client" is then looked up as "oauth".
    std::string lowered = options_.lower_keys ? text::to_lower(top_key) : std::string(top_key);
    return options_.keep(std::string_view(lowered).substr(0, lowered.find('.')));
}

std::size_t segments(std::string_view key) {
    // "a.b.c" has three parts and an empty key has one. A dotted key thus uses as many nesting
    // levels as the same path written as nested maps.
    return static_cast<std::size_t>(std::count(key.begin(), key.end(), '.')) + 1;
}

sys::Status check_depth(std::size_t depth) {
    if (depth > kMaxDepth) return sys::Error{"nesting deeper than " + std::to_string(kMaxDepth) + " levels"};
    return {};
}


std::size_t Builder::next_depth() const {
    // The root has depth 0. In a map the depth was set by key, which must therefore come before
    // the value; a list item is one level below its list.
    if (frames_.empty()) return 0;
    const Frame& f = frames_.back();
    return f.is_map ? f.value_depth : f.depth + 1;
}

bool Builder::next_stored(bool anchored) const {
    // An anchored value is stored even below a dropped key, because shared or merge_shared may
    // place it elsewhere later.
    if (frames_.empty() || anchored) return true;
    const Frame& f = frames_.back();
    return f.stored && !(f.is_map && f.drop_value);
}

// Opens a frame that end will close. A Value frame becomes a container of its own, while the merge
// roles collect entries for the map around them.
sys::Status Builder::begin(bool is_map, bool anchored, Role role) {
    Frame f;
    f.is_map = is_map;
    f.role = role;
    // Entries of all open frames share pending_ as a stack. This marks where the new frame's
    // entries begin, and end cuts the stack back to it.
    f.start = pending_.size();
    if (role == Role::Value) {
        if (!frames_.empty() && frames_.back().is_map && !frames_.back().have_key) return fail("a value without a key");
        f.depth = next_depth();
        if (auto st = check_depth(f.depth); !st) return fail(st.error().message);
        f.stored = next_stored(anchored);
        f.anchored = anchored;
        f.top = frames_.empty() && is_map;
        // Lower-casing passes from map to map, but not through lists or into anchored containers.
        // Anchored maps keep their spelling for later merges and are lowered when they are placed.
        if (frames_.empty())
            f.lower = options_.lower_keys;
        else
            f.lower = !anchored && frames_.back().is_map && frames_.back().lower;
    } else {
        if (frames_.empty()) return fail("a merge outside a mapping");
        const Frame& p = frames_.back();
        // The maps of a stored merge list are nodes of their own, to be
        // placed in that list.
        if (p.role == Role::MergeList && p.anchored) anchored = true;
        // A merge source has the depth of the map it feeds, since its entries land in that map and
        // not below it.
        f.depth = p.depth;
        f.stored = p.stored || anchored;
        f.anchored = anchored;
        f.lower = p.lower && !anchored;
        // Marks entries that will end up in the root map, so that key treats them as top-level
        // keys.
        f.into_root = !anchored && (p.top || p.into_root);
    }
    frames_.push_back(std::move(f));
    return {};
}

sys::Status Builder::begin_map(bool anchored) { return begin(true, anchored, Role::Value); }
sys::Status Builder::begin_list(bool anchored) { return begin(false, anchored, Role::Value); }
sys::Status Builder::begin_merge_map(bool anchored) { return begin(true, anchored, Role::MergeMap); }
sys::Status Builder::begin_merge_list(bool anchored) { return begin(false, anchored, Role::MergeList); }

// k is the parsed key and written is its spelling in the source. It must be followed by one value,
// which place files under it.
sys::Status Builder::key(const Scalar& k, std::string_view written) {
    if (frames_.empty() || !frames_.back().is_map || frames_.back().have_key) return fail("a key outside a mapping");
    if (k.text.size() > UINT32_MAX) return fail("key too long");
    Frame& f = frames_.back();
    Node n;
    n.kind = k.kind;
    n.b = k.b;
    if (k.kind == Kind::Int) n.i = k.i;
    if (k.kind == Kind::Uint) n.u = k.u;
    if (k.kind == Kind::Float) n.f = k.f;
    std::string_view text = k.text;
    bool as_text = k.kind == Kind::String || k.kind == Kind::DateTime;
    // Typed keys bound for the root become text at once in their written spelling, the same form
    // that splice gives to entries from stored maps.
    if (f.into_root && !as_text) {
        n.kind = Kind::String;
        text = written;
        as_text = true;
    }
    // In the root map the key "a.b" puts its value at depth 2, as two nested maps would.
    f.value_depth = f.depth + (as_text ? segments(text) : key_segments(n));
    if (auto st = check_depth(f.value_depth); !st) return fail(st.error().message);
    // Only top-level keys are tested. Everything below a dropped one is left out with it, except
    // for anchored parts.
    f.drop_value = (f.top || f.into_root) && !keeps(text);
    f.have_key = true;
    // The depth check above has already run for a dropped key too; only the copying is skipped.
    if (f.stored && !f.drop_value) {
        if (as_text) n = make_text(n.kind, text);
        f.key = n;
        // The spelling is kept for typed keys alone, because splice needs it if this map is later
        // merged into the root.
        f.written = !as_text && !written.empty() ? std::string_view(copy(written), written.size()) : std::string_view();
    }
    return {};
}

// Files a finished value under the frame's current key or as its next item. The height grows even
// when the value is dropped, so that later depth checks on a shared container count its full
// extent.
sys::Status Builder::place(const Node& v, std::uint32_t height, const Stats& stats, bool raw) {
    Frame& f = frames_.back();
    // The distance counts the key's parts: a value of height 1 below the key "a.b" makes the map's
    // height at least 2 + 1 = 3.
    std::size_t rel = f.is_map ? f.value_depth - f.depth : 1;
    f.height = std::max<std::uint32_t>(f.height, static_cast<std::uint32_t>(rel + height));
    if (f.stored && !(f.is_map && f.drop_value)) {
        Pending p;
        p.value = v;
        p.stats = stats;
        // A raw map still has its keys in their original case; build passes it to lowered when the
        // map around it is lower-cased.
        p.raw = raw;
        if (f.is_map) {
            p.key = f.key;
            p.written = f.written;
        }
        p.seq = kOwnBand + f.own_seq++;
        pending_.push_back(p);
    }
    // Cleared for dropped values as well; otherwise the next key would be refused.
    f.have_key = false;
    f.drop_value = false;
    return {};
}

Stored Builder::store(const Scalar& v) {
    Node n;
    switch (v.kind) {
        case Kind::String:
        case Kind::DateTime:
            n = make_text(v.kind, v.text);
            n.date = v.date;
            break;
        case Kind::Bool: n.kind = v.kind; n.b = v.b; break;
        case Kind::Int: n.kind = v.kind; n.i = v.i; break;
        case Kind::Uint: n.kind = v.kind; n.u = v.u; break;
        case Kind::Float: n.kind = v.kind; n.f = v.f; break;
        default: break;
    }
    return {n, 0, true};
}

sys::Status Builder::value(const Scalar& v, bool anchored) {
    if (!frames_.empty() && frames_.back().is_map && !frames_.back().have_key) return fail("a value without a key");
    if (auto st = check_depth(next_depth()); !st) return fail(st.error().message);
    if (v.text.size() > UINT32_MAX) return fail("text too long");
    const bool stored = next_stored(anchored);
    Node n;
    // Text is copied only if the value is kept. last_ records through its flag whether there is a
    // stored node behind it.
    if (stored) n = store(v).node;
    last_ = {n, 0, stored};
    if (frames_.empty()) {
        tree_.root_ = n;
        has_root_ = true;
        return {};
    }
    return place(n, 0, {}, false);
}

// Places a container that is already in the tree once more, by its header alone; its entries are
// not copied.
sys::Status Builder::shared(const Stored& s) {
    if (!frames_.empty() && frames_.back().is_map && !frames_.back().have_key) return fail("a value without a key");
    // The stored height is added because the same container may now stand deeper than where it was
    // first read.
    if (auto st = check_depth(next_depth() + s.height); !st) return fail(st.error().message);
    last_ = s;
    if (frames_.empty()) {
        tree_.root_ = s.node;
        has_root_ = true;
        return {};
    }
    // A shared map was stored with its keys as they were, so it is marked raw.
    return place(s.node, s.height, {}, s.node.is_map());
}

void Builder::add_stored_entries(const Stored& s, std::vector<Pending>& out, bool reverse_lists) {
    const Node& n = s.node;
    if (n.kind == Kind::List) {
        // A sequence of mappings: of these, the first wins, so it applies last.
        std::vector<Node> items(tree_.nodes_.begin() + n.first, tree_.nodes_.begin() + n.first + n.size);
        if (reverse_lists) std::reverse(items.begin(), items.end());
        for (const Node& item : items) add_stored_entries({item, 0, true}, out, false);
        return;
    }
    if (!n.is_map()) return;
    for (std::uint32_t i = 0; i < n.size; ++i) {
        Pending p;
        // A map's size counts pairs, and key and value alternate: with first 10, entry 2 has its
        // key at 14 and its value at 15.
        p.key = tree_.nodes_[n.first + 2 * i];
        p.value = tree_.nodes_[n.first + 2 * i + 1];
        p.raw = true;
        // The written spelling is looked up by the position of the key node, which is how build
        // filed it.
        if (auto it = written_.find(n.first + 2 * i); it != written_.end()) p.written = it->second;
        out.push_back(p);
    }
}

// Appends merged entries, in the order in which they apply, to a map that is
// being built: they lose against the map's own keys, and later merges win.
void Builder::splice(Frame& into, std::vector<Pending>& entries) {
    const bool to_root = into.top || into.into_root;
    for (Pending& p : entries) {
        if (to_root && p.key.kind != Kind::String) p.key = make_text(Kind::String, p.written);
        // Tested here because a stored map was read without the root's filter and may hold
        // top-level keys that are not wanted.
        if (to_root && !keeps(text_of(p.key))) continue;
        // The numbers go on rising over several merges into one map, so a later merge overrides an
        // earlier one.
        p.seq = into.merged_seq++;
        pending_.push_back(p);
    }
}

sys::Status Builder::merge_shared(const Stored& s) {
    if (frames_.empty()) return fail("a merge outside a mapping");
    Frame& f = frames_.back();
    if (auto st = check_depth(f.depth + s.height); !st) return fail(st.error().message);
    f.height = std::max(f.height, s.height);
    if (!f.stored) return {};
    // Inside a merge list the source is only noted. Its entries are expanded in end, once the
    // whole list is known and can be applied backwards.
    if (f.role == Role::MergeList) {
        f.sources.push_back({0, 0, s});
        return {};
    }
    std::vector<Pending> entries;
    add_stored_entries(s, entries, true);
    splice(f, entries);
    return {};
}

sys::Status Builder::end() {
    if (frames_.empty()) return fail("an end without a start");
    Frame f = std::move(frames_.back());
    // With the frame taken off first, frames_.back() in the cases below is the enclosing frame.
    frames_.pop_back();
    if (f.is_map && f.have_key) return fail("a key without a value");
    auto by_seq = [](const Pending& a, const Pending& b) { return a.seq < b.seq; };
    switch (f.role) {
        case Role::Value: {
            Node header;
            Stats stats;
            if (f.stored) {
                std::vector<Pending> entries(pending_.begin() + static_cast<std::ptrdiff_t>(f.start), pending_.end());
                // The stack is cut before place runs, so the finished container takes the spot
                // where its own entries began.
                pending_.resize(f.start);
                header = build(entries, f.is_map, f.lower, stats);
            }
            last_ = {header, f.height, f.stored};
            if (frames_.empty()) {
                tree_.root_ = header;
                root_stats_ = stats;
                has_root_ = true;
                return {};
            }
            return place(header, f.height, stats, f.anchored && header.is_map());
        }
        case Role::MergeMap: {
            Frame& p = frames_.back();
            p.height = std::max(p.height, f.height);
            if (f.anchored) {
                // Stored as a node of its own, then merged from there.
                std::vector<Pending> own(pending_.begin() + static_cast<std::ptrdiff_t>(f.start), pending_.end());
                pending_.resize(f.start);
                Stats unused;
                // Built without lower-casing, so the stored node can serve other merges in its
                // original spelling.
                last_ = {build(own, true, false, unused), f.height, true};
                return merge_shared(last_);
            }
            if (!f.stored) return {};
            auto first = pending_.begin() + static_cast<std::ptrdiff_t>(f.start);
            // Puts entries merged into this source ahead of its own, so that its own keys still
            // win after splice renumbers them.
            std::stable_sort(first, pending_.end(), by_seq);
            if (p.role == Role::MergeList) {
                // The entries stay on the stack, and the source notes their range by position,
                // which stays valid when pending_ grows.
                p.sources.push_back({f.start, pending_.size(), {}});
                return {};
            }
            std::vector<Pending> entries(first, pending_.end());
            pending_.resize(f.start);
            splice(p, entries);
            return {};
        }
        case Role::MergeList: {
            Frame& p = frames_.back();
            p.height = std::max(p.height, f.height);
            if (f.anchored) {
                // Every merged map was stored; the list of them is stored too.
                std::vector<Pending> items(f.sources.size());
                // An anchored merge list makes begin store each map in it, so every source here
                // has a node.
                for (std::size_t i = 0; i < items.size(); ++i) items[i].value = f.sources[i].stored.node;
                Stats unused;
                // Merge maps share the depth of their list, but as items of a stored list they
                // stand one level lower, hence the 1.
                last_ = {build(items, false, false, unused), f.height + 1, true};
            }
            if (!f.stored) return {};
            std::vector<Pending> entries;
            // Goes backwards because the first source should win: for A, B the entries of B come
            // first, and those of A get the higher numbers in splice.
            for (auto it = f.sources.rbegin(); it != f.sources.rend(); ++it) {
                if (it->stored.valid)
                    add_stored_entries(it->stored, entries, false);
                else
                    entries.insert(entries.end(), pending_.begin() + static_cast<std::ptrdiff_t>(it->begin),
                                   pending_.begin() + static_cast<std::ptrdiff_t>(it->end));
            }
            // The stack can be cut only now, as the ranges above still pointed into it.
            pending_.resize(f.start);
            splice(p, entries);
            return {};
        }
    }
    return {};
}

Node Builder::lowered(const Node& raw, Stats& stats) {
    // Each stored map is lower-cased once, however often it is placed; runs
    // of entries never share their start unless empty.
    if (raw.size == 0) {
        Node empty;
        empty.kind = Kind::Map;
        empty.first = static_cast<std::uint32_t>(tree_.nodes_.size());
        return empty;
    }
    if (auto found = lowered_.find(raw.first); found != lowered_.end()) {
        stats = found->second.stats;
        return found->second.node;
    }
    std::vector<Pending> entries;
    add_stored_entries({raw, 0, true}, entries, false);
    // Entries read back from the tree get their position as number, which build needs to order
    // equal keys.
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].seq = i;
    // build calls lowered again for raw maps inside this one, so a whole stored subtree is
    // converted step by step.
    Node n = build(entries, true, true, stats);
    lowered_[raw.first] = {n, stats};
    return n;
}

// Lays out one container as a run of neighbouring nodes and returns its header. Nested containers
// are already in the tree, so the entries carry finished headers. stats is filled only when keys
// are lowered.
Node Builder::build(std::vector<Pending>& entries, bool is_map, bool lower, Stats& stats) {
    Node header;
    if (!is_map) {
        header.kind = Kind::List;
        header.first = static_cast<std::uint32_t>(tree_.nodes_.size());
        header.size = static_cast<std::uint32_t>(entries.size());
        for (const Pending& p : entries) tree_.nodes_.push_back(p.value);
        return header;
    }
    if (lower)
        for (Pending& p : entries)
            if (p.raw && p.value.is_map()) p.value = lowered(p.value, p.stats);

    // A single key that is not text makes the whole map take this path.
    const bool keyed = std::any_of(entries.begin(), entries.end(),
                                   [](const Pending& p) { return p.key.kind != Kind::String; });
    if (keyed) {
        // Equal keys: the first one's place, the last one's value.
        std::vector<std::size_t> order(entries.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            if (key_less(entries[a].key, entries[b].key)) return true;
            if (key_less(entries[b].key, entries[a].key)) return false;
            return entries[a].seq < entries[b].seq;
        });
        std::vector<Pending> merged;
        for (std::size_t i = 0; i < order.size();) {
            std::size_t j = i;
            while (j + 1 < order.size() && key_equal(entries[order[i]].key, entries[order[j + 1]].key)) ++j;
            // The entries 1: a, 2: b, 1: c become 1: c, 2: b, because the value comes from the
            // last equal key and the position from the first.
            Pending p = entries[order[j]];
            p.seq = entries[order[i]].seq;
            p.key = entries[order[i]].key;
            p.written = entries[order[i]].written;
            merged.push_back(p);
            i = j + 1;
        }
        std::stable_sort(merged.begin(), merged.end(), [](const Pending& a, const Pending& b) { return a.seq < b.seq; });
        entries = std::move(merged);
        if (!lower) {
            header.kind = Kind::KeyedMap;
            header.first = static_cast<std::uint32_t>(tree_.nodes_.size());
            header.size = static_cast<std::uint32_t>(entries.size());
            for (const Pending& p : entries) {
                // Filed under the position that the key node is about to take, so it must come
                // before the push.
                if (!p.written.empty()) written_[static_cast<std::uint32_t>(tree_.nodes_.size())] = p.written;
                tree_.nodes_.push_back(p.key);
                tree_.nodes_.push_back(p.value);
            }
            return header;
        }
        // Once typed keys are text, the number 1 and the text "1" are the same key. The new
        // numbers follow the merged order, so the later of the two wins below.
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].key.kind != Kind::String)
                entries[i].key = make_text(Kind::String, key_text(entries[i].key));
            entries[i].seq = i;
        }
    }
    // Of equal keys the later wins.
    std::stable_sort(entries.begin(), entries.end(), [](const Pending& a, const Pending& b) {
        std::string_view x = text_of(a.key), y = text_of(b.key);
        return x != y ? x < y : a.seq < b.seq;
    });
    std::vector<Pending> unique;
    unique.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (i + 1 == entries.size() || text_of(entries[i].key) != text_of(entries[i + 1].key))
            unique.push_back(entries[i]);

    if (lower) {
        // Keys that differ only in letter case collapse: one that had to
        // change wins over one already in lower case, and of several that
        // changed, the last in byte order.
        struct Lowering {
            std::string lowered;
            std::size_t index;
            bool changed;
        };
        std::vector<Lowering> keys;
        keys.reserve(unique.size());
        for (std::size_t i = 0; i < unique.size(); ++i) {
            std::string l = text::to_lower(text_of(unique[i].key));
            bool changed = l != text_of(unique[i].key);
            keys.push_back({std::move(l), i, changed});
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const Lowering& a, const Lowering& b) { return a.lowered < b.lowered; });
        std::vector<Pending> out;
        out.reserve(unique.size());
        for (std::size_t i = 0; i < keys.size();) {
            std::size_t j = i, winner = i;
            bool any_changed = keys[i].changed;
            while (j + 1 < keys.size() && keys[j + 1].lowered == keys[i].lowered) {
                ++j;
                any_changed = any_changed || keys[j].changed;
            }
            // For "NAME", "Name" and "name", in byte order, the first two had to change, so the
            // last of those, "Name", gives the value.
            for (std::size_t k = i; k <= j; ++k)
                if (keys[k].changed == any_changed) winner = k;
            Pending p = unique[keys[winner].index];
            if (keys[winner].changed) p.key = make_text(Kind::String, keys[winner].lowered);
            out.push_back(p);
            i = j + 1;
        }
        unique = std::move(out);
        // Adds up what the dotted paths to all leaves would take, without building them, so that
        // finish can refuse a tree whose shared maps multiply.
        for (const Pending& p : unique) {
            const std::uint64_t k = p.key.size;
            if (p.value.kind == Kind::Map) {
                // An empty map has no leaves below it and adds nothing.
                if (p.value.size == 0) continue;
                stats.leaves = sat_add(stats.leaves, p.stats.leaves);
                // The key and its dot stand in front of each path below it: the key "ab" over 3
                // leaves adds 3 * 3 = 9 bytes to what the map already counted.
                stats.bytes = sat_add(stats.bytes, sat_add(sat_mul(1 + k, p.stats.leaves), p.stats.bytes));
            } else {
                stats.leaves = sat_add(stats.leaves, 1);
                // The leaf key "port" counts 1 + 4 + 32 = 37 bytes.
                stats.bytes = sat_add(stats.bytes, 1 + k + kEntryOverhead);
            }
        }
    }
    header.kind = Kind::Map;
    // Read only now, because lowering nested maps above may have added nodes; the run must start
    // where the next push lands.
    header.first = static_cast<std::uint32_t>(tree_.nodes_.size());
    header.size = static_cast<std::uint32_t>(unique.size());
    for (const Pending& p : unique) {
        tree_.nodes_.push_back(p.key);
        tree_.nodes_.push_back(p.value);
    }
    return header;
}

sys::Result<Tree> Builder::finish() {
    // Reports a kept error before looking at the frames, since a failed read usually leaves some
    // of them open.
    if (!error_.empty()) return sys::Error{error_};
    if (!frames_.empty()) return sys::Error{"unclosed containers"};
    // Each path was counted with one separator too many: "a.b" as 4 bytes besides the overhead,
    // not 3. One byte a leaf is therefore taken off, and the minimum keeps the unsigned result
    // from wrapping.
    if (options_.lower_keys && tree_.root_.kind == Kind::Map &&
        root_stats_.bytes - std::min(root_stats_.bytes, root_stats_.leaves) > kMaxKeyPathBytes)
        return sys::Error{"too many keys"};
    // The text blocks move out together with the nodes that point into them, so the builder is
    // spent after this.
    return std::move(tree_);
}

}  // namespace configloader::formats
