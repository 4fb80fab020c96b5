/*
 * Describes a set of network messages as constant command arrays and routes the received ones to
 * handlers. Each array starts with the message id, followed by the commands for its fields in
 * order; two tables gather the arrays by direction, and ProtoCharGetMsgSet hands both out. Every
 * receive entry points at the same Dispatch function, which passes the record on together with the
 * handler table that ProtoCharSetHandler fills. That handler table is the only state that changes,
 * and all users of the set share it. A new message needs its array, its table entry and a matching
 * count constant.
 */
#include "net/proto/protochar.h"

#include <iterator>

#include "net/msg/msgchannel.h"

namespace {

// One slot for each receive id from 49 to 254, both included: 254 - 49 + 1 = 206. Static storage
// starts out null, so no message has a handler until ProtoCharSetHandler is called. Ids 79, 85,
// 127 and 142 have a slot here but no definition below, which leaves 202 that can arrive.
MsgDispatchProc s_handlers[254 - 49 + 1];
// Ties the slots to their first id, so message 49 belongs to slot 0 and message 254 to slot 205.
// The 49 here and the 49 in the array size above must change together, or handlers shift to the
// wrong ids; the length follows by itself through std::size. The object is constant, but the slots
// it points at stay writable.
constexpr ProtoHandlers HANDLERS{49, std::size(s_handlers), s_handlers};

// Has the signature that a definition's dispatch pointer needs. That signature has no room for a
// handler table, so the set needs a function of its own to supply HANDLERS. The record is the
// decoded message, beginning with its id; param and the result pass through unchanged.
bool Dispatch(const void* record, uintptr_t param) {
    return ProtoDispatch(HANDLERS, record, param);
}

// Client to server.
constexpr uint32_t SEND_14[] = {14, MSG_WORD, MSG_INT4, MSG_INT4};
// Has the same fields as message 14, so only the id in element 0 tells them apart. That id is
// written by hand and is not derived from the array's name; a copied array with its old id would
// still compile.
constexpr uint32_t SEND_16[] = {16, MSG_WORD, MSG_INT4, MSG_INT4};
// An array field takes two commands, the count with its limits and then the data, and the pair
// must stay together in that order. In the word form the pair also takes two words, a count and an
// address. The two arrays here are counted separately, each up to 16 elements of 4 bytes.
constexpr uint32_t SEND_17[] = {17,           MSG_WORD,           MsgArrCount(16, 4),
                                MSG_ARR_DATA, MsgArrCount(16, 4), MSG_ARR_DATA};
constexpr uint32_t SEND_18[] = {18, MSG_INT4};
// Sent by CharCliChallengeSendRequest.
constexpr uint32_t SEND_19[] = {19, MSG_INT4};
// Sent by CharCliChallengeSendAbandon.
constexpr uint32_t SEND_20[] = {20};
// Sent by CharCliChallengeSendMark.
constexpr uint32_t SEND_22[] = {22, MSG_INT4, MSG_INT1};
// Sent by CharCliHeroSetAiMode.
constexpr uint32_t SEND_23[] = {23, MSG_WORD, MSG_INT4};
// Sent by CharCliHeroSetTarget.
constexpr uint32_t SEND_24[] = {24, MSG_WORD, MSG_WORD};
// Sent by CharCliHeroCancelCommand.
constexpr uint32_t SEND_25[] = {25, MSG_WORD};
// Messages 18, 19, 26, 48 and 49 all consist of one 4-byte number. Picking the wrong one of them
// fails no size or type check; it just sends the value under another id.
constexpr uint32_t SEND_26[] = {26, MSG_INT4};
// Sent by CharCliSkillBarSendHotKey.
constexpr uint32_t SEND_27[] = {27, MSG_WORD, MSG_INT4};
// Sent by CharCliCompassSendPing.
constexpr uint32_t SEND_29[] = {29, MSG_WORD, MSG_VEC2_1, MSG_INT4};
// Sent by CharCliCompassSendPingPoint.
constexpr uint32_t SEND_30[] = {30, MSG_VEC2_1, MSG_INT4};
// Sent by CharCliSkillBarUseOnTarget.
constexpr uint32_t SEND_31[] = {31, MSG_WORD, MSG_INT4, MSG_INT4, MSG_WORD};
// Sent by CharCliSkillBarUse.
constexpr uint32_t SEND_32[] = {32, MSG_WORD, MSG_INT4, MSG_INT4};
// Sent by CharCliHeroRequestAdd.
constexpr uint32_t SEND_33[] = {33, MSG_INT2};
// Sent by CharCliHeroRequestRemove.
constexpr uint32_t SEND_34[] = {34, MSG_INT2};
// Sent by CharCliSendObserveFlag.
constexpr uint32_t SEND_35[] = {35, MSG_INT1};
// Sent by CharCliSendEffectCancel.
constexpr uint32_t SEND_36[] = {36, MSG_WORD, MSG_INT4};
// Sent by CharCliSendEffectAction.
constexpr uint32_t SEND_37[] = {37, MSG_WORD, MSG_INT4};
// Sent by CharCliSendAgentCall.
constexpr uint32_t SEND_38[] = {38, MSG_INT1, MSG_WORD};
// Sent by CharCliSkillMonitorSend.
constexpr uint32_t SEND_43[] = {43, MSG_WORD, MSG_INT4};
// Sent by CharCliWeaponSetSend.
constexpr uint32_t SEND_44[] = {44, MSG_WORD, MSG_INT4, MSG_INT4};
// Sent by CharCliSendCoreAction0.
constexpr uint32_t SEND_45[] = {45, MSG_WORD, MSG_INT1};
// The layout of message 44 with a MSG_INT1 added at the end. In the record that last field still
// fills 4 bytes, as each integer does whatever its width.
constexpr uint32_t SEND_46[] = {46, MSG_WORD, MSG_INT4, MSG_INT4, MSG_INT1};
// Without fields the id is the whole message, and the record is 4 bytes long. Messages 20, 53, 96
// and 97 are built the same way.
constexpr uint32_t SEND_47[] = {47};
// Sent by CharCliEffectSend.
constexpr uint32_t SEND_48[] = {48, MSG_INT4};
constexpr uint32_t SEND_49[] = {49, MSG_INT4};
// Sent by CharCliCompassSendDrawing.
constexpr uint32_t SEND_50[] = {50, MSG_INT4, MsgArrCount(16, 4), MSG_ARR_DATA};
// Sent by CharCliSendViewAction.
constexpr uint32_t SEND_51[] = {51, MSG_INT4, MSG_INT1};
// Sent by CharCliControlledCancelCommand.
constexpr uint32_t SEND_53[] = {53};
// Sent by CharCliSendGameAction36.
constexpr uint32_t SEND_54[] = {54, MSG_INT4};
// Sent by CharCliItemSendUseA.
constexpr uint32_t SEND_55[] = {55, MSG_INT4};
// Sent by CharCliItemSendUseB.
constexpr uint32_t SEND_56[] = {56, MSG_WORD, MSG_INT4};
// Sent by CharCliWeaponSetSendSlot.
constexpr uint32_t SEND_57[] = {57, MSG_INT1};
// Sent by CharCliSendCoreAction1.
constexpr uint32_t SEND_58[] = {58, MSG_WORD};
// Sent by CharCliGuildSendAddService.
constexpr uint32_t SEND_59[] = {59, MSG_INT4, MSG_INT1, MsgArrCount(4, 4), MSG_ARR_DATA};
// Sent by CharCliGuildSendAdjustFaction.
constexpr uint32_t SEND_60[] = {60, MSG_INT4, MSG_INT1, MSG_INT4};
// Sent by CharCliGuildSendRegister.
constexpr uint32_t SEND_61[] = {61, MSG_INT4, MsgStr(32), MsgStr(6)};
// With all four elements the record takes 4 + 4 + 4 + 16 = 28 bytes. Message 65 has the same
// layout, but message 59 puts a MSG_INT1 in front of the array, so arguments for one do not line
// up with the other.
constexpr uint32_t SEND_62[] = {62, MSG_INT4, MsgArrCount(4, 4), MSG_ARR_DATA};
// Sent by CharCliGuildSendTabard.
constexpr uint32_t SEND_63[] = {63,       MSG_INT4, MSG_INT1, MSG_INT1, MSG_INT1,
                                MSG_INT1, MSG_INT1, MSG_INT2, MSG_INT1};
// Sent by CharCliSendCoreAction2.
constexpr uint32_t SEND_64[] = {64, MSG_WORD, MSG_INT1};
constexpr uint32_t SEND_65[] = {65, MSG_INT4, MsgArrCount(4, 4), MSG_ARR_DATA};
// Sent by CharCliNpcSendChoice.
constexpr uint32_t SEND_66[] = {66, MSG_INT4};
// Sent by CharCliSkillSendPlace.
constexpr uint32_t SEND_67[] = {67, MSG_INT4};
// Two pairs of a MSG_VEC2_1 and a 4-byte number. Each send that carries a MSG_VEC2_1 follows it
// with MSG_INT4, while on the receive side MSG_INT2 usually follows, so a layout cannot be copied
// from one direction to the other.
constexpr uint32_t SEND_68[] = {68, MSG_VEC2_1, MSG_INT4, MSG_VEC2_1, MSG_INT4};
// One such pair instead of two, the layout that messages 30, 78 and 79 also use.
constexpr uint32_t SEND_69[] = {69, MSG_VEC2_1, MSG_INT4};
// Sent by CharCliSendCoreAction3.
constexpr uint32_t SEND_70[] = {70, MSG_WORD, MSG_INT1};
// Differs from messages 14 and 16 only in having no MSG_WORD in front, so both numbers sit one
// argument earlier.
constexpr uint32_t SEND_71[] = {71, MSG_INT4, MSG_INT4};
// Sent by CharCliSendAnnouncementChoice.
constexpr uint32_t SEND_72[] = {72, MSG_WORD, MSG_INT1};
// Sent by CharCliSendGameAction49.
constexpr uint32_t SEND_73[] = {73, MSG_WORD};
// Sent by CharCliMapSendTravel.
constexpr uint32_t SEND_74[] = {74, MSG_INT1};
// Sent by CharCliSendGameAction4b.
constexpr uint32_t SEND_75[] = {75, MSG_INT4};
// Sent by CharCliPrefSendData.
constexpr uint32_t SEND_76[] = {76, MsgArrCount(256, 1), MSG_ARR_DATA};
// The MSG_WORD comes third here, where most sends that have one put it first. The order of the
// commands is the order of the fields, so it must not be tidied up.
constexpr uint32_t SEND_77[] = {77, MSG_INT4, MSG_INT4, MSG_WORD, MSG_INT1};
// Sent by CharCliControlledReportPosition.
constexpr uint32_t SEND_78[] = {78, MSG_VEC2_1, MSG_INT4};
// Sent by CharCliSendMapPoint.
constexpr uint32_t SEND_79[] = {79, MSG_VEC2_1, MSG_INT4};
// Sent by CharCliSendTargetAction.
constexpr uint32_t SEND_80[] = {80, MSG_WORD};
// After the leading MSG_INT1 come two groups, each a number followed by an array. When both arrays
// are full, the record takes 4 + 4 + 2 * (4 + 4 + 64) = 152 bytes. Message 83 has a second
// MSG_INT1 in front, which moves both groups on by one argument.
constexpr uint32_t SEND_81[] = {81,           MSG_INT1, MSG_INT4,           MsgArrCount(16, 4),
                                MSG_ARR_DATA, MSG_INT4, MsgArrCount(16, 4), MSG_ARR_DATA};
// Sent by CharCliTradeSendQuote.
constexpr uint32_t SEND_82[] = {82, MSG_INT1};
// Sent by CharCliTradeTransact.
constexpr uint32_t SEND_83[] = {83,       MSG_INT1,           MSG_INT1,
                                MSG_INT4, MsgArrCount(16, 4), MSG_ARR_DATA,
                                MSG_INT4, MsgArrCount(16, 4), MSG_ARR_DATA};
// Two equal groups of a number, an array of 4-byte elements and an array of single bytes. Each
// byte array has its own count, so the layout does not force it to be as long as the array before
// it; a caller that pairs them by index must pass equal counts. Full, the record takes 4 + 4 + 2 *
// (4 + 68 + 20) = 192 bytes.
constexpr uint32_t SEND_84[] = {84,
                                MSG_INT1,
                                MSG_INT4,
                                MsgArrCount(16, 4),
                                MSG_ARR_DATA,
                                MsgArrCount(16, 1),
                                MSG_ARR_DATA,
                                MSG_INT4,
                                MsgArrCount(16, 4),
                                MSG_ARR_DATA,
                                MsgArrCount(16, 1),
                                MSG_ARR_DATA};
// Sent by CharCliAccountSendNameSet.
constexpr uint32_t SEND_85[] = {85, MSG_INT1, MsgStr(122)};
// Sent by CharCliItemSendAction56.
constexpr uint32_t SEND_86[] = {86, MSG_INT1, MSG_INT2, MSG_INT1};
// Sent by CharCliItemSendAction57.
constexpr uint32_t SEND_87[] = {87, MSG_WORD, MSG_INT1, MSG_INT2, MSG_INT1};
// Sent by CharCliSendCoreAction5.
constexpr uint32_t SEND_88[] = {88, MSG_WORD, MSG_INT1};
// Sent by CharCliSendTargetAction2.
constexpr uint32_t SEND_89[] = {89, MSG_WORD, MSG_INT4};
// Sent by CharCliNpcSendDialog.
constexpr uint32_t SEND_90[] = {90, MSG_INT4};
// Two 4-byte numbers and five MSG_INT1 fields. With 4 bytes for each of the seven, the record is 4
// + 28 = 32 bytes.
constexpr uint32_t SEND_91[] = {91,       MSG_INT4, MSG_INT4, MSG_INT1,
                                MSG_INT1, MSG_INT1, MSG_INT1, MSG_INT1};
// Sent by CharCliSendCtlChoice.
constexpr uint32_t SEND_92[] = {92, MSG_INT4};
// The narrow field comes first but still fills a whole 4-byte slot, so the number after it starts
// at offset 8 of the record, not 6.
constexpr uint32_t SEND_93[] = {93, MSG_INT2, MSG_INT4};
// Sent by CharCliSendAttribIncrease.
constexpr uint32_t SEND_94[] = {94, MSG_INT4, MSG_INT4};
// Sent by CharCliTitleSendDisplay.
constexpr uint32_t SEND_95[] = {95, MSG_INT4};
// Sent by CharCliTitleSendHide.
constexpr uint32_t SEND_96[] = {96};
// Sent by CharCliSkillCaptureSend.
constexpr uint32_t SEND_97[] = {97};
// Sent by CharCliSkillCaptureSend2.
constexpr uint32_t SEND_98[] = {98, MSG_INT4};
// Messages 99 and 102 share this layout, while message 101 lies between them with one number more,
// so the three are not interchangeable.
constexpr uint32_t SEND_99[] = {99, MSG_WORD, MSG_INT4, MSG_INT4, MSG_INT4};
// The limit counts elements, not bytes: up to eight of 4 bytes, 32 bytes of data in all.
constexpr uint32_t SEND_100[] = {100, MSG_WORD, MsgArrCount(8, 4), MSG_ARR_DATA};
constexpr uint32_t SEND_101[] = {101, MSG_WORD, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t SEND_102[] = {102, MSG_WORD, MSG_INT4, MSG_INT4, MSG_INT4};
// Sent by CharCliCharCreateSend.
constexpr uint32_t SEND_103[] = {103, MSG_INT1, MSG_INT1};
// The 32 includes the terminator, so the longest text has 31 UTF-16 units. The same holds for each
// MsgStr limit in both directions.
constexpr uint32_t SEND_104[] = {104, MsgStr(32)};
// Message 104 with a MSG_INT1 after the text. Message 200 has this layout too, and is the next
// send id after 105.
constexpr uint32_t SEND_105[] = {105, MsgStr(32), MSG_INT1};
// Sent by CharCliSendSynthAction.
constexpr uint32_t SEND_200[] = {200, MsgStr(32), MSG_INT1};

// Server to client.
constexpr uint32_t RECV_49[] = {49,       MsgStr(32), MSG_INT4, MSG_INT4,
                                MSG_INT4, MSG_INT4,   MSG_INT4, MSG_INT4};
// Receive ids are numbered separately from send ids: 50 is a single text here, but a number and an
// array when sent. An id means nothing without its direction.
constexpr uint32_t RECV_50[] = {50, MsgStr(32)};
// These are the six numbers that follow the text in message 49. Without the text they start at
// offset 4 of the record instead of 68, so one handler cannot read both messages through the same
// structure.
constexpr uint32_t RECV_51[] = {51, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_52[] = {52, MsgStr(64)};
constexpr uint32_t RECV_53[] = {53, MSG_INT2, MSG_WORD};
constexpr uint32_t RECV_54[] = {54, MSG_WORD, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_55[] = {55, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_56[] = {56, MSG_WORD, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_57[] = {57, MSG_WORD, MSG_INT1};
constexpr uint32_t RECV_58[] = {58, MSG_WORD, MSG_INT1};
// Up to 48 elements, 192 bytes of data. A count over the limit is refused while decoding, so a
// handler does not see one, but it must still read the count, since fewer elements or none are
// valid.
constexpr uint32_t RECV_59[] = {59, MSG_WORD, MsgArrCount(48, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_60[] = {60, MSG_WORD, MSG_INT1, MSG_INT1, MSG_INT1};
// Texts keep their full slot in the record however short they are, so later fields have fixed
// offsets: the first text at 4, the second at 4 + 16 = 20, the MSG_INT1 at 20 + 256 = 276 and the
// last number at 280, for 284 bytes in all.
constexpr uint32_t RECV_61[] = {61, MsgStr(8), MsgStr(128), MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_62[] = {62, MSG_WORD};
// Message 65 repeats this layout exactly. Message 66 looks close but has one MSG_WORD and three
// numbers, so its fields shift from the second one on.
constexpr uint32_t RECV_63[] = {63, MSG_WORD, MSG_WORD, MSG_INT2, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_64[] = {64, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_65[] = {65, MSG_WORD, MSG_WORD, MSG_INT2, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_66[] = {66, MSG_WORD, MSG_INT2, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_67[] = {67, MSG_WORD, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_68[] = {68, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_69[] = {69, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_70[] = {70, MSG_INT4, MSG_INT4, MSG_WORD};
// The MSG_INT2 belongs right behind the MSG_VEC2_1, as in each receive that has one except message
// 137.
constexpr uint32_t RECV_71[] = {71, MSG_INT4, MSG_INT4, MSG_VEC2_1, MSG_INT2};
constexpr uint32_t RECV_72[] = {72, MSG_WORD, MSG_INT1};
// Three texts of up to 7 units each plus terminator, 16 bytes a slot, stand between the numbers
// and the closing MSG_INT2.
constexpr uint32_t RECV_73[] = {73,       MSG_INT4,  MSG_VEC2_1, MSG_INT2,  MSG_INT2,
                                MSG_INT4, MsgStr(8), MsgStr(8),  MsgStr(8), MSG_INT2};
constexpr uint32_t RECV_74[] = {74, MSG_INT4};
// The 64 elements of 4 bytes fill as much room as the 256 single bytes of message 182, but the
// counts differ by a factor of four, so the element size matters when reading them. Messages 138
// and 192 have this layout too.
constexpr uint32_t RECV_75[] = {75, MsgArrCount(64, 4), MSG_ARR_DATA};
// Two full texts make this 4 + 4 + 256 + 256 = 520 bytes, with the second text at offset 264 even
// when the first is empty.
constexpr uint32_t RECV_76[] = {76, MSG_INT4, MsgStr(128), MsgStr(128)};
constexpr uint32_t RECV_77[] = {77, MSG_INT4, MSG_VEC2_1, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_78[] = {78, MSG_INT4, MSG_INT4, MSG_INT4};
// Follows 78 directly because 79 has no definition, so a message with that id is refused before it
// can reach Dispatch. The fields are those of message 73 without the MSG_VEC2_1 and the two
// MSG_INT2 behind it.
constexpr uint32_t RECV_80[] = {80, MSG_INT4, MSG_INT4, MsgStr(8), MsgStr(8), MsgStr(8), MSG_INT2};
constexpr uint32_t RECV_81[] = {81, MSG_INT4, MSG_VEC2_1, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_82[] = {82, MSG_INT4};
constexpr uint32_t RECV_83[] = {83, MSG_INT4, MSG_VEC2_1, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_84[] = {84, MSG_INT4, MsgStr(128)};
// Six numbers, two MSG_INT1 and a short text: 4 + 24 + 8 + 16 = 52 bytes.
constexpr uint32_t RECV_86[] = {86,       MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4,
                                MSG_INT4, MSG_INT4, MSG_INT1, MSG_INT1, MsgStr(8)};
constexpr uint32_t RECV_87[] = {87, MSG_INT4, MsgArrCount(8, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_88[] = {88, MSG_INT4, MsgStr(32)};
constexpr uint32_t RECV_89[] = {89,       MSG_INT4, MSG_WORD, MSG_INT4,
                                MSG_INT1, MSG_INT4, MSG_INT4, MsgStr(32)};
constexpr uint32_t RECV_90[] = {90, MSG_INT4};
constexpr uint32_t RECV_91[] = {91, MSG_INT4};
constexpr uint32_t RECV_92[] = {92, MSG_WORD, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_93[] = {93, MsgStr(122)};
constexpr uint32_t RECV_94[] = {94, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_95[] = {95, MSG_WORD, MSG_INT1, MsgStr(8)};
// Carries texts with the same limits as send 61, 32 and 6, but behind a MSG_INT1 instead of a
// MSG_INT4. In the record both leading fields take 4 bytes, so the texts start at offset 8 either
// way.
constexpr uint32_t RECV_96[] = {96, MSG_INT1, MsgStr(32), MsgStr(6)};
constexpr uint32_t RECV_97[] = {97, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_98[] = {98, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_99[] = {99, MSG_WORD, MSG_WORD};
constexpr uint32_t RECV_100[] = {100, MSG_WORD, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_101[] = {101, MSG_WORD, MSG_INT1};
constexpr uint32_t RECV_102[] = {102, MSG_WORD, MSG_VEC2_1, MSG_INT2};
constexpr uint32_t RECV_103[] = {103, MSG_VEC2_1, MSG_INT2};
constexpr uint32_t RECV_104[] = {104, MSG_WORD, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_105[] = {105, MSG_WORD};
constexpr uint32_t RECV_106[] = {106, MSG_INT4};
constexpr uint32_t RECV_107[] = {107, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_108[] = {108, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_109[] = {109, MSG_WORD, MSG_INT4, MSG_INT4};
// Nine numbers follow the MSG_WORD. With so many fields of one type, a swap of two changes neither
// the size nor the decoding, only what the handler reads.
constexpr uint32_t RECV_110[] = {110,      MSG_WORD, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_111[] = {111, MSG_WORD, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_112[] = {112, MSG_INT1};
constexpr uint32_t RECV_113[] = {113, MSG_WORD};
constexpr uint32_t RECV_114[] = {114, MSG_INT2, MSG_WORD, MSG_INT4, MSG_INT4};
// These eight fields are also the first eight of message 116, so both records agree up to offset
// 36.
constexpr uint32_t RECV_115[] = {115,      MSG_INT2, MSG_INT1, MSG_INT1, MSG_INT1,
                                 MSG_INT4, MSG_INT4, MSG_INT1, MSG_INT1};
// Continues message 115 with eleven more numbers and a text. The record is 4 bytes of id, 19
// integers of 4 bytes and 64 bytes of text, 144 in all. A change to the shared beginning has to be
// made in both arrays if they are to stay alike.
constexpr uint32_t RECV_116[] = {116,      MSG_INT2, MSG_INT1,  MSG_INT1, MSG_INT1, MSG_INT4,
                                 MSG_INT4, MSG_INT1, MSG_INT1,  MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4,  MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MsgStr(32)};
constexpr uint32_t RECV_117[] = {117, MSG_WORD};
constexpr uint32_t RECV_118[] = {118, MSG_INT2};
constexpr uint32_t RECV_119[] = {119, MSG_INT2};
// MsgStruct starts a repeated element, and there is no closing command, so the five fields after
// it make up one element. The record holds the id, the MSG_INT1 and a count, then up to 32
// elements of 5 * 4 = 20 bytes: 12 + 640 = 652 bytes. A field added at the end would join each
// element instead of following the list.
constexpr uint32_t RECV_120[] = {120,      MSG_INT1, MsgStruct(32), MSG_INT2,
                                 MSG_INT1, MSG_INT4, MSG_INT4,      MSG_INT1};
constexpr uint32_t RECV_121[] = {121, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_122[] = {122, MSG_INT4, MsgStr(8), MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_123[] = {123, MSG_INT4};
constexpr uint32_t RECV_124[] = {124, MSG_INT4};
constexpr uint32_t RECV_125[] = {125, MSG_INT4};
constexpr uint32_t RECV_126[] = {126, MSG_INT1, MsgStr(128), MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_128[] = {128, MsgStr(122)};
constexpr uint32_t RECV_129[] = {129, MSG_WORD};
constexpr uint32_t RECV_130[] = {130, MSG_WORD, MSG_INT2};
constexpr uint32_t RECV_131[] = {131, MSG_WORD, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_132[] = {132, MsgArrCount(16, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_133[] = {133, MSG_INT1};
constexpr uint32_t RECV_134[] = {134, MSG_INT1};
// Seven 4-byte numbers, five MSG_INT2 and five MSG_INT1 follow the first MSG_INT1. The narrow
// fields are not packed in the record: with 18 slots of 4 bytes after the id it is 76 bytes, and
// the first MSG_INT2 lies at offset 4 + 4 + 28 = 36.
constexpr uint32_t RECV_135[] = {135,      MSG_INT1, MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT2,
                                 MSG_INT2, MSG_INT2, MSG_INT2, MSG_INT2, MSG_INT1,
                                 MSG_INT1, MSG_INT1, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_136[] = {136, MSG_INT1};
// The only layout in this set with a MSG_VEC3, and the only receive whose MSG_VEC2_1 has no
// MSG_INT2 after it.
constexpr uint32_t RECV_137[] = {137, MSG_INT1, MSG_VEC3, MSG_VEC2_1};
constexpr uint32_t RECV_138[] = {138, MsgArrCount(64, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_139[] = {139, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_140[] = {140, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_141[] = {141,      MSG_INT4, MSG_VEC2_1, MSG_INT2,
                                 MSG_INT1, MSG_INT4, MSG_INT4,   MsgStr(8)};
constexpr uint32_t RECV_143[] = {143, MSG_INT4};
constexpr uint32_t RECV_144[] = {144, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_145[] = {145, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_146[] = {146, MSG_INT2, MSG_INT4, MsgArrCount(16, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_147[] = {147, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_148[] = {148, MSG_WORD, MSG_INT4};
// Five separate arrays in a row, each with its own count and up to 32 elements. Equal limits do
// not mean equal lengths, so a handler has to check each count before it walks the arrays side by
// side. At most the record takes 4 + 5 * (4 + 128) = 664 bytes.
constexpr uint32_t RECV_149[] = {149,          MsgArrCount(32, 4), MSG_ARR_DATA, MsgArrCount(32, 4),
                                 MSG_ARR_DATA, MsgArrCount(32, 4), MSG_ARR_DATA, MsgArrCount(32, 4),
                                 MSG_ARR_DATA, MsgArrCount(32, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_150[] = {150, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_151[] = {151, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_152[] = {152, MSG_INT1, MsgStr(128)};
constexpr uint32_t RECV_153[] = {153, MSG_INT1, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_154[] = {154, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_155[] = {155, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_156[] = {156, MSG_WORD, MsgStr(32)};
constexpr uint32_t RECV_157[] = {157, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_158[] = {158, MSG_WORD, MSG_INT4, MSG_INT4};
// The MSG_INT1 sits between the two texts, so it is found at the fixed offset behind the 32-unit
// slot, not after the last text.
constexpr uint32_t RECV_159[] = {159, MSG_WORD, MsgStr(32), MSG_INT1, MsgStr(122)};
constexpr uint32_t RECV_160[] = {160, MSG_INT4, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_161[] = {161, MSG_INT4, MSG_WORD, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_162[] = {162, MSG_VEC2_1, MSG_INT2, MSG_WORD, MSG_INT2, MSG_INT1, MSG_INT1};
// Messages 160 and 163 share one layout, and 161 and 164 share that layout with a second MSG_WORD
// added. The handler must be set for the right id, as the records of each pair look the same apart
// from it.
constexpr uint32_t RECV_163[] = {163, MSG_INT4, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_164[] = {164, MSG_INT4, MSG_WORD, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_165[] = {165,      MSG_WORD, MSG_VEC2_1, MSG_INT2,
                                 MSG_INT4, MSG_INT4, MSG_INT4,   MSG_INT1};
constexpr uint32_t RECV_166[] = {166, MSG_WORD, MsgStr(122)};
constexpr uint32_t RECV_167[] = {167, MSG_WORD, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_168[] = {168, MSG_WORD, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_169[] = {169, MSG_VEC2_1, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_170[] = {170, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_171[] = {171, MSG_WORD, MSG_INT4, MSG_INT4};
// The arrival is the whole content: the handler gets a record of just the 4-byte id. Messages 185,
// 187, 213 and 214 work the same way.
constexpr uint32_t RECV_172[] = {172};
constexpr uint32_t RECV_173[] = {173, MSG_WORD, MSG_INT1};
constexpr uint32_t RECV_174[] = {174, MSG_INT4, MSG_INT1};
constexpr uint32_t RECV_175[] = {175, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_176[] = {176, MsgStr(32)};
constexpr uint32_t RECV_177[] = {177, MSG_INT2, MSG_INT1};
constexpr uint32_t RECV_178[] = {178, MSG_INT2, MSG_INT2};
constexpr uint32_t RECV_179[] = {179, MSG_WORD, MSG_WORD, MsgStr(32), MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_180[] = {180, MSG_WORD};
constexpr uint32_t RECV_181[] = {181, MSG_WORD, MsgStr(32)};
// Has the same array limit as send 76, 256 single bytes. The data need not be text and brings no
// terminator, so the count is the only guide to its length.
constexpr uint32_t RECV_182[] = {182, MsgArrCount(256, 1), MSG_ARR_DATA};
constexpr uint32_t RECV_183[] = {183, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_184[] = {184, MSG_WORD, MSG_INT1, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_185[] = {185};
constexpr uint32_t RECV_186[] = {186, MsgStr(128), MSG_INT4};
constexpr uint32_t RECV_187[] = {187};
constexpr uint32_t RECV_188[] = {188, MSG_INT4, MSG_INT4, MsgStr(128)};
constexpr uint32_t RECV_189[] = {189, MSG_INT4};
constexpr uint32_t RECV_190[] = {190, MSG_INT4, MsgStr(128)};
constexpr uint32_t RECV_191[] = {191, MSG_WORD};
constexpr uint32_t RECV_192[] = {192, MsgArrCount(64, 4), MSG_ARR_DATA};
// Two texts of 256 bytes behind three numbers: 4 + 12 + 512 = 528 bytes.
constexpr uint32_t RECV_193[] = {193, MSG_INT4, MSG_INT4, MSG_INT4, MsgStr(128), MsgStr(128)};
constexpr uint32_t RECV_194[] = {194, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_195[] = {195, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_196[] = {196, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_197[] = {197, MSG_WORD};
constexpr uint32_t RECV_198[] = {198, MSG_INT1, MsgStr(122)};
constexpr uint32_t RECV_199[] = {199, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_200[] = {200, MSG_INT1, MSG_INT4, MsgArrCount(16, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_201[] = {201, MSG_INT1, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_202[] = {202, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_203[] = {203, MSG_INT1, MSG_INT4};
constexpr uint32_t RECV_204[] = {204, MSG_INT1};
constexpr uint32_t RECV_205[] = {205, MSG_INT1};
constexpr uint32_t RECV_206[] = {206, MSG_INT1, MSG_INT4, MSG_INT1, MSG_INT1};
constexpr uint32_t RECV_207[] = {207, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_208[] = {208, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_209[] = {209, MSG_WORD};
constexpr uint32_t RECV_210[] = {210, MSG_WORD, MSG_INT2, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_211[] = {211, MSG_WORD, MSG_INT2, MSG_INT4};
// Up to 128 elements of 4 bytes, so 4 + 4 + 512 = 520 bytes at most. Message 220 is identical
// apart from its id.
constexpr uint32_t RECV_212[] = {212, MsgArrCount(128, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_213[] = {213};
constexpr uint32_t RECV_214[] = {214};
constexpr uint32_t RECV_215[] = {215, MSG_INT2, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_216[] = {216, MsgArrCount(8, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_217[] = {217, MsgArrCount(4, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_218[] = {218, MSG_WORD, MSG_INT1, MSG_INT2, MSG_INT4};
// Two arrays of up to eight elements with separate counts, and a MSG_INT1 after them.
constexpr uint32_t RECV_219[] = {
    219, MSG_WORD, MsgArrCount(8, 4), MSG_ARR_DATA, MsgArrCount(8, 4), MSG_ARR_DATA, MSG_INT1};
constexpr uint32_t RECV_220[] = {220, MsgArrCount(128, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_221[] = {221, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_222[] = {222, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_223[] = {223, MSG_INT2};
constexpr uint32_t RECV_224[] = {224, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_225[] = {225, MSG_INT1, MsgArrCount(16, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_226[] = {226, MSG_INT1};
// Messages 227 to 229, 231 and 232 share this layout, but 230 has a second number and 233 a second
// and a third. Treating the run as uniform would leave those extra values out.
constexpr uint32_t RECV_227[] = {227, MSG_WORD, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_228[] = {228, MSG_WORD, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_229[] = {229, MSG_WORD, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_230[] = {230, MSG_WORD, MSG_INT2, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_231[] = {231, MSG_WORD, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_232[] = {232, MSG_WORD, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_233[] = {233, MSG_WORD, MSG_INT2, MSG_INT4, MSG_INT4, MSG_INT4};
// Fifteen numbers, so the record is 4 + 60 = 64 bytes.
constexpr uint32_t RECV_234[] = {234,      MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_235[] = {235, MSG_INT4};
constexpr uint32_t RECV_236[] = {236, MSG_INT4};
constexpr uint32_t RECV_237[] = {237, MSG_INT4};
constexpr uint32_t RECV_238[] = {238, MSG_INT4};
constexpr uint32_t RECV_239[] = {239, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_240[] = {240, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_241[] = {241, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_242[] = {242, MSG_WORD, MSG_INT4};
constexpr uint32_t RECV_243[] = {243, MSG_INT4};
constexpr uint32_t RECV_244[] = {244, MSG_INT4, MSG_INT4, MSG_INT4, MsgStr(8)};
constexpr uint32_t RECV_245[] = {245, MSG_INT2, MSG_INT4};
constexpr uint32_t RECV_246[] = {246, MSG_INT4, MSG_INT4};
// Nine numbers come first, so the two short texts start at offsets 40 and 56 and the record ends
// at 72.
constexpr uint32_t RECV_247[] = {247,      MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4,  MSG_INT4,
                                 MSG_INT4, MSG_INT4, MSG_INT4, MSG_INT4, MsgStr(8), MsgStr(8)};
constexpr uint32_t RECV_248[] = {248, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_249[] = {249, MSG_WORD};
// Differs from message 251 only in its limit, 16 elements against 32, so a buffer sized for this
// one is too small for the other.
constexpr uint32_t RECV_250[] = {250, MsgArrCount(16, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_251[] = {251, MsgArrCount(32, 4), MSG_ARR_DATA};
constexpr uint32_t RECV_252[] = {252, MSG_INT2, MSG_INT4, MSG_INT4};
constexpr uint32_t RECV_253[] = {253, MSG_INT4, MSG_INT4};
// The highest receive id, which sets the upper bound of s_handlers. A message beyond 254 needs
// that array enlarged as well as a definition.
constexpr uint32_t RECV_254[] = {254, MsgStr(32), MSG_INT1};

} // namespace

// Lists the send arrays in ascending order of id, 85 entries in all. Because of the gaps, an
// entry's position is not its id: message 14 is entry 0 and message 200 is entry 84. An array left
// out of this list still compiles but is not part of the set. With constinit the table must be
// built at compile time, so it is ready before any run-time initialiser needs it.
constinit const MsgSendDef PROTO_CHAR_SEND_DEFS[PROTO_CHAR_SEND_COUNT] = {
    ProtoSend(SEND_14),  ProtoSend(SEND_16),  ProtoSend(SEND_17),  ProtoSend(SEND_18),
    ProtoSend(SEND_19),  ProtoSend(SEND_20),  ProtoSend(SEND_22),  ProtoSend(SEND_23),
    ProtoSend(SEND_24),  ProtoSend(SEND_25),  ProtoSend(SEND_26),  ProtoSend(SEND_27),
    ProtoSend(SEND_29),  ProtoSend(SEND_30),  ProtoSend(SEND_31),  ProtoSend(SEND_32),
    ProtoSend(SEND_33),  ProtoSend(SEND_34),  ProtoSend(SEND_35),  ProtoSend(SEND_36),
    ProtoSend(SEND_37),  ProtoSend(SEND_38),  ProtoSend(SEND_43),  ProtoSend(SEND_44),
    ProtoSend(SEND_45),  ProtoSend(SEND_46),  ProtoSend(SEND_47),  ProtoSend(SEND_48),
    ProtoSend(SEND_49),  ProtoSend(SEND_50),  ProtoSend(SEND_51),  ProtoSend(SEND_53),
    ProtoSend(SEND_54),  ProtoSend(SEND_55),  ProtoSend(SEND_56),  ProtoSend(SEND_57),
    ProtoSend(SEND_58),  ProtoSend(SEND_59),  ProtoSend(SEND_60),  ProtoSend(SEND_61),
    ProtoSend(SEND_62),  ProtoSend(SEND_63),  ProtoSend(SEND_64),  ProtoSend(SEND_65),
    ProtoSend(SEND_66),  ProtoSend(SEND_67),  ProtoSend(SEND_68),  ProtoSend(SEND_69),
    ProtoSend(SEND_70),  ProtoSend(SEND_71),  ProtoSend(SEND_72),  ProtoSend(SEND_73),
    ProtoSend(SEND_74),  ProtoSend(SEND_75),  ProtoSend(SEND_76),  ProtoSend(SEND_77),
    ProtoSend(SEND_78),  ProtoSend(SEND_79),  ProtoSend(SEND_80),  ProtoSend(SEND_81),
    ProtoSend(SEND_82),  ProtoSend(SEND_83),  ProtoSend(SEND_84),  ProtoSend(SEND_85),
    ProtoSend(SEND_86),  ProtoSend(SEND_87),  ProtoSend(SEND_88),  ProtoSend(SEND_89),
    ProtoSend(SEND_90),  ProtoSend(SEND_91),  ProtoSend(SEND_92),  ProtoSend(SEND_93),
    ProtoSend(SEND_94),  ProtoSend(SEND_95),  ProtoSend(SEND_96),  ProtoSend(SEND_97),
    ProtoSend(SEND_98),  ProtoSend(SEND_99),  ProtoSend(SEND_100), ProtoSend(SEND_101),
    ProtoSend(SEND_102), ProtoSend(SEND_103), ProtoSend(SEND_104), ProtoSend(SEND_105),
    ProtoSend(SEND_200),
};

// Pairs each receive array with Dispatch, 202 entries in ascending order of id. The function is
// the same for all; the id at the start of the record is what separates the messages afterwards.
// The count in the header has to equal the number of entries: too many is a compile error, but too
// few may compile and leave blank definitions at the end.
constinit const MsgDef PROTO_CHAR_RECV_DEFS[PROTO_CHAR_RECV_COUNT] = {
    ProtoRecv(RECV_49, Dispatch),  ProtoRecv(RECV_50, Dispatch),  ProtoRecv(RECV_51, Dispatch),
    ProtoRecv(RECV_52, Dispatch),  ProtoRecv(RECV_53, Dispatch),  ProtoRecv(RECV_54, Dispatch),
    ProtoRecv(RECV_55, Dispatch),  ProtoRecv(RECV_56, Dispatch),  ProtoRecv(RECV_57, Dispatch),
    ProtoRecv(RECV_58, Dispatch),  ProtoRecv(RECV_59, Dispatch),  ProtoRecv(RECV_60, Dispatch),
    ProtoRecv(RECV_61, Dispatch),  ProtoRecv(RECV_62, Dispatch),  ProtoRecv(RECV_63, Dispatch),
    ProtoRecv(RECV_64, Dispatch),  ProtoRecv(RECV_65, Dispatch),  ProtoRecv(RECV_66, Dispatch),
    ProtoRecv(RECV_67, Dispatch),  ProtoRecv(RECV_68, Dispatch),  ProtoRecv(RECV_69, Dispatch),
    ProtoRecv(RECV_70, Dispatch),  ProtoRecv(RECV_71, Dispatch),  ProtoRecv(RECV_72, Dispatch),
    ProtoRecv(RECV_73, Dispatch),  ProtoRecv(RECV_74, Dispatch),  ProtoRecv(RECV_75, Dispatch),
    ProtoRecv(RECV_76, Dispatch),  ProtoRecv(RECV_77, Dispatch),  ProtoRecv(RECV_78, Dispatch),
    ProtoRecv(RECV_80, Dispatch),  ProtoRecv(RECV_81, Dispatch),  ProtoRecv(RECV_82, Dispatch),
    ProtoRecv(RECV_83, Dispatch),  ProtoRecv(RECV_84, Dispatch),  ProtoRecv(RECV_86, Dispatch),
    ProtoRecv(RECV_87, Dispatch),  ProtoRecv(RECV_88, Dispatch),  ProtoRecv(RECV_89, Dispatch),
    ProtoRecv(RECV_90, Dispatch),  ProtoRecv(RECV_91, Dispatch),  ProtoRecv(RECV_92, Dispatch),
    ProtoRecv(RECV_93, Dispatch),  ProtoRecv(RECV_94, Dispatch),  ProtoRecv(RECV_95, Dispatch),
    ProtoRecv(RECV_96, Dispatch),  ProtoRecv(RECV_97, Dispatch),  ProtoRecv(RECV_98, Dispatch),
    ProtoRecv(RECV_99, Dispatch),  ProtoRecv(RECV_100, Dispatch), ProtoRecv(RECV_101, Dispatch),
    ProtoRecv(RECV_102, Dispatch), ProtoRecv(RECV_103, Dispatch), ProtoRecv(RECV_104, Dispatch),
    ProtoRecv(RECV_105, Dispatch), ProtoRecv(RECV_106, Dispatch), ProtoRecv(RECV_107, Dispatch),
    ProtoRecv(RECV_108, Dispatch), ProtoRecv(RECV_109, Dispatch), ProtoRecv(RECV_110, Dispatch),
    ProtoRecv(RECV_111, Dispatch), ProtoRecv(RECV_112, Dispatch), ProtoRecv(RECV_113, Dispatch),
    ProtoRecv(RECV_114, Dispatch), ProtoRecv(RECV_115, Dispatch), ProtoRecv(RECV_116, Dispatch),
    ProtoRecv(RECV_117, Dispatch), ProtoRecv(RECV_118, Dispatch), ProtoRecv(RECV_119, Dispatch),
    ProtoRecv(RECV_120, Dispatch), ProtoRecv(RECV_121, Dispatch), ProtoRecv(RECV_122, Dispatch),
    ProtoRecv(RECV_123, Dispatch), ProtoRecv(RECV_124, Dispatch), ProtoRecv(RECV_125, Dispatch),
    ProtoRecv(RECV_126, Dispatch), ProtoRecv(RECV_128, Dispatch), ProtoRecv(RECV_129, Dispatch),
    ProtoRecv(RECV_130, Dispatch), ProtoRecv(RECV_131, Dispatch), ProtoRecv(RECV_132, Dispatch),
    ProtoRecv(RECV_133, Dispatch), ProtoRecv(RECV_134, Dispatch), ProtoRecv(RECV_135, Dispatch),
    ProtoRecv(RECV_136, Dispatch), ProtoRecv(RECV_137, Dispatch), ProtoRecv(RECV_138, Dispatch),
    ProtoRecv(RECV_139, Dispatch), ProtoRecv(RECV_140, Dispatch), ProtoRecv(RECV_141, Dispatch),
    ProtoRecv(RECV_143, Dispatch), ProtoRecv(RECV_144, Dispatch), ProtoRecv(RECV_145, Dispatch),
    ProtoRecv(RECV_146, Dispatch), ProtoRecv(RECV_147, Dispatch), ProtoRecv(RECV_148, Dispatch),
    ProtoRecv(RECV_149, Dispatch), ProtoRecv(RECV_150, Dispatch), ProtoRecv(RECV_151, Dispatch),
    ProtoRecv(RECV_152, Dispatch), ProtoRecv(RECV_153, Dispatch), ProtoRecv(RECV_154, Dispatch),
    ProtoRecv(RECV_155, Dispatch), ProtoRecv(RECV_156, Dispatch), ProtoRecv(RECV_157, Dispatch),
    ProtoRecv(RECV_158, Dispatch), ProtoRecv(RECV_159, Dispatch), ProtoRecv(RECV_160, Dispatch),
    ProtoRecv(RECV_161, Dispatch), ProtoRecv(RECV_162, Dispatch), ProtoRecv(RECV_163, Dispatch),
    ProtoRecv(RECV_164, Dispatch), ProtoRecv(RECV_165, Dispatch), ProtoRecv(RECV_166, Dispatch),
    ProtoRecv(RECV_167, Dispatch), ProtoRecv(RECV_168, Dispatch), ProtoRecv(RECV_169, Dispatch),
    ProtoRecv(RECV_170, Dispatch), ProtoRecv(RECV_171, Dispatch), ProtoRecv(RECV_172, Dispatch),
    ProtoRecv(RECV_173, Dispatch), ProtoRecv(RECV_174, Dispatch), ProtoRecv(RECV_175, Dispatch),
    ProtoRecv(RECV_176, Dispatch), ProtoRecv(RECV_177, Dispatch), ProtoRecv(RECV_178, Dispatch),
    ProtoRecv(RECV_179, Dispatch), ProtoRecv(RECV_180, Dispatch), ProtoRecv(RECV_181, Dispatch),
    ProtoRecv(RECV_182, Dispatch), ProtoRecv(RECV_183, Dispatch), ProtoRecv(RECV_184, Dispatch),
    ProtoRecv(RECV_185, Dispatch), ProtoRecv(RECV_186, Dispatch), ProtoRecv(RECV_187, Dispatch),
    ProtoRecv(RECV_188, Dispatch), ProtoRecv(RECV_189, Dispatch), ProtoRecv(RECV_190, Dispatch),
    ProtoRecv(RECV_191, Dispatch), ProtoRecv(RECV_192, Dispatch), ProtoRecv(RECV_193, Dispatch),
    ProtoRecv(RECV_194, Dispatch), ProtoRecv(RECV_195, Dispatch), ProtoRecv(RECV_196, Dispatch),
    ProtoRecv(RECV_197, Dispatch), ProtoRecv(RECV_198, Dispatch), ProtoRecv(RECV_199, Dispatch),
    ProtoRecv(RECV_200, Dispatch), ProtoRecv(RECV_201, Dispatch), ProtoRecv(RECV_202, Dispatch),
    ProtoRecv(RECV_203, Dispatch), ProtoRecv(RECV_204, Dispatch), ProtoRecv(RECV_205, Dispatch),
    ProtoRecv(RECV_206, Dispatch), ProtoRecv(RECV_207, Dispatch), ProtoRecv(RECV_208, Dispatch),
    ProtoRecv(RECV_209, Dispatch), ProtoRecv(RECV_210, Dispatch), ProtoRecv(RECV_211, Dispatch),
    ProtoRecv(RECV_212, Dispatch), ProtoRecv(RECV_213, Dispatch), ProtoRecv(RECV_214, Dispatch),
    ProtoRecv(RECV_215, Dispatch), ProtoRecv(RECV_216, Dispatch), ProtoRecv(RECV_217, Dispatch),
    ProtoRecv(RECV_218, Dispatch), ProtoRecv(RECV_219, Dispatch), ProtoRecv(RECV_220, Dispatch),
    ProtoRecv(RECV_221, Dispatch), ProtoRecv(RECV_222, Dispatch), ProtoRecv(RECV_223, Dispatch),
    ProtoRecv(RECV_224, Dispatch), ProtoRecv(RECV_225, Dispatch), ProtoRecv(RECV_226, Dispatch),
    ProtoRecv(RECV_227, Dispatch), ProtoRecv(RECV_228, Dispatch), ProtoRecv(RECV_229, Dispatch),
    ProtoRecv(RECV_230, Dispatch), ProtoRecv(RECV_231, Dispatch), ProtoRecv(RECV_232, Dispatch),
    ProtoRecv(RECV_233, Dispatch), ProtoRecv(RECV_234, Dispatch), ProtoRecv(RECV_235, Dispatch),
    ProtoRecv(RECV_236, Dispatch), ProtoRecv(RECV_237, Dispatch), ProtoRecv(RECV_238, Dispatch),
    ProtoRecv(RECV_239, Dispatch), ProtoRecv(RECV_240, Dispatch), ProtoRecv(RECV_241, Dispatch),
    ProtoRecv(RECV_242, Dispatch), ProtoRecv(RECV_243, Dispatch), ProtoRecv(RECV_244, Dispatch),
    ProtoRecv(RECV_245, Dispatch), ProtoRecv(RECV_246, Dispatch), ProtoRecv(RECV_247, Dispatch),
    ProtoRecv(RECV_248, Dispatch), ProtoRecv(RECV_249, Dispatch), ProtoRecv(RECV_250, Dispatch),
    ProtoRecv(RECV_251, Dispatch), ProtoRecv(RECV_252, Dispatch), ProtoRecv(RECV_253, Dispatch),
    ProtoRecv(RECV_254, Dispatch),
};

// Returns a small structure that refers to the two static tables, so the caller has nothing to
// free and the definitions stay valid for the life of the program. Calling it again gives the same
// tables.
ProtoMsgSet ProtoCharGetMsgSet() {
    return {PROTO_CHAR_SEND_DEFS, PROTO_CHAR_SEND_COUNT, PROTO_CHAR_RECV_DEFS,
            PROTO_CHAR_RECV_COUNT};
}

// Sets the handler for one receive id, in the state shared by the whole program. There is one slot
// for each id, so a message has at most one handler at a time, and a channel does not get a set of
// its own.
void ProtoCharSetHandler(uint32_t msgId, MsgDispatchProc proc) {
    // The definitions and Dispatch go along with the handler table, so the helper has both the ids
    // that exist and the function that their entries use. The tables themselves are constant and
    // stay as they are; only a slot of s_handlers can change.
    ProtoSetHandler(HANDLERS, PROTO_CHAR_RECV_DEFS, PROTO_CHAR_RECV_COUNT, Dispatch, msgId, proc);
}
