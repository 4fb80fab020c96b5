// The data archive against plain files: reading a set of files of mixed sizes out of a warm
// archive (decompressed output per second) against reading the same data from one file each
// and inflating it with zlib; and the archive's commit rate (a small write committed crash-safe)
// against a bare write + fdatasync loop. Prints the ratios after the runs. Files go to
// QV_BENCH_DIR (default /tmp).
#include "base/util/archive.h"
#include "base/compress/compress.h"
#include "base/util/exefile.h"

#include "tests/compress/corpus.h"

#include "bench_ratio.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

using testcorpus::Bytes;

// Builds one set of 300 in-memory files and times reading them back from an archive and from plain
// deflated files, then times small commits both ways. Prepare fills the shared Set behind Data()
// and writes both copies; the timed functions take names and expected sizes from it. Index i ties
// the copies together: entry i of files is archive file i + 1 and plain file "f" + i. The commit
// runs create their own files in the same directory. Prepare has to come before the runs, and
// Cleanup after the summary that still reads the Set.
struct Set {
    std::string dir;
    std::string archivePath;
    std::vector<Bytes> files;
    size_t totalBytes = 0;
};

Set& Data() {
    static Set s;
    return s;
}

// Widens unit by unit with no UTF-8 decoding, so the path has to be plain ASCII.
std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

void Prepare() {
    Set& s = Data();
    const char* base = std::getenv("QV_BENCH_DIR");
    // The process id in the name keeps two runs at the same time out of each other's files.
    s.dir = std::string(base ? base : "/tmp") + "/qv_bench_archive_" + std::to_string(getpid());
    mkdir(s.dir.c_str(), 0755);
    s.archivePath = s.dir + "/data.qv";
    // Fixed seeds give the same sizes and offsets on each run. The text, record and random sources
    // have generators of their own, so drawing more from one does not shift the others.
    std::mt19937 rng(42);
    std::mt19937 textRng(1), recordRng(2), randomRng(3);
    const Bytes text = testcorpus::ProseBytes(textRng, 1 << 20);
    const Bytes records = testcorpus::BinaryBytes(recordRng, 1 << 20, true);
    const Bytes exe = testcorpus::ExecutableBytes(1 << 20);
    const Bytes random = testcorpus::RandomBytes(randomRng, 1 << 20);
    for (int i = 0; i < 300; ++i) {
        // Sizes from 1 KB to 256 KB, spread evenly over the powers of two.
        const size_t size = size_t(1024) << (rng() % 9);
        // The test for 9 comes first and takes one file in ten whatever its i % 3: file 9 is
        // random although 9 % 3 is 0. Over 300 files that makes 30 random and 90 each of text,
        // records and exe.
        const Bytes* src = i % 10 == 9  ? &random
                           : i % 3 == 0 ? &text
                           : i % 3 == 1 ? &records
                                        : &exe;
        // Equal sizes are turned away too, because the offset below is taken modulo the difference
        // and that must not be 0.
        if (src->size() <= size) // the program's own file may be small
            src = &records;
        const size_t at = rng() % (src->size() - size);
        s.files.emplace_back(src->begin() + long(at), src->begin() + long(at + size));
        s.totalBytes += size;
    }
    // The archive.
    unlink(s.archivePath.c_str());
    const std::u16string path = Wide(s.archivePath);
    CExeArchive* arc = ExeArchiveOpen(path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
    ExeArchiveSetAutoFlush(arc, 0);
    for (size_t i = 0; i < s.files.size(); ++i) {
        uintptr_t opened = 0;
        // Ids start at 1, and ReadArchive opens the files by the same i + 1.
        ExeArchiveWriteFile(arc, uint32_t(i + 1), 0, s.files[i].data(), uint32_t(s.files[i].size()),
                            0, &opened);
        ExeArchiveCloseFile(arc, uint32_t(i + 1), 0, &opened);
    }
    ExeArchiveSetAutoFlush(arc, 1);
    ExeArchiveRelease(arc);
    // The plain files, deflated.
    for (size_t i = 0; i < s.files.size(); ++i) {
        // compressBound is the worst case for this size, so the output fits. compress2 then
        // replaces n with the real length, and only that much is written.
        uLongf n = compressBound(s.files[i].size());
        Bytes out(n);
        compress2(out.data(), &n, s.files[i].data(), s.files[i].size(), 6);
        const std::string p = s.dir + "/f" + std::to_string(i);
        const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::write(fd, out.data(), n) != ssize_t(n))
            std::abort();
        ::close(fd);
    }
}

// Rebuilds the names rather than listing the directory. rmdir removes only an empty directory, so
// a benchmark that creates another file needs its unlink here. Commit files that a filtered run
// did not create just make unlink fail.
void Cleanup() {
    Set& s = Data();
    for (size_t i = 0; i < s.files.size(); ++i)
        unlink((s.dir + "/f" + std::to_string(i)).c_str());
    unlink(s.archivePath.c_str());
    unlink((s.dir + "/commit.qv").c_str());
    unlink((s.dir + "/commit.raw").c_str());
    rmdir(s.dir.c_str());
}

