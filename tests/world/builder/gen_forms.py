#!/usr/bin/python3
"""Writes forms.inc: the loopback world's form file (the layout of every window that applies a
form by name), as C++ string literal lines. Forms named below get a hand-made layout; every other
form applied in the sources gets a plain stacked layout of the child names its source file
gives, so that no window is laid out at zero size. Run from the repository root after windows
gain forms or children: tests/world/builder/gen_forms.py"""
import pathlib
import re

from gen_common import emit

APPLY = re.compile(r'Frame(?:ApplyForm|FormCreate)\([^;]*?u"(\w+)"')
NAME = re.compile(r'u"([A-Z][A-Za-z0-9]+)"')
# A form named through a constant: `FORM = u"Name"` and `FrameApplyForm(frame, FORM)`.
FORM_CONST = re.compile(r'\b([A-Z0-9_]*FORM[A-Z0-9_]*)\s*=\s*u"(\w+)"')
APPLY_CONST = re.compile(r'Frame(?:ApplyForm|FormCreate)\([^;]*?\b([A-Z][A-Z0-9_]*)\s*\)')

# Hand-made layouts on a 1024 x 768 design: name -> (def size, {child: line}).
# A line is x, y, width, height, anchor letters (L R T B, S: against the screen), min w, min h.
SCREEN = (1024, 768)
SCREEN_ANY = (8192, 8192)
CENTRED_DIALOG = "312,200,400,360"
HAND = {
    # The root frame takes this form's size as its own, cut down to the screen's: larger than
    # any screen, it is the screen at every size the game runs at.
    "SCREEN": (SCREEN_ANY, {}),
    "UiRoot": (SCREEN, {
        "Game": "0,0,1024,768,LRTB",
        "BtnMin": "948,4,24,20,RT",
        "BtnRestore": "974,4,24,20,RT",
        "BtnExit": "1000,4,20,20,RT",
        "RatingKorea": "8,8,128,64,LT",
    }),
    # The connection indicator is a small icon between character select's buttons: a wider
    # frame would lie over them and take their clicks.
    "UiPregame": (SCREEN, {"DnStat": "496,704,32,32,B"}),
    "ActFrLogin": (SCREEN, {
        "Login": CENTRED_DIALOG,
        "Eula": "212,84,600,600",
        "MatrixCard": CENTRED_DIALOG,
        "Rename": CENTRED_DIALOG,
        "ValidationError": CENTRED_DIALOG,
        "ChooseAccount": CENTRED_DIALOG,
        "Motd": "24,24,360,240,LT",
        "HideUi": "8,736,120,24,LB",
        "OptionsBtn": "896,730,112,28,RB",
        "BottomBar": "0,744,1024,24,LRB",
        "RatingKorea": "8,8,128,64,LT",
        "RatingKoreaReason": "8,76,256,24,LT",
        "RatingKoreaTxt": "140,8,256,24,LT",
    }),
    "ActDlgLogin": ((400, 360), {
        "Login": "20,20,360,170,LRT",
        "BtnLogin": "130,200,140,32,T",
        "TxtTerritory": "20,248,120,22,LT",
        "DrpTerritory": "150,248,230,24,LRT",
        "BtnForgot": "20,290,170,20,LT",
        "BtnNetDiag": "210,290,170,20,RT",
        "UrlSupport": "20,320,360,20,LRT",
    }),
    "ActCtlLogin": ((360, 170), {
        "TxtAccount": "0,0,360,22,LRT",
        "EditAccount": "0,24,360,28,LRT",
        "BtnRemember": "0,56,220,22,LT",
        "TxtPassword": "0,88,360,22,LRT",
        "EditPassword": "0,112,360,28,LRT",
        "Account": "0,24,360,28,LRT",
        "Pages": "0,0,360,170,LRTB",
    }),
    "ActDlgAuth": ((400, 300), {
        "TxtTitle": "20,16,360,24,LRT",
        "CtlLogin": "20,48,360,170,LRT",
        "BtnLogin": "60,240,130,32,LB",
        "BtnCancel": "210,240,130,32,RB",
    }),
    "Loading": (SCREEN, {}),
    # Applied to the root when the options window opens: it places that window alone, so that
    # the root's other children (the game among them) keep their places.
    "UiOptions": (SCREEN, {"Options": "212,84,600,600"}),
    "UiCharSelect": (SCREEN, {
        "Title": "312,16,400,28,T",
        "Purchase": "22,16,160,28,LT",
        "StatusOverride": "312,52,400,24,T",
        "TxtAcctRestrict": "312,80,400,24,T",
        "Info": "744,80,260,300,RT",
        "TxtCharRestrict": "744,390,260,24,RT",
        "SlotCount": "112,526,300,24,LB",
        "Sort": "612,526,300,24,RB",
        "Selector": "112,556,800,150,LRB",
        "CharCreate": "22,716,140,36,LB",
        "CharCreateNoChar": "22,716,140,36,LB",
        "CharDelete": "172,716,140,36,LB",
        "CharRename": "322,716,140,36,LB",
        "EditAcct": "472,716,140,36,B",
        "Logout": "712,716,140,36,RB",
        "Play": "862,716,140,36,RB",
        "PlayNoChar": "862,716,140,36,RB",
    }),
}

