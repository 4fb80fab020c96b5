/*
 * Tests how the mission client decodes file manifests, turns them into download requests and keeps
 * a per-mission mask with one value for each mission. Test messages are injected as if from the
 * server; the download layer and the composites are replaced by stubs that write text lines into a
 * shared list, which the tests compare with the expected calls. The download stub never finishes
 * anything, so a test calls ManifestOnDownloaded itself to play the end of a download. The mask
 * tests write and read a real archive file, and must reset the memory copy before they put their
 * own file in place.
 */
#include "game/mission/msclimanifest.h"

#include "base/rtl/array.h"
#include "base/rtl/bytes.h"
#include "base/util/file.h"
#include "game/mission/mscli_local.h"
#include "tests/archive/archive_read.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Bytes;
using svckit::Msg;

// Every call the manifests make of the download layer and the composites, as one line.
std::vector<std::string> s_manifestCalls;
// The stubs capture nothing, so the answer to the loading screen query sits here, and SetUp puts
// it back to false for each fixture test.
bool s_manifestLoadingScreen = false;

// Each id gets a leading space, so ids 10 and 11 give " 10 11" and a count of 0 adds nothing after
// the colon of the request line.
std::string ManifestIds(uint32_t count, const uint32_t* ids) {
    std::string line;
    for (uint32_t i = 0; i < count; ++i)
        line += " " + std::to_string(ids[i]);
    return line;
}

// The callbacks handed to runWhenIdle and cancelByProc are thrown away; only the fact of the call
// and the list number are recorded.
constexpr MissionCliDownloadProcs s_manifestTestDownload = {
    .requestFiles = [](uint32_t count, const uint32_t* ids, uint32_t flags) -> uint32_t {
        // The flags stand before the colon in decimal: flags 3 with ids 10 and 11 reads "request
        // 3: 10 11".
        s_manifestCalls.push_back("request " + std::to_string(flags) + ":" +
                                  ManifestIds(count, ids));
        return 0;
    },
    .runWhenIdle = [](void (*)(),
                      uint32_t list) { s_manifestCalls.push_back("idle " + std::to_string(list)); },
    .cancelByProc = [](void (*)()) { s_manifestCalls.push_back("cancelProc"); },
    .cancelAll = [] { s_manifestCalls.push_back("cancelAll"); },
    .isLoadingScreenActive = [] { return s_manifestLoadingScreen; },
};

// The composite data file names 900; item composites c become file c + 1000.
constexpr MissionCliCompositeProcs s_manifestTestComposite = {
    .getDataFiles = [](CArray<uint32_t>* out) { out->Add(900); },
    .getManifestFiles =
        [](uint32_t count, const uint32_t* composites, CArray<uint32_t>* out) {
            // Results are appended to whatever the list already holds, so composites 5 and 6 end
            // up as 1005 and 1006 behind earlier entries such as 900.
            for (uint32_t i = 0; i < count; ++i)
                out->Add(composites[i] + 1000);
        },
};

// A manifest stream: count, first id, one-byte deltas.
Bytes ManifestStream(uint16_t count, uint32_t first, const Bytes& deltas) {
    // Both numbers go low byte first: count 2 and first id 10 become 02 00 0A 00 00 00. The count
    // is written as given and not worked out from the deltas, so a test may let the two disagree.
    Bytes out = {uint8_t(count),      uint8_t(count >> 8),  uint8_t(first),
                 uint8_t(first >> 8), uint8_t(first >> 16), uint8_t(first >> 24)};
    out.insert(out.end(), deltas.begin(), deltas.end());
    return out;
}

// A mask file written byte by byte: container type 4 with its three chunks.
Bytes MaskFileImage(uint64_t time, uint32_t missions, const Bytes& mask,
                    const std::vector<uint32_t>& values) {
    // Four signature bytes and the container type make a 5-byte header. Each chunk that follows
    // has an id and a byte size, 8 bytes together, before its data.
    Bytes out = {'f', 'f', 'c', 'h', 4};
    auto put32 = [&out](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            out.push_back(uint8_t(v >> (8 * i)));
    };
    put32(0);
    // Chunk 0 holds 12 bytes: the 64-bit time as two words, low word first, then the mission
    // count.
    put32(12);
    put32(uint32_t(time));
    put32(uint32_t(time >> 32));
    put32(missions);
    put32(1);
    // The size comes from the mask passed in, so a 111-byte mask gives a chunk that is well formed
    // but has the wrong length for the table.
    put32(uint32_t(mask.size()));
    out.insert(out.end(), mask.begin(), mask.end());
    put32(2);
    // The size counts bytes, not values: 877 values give 3508.
    put32(uint32_t(values.size() * 4));
    for (uint32_t v : values)
        put32(v);
    return out;
}

