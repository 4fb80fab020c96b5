/*
 * Keeps the mouse cursor's picture in step with the frame that owns it, and shows it either
 * through the device's cursor or as a quad drawn by the renderer. System arts are shared and a
 * frame may own one more; the active art is the one on show. Setters change an art, and Activate
 * or Touched then updates the quad at once or marks the art dirty, so that IFrameCursorUpdate
 * sends it to the device. The first IFrameCursorInit sets up the shared state and the last
 * IFrameCursorFree tears it down. The host textures hold decoded ARGB pixels for the neutral
 * renderer, and the drag frame follows the same mouse position.
 */
#include "event/frame/framecursor.h"

#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "event/event.h"
#include "event/frame/eventgr.h"
#include "event/frame/frame_local.h"
#include "event/frame/frameinput.h"
#include "platform/window/window.h"

#include <new>

namespace {

// The entry owns both the copied name and the texture until ShutdownCursors. Users of the texture
// copy or clone it and never keep this handle.
struct CursorCacheEntry {
    uint32_t hash;
    char16_t* name;
    HANDLE texture;
};

struct CursorState {
    FrameCursorArt sysArt[FRAME_CURSORS] = {};
    // Points into sysArt or at a frame's own art, so it must be moved away before that art is
    // freed.
    FrameCursorArt* active = nullptr;
    Frame* cursorFrame = nullptr;
    // The system art shown while no frame owns the cursor. It may be set before the first frame
    // exists.
    uint32_t sysIndex = 0;
    // Living frames that went through IFrameCursorInit; the shared state exists only while this is
    // above zero.
    unsigned count = 0;
    // The cursor shows at zero and above. Hides and shows are counted, so two hides need two
    // shows.
    int32_t show = 0;
    // A fraction of the screen, not pixels: 0.5 on a screen 800 wide is pixel 400.
    Coord2f pos{0, 0};
    // Null means that the device's cursor shows the art; the other functions choose their path by
    // this pointer.
    FrameModel* swModel = nullptr;
    uint32_t dragFrame = 0;
    Coord2f dragOffset{0, 0};
    CArray<CursorCacheEntry> cache{16};
};
CursorState s_cursor;

static_assert(FRAME_CURSORS == 6);

HANDLE Device() {
    return EventGrGetDevice();
}

// Zeroed, so the art starts with no texture and no material. It is freed by ReleaseArt and then
// MemFree, with no destructor call, so it must not gain members that need one.
FrameCursorArt* NewArt() {
    return new (MemAlloc(sizeof(FrameCursorArt), MEM_FLAG_ZERO, MEM_HERE)) FrameCursorArt();
}

void ReleaseArt(FrameCursorArt* art) {
    if (art->material)
        FrameRendererGet().grMaterialRelease(art->material);
    if (art->texture)
        FrameRendererGet().grTextureRelease(art->texture);
    // The handles are cleared because system arts outlive the shutdown, and IFrameCursorInit
    // checks their texture when the next first frame arrives.
    art->material = nullptr;
    art->texture = nullptr;
}

// Created on first use, so an art that is shown only through the device's cursor never gets a
// material.
HANDLE ArtMaterial(FrameCursorArt* art) {
    if (!art->material) {
        ASSERTMSG(art->texture, "m_texture");
        art->material = FrameRendererGet().grMaterialCreate(art->texture, 7, 0, 0x3E0, 11);
    }
    return art->material;
}

// The hot-spot texel's centre lands on the model's origin.
void ApplyToModel(FrameCursorArt* art) {
    ASSERTMSG(s_cursor.swModel, "s_swCursorModel");
    FrameRendererGet().modelSetMaterial(s_cursor.swModel, 0, ArtMaterial(art));
    const float s = FrameGetScale();
    // Texture rows count from the top but the offset counts from the bottom of a 32-texel picture,
    // hence 31.5 minus the row. At scale 1, hot spot (0, 0) gives (-0.5, -31.5) and (4, 10) gives
    // (-4.5, -21.5).
    FrameRendererGet().modelSetWorldTranslation(
        s_cursor.swModel,
        Coord3f{-(float(art->hot.x) + 0.5f) * s, -(31.5f - float(art->hot.y)) * s, 0});
}

void PlaceModel() {
    ASSERTMSG(s_cursor.swModel, "s_swCursorModel");
    const Coord2f screen = FrameGetScreenSize();
    FrameRendererGet().modelPlaceOnScreen(
        s_cursor.swModel, Coord2f{s_cursor.pos.x * screen.x, s_cursor.pos.y * screen.y});
}

// The renderer may refuse the model (the art behind it comes from the archive): the device's
// cursor then shows the art instead, as it does where the display has a hardware cursor.
bool BuildModel() {
    const float size = float(FRAME_CURSOR_SIZE) * FrameGetScale();
    // The quad is made without a texture and at the origin, so a successful call must be followed
    // by ApplyToModel and PlaceModel.
    s_cursor.swModel = FrameSeamsGet().modelQuad(Rect2f{0, 0, size, size}, nullptr, Coord2f{0, 0},
                                                 Coord2f{1, 1}, 0xFFFFFFFFu);
    if (!s_cursor.swModel)
        LogMsg(LOG_ERROR, "Cursor: the renderer refused the cursor's model; the system cursor "
                          "shows instead");
    return s_cursor.swModel != nullptr;
}

void Activate(FrameCursorArt* art) {
    // Compares the pointer only: an art whose contents changed has to go through Touched, and a
    // caller that needs the art applied again first sets active to null.
    if (art == s_cursor.active)
        return;
    s_cursor.active = art;
    if (s_cursor.swModel)
        ApplyToModel(art);
    else
        art->dirty = true;
}

// Whether the art shows now: the active art changed in place must reach the screen again.
void Touched(FrameCursorArt* art) {
    art->dirty = true;
    if (art == s_cursor.active && s_cursor.swModel)
        ApplyToModel(art);
}

// The texture of a cursor file, loaded once; null when it cannot be loaded.
HANDLE CachedTexture(const char16_t* filename) {
    const uint32_t hash = StrHashI(filename);
    for (const CursorCacheEntry& entry : s_cursor.cache) {
        // The hash only speeds up the search. Names are compared as well, without regard to case,
        // because two names may share a hash.
        if (entry.hash == hash && !StrCmpI(entry.name, filename))
            return entry.texture;
    }
    // A failed load is not remembered, so the next request for the same file tries again.
    HANDLE texture = FrameRendererGet().grTextureLoad(filename, FRAME_CURSOR_TEXTURE_FLAGS);
    if (!texture) {
        LogMsg(LOG_ERROR, u"Cursor: cannot load %s", filename);
        return nullptr;
    }
    const unsigned chars = StrLen(filename) + 1;
    char16_t* name = static_cast<char16_t*>(MemAlloc(chars * sizeof(char16_t), 0, MEM_HERE));
    StrCopy(name, filename, chars);
    // The name is copied because the entry outlives the caller's string.
    s_cursor.cache.Add(CursorCacheEntry{hash, name, texture});
    return texture;
}

// Creates the frame's art on first use, still without a texture. Callers note beforehand whether
// the frame had one, since a new art may have to be activated.
FrameCursorArt* OwnArt(Frame* frame) {
    if (!frame->cursorArt)
        frame->cursorArt = NewArt();
    return frame->cursorArt;
}

void ShutdownCursors() {
    // The model goes before the materials and textures it was drawn with.
    if (s_cursor.swModel)
        FrameRendererGet().modelRelease(s_cursor.swModel);
    s_cursor.swModel = nullptr;
    for (FrameCursorArt& art : s_cursor.sysArt)
        ReleaseArt(&art);
    for (CursorCacheEntry& entry : s_cursor.cache) {
        FrameRendererGet().grTextureRelease(entry.texture);
        MemFree(entry.name);
    }
    s_cursor.cache.Reallocate(0, 0);
    s_cursor.active = nullptr;
    s_cursor.cursorFrame = nullptr;
    // The system cursor and the show count return to their defaults, so the next first frame
    // starts with a visible arrow.
    s_cursor.sysIndex = 0;
    s_cursor.show = 0;
    s_cursor.dragFrame = 0;
}

// A picture host texture.
class HostTexture : public CRefObject {
  public:
    HostTexture(unsigned w, unsigned h) : m_width(w), m_height(h) {
        // Zeroed pixels have alpha 0, so a texture created without usable data is fully
        // transparent.
        m_pixels = static_cast<uint32_t*>(
            MemAlloc(size_t(w) * h * sizeof(uint32_t), MEM_FLAG_ZERO, MEM_HERE));
    }
    ~HostTexture() override { MemFree(m_pixels); }
    unsigned m_width, m_height;
    uint32_t* m_pixels;
};
constexpr uint32_t HOST_TEXTURE_KEY = HANDLE_KEY('g', 'r', 't', 'x');

// The high bits are repeated in the low ones so that full intensity stays full: red 31 becomes 248
// | 7 = 255, and 16 becomes 128 | 4 = 132.
uint32_t Rgb565ToArgb(uint16_t c) {
    const uint32_t r = (c >> 11) & 0x1F, g = (c >> 5) & 0x3F, b = c & 0x1F;
    return 0xFF000000u | ((r << 3 | r >> 2) << 16) | ((g << 2 | g >> 4) << 8) | (b << 3 | b >> 2);
}

void DecodeDxt1(const uint8_t* data, unsigned width, unsigned height, uint32_t* out) {
    // Rounded up to whole blocks: a width of 30 takes 8 blocks, and the bounds check below drops
    // columns 30 and 31.
    const unsigned bw = (width + 3) / 4, bh = (height + 3) / 4;
    for (unsigned by = 0; by < bh; ++by) {
        for (unsigned bx = 0; bx < bw; ++bx) {
            // A block has 8 bytes: two little-endian 565 colours, then one byte for each row with
            // two bits per texel, the leftmost texel lowest.
            const uint8_t* block = data + (size_t(by) * bw + bx) * 8;
            const uint16_t c0 = uint16_t(block[0] | block[1] << 8);
            const uint16_t c1 = uint16_t(block[2] | block[3] << 8);
            uint32_t colors[4] = {Rgb565ToArgb(c0), Rgb565ToArgb(c1), 0, 0};
            for (int k = 0; k < 3; ++k) {
                const uint32_t a = colors[0] >> (8 * k) & 0xFF, b = colors[1] >> (8 * k) & 0xFF;
                // The order of the two colours selects the mode. With the first larger there are
                // two blends, so 255 and 0 give 170 and 85; otherwise there is one average, and
                // index 3 stays zero, which is transparent.
                if (c0 > c1) {
                    colors[2] |= ((2 * a + b) / 3) << (8 * k);
                    colors[3] |= ((a + 2 * b) / 3) << (8 * k);
                } else {
                    colors[2] |= ((a + b) / 2) << (8 * k);
                }
            }
            colors[2] |= 0xFF000000u;
            if (c0 > c1)
                colors[3] |= 0xFF000000u;
            for (unsigned y = 0; y < 4; ++y) {
                for (unsigned x = 0; x < 4; ++x) {
                    const unsigned px = bx * 4 + x, py = by * 4 + y;
                    if (px < width && py < height)
                        out[size_t(py) * width + px] = colors[(block[4 + y] >> (2 * x)) & 3];
                }
            }
        }
    }
}

// 0 black outline, 1 white, 3 transparent: a triangle with its tip at the top-left texel
// and a short stem.
unsigned ArrowIndex(unsigned x, unsigned y) {
    // The triangle covers rows 0 to 16 and is one texel wider on each row; its left edge, diagonal
    // and bottom row form the outline.
    if (y <= 16 && x <= y)
        return (x == 0 || x == y || y == 16) ? 0 : 1;
    if (y >= 17 && y <= 23 && x >= 5 && x <= 9)
        return (x == 5 || x == 9 || y == 23) ? 0 : 1;
    return 3;
}

} // namespace

