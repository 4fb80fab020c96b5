/*
 * Turns the messages that reach the game screen's frame into changes on screen: child frames, chat
 * lines, camera and post-processing effects, sounds and window toggles. RegisterMessages
 * subscribes the frame, and React then receives each message, reads its payload as a plain value
 * or as a record, and passes it to a small reaction function. The reactions reach the rest of the
 * game through a replaceable table of procedures whose defaults are built at compile time, and
 * through the game view's own service table and flag word. What must outlast one message sits in
 * those view flags and in one record of pending item words. The plain functions at the end forward
 * into the namespace.
 */
#include "ui/game/screen/gmreact.h"

#include "agentview/avapi.h"
#include "agentview/avcharaction.h"
#include "agentview/avchardata.h"
#include "agentview/avselect.h"
#include "base/rtl/array.h"
#include "base/rtl/log.h"
#include "base/rtl/str.h"
#include "base/rtl/upcall.h"
#include "base/util/file.h"
#include "const/const.h"
#include "controls/ctltext.h"
#include "event/frame/frameapi.h"
#include "event/frame/frameinput.h"
#include "game/char/chcliapi.h"
#include "game/char/chclinote.h"
#include "game/cinematic/cicliapi.h"
#include "game/comm/commcli.h"
#include "game/friend/friend.h"
#include "game/guild/gucliapi.h"
#include "game/item/itcli.h"
#include "game/item/itinv.h"
#include "game/item/itname.h"
#include "game/mission/mscliapi.h"
#include "game/party/pycliparty.h"
#include "game/trade/trdcliapi.h"
#include "model/postproc/postproc.h"
#include "model/postproc/postprocstate.h"
#include "pref/pref.h"
#include "text/coded.h"
#include "ui/controls/uictldlg.h"
#include "ui/game/agents/gmagentdialogue.h"
#include "ui/game/agents/gmherocommander.h"
#include "ui/game/agents/text/atballoon.h"
#include "ui/game/agents/text/atbase.h"
#include "ui/game/agents/text/atfloat.h"
#include "ui/game/agents/text/atname.h"
#include "ui/game/book/bkmain.h"
#include "ui/game/camera/gmcam.h"
#include "ui/game/chat/gmchat.h"
#include "ui/game/credits/creditscategory.h"
#include "ui/game/hud/gmhint.h"
#include "ui/game/hud/gmlabel.h"
#include "ui/game/hud/gmnotifytext.h"
#include "ui/game/hud/gmquestcomplete.h"
#include "ui/game/hud/gmunlockblurb.h"
#include "ui/game/items/gmitemhelpers.h"
#include "ui/game/items/gmitemsplit.h"
#include "ui/game/party/ptformation.h"
#include "ui/game/party/ptframe.h"
#include "ui/game/pvp/score/scoresummary.h"
#include "ui/game/screen/gmapi.h"
#include "ui/game/screen/gmcoreaction.h"
#include "ui/game/screen/gmfloat.h"
#include "ui/game/screen/gminput.h"
#include "ui/game/screen/gmoverlay.h"
#include "ui/game/screen/gmreactwin.h"
#include "ui/game/screen/gmview.h"
#include "ui/game/screen/gmwalk.h"
#include "ui/game/skills/controls/gmctlsklistctx.h"
#include "ui/game/skills/gmskillbar.h"
#include "ui/game/skills/uiicon.h"
#include "ui/game/social/gmperson.h"
#include "ui/root/uierror.h"
#include "ui/root/uiplacement.h"
#include "ui/root/uiroot.h"
#include "ui/root/uiutil.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace gmreact {

// These are the ids React switches on, apart from a few that this code sends itself, such as
// MSG_BROADCAST_17E_OUT and MSG_HERO_CLOSE. Those defined through another header's constant follow
// that header. An id needs both a case in React and a registration, in s_registered or by a
// separate call, before its reaction can run from the frame.
enum : uint32_t {
    MSG_ACCOUNT_FEATURE = 0x10000001,
    MSG_CHAR_CREATED = 0x10000007,
    MSG_AGENT_DESTROYED = 0x10000008,
    MSG_AGENT_STATE_FLAGS = 0x10000009,
    MSG_DIALOGUE_LINE = 0x1000000c,
    MSG_FLOAT_TEXT = 0x1000000d,
    MSG_FLOAT_TEXT_GONE = 0x1000000e,
    MSG_FLOAT_ICON = 0x1000000f,
    MSG_FLOAT_ICON_GONE = 0x10000010,
    MSG_FLOAT_MODEL = 0x10000011,
    MSG_FLOAT_MODEL_GONE = 0x10000012,
    MSG_MONOLOGUE = 0x10000017,
    MSG_MONOLOGUE_GONE = 0x10000018,
    MSG_FLAG_SET = 0x10000019,
    MSG_NAMEPLATE_GONE = 0x1000001a,
    MSG_FLAG_CLEARED = 0x1000001b,
    MSG_FLAG_FRAME_CLEARED = 0x1000001c,
    MSG_SCREEN_TINT = 0x1000001f,
    MSG_TARGET_CHANGED = 0x10000020,
    // Canceled, executed, used, interrupted, warming up: each begins with UiMsgAgentSkillUse.
    MSG_ACTION_FIRST = 0x10000023,
    // The action range is missing from s_registered on purpose of use: SetActionTexts registers
    // and unregisters it as a block. ActionText subtracts MSG_ACTION_FIRST to index its verbs, so
    // the ids must stay contiguous and in the order of that list.
    MSG_ACTION_LAST = UI_MSG_AGENT_SKILL,
    MSG_WALK_PLAYER = 0x10000021,
    MSG_AGENT_CONTROLLED = 0x10000022,
    MSG_MISSION_FLOAT_TEXT = 0x10000029,
    MSG_SKILL_LIST_A = 0x1000002d,
    MSG_SKILL_LIST_B = 0x10000030,
    MSG_SCREEN_EFFECT = 0x10000034,
    MSG_HERO_ACTIVATE = 0x10000038,
    MSG_HERO_AI_MODE = 0x1000003a,
    MSG_HAIR_STYLE = 0x10000043,
    MSG_MERCENARIES = 0x10000044,
    MSG_BROADCAST_17E = 0x10000045,
    MSG_PARTY_MARKER = 0x10000048,
    MSG_NPC_LEFT = 0x1000004f,
    MSG_BUFF_ADDED = 0x10000055,
    MSG_BUFF_REMOVED = 0x10000057,
    MSG_STAT = 0x10000066,
    MSG_VOTE = 0x1000006d,
    MSG_CINE_CAMERA = 0x1000006e,
    MSG_MARKER = 0x1000006f,
    MSG_SHAKE = 0x10000070,
    MSG_SHAKE_SMOOTH = 0x10000071,
    MSG_SHAKE_FROM_AGENT = 0x10000072,
    MSG_SHAKE_FROM_POINT = 0x10000073,
    MSG_CINE_STARTED = 0x10000075,
    MSG_CINE_STOPPED = 0x10000079,
    MSG_CHAT_NOTICE = 0x1000007e,
    MSG_CHAT_AGENT = 0x1000007f,
    MSG_CHAT_PLAYER = 0x10000081,
    MSG_PLACEMENT = UI_MSG_WINDOW_PLACED,
    MSG_FRIEND_UPDATED = 0x10000089,
    MSG_HOTKEYS = 0x1000008a,
    MSG_PLAYER_EVENT = 0x1000008b,
    MSG_PLAYER_DEATH = 0x1000008c,
    MSG_CLOCK_CLEARED = 0x10000091,
    MSG_CLOCK_SET = 0x10000092,
    MSG_CREDITS_VALUE = 0x10000097,
    MSG_NOTIFY_TEXT = 0x100000a0,
    MSG_GADGET_CINEMATIC = 0x100000a2,
    MSG_UNLOCK_A = 0x100000bc,
    MSG_UNLOCK_B = 0x100000be,
    MSG_UNLOCK_C = 0x100000c0,
    MSG_UNLOCK_D = 0x100000c1,
    MSG_DISTRICT = 0x100000c3,
    MSG_GUILD_INFO = 0x100000c9,
    MSG_GUILD_RESET = 0x100000ca,
    MSG_GUILD_INVITE = 0x100000d3,
    MSG_GUILD_MEMBER = 0x100000d8,
    MSG_HINT = 0x100000df,
    MSG_HINT_GONE = 0x100000e0,
    MSG_BAG_SLOT = 0x100000e1,
    MSG_ITEM_REMOVED = 0x100000ef,
    MSG_BOOK = 0x100000f2,
    MSG_MANNEQUIN = 0x100000f4,
    MSG_ITEM_DELETED = 0x100000f7,
    MSG_USE_PROMPT = 0x100000fb,
    MSG_SALVAGE_DONE = 0x100000fc,
    MSG_ITEM_FD = 0x100000fd,
    MSG_ITEM_80_A = 0x100000fe,
    MSG_ITEM_80_B = 0x100000ff,
    MSG_USE_PAIR = UI_MSG_INV_SALVAGE,
    MSG_SKILL_TOME = 0x10000101,
    MSG_ITEM_CHANGED = 0x10000104,
    MSG_ITEM_MARKET = 0x10000105,
    MSG_UPGRADE_WORD = 0x10000106,
    MSG_UPGRADE_OPEN = 0x10000107,
    MSG_UPGRADE_DONE = 0x10000108,
    MSG_ITEM_10A = 0x1000010a,
    MSG_PARTY_STATE = 0x10000112,
    MSG_PARTY_REQUEST = 0x10000116,
    MSG_PARTY_NOTICE = 0x10000117,
    MSG_PARTY_MEMBERS = 0x1000011c,
    MSG_PARTY_MEMBER_DATA = 0x1000011d,
    MSG_PARTY_INVITE = 0x10000121,
    MSG_PARTY_LOCK = 0x10000128,
    MSG_PARTY_OBSERVING = 0x10000129,
    MSG_PARTY_12B = 0x1000012b,
    MSG_REDIRECT = 0x1000012d,
    MSG_PARTY_READY = 0x1000012e,
    MSG_PARTY_SEARCH = 0x10000135,
    MSG_PARTY_TEXT = 0x10000138,
    MSG_PREF_FLAG = 0x1000013f,
    MSG_PREF_WINDOW = 0x10000141,
    MSG_CHALLENGE = UI_MSG_CHAR_CHALLENGE_ADDED,
    MSG_QUEST_FIRST = 0x10000150,
    MSG_QUEST_LAST = 0x10000154,
    MSG_SCORE = 0x10000158,
    MSG_CUSTOMIZATION = 0x10000169,
    MSG_TOGGLE_TOURN = 0x1000016a,
    MSG_CREDITS = 0x1000016b,
    MSG_BROADCAST_17E_OUT = UI_MSG_EXIT_PENDING, // UiMsgFlag
    MSG_HOVER = AT_UI_MSG_HOVER,
    MSG_DECK_BUILDER = 0x1000018d,
    MSG_EXAMINE = 0x10000191,
    MSG_EXAMINE_MODE = 0x10000192,
    MSG_HAIR_STYLE_B = 0x10000193,
    MSG_HELP_GUIDE = 0x10000196,
    MSG_HERO_CLOSE = 0x10000197,
    MSG_SUPPRESSING = GM_SKILL_BAR_UI_MSG_HERO_FLAG_CLICK,
    MSG_USE_ON_AGENT = UI_MSG_INV_ITEM_USE,
    MSG_MOVE_ITEM = UI_MSG_INV_ITEM_MOVE,
    MSG_ITEM_19F = 0x1000019f,
    MSG_TRADE_WITH = 0x100001a0,
    MSG_UPGRADE_START = UI_MSG_INV_UPGRADE,
    MSG_PARTY_BATTLE = 0x100001a3,
    MSG_PARTY_SEARCH_TOGGLE = 0x100001a8,
};

// The CODE_ values are child codes under the screen's frame; looking one up tells whether that
// window already exists. The small MSG_ values are sent straight to one child and mean what that
// child makes of them: 72 shows the mannequin in the inventory, while TradeWith sends 72 to the
// trade window to ask for its partner.
enum : uint32_t {
    CODE_OVERLAY = 9,
    CODE_CHAT = 12,
    CODE_CREDITS_PANEL = 2,
    CODE_CREDITS_WINDOW = 3,
    CODE_QUEST_COMPLETE = 8,
    CODE_BOOK = 10,
    CODE_DIALOGUE_1 = 92,
    CODE_DIALOGUE_2 = 93,
    CODE_BLURB_UNLOCK = 97,
    CODE_HINT = 95,
    CODE_NOTIFY = 96,
    CODE_REDIRECT = 90,
    CODE_PARTY_BATTLE_CHILD = 6,
    MSG_QUEUE_ASK = 77,
    MSG_QUEUE_REMOVE = 74,
    MSG_QUEUE_ENQUEUE = 75,
    MSG_SET = 70,
    MSG_MANNEQUIN_SHOW = 72,
    MSG_TRADE_BUSY = 71,
    QUEUE_ENTRY_SPEAKER_NONE = 0x1000,
    CHAT_CHANNEL_PARTY = 7,
    CHAT_CHANNEL_INFO = 10,
    CHAT_CHANNEL_HEROES = 11,
    CHAT_NOTICE_ERROR = 7,
    CHAT_NOTICE_ACTION = 5,
    TEXT_FEATURE_OWNED = 1728,
    TEXT_HERO_NOTICE = 1643,
    TEXT_HERO_POINTS = 56362,
    TEXT_HERO_MODE_FIRST = 56359,
    TEXT_HERO_16 = 82876,
    TEXT_HERO_16_ARG = 82779,
    TEXT_CHALLENGE = 1735,
    TEXT_SEARCH_ENTRY = 57793,
    TEXT_EXAMINE = 8,
    TEXT_NO_NAME = 3,
    HERO_16 = 16,
    HERO_POINTS_QUIET = 9,   // up to this many unspent points ask for no notice
    KEY_HERO_COMMANDS = 143, // the control key the points notice names
    FEATURE_KIND_NONE = 5,
    MISSION_FLAG_NO_BUBBLES = 0x40000,
    MISSION_FLAG_PARTY_READY = 0x80000,
    MISSION_NO_DECK_BUILDER = 212,
    STAT_DECK = 9,
    SOUND_ERROR = 230194,
    SOUND_PLAYER_EVENT = 265625,
    SOUND_PLAYER_DEATH = 265626,
    SOUND_EVENT_FLAGS = 65,
    STYLES_OVERLAY = 0x80,
    STYLES_FLAG_FRAME = 0x100,
    STYLES_ERROR_TEXT = 0x24020,
    STYLES_CREDITS_PANEL = 0x80,
    STYLES_CREDITS_WINDOW = 0x1020,
    STYLES_QUEST = 0x80,
    STYLES_SCORE = 0x100,
    STYLES_BOOK = 0x20,
    STYLES_UNLOCK_QUEUE = 0x1000,
    ERROR_TEXT_STYLE = 8,
    ERROR_TEXT_EFFECTS = 8,
    ERROR_TEXT_COLOR = 0xfffc423b,
    CREDITS_DLG_FLAGS = 0x59,
    PREF_FLAG_PARTY_SHOWN = 36,
    PREF_FLAG_MANNEQUIN = 48,
    PREF_WINDOW_PARTY_SEARCH = 73,
    ITEM_TYPE_NO_MANNEQUIN_A = 6,
    ITEM_TYPE_NO_MANNEQUIN_B = 20,
    PARTY_BIT_BATTLE = 7,
    PARTY_BIT_READY = 6,
    PARTY_TEXT_KIND_ERROR = 8,
    PARTY_TEXT_MARKED = 80,
    FRIEND_KIND_FRIEND = 1,
    FRIEND_CATEGORY_PARTY = 3,
    // Exclusive upper bound for ids that may become per-agent child codes: AgentCode accepts
    // 0xffffff and refuses 0x1000000.
    AGENT_CODES = 0x1000000,
};

