// The loading screen: child 0 of the Game frame while a map is joined, downloaded and loaded.
// It shows a picture of the destination, the mission's name, the download progress and the game
// server's address, paces the device at 60 while it lives and fades out once the world is ready.
#pragma once

#include "base/rtl/handle.h"
#include "base/rtl/math.h"
#include "event/frame/frame.h"

#include <cstddef>
#include <cstdint>

// Child codes of the loading screen.
enum : uint32_t {
    LD_CHILD_BANNER = 0,
    LD_CHILD_SERVER_IP = 1,
    LD_CHILD_PROGRESS = 2,
    LD_CHILD_MISSION = 3,
    LD_CHILD_STATUS = 4,
    LD_CHILD_SIZE = 5,
    LD_CHILD_PICTURE = 6,
    LD_CHILD_BAR = 8,
};

// Class message from the Game frame: the world is ready; fade out.
constexpr uint32_t LD_MSG_FINISH = 70;

// The create parameter, words as the state machine passes them on.
struct LdFrameParams {
    uintptr_t mission;
    uintptr_t snapshot;
    uintptr_t trackingId;
};

// What the download layer reports for the screen.
struct LdDownloadStats {
    uint32_t stamp; // changes whenever the figures change
    uint32_t percent;
    uint32_t state; // 0, 2, 3, 4 or 5
    uint32_t bytes;
    uint32_t rate;      // bytes per second
    uint32_t filesLeft; // 0xFFFFFFFF: not known
};

// A picture for the destination: the material (a reference the caller hands to the picture
// control and then closes), where the picture lies on its texture and its natural size.
struct LdPicture {
    HANDLE material;
    Coord2f uvPos;
    Coord2f uvSize;
    Coord2f size;
};

// The one texture stage of the picture's material, drawn in one pass that blends it over the
// screen by its alpha: the stage loads the texture, its flags make the alpha the constant one.
struct LdPictureStage {
    uint32_t args;
    uint32_t colorOp;
    uint32_t alphaOp;
    uint32_t texFlags;
};
constexpr LdPictureStage LD_PICTURE_STAGE = {9, 0, 0, 132626};

// What the screen calls outside the frame system. The defaults call the real services (the
// game server's address is the one the mission client keeps).
// Only tests install their own. The default is `s_ldDefaults` in `ldframe.cpp`.
struct LdFrameProcs {
    uint32_t (*ClockMs)();
    void (*DownloadCancelAll)();
    void (*DownloadGetPendingBytes)();
    void (*DownloadTrack)(uint32_t trackingId, uint32_t loadingScreen);
    void (*DownloadFlushStats)();
    void (*DownloadArchiveStep)();
    void (*DownloadGetStats)(LdDownloadStats* stats);
    // The game server's address as text; false while there is none.
    bool (*ServerAddress)(char16_t* text, size_t chars);
    // Moves when the address may have changed; the address is asked for again only then.
    uint32_t (*ServerAddressStamp)();
    // The mission's name text and its region (0 when the mission is not known).
    uint32_t (*MissionName)(uint32_t mission);
    uint32_t (*MissionRegion)(uint32_t mission);
    // The map's start view rendered and read back; false when that cannot be done.
    bool (*Snapshot)(LdPicture* picture);
    // Archive art as a picture material; a null material when it cannot be made.
    HANDLE (*ArtMaterial)(uint32_t fileId, uint32_t textureFlags);
    void (*DrawBar)(uint32_t frame, Coord2f size, unsigned layer);
};
const LdFrameProcs& LdFrameSvc();
// Null puts the defaults back.
void LdFrameInstall(const LdFrameProcs* procs);

int LdFrameProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The text of a 24-byte server address record (the host in dotted decimal); false, with an
// empty text, for a record of zeros (no server known).
bool LdFrameAddressText(const uint8_t server[24], char16_t* text, size_t chars);
int LdFrameBarProc(const FrameMsgHdr* hdr, void* param1, void* param2);

// The status line for a download state: a text id with up to three number parameters.
struct LdStatusText {
    uint32_t text;
    uint32_t paramCount;
    uint32_t params[3];
};
// False for a state the download layer never reports.
bool LdFrameStatusText(uint32_t state, uint32_t bytes, uint32_t rate, LdStatusText* out);
// The size line: text 1 while the count is not known, else text 686 with the count.
LdStatusText LdFrameSizeText(uint32_t filesLeft);
// The art of a region (1 to 26), else the default art.
uint32_t LdFrameRegionArt(uint32_t region);
// The region art's picture: a 1024 x 768 picture on a 1024 x 512 texture.
LdPicture LdFrameArtPicture(HANDLE material);
// A picture side scaled to a power of two: the next one up, capped at 1024.
uint32_t LdFramePowerOfTwo(uint32_t side);

// Where the progress display goes in a w x h screen, from the measured sizes of its parts.
struct LdLayout {
    Rect2f bar, status, size, banner;
    bool sizeShown;
};
LdLayout LdFrameLayoutRects(Coord2f screen, Coord2f barSize, Coord2f statusSize, Coord2f sizeSize);

// Forgets a screen left behind by a test.
void LdFrameResetForTest();
