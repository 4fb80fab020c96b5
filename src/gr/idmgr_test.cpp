/*
 * Covers the id managers on their own, the registration of id objects, and the per-device records
 * through devices of a test layer. The record tests mark, update or invalidate ids, flush a
 * device's queues and then read the commands that reached the layer, so a check on commands must
 * come after the flush. Misuse is covered by death tests that match assertion texts, so those
 * strings have to change together with the assertions.
 */
#include "gr/idmgr.h"

#include "gr/gr_test_util.h"

#include <gtest/gtest.h>

namespace {

using namespace grtest;

// Adds no behaviour, so the tests see the base's own registration and destruction.
class Obj : public CIGrIdObject {
  public:
    Obj() = default;
    explicit Obj(uint32_t type) : CIGrIdObject(type) {}
};

TEST(IdMgrTest, IdsStartAtOneAndFreedIdsComeBackLastInFirstOut) {
    CIdMgr mgr;
    // Entries 1 to 6 take the id equal to their index, and entry 0 is kept for the ids handed out
    // after the removals. The manager is called directly, so the objects' own m_id and m_type stay
    // unset and their destructors give nothing back.
    Obj objects[7];
    EXPECT_EQ(mgr.Count(), 1u);
    EXPECT_EQ(IdMgrGet(&mgr, 0), nullptr); // the null entry, no assertion
    EXPECT_FALSE(IdMgrIsValid(&mgr, 0));
    for (uint32_t i = 1; i <= 6; ++i)
        EXPECT_EQ(IdMgrAdd(&mgr, &objects[i]), i);
    IdMgrRemove(&mgr, 5);
    IdMgrRemove(&mgr, 3);
    EXPECT_FALSE(IdMgrIsValid(&mgr, 5));
    // Lies past the count of 7; IsValid answers false where Get would assert.
    EXPECT_FALSE(IdMgrIsValid(&mgr, 99));
    EXPECT_TRUE(IdMgrIsValid(&mgr, 4));
    // 5 was freed before 3, so 3 returns first and then 5. With the free list empty, the count of
    // 7 supplies the next id.
    EXPECT_EQ(IdMgrAdd(&mgr, &objects[0]), 3u);
    EXPECT_EQ(IdMgrAdd(&mgr, &objects[0]), 5u);
    EXPECT_EQ(IdMgrAdd(&mgr, &objects[0]), 7u);
    EXPECT_EQ(IdMgrGet(&mgr, 4), &objects[4]);
    EXPECT_EQ(IdMgrGet(&mgr, 3), &objects[0]);
}

TEST(IdMgrDeathTest, MisuseIsFatal) {
    CIdMgr mgr;
    Obj object;
    // Takes id 1 and raises the count to 2, which makes 2 the first id out of range.
    IdMgrAdd(&mgr, &object);
    EXPECT_DEATH(IdMgrAdd(&mgr, nullptr), "object");
    EXPECT_DEATH(IdMgrGet(&mgr, 2), "index < m_refArray.Count\\(\\)");
    EXPECT_DEATH(IdMgrRemove(&mgr, 2), "index < m_refArray.Count\\(\\)");
    // Done outside a death test so that id 1 is dead in this process too. A death test's statement
    // runs in a child and leaves this manager unchanged.
    IdMgrRemove(&mgr, 1);
    EXPECT_DEATH(IdMgrRemove(&mgr, 1), "m_refArray\\[index\\]");
    EXPECT_DEATH(IdMgrGet(&mgr, 1), "!index \\|\\| m_refArray\\[index\\]");
}

TEST(IdObjectTest, RegistrationTakesAndReturnsIds) {
    Obj plain;
    EXPECT_EQ(plain.m_id, DDI_INVALID_ID);
    EXPECT_EQ(plain.m_type, DDI_IDS);

    Obj typed(DDI_ID_MODEL);
    EXPECT_EQ(typed.m_type, uint32_t(DDI_ID_MODEL));
    EXPECT_NE(typed.m_id, DDI_INVALID_ID);
    EXPECT_EQ(IGrIdDeref(DDI_ID_MODEL, typed.m_id), &typed);

    plain.Register(DDI_ID_GEOSET);
    const uint32_t id = plain.m_id;
    EXPECT_EQ(IGrIdFind(DDI_ID_GEOSET, id), &plain);
    // No other geoset registers between here and the second Register, which is why the same id is
    // certain to return.
    plain.Unregister();
    EXPECT_EQ(plain.m_id, DDI_INVALID_ID);
    EXPECT_EQ(plain.m_type, DDI_IDS);
    EXPECT_EQ(IGrIdFind(DDI_ID_GEOSET, id), nullptr);
    // Re-registering hands the same id back (last freed, first reused).
    plain.Register(DDI_ID_GEOSET);
    EXPECT_EQ(plain.m_id, id);
    plain.Unregister();
}

TEST(IdObjectDeathTest, BrokenRegistrationIsFatal) {
    // The constructor has already taken an id, so the explicit Register is the second one and
    // fails.
    EXPECT_DEATH(
        {
            Obj o(DDI_ID_MODEL);
            o.Register(DDI_ID_MODEL);
        },
        "m_id == DDI_INVALID_ID");
    EXPECT_DEATH(
        {
            Obj o;
            o.Register(DDI_IDS);
        },
        "type < DDI_IDS");
    EXPECT_DEATH(
        {
            Obj o;
            o.Unregister();
        },
        "m_id != DDI_INVALID_ID");
    // The destructor at the end of the block is what fails: the type is in range while the id is
    // still invalid.
    EXPECT_DEATH(
        {
            Obj o;
            o.m_type = DDI_ID_MODEL; // type without id
        },
        "\\(m_id != DDI_INVALID_ID\\) == \\(m_type < DDI_IDS\\)");
}

TEST(IdObjectDeathTest, TypedResolutionChecksHandleAndId) {
    HANDLE h = HandleCreate(new Obj(DDI_ID_MODEL), "HGrModel", GR_KEY_MODEL, nullptr, nullptr);
    const uint32_t id = IdOf(h, GR_KEY_MODEL);
    EXPECT_EQ(IGrIdFromHandle(h, GR_KEY_MODEL, DDI_ID_MODEL)->m_id, id);
    // The access key is right here, so the handle resolves and it is the type check that fails.
    EXPECT_DEATH(IGrIdFromHandle(h, GR_KEY_MODEL, DDI_ID_GEOSET), "ptr->m_type == type");
    EXPECT_DEATH(IGrIdFromHandle(nullptr, GR_KEY_MODEL, DDI_ID_MODEL), "ptr");
    EXPECT_DEATH(IGrIdDeref(DDI_ID_MODEL, 0), "ptr");
    // Closing the handle destroys the object, whose destructor empties the slot. IGrIdFind then
    // answers null quietly, while IGrIdDeref asserts.
    HandleClose(h);
    EXPECT_EQ(IGrIdFind(DDI_ID_MODEL, id), nullptr);
    EXPECT_DEATH(IGrIdDeref(DDI_ID_MODEL, id), "ptr");
}

using IdRecordTest = GrTest;

TEST_F(IdRecordTest, InvalidateQueuesOneDestroyOnEveryDeviceHoldingACopy) {
    HGrDevice a = Create();
    HGrDevice b = Create();
    const uint32_t idA = IdOf(a, GR_KEY_DEVICE);
    const uint32_t idB = IdOf(b, GR_KEY_DEVICE);
    Obj geoset(DDI_ID_GEOSET);
    Obj lonely(DDI_ID_GEOSET);
    GrIdMarkCreated(idA, DDI_ID_GEOSET, geoset.m_id);
    GrIdMarkCreated(idB, DDI_ID_GEOSET, geoset.m_id);
    EXPECT_TRUE(GrIdIsMarkedCreated(idA, DDI_ID_GEOSET, geoset.m_id));

    GrIdInvalidate(DDI_ID_GEOSET, lonely.m_id); // nobody holds it
    GrIdInvalidate(DDI_ID_GEOSET, geoset.m_id);
    EXPECT_FALSE(GrIdIsMarkedCreated(idA, DDI_ID_GEOSET, geoset.m_id));
    EXPECT_FALSE(GrIdIsMarkedCreated(idB, DDI_ID_GEOSET, geoset.m_id));
    GrIdInvalidate(DDI_ID_GEOSET, geoset.m_id); // marks are gone: nothing more

    for (HGrDevice device : {a, b}) {
        // Cleared for each device so that the single call seen is its own. The single record in it
        // shows that the repeated invalidation queued nothing.
        m_layer.calls.clear();
        EXPECT_TRUE(GrDeviceFlushQueues(device));
        ASSERT_EQ(m_layer.calls.size(), 1u);
        EXPECT_EQ(m_layer.calls[0].deviceId, IdOf(device, GR_KEY_DEVICE));
        ASSERT_EQ(m_layer.calls[0].records.size(), 1u);
        const auto& cmd = m_layer.calls[0].records[0].As<DdiCmdDestroyObject>();
        // Four words of 4 bytes: the head's size and type, then idType and id.
        EXPECT_EQ(cmd.head.bytes, 16u);
        EXPECT_EQ(cmd.head.type, uint32_t(DDI_CMD_DESTROY_OBJECT));
        EXPECT_EQ(cmd.idType, uint32_t(DDI_ID_GEOSET));
        EXPECT_EQ(cmd.id, geoset.m_id);
    }
}

TEST_F(IdRecordTest, AReusedIdIsDestroyedBeforeTheNewObjectIsUploaded) {
    HGrDevice device = Create();
    const uint32_t deviceId = IdOf(device, GR_KEY_DEVICE);
    HANDLE first = CreateTestTexture();
    const uint32_t id = IdOf(first, GR_KEY_TEXTURE);
    // Without this mark no device would count as a holder, and closing the texture would queue no
    // destroy command.
    GrIdMarkCreated(deviceId, DDI_ID_TEXTURE, id);
    HandleClose(first);
    HANDLE second = CreateTestTexture();
    ASSERT_EQ(IdOf(second, GR_KEY_TEXTURE), id);
    GrDevicePrecacheTextures(device, 1, &second);
    // Queue 0 (the destroy) is handed over before queue 1 (the upload).
    EXPECT_EQ(m_layer.AllTypes(),
              (std::vector<uint32_t>{DDI_CMD_DESTROY_OBJECT, DDI_CMD_TEXTURE_UPLOAD}));
    HandleClose(second);
}

TEST_F(IdRecordTest, TextureMarksFollowTheMaskBelowThirtyTwoEntries) {
    HGrDevice device = Create();
    const uint32_t deviceId = IdOf(device, GR_KEY_DEVICE);
    const uint32_t three[] = {1, 2, 33};
    // 0x5 is binary 101, so 2 is left out. Id 1 sets bit 1 of word 0 and id 33 sets bit 1 of word
    // 1, which makes both words 0x2.
    GrIdMarkTextures(deviceId, 3, three, 0x5, 0); // entries 0 and 2
    unsigned words = 0;
    const uint32_t* marks = GrIdGetTextureMarks(deviceId, &words);
    ASSERT_EQ(words, 2u);
    EXPECT_EQ(marks[0], 0x2u);
    EXPECT_EQ(marks[1], 0x2u);

    GrIdClearTextureMarks(deviceId);
    uint32_t forty[40];
    for (uint32_t i = 0; i < 40; ++i)
        forty[i] = i == 7 ? DDI_INVALID_ID : i;
    // Ids 0 to 39 need 39 / 32 + 1 = 2 words. Missing id 7 leaves bit 7 of the first word clear,
    // and ids 32 to 39 fill the low eight bits of the second.
    GrIdMarkTextures(deviceId, 40, forty, 0, 0); // the mask is ignored
    marks = GrIdGetTextureMarks(deviceId, &words);
    ASSERT_EQ(words, 2u);
    EXPECT_EQ(marks[0], 0xFFFFFF7Fu); // -1 skipped
    EXPECT_EQ(marks[1], 0xFFu);
    EXPECT_DEATH(GrIdMarkTextures(deviceId, 1, three, 1, -1), "depth >= 0");
}

TEST_F(IdRecordTest, UploadMarksGoOutAtEveryFlushOnceADeviceUsedThem) {
    HGrDevice device = Create();
    const uint32_t deviceId = IdOf(device, GR_KEY_DEVICE);
    EXPECT_TRUE(GrDeviceFlushQueues(device));
    EXPECT_TRUE(m_layer.calls.empty()); // never marked: nothing at all

    // Id 3 is bit 3 of word 0, or 0x8; id 40 is bit 8 of word 1, or 0x100.
    const uint32_t ids[] = {3, 40};
    GrIdMarkTextures(deviceId, 2, ids, 0x3, 0);
    GrDeviceFlushQueues(device);
    // Nothing was marked since the first flush, yet the array still has its two words, so a second
    // upload command goes out.
    GrDeviceFlushQueues(device);
    const auto uploads = m_layer.OfType(DDI_CMD_TEXTURE_UPLOAD);
    ASSERT_EQ(uploads.size(), 2u);
    for (size_t i = 0; i < uploads.size(); ++i) {
        const Record& r = uploads[i];
        // 12 bytes of command and two mark words make 20, the size that word 0 repeats; word 2 is
        // the number of mark words.
        EXPECT_EQ(r.bytes.size(), 12u + 4 * 2);
        EXPECT_EQ(r.Word(0), 20u);
        EXPECT_EQ(r.Word(2), 2u);
        // The first names both textures; the second has every bit clear.
        EXPECT_EQ(r.Word(3), i == 0 ? 0x8u : 0u);
        EXPECT_EQ(r.Word(4), i == 0 ? 0x100u : 0u);
    }
}

TEST_F(IdRecordTest, TextureUpdatesReachOnlyDevicesHoldingTheTexture) {
    HGrDevice a = Create();
    HGrDevice b = Create();
    HANDLE texture = CreateTestTexture();
    const uint32_t id = IdOf(texture, GR_KEY_TEXTURE);
    GrIdMarkCreated(IdOf(b, GR_KEY_DEVICE), DDI_ID_TEXTURE, id);
    const uint32_t rect[4] = {1, 2, 30, 40};
    GrIdQueueTextureUpdate(id, rect);
    GrDeviceFlushQueues(a);
    EXPECT_TRUE(m_layer.OfType(DDI_CMD_TEXTURE_OP).empty());
    GrDeviceFlushQueues(b);
    const auto ops = m_layer.OfType(DDI_CMD_TEXTURE_OP);
    ASSERT_EQ(ops.size(), 1u);
    const auto& op = ops[0].As<DdiCmdTextureOp>();
    // The head takes 8 bytes, the texture id 4 and the four rectangle corners 16.
    EXPECT_EQ(op.head.bytes, 28u);
    EXPECT_EQ(op.textureId, id);
    EXPECT_EQ(op.x0, 1u);
    EXPECT_EQ(op.y0, 2u);
    EXPECT_EQ(op.x1, 30u);
    EXPECT_EQ(op.y1, 40u);
    // The update left b's mark in place, so b still counts as a holder when the texture goes.
    m_layer.calls.clear();
    // The texture's own destruction tells device b to drop its copy.
    HandleClose(texture);
    GrDeviceFlushQueues(b);
    EXPECT_EQ(m_layer.AllTypes(), std::vector<uint32_t>{DDI_CMD_DESTROY_OBJECT});
}

TEST_F(IdRecordTest, ADestroyedDeviceForgetsItsCopies) {
    HGrDevice a = Create();
    const uint32_t idA = IdOf(a, GR_KEY_DEVICE);
    Obj geoset(DDI_ID_GEOSET);
    GrIdMarkCreated(idA, DDI_ID_GEOSET, geoset.m_id);
    Close(a);
    EXPECT_FALSE(GrIdIsMarkedCreated(idA, DDI_ID_GEOSET, geoset.m_id));
    // A later device with the same id starts with no copies and gets no destroy commands.
    HGrDevice b = Create();
    // The check below means something only if b uses the same record slot that a had.
    ASSERT_EQ(IdOf(b, GR_KEY_DEVICE), idA);
    // The geoset is still alive and its type is still flagged as once held, so this does walk the
    // records and finds no mark.
    GrIdInvalidate(DDI_ID_GEOSET, geoset.m_id);
    GrDeviceFlushQueues(b);
    EXPECT_TRUE(m_layer.calls.empty());
}

} // namespace