// Window indexes of the floating windows these messages open.
enum : uint32_t {
    WIN_AUTO_TOURN = 9,
    WIN_HAIR_STYLE = 15,
    WIN_UPGRADE = 22,
    WIN_MERCENARIES = 24,
    WIN_PARTY_BATTLE = 27,
    WIN_SALVAGE = 40,
    WIN_SKILL_TOME = 45,
    WIN_VOTE = 56,
};

// Shake strength lost per unit of distance. A shake of strength 1 is gone at 312.5 units, since
// 312.5 * 0.0032 = 1.
constexpr float SHAKE_FALLOFF = 0.0032f;
constexpr float TINT_FADE_SECONDS = 0.25f;
constexpr float ERROR_FADE_DELAY = 1.5f;
// How long a bubble made from a chat line stays. A monologue posted as MSG_MONOLOGUE brings its
// own duration instead.
constexpr uint32_t MONOLOGUE_MS = 3000;

// One registration range; a zero range stands for the mode's party message.
struct Range {
    // Both ends are included, so a single message is written with first equal to last.
    uint32_t first, last;
};
// RegisterMessages walks this table once per frame and subscribes to each id in each range. The
// zero row must stay a single pair of zeros, because the loop tests first against 0 to pick the
// party message. A range may hold ids that React itself has no case for; GmViewReactWindows gets
// to see those.
constexpr Range s_registered[] = {
    {0x10000001, 0x10000001},
    {0x10000007, 0x10000009},
    {0x1000000c, 0x10000012},
    {0x10000015, 0x10000015}, // the animation monitor's first report
    {0x10000017, 0x1000001b},
    {0x1000001f, 0x10000022},
    {0x10000028, 0x10000029},
    {0x1000006e, 0x10000073},
    {0x1000002d, 0x1000002d},
    {0x10000030, 0x10000030},
    {0x10000034, 0x10000034},
    {0x10000038, 0x10000038},
    {0x1000003a, 0x1000003a},
    {0x10000041, 0x10000041},
    {0x10000040, 0x10000040},
    {0x10000042, 0x10000045},
    {0x10000048, 0x10000048},
    {0x1000004f, 0x1000004f},
    {0x10000052, 0x10000052},
    {0x10000055, 0x10000055},
    {0x10000057, 0x10000057},
    {0x10000066, 0x10000066},
    {0x1000006d, 0x1000006d},
    {0x10000075, 0x10000075},
    {0x10000079, 0x10000079},
    {0x10000083, 0x10000083},
    {0x1000007f, 0x1000007f},
    {0x1000007e, 0x1000007e},
    {0x10000081, 0x10000081},
    {0x10000089, 0x1000008c},
    {0x10000090, 0x10000092},
    {0x10000097, 0x10000097},
    {0x100000a2, 0x100000a4},
    {0x100000a0, 0x100000a0},
    {0x100000b1, 0x100000b3},
    {0x100000bc, 0x100000bc},
    {0x100000be, 0x100000be},
    {0x100000c0, 0x100000c1},
    {0x100000c3, 0x100000c3},
    {0x100000c9, 0x100000ca},
    {0x100000d3, 0x100000d3},
    {0x100000d8, 0x100000d8},
    {0x100000df, 0x100000e0},
    {0x100000f2, 0x100000f2},
    {0x100000f4, 0x100000f4},
    {0x100000fb, 0x10000101},
    {0x10000107, 0x10000107},
    {0x10000106, 0x10000106},
    {0x10000108, 0x10000108},
    {0x1000010a, 0x1000010a},
    {0x10000104, 0x10000105},
    {0x100000e1, 0x100000e1},
    {0x100000ef, 0x100000ef},
    {0, 0},
    {0x10000116, 0x10000117},
    {0x1000011c, 0x1000011d},
    {0x10000121, 0x10000121},
    {0x10000128, 0x10000128},
    {0x1000012b, 0x1000012b},
    {0x1000012d, 0x1000012e},
    {0x10000135, 0x10000135},
    {0x10000138, 0x10000138},
    {0x1000013f, 0x1000013f},
    {0x10000141, 0x10000141},
    {0x100000f7, 0x100000f7},
    {0x10000149, 0x10000149},
    {0x10000150, 0x10000154},
    {0x10000158, 0x10000158},
    {0x10000160, 0x10000160},
    {0x1000016a, 0x1000016b},
    {0x10000169, 0x10000169},
    {0x10000185, 0x10000185},
    {0x10000187, 0x10000187},
    {0x1000018d, 0x1000018d},
    {0x10000190, 0x10000193},
    {0x10000196, 0x10000199},
    {0x1000019b, 0x1000019b},
    {0x1000019d, 0x100001a1},
    {0x100001a3, 0x100001a3},
    {0x100001a8, 0x100001a8},
    {0x100001aa, 0x100001aa},
    {0x100001ad, 0x100001ad},
    {0x100001af, 0x100001af},
    {0x100001b9, 0x100001b9},
    {0x100001b4, 0x100001b8},
};

// The screen-effect presets: pair x and y, ranges a to c, tint, and the colour.
struct Preset {
    // ApplyScreenEffect scales pairX, rangeA and tint by the strength and moves pairY away from 1
    // by it. rangeB and rangeC are passed on unscaled.
    float pairX, pairY, rangeA, rangeB, rangeC, tint;
    uint8_t red, green, blue;
};
// The row index is the first word of MSG_SCREEN_EFFECT. Row 0 gets the strength as sent and the
// other rows its square, so moving rows changes how they respond. A missing row would be filled
// with zeros without a compile error, so keep the count equal to GMREACT_EFFECT_PRESETS.
constexpr Preset s_presets[GMREACT_EFFECT_PRESETS] = {
    {0.6f, 1.01f, 0.015f, 3.4f, 2.0f, 0.75f, 0, 92, 255},
    {0.8f, 1.02f, 0.04f, 0.75757f, 1.0f, 0.0f, 255, 255, 255},
    {0.6f, 1.01f, 0.01f, 2.5757f, 0.5f, 1.0f, 67, 149, 0},
    {0.6f, 1.01f, 0.01f, 1.7575f, 0.5f, 1.0f, 120, 120, 252},
    {0.8f, 1.02f, 0.04f, 1.2f, 2.0f, 1.0f, 28, 240, 248},
    {0.9f, 1.04f, 0.04f, 0.75757f, 1.0f, 0.0f, 255, 255, 255},
    {0.7f, 1.04f, 0.02f, 1.6f, 1.0f, 0.75f, 18, 95, 237},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 67, 149, 0},
    {0.6f, 1.01f, 0.01f, 0.75757f, 0.5f, 1.0f, 120, 120, 252},
};

// ---- Owners that are not built yet ----

// A message frame whose class has no owner is not shown; said once per frame.
std::atomic<bool> s_missLogged[GMREACT_FRAMES];
void LogMiss(GmReactFrame which) {
    if (UpcallFirstMiss(&s_missLogged[which]))
        LogMissingService("Game screen: no class for message frame %u; nothing is shown",
                          unsigned(which));
}

void DefItemUseOnAgent(uint32_t item, uint32_t agent) {
    GmItemUseOnAgent(item, agent);
}
const char16_t* DefItemGetName(uint32_t item) {
    return ItemCliGetName(item, 0, 0);
}
// A word wider than 32 bits names no item or place. A split asks for the quantity first; a
// plain move takes the whole stack.
void DefMoveItem(uint32_t frame, const InvItemMoveMsg* m) {
    // The ids arrive in pointer-sized words and are checked before they are cast. Without this, a
    // 64-bit word such as 0x100000005 would be cut to 5 and move some other item. A refused record
    // is logged and nothing moves.
    if (!m || !m->itemId || m->itemId > UINT32_MAX || m->bagSlot > UINT32_MAX ||
        m->cell > UINT32_MAX) {
        LogMsg(LOG_ERROR, "Game screen: item move without a valid record");
        return;
    }
    const uint32_t item = uint32_t(m->itemId);
    if (m->askQuantity) {
        GmItemSplitOpenMove(frame, item, uint32_t(m->bagSlot), uint32_t(m->cell));
        return;
    }
    GmItemMove(item, GmItem().quantity(item), uint32_t(m->bagSlot), uint32_t(m->cell));
}

// A hero with many attribute points left unspent reminds the player on the heroes' channel.
void DefHeroAttributeNotice(const void* entry) {
    const auto* hero = static_cast<const CharCliActiveHero*>(entry);
    if (!hero)
        return;
    const uint32_t avail = CharCliAttribGetPointsAvail(hero->agent);
    const uint32_t total = CharCliAttribGetPointsTotal(hero->agent);
    // Two tests keep the notice quiet: nine or fewer unspent points, or no more than half of the
    // total unspent. With a total of 40, 20 unspent points stay quiet and 21 are announced. With a
    // total of 10, 9 unspent points stay quiet because of the first test.
    if (avail <= HERO_POINTS_QUIET || total / 2 >= avail)
        return;
    // The text takes the unspent count as its number and the name of the hero command key as its
    // coded parameter. GmReactHeroNotice then wraps it with the hero's name.
    GmReactHeroNotice(hero, TextEncode(TEXT_HERO_POINTS, TEXT_PARAM_NUM1, avail, TEXT_PARAM_CODED1,
                                       GmReactControlKeyText(KEY_HERO_COMMANDS), 0));
}

bool DefIsGameMaster() {
    return MissionCliIsGameMaster() != 0;
}
bool DefAgentIsValid(uint32_t agent) {
    return AvValidate(agent);
}
bool DefAgentGetPosition(uint32_t agent, Coord3f* out) {
    return AvGetPosition(out, agent);
}
// Asks through the game API table and not the agent views directly, so a table installed there is
// honoured here as well. Callers take 0 as an agent that belongs to no player.
uint32_t DefAgentGetPlayer(uint32_t agent) {
    return GmApi().AvGetPlayerId(agent);
}
uint32_t DefGetTarget() {
    return GmInputSvc().AvGetTarget();
}
void DefCamStopLookAt() {
    GmCamSetLookAtAgent(0);
}
void DefCamGetView(Coord3f* position, Coord3f* target, float* fov) {
    GmCamGetView(position, target, fov);
}
void DefCamBuffAdded(uint32_t buffId, uint32_t skill) {
    GmCamOnBuffAdded(buffId, skill);
}
bool DefPostProcIsInitialized() {
    return PostProcIsInitialized() != 0;
}
// Agents and attributes are 32-bit: a wider word names neither.
void DefSkillListSet(uintptr_t agent, uintptr_t attribute) {
    if (agent <= UINT32_MAX && attribute <= UINT32_MAX)
        SkillListAttribChanged(uint32_t(agent), uint32_t(attribute));
}
// The sound call wants a path, so the file id is first written out as one into a local buffer of
// the size the file module prescribes.
void DefPlaySound(uint32_t fileId) {
    char16_t path[FILE_ID_PATH_CHARS];
    FileIdToPath(fileId, path);
    UiPlaySound(path, false);
}
// An unknown hero gives 0 instead of a null dereference.
uint32_t DefHeroGetAgent(uint32_t hero) {
    const CharCliHeroData* data = CharCliHeroGetData(hero);
    return data ? data->agent : 0;
}
void DefHeroCommandersUpdate(uintptr_t hero) {
    GmHeroCommanderAddFromParty(uint32_t(hero));
}
// Gives 0 when the agent is no known hero. The MSG_PARTY_MEMBER_DATA reaction relies on that to
// refuse the message.
uint32_t DefHeroFindByAgent(uint32_t agent) {
    const CharCliActiveHero* hero = CharCliHeroFindByAgent(agent);
    return hero ? hero->hero : 0;
}
// The records' name fields are handed on as they are: the person notices refuse a name that
// is not terminated within its bound.
void DefPersonAddFriendName(const void* record) {
    // The table passes the record untyped, so the caller must hand over a FriendRecord that is not
    // null. FriendUpdated checks the pointer before it calls either friend notice.
    const auto* r = static_cast<const FriendRecord*>(record);
    PersonAddFriendName(r->friendName, r->characterName);
}
void DefPersonSetFriendName(const void* record) {
    const auto* r = static_cast<const FriendRecord*>(record);
    PersonSetFriendName(r->friendName, r->characterName);
}
void DefPersonAddGuildMemberName(const void* record) {
    // The same contract as for friends, with a GuildCliMember: the pointer is dereferenced here at
    // once, and GuildMember has refused null by then.
    const auto* m = static_cast<const GuildCliMember*>(record);
    PersonAddGuildMemberName(m->memberName, m->characterName);
}
void DefPersonSetGuildMemberName(const void* record) {
    const auto* m = static_cast<const GuildCliMember*>(record);
    PersonSetGuildMemberName(m->memberName, m->characterName);
}
// Maps a message number to the item client's matching send function. 0x80 takes no arguments, so a
// and b are ignored for it. A number without a case is logged and sends nothing, so a new item
// message needs a case here.
void DefItemSendMsg(uint32_t msg, uint32_t a, uint32_t b) {
    switch (msg) {
    case 0x80:
        ItemCliSendMsg80();
        break;
    case 0x86:
        ItemCliSendMsg86(a, b);
        break;
    case 0x87:
        ItemCliSendMsg87(a, b);
        break;
    default:
        LogMsg(LOG_ERROR, "Game screen: no item message 0x%x", msg);
        break;
    }
}
// When the item is unknown the result is false and *type is left as it was; Mannequin tests the
// result before it reads the type.
bool DefItemGetType(uint32_t item, uint32_t* type) {
    const ItemData* data = ItemCliGetData(item);
    if (!data)
        return false;
    *type = data->type;
    return true;
}
const char16_t* DefChallengeGetText(uint32_t challenge) {
    CharCliChallengeInfo info = {};
    return CharCliChallengeGetInfo(challenge, &info) ? info.name : nullptr;
}
// The party client has one test function per bit, and just bits 4, 6, 7 and 8 are wired up here.
// Another bit reads as false without a log entry, so a reaction that needs a new bit must add its
// case.
bool DefPartyTestStateBit(uint32_t bit) {
    switch (bit) {
    case 4:
        return PartyCliTestStateBit4() != 0;
    case 6:
        return PartyCliTestStateBit6() != 0;
    case 7:
        return PartyCliTestStateBit7() != 0;
    case 8:
        return PartyCliTestStateBit8() != 0;
    default:
        return false;
    }
}
// Gives 0 when the party client has no player at that index. PartyState skips a 0 and goes on with
// the next index.
uint32_t DefPartyPlayerId(uint32_t party, uint32_t index) {
    const PartyPlayer* player = PartyCliGetPlayer(party, index);
    return player ? player->playerId : 0;
}
const char16_t* DefPartySearchGetName(uint32_t key) {
    const PartySearchEntry* entry = PartyCliGetSearchEntry(key);
    return entry ? entry->name : nullptr;
}
void DefTradeSendMsg01() {
    TradeCliSendMsg01();
}
void DefErrorBox(uint32_t frame, const char16_t* text, bool marked) {
    // The mark travels as the code value 80 or as 0. The MSG_PARTY_TEXT reaction derives the flag
    // by comparing the message's code with that same 80.
    UiErrorBox(frame, 0, text, marked ? uint32_t(PARTY_TEXT_MARKED) : 0u);
}
void DefCamShake(float amplitude, float duration) {
    GmCamShakeJitter(amplitude, duration);
}
void DefCamShakeSmooth(float amplitude, float period, float duration) {
    GmCamShakeSmooth(amplitude, period, duration);
}
void DefIconFree(uint32_t item) {
    UiIconFree(item);
}
void DefIconRelease(uint32_t key) {
    UiIconRelease(key);
}
void DefLabelShow(uint32_t frame, const UiMsgMissionFloatText* notice) {
    GmLabelShowFloatText(frame, 0, notice);
}
// The frame goes unused because the label service fades its labels without being told which frame
// they belong to.
void DefLabelRemove(uint32_t) {
    GmLabelFadeAll();
}
uint32_t DefLocalPlayer() {
    return GmApi().MissionCliGetPlayerId();
}