# A group header is one row: the small open box at its left, the name beside it. (Stacked, the
# box stretched its picture into a bar across the header and the name fell below it.)
HAND["UiCtlGroupHeader"] = ((400, 24), {
    "CheckOpen": "4,4,16,16,LT",
    "TxtName": "24,0,376,24,LRT",
})

# The chat window (the game screen gives it 360 x 264 at the lower left): the log fills it above
# the tab row, the message edit (and on the whisper tab the name edit before it) at the foot
# beside the state button; the filter row, shown in the open-with-filters state, over the log's
# top. Stacked, the log had one row and the edits stood above it.
CHAT_LINES = {
    "Filters": "0,0,360,22,LRT",
    "Log": "0,24,360,180,LRTB",
    "Tabs": "0,206,360,26,LRB",
    "BtnStateSwitch": "0,236,28,28,LB",
}
HAND.update({
    "GmChat": ((360, 264), dict(CHAT_LINES, EditMessage="32,236,328,28,LRB",
                                EditName="32,236,120,28,LB")),
    "GmChat-MessageOnly": ((360, 264), dict(CHAT_LINES, EditMessage="32,236,328,28,LRB")),
    "GmChat-NameAndMessage": ((360, 264), dict(CHAT_LINES, EditName="32,236,120,28,LB",
                                               EditMessage="156,236,204,28,LRB")),
})

# Character creation: the pages and their buttons by state. The state's page fills the middle;
# the figure stands in the middle of the appearance, body and name states, the pickers beside it.
CREATE_PAGE = "112,100,800,560,LRTB"
CREATE_BACK = "22,716,140,36,LB"
CREATE_NEXT = "862,716,140,36,RB"
CREATE_TOP = {"StateTitle": "312,16,400,32,T", "State": "162,56,700,32,T"}
CREATE_DOLL = "312,100,400,560,TB"
CREATE_STATES = {
    "CharCreate-StateChapterSelection": {"Chapter": CREATE_PAGE, "StateCancel": CREATE_BACK,
                                         "StateNext": CREATE_NEXT},
    "CharCreate-StateProfession": {"Profession": CREATE_PAGE, "StatePrev": CREATE_BACK,
                                   "StateNext": CREATE_NEXT},
    "CharCreate-StateSex": {"Sex": CREATE_PAGE, "StatePrev": CREATE_BACK,
                            "StateNext": CREATE_NEXT},
    # The appearance pickers stand in two columns at the page's edges (their own layout).
    "CharCreate-StateAppearance": {"Doll": CREATE_DOLL, "Appearance": "0,100,1024,600,LRTB",
                                   "StatePrev": CREATE_BACK, "StateNext": CREATE_NEXT},
    "CharCreate-StateBody": {"Doll": CREATE_DOLL, "BodyScale": "722,100,280,100,RT",
                             "ItemColor": "722,210,280,450,RTB", "StatePrev": CREATE_BACK,
                             "StateNext": CREATE_NEXT},
    "CharCreate-StateName": {"Doll": CREATE_DOLL, "Name": "722,100,280,64,RT",
                             "CameraHelp": "22,100,280,200,LT", "StatePrev": CREATE_BACK,
                             "StateCreate": CREATE_NEXT},
}
for _form, _lines in CREATE_STATES.items():
    HAND[_form] = (SCREEN, dict(CREATE_TOP, **_lines))
