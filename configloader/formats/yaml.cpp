// The YAML 1.1 reader. libyaml turns the bytes into events; the first
// document's events go to the builder as they come, resolved by the YAML 1.1
// types. Only anchored nodes are stored for later use: an alias places the
// anchored node again, shared, and a merge key splices its entries.
#include <yaml.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "configloader/formats/builder.hpp"
#include "configloader/formats/formats.hpp"
#include "configloader/formats/yaml_scalar.hpp"

namespace configloader::formats {
namespace {

sys::Error error_at(std::size_t line, const std::string& what) {
    return {"yaml: line " + std::to_string(line + 1) + ": " + what};
}

std::string text_of(const yaml_char_t* s) { return s ? reinterpret_cast<const char*>(s) : ""; }

// libyaml checks the encoding of every byte it is handed as soon as it has
// it, and nothing after the first document may fail the file. So the bytes
// go in blocks that stop short of anything that may be a document marker
// ("---" or "..."); such a line goes in one byte at a time, as libyaml needs
// it. UTF-16 text, whose markers do not show in its bytes, goes in bytewise.
constexpr std::size_t kBlock = 64 * 1024;

class Input {
public:
    explicit Input(std::string_view bytes)
        : bytes_(bytes), bytewise_(bytes.starts_with("\xFE\xFF") || bytes.starts_with("\xFF\xFE")) {}