// Starts from a zeroed table, so an entry not set here stays null. A null frame class is
// tolerated, because FrameClass logs it and the caller skips the frame. The other entries are
// called without a test, so a new function entry needs its default here.
constexpr GmReactProcs MakeDefaults() {
    GmReactProcs p = {};
    p.frames[GMREACT_FRAME_REDIRECT] = PtRedirectProc;
    p.frames[GMREACT_FRAME_OVERLAY] = GmOverlayProc;
    p.frames[GMREACT_FRAME_AGENT_TEXT] = AtFloatProc;
    p.frames[GMREACT_FRAME_AGENT_ICON] = AtNumberProc;
    p.frames[GMREACT_FRAME_AGENT_MODEL] = AtModelTextProc;
    p.frames[GMREACT_FRAME_AGENT_FLAG] = AtNameProc;
    p.frames[GMREACT_FRAME_MONOLOGUE] = AtBalloonProc;
    p.frames[GMREACT_FRAME_HINT] = GmHintProc;
    p.frames[GMREACT_FRAME_NOTIFY_TEXT] = GmNotifyTextProc;
    p.frames[GMREACT_FRAME_QUEST_COMPLETE] = GmQuestCompleteProc;
    p.frames[GMREACT_FRAME_UNLOCK_ENTRY] = GmUnlockBlurbProc;
    p.frames[GMREACT_FRAME_DIALOGUE_LINE] = GmAgentDialogueProc;
    p.frames[GMREACT_FRAME_SCORE_SUMMARY] = ScoreSummaryProc;
    p.frames[GMREACT_FRAME_BOOK] = BookWindowProc;
    p.frames[GMREACT_FRAME_CREDITS] = CreditsCategoryProc;
    p.IsGameMaster = DefIsGameMaster;
    p.LocalPlayer = DefLocalPlayer;
    p.DisplayCoded = CommCliDisplayCoded;
    p.SendChat = CommCliSendChat;
    p.FeatureGetKind = UiAccountFeatureGetKind;
    p.FeatureGetOwned = UiAccountFeatureGetOwned;
    p.FeatureGetTextId = UiAccountFeatureGetTextId;
    p.AgentIsValid = DefAgentIsValid;
    p.AgentGetName = CharCliAgentGetName;
    p.AgentGetPosition = DefAgentGetPosition;
    p.AgentGetPlayer = DefAgentGetPlayer;
    p.PlayerGetAgent = CharCliPlayerGetAgent;
    p.GetTarget = DefGetTarget;
    p.AvResumeViews = AvResumeViews;
    p.CamForgetAgent = GmCamOnAgentRemoved;
    p.CamFollowMarker = GmCamFollowMarker;
    p.CamStopLookAt = DefCamStopLookAt;
    p.CamShake = DefCamShake;
    p.CamShakeSmooth = DefCamShakeSmooth;
    p.CamGetView = DefCamGetView;
    p.CamBuffAdded = DefCamBuffAdded;
    p.CamBuffRemoved = GmCamOnBuffRemoved;
    p.WalkSetPlayer = GmWalkSetPlayer;
    p.WalkSuspend = GmWalkSuspend;
    p.WalkCancelAutoRun = GmWalkCancelAutoRun;
    p.PostProcIsInitialized = DefPostProcIsInitialized;
    p.PostProcSetPair = PostProcSetPair;
    p.PostProcSetTint = PostProcSetTint;
    p.PostProcSetRange = PostProcSetRange;
    p.PostProcFadeIn = PostProcFadeIn;
    p.PostProcFadeOut = PostProcFadeOut;
    p.PlaySound = DefPlaySound;
    p.SkillListSet = DefSkillListSet;
    p.SkillListRefresh = SkillListPartyChanged;
    p.HeroAttributeNotice = DefHeroAttributeNotice;
    p.HeroCommandersUpdate = DefHeroCommandersUpdate;
    p.HeroCommanderRefresh = GmHeroCommanderRefresh;
    p.HeroCommanderRemove = GmHeroCommanderRemove;
    p.HeroGetAgent = DefHeroGetAgent;
    p.HeroFindByAgent = DefHeroFindByAgent;
    p.PersonAddFriendName = DefPersonAddFriendName;
    p.PersonSetFriendName = DefPersonSetFriendName;
    p.PersonAddGuildMemberName = DefPersonAddGuildMemberName;
    p.PersonSetGuildMemberName = DefPersonSetGuildMemberName;
    p.AddFriendOfPlayer = GmViewAddFriendOfPlayer;
    p.IconFree = DefIconFree;
    p.IconRelease = DefIconRelease;
    p.ItemUseOnAgent = DefItemUseOnAgent;
    p.MoveItem = DefMoveItem;
    p.ItemSendMsg = DefItemSendMsg;
    p.ItemGetInventory = ItemCliGetItemInventory;
    p.ItemGetName = DefItemGetName;
    p.ItemGetType = DefItemGetType;
    p.GetStat = CharCliGetStat;
    p.ChallengeGetText = DefChallengeGetText;
    p.PartySearchGetName = DefPartySearchGetName;
    p.PartyTestStateBit = DefPartyTestStateBit;
    p.PartyPlayerCount = PartyCliGetPlayerCount;
    p.PartyPlayerId = DefPartyPlayerId;
    p.TradeSendMsg01 = DefTradeSendMsg01;
    p.SendTargetAction = CharCliSendTargetAction;
    p.ErrorBox = DefErrorBox;
    p.LabelShow = DefLabelShow;
    p.LabelRemove = DefLabelRemove;
    p.StartMenuRebuildIcons = GmViewRestoreStartMenuIcons;
    return p;
}
constexpr GmReactProcs s_defaults = MakeDefaults();
// constinit makes the compiler refuse run-time initialisation. The table therefore already points
// at s_defaults before dynamic initialisers in other translation units run.
constinit CUpcall<GmReactProcs> s_procs(&s_defaults);

const GmReactProcs& P() {
    return s_procs.Get();
}

// Words kept from one message to a later one. MSG_UPGRADE_START fills upgrade[0], [1] and [3],
// MSG_UPGRADE_WORD replaces [1], and MSG_UPGRADE_OPEN hands the array to the upgrade window.
// MSG_USE_PAIR stores its two items for callers of GmViewGetPendingItems. The values stay until a
// later message overwrites them or ResetPending zeroes them.
GmViewPendingItems s_pending;

// ---- Payload words ----

const uintptr_t* Words(void* payload) {
    return static_cast<const uintptr_t*>(payload);
}
// Keeps the low 32 bits of the word. No range check happens here, so ids that become child codes
// go through AgentCode afterwards.
uint32_t Word(const uintptr_t* w, unsigned i) {
    return uint32_t(w[i]);
}
// The sender put the bit pattern of a float into the word, not a converted number. The low 32 bits
// are copied into a float, so 0x3f800000 reads as 1.0. A plain cast would give about 1065353216,
// and memcpy avoids the undefined behaviour of a pointer cast.
float FloatWord(const uintptr_t* w, unsigned i) {
    const uint32_t bits = uint32_t(w[i]);
    float value;
    memcpy(&value, &bits, sizeof(value));
    return value;
}
// For messages that send a bare number the payload pointer is the number itself and must not be
// dereferenced. A null payload simply means 0 here.
uint32_t Value(void* payload) {
    return uint32_t(reinterpret_cast<uintptr_t>(payload));
}
// Returns false so that a range check can end in it, as AgentCode does. React writes the call as
// "Bad(...) || true" because a refused message still counts as handled.
bool Bad(uint32_t msg, const char* what, uint32_t value) {
    LogMsg(LOG_ERROR, "Game screen: message 0x%x with %s %u ignored", msg, what, value);
    return false;
}
// An id that names a child in one of the per-agent ranges.
bool AgentCode(uint32_t msg, uint32_t id) {
    // An id in range ends the expression without a log entry. Otherwise Bad logs it and supplies
    // the false. Id 0 passes, so callers for whom 0 means no agent must test for that themselves.
    return id < AGENT_CODES || Bad(msg, "agent", id);
}

// Looks the class up at each use, so a newly installed table takes effect with the next frame
// made. Existing frames keep the class they were created with. Null means that the caller must
// create nothing.
FrameProc FrameClass(GmReactFrame which) {
    const FrameProc proc = P().frames[which];
    if (!proc)
        LogMiss(which);
    return proc;
}
// Makes a child of the given kind and puts it on its layer. The result is 0 both when the kind has
// no class and when creation fails, so callers test it before they touch the frame. It does not
// look for a child that already has the code; reactions that want a single child search for it or
// destroy it first.
uint32_t CreateChild(uint32_t frame, GmReactFrame which, uint32_t styles, uint32_t code,
                     void* param, const char16_t* name, int32_t layer) {
    const FrameProc proc = FrameClass(which);
    if (!proc)
        return 0;
    const uint32_t id = FrameCreate(frame, styles, code, proc, param, name);
    if (id)
        FrameSetLayer(id, layer);
    return id;
}

// The struct is cleared first, so fields the service leaves unwritten read as 0 and not as stack
// contents. Each call takes a fresh snapshot; a reaction that tests several fields should keep one
// copy.
GmViewMission Mission() {
    GmViewMission m = {};
    GmViewSvc().GetMission(&m);
    return m;
}
bool Observing() {
    return GmViewSvc().IsObserver() != 0;
}
// GmViewChangeFlags takes the bits to set first and the bits to clear second. Turning flag f on
// therefore calls it with (f, 0), and turning it off with (0, f). The direct calls elsewhere
// follow the same order.
void SetFlag(uint32_t flag, bool on) {
    GmViewChangeFlags(on ? flag : 0u, on ? 0u : flag);
}
bool Flag(uint32_t flag) {
    return (GmViewGetFlags() & flag) != 0;
}
// Bubbles are refused just where both hold: the map is of the game kind and the mission carries
// the flag. The flag alone does not silence them on other map kinds. The chat reactions ask this;
// a monologue posted as MSG_MONOLOGUE does not.
bool BubblesAllowed() {
    const GmViewMission m = Mission();
    return !(m.mapKind == MISSION_MAP_GAME && (m.flags & MISSION_FLAG_NO_BUBBLES));
}
// A control's hide mask has one bit per reason. Just the customization bit is tested, so a queue
// hidden for another reason, such as a cinematic, still accepts entries.
bool HiddenByCustomization(uint32_t code) {
    return (GmViewGetHideMask(code) & (1u << SHOW_TYPE_CUSTOMIZE)) != 0;
}

// A queue entry: the queue makes the entry's frame at once with the data as its create
// parameter, so the data need only live through the call.
void Enqueue(uint32_t queue, uint32_t styles, uint32_t code, FrameProc proc, const void* data) {
    // The entry's code identifies it within the queue: a hint uses its key and a dialogue line its
    // agent, while notices and unlocks use 0.
    UiPlacementItem entry = {styles, code, proc, const_cast<void*>(data)};
    FrameSendMsg(queue, MSG_QUEUE_ENQUEUE, &entry, nullptr);
}