// ---------------------------------------------------------------------------------------
// Host textures of the neutral renderer.

HANDLE IFrameHostTextureCreate(uint32_t format, unsigned width, unsigned height, uint32_t,
                               const void* data) {
    // The limit of 4096 also bounds the allocation to 64 MB. An empty size gives null rather than
    // a texture without pixels.
    if (!width || !height || width > 4096 || height > 4096)
        return nullptr;
    auto* texture = new HostTexture(width, height);
    // Only DXT1 data is decoded; with another format or no data the texture stays transparent.
    if (data && format == FRAME_GR_FORMAT_DXT1)
        DecodeDxt1(static_cast<const uint8_t*>(data), width, height, texture->m_pixels);
    return HandleCreate(texture, "HGrTexture", HOST_TEXTURE_KEY, nullptr, nullptr);
}

bool IFrameHostTextureCopy(HANDLE dst, HANDLE src, uint32_t) {
    auto* d = HandleGetObjectT<HostTexture>(dst, HOST_TEXTURE_KEY);
    auto* s = HandleGetObjectT<HostTexture>(src, HOST_TEXTURE_KEY);
    // Copies never scale or clip. A refusal over different sizes makes the cursor setters fall
    // back to a clone.
    if (!d || !s || d->m_width != s->m_width || d->m_height != s->m_height)
        return false;
    MemCopy(d->m_pixels, s->m_pixels, size_t(d->m_width) * d->m_height * sizeof(uint32_t));
    return true;
}

