"""Where a move message of the player's character takes it, read as the client writes them."""

import math
import struct

# Client move messages: a walk in a direction {start, plane, displacement, kind}, a walk to a
# point {point, plane}, a position report {point, plane} and a map point {point, plane} (a game
# master's: the character is put there).
WALK_DIRECTION = 0x44
WALK_TO_POINT = 0x45
POSITION = 0x4E
MAP_POINT = 0x4F


def _point(value):
    if not (isinstance(value, list) and len(value) == 2):
        return None
    x, y = (struct.unpack("<f", struct.pack("<I", int(v) & 0xFFFFFFFF))[0] for v in value)
    return (x, y) if math.isfinite(x) and math.isfinite(y) else None


def move_target(msg_id, values):
    """The point the character is heading for, or None for a message that names none: a walk
    in a direction ends at its start plus its displacement, the others name their point."""
    if not values:
        return None
    first = _point(values[0])
    if first is None:
        return None
    if msg_id == WALK_DIRECTION:
        move = _point(values[2]) if len(values) > 2 else None
        if move is None:
            return None
        return (first[0] + move[0], first[1] + move[1])
    if msg_id in (WALK_TO_POINT, POSITION, MAP_POINT):
        return first
    return None


def passes_within(msg_id, values, centre, radius):
    """True when the move ends within `radius` of `centre`, or, for a walk in a direction,
    passes that close on its way: the character walks on through the reports the client
    sends, so a slow client's next report may lie beyond a small place it walked over."""
    end = move_target(msg_id, values)
    if end is None:
        return False
    start = _point(values[0]) if msg_id == WALK_DIRECTION else end
    (sx, sy), (ex, ey), (cx, cy) = start, end, centre
    dx, dy = ex - sx, ey - sy
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((cx - sx) * dx + (cy - sy) * dy) / length))
    px, py = sx + t * dx, sy + t * dy
    return (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2