// Null text is dropped quietly, so callers can pass on a record's text without testing it, as the
// party notice does.
void Chat(uint32_t channel, const char16_t* coded) {
    if (coded)
        P().DisplayCoded(channel, coded);
}

// The agent's coded name, or the text for no name.
const char16_t* AgentName(uint32_t agent) {
    // The validity test comes first, so the name service is not asked about an agent that is gone.
    // Both an invalid agent and one without a name end in the same replacement text, so the result
    // can go into TextEncode directly.
    const char16_t* name = P().AgentIsValid(agent) ? P().AgentGetName(agent) : nullptr;
    return name ? name : TextEncodeId(TEXT_NO_NAME);
}

// ---- Reactions ----

void AccountFeature(const uintptr_t* w) {
    const uint32_t feature = Word(w, 0);
    // The index is checked before the service sees it, and an index past the end is logged and
    // dropped. A feature whose kind is FEATURE_KIND_NONE, or of which nothing is owned, ends
    // quietly without a chat line.
    if (feature >= GMREACT_ACCOUNT_FEATURES) {
        Bad(MSG_ACCOUNT_FEATURE, "feature", feature);
        return;
    }
    const uint32_t kind = P().FeatureGetKind(feature);
    if (kind == FEATURE_KIND_NONE)
        return;
    if (const uint32_t owned = P().FeatureGetOwned(kind))
        Chat(CHAT_CHANNEL_INFO,
             TextEncode(TEXT_FEATURE_OWNED, TEXT_PARAM_NUM1, owned, TEXT_PARAM_CODED1,
                        TextEncodeId(P().FeatureGetTextId(kind)), 0));
}

// The line goes to a dialogue queue as its box's create record, as the service posted it.
void DialogueLine(uint32_t frame, const UiMsgCharAgentSay* said) {
    // A non-zero speaker field selects queue 92 with plain styles. Zero selects queue 93 and gives
    // the entry the no-speaker style.
    const auto speakerKind = uint32_t(said->speaker);
    const uint32_t code = speakerKind ? CODE_DIALOGUE_1 : CODE_DIALOGUE_2;
    // When the player has hidden this queue, the line is broadcast again as an agent's chat line
    // on the heroes' channel. React's MSG_CHAT_AGENT case can then show it as a bubble over the
    // agent, if the mission allows bubbles.
    if (HiddenByCustomization(code)) {
        UiMsgChatAgent bubble = {CHAT_CHANNEL_HEROES, said->line, said->name, said->agent, 0};
        FrameBroadcastMsg(MSG_CHAT_AGENT, &bubble, nullptr);
        return;
    }
    // The dialogue queue is expected to exist already. Unlike UnlockBlurb, this reaction does not
    // create one, and without a queue the line is lost with a log entry.
    const uint32_t queue = FrameGetChild(frame, code);
    if (!queue) {
        LogMsg(LOG_ERROR, "Game screen: no dialogue queue %u; the line is dropped", code);
        return;
    }
    if (const FrameProc proc = FrameClass(GMREACT_FRAME_DIALOGUE_LINE))
        Enqueue(queue, speakerKind ? 0u : uint32_t(QUEUE_ENTRY_SPEAKER_NONE), uint32_t(said->agent),
                proc, said);
}

// A float text, number or model text of the agent views, handed on as its frame's create record.
template <class Record>
void FloatText(uint32_t frame, uint32_t msg, GmReactFrame which, const Record* record) {
    const auto id = uint32_t(record->agent);
    if (AgentCode(msg, id))
        CreateChild(frame, which, 0, GmViewChildCode(GMVIEW_RANGE_AGENT_TEXT, id),
                    const_cast<Record*>(record), nullptr, -7);
}

// The three float messages that end a text come here with the same range, so each of them clears
// whatever stands at that id's code. An id out of range is logged and destroys nothing.
void RemoveRange(uint32_t frame, uint32_t msg, uint32_t range, uint32_t id) {
    if (AgentCode(msg, id))
        GmViewDestroyChildren(frame, GmViewChildCode(range, id));
}

// The game master's action texts: "<agent> used <skill>" and the like, as a chat notice.
void ActionText(uint32_t msg, const UiMsgAgentSkillUse& use) {
    // The order of the verbs is the order of the message ids, starting at MSG_ACTION_FIRST: offset
    // 0 reads " canceled " and offset 2 reads " used ". A verb added or moved here without its
    // message puts the wrong word in the notice.
    static constexpr const char16_t* s_verbs[MSG_ACTION_LAST - MSG_ACTION_FIRST + 1] = {
        u" canceled ", u" executed ", u" used ", u" was interrupted while using ",
        u" is warming up "};
    // An unknown skill id gives null, and the notice then shows the text for no name instead of
    // the skill.
    const ConstSkillData* skill = ConstSkillGet(uint32_t(use.skill));
    CArray<char16_t> text(128);
    text.SetCount(100, 0);
    TextBufferAppendCoded(&text, AgentName(uint32_t(use.agent)));
    TextBufferAppendLiteral(&text, s_verbs[msg - MSG_ACTION_FIRST]);
    TextBufferAppendId(&text, skill ? skill->name : uint32_t(TEXT_NO_NAME));
    // The notice goes out on channel 5. React's own MSG_CHAT_NOTICE case picks out channel 7, so
    // an action text does not come back to this screen as red error text.
    UiMsgChatText notice = {CHAT_NOTICE_ACTION, text.Ptr()};
    FrameBroadcastMsg(MSG_CHAT_NOTICE, &notice, nullptr);
}

// Passes the record on to the flag frame of its agent, if it has one.
template <class Record>
void ToFlagFrame(uint32_t frame, uint32_t msg, uint32_t sendMsg, const Record* record) {
    const auto agent = uint32_t(record->agent);
    if (!AgentCode(msg, agent))
        return;
    // An agent without a flag frame is normal and is passed over without a log entry.
    if (const uint32_t flag =
            FrameGetChild(frame, GmViewChildCode(GMVIEW_RANGE_AGENT_FRAME, agent)))
        FrameSendMsg(flag, sendMsg, const_cast<Record*>(record), nullptr);
}

void ScreenTint(uint32_t frame, const GmOverlayTint* tint) {
    const uint32_t overlay = CreateChild(frame, GMREACT_FRAME_OVERLAY, STYLES_OVERLAY, CODE_OVERLAY,
                                         const_cast<GmOverlayTint*>(tint), nullptr, 1);
    // A zero id means that the overlay has no class or could not be made, and there is nothing to
    // fade.
    if (overlay)
        FrameFadeOpacity(overlay, 0.5f, 0.0f, TINT_FADE_SECONDS, 5);
}

void TargetChanged(uint32_t frame, const UiMsgAgentTargetChanged* m) {
    if (!m)
        return;
    // A target of 0 means that nothing is targeted. It hides the trade button, clears the hover
    // and asks for no examination.
    const auto target = uint32_t(m->shown);
    if (const uint32_t button = FrameGetChild(frame, GMVIEW_CHILD_TRADE_BUTTON)) {
        (void)button;
        // The button is offered for a target that can be traded with, unless a trade window is
        // open and calls itself busy.
        bool shown = target && GmIsTradeCandidate(target);
        if (shown) {
            if (const uint32_t trade = FrameGetChild(frame, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) +
                                                                uint32_t(DLG_TRADE))) {
                // Preset to 0 because the window answers through this pointer. A window that gives
                // no answer thus counts as idle, and the button stays available.
                uint32_t busy = 0;
                FrameSendMsg(trade, MSG_TRADE_BUSY, nullptr, &busy);
                shown = busy == 0;
            }
        }
        // Despite the function's name, true in this argument means shown. The cinematic reactions
        // show the same sense: they pass false when a cinematic starts and true when it ends.
        GmViewSetControlHidden(frame, GMVIEW_CHILD_TRADE_BUTTON, shown, SHOW_TYPE_SINGLE);
    }
    // The hover follows the target only when the message says the shown target changed. The
    // mouse-moved flag is cleared first, along with it.
    if (m->shownChanged) {
        GmViewChangeFlags(0, GMVIEW_FLAG_MOUSE_MOVED);
        GmViewSvc().AvSetHover(target);
    }
    if (m->manualChanged)
        P().CamStopLookAt();
    // In examine mode each new target is examined at once. GmViewExamineTarget reads the target
    // from the service again and does not take the one in this message.
    if (Flag(GMVIEW_FLAG_EXAMINE) && target && P().IsGameMaster())
        GmViewExamineTarget();
}

// The words are {strength, duration, agent} for an agent and {strength, duration, x, y} for a
// point. The shake weakens with the distance from the player's own agent: strength 2 at 300 units
// leaves 2 - 0.96 = 1.04, and from 625 units on nothing is left.
void ShakeFrom(uint32_t msg, const uintptr_t* w) {
    const float strength = FloatWord(w, 0);
    const uint32_t controlled = GmViewSvc().ControlledAgent();
    Coord3f own = {};
    // Without a controlled agent, or without its position, there is no distance to measure, so
    // there is no shake.
    if (!controlled || !P().AgentGetPosition(controlled, &own))
        return;
    float d = 0;
    if (msg == MSG_SHAKE_FROM_AGENT) {
        Coord3f source = {};
        // A source that has no position any more shakes nothing. A distance of 0 would shake at
        // full strength instead.
        if (!P().AgentGetPosition(Word(w, 2), &source))
            return;
        const float dx = source.x - own.x, dy = source.y - own.y, dz = source.z - own.z;
        d = std::sqrt(dx * dx + dy * dy + dz * dz);
    } else {
        // A point carries no height, so its distance is measured on the ground plane. The agent
        // case above uses all three axes.
        const float dx = FloatWord(w, 2) - own.x, dy = FloatWord(w, 3) - own.y;
        d = std::sqrt(dx * dx + dy * dy);
    }
    const float left = strength - SHAKE_FALLOFF * d;
    // A NaN from a bad point shakes nothing.
    if (left > 0)
        P().CamShake(left, FloatWord(w, 1));
}

void ScreenEffect(const uintptr_t* w) {
    if (!P().PostProcIsInitialized())
        return;
    const uint32_t preset = Word(w, 0);
    const float strength = FloatWord(w, 1);
    // Strength 0 switches the effect off. It is tested before the preset index, so a message that
    // ends an effect works whatever index it carries.
    if (strength == 0) {
        P().PostProcFadeOut(1.0f);
        return;
    }
    // The index must be checked here because ApplyScreenEffect merely asserts it before reading
    // the table. A NaN or infinite strength is refused too, as it would spread into each scaled
    // value.
    if (preset >= GMREACT_EFFECT_PRESETS || !std::isfinite(strength)) {
        Bad(MSG_SCREEN_EFFECT, "preset", preset);
        return;
    }
    // Preset 0 responds linearly and the others by the square, so strength 0.5 gives 0.5 for
    // preset 0 and 0.25 for the rest.
    GmViewApplyScreenEffect(preset, preset == 0 ? strength : strength * strength);
}

// Two notices can follow one activation: unspent attribute points, then the tutorial text for one
// particular hero. The second dereferences the entry without a test, so React's refusal of a null
// payload must stay in front of this.
void HeroActivate(const void* entry) {
    P().HeroAttributeNotice(entry);
    GmReactHeroTutorialNotice(static_cast<const CharCliActiveHero*>(entry));
}

void HeroAiMode(const void* entry) {
    const auto* hero = static_cast<const CharCliActiveHero*>(entry);
    // The mode is added to the first mode text, so modes 0 to 2 give texts 56359 to 56361. Mode 3
    // would land on 56362, which is the attribute points text.
    if (hero->aiMode > 2) {
        Bad(MSG_HERO_AI_MODE, "AI mode", hero->aiMode);
        return;
    }
    Chat(CHAT_CHANNEL_HEROES,
         TextEncode(TEXT_HERO_NOTICE, TEXT_PARAM_CODED1, AgentName(hero->agent),
                    TEXT_PARAM_CODED1 + 1, TextEncodeId(TEXT_HERO_MODE_FIRST + hero->aiMode), 0));
}

void CinematicStarted(uint32_t frame) {
    // A cinematic brings the interface out of the hidden state held in this flag. The layout has
    // to be redone because of it, but is left alone when the flag was not set.
    if (Flag(GMVIEW_FLAG_UI_HIDDEN_CINEMATIC)) {
        GmViewChangeFlags(0, GMVIEW_FLAG_UI_HIDDEN_CINEMATIC);
        FrameInvalidateLayout(frame);
    }
    GmViewSvc().GmCamSetMode(GMCAM_MODE_CINEMATIC, true);
    // While the cinematic runs, MSG_MONOLOGUE is unsubscribed; CinematicStopped subscribes it
    // again. The two reactions must stay a pair: what is unregistered, hidden or suspended here is
    // restored there.
    FrameUnregisterMsg(frame, MSG_MONOLOGUE);
    P().WalkCancelAutoRun();
    GmViewSetControlsHidden(frame, SHOW_TYPE_CINEMATIC, false);
    GmViewSvc().AvSuspendViews();
    P().LabelRemove(frame);
}

void CinematicStopped(uint32_t frame) {
    const GmViewSvcProcs& svc = GmViewSvc();
    svc.GmCamSetMode(GMCAM_MODE_CINEMATIC, false);
    FrameRegisterMsg(frame, MSG_MONOLOGUE);
    GmViewSetControlsHidden(frame, SHOW_TYPE_CINEMATIC, true);
    // The team banner is due once. The flag is set whether or not this map qualifies, so a later
    // cinematic on the same screen skips the test.
    if (!Flag(GMVIEW_FLAG_TEAMS_SHOWN)) {
        // The same maps as at the screen's creation get the banner.
        const GmViewMission m = Mission();
        if (m.mapKind == MISSION_MAP_GAME && (m.type == 3 || m.type == 12 || m.type == 16) &&
            svc.MissionCliEnumTeams() > 1)
            svc.GmMatchShow(frame);
        GmViewChangeFlags(GMVIEW_FLAG_TEAMS_SHOWN, 0);
    }
    P().AvResumeViews();
    // The map label waits for two events, the end of the cinematic and the guild data, each with
    // its own flag. Whichever comes last shows it. If guild data arrives during the cinematic,
    // that case clears its flag and sees this one still set, so the label appears here when the
    // cinematic ends.
    if (Flag(GMVIEW_FLAG_LABEL_AFTER_CINEMATIC)) {
        GmViewChangeFlags(0, GMVIEW_FLAG_LABEL_AFTER_CINEMATIC);
        if (!Flag(GMVIEW_FLAG_LABEL_AFTER_GUILD))
            svc.GmMapLabelShow(frame);
    }
}