void WriteArchiveFile(uint32_t id, const Bytes& bytes) {
    HFile file = FileOpenById(id, FILE_OPEN_WRITE, nullptr);
    // A failed assertion here leaves only this helper; the calling test goes on and fails at its
    // later checks.
    ASSERT_NE(file, nullptr);
    FileWrite(file, bytes.data(), uint32_t(bytes.size()));
    HandleClose(file);
}

Bytes ReadArchiveFile(uint32_t id) {
    return archtest::ReadDefaultArchiveFile(id);
}

// The fixture puts the stubs in after the base fixture is up and takes them out before it goes
// down. Tests that only decode a stream do without it.
class ManifestTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        s_manifestCalls.clear();
        s_manifestLoadingScreen = false;
        MissionCliDownloadInstall(&s_manifestTestDownload);
        MissionCliCompositeInstall(&s_manifestTestComposite);
    }
    void TearDown() override {
        MissionCliDownloadInstall(nullptr);
        MissionCliCompositeInstall(nullptr);
        SvcTest::TearDown();
    }
    // The context is dereferenced without a check, so it may be used only while the base fixture
    // has a mission record in place.
    MissionCliContext& Ctx() { return *MissionCliGetContext(); }
    // Sends both phases and the completion of a manifest.
    static void SendManifest(uint32_t type, uint32_t mission, uint32_t value, const Bytes& phase1,
                             const Bytes& phase0) {
        // Message 0x19e opens a phase, 0x19c adds bytes to the open phase, and 0x19d completes the
        // manifest with its type, mission and value. Phase 1 goes first. The messages count as
        // handled even when the client drops their content, so these assertions hold for broken
        // manifests too.
        ASSERT_TRUE(svckit::Inject(Msg(0x19e).U(1)));
        ASSERT_TRUE(svckit::Inject(Msg(0x19c).Data(phase1)));
        ASSERT_TRUE(svckit::Inject(Msg(0x19e).U(0)));
        ASSERT_TRUE(svckit::Inject(Msg(0x19c).Data(phase0)));
        ASSERT_TRUE(svckit::Inject(Msg(0x19d).U(type).U(mission).U(value)));
    }
};

// A one-byte delta d moves on by d + 1, so 0 after 10 gives 11 and 0xFD adds 254. 0xFE takes two
// more bytes and 0xFF four, the latter low byte first: 00 00 01 00 adds 0x10000. The count does
// not limit the ids, since a count of 1 still yields several, but a count of 0 yields none.
TEST(ManifestDecodeTest, KnownStreams) {
    struct Case {
        Bytes stream;
        bool ok;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {{0x02, 0x00, 0x0A, 0x00, 0x00, 0x00, 0x00}, true, {10, 11}},
        {{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFE, 0x01, 0x00}, true, {5, 261}},
        {{0x01, 0x00, 0x05, 0x00, 0x00, 0x00}, true, {5}},
        {{0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x01, 0x00, 0xFD},
         true,
         {1, 0x10001, 0x10001 + 254}},
        {{}, true, {}},
        {{0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01}, true, {}}, // count 0: no ids at all
        {{0x00, 0x00}, true, {}},
        {{0x01}, false, {}},
        {{0x01, 0x00, 0x05, 0x00, 0x00}, false, {}},
        {{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0xFE, 0x01}, false, {5}},
        {{0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x01, 0x00, 0x00}, false, {5, 6}},
        // A count far above the ids that follow only sizes the list.
        {{0xFF, 0xFF, 0x07, 0x00, 0x00, 0x00, 0x02}, true, {7, 10}},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> ids;
        EXPECT_EQ(ManifestDecode(c.stream.data(), c.stream.size(), &ids), c.ok) << c.stream.size();
        // The ids are compared after a failure as well: those read before the cut stay in the
        // list, as 5 and 6 do when a four-byte delta has only three bytes left.
        EXPECT_EQ(ids, c.ids) << c.stream.size();
    }
}

