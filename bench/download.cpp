// Downloading content over loopback: the file client (requests, packets, check values, the
// archive writer) fetching files from a loopback file server into a fresh archive, against a
// plain blocking socket that reads the same packets from the same kind of server and does the
// work the client must do with each file: its check value, the compression that the archive
// stores a stream with unless it would not compress, the stored bytes' CRC, and the write; one
// sync at the end.
// The counter printed after the runs is our time over the plain side's (above 1: ours is
// slower).
//
// The client's download runs as in the program, where a loading screen's tracking starts long
// after the file client loaded its table: the directory is written in batches (the tracker's
// write every 5 s), not after each file. The table's loading switches immediate writing on, so
// the tracking starts once it has loaded.
#include "os/exe/lookup.h"
#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "base/util/url.h"
#include "base/compress/compress.h"
#include "base/rtl/crc.h"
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
        // The client connects for the request and loads the table the server names (state bit
        // 0x10), before it can ask for a file; then the loading screen's tracking starts.
        while (!(FcStateBitsForTest() & 0x10))
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        ArchiveSetAutoFlush(archive, 0);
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

// What the plain side does with each file, as the client must: the check value (CRC-32 of the
// file and its id), the compression of the archive's streams (kept only when it saves the
// trailer's 8 bytes), the CRC of the stored bytes, and the write.
struct PlainFiles {
    int out = -1;
    uint64_t offset = 0;
    uint32_t files = 0;
    uint32_t badChecks = 0;
    uint32_t fileId = 0, fileBytes = 0, check = 0;
    Bytes file, packed;

    static uint32_t Le32(const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // The file header's body: file id, output bytes, compressed bytes, check value.
    void Header(const uint8_t* body) {
        fileId = Le32(body);
        fileBytes = Le32(body + 4);
        check = Le32(body + 12);
        file.clear();
    }
    void Data(const uint8_t* p, size_t n) {
        file.insert(file.end(), p, p + n);
        if (file.size() < fileBytes)
            return;
        uint8_t id[4] = {uint8_t(fileId), uint8_t(fileId >> 8), uint8_t(fileId >> 16),
                         uint8_t(fileId >> 24)};
        if (CrcCompute(CrcCompute(0, file.data(), file.size()), id, 4) != check)
            ++badChecks;
        packed.resize(file.size());
        uint32_t stored = uint32_t(file.size());
        // Packed only when it may compress, as the archive writer chooses.
        if (!CmpLooksIncompressible(file.data(), uint32_t(file.size())))
            CmpCompress(packed.data(), &stored, file.data(), uint32_t(file.size()), nullptr, 0, 0);
        const uint8_t* bytes = packed.data();
        if (stored + 8 > file.size()) {
            bytes = file.data();
            stored = uint32_t(file.size());
        }
        benchmark::DoNotOptimize(CrcCompute(0, bytes, stored));
        if (pwrite(out, bytes, stored, off_t(offset)) == ssize_t(stored))
            offset += stored;
        ++files;
    }
};

// The same packets, read by a blocking socket; each file checked, compressed and written.
void BM_PlainSocketCopy(benchmark::State& state) {
    bool checked = false;
    for (auto _ : state) {
        state.PauseTiming();
        Peer peer(1);
        std::thread server([&peer] {
            if (!peer.Accept())
                return;
            for (uint32_t i = 0; i < FILES; ++i) {
                const Bytes data = Content(FIRST_FILE + i);
                peer.Send(Cat({FileHeader(1, FIRST_FILE + i, FILE_BYTES, FILE_BYTES,
                                          FileCheckValue(FIRST_FILE + i, data)),
                               FileData(1, data, SERVER_CHUNK)}));
            }
            peer.Close();
        });
        char name[] = "/tmp/qv-bench-copy-XXXXXX";
        PlainFiles files;
        files.out = mkstemp(name);
        state.ResumeTiming();

        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(peer.Port());
        to.sin_addr.s_addr = htonl(0x7F000001);
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
        // Packets: sequence, type, u16 size (head included), body.
        static uint8_t buffer[1 << 17];
        size_t have = 0;
        for (ssize_t n; (n = recv(fd, buffer + have, sizeof buffer - have, 0)) > 0;) {
            have += size_t(n);
            size_t at = 0;
            while (have - at >= 4) {
                const size_t size = buffer[at + 2] | size_t(buffer[at + 3]) << 8;
                if (size < 4 || have - at < size)
                    break;
                if (buffer[at + 1] == 5 && size >= 20)
                    files.Header(buffer + at + 4);
                else if (buffer[at + 1] == 6)
                    files.Data(buffer + at + 4, size - 4);
                at += size;
            }
            memmove(buffer, buffer + at, have - at);
            have -= at;
        }
        fsync(files.out);
        close(fd);

        state.PauseTiming();
        server.join();
        close(files.out);
        unlink(name);
        if (!checked) {
            checked = true;
            if (files.files != FILES || files.badChecks ||
                files.offset < uint64_t(FILES) * FILE_BYTES) {
                state.SkipWithError("the plain side did not check and store every file");
                break;
            }
        }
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
