#include "gr/texture.h"

#include "base/rtl/log.h"
#include "base/rtl/mem.h"
#include "base/util/exefile.h"
#include "gr/devframe.h"
#include "gr/gr_test_util.h"
#include "img/imgblt.h"
#include "img/imgfmt.h"
#include "img/imghtex.h"
#include "img/imgmem.h"
#include "gr/texjob.h"
#include "gr/texture_local.h"
#include "tests/archive/archive_fixture.h"

#include <cstring>
#include <map>
#include <string>

namespace {

using namespace grtest;

// A back end's copies of textures, built through the services table as a driver layer does:
// on an upload mark it asks for the description and fills every level in ARGB 8888; texture
// ops copy their rectangle; destroy commands drop the copy.
struct DeviceCopy {
    Coord2u dims;
    uint32_t levels;
    uint32_t flags;
    uint32_t format;
    // Stays empty for a render target, whose levels Build does not request.
    std::vector<std::vector<uint32_t>> pixels; // ARGB 8888 per level
};

// Copies are keyed by DDI texture id. The events list keeps builds, updates and destroys in the
// order they came, so a test can tell a rebuilt copy from one that was left alone.
struct FakeBackEnd {
    std::map<uint32_t, DeviceCopy> copies;
    std::vector<std::string> events;

    // The services table is untyped, so the caller supplies the signature. Nothing checks that F
    // matches the function in that slot; a wrong type compiles and breaks at the call.
    template <class F> static F Slot(unsigned slot) {
        return reinterpret_cast<F>(GrServicesGet()[slot]);
    }

    // The description has to come first: its level count and flags decide how many levels are
    // requested and whether there are any to request.
    void Build(uint32_t deviceId, uint32_t id) {
        DeviceCopy copy{};
        Slot<void (*)(uint32_t, Coord2u*, uint32_t*, uint32_t*)>(
            GR_SERVICE_TEXTURE_GET_UPLOAD_INFO)(id, &copy.dims, &copy.levels, &copy.flags);
        // The service writes this as an output; the value is not used here. Attempt 0 asks for the
        // first choice of format, which is recorded in copy.format while the pixels are converted
        // to ARGB 8888 regardless.
        uint32_t bits = 0;
        Slot<bool (*)(uint32_t, uint32_t, uint32_t*, uint32_t*)>(
            GR_SERVICE_TEXTURE_GET_FALLBACK_FORMAT)(id, 0, &copy.format, &bits);
        if (!(copy.flags & DDI_TEXTURE_RENDER_TARGET))
            for (uint32_t level = 0; level < copy.levels; ++level) {
                // Each level halves the size but never goes below 1, so an 8x2 image gives 8x2,
                // 4x1, 2x1 and 1x1.
                const uint32_t w = std::max(copy.dims.x >> level, 1u);
                const uint32_t h = std::max(copy.dims.y >> level, 1u);
                copy.pixels.emplace_back(size_t(w) * h);
                // The pitch w * 4 is in bytes for tightly packed 32-bit texels, matching the
                // vector sized just above.
                Slot<void (*)(uint32_t, void*, uint32_t, uint32_t, uint32_t)>(
                    GR_SERVICE_TEXTURE_BLT)(id, copy.pixels.back().data(), GR_FORMAT_ARGB8888,
                                            w * 4, level);
            }
        copies[id] = std::move(copy);
        // Records that this device now holds the texture, which is what GrIdIsMarkedCreated
        // reports in the tests.
        Slot<void (*)(uint32_t, uint32_t, uint32_t)>(GR_SERVICE_ID_MARK_CREATED)(
            deviceId, DDI_ID_TEXTURE, id);
        events.push_back("build " + std::to_string(id));
    }

