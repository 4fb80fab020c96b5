// The surroundings the client services need, without files or a network: an empty data
// archive in memory as the default archive, preferences kept in memory, and every message
// set, the agent layer and the services registered. Shared by the services test kit and the
// services' fuzz targets; made on a thread without a property context.
#pragma once

#include "base/rtl/handle.h"
#include "base/services/exefile.h"
#include "base/services/file.h"
#include "engine/agent/agent.h"
#include "engine/agent/agentmsg.h"
#include "net/proto/protoreg.h"
#include "qv/lang/lang.h"
#include "qv/pref/pref.h"
#include "qv/svc/svc.h"
#include "tests/archive/archive_fixture.h"

namespace svckit {

inline void EnvPrefNoLoad() {}
inline void EnvPrefNoSave() {}
inline void EnvPrefNoBlob(uint32_t) {}

// Returns the archive; null when it could not be made.
inline HArchive EnvStart() {
    archtest::Disk().Reset();
    ExeSetDiskProcs(&archtest::MemDiskProcs());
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
    ExeSetDiskProcs(nullptr);
}

} // namespace svckit