HAND.update({
    "CharCreate-PvpPvm": (SCREEN, {
        "Title": "312,16,400,32,T",
        "TxtPvmRestrict": "112,668,380,24,LB",
        "TxtPvpRestrict": "532,668,380,24,RB",
        "Back": CREATE_BACK,
        "Next": CREATE_NEXT,
    }),
    "CharCreate-Chapter": ((800, 560), {"Advertisement": "100,40,600,480"}),
    "CharCreate-AdVessary": ((600, 480), {
        "ComingSoon": "20,20,560,28,LRT",
        "Url": "20,400,360,24,LB",
        "Ok": "440,420,140,36,RB",
    }),
    "CharCreate-Profession": ((800, 560), {"Name": "200,0,400,28,T"}),
    "CharCreate-CameraHelp": ((280, 200), {
        "ImgHelp": "0,0,64,128,LT",
        "TxtHelp": "72,0,208,200,LRT",
    }),
    "CharCreate-Doll": ((400, 560), {"Download": "100,500,200,40,B"}),
    "CharCreate-AppearanceBodyScale": ((280, 100), {
        "Label": "0,0,280,24,LRT",
        "ScaleSlider": "0,32,280,28,LRT",
        "SliderMarker": "132,64,16,16,T",
    }),
    "CharCreate-AppearanceGroup": ((280, 560), {
        "HairStyle": "0,0,280,130,LRT",
        "HairColor": "0,140,280,130,LRT",
        "FaceType": "0,280,280,130,LRT",
        "SkinColor": "0,420,280,130,LRT",
    }),
    "CharCreate-ItemColorGroup": ((280, 450), {
        "Head": "0,0,280,80,LRT",
        "Torso": "0,90,280,80,LRT",
        "Legs": "0,180,280,80,LRT",
        "Hands": "0,270,280,80,LRT",
        "Feet": "0,360,280,80,LRT",
    }),
    "CharCreate-ItemColorGroupNoHelmColor": ((280, 450), {
        "Torso": "0,0,280,80,LRT",
        "Legs": "0,90,280,80,LRT",
        "Hands": "0,180,280,80,LRT",
        "Feet": "0,270,280,80,LRT",
    }),
})

# The inventory: the bag bar (five bag places and the trash in a row) and the equipment pane
# (the doll between two columns of equip slots, the gold and the buttons below). Forms named
# with a suffix (Name-Variant) are not found in the sources by the pattern above; these have a
# layout only because they are made here.
SLOT = 40


def cell(x, y, anchors="LT", size=SLOT):
    return "%d,%d,%d,%d,%s" % (x, y, size, size, anchors)


