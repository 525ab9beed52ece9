// The one builder that every format reader feeds. A reader pushes events
// (map start, key, scalar, list start, end) as it reads; the builder checks
// the bounds as it goes, lower-cases keys when asked, keeps only the parts
// of the file that its caller can see, and lays out the compact tree.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "configloader/formats/tree.hpp"
#include "sys/sys.hpp"

namespace configloader::formats {

// Bounds on what a file may build, so that a hostile one fails cleanly:
// levels of maps, lists and key segments (a dotted key "a.b" is two levels,
// as the settings nest by segments), and the bytes of all the key paths of
// the lower-cased tree written out in full.
constexpr std::size_t kMaxDepth = 1000;
constexpr std::uint64_t kMaxKeyPathBytes = std::uint64_t{64} << 20;

// Success for a value depth levels down, the error of the bound beyond it.
sys::Status check_depth(std::size_t depth);
// The levels a dotted key spans: its parts.
std::size_t segments(std::string_view key);

// What the expansions of one file (.properties, dotenv, INI) may build, all
// values together: references that double at each step would otherwise grow
// without end.
std::size_t expansion_bound(std::size_t file_size);

struct BuildOptions {
    // Keys reached through maps alone are lower-cased, and mappings with keys
    // that are not text become text maps, as the loader keeps them.
    bool lower_keys = false;
    // Top-level keys to keep, asked with the first segment of the (lower-
    // cased) key; the rest of the file is read and checked, not kept. Empty:
    // keep everything.
    std::function<bool(std::string_view)> keep;
};

// A scalar as a reader hands it over.
struct Scalar {
    Node::Kind kind = Node::Kind::Null;
    DateTimeKind date = DateTimeKind::OffsetDateTime;
    bool b = false;
    std::int64_t i = 0;
    std::uint64_t u = 0;
    double f = 0;
    std::string_view text;      // String, DateTime

    static Scalar null() { return {}; }
    static Scalar boolean(bool v) { Scalar s; s.kind = Node::Kind::Bool; s.b = v; return s; }
    static Scalar integer(std::int64_t v) { Scalar s; s.kind = Node::Kind::Int; s.i = v; return s; }
    static Scalar uinteger(std::uint64_t v) { Scalar s; s.kind = Node::Kind::Uint; s.u = v; return s; }
    static Scalar floating(double v) { Scalar s; s.kind = Node::Kind::Float; s.f = v; return s; }
    static Scalar string(std::string_view v) { Scalar s; s.kind = Node::Kind::String; s.text = v; return s; }
    static Scalar datetime(DateTimeKind k, std::string_view v) {
        Scalar s; s.kind = Node::Kind::DateTime; s.date = k; s.text = v; return s;
    }
};

// A node the builder stored for later use (a YAML anchor's node), and how
// many levels it reaches below itself.
struct Stored {
    Node node;
    std::uint32_t height = 0;
    bool valid = false;
};

// A map key as text: true/false, decimal digits, the shortest plain decimal
// form of a float (no exponent), "" for null.
std::string key_text(const Node& key);

class Builder {
public:
    explicit Builder(BuildOptions options = {});
    ~Builder();
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    // `anchored`: store the node even where the caller keeps nothing, so that
    // it can be placed again (last() tells it).
    sys::Status begin_map(bool anchored = false);
    sys::Status begin_list(bool anchored = false);
    sys::Status end();

    sys::Status key(std::string_view text) { return key(Scalar::string(text)); }
    // `written`: the key as the file wrote it, for a key that is not text;
    // a mapping merged into the top level takes its keys that way.
    sys::Status key(const Scalar& k, std::string_view written = {});
    sys::Status value(const Scalar& v, bool anchored = false);

    // Stores a scalar for later use without placing it (a YAML key's anchor).
    Stored store(const Scalar& v);
    // A stored node as the next value, shared rather than copied.
    sys::Status shared(const Stored& s);

    // YAML merge keys: the next value's entries join the enclosing map, the
    // map's own keys winning, and of several merged maps the first.
    // `anchored`: the merged map, or the list of merged maps, is also stored,
    // as last() tells.
    sys::Status begin_merge_map(bool anchored = false);
    sys::Status begin_merge_list(bool anchored = false);
    sys::Status merge_shared(const Stored& s);

    Stored last() const { return last_; }
    // A stored node, to look into while building.
    Tree::Value peek(const Node& n) const { return {&tree_, &n}; }
    // Whether the next value is kept; a reader may spare the work of
    // reading what is not.
    bool stores_next(bool anchored = false) const { return next_stored(anchored); }
    bool has_root() const { return has_root_; }
    // Whether a top-level key is kept (see BuildOptions::keep).
    bool keeps(std::string_view top_key) const;

    sys::Result<Tree> finish();

private:
    struct Stats {
        std::uint64_t leaves = 0;  // key paths that end in this map
        std::uint64_t bytes = 0;   // their bytes below the map, each with a "."
    };
    struct Pending {
        Node key;
        Node value;
        std::uint64_t seq = 0;
        Stats stats;
        bool raw = false;           // a stored node that is not lower-cased yet
        std::string_view written;   // for keys that are not text
    };
    struct Source {  // one mapping merged by a merge list
        std::size_t begin = 0, end = 0;
        Stored stored;
    };
    enum class Role : std::uint8_t { Value, MergeMap, MergeList };
    struct Frame {
        bool is_map = false;
        bool stored = false;
        bool lower = false;
        bool anchored = false;
        bool into_root = false;
        bool top = false;            // the top-level map
        Role role = Role::Value;
        bool have_key = false;
        bool drop_value = false;     // the current key's value is not kept
        std::size_t depth = 0;
        std::size_t value_depth = 0;  // of the current key's value
        std::size_t start = 0;        // first pending entry
        std::uint32_t height = 0;
        std::uint64_t own_seq = 0;
        std::uint64_t merged_seq = 0;
        Node key;
        std::string_view written;
        std::vector<Source> sources;
    };

    sys::Status begin(bool is_map, bool anchored, Role role);
    sys::Status place(const Node& v, std::uint32_t height, const Stats& stats, bool raw);
    sys::Status child_depth(std::size_t& depth, std::size_t& value_key_segments) const;
    std::size_t next_depth() const;
    bool next_stored(bool anchored) const;
    const char* copy(std::string_view s);
    Node make_text(Node::Kind kind, std::string_view s);
    Node build(std::vector<Pending>& entries, bool is_map, bool lower, Stats& stats);
    Node lowered(const Node& raw, Stats& stats);
    void splice(Frame& into, std::vector<Pending>& entries);
    void add_stored_entries(const Stored& s, std::vector<Pending>& out, bool reverse_lists);
    sys::Status fail(std::string why);

    BuildOptions options_;
    Tree tree_;
    std::vector<Frame> frames_;
    std::vector<Pending> pending_;
    std::unordered_map<std::uint32_t, std::string_view> written_;  // key node index -> as written
    struct Lowered {
        Node node;
        Stats stats;
    };
    std::unordered_map<std::uint32_t, Lowered> lowered_;  // by the raw run's first index
    char* chunk_ = nullptr;
    std::size_t chunk_left_ = 0;
    Stored last_;
    bool has_root_ = false;
    Stats root_stats_;
    std::string error_;
};

}  // namespace configloader::formats
