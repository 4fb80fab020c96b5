/*
 * Shows the completion of a quest, medal or mission: an animated model in the middle of the
 * screen, a notes text below, a rewards text above and copies of the texts in chat. A UI message
 * enters through GmQuestCompleteProc, and QuestMessage picks the model and sequence, then runs
 * QuestAnimate, QuestNotes and QuestRewardsShow, which each replace what they showed before.
 * Timers on the window end the animation and fade the texts, and a repeating check destroys the
 * window once nothing is left. Engine and service calls go through the table behind Q(), so they
 * can be swapped.
 */
#include "ui/game/hud/gmquestcomplete.h"

#include "base/rtl/array.h"
#include "base/rtl/handle.h"
#include "base/rtl/log.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "controls/ctlmarkupctl.h"
#include "event/frame/frameapi.h"
#include "event/frame/framecache.h"
#include "event/frame/framecontent.h"
#include "event/frame/frameinput.h"
#include "gr/devframe.h"
#include "gr/light.h"
#include "gr/model.h"
#include "gr/render.h"
#include "gr/xform.h"
#include "model/mdlmodel.h"
#include "model/mdlplace.h"
#include "model/mdlseq.h"
#include "text/coded.h"
#include "game/char/chclinote.h"
#include "game/comm/commcli.h"
#include "const/const.h"
#include "const/consttext.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "ui/controls/uictltip.h"
#include "ui/game/screen/gmcinematiceffects.h"
#include "ui/game/screen/gmctlbase.h"

namespace gmquestcomplete {

constexpr uint32_t QUEST_CLASS_STYLES = FRAME_STYLE_CLIP_CHILDREN;
constexpr uint32_t QUEST_NOTES_STYLES = 0x80100;
constexpr uint32_t QUEST_REWARDS_STYLES = 0x100;
constexpr float QUEST_FADE_SECONDS = 1;
// Counted from the moment a text is made, so its one-second fade-in is part of it.
constexpr float QUEST_TEXT_SECONDS = 7;
constexpr float QUEST_CHECK_SECONDS = 1;
constexpr float QUEST_NOTES_GAP = 70;
constexpr float QUEST_REWARDS_GAP = 60;
constexpr uint32_t QUEST_CHAT_CHANNEL = 10;
constexpr uint32_t QUEST_MAX_REWARDS = CHAR_MAX_LIST_ENTRIES;
constexpr uint32_t QUEST_MEDALS = 4;

constexpr uint32_t MODEL_QUEST = 301094, MODEL_QUEST_2 = 301107, MODEL_PARTY = 293044;
constexpr uint32_t MODEL_MEDAL_KIND_2 = 175190, MODEL_MEDAL_KIND_4_5 = 229493;
constexpr uint32_t MODEL_MISSION = 9179;
constexpr uint32_t SEQ_QUEST = 0x35E6AE29, SEQ_LOCATION = 0xD08981E2;
constexpr uint32_t SEQ_MEDAL_2 = 0x36375250, SEQ_MEDAL_3 = 0x3000A470;
// SEQ_PARTY_MEDAL_1 is also played on MODEL_MISSION, for a primary completion without the
// secondary one.
constexpr uint32_t SEQ_PARTY_MEDAL_1 = 0xEED59343, SEQ_MEDAL_1 = 0x31E4DA33;
constexpr uint32_t SEQ_SECONDARY_ONLY = 0xEFFC3528, SEQ_PRIMARY_NOW_BOTH = 0xCB8A2E7F;
constexpr uint32_t SEQ_SECONDARY_NOW_BOTH = 0xB23844D1;

constexpr uint32_t TEXT_NO_REWARD = 3, TEXT_LINE_BREAK = 2;
constexpr uint32_t TEXT_REWARD_ABC = 61803, TEXT_REWARD_AB = 61802, TEXT_REWARD_AC = 64899;
constexpr uint32_t TEXT_REWARD_A = 1237;
constexpr uint32_t TEXT_MEDALS = 33631, TEXT_MEDAL_LINE = 33630, TEXT_MEDAL_CHAT = 33632;
constexpr uint32_t TEXT_NONE = 100298;
constexpr uint32_t TEXT_PRIMARY_DONE = 1235, TEXT_SECONDARY_DONE = 1236;

// The window owns both handles and gives them back through QuestRelease. A model also keeps the
// window alive, as the check timer does not destroy it while one is set.
struct QuestWindow : CUiCtl {
    HANDLE model = nullptr;
    HANDLE light = nullptr;