    void OnRecord(uint32_t deviceId, const DdiCmdHead* record) {
        if (record->type == DDI_CMD_TEXTURE_UPLOAD) {
            const auto* cmd = reinterpret_cast<const DdiCmdTextureUpload*>(record);
            // The id bitmap follows the command header directly in the record.
            const auto* words = reinterpret_cast<const uint32_t*>(cmd + 1);
            // Bit b of word w stands for texture id w * 32 + b, so bit 3 of word 1 is id 35. An id
            // that already has a copy is passed over, so repeated marks do not add a second build
            // event.
            for (uint32_t w = 0; w < cmd->wordCount; ++w)
                for (uint32_t bit = 0; bit < 32; ++bit)
                    if (words[w] >> bit & 1 && !copies.count(w * 32 + bit))
                        Build(deviceId, w * 32 + bit);
        } else if (record->type == DDI_CMD_TEXTURE_OP) {
            const auto* cmd = reinterpret_cast<const DdiCmdTextureOp*>(record);
            // Uses at() so that an update for a texture with no copy throws instead of quietly
            // creating an empty entry.
            DeviceCopy& copy = copies.at(cmd->textureId);
            std::vector<uint8_t*> levels;
            std::vector<uint32_t> pitches;
            // The copy service takes one pointer and one pitch per level, so a single call
            // refreshes the whole chain for the rectangle.
            for (uint32_t level = 0; level < copy.levels; ++level) {
                levels.push_back(reinterpret_cast<uint8_t*>(copy.pixels[level].data()));
                pitches.push_back(std::max(copy.dims.x >> level, 1u) * 4);
            }
            // The rectangle's top left corner is also passed as the destination point, so the
            // texels land at the same position in the device copy as in the engine copy.
            const Rect2u rect = {cmd->x0, cmd->y0, cmd->x1, cmd->y1};
            IGrTextureCopyBits(cmd->textureId, levels.data(), GR_FORMAT_ARGB8888,
                               {cmd->x0, cmd->y0}, copy.dims, pitches.data(), rect, copy.levels);
            events.push_back("update " + std::to_string(cmd->textureId));
        } else if (record->type == DDI_CMD_DESTROY_OBJECT) {
            const auto* cmd = reinterpret_cast<const DdiCmdDestroyObject*>(record);
            // The command serves several kinds of object, so the id means a texture only together
            // with this type.
            if (cmd->idType == DDI_ID_TEXTURE) {
                copies.erase(cmd->id);
                events.push_back("destroy " + std::to_string(cmd->id));
            }
        }
    }
};

// Global because the log handler is a plain function with no context argument; SetUp empties it
// for each test.
std::vector<std::string> s_log;
void CaptureLog(uint32_t severity, const char16_t* text) {
    // Lower severities are dropped so that tests can compare the whole log with an exact list of
    // errors.
    if (severity != LOG_ERROR)
        return;
    std::string narrow;
    // Keeps the low byte of each character, which is enough for ASCII messages.
    for (const char16_t* p = text; *p; ++p)
        narrow.push_back(char(*p));
    s_log.push_back(narrow);
}

class TextureTest : public GrTest {
  protected:
    void SetUp() override {
        GrTest::SetUp();
        IGrTextureInstall();
        // One test turns the limit off, so it is set again for each test. The counter is reset
        // with it, because several tests use up the budget with exactly 60 changes and must start
        // from zero.
        GrTextureSetModificationLimit(true);
        IGrTextureResetModificationCount();
        // Taken before the test creates anything, so textures that exist already do not count as
        // leaks.
        m_count = IGrTextureGetCount();
        m_device = Create();
        m_deviceId = IdOf(m_device, GR_KEY_DEVICE);
        // Records are handled while the layer receives them, so the copies are up to date as soon
        // as a flush returns.
        m_layer.onRecord = [this](uint32_t deviceId, const DdiCmdHead* record) {
            m_backEnd.OnRecord(deviceId, record);
        };
        s_log.clear();
        ASSERT_TRUE(LogAddHandler(CaptureLog));
    }
    void TearDown() override {
        LogRemoveHandler(CaptureLog);
        GrTest::TearDown();
        // Compared after the base teardown, so that whatever it releases is already gone. A
        // difference means a test left a handle open or something still holds a texture.
        EXPECT_EQ(IGrTextureGetCount(), m_count);
        EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    }

    // The device is asked to hold the texture, then flushed.
    void Use(HGrTexture texture) {
        // Marking by id is what makes the flush send an upload command. The back end answers it
        // within the flush, so the copy can be examined on return.
        const uint32_t id = IdOf(texture, GR_KEY_TEXTURE);
        GrIdMarkTextures(m_deviceId, 1, &id, 1, 0);
        GrDeviceFlushQueues(m_device);
    }
    // Queue number of every record of the last flush, by the call it came in.
    std::vector<uint32_t> LastTypes() const {
        std::vector<uint32_t> types;
        for (const Call& c : m_layer.calls)
            for (const Record& r : c.records)
                types.push_back(r.type);
        return types;
    }

