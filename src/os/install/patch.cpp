/*
 * Replaces a program file with a new image and starts the result. OsPatchRun leads through the
 * steps: check the image, take the lock file, choose the target, write the bytes, start the
 * program. A refused image ends this with false, while a failure after the lock is taken ends the
 * process. The lock descriptor and the test overrides sit in one shared record with its own mutex.
 * A process that calls OsPatchApply at start-up takes the same lock, so it waits there until the
 * process that started it has ended or unlocked.
 */
#include "os/install/patch.h"

#include "os/path.h"
#include "base/rtl/err.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/rtl/str.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

constexpr size_t PATCH_PIECE_BYTES = 65536;
constexpr size_t PATCH_MAX_ARGS_BYTES = 1 << 16;

// lockFd is -1 except while this process holds the lock file. args counts only when argsForTest is
// set, which lets a test pass an empty list on purpose.
struct PatchState {
    std::mutex lock;
    int lockFd = -1;
    std::string lockPath;
    bool argsForTest = false;
    std::vector<std::string> args;
    OsPatchSpawnProc spawn = nullptr;
};
PatchState s_patch;

std::atomic<bool> s_patchVerifyMissLogged{false};
bool PatchNullVerify(const void*, size_t) {
    if (UpcallFirstMiss(&s_patchVerifyMissLogged))
        LogMissingService("OsPatch: no verification of program images is installed");
    return false;
}
constexpr OsPatchProcs s_nullPatchProcs = {.verify = PatchNullVerify};
// Constant-initialised, so the null record is in place before any dynamic initialiser runs.
constinit CUpcall<OsPatchProcs> s_patchProcs(&s_nullPatchProcs);

// The caller holds s_patch.lock, since a test can change lockPath. Processes exclude each other
// only when they arrive at the same path; user 1000 without a runtime folder gets
// /tmp/qv-1000-OsPatch.lock.
std::string LockPath() {
    if (!s_patch.lockPath.empty())
        return s_patch.lockPath;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    char path[PATH_NATIVE_BYTES];
    // A relative value would name a different file in each working folder, so only an absolute one
    // counts.
    if (runtime && runtime[0] == '/')
        std::snprintf(path, sizeof path, "%s/qv-OsPatch.lock", runtime);
    else
        std::snprintf(path, sizeof path, "/tmp/qv-%u-OsPatch.lock", unsigned(getuid()));
    return path;
}

std::vector<std::string> ProcessArgs() {
    if (s_patch.argsForTest)
        return s_patch.args;
    std::vector<std::string> args;
    const int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return args;
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0 && bytes.size() < PATCH_MAX_ARGS_BYTES)
        bytes.append(buffer, size_t(n));
    close(fd);
    // Each argument ends with a zero byte: "a\0b\0" gives "a" at 0, then "b" at 2, and the loop
    // ends at 4. Empty arguments stay in the list as empty strings.
    for (size_t at = 0; at < bytes.size();) {
        const size_t end = bytes.find('\0', at);
        args.push_back(bytes.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    return args;
}

bool NativePath(const char16_t* path, char* native) {
    return path && OsPathToNative(native, path, PATH_NATIVE_BYTES);
}

// The size test must come first, because header bytes up to index 19 are read after it.
bool IsElfForThisMachine(const uint8_t* bytes, size_t size) {
    // e_ident: magic, 64-bit class, little-endian; e_type executable or shared; e_machine x86-64.
    if (size < 64 ||
        std::memcmp(bytes,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        bytes[4] != 2 || bytes[5] != 1)
        return false;
    // The fields are joined low byte first: 0x3E and 0x00 at 18 and 19 give machine 62.
    const uint16_t type = uint16_t(bytes[16] | bytes[17] << 8);
    const uint16_t machine = uint16_t(bytes[18] | bytes[19] << 8);
    return (type == 2 || type == 3) && machine == 62;
}

// An interrupted write is repeated with the same piece. A short count sets no errno, so it is
// logged as ENOSPC and ends the whole write.
bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size) {
        const size_t piece = size < PATCH_PIECE_BYTES ? size : PATCH_PIECE_BYTES;
        const ssize_t n = write(fd, data, piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n != ssize_t(piece)) {
            LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", unsigned(n < 0 ? errno : ENOSPC));
            return false;
        }
        data += n;
        size -= size_t(n);
    }
    return true;
}

