// The report buffer, its formatting, and the system and thread sections.
#include "os/dialog.h"
#include "os/errdump/errdump_local.h"
#include "os/errdump/format.h"
#include "os/survey.h"
#include "base/rtl/prop.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/utsname.h>
#include <unistd.h>

extern "C" char __executable_start; // the program's load address

namespace {

// 65536 bytes, reserved in the program image so that a report can still be written when the kernel
// gives out no new mapping.
constexpr uint32_t ERR_FALLBACK_BYTES = 0x10000;

char s_fallbackText[ERR_FALLBACK_BYTES];
// Claims s_fallbackText for one report at a time. ErrReportOpen takes it with an atomic exchange
// and ErrReportClose gives it back, so two threads reporting at once cannot write into the same
// buffer.
std::atomic<bool> s_fallbackTaken{false};

// Host facts gathered by QuerySystem through calls such as getifaddrs and localtime_r, which may
// allocate or take locks and so must not run in a signal handler.
struct ErrSystemCache {
    char ipText[256];
    OsSystemInfo system; // what needs neither a probe nor the clock measurement
    long gmtOffset;      // seconds east of UTC
    bool valid;
};
// Stays all zero until ErrCacheSystemInfo has run. A report made in a signal handler before that
// shows an empty IpAddr and its time in UTC.
ErrSystemCache s_systemCache;
// The program file's name; read at start-up, so that a report made in a signal handler has it.
char s_programName[256] = "qv";

// Keeps what follows the last slash of the link target: "/usr/bin/app" gives "app". When the link
// cannot be read or nothing follows the slash, the default name stays.
void CacheProgramName() {
    char path[ERR_PATH_BYTES];
    // readlink adds no terminator, so one byte is held back for the zero written at path[n].
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return;
    path[n] = 0;
    const char* name = path;
    for (const char* p = path; *p; ++p)
        if (*p == '/')
            name = p + 1;
    if (*name)
        ErrFormat(s_programName, sizeof s_programName, "%s", name);
}

// Appends formatted text at report->used. Both public print functions end here, so truncation and
// line-break handling are the same for both. Without a buffer, or with a full one, the text is
// dropped silently.
void ReportVPrintf(ErrReport* report, const char* format, va_list args) {
    if (!report->text || report->used + 1 >= report->capacity)
        return;
    char* piece = report->text + report->used;
    const size_t room = report->capacity - report->used;
    size_t n = ErrFormatV(piece, room, format, args);
    // The formatter's count may exceed the space it was given. Clamping to room - 1 keeps used
    // below capacity and off the terminator.
    if (n > room - 1)
        n = room - 1;
    for (size_t i = 0; i < n; ++i) {
        // For the first character, look at the last one of the previous call, so that a "\r" and
        // "\n" printed separately still count as a pair. A "\n" without "\r" becomes a space,
        // which keeps inserted text from starting a report line of its own.
        const char before = i ? piece[i - 1] : (report->used ? piece[-1] : 0);
        if (piece[i] == '\n' && before != '\r')
            piece[i] = ' ';
    }
    report->used += uint32_t(n);
}

// Days since 1970-01-01 to a civil date.
void CivilFromDays(int64_t days, int* year, int* month, int* day) {
    // Moves day 0 to 1 March of year 0. With years starting in March the leap day comes last, and
    // the month lengths follow one formula. Day 0 of 1970 becomes 719468: era 4, day 135080 of the
    // era, year 369 of it, day 306 of the year, mp 10, which gives 1 January 1970.
    days += 719468;
    // An era is 400 years, or 146097 days. Division truncates toward zero, so negative days are
    // shifted first to round down and keep doe within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    *day = int(doy - (153 * mp + 2) / 5 + 1);
    *month = int(mp < 10 ? mp + 3 : mp - 9);
    *year = int(yoe + era * 400 + (*month <= 2));
}

// Writes the IPv4 addresses separated by blanks. The result is an empty string when the list
// cannot be had or holds nothing but loopback addresses; capacity must be at least 1.
void QueryIpText(char* out, size_t capacity) {
    out[0] = 0;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    size_t used = 0;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface may have no address at all, so the pointer is tested before the family is
        // read.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if ((ntohl(in->sin_addr.s_addr) >> 24) == 127)
            continue;
        const uint32_t ip = ntohl(in->sin_addr.s_addr);
        // used may pass capacity when an address is cut off. The room is then given as 0 instead
        // of wrapping round, and the loop ends through the break, so the list is still freed.
        used += ErrFormat(out + used, used < capacity ? capacity - used : 0,
                          used ? " %u.%u.%u.%u" : "%u.%u.%u.%u", ip >> 24, (ip >> 16) & 0xFF,
                          (ip >> 8) & 0xFF, ip & 0xFF);
        if (used >= capacity)
            break;
    }
    freeifaddrs(list);
}