HAND.update({
    "Inventory-Bags": ((300, 48), dict(
        {"Slot%d" % (i + 1): cell(4 + 48 * i, 4) for i in range(5)},
        Trash=cell(256, 4, "RT"))),
    "Inventory-Equipment": ((300, 264), {
        "Background": "0,0,300,264,LRTB",
        "Doll": "52,4,196,220,TB",
        "Helm": cell(4, 4), "ChestArmor": cell(4, 48), "Gloves": cell(4, 92),
        "LegArmor": cell(4, 136), "Boots": cell(4, 180),
        "PrimaryHand": cell(256, 4, "RT"), "SecondaryHand": cell(256, 48, "RT"),
        "Costume1": cell(256, 92, "RT"), "Costume2": cell(256, 136, "RT"),
        "Cape": cell(256, 180, "RT"),
        "VisHelm": cell(46, 4, "LT", 14), "VisCape": cell(240, 180, "RT", 14),
        "VisCostume1": cell(240, 92, "RT", 14), "VisCostume2": cell(240, 136, "RT", 14),
        "Gold": "4,232,140,24,LB",
        "ConfigEquipSets": "152,232,144,24,RB",
        "SaveLoad": "152,206,144,22,RB",
        "PvpItem": "4,206,140,22,LB",
    }),
})

# The merchant's pages: the goods (or the player's carried items) in a list that takes the
# room, the chosen entry's detail below it, the gold, the help line and the buttons at the foot;
# list entries in a row (picture, name, price), the detail entry larger with its quantity.
PAGE = (420, 440)
ENTRY = (396, 44)
DETAIL = (404, 96)
ENTRY_LINES = {
    "Selection": "0,0,396,44,LRTB",
    "ImgItem": "4,2,34,40,LT",
    "TxtName": "44,4,200,36,LRT",
    "TxtQuantity": "248,10,36,24,RT",
    "Gold": "290,10,100,24,RT",
}
DETAIL_LINES = {
    "Selection": "0,0,404,96,LRTB",
    "ImgItem": "4,4,52,64,LT",
    "TxtName": "64,4,336,24,LRT",
    "TxtDesc": "64,30,200,60,LRT",
    "QuantityEdit": "270,34,130,28,RT",
    "Gold": "270,66,130,24,RT",
}
FOOT = {
    "TxtHelp": "8,380,404,22,LRB",
    "BtnExit": "262,406,150,28,RB",
}
HAND.update({
    "VnBuy": (PAGE, dict(FOOT, **{
        "ListItems": "8,8,404,232,LRTB",
        "Detail": "8,248,404,96,LRB",
        "TxtGold": "8,352,80,22,LB",
        "GoldInv": "92,352,160,22,LB",
        "BtnBuy": "8,406,150,28,LB",
    })),
    "VnSell": (PAGE, dict(FOOT, **{
        "PlayerInventory": "8,8,404,232,LRTB",
        "ItemDetail": "8,248,404,96,LRB",
        "BtnSell": "8,406,150,28,LB",
    })),
    "VnPlayerInventory": ((404, 232), {
        "TxtGold": "4,4,80,22,LT",
        "GoldInv": "88,4,160,22,LT",
        "BagSelect": "252,2,148,26,RT",
        "ListItems": "4,32,396,196,LRTB",
    }),
    "VnBuy-Item": (ENTRY, ENTRY_LINES),
    "VnSell-Item": (ENTRY, ENTRY_LINES),
    "VnBuy-Item-Detail": (DETAIL, DETAIL_LINES),
    "VnSell-Item-Detail": (DETAIL, DETAIL_LINES),
    "VnQuantity": ((130, 28), {
        "TxtLabel": "0,0,40,28,LT",
        "Edit": "42,0,60,28,LRT",
        "Spinner": "104,0,26,28,RT",
    }),
})


