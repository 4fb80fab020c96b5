// The surroundings the client services need, without files or a network: an empty data
// archive in memory as the default archive, preferences kept in memory, and every message
// set, the agent layer and the services registered. Shared by the services test kit and the
// services' fuzz targets; made on a thread without a property context.
#pragma once

#include "event/event.h"
#include "text/coded.h"
#include "base/rtl/handle.h"
#include "base/util/exefile.h"
#include "base/util/file.h"
#include "agent/agent.h"
#include "agent/agentmsg.h"
#include "net/proto/protoreg.h"
#include "text/lang/langtable.h"
#include "pref/pref.h"
#include "game/svc/svc.h"
#include "tests/archive/archive_fixture.h"

#include <cstring>

namespace svckit {

inline void EnvPrefNoLoad() {}
inline void EnvPrefNoSave() {}
inline void EnvPrefNoBlob(uint32_t) {}

// The data archive lives on the in-memory disk under "/mem/"; every other path (the user's
// data folder, which services write templates, dumps and filter files into) stays on the real
// disk. In-memory handles carry a high tag bit so the two kinds never meet.
constexpr uintptr_t ENV_MEM_HANDLE = uintptr_t(1) << (sizeof(uintptr_t) * 8 - 1);
inline bool EnvIsMemPath(const char* path) {
    return std::strncmp(path, "/mem/", 5) == 0;
}
inline bool EnvIsMem(uintptr_t file) {
    return (file & ENV_MEM_HANDLE) != 0;
}
inline const ExeDiskProcs& EnvDiskOf(uintptr_t file) {
    return EnvIsMem(file) ? archtest::MemDiskProcs() : ExePosixDiskProcs();
}
inline uintptr_t EnvDiskOpen(const char* path, uint32_t mode, uint32_t* error, uint64_t* size,
                             uint64_t* time) {
    if (!EnvIsMemPath(path))
        return ExePosixDiskProcs().open(path, mode, error, size, time);
    const uintptr_t file = archtest::MemDiskProcs().open(path, mode, error, size, time);
    return file ? file | ENV_MEM_HANDLE : 0;
}
inline bool EnvDiskRead(uintptr_t file, uint64_t offset, void* data, uint32_t bytes) {
    return EnvDiskOf(file).read(file & ~ENV_MEM_HANDLE, offset, data, bytes);
}
inline bool EnvDiskWrite(uintptr_t file, uint64_t offset, const void* data, uint32_t bytes) {
    return EnvDiskOf(file).write(file & ~ENV_MEM_HANDLE, offset, data, bytes);
}
inline bool EnvDiskSync(uintptr_t file) {
    return EnvDiskOf(file).sync(file & ~ENV_MEM_HANDLE);
}
inline bool EnvDiskTruncate(uintptr_t file, uint64_t size) {
    return EnvDiskOf(file).truncate(file & ~ENV_MEM_HANDLE, size);
}
inline void EnvDiskClose(uintptr_t file) {
    EnvDiskOf(file).close(file & ~ENV_MEM_HANDLE);
}
inline uint32_t EnvDiskRemove(const char* path) {
    return EnvIsMemPath(path) ? archtest::MemDiskProcs().remove(path)
                              : ExePosixDiskProcs().remove(path);
}
inline const ExeDiskProcs& EnvDiskProcs() {
    static const ExeDiskProcs procs = {
        .open = EnvDiskOpen,
        .read = EnvDiskRead,
        .write = EnvDiskWrite,
        .sync = EnvDiskSync,
        .truncate = EnvDiskTruncate,
        .close = EnvDiskClose,
        .remove = EnvDiskRemove,
    };
    return procs;
}

// Returns the archive; null when it could not be made.
inline HArchive EnvStart() {
    archtest::Disk().Reset();
    ExeDiskInstall(&EnvDiskProcs());
    HArchive archive =
        ArchiveOpen(u"/mem/svc.qv", FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr, nullptr);
    if (!archive)
        return nullptr;
    FileSetDefaultArchive(archive);
    static PrefStoreProcs s_store;
    s_store = *PrefDefaultStoreProcs();
    s_store.loadLocal = EnvPrefNoLoad;
    s_store.saveLocal = EnvPrefNoSave;
    s_store.saveBlob = EnvPrefNoBlob;
    PrefResetForTest();
    PrefStoreProcsInstall(&s_store);
    static PrefServices s_prefServices;
    s_prefServices = *PrefNullServices();
    s_prefServices.langIsSupported = LangIsSupported;
    s_prefServices.langIsAudioLanguage = LangIsAudioLanguage;
    s_prefServices.langGetAudioLanguage = LangGetAudioLanguage;
    PrefServicesInstall(&s_prefServices);
    PrefInit();
    // The slots the interactive context's records hang on; the assembly registers them too.
    EventRegister();
    TextRegister();
    ProtoRegisterServiceSets();
    AgentMsgRegister();
    AgentInit();
    SvcRegister();
    return archive;
}

inline void EnvStop(HArchive archive) {
    SvcUnregister();
    AgentShutdown();
    PrefResetForTest();
    PrefStoreProcsInstall(nullptr);
    PrefServicesInstall(nullptr);
    FileSetDefaultArchive(nullptr);
    HandleClose(archive);
    ExeDiskInstall(nullptr);
}

} // namespace svckit