void QuerySystem(ErrSystemCache* cache) {
    QueryIpText(cache->ipText, sizeof cache->ipText);
    OsGetSystemInfoBasic(&cache->system);
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    cache->gmtOffset = local.tm_gmtoff;
    cache->valid = true;
}

// Prints the rows whose bit is set in the mask, 16 bytes each; unreadable rows are left out. With
// a label, each row starts with its distance from the register value, from -32 for row 0 to +48
// for row 5.
void WriteRows(ErrReport* report, const char* label, const ErrMemoryRows& rows, bool words,
               bool chars) {
    for (int row = 0; row < 6; ++row) {
        if (!(rows.rows & (1u << row)))
            continue;
        const uint8_t* b = rows.bytes + row * 16;
        const uintptr_t address = rows.start + uintptr_t(row) * 16;
        if (label)
            // "%+ 3d" keeps both flags on purpose; the compiler would warn about the blank.
            ErrReportPrintfW(report, "%s%+ 3d ", label, row * 16 - 32);
        if (words) {
            uint32_t w[4];
            // Puts each word together with the lowest byte first, as the processor would load it:
            // bytes 78 56 34 12 print as 12345678.
            for (int i = 0; i < 4; ++i)
                w[i] = uint32_t(b[i * 4]) | uint32_t(b[i * 4 + 1]) << 8 |
                       uint32_t(b[i * 4 + 2]) << 16 | uint32_t(b[i * 4 + 3]) << 24;
            ErrReportPrintf(report, "%p  %08x %08x %08x %08x ", reinterpret_cast<void*>(address),
                            w[0], w[1], w[2], w[3]);
        } else {
            ErrReportPrintf(report,
                            "%p  %02x%02x%02x%02x %02x%02x%02x%02x %02x%02x%02x%02x "
                            "%02x%02x%02x%02x ",
                            reinterpret_cast<void*>(address), b[0], b[1], b[2], b[3], b[4], b[5],
                            b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
        }
        if (chars) {
            char text[17];
            // Bytes outside 32 to 126 become dots, so that memory contents cannot put control
            // characters or line breaks into the report.
            for (int i = 0; i < 16; ++i)
                text[i] = (b[i] >= 32 && b[i] <= 126) ? char(b[i]) : '.';
            text[16] = 0;
            ErrReportPrintf(report, "%s", text);
        }
        ErrReportPrintf(report, "\r\n");
    }
}

// Reads each of the six rows separately, so an unmapped page costs just the rows that touch it.
// Bit n of the mask says that row n holds real bytes.
void TakeRows(ErrMemoryRows* rows, uintptr_t start) {
    rows->start = start;
    rows->rows = 0;
    for (int row = 0; row < 6; ++row)
        if (ErrSafeRead(rows->bytes + row * 16, start + uintptr_t(row) * 16, 16))
            rows->rows |= uint8_t(1u << row);
}

} // namespace

// Measures the text itself and calls write directly, without stdio's buffer and locks. Short
// writes are continued and interrupted ones repeated; any other failure ends the output quietly.
void ErrWriteStderr(const char* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    while (n) {
        const ssize_t w = write(2, text, n);
        if (w <= 0) {
            if (w < 0 && errno == EINTR)
                continue;
            return;
        }
        text += w;
        n -= size_t(w);
    }
}

// Gets the text buffer from mmap and not from the heap, whose lock a crashed thread may hold. If
// both the mapping and the static buffer are unavailable, text stays null and capacity 0, and
// later prints do nothing.
void ErrReportOpen(ErrReport* report, bool inSignal) {
    report->used = 0;
    report->mapped = false;
    report->text = nullptr;
    report->capacity = 0;
    void* block = mmap(nullptr, ERR_REPORT_TEXT_BYTES, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block != MAP_FAILED) {
        report->text = static_cast<char*>(block);
        report->capacity = ERR_REPORT_TEXT_BYTES;
        report->mapped = true;
    } else if (!s_fallbackTaken.exchange(true)) {
        report->text = s_fallbackText;
        report->capacity = ERR_FALLBACK_BYTES;
    }
    if (report->text)
        report->text[0] = 0;
    if (!ErrGetLogPathForReport(report->logPath, sizeof report->logPath, inSignal))
        report->logPath[0] = 0;
}

