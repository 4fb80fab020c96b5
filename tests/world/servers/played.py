"""A player the servers play themselves: an account of the manifest marked `played_by_servers`
stands in the outpost, so that one person can try every window between players alone.

It is one more player of the hub (social.py) and the trades (trade.py), with no connection of
its own: what the servers would send its client arrives at `send`, and it answers the way a
player would, a moment later and never from inside the call (the hub and the trades call it
under their locks). It walks to and fro, greets each player who arrives and says a line now and
then, accepts every party invitation, answers every whisper, and, asked to trade, offers its
first item and some gold and accepts once both offers are submitted.
"""
import threading

import social
import trade
from combat import f32_bits

# How it acts: a walk to the other end of its way, a line of its own, and how long after what
# it hears it answers.
TICK_SECONDS = 1.0
WALK_SECONDS = 15.0
SAY_SECONDS = 60.0
GREET_SECONDS = 2.0
ANSWER_SECONDS = 0.5
# Where it walks when the manifest names no way: this far ahead of the outpost's spawn and to
# its left, clear of the line from the spawn to the portal.
WAY_AHEAD, WAY_LEFT, WAY_STEP = 450.0, 250.0, 150.0
TRADE_GOLD = 10
LINES = ("Fair weather for the fields today.",
         "The hounds are restless past the portal.",
         "Tamsin has a fine blade for sale, if you have the gold.")
GREETING = "Well met, %s!"
WHISPER_ANSWER = "Hello %s, I am here by the outpost. Want to group up or trade?"


def played_accounts(data):
    """The manifest's accounts the servers play."""
    return [a for a in social.accounts(data) if a.get("played_by_servers")]


class WhisperLine:
    """Stands in for the played player's authentication connection, where whispers arrive."""

    def __init__(self, hears):
        self.hears = hears

    def send(self, msg_id, values):
        if msg_id == social.S_TEXT_NOTICE:
            _, sender, said = values
            self.hears(sender, said)


class PlayedPlayer:
    """The played account's first character, in the outpost from the servers' start to their
    end. Has what the hub and the trades read of a game session."""

    played = True

    def __init__(self, servers, account, coded_line):
        self.servers, self.world, self.log = servers, servers.world, servers.log
        self.hub, self.trades = servers.hub, servers.trades
        self.coded_line = coded_line
        self.conn_id = "played"
        self.character = self.world.character(account["characters"][0]["name"])
        self.map_key = "outpost"
        self.map = self.world.maps["outpost"]
        self.player_id, self.agent_id = self.hub.played_numbers()
        self.way = self._way(account)
        self.position = self.way[0]
        self.lock = threading.Lock()  # the hub sends under it; `send` takes no lock itself
        self.msg = self
        self.auth = WhisperLine(self.on_whisper)
        self.closed = threading.Event()
        self.stock = self.trade = None

    def _way(self, account):
        points = account.get("walk")
        if points:
            return [(float(p["x"]), float(p["y"])) for p in points]
        x, y = (float(v) for v in self.map.get("spawn", [0.0, 0.0]))
        return [(x + WAY_AHEAD, y + WAY_LEFT), (x + WAY_AHEAD, y + WAY_LEFT + WAY_STEP)]

    # Its life ---------------------------------------------------------------------------
    def start(self):
        self.hub.join(self)
        self.trades.stock(self)
        threading.Thread(target=self.live, daemon=True).start()

    def stop(self):
        self.closed.set()

    def live(self):
        walked = said = 0.0
        step = 0
        while not self.closed.wait(TICK_SECONDS):
            walked += TICK_SECONDS
            said += TICK_SECONDS
            if walked >= WALK_SECONDS:
                walked = 0.0
                step += 1
                self.walk(self.way[step % len(self.way)])
            if said >= SAY_SECONDS:
                said = 0.0
                self.say(LINES[int(step) % len(LINES)])

    def later(self, seconds, action, *args):
        def act():
            if not self.closed.is_set():
                action(*args)
        timer = threading.Timer(seconds, act)
        timer.daemon = True
        timer.start()

    def walk(self, point):
        self.position = point
        self.hub.moved(self, [f32_bits(point[0]), f32_bits(point[1])])
        self.log.write("game", self.conn_id, "walk", to=list(point))

    def say(self, line):
        if self.hub.others(self):
            self.hub.chat(self, "!" + line, self.coded_line)

    # What the servers would send its client -----------------------------------------------
    def send(self, msg_id, values):
        if msg_id == social.P_INVITING:
            self.later(ANSWER_SECONDS, self.accept_invitation, values[0])
        elif msg_id == trade.T_ASKED:
            self.later(ANSWER_SECONDS, self.offer)
        elif msg_id == trade.T_FLAGS:
            self.later(ANSWER_SECONDS, self.accept_trade)

    def send_player(self, player):
        """Another player arrived where it stands: it greets them."""
        name = self.hub.name_of(player).split(" ")[0]
        self.later(GREET_SECONDS, self.say, GREETING % name)

    def accept_invitation(self, party):
        self.hub.party_request(self, social.G_PARTY_ACCEPT, [party])

    def on_whisper(self, sender, said):
        self.log.write("game", self.conn_id, "whisper heard", sender=sender)
        self.later(ANSWER_SECONDS, self.hub.chat, self,
                   '"%s,%s' % (sender, WHISPER_ANSWER % sender.split(" ")[0]), self.coded_line)

    def offer(self):
        """Its first item and some gold, submitted at once."""
        if self.trade is None:
            return
        for item in sorted(self.stock.items)[:1]:
            self.trades.request(self, trade.G_TRADE_ADD, [item, 1])
        self.trades.request(self, trade.G_TRADE_SUBMIT, [min(TRADE_GOLD, self.stock.gold)])
        self.accept_trade()

    def accept_trade(self):
        """Accepts once both offers are submitted (again after the partner changed its own)."""
        current = self.trade
        if current is None:
            return
        mine, theirs = current.sides[self], current.sides[current.partner(self)]
        if mine.submitted and theirs.submitted and not mine.accepted:
            self.trades.request(self, trade.G_TRADE_ACCEPT, [])