void ErrorText(uint32_t frame, const char16_t* text) {
    // A new error replaces the old one at once. The old timer has to go as well, or it would fire
    // early and fade the new text after less than its 1.5 seconds.
    GmViewDestroyChildren(frame, GMVIEW_CHILD_ERROR_TEXT);
    FrameKillTimer(frame, GMVIEW_TIMER_ERROR_FADE);
    const uint32_t error = FrameCreate(frame, STYLES_ERROR_TEXT, GMVIEW_CHILD_ERROR_TEXT,
                                       CtlTextProc, const_cast<char16_t*>(text), u"TxtError");
    // When the text frame cannot be made, the sound and the timer are skipped too. The previous
    // error is already gone by then.
    if (!error)
        return;
    FrameSetLayer(error, 1);
    FrameSetTextStyle(error, ERROR_TEXT_STYLE);
    const uint32_t color = ERROR_TEXT_COLOR;
    CtlTextSetColor(error, &color);
    CtlTextSetEffects(error, ERROR_TEXT_EFFECTS);
    // The timer belongs to the screen's frame and not to the text, so the screen is the one that
    // reacts when it runs out.
    FrameSetTimer(frame, GMVIEW_TIMER_ERROR_FADE, ERROR_FADE_DELAY);
    P().PlaySound(SOUND_ERROR);
    FrameApplyForm(frame, u"GmView-Popup");
}

void PlayerEvent(bool death) {
    // The orbit mode is switched off by a death and on by the other player event. This and the end
    // of auto-run apply to observers too; the return below spares them the visual effect and the
    // sound.
    GmViewSvc().GmCamSetMode(GMCAM_MODE_ORBIT, !death);
    if (death)
        P().WalkCancelAutoRun();
    if (Observing())
        return;
    if (death) {
        P().PostProcFadeOut(1.0f);
        GmViewSvc().SndPlay(SOUND_PLAYER_DEATH, SOUND_EVENT_FLAGS);
    } else {
        P().PostProcFadeIn(4.0f);
        // This order lets the tint be set on an effect that is already fading in. The colour is
        // opaque black, 0xff000000.
        P().PostProcSetTint(0, 0xff000000, 0.4f);
        GmViewSvc().SndPlay(SOUND_PLAYER_EVENT, SOUND_EVENT_FLAGS);
    }
}

void UnlockBlurb(uint32_t frame, const GmUnlockRecord& unlock) {
    uint32_t queue = FrameGetChild(frame, CODE_BLURB_UNLOCK);
    if (!queue) {
        // The unlock queue is created when the first unlock arrives and is found by its code from
        // then on. Its class comes from the view's panel table and not from the frames in this
        // code's own table, so installing a GmReactProcs does not supply it.
        const FrameProc proc = GmViewPanels().procs[GMVIEW_PANEL_FRAME_QUEUE];
        if (!proc) {
            LogMiss(GMREACT_FRAME_UNLOCK_ENTRY);
            return;
        }
        uint32_t priority = 1; // the queue reads its priority through a pointer
        queue = FrameCreate(frame, STYLES_UNLOCK_QUEUE, CODE_BLURB_UNLOCK, proc, &priority,
                            u"UnlockBlurb");
        if (!queue)
            return;
        FrameApplyForm(frame, u"GmView-Popup");
    }
    const FrameProc entry = FrameClass(GMREACT_FRAME_UNLOCK_ENTRY);
    if (!entry)
        return;
    // The record is a temporary made in React and points into the message's payload. It may be
    // passed by address because the queue builds the entry's frame during this call.
    Enqueue(queue, 0, 0, entry, &unlock);
}

// A name from a fixed field, cut at its end when the field lacks a terminator.
template <size_t N> void CopyName(char16_t (&out)[N], const char16_t (&field)[N]) {
    size_t i = 0;
    for (; i + 1 < N && field[i]; ++i)
        out[i] = field[i];
    out[i] = 0;
}

void GuildInvite(const GuildCliInvite& invite) {
    // Indexed by the invitation's kind. The first text takes one name, the other two take both
    // names, which is why kind 0 has its own call below.
    static constexpr uint32_t s_texts[3] = {32919, 1844, 32920};
    // Kinds 0 to 2 have a text. A larger value would read past the table, so it is logged and
    // dropped before either name is copied.
    if (invite.kind > 2) {
        Bad(MSG_GUILD_INVITE, "kind", invite.kind);
        return;
    }
    char16_t first[GUILD_NAME_CHARS], second[GUILD_NAME_CHARS];
    CopyName(first, invite.guildName);
    CopyName(second, invite.inviterName);
    if (invite.kind == 0)
        Chat(CHAT_CHANNEL_INFO, TextEncode(s_texts[0], TEXT_PARAM_LITERAL1, first, 0));
    else
        Chat(CHAT_CHANNEL_INFO, TextEncode(s_texts[invite.kind], TEXT_PARAM_LITERAL1, first,
                                           TEXT_PARAM_LITERAL1 + 1, second, 0));
}

// The first word is the member record and the third a status to compare with the one in the
// record. A third word of 0 with a non-zero record status gives the first notice, and the reverse
// gives the second. When both are zero or both non-zero, nothing is announced.
void GuildMember(const uintptr_t* w) {
    const auto* member = reinterpret_cast<const GuildCliMember*>(w[0]);
    if (!member) {
        Bad(MSG_GUILD_MEMBER, "member", 0);
        return;
    }
    const uint32_t status = Word(w, 2);
    if (status == 0 && member->status)
        P().PersonAddGuildMemberName(member);
    else if (status != 0 && !member->status)
        P().PersonSetGuildMemberName(member);
}

void FriendUpdated(const UiMsgFriendUpdated* m) {
    const FriendRecord* record = m->record;
    if (!record) {
        Bad(MSG_FRIEND_UPDATED, "record", 0);
        return;
    }
    // Records of other categories, such as the party category that PartyState adds, change without
    // a notice.
    if (record->category != FRIEND_KIND_FRIEND)
        return;
    // Works like GuildMember, with one exception: a message status of 4 does not count as a change
    // to 0, so going from 4 to 0 gives no notice.
    const auto status = uint32_t(m->status);
    if (status == 0 && record->status)
        P().PersonAddFriendName(record);
    else if (status != 0 && status != 4 && !record->status)
        P().PersonSetFriendName(record);
}

void Hint(uint32_t frame, const UiMsgHint* hint) {
    if (HiddenByCustomization(CODE_HINT))
        return;
    const uint32_t queue = FrameGetChild(frame, CODE_HINT);
    if (!queue) {
        LogMsg(LOG_ERROR, "Game screen: no hint queue; the hint is dropped");
        return;
    }
    // The key goes into the ask message as the pointer value itself, not as an address.
    // MSG_HINT_GONE removes entries in the same way, so both sides must keep passing the bare key.
    const uintptr_t key = hint->hintId;
    uint32_t answer = 0;
    FrameSendMsg(queue, MSG_QUEUE_ASK, reinterpret_cast<void*>(key), &answer);
    // A non-zero answer means that the queue already knows this key, and the repeated hint is
    // dropped. The answer starts at 0, so a queue that does not reply accepts the hint.
    if (answer == 0)
        if (const FrameProc proc = FrameClass(GMREACT_FRAME_HINT))
            Enqueue(queue, 0, uint32_t(key), proc, hint);
}

// Applies a changed preference to the running screen. The numbers are preference ids; one without
// a case needs nothing from this screen and is ignored without a log entry.
void PrefFlagChanged(const PrefChangeMsg& change) {
    const GmViewSvcProcs& svc = GmViewSvc();
    const uint32_t value = change.value;
    switch (change.pref) {
    case 17:
        svc.AvSetDebugAgent(value);
        break;
    case 21:
        // The flag means off, so it is set when the value is 0. Preference 23 is inverted in the
        // same way, while 89 and 90 set their flags directly.
        SetFlag(GMVIEW_FLAG_PREF21_OFF, !value);
        break;
    case 22:
        svc.GmCamSetPref22(value != 0);
        break;
    case 23:
        SetFlag(GMVIEW_FLAG_PREF23_OFF, !value);
        break;
    case 57:
        svc.AvSelectSetOverlayA(value);
        break;
    case 58:
        svc.AvSelectSetOverlayB(value);
        break;
    case 59:
        GmViewApplyViewHighlight();
        break;
    case 66:
        svc.GmWalkSetDoubleTap(value);
        break;
    case 89:
        // The flag is written before the highlight is applied again, so that the call works with
        // the new setting. Preference 90 keeps the same order.
        SetFlag(GMVIEW_FLAG_HIGHLIGHT_A, value != 0);
        GmViewApplyHighlight();
        break;
    case 90:
        SetFlag(GMVIEW_FLAG_HIGHLIGHT_B, value != 0);
        GmViewApplyHighlight();
        break;
    default:
        break;
    }
}

void PrefWindowChanged(uint32_t frame, const PrefWindowChangeMsg& change) {
    const uint32_t pref = change.pref;
    GmViewCustomization custom;
    GmViewGetCustomization(frame, &custom);
    // Counts down from the last entry; an empty list ends the loop before its body runs. Just one
    // entry is applied, so if two shared a preference the later one would win.
    for (uint32_t i = custom.codeCount; i-- > 0;)
        if (custom.prefs[i] == pref) {
            GmViewApplyCustomization(frame, i);
            return;
        }
}

void BagSlot(const UiMsgItemBagSlot* n) {
    // Bag slots 0 to 3 set preferences 61 to 64, and slot 4 sets 79. The comparison with the
    // table's size is made on the full word, so a wide value cannot be cut down into a valid
    // index.
    static constexpr uint32_t s_prefs[] = {61, 62, 63, 64, 79};
    if (!n)
        return;
    const uintptr_t kind = n->bagSlot;
    if (kind < std::size(s_prefs))
        GmViewSvc().PrefSetFlag(s_prefs[kind], 1);
}

void Mannequin(uint32_t frame, const uintptr_t* w) {
    const uint32_t item = Word(w, 0);
    const GmViewSvcProcs& svc = GmViewSvc();
    // The preference is a one-time permission. Once it has been cleared below, later items end
    // here.
    if (!item || !svc.PrefGetFlag(PREF_FLAG_MANNEQUIN))
        return;
    if (Mission().world == 1) {
        uint32_t type = 0;
        if (!P().ItemGetType(item, &type))
            return;
        // Returning here leaves the preference set, so an item of an excluded or unknown type does
        // not use up the one showing. In a world other than 1 the preference is cleared without
        // opening the inventory.
        if (type == ITEM_TYPE_NO_MANNEQUIN_A || type == ITEM_TYPE_NO_MANNEQUIN_B)
            return;
        if (const uint32_t inventory = GmViewShowDialog(frame, DLG_INVENTORY, true, nullptr))
            FrameSendMsg(inventory, MSG_MANNEQUIN_SHOW, nullptr, nullptr);
    }
    svc.PrefSetFlag(PREF_FLAG_MANNEQUIN, 0);
}

void PartyState(uint32_t frame, uint32_t party) {
    const uint32_t local = P().LocalPlayer();
    const uint32_t count = P().PartyPlayerCount(party);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t player = P().PartyPlayerId(party, i);
        // A member is noted as a party friend when the id is real, is not the local player, and
        // has an agent present. MSG_PARTY_INVITE does the same for a member who joins later.
        if (player && player != local && P().PlayerGetAgent(player))
            P().AddFriendOfPlayer(player, FRIEND_CATEGORY_PARTY);
    }
    // Closing and opening the party window in a row makes it start again with the changed party.
    // The hero commanders are refreshed after that.
    GmViewShowPartyWindow(frame, false);
    GmViewShowPartyWindow(frame, true);
    P().HeroCommanderRefresh();
}

// The observers' counterpart of PartyState: RegisterMessages subscribes a frame to one of the two
// messages. It rebuilds the window, shows the main party control according to the stored
// preference, and opens the map window.
void PartyObserving(uint32_t frame) {
    GmViewShowPartyWindow(frame, false);
    GmViewShowPartyWindow(frame, true);
    const bool shown = GmViewSvc().PrefGetFlag(PREF_FLAG_PARTY_SHOWN) != 0;
    GmViewSetControlHidden(frame, CONTROL_PARTY_MAIN, shown, SHOW_TYPE_SINGLE);
    GmViewShowDialog(frame, DLG_MAP_WINDOW, true, nullptr);
}

void PartyReady(uint32_t frame, uint32_t flag) {
    const GmViewMission m = Mission();
    // Only outposts whose mission carries the party-ready flag touch the main party control. It is
    // shown while the message's flag is 0 and hidden otherwise, since true means shown in this
    // argument.
    if (m.mapKind == MISSION_MAP_OUTPOST && (m.flags & MISSION_FLAG_PARTY_READY))
        GmViewSetControlHidden(frame, CONTROL_PARTY_MAIN, !flag, SHOW_TYPE_SINGLE);
    // The battle window opens when the flag is 0, state bits 6 and 7 are both set, and child 6
    // does not exist yet.
    if (flag == 0 && P().PartyTestStateBit(PARTY_BIT_READY) &&
        !FrameGetChild(frame, CODE_PARTY_BATTLE_CHILD) && P().PartyTestStateBit(PARTY_BIT_BATTLE))
        GmViewShowDialog(frame, WIN_PARTY_BATTLE, true, nullptr);
}

void QuestComplete(uint32_t frame, uint32_t msg, void* record) {
    // While the window is up, a further quest message is dropped and does not replace what it
    // shows.
    uint32_t window = FrameGetChild(frame, CODE_QUEST_COMPLETE);
    if (window)
        return;
    window = CreateChild(frame, GMREACT_FRAME_QUEST_COMPLETE, STYLES_QUEST, CODE_QUEST_COMPLETE,
                         nullptr, nullptr, 6);
    // The window is created without a record and gets it now, under the original message id. The
    // five quest messages share this path, so the id is what tells the window which one occurred.
    if (window)
        FrameSendMsg(window, msg, record, nullptr);
}

