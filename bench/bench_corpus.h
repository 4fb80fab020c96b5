// Deterministic corpora shared by the compression benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace benchcorpus {

using Bytes = std::vector<uint8_t>;

// Prose-like text: Zipf-distributed words from a vocabulary of random pseudo-words.
inline Bytes Text(size_t n, uint32_t seed) {
    // A given n and seed always produce the same text. The vocabulary is drawn first and the word
    // order after it, from the one generator.
    std::mt19937 rng(seed);
    std::vector<std::string> vocab(3000);
    for (auto& w : vocab) {
        // Words have 2 to 10 letters. The letter index falls off exponentially along the string,
        // so early letters are common: a draw of 0.5 gives 4.16, index 4, 'i'. Large values are
        // capped at 25, the last letter.
        size_t len = 2 + rng() % 9;
        for (size_t i = 0; i < len; ++i)
            w += static_cast<char>("etaoinshrdlucmfwypvbgkqjxz"[static_cast<size_t>(
                std::min(25.0, -std::log(1.0 - (rng() % 10000) / 10000.0) * 6))]);
    }
    // Running sums of 1, 1/2, 1/3 and so on, left unscaled: 1, 1.5, 1.83. The draw is multiplied
    // by the total instead, and 1.2 falls to the second word.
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
    // The loop stops at n or beyond, so the last word may be cut.
    return Bytes(s.begin(), s.begin() + static_cast<long>(n));
}

// Little-endian records with slowly varying fields.
inline Bytes Records(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v;
    uint32_t id = 1000, x = 0;
    while (v.size() < n) {
        id += 1 + rng() % 3;
        x += rng() % 64;
        uint32_t rec[6] = {id,
                           x,
                           static_cast<uint32_t>(rng() % 4),
                           0xFFFF0000u,
                           static_cast<uint32_t>(rng() % 1000),
                           7};
        // Copies the 24 bytes of the record in the host's byte order.
        const uint8_t* p = reinterpret_cast<const uint8_t*>(rec);
        v.insert(v.end(), p, p + sizeof(rec));
    }
    // Cuts the last record where n is no multiple of 24: 100 bytes are five records, 120 bytes,
    // cut back.
    v.resize(n);
    return v;
}

inline Bytes Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v(n);
    for (auto& b : v)
        b = static_cast<uint8_t>(rng());
    return v;
}

// Machine code: the start of this program's own file.
inline Bytes Executable(size_t n) {
    // The result is shorter than n when the program file is, and empty when it cannot be opened,
    // so callers go by its size.
    Bytes v(n);
    FILE* f = std::fopen("/proc/self/exe", "rb");
    size_t got = f ? std::fread(v.data(), 1, n, f) : 0;
    if (f)
        std::fclose(f);
    v.resize(got);
    return v;
}

// An edited copy: changed bytes, inserted and deleted ranges.
inline Bytes Edited(const Bytes& base, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes v = base;
    // About one edit per 4,000 bytes, with the limit following the size as edits change it. The
    // base must not be empty, since positions are taken modulo the size.
    for (size_t e = 0; e < 1 + v.size() / 4000; ++e) {
        size_t at = rng() % v.size();
        switch (rng() % 3) {
        case 0:
            // The mask is 1 to 255, never 0, so the byte really changes.
            v[at] ^= static_cast<uint8_t>(1 + rng() % 255);
            break;
        case 1: {
            Bytes ins = Random(1 + rng() % 40, rng());
            v.insert(v.begin() + static_cast<long>(at), ins.begin(), ins.end());
            break;
        }
        default:
            // Removes 1 to 40 bytes, fewer where the end is nearer.
            v.erase(v.begin() + static_cast<long>(at),
                    v.begin() + static_cast<long>(std::min(v.size(), at + 1 + rng() % 40)));
            break;
        }
    }
    return v;
}

} // namespace benchcorpus
