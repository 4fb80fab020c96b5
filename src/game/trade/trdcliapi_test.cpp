/*
 * Drives the trade client from both sides: server messages are injected, requests are made through
 * the public functions, and the results are read from the recorded sends, notices and log lines
 * and from the client's own getters. Tests that need an answer to take effect open a trade first,
 * because answers are ignored without one. Each request that should succeed must find the previous
 * one answered.
 */
#include "game/trade/trdcliapi.h"

#include <vector>

#include "game/char/chcliapi.h"
#include "tests/svc/svc_kit.h"

namespace {

using svckit::Msg;
using svckit::NoticeRecorder;
using svckit::SendRecorder;

class TradeCliTest : public svckit::SvcTest {
  protected:
    void SetUp() override {
        SvcTest::SetUp();
        for (uint32_t id : {UI_MSG_TRADE_OFFER_ADDED, UI_MSG_TRADE_OFFER_REMOVED,
                            UI_MSG_TRADE_SESSION_2, UI_MSG_TRADE_FLAGS, UI_MSG_TRADE_OFFER_CLEARED,
                            UI_MSG_TRADE_61, UI_MSG_TRADE_OFFER_RESET, UI_MSG_TRADE_SESSION_3,
                            UI_MSG_TRADE_OFFER_STATUS, UI_MSG_TRADE_65, UI_MSG_TRADE_66})
            ui.Watch(id);
        // This notice carries a record, not a single value; the two words are its kind and player.
        ui.Watch(UI_MSG_TRADE_STATUS, 2);
    }
    // Uses 0x05 because 0x00 would make the client send a reply, which would show up among the
    // recorded sends.
    static void Open() { ASSERT_TRUE(svckit::Inject(Msg(0x05).U(77))); }
    // A failed ASSERT here leaves only this helper; the test that called it runs on.
    static void Answer(uint32_t result) { ASSERT_TRUE(svckit::Inject(Msg(0x01).U(result))); }
    static std::vector<uint32_t> Ids() {
        std::vector<uint32_t> ids;
        for (const svckit::Notice& n : NoticeRecorder::notices)
            ids.push_back(n.id);
        return ids;
    }
    static std::vector<TradeItem> Mine() {
        uint32_t count = 0;
        const TradeItem* items = nullptr;
        TradeCliGetOffer(nullptr, &count, &items);
        // An empty offer gives null and 0, which makes an empty range and so an empty vector.
        return std::vector<TradeItem>(items, items + count);
    }
};

// The partner is a player id that the trade window looks up: one that names no player (a class
// base in the top bits, or past the player table) opens nothing, answers nothing, tells no one.
TEST_F(TradeCliTest, APartnerThatNamesNoPlayerOpensNoTrade) {
    for (uint32_t id : {0x00u, 0x05u})
        for (uint32_t partner : {0x10000000u, 0x30000002u, 0xFFFFFFFFu, CHAR_MAX_PLAYER_ID}) {
            // Cleared in each round, so the check for the log line can't be met by one from an
            // earlier id.
            svckit::LogCapture::lines.clear();
            ASSERT_TRUE(svckit::Inject(Msg(id).U(partner)));
            EXPECT_EQ(TradeCliGetFlags(), 0u) << id << " " << partner;
            EXPECT_TRUE(SendRecorder::sent.empty());
            EXPECT_TRUE(NoticeRecorder::notices.empty());
            EXPECT_TRUE(svckit::LogCapture::Has("partner")) << id << " " << partner;
        }
    // The bound from its other side: CHAR_MAX_PLAYER_ID was refused above, and one less is
    // accepted.
    ASSERT_TRUE(svckit::Inject(Msg(0x00).U(CHAR_MAX_PLAYER_ID - 1)));
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
}

TEST_F(TradeCliTest, ThePartnersOfferStopsAtItsLimit) {
    Open();
    // Sends 69 items with ids 1000 to 1068. The first 64 are kept, so the last one held is 1063,
    // and the remaining five are dropped.
    for (uint32_t i = 0; i < TRADE_MAX_PARTNER_ITEMS + 5; ++i)
        ASSERT_TRUE(svckit::Inject(Msg(0x04).U(1000 + i).U(1)));
    uint32_t count = 0;
    const TradeItem* items = nullptr;
    TradeCliGetPartnerOffer(nullptr, &count, &items);
    ASSERT_EQ(count, TRADE_MAX_PARTNER_ITEMS);
    EXPECT_EQ(items[count - 1].itemId, 1000 + TRADE_MAX_PARTNER_ITEMS - 1);
    EXPECT_TRUE(svckit::LogCapture::Has("past 64 items"));
    // A withdrawn offer makes room again.
    ASSERT_TRUE(svckit::Inject(Msg(0x07)));
    ASSERT_TRUE(svckit::Inject(Msg(0x04).U(5).U(1)));
    TradeCliGetPartnerOffer(nullptr, &count, &items);
    EXPECT_EQ(count, 1u);
}

// Follows one trade through asking, adding an item, offering gold, submitting, accepting and
// ending, with an answer after each request to free the pending place.
TEST_F(TradeCliTest, ATradeRunsFromRequestToEnd) {
    ASSERT_TRUE(svckit::Inject(Msg(0x00).U(0x1234)));
    ASSERT_EQ(SendRecorder::Of(0x00).size(), 1u);
    EXPECT_EQ(SendRecorder::Of(0x00)[0].fields[0].u, 0x1234u);
    auto status = NoticeRecorder::Of(UI_MSG_TRADE_STATUS);
    ASSERT_EQ(status.size(), 1u);
    // Kind 1 is TRADE_STATUS_ASKED; message 0x05 would give 0.
    EXPECT_EQ(status[0].words, (std::vector<uintptr_t>{1, 0x1234}));

    ASSERT_TRUE(TradeCliSendMsg02(500, 3));
    // The refused call must not send either, which the list of sent ids further down confirms with
    // its single 0x02.
    EXPECT_FALSE(TradeCliSendMsg02(501, 1)) << "one request waits at a time";
    Answer(0);
    ASSERT_TRUE(TradeCliSendMsg03(250));
    Answer(0);
    ASSERT_TRUE(svckit::Inject(Msg(0x04).U(900).U(2))); // partner's item, no notice
    ASSERT_TRUE(TradeCliSendMsg07());
    // The gold flag outlives its grant, so all three bits are set: 0x7.
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN | TRADE_FLAG_GOLD | TRADE_FLAG_OFFER);
    Answer(0);
    ASSERT_TRUE(TradeCliSendMsg04());
    Answer(0);
    // The accept drops gold and offer from 0x7 and leaves 0x1. The items and the amount stay, as
    // the next checks show.
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);

    uint32_t gold = 0, count = 0;
    const TradeItem* items = nullptr;
    TradeCliGetOffer(&gold, &count, &items);
    EXPECT_EQ(gold, 250u);
    EXPECT_EQ(Mine(), (std::vector<TradeItem>{{500, 3}}));
    TradeCliGetPartnerOffer(&gold, &count, &items);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(items[0].itemId, 900u);

    std::vector<uint32_t> sent = SendRecorder::Ids();
    // The leading 0x00 is the client's reply to the partner's message, not a request.
    EXPECT_EQ(sent, (std::vector<uint32_t>{0x00, 0x02, 0x03, 0x07, 0x04}));
    auto added = NoticeRecorder::Of(UI_MSG_TRADE_OFFER_ADDED);
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0].value, 500u);

    // Emptied so that the list below holds only what the end of the trade posts.
    NoticeRecorder::notices.clear();
    ASSERT_TRUE(svckit::Inject(Msg(0x09)));
    // One removal for the own item 500, then the closing notice; the partner's item 900 gets no
    // removal of its own.
    EXPECT_EQ(Ids(),
              (std::vector<uint32_t>{UI_MSG_TRADE_OFFER_REMOVED, UI_MSG_TRADE_OFFER_CLEARED}));
    EXPECT_EQ(TradeCliGetFlags(), 0u);
    EXPECT_TRUE(Mine().empty());
    TradeCliGetPartnerOffer(&gold, &count, &items);
    EXPECT_EQ(count, 0u);
}

