// The client's start-up and shutdown: the start-up sequence run on the main thread, the create
// handler of the first event context with the client's event handlers, and the shutdown hook
// that runs after the main thread is released.
#pragma once

#include "ui/root/uiapi.h"

#include <cstdint>

struct EventHdr;

// The start record: filled by start-up and handed by value to the first event context, whose
// create handler passes it on to the UI start, which keeps a copy.
using ClientStartParams = UiLoginRecord;
static_assert(sizeof(ClientStartParams) == 1140);

constexpr uint32_t CLIENT_START_FLAG_0 = 0x1; // parameter flag 16
constexpr uint32_t CLIENT_START_FLAG_1 = 0x2; // parameter flag 24

// The create handler's copy asks for this many coded strings.
constexpr uint32_t CLIENT_CODED_STRINGS = 100298;
// Archive files of the sound settings.
constexpr uint32_t CLIENT_FILE_SOUND_CATEGORIES = 175192;
constexpr uint32_t CLIENT_FILE_SOUND_REVERB = 175191;
// Frame-rate request while the window has no focus.
constexpr uint32_t CLIENT_UNFOCUSED_FPS = 60;
constexpr uint32_t CLIENT_TICK_RATE = 60;
// Sound-script variables set by the command line.
constexpr uint32_t CLIENT_SND_VAR_ASIO = 0x30027BEA;
constexpr uint32_t CLIENT_SND_VAR_WINMM = 0x30311CD0;
constexpr uint32_t CLIENT_SND_VAR_FASTBUF = 0x636FFF0F;

// The application's two hooks around the main thread's run.
void AppStartup();
void AppShutdown();

// Start-up, on the main thread before any event context exists. Returns in every case; a
// failure asks the event layer to quit, which releases the main thread.
void ClientStartup();
// Fills the record from the parameters and preferences, password included: the caller owns
// the copy and wipes it.
void ClientFillStartParams(ClientStartParams* params);

// The create handler of the first event context and the handlers it registers.
void ClientOnCreate(const EventHdr* hdr, const void* data);
void ClientOnClose(const EventHdr* hdr, const void* data);
void ClientOnActivateApp(const EventHdr* hdr, const void* data);
void ClientOnUpdate(const EventHdr* hdr, const void* data);
// What a replay runs while it waits for a recorded request's completion (EventReplayProcs).
void ClientWhileReplayWaits();
void ClientOnFocusLost(const EventHdr* hdr, const void* data);
void ClientOnFocusGained(const EventHdr* hdr, const void* data);
void ClientSetFocused(bool focused);

// 1 when start-up may go on, 0 when the program must end.
uint32_t MainCheckInstallLocation(uint32_t splashArg);
bool MainIsInstalledInPlace();
void ClientSetInstallTexts();

// The random seeds of a context created at `fileTime` (100-ns units).
void ClientMakeSeeds(uint64_t fileTime, uint32_t* seed1, uint32_t* seed2);

// The process's argument vector, kept so that start-up can overwrite the password in it once
// parsed (other users of the machine can read a process's arguments).
void ClientSetArgs(int argc, char** argv);
// The process's exit code: 0, or 1 when start-up failed before the program ran (another copy,
// no usable lock).
int ClientExitCode();
// Clears every "password" switch in place with zeros, the whole token: "-password=x",
// "/password:x", "-passwordx", and a bare "-password" with the token after it. Returns the
// number of options cleared.
unsigned ClientWipePasswordArgs(int argc, char** argv);

// Tests: forget the module state (focus, the flags, the pending password, the log reader).
void ClientResetForTest();
bool ClientDownloadStartedForTest();
bool ClientHasStartLogReaderForTest();
