"""Trades between players in the plain world: every player in an outpost carries gold and one of
the world's items, and two players in one map trade them through the trade messages.

world_servers.py calls in through two hooks: `Trades.stock` once a player stands in a map, and
`Trades.request` for the trade requests and the trade action on another player's agent. The
servers' side follows the client's trade service: a request waits for its answer (0x01), the
partner sees an offer once it is submitted (0x08, then 0x04 per item, then 0x03), and when both
accepted the items and gold change hands and both hear the trade end (0x09).
"""
import threading

from combat import (BACKPACK, BACKPACK_SLOT, BACKPACK_SLOTS, BAG_TYPE_BASIC, BAG_TYPE_EQUIP,
                    C_BAG_CREATE, C_GOLD_ADD, C_GOLD_SUB, C_INVENTORY_CREATE, C_ITEM_DELETE,
                    C_ITEM_NEW, C_ITEM_PLACE, EQUIP_BAG, EQUIP_SLOTS, INVENTORY, Stock)

# The client's trade requests (the same small ids mean other messages from the server).
G_TRADE_SEEN, G_TRADE_CANCEL, G_TRADE_ADD, G_TRADE_SUBMIT = 0x00, 0x01, 0x02, 0x03
G_TRADE_UNACCEPT, G_TRADE_REMOVE, G_TRADE_WITHDRAW, G_TRADE_ACCEPT = 0x04, 0x05, 0x06, 0x07
G_TARGET_ACTION = 0x50  # {agent}: on another player's agent, a trade request
REQUESTS = (G_TRADE_SEEN, G_TRADE_CANCEL, G_TRADE_ADD, G_TRADE_SUBMIT, G_TRADE_UNACCEPT,
            G_TRADE_REMOVE, G_TRADE_WITHDRAW, G_TRADE_ACCEPT, G_TARGET_ACTION)
# The server's trade messages.
T_ASKED = 0x00           # {partner player}: another player asks to trade (a prompt)
T_ANSWER = 0x01          # {result}: 0 granted, 1 refused, 2 the trade was cancelled
T_STATUS = 0x02          # {0, count}: the partner's items while it composes
T_FLAGS = 0x03           # {flags}: the receiver's own flags; the partner submitted
T_PARTNER_ITEM = 0x04    # {item, quantity}
T_OPENED = 0x05          # {partner player}: the trade window opens at once
T_PARTNER_WITHDREW = 0x07
T_PARTNER_CLEARED = 0x08
T_DONE = 0x09
GRANTED, REFUSED, CANCELLED = 0, 1, 2
FLAG_OPEN, FLAG_SUBMITTED, FLAG_ACCEPTED = 0x1, 0x2, 0x4

# Item ids of the players' stock: each player's own range, so that a traded item keeps its id.
STOCK_ITEM_BASE = 0x500
STOCK_ITEMS_PER_PLAYER = 0x20
# The backpack's own item (the world's bag), the last id of the player's range: the inventory
# opens a pane only on a bag slot that holds a bag item.
BACKPACK_ITEM_OFFSET = STOCK_ITEMS_PER_PLAYER - 1
# Which of the world's items each player carries, by player: the first a weapon, the next armour.
STOCK_KINDS = ("weapon", "armor")


class Offer:
    def __init__(self):
        self.items = []  # [(item, quantity)]
        self.gold = 0
        self.submitted = False
        self.accepted = False
        self.shown = False  # the partner has seen a submission of this offer


class Trade:
    def __init__(self, first, second):
        self.sides = {first: Offer(), second: Offer()}

    def partner(self, session):
        return next(s for s in self.sides if s is not session)


