"""The account's server-side data (the client's preferences) that the client uploads in pieces:
a head {request, size} (33) and pieces {request, bytes} (32). The upload is one transaction of
the client; until the server answers it, no later transaction of the client starts."""

# More than this is refused (the client's own bound is smaller).
MAX_BYTES = 1 << 16


class Upload:
    def __init__(self, req, size):
        self.req, self.size = int(req), int(size)
        self.data = bytearray()
        self.refused = not 0 <= self.size <= MAX_BYTES

    @property
    def complete(self):
        return not self.refused and len(self.data) >= self.size

    def add(self, piece):
        """Adds a piece; False when it overruns the size announced (the upload is refused)."""
        if self.refused or len(self.data) + len(piece) > self.size:
            self.refused = True
            return False
        self.data.extend(bytes(piece))
        return True