[[noreturn]] void Fatal(const char* format, const char16_t* path) {
    char native[PATH_NATIVE_BYTES];
    if (!NativePath(path, native))
        native[0] = 0;
    char message[PATH_NATIVE_BYTES + 64];
    std::snprintf(message, sizeof message, format, native);
    ErrAssertFail(message, __FILE__, __LINE__);
}

} // namespace

void OsPatchInstall(const OsPatchProcs* procs) {
    s_patchProcs.Install(procs);
}

bool OsPatchCheckImage(const void* data, size_t size) {
    const OsPatchVerifyProc verify = s_patchProcs.Get().verify;
    if (!data || !IsElfForThisMachine(static_cast<const uint8_t*>(data), size)) {
        LogMsg(LOG_ERROR, "OsPatch: image of %u bytes is no program for this machine",
               unsigned(size));
        return false;
    }
    if (!verify || !verify(data, size)) {
        LogMsg(LOG_ERROR, "OsPatch: image of %u bytes failed its verification", unsigned(size));
        return false;
    }
    return true;
}

// Does nothing when this process already holds the lock. Calls are not counted, so a single
// OsPatchUnlock releases it.
void OsPatchLock() {
    std::lock_guard<std::mutex> guard(s_patch.lock);
    if (s_patch.lockFd >= 0)
        return;
    const std::string path = LockPath();
    // O_CLOEXEC keeps the descriptor out of the started program; an inherited copy would keep the
    // lock alive after this process ends.
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    ASSERTMSG(fd >= 0, "s_mutex");
    // Waits for another process's step without a time limit; its end releases the lock.
    while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
    }
    s_patch.lockFd = fd;
}

void OsPatchUnlock() {
    std::lock_guard<std::mutex> guard(s_patch.lock);
    if (s_patch.lockFd < 0)
        return;
    const int result = flock(s_patch.lockFd, LOCK_UN);
    ASSERTMSG(result == 0, "result");
    close(s_patch.lockFd);
    s_patch.lockFd = -1;
}

// Does not check the image itself; OsPatchRun calls OsPatchCheckImage before it comes here.
bool OsPatch(const char16_t* path, const void* data, size_t size, uint32_t waitMs) {
    char native[PATH_NATIVE_BYTES];
    if (!NativePath(path, native))
        return false;
    (void)waitMs; // a rename never waits for a busy target
    mode_t mode = 0755;
    struct stat info {};
    if (stat(native, &info) == 0) {
        if (!S_ISREG(info.st_mode))
            return false;
        mode = info.st_mode & 0777;
    }
    // The temporary file lies in the target's folder because rename cannot cross file systems.
    std::string temp = std::string(native) + ".new-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", unsigned(errno));
        return false;
    }
    // mkostemp creates the file with mode 0600, so the final mode is set here, without write
    // permission for others: 0777 becomes 0775. The sync comes before the rename, so that after a
    // crash the target's name does not lead to bytes that never reached the disk.
    bool ok = WriteAll(fd, static_cast<const uint8_t*>(data), data ? size : 0) &&
              fchmod(fd, mode & ~S_IWOTH) == 0 && fsync(fd) == 0;
    // close can still report a failed write, so its result also decides whether the rename
    // happens.
    if (close(fd) != 0) {
        LogMsg(LOG_ERROR, "OsPatch: close failed [%u]", unsigned(errno));
        ok = false;
    }
    if (ok && rename(temp.c_str(), native) != 0) {
        LogMsg(LOG_ERROR, "OsPatch: write failed [%u]", unsigned(errno));
        ok = false;
    }
    if (!ok)
        unlink(temp.c_str());
    return ok;
}

