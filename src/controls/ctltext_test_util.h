// Fixture parts shared by the control tests: text of a fixed pitch (8 units a character, lines
// 20 high) whose drawing is logged, and coded texts whose decoding waits until the test
// delivers it.
#pragma once

#include "event/frame/frame_seams.h"
#include "event/frame/frame_seams_test_util.h"

#include <string>
#include <vector>

namespace ctltest {

constexpr float CHAR_PITCH = 8;
constexpr float LINE_HEIGHT = 20;

struct DrawnText {
    std::u16string text;
    Rect2f rect;
    uint32_t flags;
};
inline std::vector<DrawnText> s_drawn;

struct PendingDecode {
    std::u16string coded;
    void (*done)(uintptr_t, const char16_t*);
    uintptr_t param;
};
inline std::vector<PendingDecode> s_pending;

inline bool FixedTextBuild(uint32_t, const char16_t* text, const Rect2f& rect, uint32_t flags,
                           uint32_t, CArray<FrameModel*>* models, Rect2f* extent) {
    const std::u16string s(text);
    if (models)
        s_drawn.push_back(DrawnText{s, rect, flags});
    if (s.empty())
        return false;
    *extent =
        Rect2f{rect.x0, rect.y1 - LINE_HEIGHT, rect.x0 + CHAR_PITCH * float(s.size()), rect.y1};
    return true;
}

// Installs the fixed-pitch text; with deferred decoding, texts wait in s_pending.
inline void InstallText(bool deferDecode) {
    s_drawn.clear();
    s_pending.clear();
    FrameSeamsGet().textBuild = FixedTextBuild;
    FrameSeamsGet().textStyleHeight = [](uint32_t) { return LINE_HEIGHT; };
    if (deferDecode) {
        frametest::TestFontText().textDecode =
            [](const char16_t* coded, void (*done)(uintptr_t, const char16_t*), uintptr_t param) {
                s_pending.push_back(PendingDecode{coded, done, param});
            };
        frametest::TestFontText().textCancelDecodes = [](void (*)(uintptr_t, const char16_t*),
                                                         uintptr_t) {};
    }
}

// Delivers every waiting decode, the coded text turned to upper case.
inline void DeliverAll() {
    std::vector<PendingDecode> pending;
    pending.swap(s_pending);
    for (const PendingDecode& p : pending) {
        std::u16string text = p.coded;
        for (char16_t& c : text) {
            if (c >= u'a' && c <= u'z')
                c = char16_t(c - u'a' + u'A');
        }
        p.done(p.param, text.c_str());
    }
}

} // namespace ctltest