# The guild window of a player without a guild: how to found one, then the invitations to join
# a guild and to visit one, each list under its header with its buttons at its foot.
INVITE_PAGE = (576, 500)
INVITE_LIST = (552, 200)
INVITE_LIST_LINES = {
    "TxtHeader": "0,0,552,24,LRT",
    "ListInvites": "0,28,552,132,LRTB",
}
HAND.update({
    "GuildInviteIncoming-Unguilded": (INVITE_PAGE, {
        "TxtCreateTitle": "12,12,552,28,LRT",
        "TxtCreate": "12,44,552,28,LRT",
        "InviteMember": "12,84,552,200,LRT",
        "InviteGuest": "12,292,552,196,LRTB",
    }),
    "GuildInviteIncoming-Guilded": (INVITE_PAGE, {"InviteGuest": "12,12,552,476,LRTB"}),
    "GuildInvitationList": (INVITE_LIST, INVITE_LIST_LINES),
    "GuildInvitationList-Accept": (INVITE_LIST, dict(INVITE_LIST_LINES, BtnAccept="0,168,120,28,LB")),
    "GuildInvitationList-AcceptDecline": (INVITE_LIST, dict(
        INVITE_LIST_LINES, BtnAccept="0,168,120,28,LB", BtnDecline="128,168,120,28,LB")),
})

# The world map's travel panel: the location's name at the top, its thumbnail (the holder's
# tabard on its corner, the border over both) beside its description, then the ports of other
# worlds when it is reached through them, the district chooser, and the buttons at the foot.
MAP_INFO_TOP = {
    "TxtTitle": "12,12,296,24,LRT",
    "ImgThumb": "12,44,96,96,LT",
    "TabardAlliance": "60,84,48,56,LT",
    "BorderThumb": "12,44,96,96,LT",
    "TxtDesc": "116,44,192,96,LRT",
}


def map_info_buttons(y):
    return {"BtnTravel": "12,%d,144,34,LT" % y, "BtnCancel": "164,%d,144,34,RT" % y}


HAND.update({
    "GmMapInfo": ((320, 238), dict(MAP_INFO_TOP, District="12,148,296,34,LRT",
                                   **map_info_buttons(192))),
    "GmMapInfo-UsingPortList": ((320, 380), dict(
        MAP_INFO_TOP, GapPorts="12,148,296,8,LRT", TxtPorts="12,160,296,22,LRT",
        ListPorts="12,186,296,96,LRT", District="12,290,296,34,LRT", **map_info_buttons(334))),
    "GmMapInfo-GuildHall": ((320, 194), dict(MAP_INFO_TOP, **map_info_buttons(148))),
})

# The game screen: the compass and the district at the top right, the target at the top and
# the trade button below it (shown while another player is the target), the effects at the top
# left, the chat at the lower left above the start menu and the weapon sets,
# the skill bar at the foot in the middle with the health, energy and experience bars above it,
# notices and hints in the middle band. Bottom-anchored lines keep their distance from the
# screen's foot; a line anchored to the bottom only is centred across, so the bars above the skill
# bar are anchored like it and stay over it at every width.
HAND["GmView"] = (SCREEN, {
    "Compass": "864,8,152,152,RT",
    # No height: the district chooser is as tall as its drop list's skin and a line of text.
    "District": "864,164,152,0,RT",
    "StClock": "864,200,152,20,RT",
    "Perf": "864,222,152,20,RT",
    "Target": "362,8,300,40,T",
    "MissionProgress": "362,50,300,24,T",
    "BtnTrade": "262,80,500,28,T",
    "MissionStatus": "362,112,300,24,T",
    "TxtError": "262,140,500,28,T",
    "NotifyText": "262,172,500,28,T",
    "Blurb": "262,204,500,44,T",
    "UnlockBlurb": "262,252,500,44,T",
    "Book": "262,84,500,560,T",
    "DlgRedirect": "312,284,400,120,T",
    "Effects": "8,8,340,36,LT",
    "SkillUpkeep": "8,48,340,36,LT",
    "ObserveAuto": "8,88,240,28,LT",
    "ObservedPartiesHud": "8,120,240,200,LT",
    "SkillMonitor": "8,240,240,120,LT",
    "Chat": "8,436,360,264,LB",
    "StartMenuBar": "8,712,200,48,LB",
    "WeaponBar": "214,708,92,52,LB",
    "NpcDialogue2": "262,360,500,100,B",
    "NpcDialogue1": "262,466,500,100,B",
    "Hint": "312,572,400,56,B",
    "SkillWarmup": "312,640,400,24,B",
    "StatHealth": "312,668,196,18,B",
    "StatEnergy": "516,668,196,18,B",
    "LevelProgress": "312,690,400,14,B",
    "SkillBar": "312,708,400,50,B",
    "DamageMonitor": "864,600,152,100,RB",
    "Bundle": "864,704,64,56,RB",
    "DnStat": "984,736,32,24,RB",
})