HANDLE IFrameHostTextureClone(HANDLE src) {
    auto* s = HandleGetObjectT<HostTexture>(src, HOST_TEXTURE_KEY);
    if (!s)
        return nullptr;
    // Format 0 without data creates a blank texture of the same size, which the copy then fills.
    HANDLE copy = IFrameHostTextureCreate(0, s->m_width, s->m_height, 0, nullptr);
    IFrameHostTextureCopy(copy, src, 0);
    return copy;
}

void IFrameHostTextureRelease(HANDLE texture) {
    HandleCloseSafe(texture);
}

bool IFrameHostTextureBlt(HANDLE dst, Coord2u dstPos, HANDLE src, const Rect2u& srcRect, uint32_t,
                          uint32_t) {
    auto* d = HandleGetObjectT<HostTexture>(dst, HOST_TEXTURE_KEY);
    auto* s = HandleGetObjectT<HostTexture>(src, HOST_TEXTURE_KEY);
    // An inverted rectangle is refused; one with equal edges is valid and copies nothing.
    if (!d || !s || srcRect.x0 > srcRect.x1 || srcRect.y0 > srcRect.y1)
        return false;
    for (uint32_t y = srcRect.y0; y < srcRect.y1; ++y) {
        const uint32_t dy = dstPos.y + (y - srcRect.y0);
        // Both textures clip the copy. Coordinates only grow, so the first row outside either one
        // ends the work, as does the first column within a row.
        if (y >= s->m_height || dy >= d->m_height)
            break;
        for (uint32_t x = srcRect.x0; x < srcRect.x1; ++x) {
            const uint32_t dx = dstPos.x + (x - srcRect.x0);
            if (x >= s->m_width || dx >= d->m_width)
                break;
            d->m_pixels[size_t(dy) * d->m_width + dx] = s->m_pixels[size_t(y) * s->m_width + x];
        }
    }
    return true;
}