TEST_F(ManifestTest, OutpostManifestRequestsFilesAndAnswersWhenDone) {
    Ctx().map = MISSION_MAP_OUTPOST;
    // Phase 1 names 10 and 11; phase 0 names item composites 5 and 6.
    SendManifest(0, 12, 99, ManifestStream(2, 10, {0}), ManifestStream(2, 5, {0}));
    // Phase 1 ids are requested as they are and come first, then the composite data file 900, then
    // the files of the phase 0 composites, all in one request.
    EXPECT_EQ(s_manifestCalls,
              (std::vector<std::string>{"request 3: 10 11 900 1005 1006", "idle 1"}));
    EXPECT_EQ(Ctx().download.type, 0u);
    EXPECT_EQ(Ctx().download.mission, 12u);
    // Completion closes the phase and frees its bytes, while type and mission stay set until the
    // download is done.
    EXPECT_EQ(Ctx().download.phase, MANIFEST_PHASE_NONE);
    EXPECT_TRUE(Ctx().download.phaseBytes[0].empty());
    ManifestOnDownloaded();
    // Outside a game map the mask is left alone; the server hears 0x8f either way.
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x8f}));
    EXPECT_FALSE(MissionMaskTestBit(12));
    // The counts themselves, one past the last valid type and mission, mark that no manifest is
    // running.
    EXPECT_EQ(Ctx().download.type, MANIFEST_TYPES);
    EXPECT_EQ(Ctx().download.mission, MISSIONS);
}

TEST_F(ManifestTest, GameMapManifestStoresTheMissionAndReportsSkillIcons) {
    ui.Watch(UI_MSG_MISSION_MANIFEST, 2);
    Ctx().map = MISSION_MAP_GAME;
    // Of these two skill files only 11 is among the requested ids, and the notice below is
    // expected to carry 1.
    Ctx().skillFiles = {11, 500};
    SendManifest(0, 40, 7, ManifestStream(2, 10, {0}), {});
    EXPECT_EQ(s_manifestCalls[0], "request 3: 10 11"); // no composite data files in a game map
    ManifestOnDownloaded();
    EXPECT_TRUE(MissionMaskTestBit(40));
    EXPECT_EQ(MissionMaskGetValue(40), 7u);
    auto notices = svckit::NoticeRecorder::Of(UI_MSG_MISSION_MANIFEST);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].words[0], 1u);
    EXPECT_TRUE(Ctx().download.skillIcons.empty());
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x8f}));
    // The mask went to file 5: bit 40 (byte 5, bit 0) and value 7.
    const Bytes file = ReadArchiveFile(MISSION_MASK_FILE_ID);
    // The terms are the 5-byte header and three chunks of 12, 112 and 3508 bytes, each behind 8
    // bytes of id and size: 3661 in all.
    ASSERT_EQ(file.size(), 5u + 8 + 12 + 8 + 112 + 8 + 3508);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 5), (Bytes{'f', 'f', 'c', 'h', 4}));
    // The mission count follows the chunk's 8-byte head and the 8-byte time, at offset 21.
    EXPECT_EQ(ByteLoadLe32(file.data() + 5 + 8 + 8), MISSIONS);
    EXPECT_EQ(file[5 + 8 + 12 + 8 + 5], 0x01);
    // Values start at offset 153, so the one for mission 40 lies at 153 + 160 = 313.
    EXPECT_EQ(ByteLoadLe32(file.data() + 5 + 8 + 12 + 8 + 112 + 8 + 4 * 40), 7u);
}

TEST_F(ManifestTest, PrioritiesDecideWhichManifestRuns) {
    Ctx().map = MISSION_MAP_OUTPOST;
    struct Case {
        uint32_t running, next;
        std::vector<std::string> calls;
    };
    // Type 0 adds data file 900 in an outpost, type 1 does not; the flags differ by type as well.
    const std::string req0 = "request 3: 1 900", req1 = "request 17: 1";
    const Case cases[] = {
        {0, 1, {}},                                          // lower priority: dropped
        {1, 0, {"cancelProc", "cancelAll", req0, "idle 1"}}, // higher: cancels
        {0, 0, {req0, "idle 1"}},                            // equal: replaces, no cancel
        {0, 2, {"request 1: 1"}},                            // equal, no waiting
        {3, 1, {"cancelProc", "cancelAll", req1, "idle 1"}},
    };
    for (const Case& c : cases) {
        // Writing the type straight into the record makes a manifest of that type count as
        // running, with no need to start one. The call list is cleared so that it shows only what
        // the next manifest causes.
        Ctx().download.type = c.running;
        s_manifestCalls.clear();
        SendManifest(c.next, 3, 0, ManifestStream(1, 1, {}), {});
        EXPECT_EQ(s_manifestCalls, c.calls) << c.running << " then " << c.next;
        // The phase bytes are freed whether the new manifest ran or was dropped.
        EXPECT_TRUE(Ctx().download.phaseBytes[1].empty());
    }
}

