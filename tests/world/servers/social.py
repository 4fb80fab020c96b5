"""What the game servers do between players: more than one account, players in one map seeing
each other, their moves, chat lines and whispers relayed between their game connections.

world_servers.py calls in through a few hooks; everything that concerns two players lives here.
"""
import hashlib
import os
import threading

# Game server messages (server to client).
C_AGENT_DESTROY = 34
C_AGENT_MOVE_TO = 42
C_TEXT_APPEND, C_CHAT_PLAYER = 0x5D, 0x5E
# Authentication server: a line from another player ({value, sender, text}).
S_TEXT_NOTICE = 12
# Parties: the server's messages.
P_OWN_PARTY = 0x1B8          # {party, leader}
P_INVITED = 0x1CA            # {party}: an invitation the own party sent
P_INVITING = 0x1CB           # {party}: an invitation the own party received
P_INVITED_GONE = 0x1CC       # {party}: a sent invitation ended
P_INVITING_GONE = 0x1CD      # {party}: a received invitation ended
P_PLAYER = 0x1D1             # {party, player, flags}
P_BUILD, P_BUILT = 0x1D8, 0x1D9  # {party}: a party's members follow between these
# Parties: the client's requests.
G_PARTY_ACCEPT, G_PARTY_CANCEL, G_PARTY_DECLINE = 0xA4, 0xA5, 0xA6
G_PARTY_INVITE_AGENT, G_PARTY_INVITE_PLAYER, G_PARTY_INVITE_NAME = 0xA7, 0xA8, 0xA9
PARTY_ID_BASE = 0x100
PARTY_REQUESTS = (G_PARTY_ACCEPT, G_PARTY_CANCEL, G_PARTY_DECLINE, G_PARTY_INVITE_AGENT,
                  G_PARTY_INVITE_PLAYER, G_PARTY_INVITE_NAME)

FIRST_PLAYER = 1
# Other players' agents take numbers above those the maps' own agents use, a crowd of
# up to a thousand among them.
PLAYER_AGENT_BASE = 0x400
# The players the servers play themselves (played.py) take player ids from here on, clear of
# those the connections take.
PLAYED_PLAYER_FIRST = 0x30
# Players entering a map where others stand appear this far to the side of each other.
SPAWN_STEP = 150.0
# Chat channels by the typed line's first character; a plain line goes to everyone around.
CHANNEL_ALL = 3
CHANNEL_PARTY = 11
CHANNELS = {"!": CHANNEL_ALL, "#": CHANNEL_PARTY}
WHISPER = '"'


def user_id_of(email):
    return hashlib.sha1(b"portal user " + email.encode()).digest()[:16]


def accounts(data):
    """Every account of the manifest: the test account first, then `other_accounts`."""
    out = [data["account"]]
    out += [a for a in data.get("other_accounts", []) if isinstance(a, dict)]
    return out