// Gives up the fallback claim only if this report holds that buffer. A report that got no buffer
// has a null text and leaves another report's claim alone.
void ErrReportClose(ErrReport* report) {
    if (report->mapped)
        munmap(report->text, ERR_REPORT_TEXT_BYTES);
    else if (report->text == s_fallbackText)
        s_fallbackTaken.store(false);
    report->text = nullptr;
    report->capacity = 0;
}

void ErrReportPrintf(ErrReport* report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportVPrintf(report, format, args);
    va_end(args);
}

void ErrReportPrintfW(ErrReport* report, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ReportVPrintf(report, format, args);
    va_end(args);
}

void ErrReportSection(ErrReport* report, const char* title) {
    ErrReportPrintf(report, "*--> %s <--*\r\n", title);
}

// Returns true only when the whole text reached the file. A failure part way leaves the beginning
// of the report in the log.
bool ErrReportAppendToLog(const ErrReport* report) {
    if (!report->logPath[0] || !report->text)
        return false;
    // Make the folder when it went missing since it was set.
    char folder[ERR_PATH_BYTES];
    size_t n = 0;
    while (report->logPath[n] && n + 1 < sizeof folder) {
        folder[n] = report->logPath[n];
        ++n;
    }
    folder[n] = 0;
    // Creates each parent in turn by cutting the path at its slashes: "/a/b/c.log" makes "/a" and
    // then "/a/b". Starting at 1 skips the root slash. Errors from mkdir are ignored, since an
    // existing folder is the usual case and open decides in the end.
    for (size_t i = 1; i < n; ++i) {
        if (folder[i] != '/')
            continue;
        folder[i] = 0;
        mkdir(folder, 0755);
        folder[i] = '/';
    }
    // Reports hold registers, stack bytes, the host's name and addresses: for this user only,
    // also when an older file was made readable to others.
    const int fd = open(report->logPath, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    struct stat info {};
    // The mode given to open applies just to a newly created file. For an existing one the group
    // and other bits are removed here: 0644 becomes 0600.
    if (fstat(fd, &info) == 0 && (info.st_mode & 077) != 0)
        fchmod(fd, info.st_mode & 0700);
    const char* p = report->text;
    size_t left = report->used;
    bool ok = true;
    while (left) {
        const ssize_t w = write(fd, p, left);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0) {
            ok = false;
            break;
        }
        p += w;
        left -= size_t(w);
    }
    close(fd);
    return ok;
}

// Returns how many bytes could be copied from the start of the range, or 0 for a null source or a
// failed call.
size_t ErrSafeReadPrefix(void* dest, uintptr_t source, size_t bytes) {
    if (!bytes || source == 0)
        return 0;
    iovec local{dest, bytes};
    iovec remote{reinterpret_cast<void*>(source), bytes};
    // The kernel copies what is mapped and stops at the first hole, without a fault.
    const ssize_t n = process_vm_readv(getpid(), &local, 1, &remote, 1, 0);
    return n > 0 ? size_t(n) : 0;
}

// All or nothing for the caller, though dest may have been partly overwritten when the result is
// false. A request for zero bytes succeeds.
bool ErrSafeRead(void* dest, uintptr_t source, size_t bytes) {
    return ErrSafeReadPrefix(dest, source, bytes) == bytes;
}

