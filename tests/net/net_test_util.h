// Helpers of the message-layer tests: hex text and the Python oracles under tests/net.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace nettest {

using Bytes = std::vector<uint8_t>;

inline std::string Hex(const uint8_t* data, size_t bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < bytes; ++i) {
        s += digits[data[i] >> 4];
        s += digits[data[i] & 15];
    }
    return s;
}
inline std::string Hex(const Bytes& b) {
    return Hex(b.data(), b.size());
}

inline Bytes FromHex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoul(h.substr(i, 2), nullptr, 16)));
    return b;
}

// A u32 of a decoded record.
inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, 4);
    return v;
}

// A terminated UTF-16 string of a decoded record, as ASCII ('?' for anything else).
inline std::string Text(const uint8_t* p) {
    std::string s;
    for (;; p += 2) {
        char16_t c;
        memcpy(&c, p, 2);
        if (!c)
            return s;
        s += c < 0x80 ? char(c) : '?';
    }
}

// An assertion text escaped for EXPECT_DEATH's regular expression.
inline std::string Literal(const char* text) {
    std::string s;
    for (const char* p = text; *p; ++p) {
        if (strchr("\\^$.|?*+()[]{}", *p))
            s += '\\';
        s += *p;
    }
    return s;
}

// Runs a script of tests/net with its arguments (each passed as one shell word); returns its
// first output line without the line end, and false when it failed.
inline bool RunPython(const std::string& script, const std::vector<std::string>& args,
                      std::string* line) {
    std::string cmd = "/usr/bin/python3 " QV_TESTS_DIR "/net/" + script;
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p)
        return false;
    std::string out;
    char buf[4096];
    while (fgets(buf, sizeof(buf), p))
        out += buf;
    int rc = pclose(p);
    size_t end = out.find('\n');
    *line = out.substr(0, end);
    return rc == 0;
}

} // namespace nettest