# Windows of the game view laid by hand in its otherwise stacked form, where the stack would put
# them below the screen: the party window at the right, its height measured so that it grows
# downwards with the join panel; the trade window in the middle, as tall as its content. The
# windows opened by their keys are anchored to the top only, so they stay centred across a
# wider screen, and the party window to the right edge.
WINDOW = "212,84,600,560,T"
GMVIEW_LINES = {
    "Party": "734,300,280,0,RT",
    "DlgTrade": "232,60,480,0,LT",
    # The windows the player opens by their keys, in the middle of the screen.
    "Attributes": WINDOW,
    "DeckBuilder": WINDOW,
    "Friends": WINDOW,
    "Guild": WINDOW,
    "HelpGuide": WINDOW,
    "Quest": WINDOW,
    "PartySearch": WINDOW,
    "ScoreChart": WINDOW,
    "MapWindow": WINDOW,
    "InvAggregate": WINDOW,
    # The inventory grows downwards as tall as its panes and bags want.
    "Inventory": "212,40,600,0,T",
    "PartyMinions": WINDOW,
    "ObserveSelect": WINDOW,
}
# Forms that the game view applies to itself after it made a window: its windows' lines only (the
# same design size), some with lines of their own: a trade shows the inventory at the right,
# beside the trade window. A form binds only the children it names, so the HUD's panels, which
# the game screen places from the player's customisation after its own form, stay where they
# are when a window opens.
TRADE_LINES = {"Inventory": "714,40,300,0,LT"}
GMVIEW_COPIES = {
    "GmView-Party": {},
    "GmView-Dialog": {},
    "GmView-Trade": TRADE_LINES,
    "GmView-Trade-Prompt": TRADE_LINES,
}


def stacked(names):
    width = 400
    lines = {}
    for i, name in enumerate(names):
        lines[name] = "12,%d,%d,28,LRT" % (12 + 34 * i, width - 24)
    return (width, 24 + 34 * max(1, len(names))), lines


def layouts(root):
    """Every form of the file: {name: (def size, {child: line})}."""
    forms = {}
    for path in sorted((root / "src").rglob("*.cpp")):
        if path.name.endswith("_test.cpp"):
            continue
        text = path.read_text(errors="replace")
        applied = APPLY.findall(text)
        constants = dict(FORM_CONST.findall(text))
        applied += [constants[c] for c in APPLY_CONST.findall(text) if c in constants]
        if not applied:
            continue
        names = sorted(set(n for n in NAME.findall(text) if n not in applied))
        for form in applied:
            forms.setdefault(form, set()).update(names)
    made = {form: HAND.get(form) or stacked(sorted(forms[form]))
            for form in set(forms) | set(HAND)}
    size, lines = made["GmView"]
    made["GmView"] = (size, dict(lines, **GMVIEW_LINES))
    for form, own in GMVIEW_COPIES.items():
        made[form] = (size, dict(GMVIEW_LINES, **own))
    return made


def main():
    root = pathlib.Path(__file__).resolve().parents[3]
    made = layouts(root)
    out = ["// Made by gen_forms.py; do not edit.\n"]
    for form in sorted(made):
        size, lines = made[form]
        out.append('"[%s]\\r\\n"\n' % form)
        out.append('"DefSize=%d,%d\\r\\n"\n' % size)
        for name, line in lines.items():
            out.append('"%s=%s\\r\\n"\n' % (name, line))
    emit(root / "tests/world/builder/forms.inc", "".join(out), "%d forms" % len(made))

if __name__ == "__main__":
    main()
