// Digests and the stream cipher against OpenSSL, the modular power against GMP. Prints each
// case's time ratio (ours / peer) after the runs.
#include "base/crypt/crypt.h"
#include "base/crypt/bignum.h"
#include "base/crypt/crypt_local.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <gmp.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/rc4.h>
#include <openssl/sha.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace {

// 65536 bytes, which fits the 32-bit lengths our calls take. The labels in main say 64 KiB, so
// change them together.
constexpr size_t BUFFER_BYTES = 64 * 1024;

// The same length and seed give the same bytes on every call, which is how two separate benchmarks
// get equal input without sharing a buffer. Only the low byte of each 64-bit draw is kept.
std::vector<uint8_t> RandomBytes(size_t n, uint64_t seed) {
    std::mt19937_64 rng(seed);
    std::vector<uint8_t> v(n);
    for (uint8_t& b : v)
        b = uint8_t(rng());
    return v;
}

// One iteration digests the whole buffer from start to finish, so the time includes setup and
// final padding as well as the block code.
void Sha1Ours(benchmark::State& state) {
    const auto data = RandomBytes(BUFFER_BYTES, 1);
    uint8_t d[20];
    for (auto _ : state) {
        CryptDigest(CRYPT_ALGORITHM_SHA1, d, uint32_t(data.size()), data.data());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// Seed 1 again, so this hashes the same bytes as Sha1Ours.
void Sha1OpenSsl(benchmark::State& state) {
    const auto data = RandomBytes(BUFFER_BYTES, 1);
    uint8_t d[20];
    for (auto _ : state) {
        SHA1(data.data(), data.size(), d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void Sha256Ours(benchmark::State& state) {
    const auto data = RandomBytes(BUFFER_BYTES, 2);
    uint8_t d[32];
    for (auto _ : state) {
        CryptDigest(CRYPT_ALGORITHM_SHA256, d, uint32_t(data.size()), data.data());
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// Shares seed 2 with Sha256Ours, for equal input on both sides.
void Sha256OpenSsl(benchmark::State& state) {
    const auto data = RandomBytes(BUFFER_BYTES, 2);
    uint8_t d[32];
    for (auto _ : state) {
        SHA256(data.data(), data.size(), d);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// The portable block code, which machines without the SHA extensions run.
void DigestPortable(benchmark::State& state, uint32_t algorithm, CryptBlockProc blocks) {
    // The seed follows the algorithm number, so these bytes need not be the ones the OpenSSL cases
    // hash. SHA's work depends on the length, not the content, so the times still compare.
    const auto data = RandomBytes(BUFFER_BYTES, algorithm + 1);
    const uint32_t size = uint32_t(data.size());
    // The input goes in as a list of one piece, which is why the size and the pointer are both
    // passed by address.
    const void* pointer = data.data();
    // Sized for the larger digest: SHA-256 fills 32 bytes, SHA-1 only 20.
    uint8_t d[32];
    for (auto _ : state) {
        CryptDigestWith(algorithm, blocks, d, 1, &size, &pointer);
        benchmark::DoNotOptimize(d);
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}
void Sha1OursPortable(benchmark::State& state) {
    DigestPortable(state, CRYPT_ALGORITHM_SHA1, CryptSha1BlocksPortable);
}
void Sha256OursPortable(benchmark::State& state) {
    DigestPortable(state, CRYPT_ALGORITHM_SHA256, CryptSha256BlocksPortable);
}

// Both ciphers give the same bytes for the same key, an odd length included.
bool Rc4SidesAgree(const std::vector<uint8_t>& data, const std::vector<uint8_t>& key) {
    // Three bytes short of the buffer: 65536 - 3 = 65533, which is odd and no multiple of a word,
    // so a tail handled apart from whole words is compared too. The data must hold at least 3
    // bytes, or the unsigned subtraction wraps.
    std::vector<uint8_t> ours(data.size() - 3), peer(data.size() - 3);
    CCryptKey* k = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    CryptKeyProcess(k, ours.data(), uint32_t(ours.size()), data.data());
    CryptKeyDestroy(k);
    RC4_KEY rk;
    RC4_set_key(&rk, int(key.size()), key.data());
    RC4(&rk, peer.size(), data.data(), peer.data());
    return ours == peer;
}

void Rc4Ours(benchmark::State& state) {
    const auto data = RandomBytes(BUFFER_BYTES, 3);
    const auto key = RandomBytes(20, 4);
    if (!Rc4SidesAgree(data, key)) {
        state.SkipWithError("RC4 output differs from OpenSSL's");
        return;
    }
    std::vector<uint8_t> out(data.size());
    // A new key rather than the one the check used, since RC4 output depends on how many bytes a
    // key has already processed. It is created after the early return above, so that path has
    // nothing to destroy.
    CCryptKey* k = CryptKeyCreate(CRYPT_ALGORITHM_RC4, uint32_t(key.size()), key.data());
    for (auto _ : state) {
        CryptKeyProcess(k, out.data(), uint32_t(data.size()), data.data());
        benchmark::DoNotOptimize(out.data());
    }
    CryptKeyDestroy(k);
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

void Rc4OpenSsl(benchmark::State& state) {
    const auto data = RandomBytes(BUFFER_BYTES, 3);
    const auto key = RandomBytes(20, 4);
    std::vector<uint8_t> out(data.size());
    RC4_KEY k;
    RC4_set_key(&k, int(key.size()), key.data());
    // The key schedule is set up once, outside the timing. The cipher state carries over between
    // iterations, so each pass continues the key stream and only stream generation and the XOR are
    // measured.
    for (auto _ : state) {
        RC4(&k, data.size(), data.data(), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations() * data.size()));
}

// Full-size base, exponent and odd modulus, as in a key exchange.
struct PowModOperands {
    std::vector<uint8_t> base, exponent, modulus;
    // The numbers are little-endian byte strings, so front() is the lowest byte and back() the
    // highest. 512 bits gives 64 bytes each. Fixed seeds give both libraries the same operands.
    explicit PowModOperands(size_t bits) {
        base = RandomBytes(bits / 8, 5);
        exponent = RandomBytes(bits / 8, 6);
        modulus = RandomBytes(bits / 8, 7);
        // Sets bit 0 to make the modulus odd, whatever byte was drawn: 0x5A becomes 0x5B.
        modulus.front() |= 1;
        // Sets the top bit so the modulus has its full length; at 512 bits it is at least 2^511.
        modulus.back() |= 0x80;
        // Clears the base's top bit, which keeps it below 2^511 in the 512-bit case and so below
        // the modulus. Neither side has to reduce it first.
        base.back() &= 0x7F;
    }
};

void PowModOurs(benchmark::State& state) {
    const PowModOperands ops(size_t(state.range(0)));
    // The operands are converted before the loop, so the timing covers the modular power alone.
    // The result object is reused from one iteration to the next.
    CBigNum b(uint32_t(ops.base.size()), ops.base.data());
    CBigNum e(uint32_t(ops.exponent.size()), ops.exponent.data());
    CBigNum m(uint32_t(ops.modulus.size()), ops.modulus.data());
    CBigNum r;
    for (auto _ : state) {
        r.PowMod(b, e, m);
        benchmark::DoNotOptimize(r.Count());
    }
}

void PowModGmp(benchmark::State& state) {
    const PowModOperands ops(size_t(state.range(0)));
    mpz_t b, e, m, r;
    mpz_inits(b, e, m, r, nullptr);
    // Order -1 with one-byte words reads the least significant byte first, matching
    // PowModOperands. The zeros mean native byte order within a word, which has no effect on
    // single bytes, and no skipped bits.
    mpz_import(b, ops.base.size(), -1, 1, 0, 0, ops.base.data());
    mpz_import(e, ops.exponent.size(), -1, 1, 0, 0, ops.exponent.data());
    mpz_import(m, ops.modulus.size(), -1, 1, 0, 0, ops.modulus.data());
    for (auto _ : state) {
        mpz_powm(r, b, e, m);
        benchmark::DoNotOptimize(r);
    }
    mpz_clears(b, e, m, r, nullptr);
}

BENCHMARK(Sha1Ours);
BENCHMARK(Sha1OpenSsl);
BENCHMARK(Sha256Ours);
BENCHMARK(Sha256OpenSsl);
BENCHMARK(Sha1OursPortable);
BENCHMARK(Sha256OursPortable);
BENCHMARK(Rc4Ours);
BENCHMARK(Rc4OpenSsl);
// The argument is the operand size in bits and is appended to the name, as in PowModOurs/512,
// which main's table looks up.
BENCHMARK(PowModOurs)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);
BENCHMARK(PowModGmp)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ours and peer strings must equal the registered names, argument suffix included. The
    // OpenSSL digest runs serve twice, as peer of both the default and the portable code.
    const struct {
        const char* what;
        const char* ours;
        const char* peer;
    } pairs[] = {
        {"SHA-1 64 KiB vs OpenSSL", "Sha1Ours", "Sha1OpenSsl"},
        {"SHA-256 64 KiB vs OpenSSL", "Sha256Ours", "Sha256OpenSsl"},
        {"SHA-1 portable vs OpenSSL", "Sha1OursPortable", "Sha1OpenSsl"},
        {"SHA-256 portable vs OpenSSL", "Sha256OursPortable", "Sha256OpenSsl"},
        {"RC4 64 KiB vs OpenSSL", "Rc4Ours", "Rc4OpenSsl"},
        {"PowMod 512 bits vs GMP", "PowModOurs/512", "PowModGmp/512"},
        {"PowMod 2048 bits vs GMP", "PowModOurs/2048", "PowModGmp/2048"},
    };
    std::printf("\nTime ratio, ours / peer (below 1 is faster):\n");
    for (const auto& p : pairs) {
        // The lookup has to follow the runs, as the reporter gathers its times from them. A pair
        // without a ratio is left out of the list.
        if (const auto ratio = reporter.Find(p.ours, p.peer))
            benchratio::Report(p.ours, p.peer, *ratio, p.what);
    }
    benchmark::Shutdown();
    return 0;
}