TEST_F(TradeCliTest, AnAnswerWithoutAnOpenTradeChangesNothing) {
    // True although nothing is sent, as the next line checks.
    EXPECT_TRUE(TradeCliSendMsg01()) << "nothing to cancel counts as done";
    EXPECT_TRUE(SendRecorder::Ids().empty());
    // The request goes out without an open trade, but neither the grant nor the end that follows
    // is applied, so it stays pending and item 5 never joins the offer.
    ASSERT_TRUE(TradeCliSendMsg02(5, 1));
    Answer(0);
    Answer(2);
    EXPECT_TRUE(NoticeRecorder::notices.empty());
    EXPECT_TRUE(TradeCliIsBusy());
    EXPECT_TRUE(Mine().empty());
}

TEST_F(TradeCliTest, RemovalUsesTheFirstEntryAndRemovesTheEntryEqualToBoth) {
    Open();
    // Item 7 is offered twice, with quantities 2 and 5, so that the removal has to choose between
    // them.
    for (auto [item, qty] : {std::pair{7u, 2u}, {8u, 1u}, {7u, 5u}}) {
        ASSERT_TRUE(TradeCliSendMsg02(item, qty));
        Answer(0);
    }
    EXPECT_FALSE(TradeCliSendMsg05(99)) << "not offered";
    ASSERT_TRUE(TradeCliSendMsg05(7));
    auto removeMsg = SendRecorder::Of(0x05);
    ASSERT_EQ(removeMsg.size(), 1u);
    EXPECT_EQ(removeMsg[0].fields[0].u, 7u);
    EXPECT_EQ(removeMsg[0].fields[1].u, 2u);
    Answer(0);
    // Only {7,2} is gone: the request took the first entry's quantity, and the grant erased the
    // entry equal in both values.
    EXPECT_EQ(Mine(), (std::vector<TradeItem>{{8, 1}, {7, 5}}));
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TRADE_OFFER_REMOVED).size(), 1u);
}