def write_account_config(path, account, auth_port, key_params, user_id=None):
    """The settings qv reads from QV_LOOPBACK for one account (see README.md), written for a
    second client of running servers; the password appears only as its digest."""
    import world_servers  # noqa: E402 (the digest as the client writes it)
    lines = [
        "# The loopback world's servers, for qv (QV_LOOPBACK names this file).",
        "authsrv 127.0.0.1:%d" % auth_port,
        "key_params %s" % key_params,
        "resolve 127.0.0.1",
        "portal_email %s" % account["email"],
        "portal_password_sha1 %s"
        % world_servers.client_sha1(world_servers.utf16(account["password"])).hex(),
        "portal_user_id %s" % (user_id or user_id_of(account["email"])).hex(),
        "portal_game_account %s" % account.get("account_name", account["email"]),
    ]
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    os.fchmod(fd, 0o600)
    with os.fdopen(fd, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")


class Party:
    """Players who play together: the first member leads; `invited` holds the ids of the
    parties this one has invited."""

    def __init__(self, party_id, leader):
        self.id = party_id
        self.players = [leader]
        self.invited = set()

    def members(self):
        return list(self.players)


class Hub:
    """The players of all game connections: who stands in which map, and the relays between
    them. Each session sends on its own connection under its own lock."""

    def __init__(self):
        self.lock = threading.Lock()
        self.next_player = FIRST_PLAYER
        self.next_played = PLAYED_PLAYER_FIRST
        self.present = []  # game sessions whose player stands in a map
        self.parties = {}  # party id -> Party

    def numbers(self):
        """A new game connection's player id and the agent id of its character. The first
        keeps agent 1, as a single client always had it."""
        with self.lock:
            player = self.next_player
            self.next_player += 1
        return player, (1 if player == FIRST_PLAYER else PLAYER_AGENT_BASE + player)

    def played_numbers(self):
        """The player id and agent id of a player the servers play."""
        with self.lock:
            player = self.next_played
            self.next_played += 1
        return player, PLAYER_AGENT_BASE + player

    def spawn_point(self, session, x, y):
        """Where a player appears: beside those already in the map, not inside them (a
        played player keeps its own way, away from the spawn)."""
        with self.lock:
            count = sum(1 for s in self.present if s.map_key == session.map_key
                        and not getattr(s, "played", False))
        return x + SPAWN_STEP * count, y

    @staticmethod
    def character_of(session):
        """The session's character: the one its connection names, else the one its log-in
        chose (the client's game connection may carry no character id)."""
        if session.character:
            return session.character
        auth = getattr(session, "auth", None)
        current = getattr(auth, "current", None)
        return session.world.character(current) if current else None

    def name_of(self, session):
        return (self.character_of(session) or {}).get("name", "")

    def others(self, session):
        with self.lock:
            return [s for s in self.present if s is not session and s.map_key == session.map_key]

    def join(self, session):
        """The player's character stands in the map: it and the players already there see
        each other."""
        for other in self.others(session):
            self.show(other, session)
            self.show(session, other)
        with self.lock:
            self.present.append(session)
            session.party = Party(PARTY_ID_BASE + session.player_id, session)
            session.party_told = False
            self.parties[session.party.id] = session.party
        # Parties matter once a second player is there: a lone player's screen stays as it was
        # before players met (no party window).
        others = self.others(session)
        for s in ([session] + others) if others else []:
            if not s.party_told:
                s.party_told = True
                self.send_party(s, s.party)
                self.quietly(s.send, P_OWN_PARTY, [s.party.id, 1])
        for other in others:
            self.send_party(other, session.party)
            self.send_party(session, other.party)

    def leave(self, session):
        with self.lock:
            if session not in self.present:
                return
            self.present.remove(session)
            party = session.party
            if session in party.players:
                party.players.remove(session)
            if not party.players:
                self.parties.pop(party.id, None)
        for other in self.others(session):
            self.quietly(other.send, C_AGENT_DESTROY, [session.agent_id])

    @staticmethod
    def quietly(call, *args):
        try:
            call(*args)
        except OSError:
            pass  # that connection is closing; its own loop ends it

    def show(self, viewer, player):
        """The player's character on the viewer's connection: its player record, then its
        agent where it stands."""
        self.quietly(viewer.send_player, player)
        viewer.log.write("game", viewer.conn_id, "player shown", player=self.name_of(player))

    def moved(self, session, point):
        for other in self.others(session):
            self.quietly(other.send, C_AGENT_MOVE_TO, [session.agent_id, point, 0, 0])

    def find_player(self, name):
        with self.lock:
            for s in self.present:
                if self.name_of(s).lower() == name.lower():
                    return s
        return None

    def chat(self, session, text, coded_line):
        """A typed line: a whisper goes to the named player only (through that player's
        authentication connection, as the game's whispers come), a line for the party or for
        everyone to each player it is for, with the sender's player id so that the receiver
        names the sender. True when the line was handled here."""
        if text.startswith(WHISPER):
            name, _, said = text[1:].partition(",")
            target = self.find_player(name.strip())
            if target is None or not said:
                return False
            sender = self.name_of(session)
            auth = getattr(target, "auth", None)
            if auth is not None:
                self.quietly(auth.send, S_TEXT_NOTICE, [0, sender[:19], said[:255]])
            session.log.write("game", session.conn_id, "whisper", to=self.name_of(target))
            return True
        channel = CHANNELS.get(text[:1])
        if channel is None:
            return False
        said = text[1:]
        if channel == CHANNEL_PARTY:
            party = getattr(session, "party", None)
            members = party.members() if party else [session]
            receivers = [s for s in members if s is not session]
        else:
            receivers = self.others(session)
        line = coded_line(said)
        session.log.write("game", session.conn_id, "chat relayed", channel=channel,
                          to=[self.name_of(s) for s in receivers])
        for s in [session] + receivers:
            player = 0 if s is session else session.player_id
            self.quietly(self.send_line, s, line, player, channel)
        return True

    @staticmethod
    def send_line(session, line, player, channel):
        with session.lock:
            session.msg.send(C_TEXT_APPEND, [line])
            session.msg.send(C_CHAT_PLAYER, [player, channel])

    # Parties ---------------------------------------------------------------------------
    def send_party(self, viewer, party):
        """A party's members as one rebuild on the viewer's connection."""
        def send():
            with viewer.lock:
                viewer.msg.send(P_BUILD, [party.id])
                for member in party.players:
                    viewer.msg.send(P_PLAYER, [party.id, member.player_id, 0])
                viewer.msg.send(P_BUILT, [party.id])
        self.quietly(send)

    def tell_party(self, party, msg_id, values):
        for member in party.members():
            self.quietly(member.send, msg_id, values)

    def invitee(self, session, msg_id, values):
        """The session an invitation names: by agent, player id or character name."""
        with self.lock:
            near = [s for s in self.present if s.map_key == session.map_key]
        for s in near:
            if ((msg_id == G_PARTY_INVITE_AGENT and s.agent_id == values[0])
                    or (msg_id == G_PARTY_INVITE_PLAYER and s.player_id == values[0])
                    or (msg_id == G_PARTY_INVITE_NAME
                        and self.name_of(s).lower() == values[0].strip().lower())):
                return s
        return None

    def party_request(self, session, msg_id, values):
        """The party requests of the formation panel. Only a party's leader asks (the client
        sends nothing otherwise); a request that names nobody here is dropped."""
        party = getattr(session, "party", None)
        if party is None or party.players[0] is not session:
            return
        if msg_id in (G_PARTY_INVITE_AGENT, G_PARTY_INVITE_PLAYER, G_PARTY_INVITE_NAME):
            target = self.invitee(session, msg_id, values)
            if target is None or target.party is party or target.party.id in party.invited:
                return
            party.invited.add(target.party.id)
            session.log.write("game", session.conn_id, "party invite",
                              to=self.name_of(target))
            self.tell_party(party, P_INVITED, [target.party.id])
            self.tell_party(target.party, P_INVITING, [party.id])
            return
        with self.lock:
            other = self.parties.get(values[0])
        if other is None:
            return
        if msg_id == G_PARTY_CANCEL and other.id in party.invited:
            self.end_invitation(party, other)
        elif msg_id in (G_PARTY_ACCEPT, G_PARTY_DECLINE) and party.id in other.invited:
            self.end_invitation(other, party)
            if msg_id == G_PARTY_ACCEPT:
                self.merge(other, party)
                session.log.write("game", session.conn_id, "party joined", party=other.id)

    def end_invitation(self, inviter, invitee):
        inviter.invited.discard(invitee.id)
        self.tell_party(inviter, P_INVITED_GONE, [invitee.id])
        self.tell_party(invitee, P_INVITING_GONE, [inviter.id])

    def merge(self, party, joining):
        """The joining party's players join the party; everyone in the map learns its new
        members, and the joiners that it is their own party now (not led by them)."""
        with self.lock:
            party.players += joining.players
            joining.players = []
            self.parties.pop(joining.id, None)
            near = [s for s in self.present if s.map_key == party.players[0].map_key]
        joined = [p for p in party.players if p.party is joining]
        for p in joined:
            p.party = party
        # Players that join a party everyone knows arrive one by one (0x1D1): a rebuild
        # would replace its members without a word to the windows that list them.
        for viewer in near:
            for p in joined:
                self.quietly(viewer.send, P_PLAYER, [party.id, p.player_id, 0])
        for p in joined:
            self.quietly(p.send, P_OWN_PARTY, [party.id, 0])
