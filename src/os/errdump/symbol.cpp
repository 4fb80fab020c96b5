// Names for code addresses, read from the program file's own symbol table, and the crashing
// thread's call chain, unwound in a child process. Both are safe inside a signal handler: the
// table is mapped once at start-up and only read afterwards, and the unwinder, which may lock
// and allocate, runs in a forked copy that the handler waits for with a time limit.
#include "os/errdump/errdump_local.h"
#include "os/errdump/format.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <elf.h>
#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern "C" char __executable_start;

namespace {

constexpr int ERR_UNWIND_WAIT_MS = 3000;
// Frames of the child's own handler path that precede the crashing frame.
constexpr int ERR_UNWIND_EXTRA_FRAMES = 16;

struct SymbolTable {
    const uint8_t* file = nullptr;
    size_t bytes = 0;
    const Elf64_Sym* symbols = nullptr;
    size_t count = 0;
    const char* names = nullptr;
    size_t namesBytes = 0;
    uint64_t bias = 0; // run-time address minus file address
};
SymbolTable s_symbols;

bool Inside(const SymbolTable& t, uint64_t offset, uint64_t length) {
    return offset <= t.bytes && length <= t.bytes - offset;
}

// Finds the full symbol table (the dynamic one when the file was stripped) and its names.
bool ReadTables(SymbolTable* t) {
    if (!Inside(*t, 0, sizeof(Elf64_Ehdr)))
        return false;
    Elf64_Ehdr header;
    std::memcpy(&header, t->file, sizeof header);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        !Inside(*t, header.e_shoff, uint64_t(header.e_shnum) * sizeof(Elf64_Shdr)) ||
        !Inside(*t, header.e_phoff, uint64_t(header.e_phnum) * sizeof(Elf64_Phdr)))
        return false;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(t->file + header.e_shoff);
    const Elf64_Shdr* chosen = nullptr;
    for (unsigned i = 0; i < header.e_shnum; ++i) {
        if (sections[i].sh_type == SHT_SYMTAB)
            chosen = &sections[i];
        else if (sections[i].sh_type == SHT_DYNSYM && !chosen)
            chosen = &sections[i];
    }
    if (!chosen || chosen->sh_link >= header.e_shnum ||
        !Inside(*t, chosen->sh_offset, chosen->sh_size))
        return false;
    const Elf64_Shdr& strings = sections[chosen->sh_link];
    if (!Inside(*t, strings.sh_offset, strings.sh_size))
        return false;
    t->symbols = reinterpret_cast<const Elf64_Sym*>(t->file + chosen->sh_offset);
    t->count = chosen->sh_size / sizeof(Elf64_Sym);
    t->names = reinterpret_cast<const char*>(t->file + strings.sh_offset);
    t->namesBytes = strings.sh_size;

    // The program's first loaded byte is where the linker put __executable_start.
    const auto* segments = reinterpret_cast<const Elf64_Phdr*>(t->file + header.e_phoff);
    uint64_t lowest = UINT64_MAX;
    for (unsigned i = 0; i < header.e_phnum; ++i)
        if (segments[i].p_type == PT_LOAD && segments[i].p_vaddr < lowest)
            lowest = segments[i].p_vaddr & ~uint64_t(0xFFF);
    if (lowest == UINT64_MAX)
        return false;
    t->bias = uint64_t(uintptr_t(&__executable_start)) - lowest;
    return true;
}

} // namespace

void ErrSymbolsInit() {
    if (s_symbols.file)
        return;
    const int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    struct stat info {};
    void* map = MAP_FAILED;
    if (fstat(fd, &info) == 0 && info.st_size > 0)
        map = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (map == MAP_FAILED)
        return;
    SymbolTable table;
    table.file = static_cast<const uint8_t*>(map);
    table.bytes = size_t(info.st_size);
    if (!ReadTables(&table)) {
        munmap(map, table.bytes);
        return;
    }
    s_symbols = table;
    // The first unwind loads the unwinder's library and allocates: do it now, not in a crash.
    void* frames[4];
    backtrace(frames, 4);
}