TEST_F(TradeCliTest, RefusalsUndoTheirFlagsSoTheRequestCanBeSentAgain) {
    Open();
    ASSERT_TRUE(TradeCliSendMsg03(100));
    Answer(1);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    // Would fail if the refusal had left the gold flag set.
    ASSERT_TRUE(TradeCliSendMsg03(100)) << "gold may be offered again after a refusal";
    Answer(1);
    ASSERT_TRUE(TradeCliSendMsg07());
    Answer(1);
    EXPECT_EQ(TradeCliGetFlags(), TRADE_FLAG_OPEN);
    EXPECT_FALSE(TradeCliSendMsg04()) << "nothing submitted";
    EXPECT_FALSE(TradeCliSendMsg06()) << "no gold offered";
    // Two refused gold offers and one refused submit.
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TRADE_65).size(), 3u);
    // Starts at 1 so that reading 0 proves the getter wrote it; a refused amount never reaches the
    // offer.
    uint32_t gold = 1;
    TradeCliGetOffer(&gold, nullptr, nullptr);
    EXPECT_EQ(gold, 0u);
}

TEST_F(TradeCliTest, ServerResultsAndPartnerMessages) {
    Open();
    // This request stays pending through everything below until Answer(2) ends the trade and drops
    // it.
    ASSERT_TRUE(TradeCliSendMsg02(1, 1));
    Answer(3);
    EXPECT_TRUE(TradeCliIsBusy()) << "result 3 only tells";
    Answer(9);
    EXPECT_TRUE(TradeCliIsBusy()) << "an unknown result changes nothing";
    ASSERT_TRUE(svckit::Inject(Msg(0x03).U(0x6)));
    EXPECT_EQ(TradeCliGetFlags(), 0x6u) << "the server replaces the whole word";
    // The 0x6 before had cleared OPEN; this sets it again, without which the final Answer(2) would
    // be ignored.
    ASSERT_TRUE(svckit::Inject(Msg(0x03).U(0x7)));
    ASSERT_TRUE(svckit::Inject(Msg(0x04).U(3).U(1)));
    ASSERT_TRUE(svckit::Inject(Msg(0x07)));
    // Message 0x07 takes the offer bit 0x4 out of 0x7.
    EXPECT_EQ(TradeCliGetFlags(), 0x3u);
    ASSERT_TRUE(svckit::Inject(Msg(0x02).U(4).U(12)));
    EXPECT_TRUE(svckit::LogCapture::Has("status code 4"));
    auto status = NoticeRecorder::Of(UI_MSG_TRADE_OFFER_STATUS);
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0].value, 12u) << "the value is posted all the same";
    // Ends the trade, which also frees the place held since the first request.
    Answer(2);
    EXPECT_FALSE(TradeCliIsBusy());
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TRADE_SESSION_2).size(), 1u);
    EXPECT_EQ(NoticeRecorder::Of(UI_MSG_TRADE_SESSION_3).size(), 1u);
}

TEST_F(TradeCliTest, PartnerNameMatchesExactly) {
    EXPECT_FALSE(TradeCliIsPartner(u"Ann"));
    TradeCliSetPartnerName(u"Ann");
    EXPECT_TRUE(TradeCliIsPartner(u"Ann"));
    EXPECT_FALSE(TradeCliIsPartner(u"ann"));
    EXPECT_FALSE(TradeCliIsPartner(nullptr));
    TradeCliSetPartnerName(nullptr);
    EXPECT_FALSE(TradeCliIsPartner(u"Ann"));
    // An empty name counts as set, so it matches an empty one; after null, nothing matches.
    TradeCliSetPartnerName(u"");
    EXPECT_TRUE(TradeCliIsPartner(u""));
}

} // namespace