    std::size_t next(unsigned char* buffer, std::size_t size) {
        std::size_t left = bytes_.size() - pos_;
        if (left == 0 || size == 0) return 0;
        std::size_t n = 1;
        if (!bytewise_ && pos_ >= slow_until_) {
            if (at_marker(pos_)) {
                std::size_t eol = bytes_.find_first_of("\r\n", pos_);
                slow_until_ = eol == std::string_view::npos ? bytes_.size() : eol + 1;
            } else {
                n = std::min({size, left, kBlock, next_marker() - pos_});
            }
        }
        std::memcpy(buffer, bytes_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    bool at_marker(std::size_t p) const {
        std::string_view rest = bytes_.substr(p, 3);
        return rest == "---" || rest == "...";
    }
    // The next place at or after pos_ where a marker may begin.
    std::size_t next_marker() {
        if (dash_ < pos_ || dash_ == kUnknown) dash_ = find("---");
        if (dot_ < pos_ || dot_ == kUnknown) dot_ = find("...");
        return std::min(dash_, dot_);
    }
    std::size_t find(std::string_view what) const {
        std::size_t at = bytes_.find(what, pos_);
        return at == std::string_view::npos ? bytes_.size() : at;
    }

    static constexpr std::size_t kUnknown = SIZE_MAX;
    std::string_view bytes_;
    std::size_t pos_ = 0;
    std::size_t slow_until_ = 0;
    std::size_t dash_ = kUnknown, dot_ = kUnknown;
    bool bytewise_;
};

int read_input(void* data, unsigned char* buffer, std::size_t size, std::size_t* size_read) {
    *size_read = static_cast<Input*>(data)->next(buffer, size);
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
    bool out_of_memory() const { return parser_.error == YAML_MEMORY_ERROR; }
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

// The share of decoded nodes that may come from expanding aliases, for a
// given number of decoded nodes.
double allowed_alias_share(double decoded) {
    if (decoded <= 400'000) return 0.99;
    if (decoded >= 4'000'000) return 0.10;
    return 0.99 - 0.89 * (decoded - 400'000) / 3'600'000.0;
}

// Whether a collection may carry its tag: any tag but a YAML type other than
// the given ones.
bool takes_tag(std::string_view tag, std::initializer_list<std::string_view> types) {
    std::string_view type = yaml::core_type(tag);
    return type.empty() || std::find(types.begin(), types.end(), type) != types.end();
}

Scalar scalar_of(const Node& n) {
    switch (n.kind) {
        case Node::Kind::Bool: return Scalar::boolean(n.b);
        case Node::Kind::Int: return Scalar::integer(n.i);
        case Node::Kind::Uint: return Scalar::uinteger(n.u);
        case Node::Kind::Float: return Scalar::floating(n.f);
        case Node::Kind::String: return Scalar::string({n.s, n.size});
        default: return Scalar::null();
    }
}

constexpr std::uint64_t kCap = std::uint64_t{1} << 62;

class Reader {
public:
    explicit Reader(Builder& b) : b_(b) {}

    sys::Status read(std::string_view bytes) {
        Input in(bytes);
        EventParser parser(in);
        if (!parser.ready()) throw std::bad_alloc();
        for (;;) {
            Event ev;
            if (!parser.next(ev.e)) {
                if (parser.out_of_memory()) throw std::bad_alloc();
                return parser.error();
            }
            const yaml_event_t& e = ev.e;
            line_ = e.start_mark.line;
            sys::Status st;
            switch (e.type) {
                case YAML_STREAM_END_EVENT:
                case YAML_DOCUMENT_END_EVENT: return {};
                case YAML_SCALAR_EVENT: st = scalar(e); break;
                case YAML_SEQUENCE_START_EVENT:
                case YAML_MAPPING_START_EVENT: st = start(e); break;
                case YAML_SEQUENCE_END_EVENT:
                case YAML_MAPPING_END_EVENT: st = finish(); break;
                case YAML_ALIAS_EVENT: st = alias(e); break;
                default: break;
            }
            if (!st) return st;
        }
    }

    bool empty() const { return !rooted_; }

private:
    enum class Role : unsigned char { Value, MergeMap, MergeList };
    struct Open {
        bool is_map = false;
        Role role = Role::Value;
        bool expect_key = true;   // mappings: the next node is a key
        bool next_merges = false; // mappings: the key just read was "<<"
        std::string anchor;       // the anchor it defines, if any
        std::uint64_t decoded_before = 0;
    };
    struct Anchor {
        Stored stored;
        bool complete = false;
        bool is_map = false, is_list = false, list_of_maps = false;
        std::uint64_t size = 0;  // nodes decoded for one expansion of it
        std::string written;     // a scalar's text as written
        bool binary = false;     // a scalar tagged binary: its key is the decoded text
    };

    // Every node decoded counts, and so does every node an alias expands
    // to; a document whose expansions dominate fails as soon as they do.
    sys::Status count(std::uint64_t plain, std::uint64_t expanded = 0) {
        decoded_ = std::min(kCap, decoded_ + plain + expanded);
        alias_decoded_ = std::min(kCap, alias_decoded_ + expanded);
        const double d = static_cast<double>(decoded_), a = static_cast<double>(alias_decoded_);
        if (d > 1000 && a > 100 && a / d > allowed_alias_share(d))
            return sys::Error{"yaml: document contains excessive aliasing"};
        return {};
    }

    // Where the node about to be read stands.
    enum class Place { Root, Key, Value, Merge, MergeItem };
    Place place() const {
        if (open_.empty()) return Place::Root;
        const Open& o = open_.back();
        if (o.role == Role::MergeList) return Place::MergeItem;
        if (!o.is_map) return Place::Value;
        if (o.expect_key) return Place::Key;
        return o.next_merges ? Place::Merge : Place::Value;
    }
    bool at_root_map() const { return open_.size() == 1 && open_.back().role == Role::Value; }

    // A node in value position has been read.
    void value_done() {
        if (open_.empty()) return;
        Open& o = open_.back();
        if (o.is_map) {
            o.expect_key = true;
            o.next_merges = false;
        }
    }

    void define(const yaml_char_t* anchor, Anchor a) {
        if (anchor) anchors_[text_of(anchor)] = std::move(a);
    }

    sys::Status scalar(const yaml_event_t& e) {
        const auto& s = e.data.scalar;
        std::string_view value(reinterpret_cast<const char*>(s.value), s.length);
        std::string tag = text_of(s.tag);
        const bool plain = s.style == YAML_PLAIN_SCALAR_STYLE;
        const Place at = place();
        if (at == Place::Key && ((plain && tag.empty()) || yaml::core_type(tag) == "merge") && value == "<<") {
            Open& o = open_.back();
            o.expect_key = false;
            o.next_merges = true;
            return {};
        }
        if (at == Place::Merge || at == Place::MergeItem)
            return error_at(line_, "map merge requires map or sequence of maps as the value");
        if (at == Place::Root) {
            if (auto st = count(2); !st) return st;
            auto r = yaml::resolve_scalar(value, tag, plain);
            if (!r) return error_at(line_, r.error().message);
            if (r->scalar.kind == Node::Kind::Null) return {};
            return error_at(line_, "the document is not a mapping");
        }
        if (auto st = count(1); !st) return st;
        const bool anchored = s.anchor != nullptr;
        // Untagged scalars resolve without fail; where nothing keeps them,
        // they need not resolve at all.
        yaml::Resolved r{Scalar::null()};
        if (at == Place::Key || anchored || !tag.empty() || b_.stores_next()) {
            auto got = yaml::resolve_scalar(value, tag, plain);
            if (!got) return error_at(line_, got.error().message);
            r = std::move(*got);
        }
        const Scalar v = r.get();
        Stored kept;
        if (at == Place::Key) {
            open_.back().expect_key = false;
            if (anchored) kept = b_.store(v);
            if (auto st = key(v, value, yaml::core_type(tag) == "binary"); !st) return st;
        } else {
            if (auto st = b_.value(v, anchored); !st) return st;
            kept = b_.last();
            value_done();
        }
        if (anchored) {
            Anchor a;
            a.stored = kept;
            a.complete = true;
            a.size = 1;
            a.written = std::string(value);
            a.binary = yaml::core_type(tag) == "binary";
            define(s.anchor, std::move(a));
        }
        return {};
    }

    // Keys of the top-level mapping keep the text they were written with;
    // deeper keys are their resolved values.
    sys::Status key(const Scalar& k, std::string_view written, bool binary) {
        if (at_root_map()) {
            std::string_view text = k.kind == Node::Kind::Null ? std::string_view() : binary ? k.text : written;
            return b_.key(Scalar::string(text));
        }
        return b_.key(k, k.kind == Node::Kind::Null ? std::string_view() : written);
    }

    sys::Status start(const yaml_event_t& e) {
        const bool seq = e.type == YAML_SEQUENCE_START_EVENT;
        const yaml_char_t* anchor = seq ? e.data.sequence_start.anchor : e.data.mapping_start.anchor;
        std::string tag = text_of(seq ? e.data.sequence_start.tag : e.data.mapping_start.tag);
        const Place at = place();
        if (at == Place::Key) return error_at(line_, "invalid map key");
        Open o;
        o.is_map = !seq;
        if (anchor) o.anchor = text_of(anchor);
        o.decoded_before = decoded_;
        sys::Status st;
        if (at == Place::Root) {
            rooted_ = true;
            if (seq) return error_at(line_, "the document is not a mapping");
            if (auto c = count(2); !c) return c;
            if (!takes_tag(tag, {"map", "set"})) return error_at(line_, "cannot decode " + tag);
            st = b_.begin_map(anchor != nullptr);
        } else if (at == Place::Merge || at == Place::MergeItem) {
            if (auto c = count(1); !c) return c;
            if (seq && at == Place::MergeItem)
                return error_at(line_, "map merge requires map or sequence of maps as the value");
            if (!seq && !takes_tag(tag, {"map", "set"})) return error_at(line_, "cannot decode " + tag);
            o.role = seq ? Role::MergeList : Role::MergeMap;
            st = seq ? b_.begin_merge_list(anchor != nullptr) : b_.begin_merge_map(anchor != nullptr);
        } else {
            if (auto c = count(1); !c) return c;
            if (!takes_tag(tag, seq ? std::initializer_list<std::string_view>{"seq", "omap", "pairs"}
                                    : std::initializer_list<std::string_view>{"map", "set"}))
                return error_at(line_, "cannot decode " + tag);
            st = seq ? b_.begin_list(anchor != nullptr) : b_.begin_map(anchor != nullptr);
        }
        if (!st) return st;
        if (!o.anchor.empty()) {
            Anchor a;  // incomplete: an alias to it from inside fails
            a.is_map = !seq;
            a.is_list = seq;
            define(anchor, std::move(a));
        }
        open_.push_back(std::move(o));
        return {};
    }

    sys::Status finish() {
        Open o = std::move(open_.back());
        open_.pop_back();
        if (o.is_map && !o.expect_key) return error_at(line_, "a key without a value");
        if (auto st = b_.end(); !st) return st;
        if (!o.anchor.empty()) {
            Anchor& a = anchors_[o.anchor];
            a.stored = b_.last();
            a.complete = true;
            a.size = decoded_ - o.decoded_before;
            a.list_of_maps = a.is_list && list_of_maps(a.stored.node);
        }
        value_done();
        return {};
    }

    bool list_of_maps(const Node& list) {
        Tree::Value v = b_.peek(list);
        for (std::size_t i = 0; i < v.size(); ++i)
            if (!v.item(i).is_map()) return false;
        return true;
    }

    sys::Status alias(const yaml_event_t& e) {
        std::string name = text_of(e.data.alias.anchor);
        auto it = anchors_.find(name);
        if (it == anchors_.end()) return error_at(line_, "unknown anchor '" + name + "' referenced");
        const Anchor& a = it->second;
        if (!a.complete) return error_at(line_, "anchor '" + name + "' value contains itself");
        const Place at = place();
        if (at == Place::Root) return error_at(line_, "the document is not a mapping");
        if (auto st = count(1, a.size); !st) return st;
        switch (at) {
            case Place::Key: {
                if (a.is_map || a.is_list) return error_at(line_, "invalid map key");
                open_.back().expect_key = false;
                return key(scalar_of(a.stored.node), a.written, a.binary);
            }
            case Place::Merge:
                if (!a.is_map && !a.list_of_maps)
                    return error_at(line_, "map merge requires map or sequence of maps as the value");
                if (auto st = b_.merge_shared(a.stored); !st) return st;
                value_done();
                return {};
            case Place::MergeItem:
                if (!a.is_map) return error_at(line_, "map merge requires map or sequence of maps as the value");
                return b_.merge_shared(a.stored);
            default:
                if (auto st = b_.shared(a.stored); !st) return st;
                value_done();
                return {};
        }
    }

    Builder& b_;
    std::vector<Open> open_;
    std::unordered_map<std::string, Anchor> anchors_;
    std::uint64_t decoded_ = 0;
    std::uint64_t alias_decoded_ = 0;
    std::size_t line_ = 0;
    bool rooted_ = false;
};

}  // namespace

sys::Result<Tree> parse_yaml(std::string_view bytes, const BuildOptions& options) {
    Builder b(options);
    Reader reader(b);
    if (auto st = reader.read(bytes); !st) return st.error();
    if (reader.empty()) return Tree();
    return b.finish();
}

}  // namespace configloader::formats
