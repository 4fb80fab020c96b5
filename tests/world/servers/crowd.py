"""A crowd for the loopback world: agents that walk to and fro around a map's spawn, for
measuring the client with many agents moving (`world_servers.py --agents N`)."""

import math

# The crowd fills a disc around the spawn; each agent walks this far east and back.
RADIUS = 600.0
WALK = 300.0
# With a crowd the game server asks the client for its frame time once a second (the
# performance query, message 12); the client answers with message 11 (milliseconds a frame),
# which the log keeps: what a measurement divides the client's processor time by.
PERF_QUERY = 12
PERF_QUERY_MS = 1000


def asks_frame_time(world, elapsed_ms):
    """Whether the server's clock, at `elapsed_ms` into a map, asks for the frame time."""
    return bool(getattr(world, "crowd", 0)) and elapsed_ms % PERF_QUERY_MS == 0


def agents(world, count, map_key="outpost"):
    """`count` walking agents on the map `map_key`, spread evenly over a disc around its
    spawn (a sunflower spread: no two stand on one spot), with the monster's looks."""
    m = world.maps.get(map_key)
    if m is None or count <= 0:
        return []
    looks = world.data.get("monster") or {}
    sx, sy = (float(v) for v in m["spawn"])
    turn = math.pi * (3.0 - math.sqrt(5.0))
    out = []
    for i in range(count):
        r = RADIUS * math.sqrt((i + 0.5) / count)
        x, y = sx + r * math.cos(i * turn), sy + r * math.sin(i * turn)
        out.append({"kind": "crowd", "map": map_key,
                    "model_file": looks.get("model_file", 0),
                    "name_text": looks.get("name_text", 0), "level": 1,
                    "position": [x, y], "patrol": [[x + WALK, y]]})
    return out
