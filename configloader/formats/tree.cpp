/*
 * Compares two trees by kind, then by the one field that kind uses, recursing through containers.
 */
#include "configloader/formats/tree.hpp"

namespace configloader {

bool operator==(const Tree& a, const Tree& b) {
    if (a.kind != b.kind) return false;
    switch (a.kind) {
        case Tree::Kind::Null: return true;
        case Tree::Kind::Bool: return a.b == b.b;
        case Tree::Kind::Int: return a.i == b.i;
        case Tree::Kind::Uint: return a.u == b.u;
        // NaN differs from itself, so the second test makes two NaNs equal.
        case Tree::Kind::Float: return a.f == b.f || (a.f != a.f && b.f != b.f);
        case Tree::Kind::String: return a.s == b.s;
        case Tree::Kind::DateTime: return a.dt == b.dt && a.s == b.s;
        case Tree::Kind::List: return a.list == b.list;
        case Tree::Kind::Map: return a.map == b.map;
        // Order counts here: the same pairs in another order compare unequal.
        case Tree::Kind::KeyedMap: return a.keyed == b.keyed;
    }
    return false;
}

}  // namespace configloader