// The pixels still belong to the texture and go with it. On failure the width and height are left
// unwritten.
const uint32_t* IFrameHostTexturePixels(HANDLE texture, unsigned* width, unsigned* height) {
    auto* t = HandleGetObjectT<HostTexture>(texture, HOST_TEXTURE_KEY);
    if (!t)
        return nullptr;
    *width = t->m_width;
    *height = t->m_height;
    return t->m_pixels;
}

void IFrameHostSetCursor(HANDLE, HANDLE texture, Coord2u hot) {
    unsigned w = 0, h = 0;
    // A handle that is not a host texture yields no pixels, and then the window keeps the cursor
    // it has.
    const uint32_t* pixels = texture ? IFrameHostTexturePixels(texture, &w, &h) : nullptr;
    static const uint32_t s_none[1] = {0};
    // No texture: a picture with nothing in it, so that no cursor shows.
    if (!texture)
        WndSetCursorImage(s_none, 1, 1, 0, 0);
    else if (pixels)
        WndSetCursorImage(pixels, w, h, int32_t(hot.x), int32_t(hot.y));
}

void IFrameCursorArrowDxt1(uint8_t out[512]) {
    for (unsigned by = 0; by < 8; ++by) {
        for (unsigned bx = 0; bx < 8; ++bx) {
            uint8_t* block = out + (by * 8 + bx) * 8;
            // The smaller colour comes first on purpose: this selects the mode in which index 3 is
            // transparent, as ArrowIndex expects.
            block[0] = block[1] = 0x00; // colour0 black
            block[2] = block[3] = 0xFF; // colour1 white
            for (unsigned y = 0; y < 4; ++y) {
                uint8_t row = 0;
                // Row 2 of the first block has indices 0, 1, 0, 3 from left to right, which pack
                // into 0xC4.
                for (unsigned x = 0; x < 4; ++x)
                    row |= uint8_t(ArrowIndex(bx * 4 + x, by * 4 + y) << (2 * x));
                block[4 + y] = row;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------

void IFrameCursorInit(Frame* frame) {
    frame->cursorArt = nullptr;
    // Each frame passes through here, but only the first one builds the shared state.
    if (s_cursor.count++)
        return;
    uint8_t arrowData[512];
    IFrameCursorArrowDxt1(arrowData);
    HANDLE arrow = FrameRendererGet().grTextureCreate(FRAME_GR_FORMAT_DXT1, FRAME_CURSOR_SIZE,
                                                      FRAME_CURSOR_SIZE, FRAME_CURSOR_TEXTURE_FLAGS,
                                                      arrowData);
    for (FrameCursorArt& art : s_cursor.sysArt) {
        // Each system art gets a texture of its own, so that replacing one picture later leaves
        // the others alone.
        if (!art.texture || !FrameRendererGet().grTextureCopy(art.texture, arrow, 0)) {
            if (art.texture)
                FrameRendererGet().grTextureRelease(art.texture);
            art.texture = FrameRendererGet().grTextureClone(arrow);
        }
        art.hot = Coord2u{0, 0};
        art.dirty = true;
    }
    // The arts hold copies, so the source is no longer needed.
    if (arrow)
        FrameRendererGet().grTextureRelease(arrow);
    s_cursor.active = nullptr;
    s_cursor.cursorFrame = nullptr;
    // The quad is built only where the display reports no hardware cursor. If the build fails the
    // model stays null and the device path takes over.
    if (!(FrameDeviceCursorGet().grDeviceQueryDisplay(Device()) & FRAME_DISPLAY_HW_CURSOR) &&
        BuildModel()) {
        ApplyToModel(&s_cursor.sysArt[0]);
        PlaceModel();
    }
    // Active was set to null above, so this cannot return early; it applies the chosen system art
    // or marks it for the device.
    Activate(&s_cursor.sysArt[s_cursor.sysIndex]);
}

void IFrameCursorFree(Frame* frame) {
    ASSERTMSG(s_cursor.count, "s_cursorCount");
    // A drag frame may be destroyed by other means than IFrameDragFrameClose, and its id must not
    // block the next one.
    if (frame->msg.m_id == s_cursor.dragFrame)
        s_cursor.dragFrame = 0;
    // The cursor leaves the frame before its art is freed; otherwise active and cursorFrame would
    // point at freed memory.
    if (frame == s_cursor.cursorFrame)
        IFrameCursorActivate(nullptr);
    if (FrameCursorArt* art = frame->cursorArt) {
        if (art == s_cursor.active)
            IFrameCursorActivate(nullptr);
        ReleaseArt(art);
        MemFree(art);
        frame->cursorArt = nullptr;
    }
    if (!--s_cursor.count)
        ShutdownCursors();
}

void IFrameCursorActivate(Frame* frame) {
    if (!s_cursor.count)
        return;
    // A frame without its own art shows system art 0, the default, while the chosen system cursor
    // applies only when no frame owns the cursor.
    FrameCursorArt* art = frame ? (frame->cursorArt ? frame->cursorArt : &s_cursor.sysArt[0])
                                : &s_cursor.sysArt[s_cursor.sysIndex];
    Activate(art);
    s_cursor.cursorFrame = frame;
}

void IFrameCursorSetSystem(uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    s_cursor.sysIndex = cursor;
    // While a frame owns the cursor only the index is stored; it takes effect when
    // IFrameCursorActivate gets null.
    if (!s_cursor.cursorFrame && s_cursor.count)
        Activate(&s_cursor.sysArt[cursor]);
}

void IFrameCursorSetArt(FrameCursorArt* art, HANDLE texture, Coord2u hot) {
    ASSERTMSG(texture, "texture");
    // Copying into the existing texture keeps its handle. A clone replaces it when there is none
    // or the copy is refused, as host textures do when sizes differ.
    if (!art->texture || !FrameRendererGet().grTextureCopy(art->texture, texture, 0)) {
        if (art->texture)
            FrameRendererGet().grTextureRelease(art->texture);
        art->texture = FrameRendererGet().grTextureClone(texture);
    }
    art->hot = hot;
    Touched(art);
}

// Only the steps between 0 and -1 change what is seen. Hide, hide, show counts -1, -2, -1, so the
// cursor stays hidden until one more show. The result is the argument, not the count.
uint32_t IFrameCursorShow(uint32_t show) {
    const int32_t before = s_cursor.show;
    s_cursor.show += show ? 1 : -1;
    if (!s_cursor.swModel && s_cursor.count) {
        // The device was given an empty cursor when hiding, so the art must be sent again by the
        // next update.
        if (before == -1 && s_cursor.show == 0 && s_cursor.active)
            s_cursor.active->dirty = true;
        else if (before == 0 && s_cursor.show == -1)
            FrameDeviceCursorGet().grDeviceSetCursor(Device(), nullptr, Coord2u{0, 0});
    }
    return show;
}

void IFrameCursorSetPos(const EventMousePayload* record) {
    s_cursor.pos = Coord2f{record->x, record->y};
    if (s_cursor.swModel)
        PlaceModel();
    // The offset is in pixels from the frame's position to the mouse: at 0.5 on a screen 800 wide
    // with an offset of 12, the frame goes to 388.
    if (s_cursor.dragFrame && FrameIdValid(s_cursor.dragFrame)) {
        const Coord2f screen = FrameGetScreenSize();
        FrameSetPos(s_cursor.dragFrame, Coord2f{s_cursor.pos.x * screen.x - s_cursor.dragOffset.x,
                                                s_cursor.pos.y * screen.y - s_cursor.dragOffset.y});
    }
}

void IFrameCursorUpdate() {
    FrameCursorArt* art = s_cursor.active;
    // A hidden cursor keeps its dirty mark, so an art changed meanwhile is sent once the count is
    // back at zero.
    if (s_cursor.swModel || s_cursor.show < 0 || !art || !art->dirty)
        return;
    ASSERTMSG(art->texture, "m_texture");
    FrameDeviceCursorGet().grDeviceSetCursor(Device(), art->texture, art->hot);
    art->dirty = false;
}

void IFrameCursorDraw(float) {
    if (!s_cursor.swModel || s_cursor.show < 0)
        return;
    // Drawn from the model's current position and material, which the setters keep up to date, so
    // nothing is computed here.
    FrameRendererGet().grRenderModels(Device(), &s_cursor.swModel, 1, 1);
}

// Size and hot-spot offset depend on the frame scale, so the quad is made anew instead of being
// adjusted.
void IFrameCursorRebuildModel() {
    if (!s_cursor.swModel)
        return;
    FrameRendererGet().modelRelease(s_cursor.swModel);
    ASSERTMSG(s_cursor.active, "s_activeArt");
    if (!BuildModel()) {
        // The model is now null, so marking the art lets the next IFrameCursorUpdate show it
        // through the device.
        s_cursor.active->dirty = true;
        return;
    }
    ApplyToModel(s_cursor.active);
    PlaceModel();
}

void IFrameCursorRefresh() {
    if (s_cursor.active)
        Touched(s_cursor.active);
}

void IFrameCursorSetTexture(Frame* frame, HANDLE texture) {
    ASSERTMSG(texture, "texture");
    const bool hadArt = frame->cursorArt != nullptr;
    FrameCursorArt* art = OwnArt(frame);
    if (!hadArt) {
        // A new art starts from system art 0 and takes its hot spot, as the caller gives none; an
        // art that already exists keeps the hot spot it has.
        art->texture = FrameRendererGet().grTextureClone(s_cursor.sysArt[0].texture);
        art->hot = s_cursor.sysArt[0].hot;
    }
    if (!art->texture || !FrameRendererGet().grTextureCopy(art->texture, texture, 1)) {
        if (art->texture)
            FrameRendererGet().grTextureRelease(art->texture);
        art->texture = FrameRendererGet().grTextureClone(texture);
    }
    Touched(art);
    // The frame was showing system art 0 until now, so the new art must be activated. An art that
    // was already active has been refreshed by Touched.
    if (frame == s_cursor.cursorFrame && !hadArt)
        IFrameCursorActivate(frame);
}

void IFrameCursorSetFile(Frame* frame, const char16_t* filename, const Coord2i* hot) {
    ASSERTMSG(filename, "filename");
    // A cursor file that cannot be loaded leaves the cursor as it was.
    HANDLE texture = CachedTexture(filename);
    if (!texture)
        return;
    if (!hot) {
        IFrameCursorSetTexture(frame, texture);
        return;
    }
    // Negative coordinates become 0 before the conversion to unsigned, where -1 would otherwise
    // turn into a huge value.
    const Coord2u h{uint32_t(MathMax(0, float(hot->x))), uint32_t(MathMax(0, float(hot->y)))};
    IFrameCursorSetArt(OwnArt(frame), texture, h);
    // This path also makes the frame the cursor frame, while the one without a hot spot leaves the
    // ownership as it was.
    IFrameCursorActivate(frame);
}

void IFrameCursorSetSys(Frame* frame, uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    const bool hadArt = frame->cursorArt != nullptr;
    const FrameCursorArt& sys = s_cursor.sysArt[cursor];
    // The picture is copied, so later changes to the system art do not reach this frame.
    IFrameCursorSetArt(OwnArt(frame), sys.texture, sys.hot);
    if (frame == s_cursor.cursorFrame && !hadArt)
        IFrameCursorActivate(frame);
}

void IFrameCursorSetSysArt(uint32_t cursor, const char16_t* filename, Coord2i hot) {
    ASSERTMSG(filename, "filename");
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    HANDLE texture = CachedTexture(filename);
    if (!texture)
        return;
    // If this art is on show, the change becomes visible through Touched inside the setter.
    IFrameCursorSetArt(
        &s_cursor.sysArt[cursor], texture,
        Coord2u{uint32_t(MathMax(0, float(hot.x))), uint32_t(MathMax(0, float(hot.y)))});
}

void IFrameCursorClear(Frame* frame) {
    FrameCursorArt* art = frame->cursorArt;
    if (!art)
        return;
    // Cleared before the art is freed, so that Activate never compares a new art with a stale
    // address.
    if (art == s_cursor.active)
        s_cursor.active = nullptr;
    ReleaseArt(art);
    MemFree(art);
    frame->cursorArt = nullptr;
    // With its own art gone, the frame falls back to system art 0 here.
    if (frame == s_cursor.cursorFrame)
        IFrameCursorActivate(frame);
}

// ---------------------------------------------------------------------------------------

uint32_t FrameDragFrameCreate(uint32_t styles, FrameProc proc, void* param, Coord2f size,
                              Coord2f offset) {
    // Only one drag frame may exist at a time; it must be closed or destroyed before the next is
    // created.
    ASSERTMSG(proc && !s_cursor.dragFrame, "frameProc && !s_dragFrame");
    Frame* frame = IFrameCreate(IFrameRoot(), styles | FRAME_STYLE_POPUP, FRAME_CODE_DRAG, proc,
                                param, nullptr);
    if (!frame)
        return 0;
    const uint32_t id = frame->msg.m_id;
    s_cursor.dragFrame = id;
    s_cursor.dragOffset = offset;
    FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
    // The id is checked again because the frame may have been destroyed by the calls above.
    if (!FrameIdValid(id))
        return id;
    const Coord2f screen = FrameGetScreenSize();
    FrameSetRect(
        id, Coord2f{s_cursor.pos.x * screen.x - offset.x, s_cursor.pos.y * screen.y - offset.y},
        size);
    return id;
}

void IFrameDragFrameClose() {
    const uint32_t id = s_cursor.dragFrame;
    // Cleared first, so that code running during the destruction no longer sees a drag frame and
    // may create another.
    s_cursor.dragFrame = 0;
    FrameDestroy(id);
}

void FrameDragFrameClose() {
    IFrameDragFrameClose();
}

// The check for a nonzero id keeps a frame from matching while no drag is going on.
bool IFrameIsDragFrame(const Frame* frame) {
    return frame && s_cursor.dragFrame && frame->msg.m_id == s_cursor.dragFrame;
}

const FrameCursorArt* IFrameCursorActiveArt() {
    return s_cursor.active;
}

const FrameCursorArt* IFrameCursorSysArt(uint32_t cursor) {
    return cursor < FRAME_CURSORS ? &s_cursor.sysArt[cursor] : nullptr;
}

const FrameCursorArt* IFrameCursorFrameArt(const Frame* frame) {
    return frame->cursorArt;
}

bool IFrameCursorIsSoftware() {
    return s_cursor.swModel != nullptr;
}

int32_t IFrameCursorShowCount() {
    return s_cursor.show;
}

// Fills the cursor seams, whose names do not always match the functions: cursorUpdate marks the
// active art for sending again, cursorAdvance does the sending, and cursorRefresh rebuilds the
// quad.
void FrameCursorInstall() {
    FrameSeams& seams = FrameSeamsGet();
    seams.cursorInit = IFrameCursorInit;
    seams.parts[FRAME_PART_CURSOR].teardown = IFrameCursorFree;
    seams.cursorSetPos = IFrameCursorSetPos;
    seams.cursorFromFrame = IFrameCursorActivate;
    seams.cursorUpdate = IFrameCursorRefresh;
    seams.cursorSetTexture = IFrameCursorSetTexture;
    seams.cursorSetFile = IFrameCursorSetFile;
    seams.cursorSetSys = IFrameCursorSetSys;
    seams.cursorSetSysArt = IFrameCursorSetSysArt;
    seams.cursorClear = IFrameCursorClear;
    seams.cursorShow = [](uint32_t show) { IFrameCursorShow(show); };
    seams.cursorAdvance = [](float) { IFrameCursorUpdate(); };
    seams.cursorDraw = IFrameCursorDraw;
    seams.cursorRefresh = IFrameCursorRebuildModel;
    seams.cursorSetSystem = IFrameCursorSetSystem;
}
