// 100,000 recorded character messages (agent values, float values, state flags, names, skill
// recharges) decoded and applied by the character client, against the same stream decoded
// with handlers that do nothing. The ratio is what applying costs on top of decoding.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench/bench_ratio.h"
#include "bench/svcmsg_bench.h"
#include "net/proto/protochar.h"
#include "game/char/chcliapi.h"

namespace {

// Encodes one stream of messages in memory and times it through svcbench::Run twice, with applying
// switched on and off. The stream and the decode tables are built on first use and shared by both
// runs, so the two differ only in the apply flag. main starts the device first and requires Agree
// to hold before anything is timed. Both ways out of main stop the device.
constexpr uint32_t MESSAGES = 100000;
constexpr uint32_t AGENTS = 64;

// The recorded session: a skill bar per agent, then a mix of the busiest messages.
svcbench::Stream Record() {
    svcbench::Stream s;
    // Agent ids are 1 to 64. These 64 messages are part of the total: the second loop starts at
    // AGENTS, so the stream holds exactly MESSAGES, the count given to Run and Agree.
    for (uint32_t a = 1; a <= AGENTS; ++a) {
        s.U16(0xdb);
        s.U32(a);
        s.U16(3);
        // Each array is preceded by its 16-bit count, so the 3 has to match the number of values
        // written.
        for (uint32_t k : {5u, 6u, 7u})
            s.U32(k);
        s.U16(3);
        for (int k = 0; k < 3; ++k)
            s.U32(0);
        s.bytes.push_back(1);
    }
    uint32_t x = 12345;
    for (uint32_t i = AGENTS; i < MESSAGES; ++i) {
        x = x * 214013 + 2531011;
        // Uses the upper half of the state, because the low bits of such a generator repeat after
        // short periods.
        const uint32_t agent = 1 + (x >> 16) % AGENTS;
        // The remaining 99,936 messages split evenly, 16,656 of each kind.
        switch (i % 6) {
        case 0:
            s.U16(0xa0), s.U32(41), s.U32(agent), s.U32(400 + i % 100);
            break;
        case 1:
            s.U16(0xa3), s.U32(33), s.U32(agent), s.F32(0.5f);
            break;
        case 2:
            // The second agent is the next one round: 63 names 64, and 64 names 1.
            s.U16(0xa4), s.U32(55), s.U32(agent), s.U32(agent % AGENTS + 1), s.F32(0.25f);
            break;
        case 3:
            s.U16(0xf2), s.U32(agent), s.U32(i & 0x10);
            break;
        case 4:
            s.U16(0x9c), s.U32(agent), s.Str(i & 1 ? u"Bellwether" : u"Quillmaker");
            break;
        default:
            s.U16(0xe6), s.U32(agent), s.U16(6), s.U32(0), s.U32(i % 4);
            break;
        }
    }
    return s;
}

const svcbench::Stream& Stream() {
    static const svcbench::Stream s_stream = Record();
    return s_stream;
}
const svcbench::Tables& Tables() {
    static const svcbench::Tables s_tables =
        svcbench::BuildTables(PROTO_CHAR_RECV_DEFS, PROTO_CHAR_RECV_COUNT);
    return s_tables;
}

void Run(benchmark::State& state, bool apply) {
    svcbench::Run(state, Stream(), Tables(), apply, MESSAGES);
}

void BM_CharMessagesApplied(benchmark::State& state) {
    Run(state, true);
}
void BM_CharMessagesDecodedOnly(benchmark::State& state) {
    Run(state, false);
}
BENCHMARK(BM_CharMessagesApplied)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CharMessagesDecodedOnly)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    HANDLE device = svcbench::Start();
    if (!svcbench::Agree(Stream(), Tables(), MESSAGES)) {
        svcbench::Stop(device);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Find("BM_CharMessagesApplied", "BM_CharMessagesDecodedOnly"))
        benchratio::Report("BM_CharMessagesApplied", "BM_CharMessagesDecodedOnly", *ratio,
                           "the cost of applying");
    benchmark::Shutdown();
    svcbench::Stop(device);
    return 0;
}
