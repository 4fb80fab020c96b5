// Carousel graphics that build nothing: every model is a distinct fake handle, nothing is hit
// or drawn and no sound plays. For the tests of pages that hold a carousel.
#pragma once

#include "ui/char/uicarousel.h"

#include <cstdint>

namespace carouseltest {

inline uintptr_t s_nextFake = 1;
inline HANDLE Fake() {
    return reinterpret_cast<HANDLE>(s_nextFake++);
}

inline UiCardSelectGfxProcs QuietGfx() {
    UiCardSelectGfxProcs p = UiCardSelectGfxDefaults();
    p.CreateTile = [] { return Fake(); };
    p.CopyTile = [](HANDLE) { return Fake(); };
    p.CreateFace = [](const Rect2f&, HANDLE, const Rect2f&) { return Fake(); };
    p.CreateBorder = [](const Rect2f&) { return Fake(); };
    p.CloseModel = [](HANDLE) {};
    p.SetFaceMaterial = [](HANDLE, HANDLE) {};
    p.Camera = [](float, float) {};
    p.MouseRay = [](float, float, Coord3f* o, Coord3f* d) {
        *o = {0, 0, 0};
        *d = {0, 0, 1};
    };
    p.PlaceCard = [](const UiCardPose&, float, float, const Rect2f&, HANDLE, HANDLE, HANDLE) {};
    p.HitFace = [](HANDLE, const Coord3f&, const Coord3f&) { return false; };
    p.Draw = [](const HANDLE*, unsigned) {};
    p.MouseOver = [](uint32_t) { return false; };
    p.PlaySound = [](uint32_t) {};
    p.BuildCaption = [](uint32_t, const char16_t*, Coord2f, uint32_t, std::vector<HANDLE>*,
                        Rect2f*) {};
    p.PlaceCaption = [](HANDLE, const float*) {};
    p.TextLanguage = [] { return uint32_t(0); };
    return p;
}

} // namespace carouseltest
