"""The store's side of the authentication server: the offer character select shows, with its
promotion flags. The store's other requests end at once without error (world_servers.py): its
catalogue is empty."""

# Authentication server messages.
S_RESULT = 3
S_OFFER_VALUE = 38
A_OFFER_QUERY = 53
ERROR_NONE = 0
# The offer's promotion flags: none, so the panel shows the offer it chooses from the account.
OFFER_FLAGS = 0


def on_offer_query(auth, values):
    """Character select asks whether the account has an offer: it has, with these flags."""
    req = values[0]
    auth.send(S_OFFER_VALUE, [req, OFFER_FLAGS])
    auth.send(S_RESULT, [req, ERROR_NONE])


HANDLERS = {
    A_OFFER_QUERY: on_offer_query,
}
