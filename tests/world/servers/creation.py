"""Character creation on the game server: the connection of mission 0 is the creation screen's.

The server opens it with the creation notice (0x190), which the client answers (0x91) before it
shows its pages; the client's profession choices (0x67) need no answer; the creation itself
(0x92) is the game session's."""

C_CREATION_OPEN = 0x190
G_CREATION_OPENED, G_CREATION_PROFESSION = 0x91, 0x67


def enter(session):
    session.log.write("game", session.conn_id, "creation")
    session.send(C_CREATION_OPEN, [])


def on_opened(session, values):
    session.log.write("game", session.conn_id, "creation opened")


def on_profession(session, values):
    campaign, profession = values
    session.log.write("game", session.conn_id, "creation profession", campaign=campaign,
                      profession=profession)


HANDLERS = {
    G_CREATION_OPENED: on_opened,
    G_CREATION_PROFESSION: on_profession,
}