// The score notice is the banner's create record and its message 70.
void Score(uint32_t frame, const UiMsgCharNotice158* teams) {
    void* record = const_cast<UiMsgCharNotice158*>(teams);
    if (const uint32_t score = FrameGetChild(frame, GMVIEW_CHILD_SCORE)) {
        FrameSendMsg(score, MSG_SET, record, nullptr);
        return;
    }
    CreateChild(frame, GMREACT_FRAME_SCORE_SUMMARY, STYLES_SCORE, GMVIEW_CHILD_SCORE, record,
                nullptr, 3);
}

void CreditsWindow(uint32_t frame) {
    if (FrameGetChild(frame, CODE_CREDITS_WINDOW))
        return;
    const uint32_t window = CreateChild(frame, GMREACT_FRAME_CREDITS, STYLES_CREDITS_WINDOW,
                                        CODE_CREDITS_WINDOW, nullptr, nullptr, 0);
    if (!window)
        return;
    // The dialog class is added on top of the credits class before the size is set. MSG_SET comes
    // last and carries the number 5 as the pointer value, the same form MSG_CREDITS_VALUE uses for
    // the panel.
    FrameAddClass(window, UiCtlDlgProc, CREDITS_DLG_FLAGS);
    FrameSetMinSize(window, {300, 300});
    FrameSetRect(window, {362, 234}, {300, 300});
    FrameSendMsg(window, MSG_SET, reinterpret_cast<void*>(uintptr_t(5)), nullptr);
}

void ExamineMode() {
    if (!P().IsGameMaster())
        return;
    // Flips the flag and then reads it back, so the chat line describes the new state.
    SetFlag(GMVIEW_FLAG_EXAMINE, !Flag(GMVIEW_FLAG_EXAMINE));
    const char16_t* text =
        Flag(GMVIEW_FLAG_EXAMINE) ? u"Examine mode enabled." : u"Examine mode disabled.";
    Chat(CHAT_CHANNEL_INFO, TextEncode(TEXT_EXAMINE, TEXT_PARAM_LITERAL1, text, 0));
}

void TradeWith(uint32_t frame, uint32_t agent) {
    if (!P().AgentIsValid(agent)) {
        Bad(MSG_TRADE_WITH, "agent", agent);
        return;
    }
    // An agent that is no player gives 0 here. The test below requires a non-zero player, so a
    // trade window that reports partner 0 is not mistaken for a match.
    const uint32_t player = P().AgentGetPlayer(agent);
    const uint32_t trade =
        FrameGetChild(frame, uint32_t(GMVIEW_CHILD_FLOATING_FIRST) + uint32_t(DLG_TRADE));
    if (trade) {
        uint32_t with = 0;
        FrameSendMsg(trade, 72, nullptr, &with);
        // A request for the partner already in the window is passed to that window, and no new
        // action is sent. For anyone else the window is destroyed, the trade client's message 01
        // is sent, and just then does the target action go out.
        if (with == player && player) {
            FrameSendMsg(trade, MSG_SET, nullptr, nullptr);
            return;
        }
        FrameDestroy(trade);
        P().TradeSendMsg01();
    }
    P().SendTargetAction(agent);
}

void SkillTome(uint32_t frame, const UiMsgItemTome* used) {
    // The old window is closed before the item is examined, so the new one is made from the new
    // record. If the item is 0 or has no name, the window stays closed.
    GmViewShowDialog(frame, WIN_SKILL_TOME, false, nullptr);
    const auto item = uint32_t(used->item);
    const char16_t* name = item ? P().ItemGetName(item) : nullptr;
    if (!name)
        return;
    // The dialog call takes a pointer it could write through, so it gets a copy and the sender's
    // record stays untouched.
    UiMsgItemTome tome = *used;
    if (const uint32_t window = GmViewShowDialog(frame, WIN_SKILL_TOME, true, &tome))
        FrameSetTitle(window, name);
}

// A floating window's child code is the first floating code plus its index. A window that exists
// but is hidden is left in place.
void CloseIfShown(uint32_t frame, uint32_t index) {
    const uint32_t window = FrameGetChild(frame, GMVIEW_CHILD_FLOATING_FIRST + index);
    if (window && FrameIsShown(window))
        FrameDestroy(window);
}

void Install(const GmReactProcs* procs) {
    s_procs.Install(procs);
}
const GmReactProcs& Svc() {
    return s_procs.Get();
}

const GmViewPendingItems& Pending() {
    return s_pending;
}
void ResetPending() {
    s_pending = {};
}

void RegisterMessages(uint32_t frame) {
    // Read once, when the frame registers. A screen that started as an observer's keeps the
    // observer's party message until it registers again.
    const bool observing = Observing();
    for (const Range& r : s_registered) {
        if (r.first == 0) {
            FrameRegisterMsg(frame, observing ? MSG_PARTY_OBSERVING : MSG_PARTY_STATE);
            continue;
        }
        for (uint32_t msg = r.first; msg <= r.last; ++msg)
            FrameRegisterMsg(frame, msg);
    }
    FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    FrameRegisterMsg(frame, FRAME_MSG_RENDER_TICK);
    FrameRegisterMsg(frame, FRAME_MSG_DRAW_BEGIN);
    FrameRegisterMsg(frame, FRAME_MSG_KEY_REMAP);
}

void ShowMonologue(uint32_t frame, const GmViewMonologue& monologue) {
    if (!AgentCode(MSG_MONOLOGUE, monologue.speaker))
        return;
    const uint32_t code = GmViewChildCode(GMVIEW_RANGE_MONOLOGUE, monologue.speaker);
    // One bubble per speaker: the earlier one is destroyed before the new one is made at the same
    // code. Monologues and chat bubbles both come through here, so a chat line also replaces a
    // speech.
    GmViewDestroyChildren(frame, code);
    CreateChild(frame, GMREACT_FRAME_MONOLOGUE, 0, code, const_cast<GmViewMonologue*>(&monologue),
                nullptr, -7);
}

void ExamineTarget() {
    // MSG_EXAMINE and TargetChanged both end here, and for MSG_EXAMINE this is the only test that
    // the player is a game master. Keep it in front of the command.
    if (!P().IsGameMaster())
        return;
    const uint32_t target = P().GetTarget();
    char16_t text[16];
    StrPrintf(text, 16, u"/.examine %u", target);
    P().SendChat(text, target);
}

// Changes the flag and the registrations together. React tests the flag as well, so an action
// message that arrives some other way still prints nothing while the texts are off.
void SetActionTexts(uint32_t frame, bool on) {
    SetFlag(GMVIEW_FLAG_ACTION_TEXTS, on);
    for (uint32_t msg = MSG_ACTION_FIRST; msg <= MSG_ACTION_LAST; ++msg)
        if (on)
            FrameRegisterMsg(frame, msg);
        else
            FrameUnregisterMsg(frame, msg);
}

void ApplyScreenEffect(uint32_t preset, float s) {
    ASSERT(preset < GMREACT_EFFECT_PRESETS);
    const Preset& p = s_presets[preset];
    const GmReactProcs& r = P();
    // The first value scales with s, while the second moves from the neutral 1 towards pairY.
    // Preset 0 at s = 0.5 gives 0.3 and 0.01 * 0.5 + 1 = 1.005, and its tint amount becomes 0.375.
    r.PostProcSetPair(p.pairX * s, (p.pairY - 1.0f) * s + 1.0f);
    // Packs the colour as opaque alpha, red, green and blue from the top byte down. Preset 0, with
    // 0, 92 and 255, becomes 0xff005cff.
    const uint32_t color = 0xff000000u | uint32_t(p.red) << 16 | uint32_t(p.green) << 8 | p.blue;
    r.PostProcSetTint(p.tint * s, color, 1.0f);
    r.PostProcSetRange(p.rangeA * s, p.rangeB, p.rangeC);
    r.PostProcFadeIn(1.0f);
}