TEST_F(ManifestTest, LowPriorityManifestIsDroppedWhileLoading) {
    Ctx().map = MISSION_MAP_OUTPOST;
    s_manifestLoadingScreen = true;
    SendManifest(3, 3, 0, ManifestStream(1, 1, {}), {});
    EXPECT_TRUE(s_manifestCalls.empty());
    // The loading screen is still up, yet type 1 goes through where type 3 did not.
    SendManifest(1, 3, 0, ManifestStream(1, 1, {}), {});
    EXPECT_EQ(s_manifestCalls[0], "request 17: 1");
}

TEST_F(ManifestTest, BrokenManifestMessagesAreDropped) {
    Ctx().map = MISSION_MAP_OUTPOST;
    // No phase is open after the refused number 2, which is why the data message that follows
    // falls outside a phase.
    ASSERT_TRUE(svckit::Inject(Msg(0x19e).U(2)));
    EXPECT_TRUE(svckit::LogCapture::Has("Invalid manifest phase"));
    ASSERT_TRUE(svckit::Inject(Msg(0x19c).Data({1, 2, 3})));
    EXPECT_TRUE(svckit::LogCapture::Has("outside a phase"));
    SendManifest(4, 3, 0, ManifestStream(1, 1, {}), {});
    // The header needs six bytes, two for the count and four for the first id; this stream has
    // three.
    SendManifest(0, 3, 0, {0x01, 0x00, 0x05}, {}); // a stream cut short
    // The number of map kinds is itself no valid kind, so an otherwise good manifest is refused.
    Ctx().map = MISSION_MAPS;
    SendManifest(0, 3, 0, ManifestStream(1, 1, {}), {});
    EXPECT_TRUE(s_manifestCalls.empty());
    EXPECT_EQ(Ctx().download.type, MANIFEST_TYPES);
    EXPECT_TRUE(Ctx().download.phaseBytes[0].empty());
    EXPECT_TRUE(Ctx().download.phaseBytes[1].empty());
}

TEST_F(ManifestTest, EndlessManifestDataStopsAtTheCap) {
    ASSERT_TRUE(svckit::Inject(Msg(0x19e).U(0)));
    const Bytes piece(1024, 0);
    // The cap is 1048576 bytes, filled exactly by 1024 pieces of 1024 bytes; the other 76 must
    // leave the size unchanged.
    for (int i = 0; i < 1100; ++i)
        ASSERT_TRUE(svckit::Inject(Msg(0x19c).Data(piece)));
    EXPECT_EQ(Ctx().download.phaseBytes[0].size(), size_t(1) << 20);
    EXPECT_TRUE(svckit::LogCapture::Has("manifest phase over"));
}

TEST_F(ManifestTest, MaskFileAgeDecidesWhetherItIsKept) {
    struct Case {
        uint64_t age;
        bool kept;
    };
    // An age equal to the limit is still kept; one more clears the bits.
    for (const Case c :
         {Case{MISSION_MASK_MAX_AGE, true}, Case{MISSION_MASK_MAX_AGE + 1, false}, Case{0, true}}) {
        Bytes mask(MISSION_MASK_BYTES, 0);
        mask[1] = 0x04; // mission 10
        std::vector<uint32_t> values(MISSIONS, 0);
        values[10] = 33;
        ManifestReset(); // save and forget what is in memory
        // The file must be written after the reset, because the reset saves the memory copy to the
        // same file and would overwrite it. The first mask query then loads the new file.
        WriteArchiveFile(MISSION_MASK_FILE_ID,
                         MaskFileImage(kStartFileTime - c.age, MISSIONS, mask, values));
        EXPECT_EQ(MissionMaskTestBit(10), c.kept) << c.age;
        EXPECT_EQ(MissionMaskGetValue(10), 33u) << c.age; // the values always stay
    }
    // A file dated in the future is cleared too.
    ManifestReset();
    WriteArchiveFile(MISSION_MASK_FILE_ID,
                     MaskFileImage(kStartFileTime + 1, MISSIONS, Bytes(112, 0xFF),
                                   std::vector<uint32_t>(MISSIONS, 1)));
    // The file has each bit set, so a clear bit can only come from the rejected date.
    EXPECT_FALSE(MissionMaskTestBit(0));
}

