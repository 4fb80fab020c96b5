"""Character creation on the game server: the connection of mission 0 is the creation screen's.

The server opens it with the creation notice (0x190), which the client answers (0x91) before it
shows its pages, and names the agent that stands for the character being made (agent value kind
64). Each profession choice (0x67) is a request: the client waits for the agent's professions
(0xb8) before it lets the character be created. The creation itself (0x92) is the game
session's; its answer names the new character's map, to which the client then asks to travel
(0xb9)."""

C_CREATION_OPEN = 0x190
C_AGENT_VALUE, C_PROFESSIONS = 0xA0, 0xB8
G_CREATION_OPENED, G_CREATION_PROFESSION = 0x91, 0x67
# A travel request on the creation connection: the new character goes to play.
G_TRAVEL = 0xB9

# The agent of the character being made, and the agent value kind that names it.
CREATION_AGENT = 1
V_CREATION_AGENT = 64


def enter(session):
    session.log.write("game", session.conn_id, "creation")
    session.send(C_CREATION_OPEN, [])
    session.send(C_AGENT_VALUE, [V_CREATION_AGENT, CREATION_AGENT, 0])


def on_opened(session, values):
    session.log.write("game", session.conn_id, "creation opened")


def on_profession(session, values):
    campaign, profession = values
    session.log.write("game", session.conn_id, "creation profession", campaign=campaign,
                      profession=profession)
    # The answer: the agent now has the profession (no secondary one, not a PvP character).
    session.send(C_PROFESSIONS, [CREATION_AGENT, profession & 0xFF, 0, 0])


def on_travel(session, values):
    mission = values[0]
    key, _ = session.world.map_by_mission(mission)
    session.log.write("game", session.conn_id, "creation travel", mission=mission, to=key)
    if key is not None and key != "creation":
        session.travel(key)


HANDLERS = {
    G_CREATION_OPENED: on_opened,
    G_CREATION_PROFESSION: on_profession,
    G_TRAVEL: on_travel,
}
