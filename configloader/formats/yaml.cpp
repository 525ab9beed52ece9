// The YAML 1.1 reader. libyaml turns the bytes into events; the first
// document's events are composed here into a graph of nodes (anchors shared,
// aliases pointing at them), which is then decoded into a Tree with the YAML
// 1.1 types and merge keys.
#include <yaml.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "configloader/formats/formats.hpp"
#include "configloader/formats/yaml_scalar.hpp"

namespace configloader::formats {
namespace {

// Deeper nesting fails. It bounds the decoder's recursion, and that of
// everything that walks the tree afterwards, its destructor included.
constexpr std::size_t kMaxDepth = 1000;

struct Node {
    enum class Kind : unsigned char { Scalar, Sequence, Mapping, Alias };
    Kind kind = Kind::Scalar;
    bool plain = false;     // a plain scalar, which resolves by its form
    bool complete = false;  // an alias may refer to it only once it is
    std::string value;      // Scalar
    std::size_t tag = 0;    // index into Graph::tags
    // Sequence: items; Mapping: key, value, key, ... as a range of
    // Graph::children. Alias: `first` is the anchored node.
    std::size_t first = 0;
    std::size_t count = 0;
    std::size_t line = 0;
};

struct Graph {
    std::vector<Node> nodes;
    std::vector<std::size_t> children;
    std::vector<std::string> tags{""};  // full tags; "!" is the non-specific one
    std::optional<std::size_t> root;    // none: the stream holds no document
};

sys::Error error_at(std::size_t line, const std::string& what) {
    return {"yaml: line " + std::to_string(line + 1) + ": " + what};
}

std::string text_of(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// libyaml checks the encoding of every byte it is handed as soon as it has
// it, so the bytes go in one at a time: whatever follows the first document
// is then never looked at.
constexpr std::size_t kChunk = 1;

struct Input {
    std::string_view bytes;
    std::size_t pos = 0;
};

int read_input(void* data, unsigned char* buffer, std::size_t size, std::size_t* size_read) {
    auto* in = static_cast<Input*>(data);
    std::size_t n = std::min<std::size_t>({size, in->bytes.size() - in->pos, kChunk});
    std::copy_n(in->bytes.data() + in->pos, n, buffer);
    in->pos += n;
    *size_read = n;
    return 1;
}

class EventParser {
public:
    explicit EventParser(Input& in) : ready_(yaml_parser_initialize(&parser_) != 0) {
        if (ready_) yaml_parser_set_input(&parser_, read_input, &in);
    }
    ~EventParser() {
        if (ready_) yaml_parser_delete(&parser_);
    }
    EventParser(const EventParser&) = delete;
    EventParser& operator=(const EventParser&) = delete;

    bool ready() const { return ready_; }
    bool next(yaml_event_t& event) { return yaml_parser_parse(&parser_, &event) != 0; }
    sys::Error error() const {
        std::string what = parser_.problem ? parser_.problem : "cannot parse";
        if (parser_.context) what = std::string(parser_.context) + ": " + what;
        return error_at(parser_.problem_mark.line, what);
    }

private:
    yaml_parser_t parser_{};
    bool ready_;
};

struct Event {
    yaml_event_t e{};
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { yaml_event_delete(&e); }
};

// Composes the first document of the stream and stops there, so that later
// documents are never parsed.
class Composer {
public:
    sys::Result<Graph> first_document(std::string_view bytes) {
        Input in{bytes};
        EventParser parser(in);
        if (!parser.ready()) return sys::Error{"yaml: cannot start the parser"};
        for (;;) {
            Event ev;
            if (!parser.next(ev.e)) return parser.error();
            sys::Status step;
            switch (ev.e.type) {
                case YAML_STREAM_END_EVENT:
                case YAML_DOCUMENT_END_EVENT:
                    return std::move(graph_);
                case YAML_SCALAR_EVENT: scalar(ev.e); break;
                case YAML_SEQUENCE_START_EVENT:
                case YAML_MAPPING_START_EVENT: step = collection_start(ev.e); break;
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT: collection_end(); break;
                case YAML_ALIAS_EVENT: step = alias(ev.e); break;
                default: break;
            }
            if (!step) return step.error();
        }
    }

private:
    void scalar(const yaml_event_t& e) {
        const auto& s = e.data.scalar;
        Node n;
        n.value.assign(reinterpret_cast<const char*>(s.value), s.length);
        n.tag = tag_index(s.tag);
        n.plain = s.style == YAML_PLAIN_SCALAR_STYLE;
        n.complete = true;
        add(std::move(n), e.start_mark.line, s.anchor);
    }

    sys::Status collection_start(const yaml_event_t& e) {
        if (open_.size() >= kMaxDepth) return error_at(e.start_mark.line, "nesting too deep");
        bool seq = e.type == YAML_SEQUENCE_START_EVENT;
        Node n;
        n.kind = seq ? Node::Kind::Sequence : Node::Kind::Mapping;
        n.tag = tag_index(seq ? e.data.sequence_start.tag : e.data.mapping_start.tag);
        std::size_t index =
            add(std::move(n), e.start_mark.line, seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor);
        open_.push_back({index, pending_.size()});
        return {};
    }

    void collection_end() {
        auto [index, start] = open_.back();
        open_.pop_back();
        Node& n = graph_.nodes[index];
        n.first = graph_.children.size();
        n.count = pending_.size() - start;
        graph_.children.insert(graph_.children.end(), pending_.begin() + static_cast<std::ptrdiff_t>(start),
                               pending_.end());
        pending_.resize(start);
        n.complete = true;
    }

    sys::Status alias(const yaml_event_t& e) {
        std::string name = text_of(e.data.alias.anchor);
        auto it = anchors_.find(name);
        if (it == anchors_.end()) return error_at(e.start_mark.line, "unknown anchor '" + name + "' referenced");
        if (!graph_.nodes[it->second].complete)
            return error_at(e.start_mark.line, "anchor '" + name + "' value contains itself");
        Node n;
        n.kind = Node::Kind::Alias;
        n.first = it->second;
        n.complete = true;
        add(std::move(n), e.start_mark.line, nullptr);
        return {};
    }

    std::size_t add(Node n, std::size_t line, const yaml_char_t* anchor) {
        std::size_t index = graph_.nodes.size();
        n.line = line;
        graph_.nodes.push_back(std::move(n));
        if (open_.empty())
            graph_.root = index;
        else
            pending_.push_back(index);
        if (anchor) anchors_[text_of(anchor)] = index;
        return index;
    }

    std::size_t tag_index(const yaml_char_t* tag) {
        if (!tag) return 0;
        auto [it, fresh] = tag_indexes_.try_emplace(text_of(tag), graph_.tags.size());
        if (fresh) graph_.tags.push_back(it->first);
        return it->second;
    }

    struct Open {
        std::size_t node;
        std::size_t start;  // its first child in pending_
    };

    Graph graph_;
    std::vector<Open> open_;            // collections not yet ended
    std::vector<std::size_t> pending_;  // children of the open collections
    std::unordered_map<std::string, std::size_t> anchors_;
    std::unordered_map<std::string, std::size_t> tag_indexes_;
};

// Orders scalar keys by value, so that equal keys of a mapping meet.
struct KeyLess {
    bool operator()(const Tree& a, const Tree& b) const {
        if (a.kind != b.kind) return a.kind < b.kind;
        switch (a.kind) {
            case Tree::Kind::Bool: return a.b < b.b;
            case Tree::Kind::Int: return a.i < b.i;
            case Tree::Kind::Uint: return a.u < b.u;
            case Tree::Kind::Float:
                if (std::isnan(a.f) || std::isnan(b.f)) return std::isnan(a.f) && !std::isnan(b.f);
                return a.f < b.f;
            case Tree::Kind::String: return a.s < b.s;
            default: return false;
        }
    }
};

// The share of decoded nodes that may come from expanding aliases, for a
// given number of decoded nodes.
double allowed_alias_share(long long decoded) {
    if (decoded <= 400'000) return 0.99;
    if (decoded >= 4'000'000) return 0.10;
    return 0.99 - 0.89 * static_cast<double>(decoded - 400'000) / 3'600'000.0;
}

// Whether a collection may carry its tag: any tag but a YAML type other than
// the given ones.
bool takes_tag(std::string_view tag, std::initializer_list<std::string_view> types) {
    std::string_view type = yaml::core_type(tag);
    return type.empty() || std::find(types.begin(), types.end(), type) != types.end();
}

bool is_merge_key(const Node& n, std::string_view tag) {
    return n.kind == Node::Kind::Scalar && n.value == "<<" &&
           ((n.plain && tag.empty()) || yaml::core_type(tag) == "merge");
}

class Decoder {
public:
    explicit Decoder(const Graph& graph) : graph_(graph) {}

    sys::Result<Tree> document() {
        Tree out = Tree::make_map();
        if (!graph_.root) return out;
        if (auto s = count(); !s) return s.error();
        const Node& root = node(*graph_.root);
        if (root.kind == Node::Kind::Scalar) {
            auto v = value(*graph_.root, 1);
            if (!v) return v.error();
            if (v->kind == Tree::Kind::Null) return out;
        }
        if (root.kind != Node::Kind::Mapping) return error_at(root.line, "the document is not a mapping");
        if (auto s = count(); !s) return s.error();
        if (!takes_tag(tag(root), {"map", "set"})) return error_at(root.line, "cannot decode " + tag(root));
        std::vector<Entry> entries;
        if (auto s = mapping_entries(*graph_.root, 1, entries); !s) return s.error();
        // Keys of the root mapping keep the text they were written with.
        for (Entry& e : entries) {
            std::string key;
            if (e.key.kind == Tree::Kind::Null)
                key.clear();
            else if (yaml::core_type(tag(*e.key_node)) == "binary")
                key = std::move(e.key.s);
            else
                key = e.key_node->value;
            out.map.insert_or_assign(std::move(key), std::move(e.value));
        }
        return out;
    }

private:
    struct Entry {
        const Node* key_node;  // the key's scalar, behind any alias
        Tree key;
        Tree value;
    };

    const Node& node(std::size_t index) const { return graph_.nodes[index]; }
    const std::string& tag(const Node& n) const { return graph_.tags[n.tag]; }
    std::size_t child(const Node& n, std::size_t i) const { return graph_.children[n.first + i]; }

    // Every node decoded counts, and so does every node decoded while an
    // alias is being expanded; a document whose expansions dominate fails.
    sys::Status count() {
        ++decoded_;
        if (alias_depth_ > 0) ++alias_decoded_;
        if (decoded_ > 1000 && alias_decoded_ > 100 &&
            static_cast<double>(alias_decoded_) / static_cast<double>(decoded_) > allowed_alias_share(decoded_))
            return sys::Error{"yaml: document contains excessive aliasing"};
        return {};
    }

    sys::Result<Tree> value(std::size_t index, std::size_t depth) {
        const Node& n = node(index);
        if (depth > kMaxDepth) return error_at(n.line, "nesting too deep");
        if (auto s = count(); !s) return s.error();
        switch (n.kind) {
            case Node::Kind::Alias: {
                ++alias_depth_;
                auto v = value(n.first, depth + 1);
                --alias_depth_;
                return v;
            }
            case Node::Kind::Scalar: {
                auto v = yaml::resolve_scalar(n.value, tag(n), n.plain);
                if (!v) return error_at(n.line, v.error().message);
                return v;
            }
            case Node::Kind::Sequence: {
                if (!takes_tag(tag(n), {"seq", "omap", "pairs"})) return error_at(n.line, "cannot decode " + tag(n));
                Tree list = Tree::make_list();
                list.list.reserve(n.count);
                for (std::size_t i = 0; i < n.count; ++i) {
                    auto v = value(child(n, i), depth + 1);
                    if (!v) return v.error();
                    list.list.push_back(std::move(*v));
                }
                return list;
            }
            case Node::Kind::Mapping: {
                if (!takes_tag(tag(n), {"map", "set"})) return error_at(n.line, "cannot decode " + tag(n));
                std::vector<Entry> entries;
                if (auto s = mapping_entries(index, depth, entries); !s) return s.error();
                return nested_map(std::move(entries));
            }
        }
        return sys::Error{"yaml: unknown node"};
    }

    // The entries of a mapping in the order in which they apply, a later one
    // replacing an earlier equal key: first what the merge keys bring (of
    // one merge key's mappings the first applies last, so that it wins),
    // then the mapping's own keys in document order.
    sys::Status mapping_entries(std::size_t index, std::size_t depth, std::vector<Entry>& out) {
        const Node& n = node(index);
        std::vector<Entry> own;
        own.reserve(n.count / 2);
        for (std::size_t i = 0; i + 1 < n.count; i += 2) {
            std::size_t key = child(n, i), val = child(n, i + 1);
            if (is_merge_key(node(key), tag(node(key)))) {
                std::vector<std::vector<Entry>> sources;
                if (auto s = merge_sources(val, depth + 1, true, sources); !s) return s;
                for (auto it = sources.rbegin(); it != sources.rend(); ++it)
                    std::move(it->begin(), it->end(), std::back_inserter(out));
                continue;
            }
            auto k = value(key, depth + 1);
            if (!k) return k.error();
            if (k->kind == Tree::Kind::List || k->is_map()) return error_at(node(key).line, "invalid map key");
            const Node* key_node = &node(key);
            if (key_node->kind == Node::Kind::Alias) key_node = &node(key_node->first);
            auto v = value(val, depth + 1);
            if (!v) return v.error();
            own.push_back(Entry{key_node, std::move(*k), std::move(*v)});
        }
        std::move(own.begin(), own.end(), std::back_inserter(out));
        return {};
    }

    // A merge key's value: a mapping, or a sequence of mappings.
    sys::Status merge_sources(std::size_t index, std::size_t depth, bool sequence_allowed,
                              std::vector<std::vector<Entry>>& sources) {
        const Node& n = node(index);
        if (depth > kMaxDepth) return error_at(n.line, "nesting too deep");
        if (auto s = count(); !s) return s;
        switch (n.kind) {
            case Node::Kind::Alias: {
                ++alias_depth_;
                auto s = merge_sources(n.first, depth + 1, sequence_allowed, sources);
                --alias_depth_;
                return s;
            }
            case Node::Kind::Mapping:
                if (!takes_tag(tag(n), {"map", "set"})) return error_at(n.line, "cannot decode " + tag(n));
                sources.emplace_back();
                return mapping_entries(index, depth, sources.back());
            case Node::Kind::Sequence:
                if (!sequence_allowed) break;
                for (std::size_t i = 0; i < n.count; ++i)
                    if (auto s = merge_sources(child(n, i), depth + 1, false, sources); !s) return s;
                return {};
            case Node::Kind::Scalar:
                break;
        }
        return error_at(n.line, "map merge requires map or sequence of maps as the value");
    }

    // A nested mapping keeps its keys as resolved: text keys give a Map, any
    // other key a KeyedMap.
    static Tree nested_map(std::vector<Entry> entries) {
        bool all_text = std::all_of(entries.begin(), entries.end(),
                                    [](const Entry& e) { return e.key.kind == Tree::Kind::String; });
        if (all_text) {
            Tree m = Tree::make_map();
            for (Entry& e : entries) m.map.insert_or_assign(std::move(e.key.s), std::move(e.value));
            return m;
        }
        Tree m = Tree::make_keyed_map();
        std::map<Tree, std::size_t, KeyLess> position;
        for (Entry& e : entries) {
            auto [it, fresh] = position.try_emplace(e.key, m.keyed.size());
            if (fresh)
                m.keyed.emplace_back(std::move(e.key), std::move(e.value));
            else
                m.keyed[it->second].second = std::move(e.value);
        }
        return m;
    }

    const Graph& graph_;
    long long decoded_ = 0;
    long long alias_decoded_ = 0;
    int alias_depth_ = 0;
};

}  // namespace

sys::Result<Tree> parse_yaml(std::string_view bytes) {
    try {
        auto graph = Composer().first_document(bytes);
        if (!graph) return graph.error();
        return Decoder(*graph).document();
    } catch (const std::bad_alloc&) {
        return sys::Error{"yaml: out of memory"};
    }
}

}  // namespace configloader::formats
