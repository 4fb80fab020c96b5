// Deterministic corpora for the compressor's tests and benchmarks. Every generator draws from
// the caller's generator, so a seed gives the same bytes on every run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace testcorpus {

using Bytes = std::vector<uint8_t>;

inline Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Word-based text with a small vocabulary: compresses like prose.
inline Bytes TextBytes(std::mt19937& rng, size_t n) {
    static const char* words[] = {"the ", "quill ", "vane ",     "of ",     "a ",     "sword ",
                                  "and ", "map ",   "stone ",    "river ",  "north ", "gate, ",
                                  "is ",  "to ",    "merchant ", "guild. ", "\n",     "42 "};
    std::string s;
    while (s.size() < n)
        s += words[rng() % (sizeof(words) / sizeof(words[0]))];
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// Prose-like text: Zipf-distributed words from a vocabulary of random pseudo-words.
inline Bytes ProseBytes(std::mt19937& rng, size_t n) {
    std::vector<std::string> vocab(3000);
    for (auto& w : vocab) {
        size_t len = 2 + rng() % 9;
        for (size_t i = 0; i < len; ++i)
            w += static_cast<char>("etaoinshrdlucmfwypvbgkqjxz"[static_cast<size_t>(
                std::min(25.0, -std::log(1.0 - (rng() % 10000) / 10000.0) * 6))]);
    }
    std::vector<double> cdf(vocab.size());
    double sum = 0;
    for (size_t i = 0; i < vocab.size(); ++i)
        cdf[i] = (sum += 1.0 / static_cast<double>(i + 1));
    std::string s;
    while (s.size() < n) {
        double u = (rng() % 1000000) / 1000000.0 * sum;
        size_t k = static_cast<size_t>(std::lower_bound(cdf.begin(), cdf.end(), u) - cdf.begin());
        s += vocab[std::min(k, vocab.size() - 1)];
        uint32_t r = rng() % 20;
        s += r == 0 ? ". " : r == 1 ? ", " : r == 2 ? "\n" : " ";
    }
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// Records of a little-endian binary table with slowly varying fields: four words each, or six
// with `wide` (a small count and a constant after them).
inline Bytes BinaryBytes(std::mt19937& rng, size_t n, bool wide = false) {
    Bytes v;
    uint32_t id = 1000, x = 0;
    while (v.size() < n) {
        id += 1 + rng() % 3;
        x += rng() % 64;
        uint32_t rec[6] = {id, x, static_cast<uint32_t>(rng() % 4), 0xFFFF0000u, 0, 7};
        if (wide)
            rec[4] = static_cast<uint32_t>(rng() % 1000);
        const uint8_t* p = reinterpret_cast<const uint8_t*>(rec);
        v.insert(v.end(), p, p + (wide ? 6 : 4) * sizeof(uint32_t));
    }
    v.resize(n);
    return v;
}

// Machine code: the start of this program's own file, continued with the shared libraries it
// has loaded when the program is shorter than n.
inline Bytes ExecutableBytes(size_t n) {
    Bytes v;
    auto append = [&](const std::string& path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return;
        size_t at = v.size();
        v.resize(n);
        v.resize(at + std::fread(v.data() + at, 1, n - at, f));
        std::fclose(f);
    };
    append("/proc/self/exe");
    std::vector<std::string> seen;
    if (FILE* maps = std::fopen("/proc/self/maps", "r")) {
        char line[512];
        while (v.size() < n && std::fgets(line, sizeof(line), maps)) {
            const char* slash = std::strchr(line, '/');
            if (!slash)
                continue;
            std::string path(slash);
            while (!path.empty() && (path.back() == '\n' || path.back() == ' '))
                path.pop_back();
            if (path.find(".so") == std::string::npos ||
                std::find(seen.begin(), seen.end(), path) != seen.end())
                continue;
            seen.push_back(path);
            append(path);
        }
        std::fclose(maps);
    }
    return v;
}

// An edited copy: one edit per `bytesPerEdit` bytes (and at least one), each a changed byte, an
// inserted range or a deleted range.
inline Bytes Edited(std::mt19937& rng, const Bytes& base, size_t bytesPerEdit = 2000) {
    Bytes v = base;
    size_t edits = 1 + v.size() / bytesPerEdit;
    for (size_t e = 0; e < edits && !v.empty(); ++e) {
        size_t at = rng() % v.size();
        switch (rng() % 3) {
        case 0:
            v[at] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
        case 1: {
            auto ins = RandomBytes(rng, 1 + rng() % 40);
            v.insert(v.begin() + static_cast<long>(at), ins.begin(), ins.end());
            break;
        }
        default:
            v.erase(v.begin() + static_cast<long>(at),
                    v.begin() + static_cast<long>(std::min(v.size(), at + 1 + rng() % 40)));
            break;
        }
    }
    return v;
}

} // namespace testcorpus