void ReadArchive(benchmark::State& state) {
    Set& s = Data();
    const std::u16string path = Wide(s.archivePath);
    // Opened once outside the timed loop, so an iteration covers open, lock, unlock and close of
    // all the files but not opening the archive.
    CExeArchive* arc = ExeArchiveOpen(path.c_str(), EXE_OPEN_READ, nullptr, nullptr);
    for (auto _ : state) {
        for (size_t i = 0; i < s.files.size(); ++i) {
            uintptr_t opened = 0;
            ExeArchiveOpenFile(arc, uint32_t(i + 1), 0, EXE_OPEN_READ, &opened);
            uint32_t bytes = 0;
            void* data = ExeArchiveLockFile(arc, uint32_t(i + 1), 0, &bytes);
            benchmark::DoNotOptimize(data);
            // Only the length is compared inside the loop; comparing the bytes would add its own
            // time to the measurement.
            if (bytes != s.files[i].size())
                state.SkipWithError("wrong length");
            ExeFileUnlock(data);
            ExeArchiveCloseFile(arc, uint32_t(i + 1), 0, &opened);
        }
    }
    ExeArchiveRelease(arc);
    state.SetBytesProcessed(int64_t(state.iterations() * s.totalBytes));
}

void ReadPlainZlib(benchmark::State& state) {
    Set& s = Data();
    // Both buffers live across iterations, so later passes mostly reuse their capacity instead of
    // allocating.
    Bytes packed, out;
    for (auto _ : state) {
        for (size_t i = 0; i < s.files.size(); ++i) {
            const std::string p = s.dir + "/f" + std::to_string(i);
            const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            fstat(fd, &st);
            packed.resize(size_t(st.st_size));
            if (pread(fd, packed.data(), packed.size(), 0) != ssize_t(packed.size()))
                state.SkipWithError("short read");
            ::close(fd);
            out.resize(s.files[i].size());
            // uncompress takes the room in out through n. The size comes from the Set, as the
            // plain file does not carry it separately.
            uLongf n = out.size();
            uncompress(out.data(), &n, packed.data(), packed.size());
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * s.totalBytes));
}

void CommitArchive(benchmark::State& state) {
    Set& s = Data();
    const std::string p = s.dir + "/commit.qv";
    unlink(p.c_str());
    const std::u16string path = Wide(p);
    CExeArchive* arc = ExeArchiveOpen(path.c_str(), EXE_OPEN_WRITE, nullptr, nullptr);
    Bytes payload(256, 0x5C);
    uint32_t id = 0;
    for (auto _ : state) {
        uintptr_t opened = 0;
        // A file comes round again after 64 commits, when this byte has moved on by 64, so a
        // rewrite differs from the contents it replaces.
        payload[0] = uint8_t(id);
        // The ids cycle through 1 to 64: id 63 writes file 64 and id 64 writes file 1 again. The
        // increment happens here, which is why the close below works from id - 1.
        ExeArchiveWriteFile(arc, 1 + id++ % 64, 0, payload.data(), uint32_t(payload.size()),
                            EXE_WRITE_STORED, &opened);
        ExeArchiveCloseFile(arc, 1 + (id - 1) % 64, 0, &opened);
    }
    ExeArchiveRelease(arc);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void CommitRawFdatasync(benchmark::State& state) {
    Set& s = Data();
    const std::string p = s.dir + "/commit.raw";
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    Bytes payload(256, 0x5C);
    uint64_t at = 0;
    for (auto _ : state) {
        // Slots are 512 bytes apart and wrap after 64 writes, at 32,768. From then on the file no
        // longer grows, so fdatasync has no new length to store.
        if (pwrite(fd, payload.data(), payload.size(), off_t(at % (64 * 512))) < 0)
            state.SkipWithError("write failed");
        fdatasync(fd);
        at += 512;
    }
    ::close(fd);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Prepare();
    // The names registered here are the keys for reporter.Find below and must match it letter for
    // letter. A pair with one side filtered out prints no ratio.
    benchmark::RegisterBenchmark("Read/Archive", ReadArchive)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Read/PlainFilesZlib", ReadPlainZlib)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("Commit/Archive", CommitArchive)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("Commit/WriteFdatasync", CommitRawFdatasync)
        ->Unit(benchmark::kMicrosecond);
    benchratio::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%zu files, %.1f MB decompressed, in %s\n", Data().files.size(),
                double(Data().totalBytes) / (1 << 20), Data().dir.c_str());
    if (const auto ratio = reporter.Find("Read/Archive", "Read/PlainFilesZlib"))
        benchratio::Report("Read/Archive", "Read/PlainFilesZlib", *ratio);
    if (const auto ratio = reporter.Find("Commit/Archive", "Commit/WriteFdatasync"))
        benchratio::Report("Commit/Archive", "Commit/WriteFdatasync", *ratio,
                           "the commit syncs twice");
    Cleanup();
    benchmark::Shutdown();
    return 0;
}