// Handles one message in stages: first those whose payload is a value or may be absent, then the
// window reactions, then a refusal of null payloads, then those that read a record, and last the
// two id ranges. True means that the message was dealt with, even if it was refused as malformed.
// False means that nothing here knows it.
bool React(uint32_t frame, uint32_t msg, void* payload) {
    const uintptr_t* w = Words(payload);
    const GmReactProcs& p = P();
    const GmViewSvcProcs& svc = GmViewSvc();
    // Messages whose payload is a value, or none.
    switch (msg) {
    case MSG_CHAR_CREATED:
        // A created character that is no player gives 0 and gets no marker.
        if (const uint32_t player = p.AgentGetPlayer(Value(payload)))
            GmViewAddPartyMarker(frame, player);
        return true;
    case MSG_FLOAT_TEXT_GONE:
    case MSG_FLOAT_ICON_GONE:
    case MSG_FLOAT_MODEL_GONE:
        RemoveRange(frame, msg, GMVIEW_RANGE_AGENT_TEXT, Value(payload));
        return true;
    case MSG_MONOLOGUE_GONE:
        RemoveRange(frame, msg, GMVIEW_RANGE_MONOLOGUE, Value(payload));
        return true;
    case MSG_NAMEPLATE_GONE:
        RemoveRange(frame, msg, GMVIEW_RANGE_AGENT_FRAME, Value(payload));
        return true;
    case MSG_WALK_PLAYER:
        p.WalkSetPlayer(Value(payload));
        return true;
    case MSG_BUFF_REMOVED:
        p.CamBuffRemoved(Value(payload));
        return true;
    case MSG_BROADCAST_17E: {
        UiMsgFlag pending = {.flag = 1};
        FrameBroadcastMsg(MSG_BROADCAST_17E_OUT, &pending, nullptr);
        return true;
    }
    case MSG_PARTY_MARKER:
        GmViewAddPartyMarker(frame, Value(payload));
        return true;
    case MSG_NPC_LEFT:
        // The NPC windows stay while the NPC is still the target.
        if (p.GetTarget() != GmViewGetNpcDialogAgent())
            GmViewCloseNpcDialogs(frame);
        // Walking is suspended whether or not the NPC windows were closed.
        p.WalkSuspend();
        return true;
    case MSG_CINE_STARTED:
        CinematicStarted(frame);
        return true;
    case MSG_CINE_STOPPED:
        CinematicStopped(frame);
        return true;
    case MSG_HOTKEYS:
        // The old keys are cleared before the current ones are registered, so a key that was given
        // up does not keep working. The start menu icons are rebuilt after that.
        FrameClearHotkeys(frame);
        GmViewRegisterHotkeys(frame);
        p.StartMenuRebuildIcons(frame);
        // Examine mode does not outlast the game master status it depends on.
        if (!p.IsGameMaster())
            GmViewChangeFlags(0, GMVIEW_FLAG_EXAMINE);
        return true;
    case MSG_PLAYER_EVENT:
    case MSG_PLAYER_DEATH:
        PlayerEvent(msg == MSG_PLAYER_DEATH);
        return true;
    // These are claimed without any action. Returning true also ends the search, so
    // GmViewReactWindows does not see them.
    case MSG_CLOCK_CLEARED:
    case MSG_CLOCK_SET:
    case MSG_ITEM_FD:
    case MSG_ITEM_10A:
    case MSG_PARTY_12B:
    case MSG_ITEM_19F:
        return true;
    case MSG_GADGET_CINEMATIC:
        // The gadget's cinematic command reaches the cinematic module itself.
        return true;
    case MSG_DISTRICT: {
        if (const uint32_t chooser = FrameGetChild(frame, GMVIEW_CHILD_DISTRICT)) {
            const GmViewMission m = Mission();
            // The chooser reads four words in this order: mission, territory, language and the
            // district from the payload. When the chooser is not open the message has no effect.
            uint32_t words[4] = {m.missionId, uint32_t(m.territory), uint32_t(m.language),
                                 Value(payload)};
            FrameSendMsg(chooser, MSG_SET, words, nullptr);
        }
        return true;
    }
    case MSG_GUILD_INFO:
    case MSG_GUILD_RESET:
        // The other half of the label rule in CinematicStopped: the guild data has arrived, and
        // the label is shown unless a cinematic still holds it back.
        if (Flag(GMVIEW_FLAG_LABEL_AFTER_GUILD)) {
            GmViewChangeFlags(0, GMVIEW_FLAG_LABEL_AFTER_GUILD);
            if (!Flag(GMVIEW_FLAG_LABEL_AFTER_CINEMATIC))
                svc.GmMapLabelShow(frame);
        }
        return true;
    case MSG_HINT_GONE:
        // {key}: the queue takes the key itself.
        if (!payload)
            return Bad(msg, "payload", 0) || true;
        if (!HiddenByCustomization(CODE_HINT))
            if (const uint32_t queue = FrameGetChild(frame, CODE_HINT))
                FrameSendMsg(queue, MSG_QUEUE_REMOVE, reinterpret_cast<void*>(w[0]), nullptr);
        return true;
    case MSG_ITEM_DELETED:
        p.IconFree(Value(payload));
        return true;
    case MSG_SALVAGE_DONE:
        CloseIfShown(frame, WIN_SALVAGE);
        return true;
    case MSG_ITEM_80_A:
    case MSG_ITEM_80_B:
        p.ItemSendMsg(0x80, 0, 0);
        return true;
    case MSG_ITEM_CHANGED:
    case MSG_ITEM_MARKET:
        p.IconRelease(Value(payload));
        return true;
    case MSG_UPGRADE_OPEN:
        // The window receives the address of the pending words themselves, as MSG_UPGRADE_START
        // and MSG_UPGRADE_WORD left them.
        GmViewShowDialog(frame, WIN_UPGRADE, true, s_pending.upgrade);
        return true;
    case MSG_UPGRADE_DONE:
        CloseIfShown(frame, WIN_UPGRADE);
        return true;
    case MSG_PARTY_OBSERVING:
        PartyObserving(frame);
        return true;
    case MSG_REDIRECT:
        // An earlier redirect window is destroyed first, so a repeated message restarts the window
        // and does not add a second one.
        GmViewDestroyChildren(frame, CODE_REDIRECT);
        if (CreateChild(frame, GMREACT_FRAME_REDIRECT, 0, CODE_REDIRECT, nullptr, u"DlgRedirect",
                        2))
            FrameApplyForm(frame, u"GmView-Popup");
        return true;
    case MSG_CHALLENGE: {
        // {challenge, marker x, marker y, plane, extra, map, flags}
        if (!payload)
            return Bad(msg, "payload", 0) || true;
        const char16_t* text = p.ChallengeGetText(Word(w, 0));
        if (text && text[0]) {
            UiMsgMissionNoticeText notice = {
                .codedText = TextEncode(TEXT_CHALLENGE, TEXT_PARAM_LITERAL1, text, 0)};
            FrameBroadcastMsg(MSG_NOTIFY_TEXT, &notice, nullptr);
        }
        return true;
    }
    case MSG_TOGGLE_TOURN:
        GmViewToggleDialog(frame, WIN_AUTO_TOURN, nullptr);
        return true;
    case MSG_CREDITS:
        CreditsWindow(frame);
        return true;
    case MSG_HOVER:
        if (const auto* m = static_cast<const AtMsgHover*>(payload); m && uint32_t(m->agentId)) {
            const uint32_t agent = uint32_t(m->agentId);
            GmViewChangeFlags(GMVIEW_FLAG_HOVER_HELD, 0);
            svc.AvSetHover(agent);
        } else {
            // Losing the hover clears just the flag. The views are not told to drop the hovered
            // agent here.
            GmViewChangeFlags(0, GMVIEW_FLAG_HOVER_HELD);
        }
        return true;
    case MSG_DECK_BUILDER: {
        // The dialog reads its parameter through a pointer, so the value from the payload is put
        // into a local first.
        uint32_t value = Value(payload);
        GmViewToggleDialog(frame, DLG_DECK_BUILDER, &value);
        return true;
    }
    case MSG_EXAMINE:
        GmViewExamineTarget();
        return true;
    case MSG_EXAMINE_MODE:
        ExamineMode();
        return true;
    case MSG_HAIR_STYLE:
    case MSG_HAIR_STYLE_B:
        GmViewShowDialog(frame, WIN_HAIR_STYLE, true, nullptr);
        return true;
    case MSG_MERCENARIES:
        GmViewShowDialog(frame, WIN_MERCENARIES, true, nullptr);
        return true;
    case MSG_HELP_GUIDE:
        GmViewShowDialog(frame, DLG_HELP_GUIDE, true, nullptr);
        return true;
    case MSG_PARTY_SEARCH_TOGGLE:
        GmViewToggleDialog(frame, DLG_PARTY_SEARCH, nullptr);
        return true;
    case MSG_TRADE_WITH: {
        const auto* m = static_cast<const UiMsgTradeRequest*>(payload);
        if (!m)
            return Bad(msg, "payload", 0) || true;
        TradeWith(frame, uint32_t(m->agent));
        return true;
    }
    case MSG_STAT: {
        const GmViewMission m = Mission();
        // The deck builder opens by itself when stat 9 is the one that changed and its value is
        // now 2, except on mission 212 and on missions with the no-bubbles flag.
        if (m.missionId != MISSION_NO_DECK_BUILDER && !(m.flags & MISSION_FLAG_NO_BUBBLES) &&
            Value(payload) == STAT_DECK && p.GetStat(STAT_DECK) == 2)
            GmViewShowDialog(frame, DLG_DECK_BUILDER, true, nullptr);
        return true;
    }
    case MSG_PLACEMENT:
        if (payload)
            GmViewSavePlacementOf(frame, static_cast<const UiMsgWindowPlaced*>(payload)->frame);
        return true;
    default:
        break;
    }
    // Runs before the null test below, so a message it claims is not bound by the rule that a
    // payload must be present.
    if (GmViewReactWindows(frame, msg, payload))
        return true;
    if (!payload) {
        // Every message below reads its payload.
        switch (msg) {
        // A case in the second switch that reads its payload belongs in this list, or a null
        // payload would be dereferenced there. The action and quest ranges make their own test
        // further down.
        case MSG_ACCOUNT_FEATURE:
        case MSG_AGENT_STATE_FLAGS:
        case MSG_DIALOGUE_LINE:
        case MSG_AGENT_DESTROYED:
        case MSG_AGENT_CONTROLLED:
        case MSG_MARKER:
        case MSG_PARTY_STATE:
        case MSG_PARTY_SEARCH:
        case MSG_FLOAT_TEXT:
        case MSG_FLOAT_ICON:
        case MSG_FLOAT_MODEL:
        case MSG_MONOLOGUE:
        case MSG_FLAG_SET:
        case MSG_FLAG_CLEARED:
        case MSG_SCREEN_TINT:
        case MSG_TARGET_CHANGED:
        case MSG_MISSION_FLOAT_TEXT:
        case MSG_SKILL_LIST_A:
        case MSG_SKILL_LIST_B:
        case MSG_SCREEN_EFFECT:
        case MSG_HERO_ACTIVATE:
        case MSG_HERO_AI_MODE:
        case MSG_BUFF_ADDED:
        case MSG_VOTE:
        case MSG_CINE_CAMERA:
        case MSG_SHAKE:
        case MSG_SHAKE_SMOOTH:
        case MSG_SHAKE_FROM_AGENT:
        case MSG_SHAKE_FROM_POINT:
        case MSG_CHAT_NOTICE:
        case MSG_CHAT_AGENT:
        case MSG_CHAT_PLAYER:
        case MSG_FRIEND_UPDATED:
        case UI_MSG_START_WHISPER:
        case MSG_CREDITS_VALUE:
        case MSG_NOTIFY_TEXT:
        case MSG_UNLOCK_A:
        case MSG_UNLOCK_B:
        case MSG_UNLOCK_C:
        case MSG_UNLOCK_D:
        case MSG_GUILD_INVITE:
        case MSG_GUILD_MEMBER:
        case MSG_HINT:
        case MSG_BAG_SLOT:
        case MSG_ITEM_REMOVED:
        case MSG_BOOK:
        case MSG_MANNEQUIN:
        case MSG_USE_PROMPT:
        case MSG_USE_PAIR:
        case MSG_SKILL_TOME:
        case MSG_UPGRADE_WORD:
        case MSG_PARTY_REQUEST:
        case MSG_PARTY_NOTICE:
        case MSG_PARTY_MEMBERS:
        case MSG_PARTY_MEMBER_DATA:
        case MSG_PARTY_INVITE:
        case MSG_PARTY_LOCK:
        case MSG_PARTY_READY:
        case MSG_PARTY_TEXT:
        case MSG_PREF_FLAG:
        case MSG_PREF_WINDOW:
        case MSG_SCORE:
        case MSG_CUSTOMIZATION:
        case MSG_SUPPRESSING:
        case MSG_USE_ON_AGENT:
        case MSG_MOVE_ITEM:
        case MSG_UPGRADE_START:
        case MSG_PARTY_BATTLE:
            return Bad(msg, "payload", 0) || true;
        default:
            break;
        }
    }
    switch (msg) {
    case MSG_ACCOUNT_FEATURE:
        AccountFeature(w);
        return true;
    case MSG_AGENT_STATE_FLAGS:
        // The cast turns bit 0x80000000 of the change mask into the sign, so just changes that
        // include this bit reach the agent's flag frame. Other changes are claimed and dropped.
        if (const auto* m = static_cast<const UiMsgAgentStateFlags*>(payload);
            int32_t(m->changed) < 0)
            ToFlagFrame(frame, msg, msg, m);
        return true;
    case MSG_DIALOGUE_LINE:
        DialogueLine(frame, static_cast<const UiMsgCharAgentSay*>(payload));
        return true;
    // The party client posts {party, leader} and {from, to}.
    case MSG_PARTY_STATE:
        PartyState(frame, Word(w, 0));
        return true;
    case MSG_PARTY_SEARCH: {
        const auto entry = uint32_t(static_cast<const UiMsgPartySearchAsk*>(payload)->entry);
        const char16_t* name = p.PartySearchGetName(entry);
        if (!name)
            return Bad(msg, "search entry", entry) || true;
        Chat(CHAT_CHANNEL_INFO, TextEncode(TEXT_SEARCH_ENTRY, TEXT_PARAM_LITERAL1, name, 0));
        return true;
    }
    // The agent views post these as {agent} and {marker, ...}.
    case MSG_AGENT_DESTROYED:
        p.CamForgetAgent(uint32_t(static_cast<const UiMsgAgentDestroyed*>(payload)->agent));
        return true;
    case MSG_AGENT_CONTROLLED:
        svc.GmCamSetAgent(Word(w, 0));
        return true;
    case MSG_MARKER:
        p.CamFollowMarker(Word(w, 0));
        return true;
    case MSG_FLOAT_TEXT:
        FloatText(frame, msg, GMREACT_FRAME_AGENT_TEXT,
                  static_cast<const UiMsgAgentFloatText*>(payload));
        return true;
    case MSG_FLOAT_ICON:
        FloatText(frame, msg, GMREACT_FRAME_AGENT_ICON,
                  static_cast<const UiMsgAgentFloatNumber*>(payload));
        return true;
    case MSG_FLOAT_MODEL:
        FloatText(frame, msg, GMREACT_FRAME_AGENT_MODEL,
                  static_cast<const UiMsgAgentFloatModel*>(payload));
        return true;
    case MSG_MONOLOGUE: {
        const auto* said = static_cast<const UiMsgCharAgentText*>(payload);
        GmViewShowMonologue(frame, {uint32_t(said->agent), said->text, uint32_t(said->milliseconds),
                                    uint32_t(said->kind)});
        return true;
    }
    case MSG_FLAG_SET: {
        // The name plate is made from the agent views' record.
        auto* plate = static_cast<UiMsgAgentPlate*>(payload);
        const auto agent = uint32_t(plate->agent);
        if (AgentCode(msg, agent))
            CreateChild(frame, GMREACT_FRAME_AGENT_FLAG, STYLES_FLAG_FRAME,
                        GmViewChildCode(GMVIEW_RANGE_AGENT_FRAME, agent), plate, nullptr, 0);
        return true;
    }
    case MSG_FLAG_CLEARED:
        ToFlagFrame(frame, msg, MSG_FLAG_FRAME_CLEARED,
                    static_cast<const UiMsgAgentPlate*>(payload));
        return true;
    case MSG_SCREEN_TINT:
        ScreenTint(frame, static_cast<const GmOverlayTint*>(payload));
        return true;
    case MSG_TARGET_CHANGED:
        TargetChanged(frame, static_cast<const UiMsgAgentTargetChanged*>(payload));
        return true;
    case MSG_MISSION_FLOAT_TEXT:
        p.LabelShow(frame, static_cast<const UiMsgMissionFloatText*>(payload));
        return true;
    case MSG_CINE_CAMERA: {
        const auto* query = static_cast<const CinematicCameraQuery*>(payload);
        if (!query)
            return Bad(msg, "payload", 0) || true;
        Coord3f position = {}, target = {};
        float fov = 0;
        p.CamGetView(&position, &target, &fov);
        // The message is a question, answered through the pointers in its record. Each pointer may
        // be null when the sender does not want that part; position and look-at point are written
        // as three floats.
        if (query->position)
            memcpy(query->position, &position, sizeof(float) * 3);
        if (query->lookAt)
            memcpy(query->lookAt, &target, sizeof(float) * 3);
        if (query->fov)
            *query->fov = fov;
        return true;
    }
    case MSG_SHAKE:
        p.CamShake(FloatWord(w, 0), FloatWord(w, 1));
        return true;
    case MSG_SHAKE_SMOOTH:
        p.CamShakeSmooth(FloatWord(w, 0), FloatWord(w, 1), FloatWord(w, 2));
        return true;
    case MSG_SHAKE_FROM_AGENT:
    case MSG_SHAKE_FROM_POINT:
        ShakeFrom(msg, w);
        return true;
    case MSG_SKILL_LIST_A: {
        const auto* m = static_cast<const UiMsgAttribRemoved*>(payload);
        p.SkillListSet(m->agent, m->attrib);
        return true;
    }
    case MSG_SKILL_LIST_B: {
        const auto* m = static_cast<const UiMsgAttribEntryChanged*>(payload);
        // A message without an entry has no attribute to name, so the skill list is left alone.
        if (m->entry)
            p.SkillListSet(m->agent, m->entry->attrib);
        return true;
    }
    case MSG_SCREEN_EFFECT:
        ScreenEffect(w);
        return true;
    case MSG_HERO_ACTIVATE:
        HeroActivate(payload);
        return true;
    case MSG_HERO_AI_MODE:
        HeroAiMode(payload);
        return true;
    case MSG_BUFF_ADDED: {
        const auto* m = static_cast<const UiMsgBuffTargetAdd*>(payload);
        const CharCliBuffTarget* buff = m->record;
        // Buffs of other agents do not affect the camera; just those on the controlled agent are
        // passed on.
        if (buff && uint32_t(m->agent) == svc.ControlledAgent())
            p.CamBuffAdded(buff->buffId, buff->skill);
        return true;
    }
    case MSG_VOTE: {
        // The window takes the notice's words as they came; the name's pointer goes on whole.
        UiMsgCharNotice6D vote = *static_cast<const UiMsgCharNotice6D*>(payload);
        GmViewShowDialog(frame, WIN_VOTE, true, &vote);
        return true;
    }
    case MSG_CHAT_NOTICE: {
        const auto* m = static_cast<const UiMsgChatText*>(payload);
        if (uint32_t(m->channel) == CHAT_NOTICE_ERROR && m->text)
            ErrorText(frame, m->text);
        return true;
    }
    case MSG_CHAT_AGENT: {
        const auto* m = static_cast<const UiMsgChatAgent*>(payload);
        const auto channel = uint32_t(m->channel);
        // An agent's line becomes a bubble on channel 1 or the heroes' channel unless it is marked
        // hidden. Players, in the next case, are also shown for channel 3.
        if (!m->hidden && (channel == 1 || channel == CHAT_CHANNEL_HEROES) && BubblesAllowed())
            GmViewShowMonologue(frame, {uint32_t(m->agent), m->text, MONOLOGUE_MS, 0});
        return true;
    }
    case MSG_CHAT_PLAYER: {
        const auto* m = static_cast<const UiMsgChatPlayer*>(payload);
        const auto channel = uint32_t(m->channel);
        // A speaking player without an agent on this map has nothing to hang a bubble on, so the
        // line is left to the chat window.
        if ((channel == 3 || channel == 1 || channel == CHAT_CHANNEL_HEROES) && BubblesAllowed())
            if (const uint32_t agent = p.PlayerGetAgent(uint32_t(m->playerId)))
                GmViewShowMonologue(frame, {agent, m->text, MONOLOGUE_MS, 1});
        return true;
    }
    case MSG_FRIEND_UPDATED:
        FriendUpdated(static_cast<const UiMsgFriendUpdated*>(payload));
        return true;
    case UI_MSG_START_WHISPER:
        // The notice is the whisper target's name itself, as the chat window takes it.
        if (const uint32_t chat = FrameGetChild(frame, CODE_CHAT))
            FrameSendMsg(chat, GM_CHAT_MSG_WHISPER, static_cast<char16_t*>(payload), nullptr);
        return true;
    case MSG_CREDITS_VALUE: {
        // The panel is made by the first value and reused afterwards. Either way the value arrives
        // by MSG_SET, so creation and update share one path.
        uint32_t panel = FrameGetChild(frame, CODE_CREDITS_PANEL);
        if (!panel)
            panel = CreateChild(frame, GMREACT_FRAME_CREDITS, STYLES_CREDITS_PANEL,
                                CODE_CREDITS_PANEL, nullptr, nullptr, -4);
        if (panel)
            FrameSendMsg(panel, MSG_SET, reinterpret_cast<void*>(w[0]), nullptr);
        return true;
    }
    case MSG_NOTIFY_TEXT:
        if (const uint32_t queue = FrameGetChild(frame, CODE_NOTIFY)) {
            if (const FrameProc proc = FrameClass(GMREACT_FRAME_NOTIFY_TEXT))
                Enqueue(queue, 0, 0, proc, payload);
        }
        return true;
    case MSG_UNLOCK_A:
        UnlockBlurb(
            frame, {.type = GM_UNLOCK_HERO, .hero = static_cast<const UiMsgAcctFlagSet*>(payload)});
        return true;
    case MSG_UNLOCK_B:
        UnlockBlurb(frame, {.type = GM_UNLOCK_ITEM,
                            .item = static_cast<const UiMsgAcctUnlockAdded*>(payload)});
        return true;
    case MSG_UNLOCK_C: {
        const auto* m = static_cast<const UiMsgAcctUnlockSet*>(payload);
        // The message also reports values being set to 0, and that is no unlock to announce.
        if (m->value)
            UnlockBlurb(frame, {.type = GM_UNLOCK_MISSION, .mission = m});
        return true;
    }
    case MSG_UNLOCK_D:
        UnlockBlurb(frame, {.type = GM_UNLOCK_SKILL,
                            .skill = static_cast<const UiMsgAcctSkillUnlocked*>(payload)});
        return true;
    case MSG_GUILD_INVITE:
        GuildInvite(*static_cast<const GuildCliInvite*>(payload));
        return true;
    case MSG_GUILD_MEMBER:
        GuildMember(w);
        return true;
    case MSG_HINT:
        Hint(frame, static_cast<const UiMsgHint*>(payload));
        return true;
    case MSG_BAG_SLOT:
        BagSlot(static_cast<const UiMsgItemBagSlot*>(payload));
        return true;
    case MSG_ITEM_REMOVED:
        if (const auto* n = static_cast<const UiMsgItemInBag*>(payload))
            p.IconFree(uint32_t(n->item));
        return true;
    case MSG_BOOK: {
        // The NPC windows are closed before the book opens. An open book is kept and gets the new
        // record, so a second message changes what it shows.
        GmViewCloseNpcDialogs(frame);
        uint32_t book = FrameGetChild(frame, CODE_BOOK);
        if (!book) {
            book =
                CreateChild(frame, GMREACT_FRAME_BOOK, STYLES_BOOK, CODE_BOOK, nullptr, u"Book", 0);
            if (book)
                FrameApplyForm(frame, u"GmView");
        }
        if (book)
            FrameSendMsg(book, MSG_SET, static_cast<UiMsgItemPair*>(payload), nullptr);
        return true;
    }
    case MSG_MANNEQUIN:
        Mannequin(frame, w);
        return true;
    case MSG_USE_PROMPT: {
        GmViewUseItemPrompt(frame, {Word(w, 0), Word(w, 1), {Word(w, 2), Word(w, 3), Word(w, 4)}});
        return true;
    }
    case MSG_USE_PAIR: {
        const auto& m = *static_cast<const InvSalvageMsg*>(payload);
        // Nothing is sent yet: the pair waits in s_pending until someone asks for it through
        // GmViewGetPendingItems.
        s_pending.usePair[0] = uint32_t(m.targetItemId);
        s_pending.usePair[1] = uint32_t(m.kitItemId);
        return true;
    }
    case MSG_SKILL_TOME:
        SkillTome(frame, static_cast<const UiMsgItemTome*>(payload));
        return true;
    case MSG_UPGRADE_START: {
        // The item slot leaves the first word unwritten; the target is the third.
        const auto& m = *static_cast<const InvUpgradeMsg*>(payload);
        s_pending.upgrade[0] = uint32_t(m.targetItemId);
        s_pending.upgrade[1] = uint32_t(m.mode);
        s_pending.upgrade[3] = uint32_t(m.upgradeItemId);
        // Asks the server about the target item, identified by its inventory and its id. The
        // upgrade item stays in upgrade[3] for the later message.
        p.ItemSendMsg(0x87, p.ItemGetInventory(s_pending.upgrade[0]), s_pending.upgrade[0]);
        return true;
    }
    case MSG_UPGRADE_WORD:
        // Sends the new second word together with the upgrade item remembered from
        // MSG_UPGRADE_START, so the two messages must come in that order.
        s_pending.upgrade[1] = Word(w, 1);
        p.ItemSendMsg(0x86, s_pending.upgrade[1], s_pending.upgrade[3]);
        return true;
    case MSG_PARTY_REQUEST:
        if (Word(w, 0) == 0 && p.PartyTestStateBit(PARTY_BIT_BATTLE))
            GmViewShowDialog(frame, WIN_PARTY_BATTLE, false, nullptr);
        return true;
    case MSG_PARTY_NOTICE:
        Chat(CHAT_CHANNEL_PARTY, static_cast<const UiMsgPartyNotice*>(payload)->text);
        return true;
    case MSG_PARTY_MEMBERS: {
        const auto* m = static_cast<const UiMsgPartyHenchmanAdded*>(payload);
        // The skill list is refreshed for any added henchman, but the hero commanders are updated
        // just for one that the local player owns.
        p.SkillListRefresh(m);
        const PartyHenchman* entry = m->henchman;
        if (entry && entry->owner == p.LocalPlayer())
            p.HeroCommandersUpdate(entry->a);
        return true;
    }
    case MSG_PARTY_MEMBER_DATA: {
        // The local player's hero left; the commanders know it by its hero id.
        const auto* m = static_cast<const UiMsgPartyHenchmanRemoved*>(payload);
        if (uint32_t(m->owner) != p.LocalPlayer())
            return true;
        // The message names an agent, while the commanders are keyed by hero, so the hero is
        // looked up first. The close message is broadcast before the commander is removed.
        UiMsgHeroCommander close = {.hero = p.HeroFindByAgent(uint32_t(m->agent))};
        if (!close.hero)
            return Bad(msg, "agent of no hero", uint32_t(m->agent)) || true;
        FrameBroadcastMsg(MSG_HERO_CLOSE, &close, nullptr);
        p.HeroCommanderRemove(uint32_t(close.hero));
        return true;
    }
    case MSG_PARTY_INVITE: {
        const PartyPlayer* player = static_cast<const UiMsgPartyPlayer*>(payload)->player;
        if (!player)
            return true;
        // A member whose agent is not present yet is skipped, and so is the player's own agent.
        const uint32_t agent = p.PlayerGetAgent(player->playerId);
        if (agent && agent != svc.ControlledAgent())
            p.AddFriendOfPlayer(player->playerId, FRIEND_CATEGORY_PARTY);
        return true;
    }
    case MSG_PARTY_LOCK:
        if (static_cast<const UiMsgPartyLock*>(payload)->locked) {
            // Locking the party clears the stored visibility of the search window as well as
            // closing it. Unlocking does not open it again.
            GmFloatSvc().PrefSetWindowVisible(PREF_WINDOW_PARTY_SEARCH, false);
            GmViewShowDialog(frame, DLG_PARTY_SEARCH, false, nullptr);
        }
        return true;
    case MSG_PARTY_READY:
        PartyReady(frame, Word(w, 0));
        return true;
    case MSG_PARTY_TEXT: {
        const auto* m = static_cast<const UiMsgPartyText*>(payload);
        // A box appears only while state bit 7 is set, for texts of the error kind that have a
        // text. Code 80 marks the box.
        if (p.PartyTestStateBit(PARTY_BIT_BATTLE) && m->kind == PARTY_TEXT_KIND_ERROR && m->text)
            p.ErrorBox(frame, m->text, m->code == PARTY_TEXT_MARKED);
        return true;
    }
    case MSG_PREF_FLAG:
        PrefFlagChanged(*static_cast<const PrefChangeMsg*>(payload));
        return true;
    case MSG_PREF_WINDOW:
        PrefWindowChanged(frame, *static_cast<const PrefWindowChangeMsg*>(payload));
        return true;
    case MSG_SCORE:
        Score(frame, static_cast<const UiMsgCharNotice158*>(payload));
        return true;
    case MSG_CUSTOMIZATION:
        GmViewGetCustomization(frame, static_cast<GmViewCustomization*>(payload));
        return true;
    case MSG_SUPPRESSING:
        // The sender reads its answer from the record it sent, which is why the payload is written
        // to.
        static_cast<UiMsgHeroFlagClick*>(payload)->toggle = Flag(GMVIEW_FLAG_KEY_208) ? 1 : 0;
        return true;
    case MSG_USE_ON_AGENT: {
        const auto& m = *static_cast<const InvItemUseMsg*>(payload);
        const uint32_t item = uint32_t(m.itemId), agent = uint32_t(m.agentId);
        if (!item || !agent)
            return Bad(msg, "item or agent", 0) || true;
        p.ItemUseOnAgent(item, agent);
        return true;
    }
    case MSG_MOVE_ITEM:
        p.MoveItem(frame, static_cast<const InvItemMoveMsg*>(payload));
        return true;
    case MSG_PARTY_BATTLE:
        if (p.PartyTestStateBit(PARTY_BIT_BATTLE))
            GmViewShowDialog(frame, WIN_PARTY_BATTLE,
                             uint32_t(static_cast<const UiMsgBattleGuide*>(payload)->shown) != 0,
                             nullptr);
        return true;
    default:
        break;
    }
    // These messages are registered just while action texts are on, and they check their payload
    // here because they are not in the null list above.
    if (msg >= MSG_ACTION_FIRST && msg <= MSG_ACTION_LAST) {
        if (!payload)
            return Bad(msg, "payload", 0) || true;
        if (Flag(GMVIEW_FLAG_ACTION_TEXTS))
            ActionText(msg, *static_cast<const UiMsgAgentSkillUse*>(payload));
        return true;
    }
    if (msg >= MSG_QUEST_FIRST && msg <= MSG_QUEST_LAST) {
        if (payload)
            QuestComplete(frame, msg, payload);
        return true;
    }
    return false;
}

} // namespace gmreact