TEST_F(ManifestTest, MalformedMaskFilesCountAsMissing) {
    const std::vector<uint32_t> values(MISSIONS, 5);
    const Bytes good = MaskFileImage(kStartFileTime, MISSIONS, Bytes(112, 0xFF), values);
    Bytes wrongType = good;
    // Byte 4 is the container type, right behind the signature.
    wrongType[4] = 3;
    // Each image breaks one thing: the type, the mission count, the mask length, the value count,
    // a cut inside the mask (which spans offsets 33 to 144), and a file too short for a header.
    const Bytes cases[] = {
        wrongType,
        MaskFileImage(kStartFileTime, MISSIONS + 1, Bytes(112, 0xFF), values),
        MaskFileImage(kStartFileTime, MISSIONS, Bytes(111, 0xFF), values),
        MaskFileImage(kStartFileTime, MISSIONS, Bytes(112, 0xFF), std::vector<uint32_t>(876, 5)),
        Bytes(good.begin(), good.begin() + 100),
        Bytes{1, 2, 3},
    };
    for (const Bytes& image : cases) {
        ManifestReset();
        WriteArchiveFile(MISSION_MASK_FILE_ID, image);
        EXPECT_FALSE(MissionMaskTestBit(3)) << image.size();
        EXPECT_EQ(MissionMaskGetValue(3), 0u) << image.size();
    }
    // The unaltered image loads, which shows that the cases above failed because of their one
    // change and not because of how the images are built.
    ManifestReset();
    WriteArchiveFile(MISSION_MASK_FILE_ID, good);
    EXPECT_TRUE(MissionMaskTestBit(3));
    EXPECT_EQ(MissionMaskGetValue(3), 5u);
}

TEST_F(ManifestTest, MaskExchangeQueuesDifferingMissions) {
    Ctx().map = MISSION_MAP_OUTPOST;
    // All equal (a fresh mask holds 0 for every mission): bits set, the mask answers.
    ASSERT_TRUE(svckit::Inject(Msg(0x1a5).List(2).U(3).U(0).U(9).U(0)));
    auto sent = svckit::SendRecorder::Of(0x9a);
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0].fields.size(), 2u);
    ASSERT_EQ(sent[0].fields[1].b.size(), MISSION_MASK_BYTES);
    // Mission 3 is bit 3 of byte 0, giving 0x08; mission 9 is bit 1 of byte 1, giving 0x02.
    EXPECT_EQ(sent[0].fields[1].b[0], 0x08);
    EXPECT_EQ(sent[0].fields[1].b[1], 0x02);
    // Two differ: the first is asked for now, the second at the next step, then the mask.
    svckit::SendRecorder::sent.clear();
    // Mission 3 matches its stored 0 and is not asked for; 4 and 5 differ and are queued in the
    // order of the list.
    ASSERT_TRUE(svckit::Inject(Msg(0x1a5).List(3).U(4).U(1).U(3).U(0).U(5).U(2)));
    ASSERT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x9b}));
    EXPECT_EQ(svckit::SendRecorder::sent[0].fields[0].u, 4u);
    ASSERT_TRUE(svckit::Inject(Msg(0x194)));
    ASSERT_TRUE(svckit::Inject(Msg(0x194)));
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x9b, 0x9b, 0x9a}));
    EXPECT_EQ(svckit::SendRecorder::sent[1].fields[0].u, 5u);
    // An observer or another map kind does not step.
    svckit::SendRecorder::sent.clear();
    // The queue is empty by now, so a step that was taken would send 0x9a; its absence shows that
    // neither message stepped.
    Ctx().playerFlags |= PLAYER_FLAG_OBSERVER;
    ASSERT_TRUE(svckit::Inject(Msg(0x194)));
    Ctx().playerFlags = 0;
    Ctx().map = MISSION_MAP_GAME;
    ASSERT_TRUE(svckit::Inject(Msg(0x194)));
    EXPECT_TRUE(svckit::SendRecorder::Of(0x9a).empty());
}