// Copies everything the thread section needs out of the signal context, so that writing it later
// does not depend on the thread's live memory. Memory is read through ErrSafeRead, because
// registers may hold any value after a crash.
void ErrSnapshotTake(ErrThreadSnapshot* s, const ucontext_t* context, bool memory) {
    const greg_t* g = context->uc_mcontext.gregs;
    ErrRegisters& r = s->regs;
    r.rax = uint64_t(g[REG_RAX]);
    r.rbx = uint64_t(g[REG_RBX]);
    r.rcx = uint64_t(g[REG_RCX]);
    r.rdx = uint64_t(g[REG_RDX]);
    r.rsi = uint64_t(g[REG_RSI]);
    r.rdi = uint64_t(g[REG_RDI]);
    r.rbp = uint64_t(g[REG_RBP]);
    r.rsp = uint64_t(g[REG_RSP]);
    r.r8 = uint64_t(g[REG_R8]);
    r.r9 = uint64_t(g[REG_R9]);
    r.r10 = uint64_t(g[REG_R10]);
    r.r11 = uint64_t(g[REG_R11]);
    r.r12 = uint64_t(g[REG_R12]);
    r.r13 = uint64_t(g[REG_R13]);
    r.r14 = uint64_t(g[REG_R14]);
    r.r15 = uint64_t(g[REG_R15]);
    r.rip = uint64_t(g[REG_RIP]);
    r.efl = uint64_t(g[REG_EFL]);
    // One slot packs four 16-bit selectors, from the low end: cs, gs, fs, ss.
    const uint64_t segments = uint64_t(g[REG_CSGSFS]);
    r.cs = uint16_t(segments);
    r.gs = uint16_t(segments >> 16);
    r.fs = uint16_t(segments >> 32);
    r.ss = uint16_t(segments >> 48);

    s->memory = memory;
    if (memory) {
        // The order must match the labels in ErrWriteThreadSection, which pairs them by index.
        // Each start is rounded down to 4 bytes and set back 32, so 0x1007 starts at 0xfe4 and row
        // 2 begins at 0x1004.
        const uint64_t values[6] = {r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi};
        for (int i = 0; i < 6; ++i)
            TakeRows(&s->near[i], uintptr_t((values[i] & ~uint64_t(3)) - 32));
    }
    // Not rounded, so that row 2 begins exactly at the current instruction.
    TakeRows(&s->code, uintptr_t(r.rip - 32));

    s->stackStart = uintptr_t(r.rsp);
    // Whole 16-byte rows are kept, as the Stack section reads 16 bytes per step: 100 readable
    // bytes count as 96.
    s->stackBytes = uint32_t(ErrSafeReadPrefix(s->stack, s->stackStart, ERR_STACK_BYTES)) & ~15u;

    // Walk the frame-pointer chain; it ends where the chain stops rising or is unreadable.
    s->frames = 0;
    uint64_t pc = r.rip;
    uint64_t frame = r.rbp;
    while (s->frames < ERR_TRACE_FRAMES && frame) {
        uint64_t words[6]; // saved frame pointer, return address, four words above
        if (!ErrSafeRead(words, uintptr_t(frame), sizeof words)) {
            // Near the top of a mapping the four words above may be missing. The saved frame
            // pointer and return address are enough to go on, and the arguments are then shown as
            // zero.
            if (!ErrSafeRead(words, uintptr_t(frame), 16))
                break;
            words[2] = words[3] = words[4] = words[5] = 0;
        }
        ErrTraceFrame& f = s->trace[s->frames++];
        f.pc = pc;
        f.frame = frame;
        f.ret = words[1];
        for (int i = 0; i < 4; ++i)
            f.args[i] = words[2 + i];
        // The next frame must lie higher, by at most 16 MiB, and have a return address. This rules
        // out loops in a damaged chain; the present frame has already been recorded.
        if (words[0] <= frame || words[0] - frame > (uint64_t(1) << 24) || !words[1])
            break;
        pc = words[1];
        frame = words[0];
    }
    s->valid = true;
}

// Must run at start-up, before a report can be made in a signal handler: it fills the host facts,
// program name and symbol table that such a report reads.
void ErrCacheSystemInfo() {
    ErrSystemCache cache{};
    QuerySystem(&cache);
    s_systemCache = cache;
    CacheProgramName();
    ErrSymbolsInit();
}

const char* ErrProgramName() {
    return s_programName;
}

void ErrWriteSystemHeader(ErrReport* report, bool inSignal) {
    ErrSystemCache info{};
    if (inSignal)
        info = s_systemCache;
    else
        QuerySystem(&info);

    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t local = int64_t(now.tv_sec) + info.gmtOffset;
    int64_t days = local / 86400;
    int64_t secs = local % 86400;
    // Division truncates toward zero, so a time before 1970 needs a borrow: -1 gives day -1 and
    // second 86399, which is 23:59:59 on 31 December 1969.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    int year, month, day;
    CivilFromDays(days, &year, &month, &day);
    ErrReportPrintf(report,
                    "App: %s\r\nBaseAddr: %p\r\nProgramId: %u\r\nBuild: %u\r\n"
                    "When: %d/%d/%d %02d:%02d:%02d\r\nFlags: %#x\r\n\r\n",
                    s_programName, static_cast<void*>(&__executable_start), GetProgramId(),
                    GetBuildId(), month, day, year, int(secs / 3600), int(secs / 60 % 60),
                    int(secs % 60), OsGetAppFlag() ? 1u : 0u);

    utsname names{};
    const char* host = uname(&names) == 0 && names.nodename[0] ? names.nodename : "*unknown*";
    const OsSystemInfo& system = info.system;
    ErrReportSection(report, "System");
    // The vendor text is limited to 12 characters and so needs no terminator. The signature is
    // printed as three 4-bit fields: 0x6a5 shows as 6:10:5.
    ErrReportPrintf(report,
                    "Name: %s\r\nIpAddr: %s\r\nProcessors: %u [%.*s:%d:%d:%d]\r\n"
                    "OSVersion: %d.%d (%s bit)\r\n\r\n",
                    host, info.ipText, unsigned(system.processors), 12, system.cpuVendor,
                    int((system.cpuSignature >> 8) & 0xF), int((system.cpuSignature >> 4) & 0xF),
                    int(system.cpuSignature & 0xF), int(system.osMajor), int(system.osMinor), "64");
}

