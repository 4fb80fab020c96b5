"""Character creation played with the real qv against the loopback world: Create on character
select, then the play-style, campaign, profession, sex, appearance, body and name pages driven
with clicks and typed text, and Create, which takes the new character into its outpost.

One session (one Xvfb, one set of servers, one qv). It checks what the servers received, what
is on screen against small references in references/, and qv's log (no missing-service line, no
assertion), and that qv ends with exit code 0."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from PIL import Image  # noqa: E402

import screencompare  # noqa: E402
from e2e_session import CELL, REFERENCES, Session, wait_charselect, wait_until  # noqa: E402
from session_test import CLOSE_BUTTON, CREATE_BUTTON, portal_user_id  # noqa: E402

# The creation screens' Next button (Create on the name page; the world's layout of them).
NEXT_BUTTON = (932, 734)

# The cells inside a creation page's title bar, which show the page whatever the character's
# random looks are: the close view frames the figure's top at the screen's top, and a tall
# figure's hair shows between the title and the state bar.
PAGE_TITLE = (20, 1, 44, 3)
# The sex page's first card (sex 0).
FIRST_SEX_CARD = (330, 380)
# The body page's height slider stands beside the figure's head, between the tops of the
# shortest and the tallest figure of its looks, so its place moves with the hair drawn at random:
# the column of its track (light grey 0xC8) and thumb (grey 0x80), and the rows it may take.
HEIGHT_SLIDER_X = 862
HEIGHT_SLIDER_ROWS = (90, 260)
HEIGHT_TRACK, HEIGHT_THUMB = 0xC8, 0x80
# The creation screens' Back button.
BACK_BUTTON = (92, 734)

# Character names are two words at least.
NEW_NAME = "Wren Ashfield"
# The name page's label and field.
NAME_FIELD = (722, 100, 1002, 180)


class CreateTest(unittest.TestCase):
    def setUp(self):
        self.session = Session(self.id().split(".")[-1])
        self.addCleanup(self.session.stop)
        self.session.start()
        self.manifest = self.session.manifest
        self.account = self.manifest["account"]

    def tearDown(self):
        self.assertEqual(self.session.log_faults(), [],
                         "qv's log shows a missing service or an assertion")
        report = os.path.join(self.session.dir, "data", "Quillvane", "Halcyra.log")
        self.assertFalse(os.path.exists(report), "qv wrote a crash report: " + report)

    # ---- Steps ----

    def matches(self, picture, reference, box=None):
        if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
            # The appearance pickers' selection frame is animated: a few cells keep moving.
            return self.session.ready_for_reference(picture.crop(box) if box else picture,
                                                    reference, moving=0.01)
        try:
            self.session.compare(picture, reference, box)
            return True
        except AssertionError:
            return False

    def show(self, reference, box=None):
        """Waits for the screen (or its box) of the reference, then holds it to the reference."""
        s = self.session
        s.compare(s.wait_screen(reference, lambda p: self.matches(p, reference, box)), reference,
                  box)

    def page_shown(self, reference):
        """Waits for the creation page of the reference by its title and state bar, and until
        it has come to rest (its cards turn and fade in, and take no click before; the
        appearance pickers' selection frame keeps moving a few cells)."""
        s = self.session

        def shown(picture):
            if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
                return s.ready_for_reference(picture, reference)
            left, top, right, bottom = PAGE_TITLE
            expected = Image.open(os.path.join(REFERENCES, reference + ".png")).crop(PAGE_TITLE)
            box = (left * CELL, top * CELL, right * CELL, bottom * CELL)
            return screencompare.compare(picture.crop(box), expected).ok \
                and s.stable(picture, seconds=1.0, moving=0.01)
        return s.wait_screen(reference + " page", shown)

    def height_slider_top(self, picture):
        """The top row of the body page's height slider (its track or its thumb)."""
        for y in range(*HEIGHT_SLIDER_ROWS):
            if picture.getpixel((HEIGHT_SLIDER_X, y))[:3] in ((HEIGHT_TRACK,) * 3,
                                                               (HEIGHT_THUMB,) * 3):
                return y
        self.fail("no height slider in its column on the body page")

    def log_in(self):
        s = self.session
        self.show("login")
        s.type_text(self.account["email"])
        s.key("Tab")
        s.type_text(self.account["password"])
        s.key("Return")
        login = s.wait_message("auth", 56)
        self.assertEqual(login["fields"][1], portal_user_id(self.account["email"]))
        wait_charselect(s, login)
        s.wait_screen("character select", lambda p: self.matches(p, "charselect"))

    def quit(self):
        s = self.session
        s.click(*CLOSE_BUTTON)
        wait_until("qv to end", lambda: s.qv.poll() is not None)
        self.assertEqual(s.qv.returncode, 0, s.stderr_text()[-3000:])

    # ---- The test ----

    def test_creation_pages_from_create_to_the_new_character(self):
        """Create, then the pages of character creation with real clicks: play style, campaign
        (the game server opens the creation connection of mission 0 and hears the client's
        answer and its first profession), profession, sex, appearance, body and the name page,
        where the typed name shows; Create sends the name and looks, the server's answer makes
        the client ask for the new character and take it to its outpost; closing ends with 0."""
        s = self.session
        self.log_in()
        s.click(*CREATE_BUTTON)
        self.show("create")
        start = s.server_events()[-1]["t"]
        # Play style: the role-playing card is chosen; Next hands over to the game server.
        s.click(*NEXT_BUTTON)
        login = s.wait_event("the creation's game log-in",
                             lambda e: e.get("event") == "game login" and e.get("t", 0) >= start)
        self.assertEqual(login["mission"], 0)
        connect = s.wait_event("the creation's game connection",
                               lambda e: e.get("server") == "game" and e.get("event") == "connect")
        self.assertEqual(connect["mission"], 0)
        s.wait_message("game", 0x91)
        chosen = s.wait_message("game", 0x67)
        self.assertEqual(chosen["fields"], [self.manifest["chapter"], 1])
        self.show("create-campaign")
        s.click(*NEXT_BUTTON)
        self.show("create-profession")
        s.click(*NEXT_BUTTON)
        # The sex page's cards once made a material the renderer refused, ending the program.
        # Creation starts with a sex drawn at random: the first card is chosen.
        self.page_shown("create-sex")
        s.click(*FIRST_SEX_CARD)
        self.show("create-sex")
        s.click(*NEXT_BUTTON)
        # The height starts drawn at random too, and the figure on the appearance page is
        # framed by it: the body page first, where the slider held at its top end walks there.
        self.page_shown("create-appearance")
        s.click(*NEXT_BUTTON)
        top = self.height_slider_top(self.page_shown("create-body"))
        # Held on the track's top end, the thumb walks there one height at a time.
        s.xdotool("mousemove", "--sync", HEIGHT_SLIDER_X, top + 1)
        s.xdotool("mousedown", 1)
        try:
            s.wait_screen("the height at its top",
                          lambda p: p.getpixel((HEIGHT_SLIDER_X, top + 1))[:3]
                          == (HEIGHT_THUMB,) * 3 and s.stable(p, seconds=1.0, moving=0.01))
        finally:
            s.xdotool("mouseup", 1)
        # The pointer where it rests on the other pages: on Next, which it lights.
        s.xdotool("mousemove", "--sync", *NEXT_BUTTON)
        # The body page's item pictures once made models the renderer refused, likewise.
        self.show("create-body")
        s.click(*BACK_BUTTON)
        self.show("create-appearance")
        s.click(*NEXT_BUTTON)
        self.show("create-body")
        s.click(*NEXT_BUTTON)
        self.show("create-name")
        s.type_text(NEW_NAME)
        # The name field with the typed name.
        self.show("create-name-typed", NAME_FIELD)
        # Create: the game server hears the name and the looks of the chosen profession.
        profession = [e for e in s.server_events()
                      if e.get("event") == "creation profession"][-1]["profession"]
        s.click(*NEXT_BUTTON)
        create = s.wait_message("game", 0x92)
        self.assertEqual(create["fields"][0], NEW_NAME)
        looks = int.from_bytes(bytes.fromhex(create["fields"][1])[:4], "little")
        self.assertEqual(looks >> 20 & 0xF, profession)
        created = s.wait_event("the new character", lambda e: e.get("event") == "created")
        self.assertEqual(created["appearance"], looks)
        # The answer (0x18e) reached the creation screen: it asks for the new character by name.
        request = s.wait_message("auth", 10, after=created["t"])
        self.assertEqual(request["fields"][1], NEW_NAME)
        # The new character goes to play where the server said: its outpost, on screen.
        outpost = self.manifest["maps"]["outpost"]
        connect = s.wait_event("the new character's game connection",
                               lambda e: e.get("server") == "game" and e.get("event") == "connect"
                               and e.get("t", 0) >= created["t"])
        self.assertEqual((connect["mission"], connect["character"]),
                         (outpost["mission"], created["character"]))
        s.wait_message("game", 0x90, after=created["t"])
        self.show("outpost-created")
        self.assertIsNone(s.qv.poll())
        self.assertFalse(any(e.get("event") in ("refused", "error") for e in s.server_events()))
        self.quit()


if __name__ == "__main__":
    unittest.main(verbosity=2)
