// Downloading content over loopback: the file client (requests, packets, check values, the
// archive writer) fetching files from a loopback file server into a fresh archive, against a
// plain blocking socket that copies the same bytes from the same kind of server into a file.
// The counter printed after the runs is our time over the plain copy's (above 1: ours is
// slower). The file client also compresses every file into the archive, as the archive's
// format keeps them; that compression takes most of its time and the plain copy has none.
#include "os/exe/lookup.h"
#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "bench/bench_ratio.h"
#include "net/filecli/fcdep.h"
#include "net/filecli/fcsrv.h"
#include "net/filecli/filecli.h"
#include "tests/filecli/fileserver_files.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

using namespace fspeer;

constexpr uint32_t TABLE_ID = SERVER_TABLE_ID;
constexpr uint32_t FILES = 400;
constexpr uint32_t FILE_BYTES = 64 * 1024;
constexpr uint32_t FIRST_FILE = 0x40000;
constexpr uint32_t FIRST_BASE = 0x20000;

Bytes Content(uint32_t fileId) {
    return SeededContent(fileId, FILE_BYTES);
}

// Every downloaded file holds the server's bytes (checked once, outside the timing).
bool DownloadedSame(CExeArchive* arc) {
    for (uint32_t i = 0; i < FILES; ++i) {
        uintptr_t opened = 0;
        if (!ExeArchiveOpenFile(arc, FIRST_FILE + i, 0, EXE_OPEN_READ, &opened))
            return false;
        uint32_t bytes = 0;
        void* data = ExeArchiveLockFile(arc, FIRST_FILE + i, 0, &bytes);
        const uint8_t* p = static_cast<const uint8_t*>(data);
        const bool same = Bytes(p, p + bytes) == Content(FIRST_FILE + i);
        ExeFileUnlock(data);
        ExeArchiveCloseFile(arc, FIRST_FILE + i, 0, &opened);
        if (!same)
            return false;
    }
    return true;
}

void BM_FileClientDownload(benchmark::State& state) {
    bool checked = false;
    DnsSetBaseName(0, "files.test");
    LookupSetResolver(ResolveFileServer1);
    for (auto _ : state) {
        state.PauseTiming();
        char pattern[] = "/tmp/qv-bench-dl-XXXXXX";
        const std::string folder = mkdtemp(pattern);
        const std::string path = folder + "/data.qva";
        HArchive archive = ArchiveOpen(std::u16string(path.begin(), path.end()).c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
        FileSetDefaultArchive(archive);
        // As while the program tracks a download: the directory is written in batches, not
        // after every file. The table's loading switches that back on; the tracker's write
        // every 5 s (below) switches it off again.
        ArchiveSetAutoFlush(archive, 0);
        auto* arc = static_cast<CExeArchive*>(FileGetImpl(archive));
        Bytes table;
        Put32(&table, 0);
        for (uint32_t i = 0; i < FILES; ++i) {
            Put32(&table, FIRST_FILE + i);
            Put32(&table, FIRST_BASE + i);
            Put32(&table, 0);
        }
        uintptr_t opened = 0;
        ExeArchiveWriteFile(arc, TABLE_ID, 0, table.data(), uint32_t(table.size()), 0, &opened);
        ExeArchiveCloseFile(arc, TABLE_ID, 0, &opened);
        ExeArchiveLinkFile(arc, FC_BASE_ID_TABLE, TABLE_ID);
        Peer peer(1);
        FcSrvSetPortsForTest(peer.Port(), 0);
        std::thread server([&peer] { ServeFiles(&peer, Content, nullptr, nullptr); });
        state.ResumeTiming();

        FcStartup(archive, 0);
        const uint32_t any = FIRST_BASE;
        const uint32_t sequence = FcRequest(&any, 1, 2 | FC_REQUEST_ALL);
        // A short nap between looks: a yielding loop would take a core from the client's own
        // threads on a busy machine.
        auto lastFlush = std::chrono::steady_clock::now();
        while (FcGetTaskState(sequence) != FILECLI_STATE_DONE) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const auto now = std::chrono::steady_clock::now();
            if (now - lastFlush >= std::chrono::seconds(5)) {
                lastFlush = now;
                ArchiveSetAutoFlush(archive, 0);
            }
        }
        // The directory written once at the end, as the plain copy syncs its file.
        ArchiveSetAutoFlush(archive, 1);

        state.PauseTiming();
        FcShutdown();
        if (!checked && !DownloadedSame(arc)) {
            state.SkipWithError("the downloaded files differ from the server's");
            peer.Close();
            server.join();
            HandleClose(archive);
            std::system(("rm -rf '" + folder + "'").c_str());
            break;
        }
        checked = true;
        peer.Close();
        server.join();
        HandleClose(archive);
        std::system(("rm -rf '" + folder + "'").c_str());
        state.ResumeTiming();
    }
    LookupSetResolver(nullptr);
    state.SetBytesProcessed(int64_t(state.iterations()) * FILES * FILE_BYTES);
}
BENCHMARK(BM_FileClientDownload)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes in the same packets, read by a blocking socket and written to a file.
void BM_PlainSocketCopy(benchmark::State& state) {
    // The packets' bytes, for the check of the first copy.
    Bytes stream;
    for (uint32_t i = 0; i < FILES; ++i) {
        const Bytes part = Cat({FileHeader(1, FIRST_FILE + i, FILE_BYTES, FILE_BYTES, 0),
                                FileData(1, Content(FIRST_FILE + i), SERVER_CHUNK)});
        stream.insert(stream.end(), part.begin(), part.end());
    }
    bool checked = false;
    for (auto _ : state) {
        state.PauseTiming();
        Peer peer(1);
        std::thread server([&peer] {
            if (!peer.Accept())
                return;
            for (uint32_t i = 0; i < FILES; ++i) {
                const Bytes data = Content(FIRST_FILE + i);
                peer.Send(Cat({FileHeader(1, FIRST_FILE + i, FILE_BYTES, FILE_BYTES, 0),
                               FileData(1, data, SERVER_CHUNK)}));
            }
            peer.Close();
        });
        char name[] = "/tmp/qv-bench-copy-XXXXXX";
        const int out = mkstemp(name);
        state.ResumeTiming();

        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(peer.Port());
        to.sin_addr.s_addr = htonl(0x7F000001);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        static char buffer[1 << 16];
        for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;)
            if (write(out, buffer, size_t(n)) != n)
                break;
        fsync(out);
        close(fd);

        state.PauseTiming();
        server.join();
        if (!checked) {
            Bytes copied(stream.size() + 1);
            const ssize_t got = pread(out, copied.data(), copied.size(), 0);
            copied.resize(got > 0 ? size_t(got) : 0);
            checked = true;
            if (copied != stream) {
                state.SkipWithError("the copied file differs from the server's bytes");
                close(out);
                unlink(name);
                break;
            }
        }
        close(out);
        unlink(name);
        state.ResumeTiming();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FILES * FILE_BYTES);
}
BENCHMARK(BM_PlainSocketCopy)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (const auto ratio = reporter.Find("BM_FileClientDownload/iterations:3/real_time",
                                         "BM_PlainSocketCopy/iterations:3/real_time"))
        benchratio::Report("BM_FileClientDownload", "BM_PlainSocketCopy", *ratio);
    benchmark::Shutdown();
    return 0;
}