// A control key that has no text gives the replacement text, so the result can be used as a coded
// parameter without a test.
const char16_t* GmReactControlKeyText(uint32_t controlKey) {
    const char16_t* text = UiControlKeyText(controlKey, true);
    return text ? text : TextEncodeId(gmreact::TEXT_NO_NAME);
}

void GmReactHeroTutorialNotice(const CharCliActiveHero* hero) {
    using namespace gmreact;
    if (hero->hero == HERO_16 && (gmreact::Mission().flags & MISSION_FLAG_NO_BUBBLES))
        Chat(CHAT_CHANNEL_INFO,
             TextEncode(TEXT_HERO_16, TEXT_PARAM_CODED1, TextEncodeId(TEXT_HERO_16_ARG), 0));
}

// A hero that shows one of the account's characters goes by that character's name.
void GmReactHeroNotice(const CharCliActiveHero* hero, const char16_t* coded) {
    using namespace gmreact;
    // The local buffer takes its length from the name field it copies, so it follows if that field
    // changes size. It stays empty unless the hero data exists and is marked as a mercenary.
    char16_t own[sizeof(CharCliHeroData::name) / sizeof(char16_t)] = {};
    if (const CharCliHeroData* pool = CharCliHeroGetData(hero->hero); pool && pool->mercenary)
        StrCopy(own, pool->name, unsigned(std::size(own)));
    const GmReactProcs& p = GmReactSvc();
    // A copied name is plain text and goes in as a literal, while an agent's name is already
    // coded. The notice itself is the second coded parameter in both calls, so one text serves
    // both.
    if (own[0]) {
        p.DisplayCoded(CHAT_CHANNEL_HEROES, TextEncode(TEXT_HERO_NOTICE, TEXT_PARAM_LITERAL1, own,
                                                       TEXT_PARAM_CODED1 + 1, coded, 0));
        return;
    }
    const char16_t* name = p.AgentGetName(hero->agent);
    p.DisplayCoded(CHAT_CHANNEL_HEROES,
                   TextEncode(TEXT_HERO_NOTICE, TEXT_PARAM_CODED1,
                              name ? name : TextEncodeId(TEXT_NO_NAME), TEXT_PARAM_CODED1 + 1,
                              coded, 0));
}

// From here on come the entry points for other code. The reactions above call several of these
// too, so a change to one affects both.
void GmReactInstall(const GmReactProcs* procs) {
    gmreact::Install(procs);
}

const GmReactProcs& GmReactSvc() {
    return gmreact::Svc();
}

// Returns the live record and not a copy: a later salvage or upgrade message changes what the
// caller sees through the reference.
const GmViewPendingItems& GmViewGetPendingItems() {
    return gmreact::Pending();
}

void GmViewResetPendingItems() {
    gmreact::ResetPending();
}

void GmViewRegisterMessages(uint32_t frame) {
    gmreact::RegisterMessages(frame);
}

void GmViewShowMonologue(uint32_t frame, const GmViewMonologue& monologue) {
    gmreact::ShowMonologue(frame, monologue);
}

void GmViewExamineTarget() {
    gmreact::ExamineTarget();
}

void GmViewApplyScreenEffect(uint32_t preset, float s) {
    gmreact::ApplyScreenEffect(preset, s);
}

bool GmViewReact(uint32_t frame, uint32_t msg, void* payload) {
    return gmreact::React(frame, msg, payload);
}

void GmViewSetActionTexts(uint32_t frame, bool on) {
    gmreact::SetActionTexts(frame, on);
}
