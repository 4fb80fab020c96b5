// What start-up calls of the networking and download layer.
#pragma once

#include <cstdint>

// Only tests install their own. The default, `s_defaults` in `seams_net.cpp`, calls the real
// services.
struct MainNetProcs {
    // Transaction layer.
    void (*GcSetAuthServer)(const char16_t* address);
    bool (*GcInitialize)(uint32_t defaultPort);
    void (*GcShutdown)();
    // Network diagnostic.
    const char16_t* (*DiagGetLogFileName)();
    void (*DiagRunDialog)(const char16_t* logPath);
    // Download layer.
    void (*DownloadEnable)(uint32_t enable);
    // Self-patch, single instance, data archive; false when the program must end. Runs with
    // no property context.
    bool (*DownloadStartup)();
    bool (*DownloadStart)(uint32_t mode, uint32_t image, uint32_t updateOrRepair, uint32_t zero,
                          uint32_t fqdn);
    // Closes the start-up download's window, if one is still open.
    void (*DownloadCloseWindow)();
    void (*DownloadShutdown)();
    // File client.
    uint32_t (*FcGetServerPort)();
    // Each update of the interactive context: the download batch and the archive writer's
    // interactive work.
    void (*DownloadUpdate)();
};

constexpr uint32_t MAIN_DEFAULT_SERVER_PORT = 7130;

const MainNetProcs& MainNet();
void MainSetNetProcs(const MainNetProcs* procs);
const MainNetProcs& MainNetDefaults();