class Trades:
    def __init__(self, world_data, coded_id, hub):
        self.data = world_data
        self.coded_id = coded_id
        self.hub = hub
        self.lock = threading.Lock()

    # Stock -----------------------------------------------------------------------------
    @property
    def items(self):
        return self.data.get("items", [])

    def item_def(self, index):
        return next((i for i in self.items if int(i.get("index", -1)) == index), None)

    def send_new_item(self, session, item, index):
        d = self.item_def(index)
        if d is None:
            return False
        self.quietly(session.send, C_ITEM_NEW,
                     [item, int(d["model_file"]), int(d["item_type"]), 0, 0, 0, 0, 0,
                      int(d.get("value", 0)), 0, 1, self.coded_id(int(d.get("name_text", 0))),
                      []])
        return True

    def send_item(self, session, item, index, slot):
        if not self.send_new_item(session, item, index):
            return
        self.quietly(session.send, C_ITEM_PLACE, [INVENTORY, item, BACKPACK, slot])

    def stock(self, session):
        """The player's inventory as it enters a map: the equipment, a backpack, the world's
        starting gold and one item of its own."""
        # A trade still open from the map it left ends: the partner hears it was cancelled.
        self.leave(session)
        stock = Stock(int(self.data.get("starting_gold", 0)))
        session.stock, session.trade = stock, None
        self.quietly(session.send, C_INVENTORY_CREATE, [INVENTORY, 0])
        self.quietly(session.send, C_BAG_CREATE,
                     [INVENTORY, BAG_TYPE_EQUIP, 0, EQUIP_BAG, EQUIP_SLOTS, 0])
        base = STOCK_ITEM_BASE + session.player_id * STOCK_ITEMS_PER_PLAYER
        bag = next((i for i in self.items if i.get("kind") == "bag"), None)
        bag_item = 0
        if bag is not None:
            bag_item = base + BACKPACK_ITEM_OFFSET
            self.send_new_item(session, bag_item, int(bag["index"]))
        self.quietly(session.send, C_BAG_CREATE,
                     [INVENTORY, BAG_TYPE_BASIC, BACKPACK_SLOT, BACKPACK, BACKPACK_SLOTS, bag_item])
        if stock.gold:
            self.quietly(session.send, C_GOLD_ADD, [INVENTORY, stock.gold])
        kind = STOCK_KINDS[(session.player_id - 1) % len(STOCK_KINDS)]
        d = next((i for i in self.items if i.get("kind") == kind), None)
        if d is not None:
            item = base
            stock.items[item] = (int(d["index"]), 0)
            self.send_item(session, item, int(d["index"]), 0)
        session.log.write("game", session.conn_id, "stock", gold=stock.gold,
                          items=sorted(stock.items))

    # Requests --------------------------------------------------------------------------
    @staticmethod
    def quietly(call, *args):
        try:
            call(*args)
        except OSError:
            pass  # that connection is closing; its own loop ends it

    def log(self, session, event, **fields):
        session.log.write("game", session.conn_id, event, **fields)

    def request(self, session, msg_id, values):
        if getattr(session, "stock", None) is None:
            return
        with self.lock:
            if msg_id == G_TARGET_ACTION:
                self.start(session, values[0])
                return
            trade = session.trade
            if trade is None or msg_id == G_TRADE_SEEN:
                return
            partner = trade.partner(session)
            mine, theirs = trade.sides[session], trade.sides[partner]
            if msg_id == G_TRADE_CANCEL:
                self.answer(session, GRANTED)
                self.answer(partner, CANCELLED)
                self.end(trade)
                self.log(session, "trade cancelled")
            elif msg_id == G_TRADE_ADD:
                item, quantity = values[0], values[1]
                # Every item a player carries is a single one.
                if mine.submitted or item not in session.stock.items or quantity != 1 \
                        or any(i == item for i, _ in mine.items):
                    self.refuse(session, msg_id, item=item)
                    return
                mine.items.append((item, quantity))
                self.answer(session, GRANTED)
                self.quietly(partner.send, T_STATUS, [0, len(mine.items)])
                self.log(session, "trade offer", item=item)
            elif msg_id == G_TRADE_REMOVE:
                entry = (values[0], values[1])
                if mine.submitted or entry not in mine.items:
                    self.refuse(session, msg_id, item=values[0])
                    return
                mine.items.remove(entry)
                self.answer(session, GRANTED)
                self.quietly(partner.send, T_STATUS, [0, len(mine.items)])
            elif msg_id == G_TRADE_SUBMIT:
                gold = values[0]
                if mine.submitted or gold > session.stock.gold:
                    self.refuse(session, msg_id, gold=gold)
                    return
                mine.gold, mine.submitted = gold, True
                self.answer(session, GRANTED)
                self.show_offer(partner, session, mine)
                self.log(session, "trade submitted", gold=gold,
                         items=[i for i, _ in mine.items])
            elif msg_id == G_TRADE_WITHDRAW:
                if not mine.submitted or mine.accepted:
                    self.refuse(session, msg_id)
                    return
                mine.submitted = False
                theirs.accepted = False
                self.answer(session, GRANTED)
                self.quietly(partner.send, T_PARTNER_WITHDREW, [])
            elif msg_id == G_TRADE_ACCEPT:
                if not (mine.submitted and theirs.submitted):
                    self.refuse(session, msg_id)
                    return
                if theirs.accepted and not self.can_exchange(trade):
                    self.refuse(session, msg_id, reason="no room or gold")
                    return
                mine.accepted = True
                self.answer(session, GRANTED)
                self.log(session, "trade accepted")
                if theirs.accepted:
                    self.exchange(trade)
            elif msg_id == G_TRADE_UNACCEPT:
                if not mine.accepted:
                    self.refuse(session, msg_id)
                    return
                mine.accepted = False
                self.answer(session, GRANTED)

    def start(self, session, agent):
        """A trade action on another player's agent in the same map: the asking player's
        window opens at once, the other player is asked first."""
        partner = next((s for s in self.hub.others(session) if s.agent_id == agent), None)
        if partner is None or getattr(partner, "stock", None) is None \
                or session.trade is not None or partner.trade is not None:
            self.log(session, "trade refused", agent=agent)
            return
        trade = Trade(session, partner)
        session.trade = partner.trade = trade
        self.quietly(session.send, T_OPENED, [partner.player_id])
        self.quietly(partner.send, T_ASKED, [session.player_id])
        self.log(session, "trade started", partner=self.hub.name_of(partner))

    def answer(self, session, result):
        self.quietly(session.send, T_ANSWER, [result])

    def refuse(self, session, msg_id, **fields):
        self.answer(session, REFUSED)
        self.log(session, "trade refused", request=msg_id, **fields)

    def flags(self, trade, session):
        side = trade.sides[session]
        return FLAG_OPEN | (FLAG_SUBMITTED if side.submitted else 0) \
            | (FLAG_ACCEPTED if side.accepted else 0)

    def show_offer(self, viewer, giver, offer):
        """A submitted offer as the partner sees it: its items (afresh when it saw an earlier
        submission), each with its record so that the viewer can name it, then the viewer's own
        flags (which tell it that the partner submitted). A first submission clears nothing: the
        client takes a clear for a changed offer and warns."""
        if offer.shown:
            self.quietly(viewer.send, T_PARTNER_CLEARED, [])
        offer.shown = True
        for item, quantity in offer.items:
            self.send_new_item(viewer, item, giver.stock.items[item][0])
            self.quietly(viewer.send, T_PARTNER_ITEM, [item, quantity])
        self.quietly(viewer.send, T_FLAGS, [self.flags(viewer.trade, viewer)])

    @staticmethod
    def can_exchange(trade):
        """Each side still holds what it offers, and has room for what it takes once its own
        offer has left its backpack."""
        sides = list(trade.sides.items())
        for (giver, offer), (taker, own) in (sides, sides[::-1]):
            if offer.gold > giver.stock.gold \
                    or any(i not in giver.stock.items for i, _ in offer.items):
                return False
            if len(taker.stock.items) - len(own.items) + len(offer.items) > BACKPACK_SLOTS:
                return False
        return True

    def exchange(self, trade):
        """Both accepted: the trade ends on both screens, then the items and gold change
        hands (both offers leave before either arrives, so a full backpack that gives as
        much as it takes still has room)."""
        sides = list(trade.sides.items())
        for session, _ in sides:
            self.quietly(session.send, T_DONE, [])
        moving = []
        for (giver, offer), (taker, _) in (sides, sides[::-1]):
            for item, _ in offer.items:
                index, _ = giver.stock.items.pop(item)
                self.quietly(giver.send, C_ITEM_DELETE, [0, item])
                moving.append((taker, item, index))
        for taker, item, index in moving:
            slot = taker.stock.free_slot()
            taker.stock.items[item] = (index, slot)
            self.send_item(taker, item, index, slot)
        for (giver, offer), (taker, _) in (sides, sides[::-1]):
            if offer.gold:
                giver.stock.gold -= offer.gold
                taker.stock.gold += offer.gold
                self.quietly(giver.send, C_GOLD_SUB, [INVENTORY, offer.gold])
                self.quietly(taker.send, C_GOLD_ADD, [INVENTORY, offer.gold])
        for (giver, offer), (taker, _) in (sides, sides[::-1]):
            self.log(giver, "traded", to=self.hub.name_of(taker),
                     items=[i for i, _ in offer.items], gold=offer.gold,
                     now_gold=giver.stock.gold, now_items=sorted(giver.stock.items))
        self.end(trade)

    @staticmethod
    def end(trade):
        for session in trade.sides:
            session.trade = None

    def leave(self, session):
        """A player who leaves the map ends its trade: the partner hears it was cancelled."""
        with self.lock:
            trade = getattr(session, "trade", None)
            if trade is None:
                return
            self.answer(trade.partner(session), CANCELLED)
            self.end(trade)