TEST_F(ManifestTest, MissionTypeManifestStepsTheQueue) {
    Ctx().map = MISSION_MAP_OUTPOST;
    ASSERT_TRUE(svckit::Inject(Msg(0x1a5).List(1).U(8).U(4)));
    svckit::SendRecorder::sent.clear();
    SendManifest(3, 8, 4, ManifestStream(1, 77, {}), {});
    // Type 3 asks with flags 9 and waits on list 0, where types 0 and 1 wait on list 1.
    EXPECT_EQ(s_manifestCalls, (std::vector<std::string>{"request 9: 77", "idle 0"}));
    ManifestOnDownloaded();
    EXPECT_TRUE(MissionMaskTestBit(8));
    EXPECT_EQ(MissionMaskGetValue(8), 4u);
    // A finished type 3 manifest sends no 0x8f. It steps the queue, and since mission 8 was the
    // only entry, the mask goes out.
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x9a}));
}

TEST_F(ManifestTest, HostileMaskEntriesAreDropped) {
    Ctx().map = MISSION_MAP_OUTPOST;
    // Valid missions run from 0 to 876, so 877 is the first one past the table. With both entries
    // dropped nothing is queued and the mask is answered at once.
    ASSERT_TRUE(svckit::Inject(Msg(0x1a5).List(2).U(877).U(1).U(0xFFFF).U(1)));
    EXPECT_TRUE(svckit::LogCapture::Has("mission mask entry for mission 877 dropped"));
    EXPECT_TRUE(Ctx().download.queue.empty());
    EXPECT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x9a}));
    // A completion naming a mission past the table changes no mask.
    Ctx().download.type = 3;
    Ctx().download.mission = 900;
    ManifestOnDownloaded();
    EXPECT_TRUE(svckit::LogCapture::Has("value for mission 900 ignored"));
}

TEST_F(ManifestTest, LanguageChangeClearsTheMask) {
    Ctx().map = MISSION_MAP_OUTPOST;
    // The value 0 equals the one a fresh mask holds, so the bit is set without a download.
    ASSERT_TRUE(svckit::Inject(Msg(0x1a5).List(1).U(3).U(0)));
    ASSERT_TRUE(MissionMaskTestBit(3));
    svckit::SendRecorder::sent.clear();
    MissionCliSendMsg9C(11); // not a language: nothing
    EXPECT_TRUE(MissionMaskTestBit(3));
    MissionCliSendMsg9C(3); // not connected: nothing sent, the mask cleared all the same
    EXPECT_TRUE(svckit::SendRecorder::sent.empty());
    EXPECT_FALSE(MissionMaskTestBit(3));
    Ctx().playerFlags |= PLAYER_FLAG_CONNECTED;
    MissionCliSendMsg9D(2);
    ASSERT_EQ(svckit::SendRecorder::Ids(), (std::vector<uint32_t>{0x9d}));
    EXPECT_EQ(svckit::SendRecorder::sent[0].fields[0].u, 2u);
}

TEST_F(ManifestTest, ConnectionEndCancelsAndForgets) {
    // A blank mask dated now gives the test a known start, so bit 6 can come only from the
    // exchange below.
    WriteArchiveFile(MISSION_MASK_FILE_ID, MaskFileImage(kStartFileTime, MISSIONS, Bytes(112, 0),
                                                         std::vector<uint32_t>(MISSIONS, 0)));
    Ctx().map = MISSION_MAP_OUTPOST;
    SendManifest(0, 3, 0, ManifestStream(1, 1, {}), {});
    ASSERT_TRUE(svckit::Inject(Msg(0x1a5).List(1).U(6).U(0)));
    s_manifestCalls.clear();
    SvcResetForDisconnect();
    EXPECT_EQ(s_manifestCalls, (std::vector<std::string>{"cancelProc", "cancelAll"}));
    EXPECT_EQ(Ctx().download.type, MANIFEST_TYPES);
    // Only the dirty flag remains, so the next query has to load the file again.
    EXPECT_EQ(Ctx().missionMask.flags, uint32_t(MISSION_MASK_DIRTY));
    // The saved file brings the bit back.
    EXPECT_TRUE(MissionMaskTestBit(6));
}

} // namespace