    void OnCreate(void* const* record) override;
    void OnDestroy() override;
    void OnTimer(const FrameMsgTimer* t) override;
    void OnRender(const FrameMsgRender* r) override;
    void OnLayout(const FrameMsgRectChanged* m) override;
};

// One reward as the window reads it: the kind (4 simple, else a medal) and three numbers.
struct QuestReward {
    uint32_t kind, a, b, c;
};

// The rewards of a message: the medal list holds packed records, the quest notices their entries.
struct QuestRewards {
    // Borrowed from the message, so it is read only while that message is being handled.
    const void* records = nullptr;
    uint32_t count = 0;
    bool packed = false;
    // Does not check i against count. QuestRewardsShow rejects an empty list, null records and too
    // long a list before it calls this.
    QuestReward Get(uint32_t i) const {
        if (packed) {
            // The packed record's members are shifted by one against QuestReward: its a is the
            // kind, and b, c and d are the three numbers.
            const auto& r = static_cast<const CharCliRewardRecord*>(records)[i];
            return {r.a, r.b, r.c, r.d};
        }
        const auto& e = static_cast<const UiMsgCharQuestRewardEntry*>(records)[i];
        return {uint32_t(e.type), uint32_t(e.a), uint32_t(e.b), uint32_t(e.c)};
    }
};

// ---- Defaults ----

HANDLE QuestModelCreate(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    return ModelCreate(path, Coord3f{0, 0, 0}, 18, nullptr);
}
void QuestModelPlay(HANDLE model, uint32_t sequence) {
    ModelPlaySequence(model, sequence, 4);
}
// Gives the playing time of a sequence. It returns false and leaves seconds alone when the model
// has no skeleton or the skeleton lacks the sequence.
bool QuestSequenceSeconds(HANDLE model, uint32_t sequence, float* seconds) {
    const CModel* m = ModelGet(model);
    if (!m || !m->m_skel)
        return false;
    unsigned count = 0, first = 0;
    ModelFindSequences(m->m_skel, sequence, &count, &first);
    // The first index means something only if at least one sequence was found.
    if (count < 1)
        return false;
    ModelSequenceInfo info{};
    ModelGetSequenceInfo(m->m_skel, first, &info);
    *seconds = info.duration;
    return true;
}
HANDLE QuestLightCreate() {
    const uint32_t white = 0xFFFFFFFF;
    HGrLight light = GrLightCreate(0, &white, 1.0f);
    if (!light)
        return nullptr;
    GrLightSetDirection(light, Coord3f{1, -1, 1}, false);
    GrLightSetSecondColor(light, &white, 0.5f);
    // Left off after creation. QuestRender turns it on just for its own drawing, so it does not
    // light the rest of the scene.
    GrLightDisable(light);
    return light;
}
// Draws the model with its own camera over the game's picture. The projection and view are pushed
// first and popped in reverse order at the end, so later drawing finds them unchanged.
void QuestRender(uint32_t frame, HANDLE model, HANDLE light, float seconds) {
    GrTransformPush(GR_TRANSFORM_PROJECTION);
    GrTransformPush(GR_TRANSFORM_VIEW);
    FrameSetPerspective(frame, 1.3089970f, 1000, 0);
    GrTransformIdentity(GR_TRANSFORM_VIEW);
    GrTransformLookAt(GR_TRANSFORM_VIEW, Coord3f{0, 250, -35}, Coord3f{0, 0, 0},
                      Coord3f{0, 0, -1});
    const uint32_t black = 0;
    GrDeviceClear(nullptr, 2, &black);
    GrLightEnable(light);
    ModelViewPush();
    // The model code needs the viewer's position and direction, which are derived from the
    // projection and view set above; they have to be in place first.
    const Coord3f p = GrTransformScreenToWorld(0, 0, false);
    const Coord3f d = GrTransformScreenToRay(0, 0);
    ModelViewSet(p.x, p.y, p.z, d.x, d.y, d.z);
    CArray<HGrModel> models(4);
    // Advances the model by the elapsed seconds and collects what there is to draw.
    ModelPrepareRender(model, seconds, &models, 0);
    ModelViewPop();
    // Nothing to draw skips the device calls only; the light and transforms below are still put
    // back.
    if (models.Count()) {
        GrModelSetTransformRefs(models.Count(), models.Ptr());
        // The fog in force is saved before it is cleared for the model and restored after drawing.
        GrDevicePushFog(nullptr);
        GrDeviceSetFog(nullptr, &black, 0, 0);
        GrDeviceSetHaze(nullptr, 0, 0);
        GrDeviceRenderModels(nullptr, models.Count(), models.Ptr(), 0);
        GrDevicePopFog(nullptr);
    }
    GrLightDisable(light);
    GrTransformPop(GR_TRANSFORM_VIEW);
    GrTransformPop(GR_TRANSFORM_PROJECTION);
}
// Without a record for the current mission it returns false and leaves both outputs as they were.
bool QuestMission(uint32_t* kind, uint32_t* nameText) {
    const ConstMissionClientData* record = ConstMissionGet(MissionCliGetMissionId());
    if (!record)
        return false;
    *kind = record->world;
    *nameText = record->name;
    return true;
}
void QuestClose(HANDLE handle) {
    HandleCloseSafe(handle);
}
bool QuestPartyBit4() {
    return PartyCliTestStateBit4() != 0;
}

constexpr GmQuestCompleteProcs s_questDefaults = {
    .ModelCreate = QuestModelCreate,
    .ModelPlay = QuestModelPlay,
    .SequenceSeconds = QuestSequenceSeconds,
    .LightCreate = QuestLightCreate,
    .Release = QuestClose,
    .Render = QuestRender,
    .Mission = QuestMission,
    .PartyStateBit4 = QuestPartyBit4,
    .MedalName = ConstCharGetMissionMedalName,
    .DisplayCoded = CommCliDisplayCoded,
};
// Initialised at compile time, so Q() works even if another file's static initialiser calls it.
constinit CUpcall<GmQuestCompleteProcs> s_questProcs(&s_questDefaults);

const GmQuestCompleteProcs& Q() {
    return s_questProcs.Get();
}

// ---- The window ----

void QuestRelease(QuestWindow* w) {
    if (w->model)
        Q().Release(w->model);
    if (w->light)
        Q().Release(w->light);
    // Cleared so that a repeated release does nothing: the animation timer may release first and
    // OnDestroy again later.
    w->model = w->light = nullptr;
}

// Replaces the running animation. A file id of 0 just ends the old one, which the message handlers
// use when no model fits.
void QuestAnimate(uint32_t frameId, QuestWindow* w, uint32_t fileId, uint32_t sequence) {
    // An old timer left running would cut the new animation short.
    FrameKillTimer(frameId, GM_QUEST_TIMER_ANIMATION);
    QuestRelease(w);
    if (!fileId)
        return;
    w->model = Q().ModelCreate(fileId);
    if (!w->model) {
        LogMsg(LOG_ERROR, "Quest complete: model %u cannot be made; no animation", fileId);
        return;
    }
    Q().ModelPlay(w->model, sequence);
    w->light = Q().LightCreate();
    float seconds = 0;
    // Written as a negated comparison so that NaN is refused as well; seconds < 0 would let it
    // through.
    if (!Q().SequenceSeconds(w->model, sequence, &seconds) || !(seconds >= 0)) {
        LogMsg(LOG_ERROR, "Quest complete: model %u has no sequence 0x%x; no animation", fileId,
               sequence);
        QuestRelease(w);
        return;
    }
    // When this fires, QuestTimer releases the model and the light, so the model is gone once its
    // sequence has played.
    FrameSetTimer(frameId, GM_QUEST_TIMER_ANIMATION, seconds);
}

void QuestEcho(const char16_t* coded) {
    if (coded)
        Q().DisplayCoded(QUEST_CHAT_CHANNEL, coded);
}

// Makes a text child that ignores the mouse and fades in from nothing; returns 0 if the frame
// cannot be made, and then no timer is started.
uint32_t QuestText(uint32_t frameId, uint32_t code, uint32_t styles, const char16_t* text,
                   uint32_t timer) {
    const uint32_t id =
        FrameCreate(frameId, styles, code, CtlTextMlProc, const_cast<char16_t*>(text), nullptr);
    if (!id)
        return 0;
    FrameSetMouseFlags(id, 0, ~0u);
    FrameAddClass(id, UiCtlTipProc, 0);
    FrameSetOpacity(id, 0);
    FrameFadeOpacity(id, 0, 1, QUEST_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    // Set on the window and not on the text, because QuestTimer gets the code and looks up the
    // child to fade.
    FrameSetTimer(frameId, timer, QUEST_TEXT_SECONDS);
    return id;
}

// Replaces the notes. The old text is removed before the new one is checked, so a null or invalid
// text leaves no notes at all. A valid text is also echoed to chat.
void QuestNotes(uint32_t frameId, const char16_t* text) {
    FrameKillTimer(frameId, GM_QUEST_TIMER_NOTES);
    if (const uint32_t old = FrameGetChild(frameId, GM_QUEST_CHILD_NOTES))
        FrameDestroy(old);
    if (!text)
        return;
    if (!TextValidateCoded(text)) {
        LogMsg(LOG_ERROR, "Quest complete: the notes are not a valid coded text; none shown");
        return;
    }
    QuestText(frameId, GM_QUEST_CHILD_NOTES, QUEST_NOTES_STYLES, text, GM_QUEST_TIMER_NOTES);
    QuestEcho(text);
}

// Picks the sentence by which numbers are present. For a = 500, b = 0, c = 2 it is TEXT_REWARD_AC
// with 500 and 2. If a is 0 the result is the no-reward text, whatever b and c hold.
const char16_t* QuestSimpleBlurb(CArray<char16_t>* out, const QuestReward& r) {
    if (r.a == 0)
        return TextBufferEncodeId(out, TEXT_NO_REWARD);
    if (r.b && r.c)
        return TextBufferEncode(out, TEXT_REWARD_ABC, TEXT_PARAM_NUM1, r.a, TEXT_PARAM_NUM1 + 1,
                                r.b, TEXT_PARAM_NUM1 + 2, r.c, 0);
    if (r.b)
        return TextBufferEncode(out, TEXT_REWARD_AB, TEXT_PARAM_NUM1, r.a, TEXT_PARAM_NUM1 + 1,
                                r.b, 0);
    if (r.c)
        return TextBufferEncode(out, TEXT_REWARD_AC, TEXT_PARAM_NUM1, r.a, TEXT_PARAM_NUM1 + 1,
                                r.c, 0);
    return TextBufferEncode(out, TEXT_REWARD_A, TEXT_PARAM_NUM1, r.a, 0);
}

// Replaces the rewards text and, with echo, repeats it in chat. The first reward's kind decides
// the form of the whole list: one simple sentence, or a heading with a line per medal.
void QuestRewardsShow(uint32_t frameId, QuestRewards rewards, bool echo) {
    FrameKillTimer(frameId, GM_QUEST_TIMER_REWARDS);
    if (const uint32_t old = FrameGetChild(frameId, GM_QUEST_CHILD_REWARDS))
        FrameDestroy(old);
    // An empty list is normal and returns quietly, even with null records; the check below is for
    // a count that promises records.
    if (rewards.count == 0)
        return;
    if (!rewards.records) {
        LogMsg(LOG_ERROR, "Quest complete: %u rewards without records; none shown", rewards.count);
        return;
    }
    // Bounds the number of records read by the loop below, since the count comes from the message.
    if (rewards.count > QUEST_MAX_REWARDS) {
        LogMsg(LOG_ERROR, "Quest complete: %u rewards; the first %u are shown", rewards.count,
               QUEST_MAX_REWARDS);
        rewards.count = QUEST_MAX_REWARDS;
    }
    const QuestReward first = rewards.Get(0);
    CArray<char16_t> blurb(64);
    if (first.kind == GM_QUEST_REWARD_SIMPLE) {
        // A simple reward comes alone.
        if (rewards.count > 1)
            LogMsg(LOG_ERROR, "Quest complete: a simple reward with %u others; only it is shown",
                   rewards.count - 1);
        QuestSimpleBlurb(&blurb, first);
        QuestText(frameId, GM_QUEST_CHILD_REWARDS, QUEST_REWARDS_STYLES, blurb.Ptr(),
                  GM_QUEST_TIMER_REWARDS);
        if (echo)
            QuestEcho(blurb.Ptr());
        return;
    }
    uint32_t kind = 0, missionName = 0;
    // The mission name appears only in the chat lines. Without a mission record they carry
    // TEXT_NONE instead, and the text on screen is unaffected.
    const bool hasMission = Q().Mission(&kind, &missionName);
    CArray<char16_t> medal(32), mission(32), line(64);
    TextBufferEncodeId(&blurb, TEXT_MEDALS);
    // The window's text grows by a line break and a medal line per reward, so two medals give the
    // heading and two lines below it. Chat gets a separate message for each medal.
    for (uint32_t i = 0; i < rewards.count; ++i) {
        const QuestReward r = rewards.Get(i);
        // Encoded anew for each reward and then embedded as a coded parameter, so it must be ready
        // before the lines that use it.
        TextBufferEncodeId(&medal, Q().MedalName(r.kind));
        TextBufferAppendId(&blurb, TEXT_LINE_BREAK);
        TextBufferAppend(&blurb, TEXT_MEDAL_LINE, TEXT_PARAM_NUM1, r.a, TEXT_PARAM_NUM1 + 1, r.b,
                         TEXT_PARAM_NUM1 + 2, r.c, TEXT_PARAM_CODED1, medal.Ptr(), 0);
        if (echo) {
            TextBufferEncodeId(&mission, hasMission ? missionName : TEXT_NONE);
            QuestEcho(TextBufferEncode(&line, TEXT_MEDAL_CHAT, TEXT_PARAM_NUM1, r.a,
                                       TEXT_PARAM_NUM1 + 1, r.b, TEXT_PARAM_NUM1 + 2, r.c,
                                       TEXT_PARAM_CODED1, medal.Ptr(), TEXT_PARAM_CODED1 + 1,
                                       mission.Ptr(), 0));
        }
    }
    QuestText(frameId, GM_QUEST_CHILD_REWARDS, QUEST_REWARDS_STYLES, blurb.Ptr(),
              GM_QUEST_TIMER_REWARDS);
}

// The party choice matters for medal 1 alone. Any value other than 1 or 2 gets SEQ_MEDAL_3, which
// relies on MedalAnimation letting only 1 to 3 through.
uint32_t MedalSequence(uint32_t medal, bool party) {
    switch (medal) {
    case 1:
        return party ? SEQ_PARTY_MEDAL_1 : SEQ_MEDAL_1;
    case 2:
        return SEQ_MEDAL_2;
    default:
        return SEQ_MEDAL_3;
    }
}

// The medal message's model and sequence; false (logged) for a medal or mission outside the
// rules.
bool MedalAnimation(uint32_t medal, uint32_t* model, uint32_t* sequence) {
    uint32_t kind = 0, name = 0;
    // QUEST_MEDALS is an exclusive bound: 1, 2 and 3 pass, 0 and 4 do not.
    if (medal < 1 || medal >= QUEST_MEDALS || !Q().Mission(&kind, &name)) {
        LogMsg(LOG_ERROR, "Quest complete: medal %u in a mission without a record or rules",
               medal);
        return false;
    }
    const bool party = Q().PartyStateBit4();
    // Medal 1 in a mission of kind 5 gives MODEL_MEDAL_KIND_4_5 with SEQ_MEDAL_1; with
    // PartyStateBit4 set it gives MODEL_PARTY with SEQ_PARTY_MEDAL_1 instead.
    if (kind == 2)
        *model = party ? MODEL_PARTY : MODEL_MEDAL_KIND_2;
    else if (kind == 4 || kind == 5)
        *model = party ? MODEL_PARTY : MODEL_MEDAL_KIND_4_5;
    else {
        LogMsg(LOG_ERROR, "Quest complete: a medal in a mission of kind %u is not animated", kind);
        return false;
    }
    *sequence = MedalSequence(medal, party);
    return true;
}

// Chooses the animation for a mission completion from the flags held and the flags newly gained.
// It returns false, after logging, if the mission's kind is above 1 or no usable flag is set.
bool MissionAnimation(uint32_t flags, uint32_t gained, uint32_t* model, uint32_t* sequence) {
    uint32_t kind = 0, name = 0;
    if (!Q().Mission(&kind, &name) || kind > 1) {
        LogMsg(LOG_ERROR, "Quest complete: a mission completion outside a mission of kind 0 or 1");
        return false;
    }
    const uint32_t both = GM_QUEST_COMPLETION_PRIMARY | GM_QUEST_COMPLETION_SECONDARY;
    if (Q().PartyStateBit4()) {
        // Here old and new flags count alike. Gaining the primary while holding the secondary
        // gives both, hence SEQ_MEDAL_2; the branch further down would choose SEQ_PRIMARY_NOW_BOTH
        // for the same input.
        const uint32_t f = (flags | gained) & both;
        if (!f) {
            LogMsg(LOG_ERROR, "Quest complete: a mission completion with no completion flag");
            return false;
        }
        *model = MODEL_PARTY;
        *sequence = (f & GM_QUEST_COMPLETION_PRIMARY)
                        ? (f & GM_QUEST_COMPLETION_SECONDARY ? SEQ_MEDAL_2 : SEQ_PARTY_MEDAL_1)
                        : SEQ_SECONDARY_ONLY;
        return true;
    }
    // Outside that state something new is required: flags that were merely held before do not
    // start an animation.
    if (!(gained & both)) {
        LogMsg(LOG_ERROR, "Quest complete: a mission completion that gained no flag");
        return false;
    }
    *model = MODEL_MISSION;
    if (gained & GM_QUEST_COMPLETION_PRIMARY)
        *sequence = flags & GM_QUEST_COMPLETION_SECONDARY ? SEQ_PRIMARY_NOW_BOTH : SEQ_PARTY_MEDAL_1;
    else
        *sequence = flags & GM_QUEST_COMPLETION_PRIMARY ? SEQ_SECONDARY_NOW_BOTH : SEQ_SECONDARY_ONLY;
    return true;
}

// A word of 0 becomes a null text, which QuestNotes takes as no notes.
const char16_t* WordText(uintptr_t word) {
    return reinterpret_cast<const char16_t*>(word);
}

// Every handled message goes through animation, notes and rewards in that order, so it replaces
// all that an earlier one left on screen. A message without a payload is dropped before anything
// is touched.
void QuestMessage(uint32_t frameId, QuestWindow* w, uint32_t msg, const void* p1) {
    if (!p1) {
        LogMsg(LOG_ERROR, "Quest complete: message 0x%x without its words ignored", msg);
        return;
    }
    switch (msg) {
    case UI_MSG_QUEST_COMPLETE:
    case UI_MSG_QUEST_COMPLETE_2:
    case UI_MSG_QUEST_COMPLETE_LOCATION: {
        const auto* n = static_cast<const UiMsgCharQuestReward*>(p1);
        const uint32_t model = msg == UI_MSG_QUEST_COMPLETE     ? MODEL_QUEST
                               : msg == UI_MSG_QUEST_COMPLETE_2 ? MODEL_QUEST_2
                                                                : MODEL_PARTY;
        QuestAnimate(frameId, w, model, msg == UI_MSG_QUEST_COMPLETE_LOCATION ? SEQ_LOCATION
                                                                              : SEQ_QUEST);
        QuestNotes(frameId, WordText(n->text));
        // The packed member keeps its default of false, as these messages carry
        // UiMsgCharQuestRewardEntry items. Rewards are echoed to chat except for
        // UI_MSG_QUEST_COMPLETE.
        QuestRewardsShow(frameId, {reinterpret_cast<const void*>(n->rewards), uint32_t(n->count)},
                         msg != UI_MSG_QUEST_COMPLETE);
        break;
    }
    case UI_MSG_QUEST_COMPLETE_MEDAL: {
        const auto* n = static_cast<const UiMsgCharRewardList*>(p1);
        uint32_t model = 0, sequence = 0;
        // Without a fitting animation the model is 0, which ends the old one; notes and rewards
        // are still shown.
        if (!MedalAnimation(uint32_t(n->kind), &model, &sequence))
            model = 0;
        QuestAnimate(frameId, w, model, sequence);
        QuestNotes(frameId, WordText(n->text));
        // This list holds CharCliRewardRecord items, so packed must be true or the records would
        // be read with the wrong layout.
        QuestRewardsShow(
            frameId, {reinterpret_cast<const void*>(n->records), uint32_t(n->count), true}, true);
        break;
    }
    case UI_MSG_QUEST_COMPLETE_MISSION: {
        const auto* n = static_cast<const UiMsgCharQuestReward3*>(p1);
        const uint32_t flags = uint32_t(n->flags), gained = uint32_t(n->flagsGained);
        uint32_t model = 0, sequence = 0;
        if (!MissionAnimation(flags, gained, &model, &sequence))
            model = 0;
        QuestAnimate(frameId, w, model, sequence);
        QuestNotes(frameId, WordText(n->text));
        // Goes by what was gained, so a goal completed earlier is not announced in chat again.
        // These lines come after the notes and before the rewards.
        if (gained & GM_QUEST_COMPLETION_PRIMARY)
            QuestEcho(TextEncodeId(TEXT_PRIMARY_DONE));
        if (gained & GM_QUEST_COMPLETION_SECONDARY)
            QuestEcho(TextEncodeId(TEXT_SECONDARY_DONE));
        QuestRewardsShow(frameId, {reinterpret_cast<const void*>(n->rewards), uint32_t(n->count)},
                         true);
        break;
    }
    default:
        break;
    }
}

void QuestTimer(uint32_t frameId, QuestWindow* w, uint32_t code) {
    switch (code) {
    case GM_QUEST_TIMER_ANIMATION:
        FrameKillTimer(frameId, GM_QUEST_TIMER_ANIMATION);
        QuestRelease(w);
        break;
    case GM_QUEST_TIMER_NOTES:
    case GM_QUEST_TIMER_REWARDS: {
        const uint32_t child = FrameGetChild(
            frameId, code == GM_QUEST_TIMER_NOTES ? GM_QUEST_CHILD_NOTES : GM_QUEST_CHILD_REWARDS);
        // The text may already have been removed by a later message, hence the check for the
        // child.
        if (child)
            FrameFadeOpacity(child, 1, 0, QUEST_FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
        break;
    }
    // Closes the window once the model and both texts are gone, and otherwise looks again a second
    // later. A new window that has received nothing to show by its first check, one second after
    // creation, is destroyed as well.
    case GM_QUEST_TIMER_CHECK:
        if (!w->model && !FrameGetChild(frameId, GM_QUEST_CHILD_NOTES) &&
            !FrameGetChild(frameId, GM_QUEST_CHILD_REWARDS))
            FrameDestroy(frameId);
        else
            FrameSetTimer(frameId, GM_QUEST_TIMER_CHECK, QUEST_CHECK_SECONDS);
        break;
    default:
        break;
    }
}

// Centres both texts and keeps them clear of the cinematic bars, whose height follows from the
// whole screen and not from this window. In an 800 by 600 window with bars of 50, notes measuring
// 300 by 40 land at x 250 and y 600 - 40 - 70 - 50 = 440, and the rewards at y 50 + 60 = 110.
void QuestLayout(uint32_t frameId, Coord2f size) {
    Coord2f screen{0, 0};
    FrameGetRect(0, nullptr, &screen, nullptr, nullptr);
    const float bar = GmCineBarHeight(screen);
    if (const uint32_t notes = FrameGetChild(frameId, GM_QUEST_CHILD_NOTES)) {
        const Coord2f d = FrameMeasure(notes, Coord2f{size.x, 0});
        FrameSetRect(notes, Coord2f{(size.x - d.x) / 2, size.y - d.y - QUEST_NOTES_GAP - bar}, d);
    }
    if (const uint32_t rewards = FrameGetChild(frameId, GM_QUEST_CHILD_REWARDS)) {
        const Coord2f d = FrameMeasure(rewards, Coord2f{size.x, 0});
        FrameSetRect(rewards, Coord2f{(size.x - d.x) / 2, bar + QUEST_REWARDS_GAP}, d);
    }
}

void QuestWindow::OnCreate(void* const*) {
    const uint32_t frameId = FrameId();
    FrameSetMouseFlags(frameId, 0, ~0u);
    // Needs the quest messages to have consecutive ids, with UI_MSG_QUEST_COMPLETE first and
    // UI_MSG_QUEST_COMPLETE_LOCATION last. The range test in GmQuestCompleteProc depends on the
    // same order.
    for (uint32_t msg = UI_MSG_QUEST_COMPLETE; msg <= UI_MSG_QUEST_COMPLETE_LOCATION; ++msg)
        FrameRegisterMsg(frameId, msg);
    FrameSetTimer(frameId, GM_QUEST_TIMER_CHECK, QUEST_CHECK_SECONDS);
}
void QuestWindow::OnDestroy() {
    // The window can go while an animation is still running, so the timer and the handles are
    // dealt with here too.
    FrameKillTimer(FrameId(), GM_QUEST_TIMER_ANIMATION);
    QuestRelease(this);
}
void QuestWindow::OnTimer(const FrameMsgTimer* t) {
    if (t)
        QuestTimer(FrameId(), this, t->code);
}
void QuestWindow::OnRender(const FrameMsgRender* r) {
    // Draws only with both handles present, so a model whose light could not be made is never
    // rendered. Without a render message the animation stands still at 0 seconds.
    if (model && light)
        Q().Render(FrameId(), model, light, r ? r->renderElapsed : 0.0f);
}
void QuestWindow::OnLayout(const FrameMsgRectChanged* m) {
    if (m)
        QuestLayout(FrameId(), m->clientSize);
}

} // namespace gmquestcomplete

using namespace gmquestcomplete;

void GmQuestCompleteInstall(const GmQuestCompleteProcs* procs) {
    // Handles are released through the table in force at that moment, so swapping it while a
    // window holds a model would release that model through the new one.
    s_questProcs.Install(procs);
}

int GmQuestCompleteProc(const FrameMsgHdr* hdr, void* p1, void* p2) {
    // Answered before any window object is looked up. The style bits are added with OR, which
    // keeps those already set.
    if (hdr->msgId == FRAME_MSG_GET_BASE_CLASS) {
        if (p1 && static_cast<FrameBaseQuery*>(p1)->styles)
            *static_cast<FrameBaseQuery*>(p1)->styles |= QUEST_CLASS_STYLES;
        return 0;
    }
    // A quest message that finds no window object is passed on to UiCtlProc like the rest.
    if (hdr->msgId >= UI_MSG_QUEST_COMPLETE && hdr->msgId <= UI_MSG_QUEST_COMPLETE_LOCATION)
        if (QuestWindow* w = GmCtlFind<QuestWindow>(hdr)) {
            QuestMessage(hdr->frameId, w, hdr->msgId, p1);
            return 1;
        }
    return UiCtlProc<QuestWindow>(hdr, p1, p2);
}
