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
from PIL import Image, ImageChops  # noqa: E402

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
# The end of the title's text (its last word names the page), clear of a tall figure's hair:
# a page has changed once these pixels have.
TITLE_END = (565, 16, 620, 48)
# The body page's height slider stands beside the figure's head, between the tops of the
# shortest and the tallest figure of its looks, so its place moves with the looks drawn at
# random: the column of its track (light grey 0xC8), which its thumb (the scrolling strip)
# crosses, and the rows it may take. The track is a few pixels longer than the thumb, so the
# thumb is dragged up past the track's top end, which takes the height to its top.
HEIGHT_SLIDER_X = 862
HEIGHT_SLIDER_ROWS = (90, 260)
HEIGHT_TRACK = 0xC8
HEIGHT_DRAG = 120
# The height's field in the packed looks (the top height is 7).
HEIGHT_SHIFT, HEIGHT_MASK, HEIGHT_TOP = 1, 0xF, 7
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
            # The appearance pickers' selection frame is animated: a few cells keep moving. The
            # new character's map is held still like any map's screen.
            moving = 0.01 if reference.startswith("create") else 0.0
            return self.session.ready_for_reference(picture.crop(box) if box else picture,
                                                    reference, moving=moving)
        try:
            self.session.compare(picture, reference, box)
            return True
        except AssertionError:
            return False

    def show(self, reference, box=None):
        """Waits for the screen (or its box) of the reference, then holds it to the reference;
        gives the picture."""
        s = self.session
        picture = s.wait_screen(reference, lambda p: self.matches(p, reference, box))
        s.compare(picture, reference, box)
        return picture

    def page_shown(self, reference, came_from):
        """Waits for the creation page of the reference, entered from the page of the picture
        `came_from`: until the title's text has changed (the title bars of the sex, appearance and
        body pages match at the references' scale) and matches the reference's, and the page
        has come to rest (its cards turn and fade in, and take no click before; the appearance
        pickers' selection frame keeps moving a few cells)."""
        s = self.session
        before = came_from.convert("RGB").crop(TITLE_END)

        def shown(picture):
            if ImageChops.difference(picture.convert("RGB").crop(TITLE_END),
                                     before).getbbox() is None:
                return False
            if os.environ.get("QV_E2E_UPDATE_REFERENCES") == "1":
                return s.ready_for_reference(picture, reference)
            left, top, right, bottom = PAGE_TITLE
            expected = Image.open(os.path.join(REFERENCES, reference + ".png")).crop(PAGE_TITLE)
            box = (left * CELL, top * CELL, right * CELL, bottom * CELL)
            return screencompare.compare(picture.crop(box), expected).ok \
                and s.stable(picture, seconds=1.0, moving=0.01)
        return s.wait_screen(reference + " page", shown)

    def height_thumb(self, picture):
        """The middle row of the body page's height thumb: the rows between the first and the
        last of its track's that are not the track's."""
        track = [y for y in range(*HEIGHT_SLIDER_ROWS)
                 if picture.getpixel((HEIGHT_SLIDER_X, y))[:3] == (HEIGHT_TRACK,) * 3]
        self.assertTrue(track, "no height slider in its column on the body page")
        thumb = [y for y in range(track[0], track[-1])
                 if picture.getpixel((HEIGHT_SLIDER_X, y))[:3] != (HEIGHT_TRACK,) * 3]
        self.assertTrue(thumb, "no thumb on the body page's height slider")
        return (thumb[0] + thumb[-1]) // 2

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
        page = self.show("create-profession")
        s.click(*NEXT_BUTTON)
        # The sex page's cards once made a material the renderer refused, ending the program.
        # Creation starts with a sex drawn at random: the first card is chosen, which changes
        # the sex in some runs and nothing in others; the pages after it look the same either way.
        page = self.page_shown("create-sex", page)
        s.click(*FIRST_SEX_CARD)
        page = self.show("create-sex")
        s.click(*NEXT_BUTTON)
        # The height starts drawn at random too, and the figure on the appearance page is
        # framed by it: the body page first, where the thumb dragged up takes it to the top.
        page = self.page_shown("create-appearance", page)
        s.click(*NEXT_BUTTON)
        thumb = self.height_thumb(self.page_shown("create-body", page))
        s.xdotool("mousemove", "--sync", HEIGHT_SLIDER_X, thumb)
        s.xdotool("mousedown", 1)
        try:
            for rise in range(0, HEIGHT_DRAG + 1, 10):
                s.xdotool("mousemove", "--sync", HEIGHT_SLIDER_X, thumb - rise)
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
        self.assertEqual(looks >> HEIGHT_SHIFT & HEIGHT_MASK, HEIGHT_TOP)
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