// Writes from the snapshot alone, apart from the symbol lookup. An invalid snapshot still gets its
// heading and a note, so the thread is not missing from the report.
void ErrWriteThreadSection(ErrReport* report, const char16_t* name, uint32_t handle,
                           const ErrThreadSnapshot* s) {
    ErrReportPrintfW(report, "*--> %SThread %#x <--*\r\n", name ? name : u"", handle);
    if (!s->valid) {
        ErrReportPrintf(report, "(registers unavailable)\r\n\r\n");
        return;
    }
    const ErrRegisters& r = s->regs;
    ErrReportPrintf(report,
                    "rax=%016lx rbx=%016lx rcx=%016lx rdx=%016lx\r\n"
                    "rsi=%016lx rdi=%016lx r8=%016lx r9=%016lx\r\n"
                    "r10=%016lx r11=%016lx r12=%016lx r13=%016lx\r\n"
                    "r14=%016lx r15=%016lx\r\n"
                    "rip=%016lx rsp=%016lx rbp=%016lx\r\n"
                    "cs=%04x ss=%04x fs=%04x gs=%04x efl=%08lx\r\n\r\n",
                    r.rax, r.rbx, r.rcx, r.rdx, r.rsi, r.rdi, r.r8, r.r9, r.r10, r.r11, r.r12,
                    r.r13, r.r14, r.r15, r.rip, r.rsp, r.rbp, unsigned(r.cs), unsigned(r.ss),
                    unsigned(r.fs), unsigned(r.gs), r.efl);
    if (s->memory) {
        static const char* const labels[6] = {"rax", "rbx", "rcx", "rdx", "rsi", "rdi"};
        for (int i = 0; i < 6; ++i)
            WriteRows(report, labels[i], s->near[i], true, false);
    }
    ErrReportPrintf(report, "\r\n");
    ErrReportSection(report, "Code");
    WriteRows(report, nullptr, s->code, false, true);
    ErrReportPrintf(report, "\r\n");

    ErrReportSection(report, "Trace");
    for (uint32_t i = 0; i < s->frames; ++i) {
        const ErrTraceFrame& f = s->trace[i];
        // A return address may lie just past a call that ends its function.
        char name[600];
        // Just the lookup uses pc - 1; the printed Pc is unchanged. Frame 0 is the current
        // instruction itself, so it is looked up as it stands. After ErrSnapshotUnwind has
        // replaced the trace, Fr and Arg print as zeros.
        ErrSymbolName(i ? f.pc - 1 : f.pc, name, sizeof name);
        ErrReportPrintf(report, "Pc:%08lx Fr:%08lx Rt:%08lx Arg:%08lx %08lx %08lx %08lx %s\r\n",
                        f.pc, f.frame, f.ret, f.args[0], f.args[1], f.args[2], f.args[3], name);
    }
    ErrReportPrintf(report, "\r\n");

    ErrReportSection(report, "Stack");
    // Wraps each 16 bytes of the saved stack in a one-row block, with bit 0 alone set, so that
    // WriteRows can print it with its original address.
    for (uint32_t offset = 0; offset < s->stackBytes; offset += 16) {
        ErrMemoryRows row{};
        row.start = s->stackStart + offset;
        row.rows = 1;
        for (int i = 0; i < 16; ++i)
            row.bytes[i] = s->stack[offset + uint32_t(i)];
        WriteRows(report, nullptr, row, true, true);
    }
    ErrReportPrintf(report, "\r\n");
}
