// The hint: a framed tip with a text, an optional picture or the icon of a skill on the
// controlled agent's skill bar, queued by the game screen in its "Hint" queue. It shows for its
// reading time plus a second, then fades out; its base class gives it a close button.
#pragma once

#include "event/frame/frame.h"
#include "game/char/chclinote.h"

#include <cstdint>

enum : uint32_t {
    GM_HINT_CHILD_TEXT = 0,
    GM_HINT_CHILD_PICTURE = 1,
    GM_HINT_CHILD_SKILL = 2,
    GM_HINT_TIMER = 0,
    GM_HINT_KIND_SKILL_FIRST = 6, // kinds 6 to 13 name skill-bar slots 0 to 7
    GM_HINT_KIND_SKILL_LAST = 13,
    UI_MSG_HINT_SHOWN = 0x1000019A, // param1: the hint's kind
};

// Create parameter: the hint as the character service announces it (UiMsgHint).

// What the hint reads of the services.
// Only tests install their own. The default, `s_hintDefaults` in `gmhint.cpp`, calls the real
// services.
struct GmHintProcs {
    uint32_t (*ControlledAgent)();
    uint32_t (*SkillBarSkill)(uint32_t agent, uint32_t slot); // 0 for an empty slot
    // The picture's material, null when the file cannot be made one.
    HANDLE (*PictureMaterial)(uint32_t fileId);
    FrameProc SkillIcon; // the skill icon control
};
// Null puts the defaults back.
void GmHintInstall(const GmHintProcs* procs);

int GmHintProc(const FrameMsgHdr* hdr, void* param1, void* param2);