size_t ErrSymbolName(uint64_t address, char* out, size_t capacity) {
    if (capacity)
        out[0] = 0;
    const SymbolTable& t = s_symbols;
    if (!t.symbols || address < t.bias)
        return 0;
    const uint64_t at = address - t.bias;
    const Elf64_Sym* best = nullptr;
    for (size_t i = 0; i < t.count; ++i) {
        const Elf64_Sym& s = t.symbols[i];
        if (ELF64_ST_TYPE(s.st_info) != STT_FUNC || s.st_shndx == SHN_UNDEF || !s.st_value)
            continue;
        if (at >= s.st_value && at - s.st_value < (s.st_size ? s.st_size : 1) &&
            s.st_name < t.namesBytes)
            best = &s;
    }
    if (!best)
        return 0;
    // The name is printed only up to the end of the table, whatever the file holds.
    const char* name = t.names + best->st_name;
    const size_t length = strnlen(name, t.namesBytes - best->st_name);
    return ErrFormat(out, capacity, "%.*s+%#lx", int(length < 512 ? length : 512), name,
                     at - best->st_value);
}

uint32_t ErrUnwindCrashedThread(uint64_t faultPc, uint64_t* pcs, uint32_t capacity) {
    int fds[2];
    if (!s_symbols.file || pipe2(fds, O_CLOEXEC) != 0)
        return 0;
    // The raw call: the library's fork runs handlers that may take locks this thread holds.
    const pid_t child = pid_t(syscall(SYS_fork));
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return 0;
    }
    if (child == 0) {
        // A copy of this thread alone. Should the unwind fault, the copy just dies.
        static const int s_faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
        for (int signal : s_faults) {
            struct sigaction fallback {};
            fallback.sa_handler = SIG_DFL;
            sigaction(signal, &fallback, nullptr);
        }
        close(fds[0]);
        void* frames[ERR_TRACE_FRAMES + ERR_UNWIND_EXTRA_FRAMES];
        const int n = backtrace(frames, int(ERR_TRACE_FRAMES + ERR_UNWIND_EXTRA_FRAMES));
        // From the crashing frame on: the frames above it are this handler's.
        int first = 0;
        while (first < n && uint64_t(uintptr_t(frames[first])) != faultPc)
            ++first;
        if (first < n) {
            const size_t bytes = size_t(n - first) * sizeof(void*);
            [[maybe_unused]] const ssize_t w = write(fds[1], &frames[first], bytes);
        }
        _exit(0);
    }
    close(fds[1]);
    uint8_t buffer[ERR_TRACE_FRAMES * sizeof(void*)];
    size_t got = 0;
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long waited =
            long(now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        if (waited >= ERR_UNWIND_WAIT_MS || got == sizeof buffer)
            break;
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, int(ERR_UNWIND_WAIT_MS - waited));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t r = read(fds[0], buffer + got, sizeof buffer - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break; // the child has ended
        got += size_t(r);
    }
    close(fds[0]);
    kill(child, SIGKILL); // gone already unless it hung
    while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
    }
    uint32_t count = uint32_t(got / sizeof(void*));
    if (count > capacity)
        count = capacity;
    std::memcpy(pcs, buffer, size_t(count) * sizeof(void*));
    return count;
}

void ErrSnapshotUnwind(ErrThreadSnapshot* snapshot) {
    // Optimised code keeps no frame pointers: the unwind tables reach further than the chain.
    static uint64_t s_pcs[ERR_TRACE_FRAMES];
    const uint32_t frames = ErrUnwindCrashedThread(snapshot->regs.rip, s_pcs, ERR_TRACE_FRAMES);
    if (frames <= snapshot->frames)
        return;
    for (uint32_t i = 0; i < frames; ++i) {
        ErrTraceFrame& f = snapshot->trace[i];
        f = ErrTraceFrame{};
        f.pc = s_pcs[i];
        f.ret = i + 1 < frames ? s_pcs[i + 1] : 0;
    }
    snapshot->frames = frames;
}
