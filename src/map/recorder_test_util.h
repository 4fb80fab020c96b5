// Counting helpers shared by the recording stand-ins of the map's renderer records.
#pragma once

#include <cstddef>
#include <string>

namespace mapgrtest {

// The objects still open (of one kind, or of every kind with none), and the calls of a name.
template <class Objects> size_t OpenObjects(const Objects& objects, const std::string* kind) {
    size_t n = 0;
    for (const auto& [h, o] : objects)
        n += o.open && (!kind || o.kind == *kind);
    return n;
}
template <class Calls> size_t CountCalls(const Calls& calls, const std::string& what) {
    size_t n = 0;
    for (const auto& c : calls)
        n += c.what == what;
    return n;
}

} // namespace mapgrtest