int OsRunProgram(const char16_t* path, bool withImage) {
    char native[PATH_NATIVE_BYTES];
    if (!NativePath(path, native))
        return 0;
    std::vector<std::string> args = ProcessArgs();
    // Holds pointers into args and native, so neither may change until the program has been
    // started.
    std::vector<const char*> argv;
    argv.push_back(native);
    // Index 0 is this process's own name, which the target path replaces. Old image switches are
    // dropped, so they do not pile up over restarts and the new program gets one only when
    // withImage asks for it.
    for (size_t i = 1; i < args.size(); ++i)
        if (args[i] != "-image" && args[i] != "/image")
            argv.push_back(args[i].c_str());
    if (withImage)
        argv.push_back("-image");
    argv.push_back(nullptr);
    OsPatchSpawnProc spawn;
    {
        // The procedure is copied out and called without the mutex, so it may itself use functions
        // that take it.
        std::lock_guard<std::mutex> guard(s_patch.lock);
        spawn = s_patch.spawn;
    }
    if (spawn)
        return spawn(native, argv.data()) ? 1 : 0;
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno.
    const int error =
        posix_spawn(&pid, native, nullptr, nullptr, const_cast<char* const*>(argv.data()), environ);
    if (error) {
        LogMsg(LOG_ERROR, "CreateProcess(%s) failed [%u]", native, unsigned(error));
        return 0;
    }
    return 1;
}

bool OsPatchRun(const void* data, size_t size, const char16_t* targetPath, bool withImage) {
    if (size && !OsPatchCheckImage(data, size))
        return false;
    OsPatchLock();
    char16_t path[PATH_MAX_CHARS];
    // A target that is null, missing or too long for the buffer gives way to the running program's
    // own file.
    if (!(targetPath && OsFileExists(targetPath) &&
          StrCopyCount(path, targetPath, PATH_MAX_CHARS) < PATH_MAX_CHARS - 1) &&
        !PathGetProgramFile(path, PATH_MAX_CHARS))
        Fatal("Unable to write patch file '%s'", targetPath ? targetPath : u"");
    if (size && !OsPatch(path, data, size, 0))
        Fatal("Unable to write patch file '%s'", path);
    if (!OsRunProgram(path, withImage))
        Fatal("Unable to execute patch file '%s'", path);
    return true;
}

int OsPatchApply() {
    OsPatchLock();
    char16_t own[PATH_MAX_CHARS];
    if (PathGetProgramFile(own, PATH_MAX_CHARS)) {
        char16_t path[PATH_MAX_CHARS];
        StrPrintf(path, PATH_MAX_CHARS, u"%s.tmp", own);
        OsDeleteFile(path);
        // Numbers are tried upwards from .000, and the first deletion that fails ends the loop, so
        // a clean folder costs one attempt.
        for (unsigned i = 0; i < 100; ++i) {
            StrPrintf(path, PATH_MAX_CHARS, u"%s.%03u", own, i);
            if (!OsDeleteFile(path))
                break;
        }
    }
    OsPatchUnlock();
    return 1;
}

void OsReturnToMediaCenter() {
    LogMsg(LOG_DEBUG, "OsReturnToMediaCenter: no media-centre shell here");
}

void OsPatchSetLockPathForTest(const char* path) {
    std::lock_guard<std::mutex> guard(s_patch.lock);
    s_patch.lockPath = path ? path : "";
}

void OsPatchSetArgsForTest(const char* const* args, unsigned count) {
    std::lock_guard<std::mutex> guard(s_patch.lock);
    s_patch.argsForTest = args != nullptr;
    s_patch.args.assign(args, args + (args ? count : 0));
}

void OsPatchSetSpawnProcForTest(OsPatchSpawnProc proc) {
    std::lock_guard<std::mutex> guard(s_patch.lock);
    s_patch.spawn = proc;
}