    // Returns a block the caller owns: either free it with MemFree or pass it on with
    // GR_TEXTURE_TRANSFER_OWNERSHIP. Every level gets the same colour, so a supplied level cannot
    // be told from a generated one by value.
    static uint8_t** Solid(Coord2u dims, uint32_t color, uint32_t levels = 1) {
        uint8_t** bits = ImgMemAlloc(GR_FORMAT_ARGB8888, dims, levels, nullptr);
        for (uint32_t level = 0; level < levels; ++level) {
            const uint32_t n = std::max(dims.x >> level, 1u) * std::max(dims.y >> level, 1u);
            for (uint32_t i = 0; i < n; ++i)
                reinterpret_cast<uint32_t*>(bits[level])[i] = color;
        }
        return bits;
    }
    // Supplies one level and gives up the block, so the caller has nothing to free but the handle.
    HGrTexture SolidTexture(Coord2u dims, uint32_t color, uint32_t flags) {
        return GrTextureCreate(Solid(dims, color), GR_FORMAT_ARGB8888, dims, 1,
                               flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
    }
    // The pointer is borrowed. Fetch it again after a modification, since copy-on-write can put
    // the handle on different data.
    static CIGrTexture2dData* Data(HGrTexture texture) {
        return IGrTexture2dFromHandle(texture, nullptr);
    }

    uint32_t m_count = 0;
    HGrDevice m_device = nullptr;
    uint32_t m_deviceId = 0;
    FakeBackEnd m_backEnd;
};

TEST_F(TextureTest, CreationUploadsOnFirstUseAndDestructionGoesToQueueZero) {
    HGrTexture texture = SolidTexture({8, 8}, 0xFF112233, 0);
    const uint32_t id = IdOf(texture, GR_KEY_TEXTURE);
    EXPECT_TRUE(DdiTextureIsValid(id));
    EXPECT_EQ(DdiTextureGetType(id), uint32_t(DDI_TEXTURE_2D));
    Use(texture);
    ASSERT_EQ(m_layer.calls.size(), 1u);
    EXPECT_EQ(m_layer.calls[0].Types(), std::vector<uint32_t>{DDI_CMD_TEXTURE_UPLOAD});
    ASSERT_TRUE(m_backEnd.copies.count(id));
    const DeviceCopy& copy = m_backEnd.copies[id];
    EXPECT_EQ(copy.dims.x, 8u);
    EXPECT_EQ(copy.levels, 4u); // the chain was generated from the one level given
    EXPECT_EQ(copy.format, uint32_t(GR_FORMAT_ARGB8888));
    // Index 63 is the last texel of the 8x8 level; level 3 below is the single 1x1 texel at the
    // end of the chain 8, 4, 2, 1.
    EXPECT_EQ(copy.pixels[0][63], 0xFF112233u);
    EXPECT_EQ(copy.pixels[3][0], 0xFF112233u);
    EXPECT_TRUE(GrIdIsMarkedCreated(m_deviceId, DDI_ID_TEXTURE, id));

    // Closing the last handle destroys the device copy through queue 0, which goes ahead of
    // the texture queue and the drawing queue of the same flush.
    GrDeviceClear(m_device, 1, nullptr);
    // The clear above stays queued, because emptying m_layer.calls drops only what the layer has
    // recorded. The destroy is therefore requested after a drawing command and has to overtake it.
    HGrTexture other = SolidTexture({4, 4}, 0xFF000000, 0);
    m_layer.calls.clear();
    HandleClose(texture);
    EXPECT_FALSE(DdiTextureIsValid(id));
    GrDeviceClear(m_device, 1, nullptr);
    Use(other);
    ASSERT_EQ(m_layer.calls.size(), 3u);
    EXPECT_EQ(m_layer.calls[0].Types(), std::vector<uint32_t>{DDI_CMD_DESTROY_OBJECT});
    EXPECT_EQ(m_layer.calls[0].records[0].As<DdiCmdDestroyObject>().id, id);
    EXPECT_EQ(m_layer.calls[1].Types(), std::vector<uint32_t>{DDI_CMD_TEXTURE_UPLOAD});
    // One clear was queued before the handle closed and one after; both arrive behind the destroy
    // and the upload.
    EXPECT_EQ(m_layer.calls[2].Types(), (std::vector<uint32_t>{DDI_CMD_CLEAR, DDI_CMD_CLEAR}));
    HandleClose(other);
    EXPECT_FALSE(m_backEnd.copies.count(id));
}

TEST_F(TextureTest, DirtyRectanglesMergeIntoOneUpdatePerFlush) {
    HGrTexture dest = SolidTexture({32, 32}, 0xFF000000, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture red = SolidTexture({16, 16}, 0xFFFF0000, 0);
    const uint32_t id = IdOf(dest, GR_KEY_TEXTURE);
    Use(dest);
    m_layer.calls.clear();

    // Marks (0,0)-(8,8) dirty; the next blit marks (16,16)-(32,32). The merged rectangle is their
    // bounding box (0,0)-(32,32), which also covers texels neither blit touched.
    GrTextureBlt(dest, {0, 0}, red, {0, 0, 8, 8}, 0, 0);
    GrTextureBlt(dest, {16, 16}, red, {0, 0, 16, 16}, 0, 0);
    GrDeviceFlushQueues(m_device);
    const std::vector<Record> ops = m_layer.OfType(DDI_CMD_TEXTURE_OP);
    ASSERT_EQ(ops.size(), 1u);
    const DdiCmdTextureOp op = ops[0].As<DdiCmdTextureOp>();
    EXPECT_EQ(op.textureId, id);
    EXPECT_EQ(op.x0, 0u);
    EXPECT_EQ(op.y0, 0u);
    EXPECT_EQ(op.x1, 32u);
    EXPECT_EQ(op.y1, 32u);
    // The device copy now holds the blitted pixels, served by the rectangle copy.
    const DeviceCopy& copy = m_backEnd.copies[id];
    EXPECT_EQ(copy.pixels[0][0], 0xFFFF0000u);
    // Texel (8,0) is the first one right of the first blit and keeps the old colour. Index 20 * 32
    // + 20 below is texel (20,20), inside the second blit.
    EXPECT_EQ(copy.pixels[0][8], 0xFF000000u);
    EXPECT_EQ(copy.pixels[0][20 * 32 + 20], 0xFFFF0000u);

    // After a whole change no update is sent: the copy is destroyed and rebuilt on next use.
    m_layer.calls.clear();
    // Leaves a dirty rectangle behind on purpose: removing the level next changes the size, and
    // the pending rectangle must not go out as an update.
    GrTextureBlt(dest, {0, 0}, red, {0, 0, 8, 8}, 0, 0);
    GrTextureRemoveLevel(dest, true);
    GrDeviceFlushQueues(m_device);
    EXPECT_TRUE(m_layer.OfType(DDI_CMD_TEXTURE_OP).empty());
    EXPECT_EQ(m_layer.OfType(DDI_CMD_DESTROY_OBJECT).size(), 1u);
    Use(dest);
    // The old 16x16 level is now the top one, leaving 16, 8, 4, 2, 1: five levels instead of six.
    EXPECT_EQ(m_backEnd.copies[id].dims.x, 16u);
    EXPECT_EQ(m_backEnd.copies[id].levels, 5u);
    HandleClose(dest);
    HandleClose(red);
}

TEST_F(TextureTest, ClonesShareUntilOneIsModified) {
    // Without the modification flag a clone is just another handle to the same object, as nothing
    // can make the two differ.
    HGrTexture plain = SolidTexture({8, 8}, 0xFF808080, 0);
    HGrTexture plainClone = GrTextureClone(plain);
    EXPECT_EQ(IGrTextureFromHandle(plain), IGrTextureFromHandle(plainClone));

    // With the flag each handle has its own object, but both refer to one data and so share its
    // DDI id until a change separates them.
    HGrTexture mod = SolidTexture({8, 8}, 0xFF808080, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture modClone = GrTextureClone(mod);
    EXPECT_NE(IGrTextureFromHandle(mod), IGrTextureFromHandle(modClone));
    EXPECT_EQ(Data(mod), Data(modClone));
    EXPECT_EQ(IdOf(mod, GR_KEY_TEXTURE), IdOf(modClone, GR_KEY_TEXTURE));

    // The counter is not reset by the fixture, so the checks are relative to this value.
    const uint32_t clones = IGrTextureGetCloneCount();
    GrTextureAdjustColor(modClone, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetCloneCount(), clones + 1);
    EXPECT_NE(Data(mod), Data(modClone));
    EXPECT_NE(IdOf(mod, GR_KEY_TEXTURE), IdOf(modClone, GR_KEY_TEXTURE));
    // The handle that was not modified keeps the data and its pixels; the modified one has moved
    // to a new data with a new id.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(Data(mod)->m_bits[0])[0], 0xFF808080u);
    EXPECT_NE(reinterpret_cast<uint32_t*>(Data(modClone)->m_bits[0])[0], 0xFF808080u);
    // The sole owner changes in place.
    GrTextureAdjustColor(modClone, 0.25f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetCloneCount(), clones + 1);
    for (HGrTexture t : {plain, plainClone, mod, modClone})
        HandleClose(t);
}

TEST_F(TextureTest, DeviceLossRebuildsFromTheEngineCopy) {
    HGrTexture texture = SolidTexture({16, 16}, 0xFF204060, 0);
    const uint32_t id = IdOf(texture, GR_KEY_TEXTURE);
    Use(texture);
    // A copy rather than a reference, since the map entry is about to be cleared.
    const std::vector<uint32_t> before = m_backEnd.copies[id].pixels[0];
    // The back end loses its copies with the device and builds them again when they are next
    // needed; the engine keeps its copy for exactly that.
    m_backEnd.copies.clear();
    // Clearing the map tells the engine nothing. This notification is what makes the next use send
    // a new upload mark, without which the back end would not build again.
    IGrDeviceNotifyReset(m_deviceId);
    Use(texture);
    ASSERT_TRUE(m_backEnd.copies.count(id));
    EXPECT_EQ(m_backEnd.copies[id].pixels[0], before);
    // Exactly two builds and no destroy or update: the loss goes through neither of those
    // commands.
    EXPECT_EQ(m_backEnd.events, (std::vector<std::string>{"build " + std::to_string(id),
                                                          "build " + std::to_string(id)}));
    HandleClose(texture);
}

TEST_F(TextureTest, ImagesThatCannotBeShownShowThePlaceholder) {
    // The bad size is reported once, and the call still returns a usable handle with a valid id.
    HGrTexture cursor = SolidTexture({64, 64}, 0xFFFFFFFF, GR_TEXTURE_CURSOR);
    ASSERT_EQ(s_log.size(), 1u);
    EXPECT_EQ(s_log[0], "Cursor dimensions must be 32x32");
    const uint32_t id = IdOf(cursor, GR_KEY_TEXTURE);
    Coord2u dims;
    uint32_t levels, flags;
    DdiTextureGetUploadInfo(id, &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 4u);
    EXPECT_EQ(dims.y, 4u);
    EXPECT_EQ(levels, 1u);
    EXPECT_TRUE(flags & GR_TEXTURE_NO_MIPS);
    Use(cursor);
    EXPECT_EQ(m_backEnd.copies[id].format, uint32_t(GR_FORMAT_DXT1));
    // Index 5 is texel (1,1) of the 4x4 level, and the shift leaves its alpha byte.
    EXPECT_EQ(m_backEnd.copies[id].pixels[0][5] >> 24, 0u); // transparent
    HandleClose(cursor);
}

TEST_F(TextureTest, LevelCountsAndOwnershipTransfer) {
    // One DXT1 level without forced levels gets the chain down to 1x1.
    uint8_t** dxt = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 1, nullptr);
    // A 4x4 DXT1 level is a single block of 8 bytes.
    MemZero(dxt[0], 8);
    HGrTexture small = GrTextureCreate(dxt, GR_FORMAT_DXT1, {4, 4}, 1, 0);
    // The sizes are 4, 2 and 1: three levels, although one was given.
    EXPECT_EQ(Data(small)->m_levels, 3u);
    EXPECT_NE(Data(small)->m_bits, dxt); // copied: the caller keeps its block
    MemFree(dxt);

    // A transferred block with the engine's layout is kept as it is; any other is copied and
    // freed (the sanitizer build catches a leak or a double free).
    uint8_t** full = Solid({8, 8}, 0xFF010203, 4);
    HGrTexture kept =
        GrTextureCreate(full, GR_FORMAT_ARGB8888, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(Data(kept)->m_bits, full);
    // One level is too few for the four the texture will have, so the texels move to a larger
    // block and this one is freed by the call.
    uint8_t** one = Solid({8, 8}, 0xFF010203, 1);
    HGrTexture copied =
        GrTextureCreate(one, GR_FORMAT_ARGB8888, {8, 8}, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_NE(Data(copied)->m_bits, one);
    // Level 3 was not supplied; its colour shows that it was generated from the level given.
    EXPECT_EQ(reinterpret_cast<uint32_t*>(Data(copied)->m_bits[3])[0], 0xFF010203u);

    // Forcing keeps the caller's count of 2, where the chain for 8x8 would have 4.
    HGrTexture forced =
        GrTextureCreate(Solid({8, 8}, 0, 2), GR_FORMAT_ARGB8888, {8, 8}, 2,
                        GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(Data(forced)->m_levels, 2u);
    HGrTexture target = GrTextureCreateRenderTarget({64, 32}, true);
    EXPECT_EQ(Data(target)->m_flags, 0x10130u);
    EXPECT_EQ(Data(target)->m_format, uint32_t(GR_FORMAT_XRGB8888));
    Coord2u dims;
    uint32_t levels = 0, flags = 0;
    DdiTextureGetUploadInfo(IdOf(target, GR_KEY_TEXTURE), &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 64u);
    EXPECT_EQ(dims.y, 32u);
    // A full chain for 64x32 would have seven levels; the render target gets one.
    EXPECT_EQ(levels, 1u);
    for (HGrTexture t : {small, kept, copied, forced, target})
        HandleClose(t);
}

// Alpha under a point of a DXT5 level: coordinates outside 0..1 (and NaN) read the nearest
// edge, a level past the chain reads the last one, and other formats answer 255.
TEST_F(TextureTest, SampleAlphaReadsTheDxt5TexelUnderThePoint) {
    // An 8x4 DXT5 level is two 4x4 blocks side by side, 16 bytes each, hence the 32 bytes cleared
    // below.
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT5, {8, 4}, 1, nullptr);
    MemZero(bits[0], 32);
    // The first two bytes of a block are its alpha end points. The index bytes stay zero and
    // select the first end point, so all 16 texels of the block have alpha 10.
    bits[0][0] = bits[0][1] = 10;   // left block: alpha 10 everywhere
    bits[0][16] = bits[0][17] = 77; // right block: alpha 77
    HGrTexture t = GrTextureCreate(bits, GR_FORMAT_DXT5, {8, 4}, 1, GR_TEXTURE_FORCE_MIP_LEVELS);
    MemFree(bits);
    // The blocks meet at x = 4 of 8. A point at 0.4 gives 3.2, texel 3 in the left block; 0.6
    // gives 4.8, texel 4 in the right one. The points at 1 and 7 are held at texel 7, those at -3
    // and NaN at texel 0.
    const struct {
        Coord2f point;
        uint32_t alpha;
    } cases[] = {
        {{0, 0}, 10},
        {{0.4f, 0.5f}, 10},
        {{0.6f, 0.5f}, 77},
        {{1, 1}, 77},
        {{-3, 0}, 10},
        {{7, 0}, 77},
        {{std::numeric_limits<float>::quiet_NaN(), 0}, 10},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GrTextureSampleAlpha(t, c.point, 0), c.alpha) << c.point.x;
    EXPECT_EQ(GrTextureSampleAlpha(t, {0.9f, 0}, 9), 77u); // the only level
    HGrTexture plain = GrTextureCreate(Solid({4, 4}, 0x10000000, 1), GR_FORMAT_ARGB8888, {4, 4}, 1,
                                       GR_TEXTURE_TRANSFER_OWNERSHIP);
    // The stored alpha is 0x10, so 255 shows that the texel was not read.
    EXPECT_EQ(GrTextureSampleAlpha(plain, {0, 0}, 0), 255u);
    HandleClose(t);
    HandleClose(plain);
}

// Saving writes the engine copy's whole chain; the file decodes to the same blocks.
TEST_F(TextureTest, SaveWritesEveryLevelOfTheEngineCopy) {
    // Starts from an empty memory disk, so the files found later can only come from this test.
    archtest::Disk().Reset();
    ExeDiskInstall(&archtest::MemDiskProcs());
    uint8_t** bits = ImgMemAlloc(GR_FORMAT_DXT1, {8, 8}, 1, nullptr);
    // 8x8 in DXT1 is four blocks of 8 bytes. Because 37 is odd, the 32 values all differ, so a
    // misplaced or repeated block shows in the comparison.
    for (uint32_t i = 0; i < 32; ++i)
        bits[0][i] = uint8_t(i * 37 + 11); // no block that a pass would recode
    HGrTexture t = GrTextureCreate(bits, GR_FORMAT_DXT1, {8, 8}, 1, 0);
    MemFree(bits);
    CIGrTexture2dData* data = Data(t);
    ASSERT_EQ(data->m_levels, 4u);
    ASSERT_TRUE(data->SaveToFile(u"/mem/saved.htex"));
    const archtest::Bytes file = archtest::GetFile("/mem/saved.htex");
    uint32_t format = 0, count = 0;
    Coord2u dims = {};
    ASSERT_TRUE(ImgHtexRead(file.data(), uint32_t(file.size()), &format, &dims, &count));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
    EXPECT_EQ(dims.x, 8u);
    EXPECT_EQ(dims.y, 8u);
    EXPECT_EQ(count, 4u);
    // The destination is sized from what the header reported, so the header has to be read before
    // the bits.
    uint8_t** back = ImgMemAlloc(format, dims, count, nullptr);
    ImgHtexReadBits(file.data(), uint32_t(file.size()), format, dims, count, back, nullptr);
    // Compares the 32 bytes of the top level; the smaller levels are covered by the count alone.
    EXPECT_EQ(0, std::memcmp(back[0], data->m_bits[0], 32));
    MemFree(back);
    // An extension that names no writer writes nothing.
    EXPECT_FALSE(data->SaveToFile(u"/mem/saved.gif"));
    EXPECT_TRUE(archtest::GetFile("/mem/saved.gif").empty());
    ExeDiskInstall(nullptr);
    HandleClose(t);
}

// Resizing a render target takes the new size and format and drops the device's copy, so the
// next use creates it again with them; anything but a render target is refused.
TEST_F(TextureTest, ResizedRenderTargetIsCreatedAgainWithItsNewSize) {
    HGrTexture target = GrTextureCreateRenderTarget({64, 32}, true);
    const uint32_t id = IdOf(target, GR_KEY_TEXTURE);
    // The mark is set by hand because this test never uses the target on the device. Without it
    // the next check would pass even if resizing left the mark alone.
    GrIdMarkCreated(m_deviceId, DDI_ID_TEXTURE, id);
    GrTextureResizeRenderTarget(target, {128, 16}, GR_FORMAT_ARGB8888);
    EXPECT_FALSE(GrIdIsMarkedCreated(m_deviceId, DDI_ID_TEXTURE, id));
    Coord2u dims;
    uint32_t levels = 0, flags = 0;
    DdiTextureGetUploadInfo(id, &dims, &levels, &flags);
    EXPECT_EQ(dims.x, 128u);
    EXPECT_EQ(dims.y, 16u);
    EXPECT_EQ(Data(target)->m_format, uint32_t(GR_FORMAT_ARGB8888));
    HGrTexture plain = SolidTexture({4, 4}, 0xFF000000, 0);
    // The statement runs in a child process, so the failed assertion leaves the handles here
    // intact. The text must match part of the assertion's message.
    EXPECT_DEATH(GrTextureResizeRenderTarget(plain, {8, 8}, GR_FORMAT_ARGB8888),
                 "DDI_TEXTURE_RENDER_TARGET");
    // GR_FORMATS is one past the last valid format, the smallest value that must be refused.
    EXPECT_DEATH(GrTextureResizeRenderTarget(target, {8, 8}, GR_FORMATS), "format < GR_FORMATS");
    HandleClose(plain);
    HandleClose(target);
}

TEST_F(TextureTest, FallbackFormatsFollowTheTable) {
    // The block has to hold the whole chain, because the create call below declares three levels
    // (4x4, 2x2, 1x1) and hands it over.
    uint8_t** dxt = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 0, nullptr);
    HGrTexture texture =
        GrTextureCreate(dxt, GR_FORMAT_DXT1, {4, 4}, 3, GR_TEXTURE_TRANSFER_OWNERSHIP);
    const uint32_t id = IdOf(texture, GR_KEY_TEXTURE);
    const uint32_t expected[] = {GR_FORMAT_DXT1, GR_FORMAT_DXT3, GR_FORMAT_ARGB1555,
                                 GR_FORMAT_ARGB4444, GR_FORMAT_ARGB8888};
    const uint32_t bits[] = {4, 8, 16, 16, 32};
    for (uint32_t attempt = 0; attempt < 5; ++attempt) {
        // 99 is neither an expected format nor an expected bit count, so an output left unwritten
        // is noticed.
        uint32_t format = 99, bpp = 99;
        EXPECT_TRUE(DdiTextureGetFallbackFormat(id, attempt, &format, &bpp)) << attempt;
        EXPECT_EQ(format, expected[attempt]);
        EXPECT_EQ(bpp, bits[attempt]);
    }
    // The start values differ from the expected ones, so the checks prove that a failed call still
    // writes both outputs: GR_FORMATS and 0 bits.
    uint32_t format = 0, bpp = 9;
    EXPECT_FALSE(DdiTextureGetFallbackFormat(id, 5, &format, &bpp));
    EXPECT_EQ(format, uint32_t(GR_FORMATS));
    EXPECT_EQ(bpp, 0u);
    HandleClose(texture);
}

} // namespace

namespace {

// Reads the engine copy as it stands and runs no pending jobs, so a deferred change is not yet
// visible. The index is y * width + x within the level, and the format has to be 32 bits per
// texel.
uint32_t Pixel(HGrTexture texture, uint32_t level, uint32_t index) {
    return reinterpret_cast<uint32_t*>(
        IGrTexture2dFromHandle(texture, nullptr)->m_bits[level])[index];
}

TEST_F(TextureTest, TheBudgetDefersModificationsToTheFrameStep) {
    HGrTexture texture = SolidTexture({8, 8}, 0xFF404040, GR_TEXTURE_ENABLE_MODIFICATION);
    const uint32_t id = IdOf(texture, GR_KEY_TEXTURE);
    Use(texture);
    // These settings leave the colour as it is but still count, so the budget is used up with the
    // pixel unchanged. The sixtieth change still runs at once; the next one is queued.
    for (int i = 0; i < 60; ++i)
        GrTextureAdjustColor(texture, 0, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetModificationCount(), 60u);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    m_layer.calls.clear();
    GrTextureAdjustColor(texture, 0.5f, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetPendingCount(), 1u);
    EXPECT_EQ(Pixel(texture, 0, 0), 0xFF404040u);
    // Queuing invalidated the device copy at once.
    GrDeviceFlushQueues(m_device);
    EXPECT_EQ(m_layer.OfType(DDI_CMD_DESTROY_OBJECT).size(), 1u);
    EXPECT_FALSE(GrIdIsMarkedCreated(m_deviceId, DDI_ID_TEXTURE, id));
    // The end of the frame starts a new budget and runs the queued job, which counts against it;
    // hence the modification count of 1 below.
    GrDeviceEndFrame(m_device);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    EXPECT_NE(Pixel(texture, 0, 0), 0xFF404040u);
    EXPECT_EQ(IGrTextureGetModificationCount(), 1u);

    // Without a limit everything runs at once.
    GrTextureSetModificationLimit(false);
    // 100 changes are well over the budget of 60, yet none is left pending.
    for (int i = 0; i < 100; ++i)
        GrTextureAdjustColor(texture, 0, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    HandleClose(texture);
}

TEST_F(TextureTest, JobsKeepTheOrderOfRequestsPerTexture) {
    HGrTexture a = SolidTexture({8, 8}, 0xFF00FF00, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture b = SolidTexture({16, 16}, 0xFF000000, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture c = SolidTexture({4, 4}, 0xFF000000, GR_TEXTURE_ENABLE_MODIFICATION);
    // Spends the budget on an unrelated texture so that the requests on A and B below are
    // deferred.
    for (int i = 0; i < 60; ++i)
        GrTextureAdjustColor(c, 0, 1, 0, 1, 1);
    GrTextureBlt(b, {0, 0}, a, {0, 0, 8, 8}, 0, 0);
    GrTextureBlt(b, {8, 8}, a, {0, 0, 8, 8}, 0, 0);
    GrTextureAdjustColor(a, -1, 1, 0, 1, 1); // to black, after both blits have read A
    // Three requests were made past the budget but the count is 2, so it does not rise by one for
    // each request.
    EXPECT_EQ(IGrTextureGetPendingCount(), 2u);
    // A device needing B runs its jobs at once, and A's that they wait on.
    Use(b);
    const uint32_t idB = IdOf(b, GR_KEY_TEXTURE);
    // Green at (0,0) and (15,15) shows that both blits read A before it turned black. Index 15 is
    // texel (15,0), which lies outside both and stays black.
    EXPECT_EQ(m_backEnd.copies[idB].pixels[0][0], 0xFF00FF00u);
    EXPECT_EQ(m_backEnd.copies[idB].pixels[0][15 * 16 + 15], 0xFF00FF00u);
    EXPECT_EQ(m_backEnd.copies[idB].pixels[0][15], 0xFF000000u);
    EXPECT_EQ(Pixel(b, 0, 15 * 16 + 15), 0xFF00FF00u);
    // The blits unblocked A's own list, which ran in the same forced pass.
    EXPECT_EQ(Pixel(a, 0, 0) & 0xFFFFFF, 0u);
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    for (HGrTexture t : {a, b, c})
        HandleClose(t);
}

TEST_F(TextureTest, JobsOfAClosedTextureAreDropped) {
    HGrTexture a = SolidTexture({8, 8}, 0xFF00FF00, GR_TEXTURE_ENABLE_MODIFICATION);
    HGrTexture b = SolidTexture({8, 8}, 0xFF000000, GR_TEXTURE_ENABLE_MODIFICATION);
    GrTextureSetModificationLimit(true);
    HGrTexture c = SolidTexture({4, 4}, 0xFF000000, GR_TEXTURE_ENABLE_MODIFICATION);
    // Uses up the budget, so the copy and the adjustment of B below wait as jobs instead of
    // running.
    for (int i = 0; i < 60; ++i)
        GrTextureAdjustColor(c, 0, 1, 0, 1, 1);
    GrTextureCopy(b, {0, 0}, a, 0);
    GrTextureAdjustColor(b, 0, 1, 0, 1, 1);
    EXPECT_EQ(IGrTextureGetPendingCount(), 2u);
    HandleClose(b); // its jobs go, with the reference they held on A
    EXPECT_EQ(IGrTextureGetPendingCount(), 0u);
    for (HGrTexture t : {a, c})
        HandleClose(t);
}

TEST_F(TextureTest, ModificationsThatCannotRunLogAndChangeNothing) {
    HGrTexture dest = SolidTexture({16, 16}, 0xFF000000, GR_TEXTURE_ENABLE_MODIFICATION);
    // The source has levels 0 and 1 only, so the level offset of 2 in the first blit is the first
    // one out of range.
    uint8_t** two = Solid({8, 8}, 0xFFFFFFFF, 2);
    HGrTexture source =
        GrTextureCreate(two, GR_FORMAT_ARGB8888, {8, 8}, 2,
                        GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_TRANSFER_OWNERSHIP);
    GrTextureBlt(dest, {0, 0}, source, {0, 0, 8, 8}, 2, 0);
    // The source is 8 wide, so a rectangle from x = 9 to 12 has nothing in it. In the next call
    // the source is good, but x = 16 is just past the edge of the 16-wide destination.
    GrTextureBlt(dest, {0, 0}, source, {9, 0, 12, 8}, 0, 0);
    GrTextureBlt(dest, {16, 0}, source, {0, 0, 8, 8}, 0, 0);
    EXPECT_EQ(s_log,
              (std::vector<std::string>{"ProcessBlt(): Level offset beyond available level data",
                                        "ProcessBlt(): Rectangle entirely outside bounds",
                                        "ProcessBlt(): Rectangle entirely outside bounds"}));
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF000000u);

    // No converter writes an uncompressed alpha under kept colour: refused, not asserted.
    s_log.clear();
    HGrTexture white = SolidTexture({16, 16}, 0x80FFFFFF, 0);
    GrTextureCopy(dest, {0, 0}, white, GR_BLT_PRESERVE_DEST_RGB);
    EXPECT_EQ(s_log, std::vector<std::string>{
                         "ProcessBlt(): No conversion from format 0 to 0 with operation 4"});
    EXPECT_EQ(Pixel(dest, 0, 0), 0xFF000000u);
    HandleClose(white);

    s_log.clear();
    uint8_t** dxt = ImgMemAlloc(GR_FORMAT_DXT1, {4, 4}, 0, nullptr);
    HGrTexture small =
        GrTextureCreate(dxt, GR_FORMAT_DXT1, {4, 4}, 3,
                        GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_TRANSFER_OWNERSHIP);
    // The texture has three levels, but the next one down is 2x2, below the minimum side of 4, so
    // 4x4 counts as the last level that can be at the top.
    GrTextureRemoveLevel(small, true);
    EXPECT_EQ(s_log,
              std::vector<std::string>{"ProcessRemoveLevel(): Attempted to remove last level"});
    // Works on a texture that has no bits yet: the size and count still change, from 256 to 128
    // and to the eight levels 128 down to 1.
    HGrTexture big = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {256, 256}, 0, 0);
    GrTextureRemoveLevel(big, true);
    EXPECT_EQ(Data(big)->m_dims.x, 128u);
    EXPECT_EQ(Data(big)->m_levels, 8u);
    for (HGrTexture t : {dest, source, small, big})
        HandleClose(t);
}

TEST_F(TextureTest, AnEmptyTextureGetsItsBitsFromTheFirstBlit) {
    HGrTexture empty = GrTextureCreateEmpty(GR_FORMAT_ARGB8888, {16, 16}, 0, 0);
    EXPECT_FALSE(Data(empty)->m_bits);
    uint32_t format = 0, bpp = 0;
    // The texture was created as ARGB 8888, but without bits it answers with the placeholder's
    // format, so a device can be given something to show.
    ASSERT_TRUE(DdiTextureGetFallbackFormat(IdOf(empty, GR_KEY_TEXTURE), 0, &format, &bpp));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1)); // the placeholder until then
    HGrTexture red = SolidTexture({8, 8}, 0xFFFF0000, 0);
    GrTextureBlt(empty, {8, 8}, red, {0, 0, 8, 8}, 0, 0);
    ASSERT_TRUE(Data(empty)->m_bits);
    EXPECT_EQ(Pixel(empty, 0, 0), 0u); // zeroed around the rectangle
    // Index 15 * 16 + 15 is texel (15,15), the last one covered by the 8x8 blit placed at (8,8).
    EXPECT_EQ(Pixel(empty, 0, 15 * 16 + 15), 0xFFFF0000u);
    Use(empty);
    // Now that there are bits, the upload describes the texture's own format instead of the
    // placeholder's.
    EXPECT_EQ(m_backEnd.copies[IdOf(empty, GR_KEY_TEXTURE)].format, uint32_t(GR_FORMAT_ARGB8888));
    HandleClose(empty);
    HandleClose(red);
}

} // namespace
