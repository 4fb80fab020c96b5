// Helpers shared by the geometry tests.
#pragma once

#include <cstring>
#include <string>

// An assertion text escaped for a death test's regular expression, so that texts with
// parentheses and operators match literally.
inline std::string GeomTestRegex(const char* text) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        if (std::strchr("()[]{}|*+?.^$\\", *p))
            out += '\\';
        out += *p;
    }
    return out;
}
