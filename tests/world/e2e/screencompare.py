"""Compares a screenshot with a small reference picture, strictly enough that a missing window,
an empty text or a drawing confined to part of the window fails, and loosely enough that what
changes from run to run (a blinking caret, a sparkle of the software rasteriser, a figure that
breathes) passes.

The screen is scaled down (box filter) to the reference's size: a cell of the reference is
the mean of a block of about 16 x 16 pixels (64 x 48 cells at 1024 x 768). A cell differs when
one of its channels differs by more than CELL_LIMIT. The comparison fails when

- differing cells touch each other (side by side) in a group of CLUSTER or more: a 64 x 64
  square covers at least 3 x 3 whole cells, a word of text a row of two or more;
- more than SCATTER of all cells differ, however scattered (noise everywhere, a shifted
  picture);
- the mean difference of a channel over the whole picture exceeds MEAN_LIMIT (a colour cast).

A reference may name boxes where something moves by itself (a turning card, a patrolling
monster), each with its reason, in MOVING below; inside such a box the cells do not count for
the groups, and the box's own mean difference must stay under MOVING_MEAN_LIMIT, so that what
stands there may move but not vanish."""

from PIL import Image, ImageChops

CELL_LIMIT = 16
CLUSTER = 4
SCATTER = 0.02
MEAN_LIMIT = 6.0
MOVING_MEAN_LIMIT = 20.0

# Boxes (left, top, right, bottom as shares of the picture: they hold at every size) where a
# reference's screen moves by itself, each with why.
MOVING = {
    "charselect": (
        (0.28, 0.12, 0.72, 0.62),  # the selected character plays its idle animations
        (0.30, 0.76, 0.70, 0.88),  # the character cards turn
    ),
    # The party window of one: its roster stands a row taller on some runs, which pushes the
    # name edit and the buttons down (not traced yet; the window with the party of two is
    # compared on its own). These screens are about the other player's character.
    "two-a": ((0.71, 0.37, 1.0, 0.745),),
    "two-b": ((0.71, 0.37, 1.0, 0.745),),
    # The merchant's pages over the player's figure: after the purchase a white plate shows
    # under the figure in some runs and not in others (seen on a busy machine; not traced). These
    # screens are about the merchant's window.
    "combat-merchant": ((0.44, 0.44, 0.56, 0.64),),
    "combat-sell": ((0.44, 0.44, 0.56, 0.64),),
    "create-sex": (
        # Inside the two cards: each preview shows a figure of random looks in its idle
        # animation; the cards' frames and sizes, which tell the chosen one, stay outside.
        (0.24, 0.28, 0.41, 0.72),
        (0.60, 0.30, 0.76, 0.70),
    ),
    # Entering the explorable area, two of the skill bar's slots (the fourth and the sixth) show
    # greyed in a yellow frame in some runs and plain in others (not traced). These screens are
    # about the map.
    "explorable": ((0.30, 0.915, 0.70, 0.995),),
    # Creation draws the character with a face, hair and colours drawn at random.
    "create-appearance": ((0.34, 0.0, 0.66, 0.88),),
    "create-body": ((0.42, 0.27, 0.58, 0.70),),
    "create-name": ((0.42, 0.27, 0.58, 0.70),),
}


# The game screens' chat log, at the lower left in pixels of the screen (360 x 180 with its foot
# 128 pixels over the screen's, a few pixels' margin around): the lines the servers send on
# entering a map fade out a while later, so a screen shows them or not by when it was taken.
GAME_SCREENS = ("outpost", "two", "explorable", "combat", "first", "quitquestion")


def chat_log_box(reference):
    size = reference.split("@")[1] if "@" in reference else "1024x768"
    width, height = (int(v) for v in size.split("x"))
    return (0.0, (height - 312) / height, 372 / width, (height - 124) / height)


def moving_boxes(reference):
    """The moving boxes of a reference: its own, else those of the screen it shows more of
    (charselect-offer is character select with its offer panel); a game screen's chat log."""
    base = reference.split("@")[0]
    boxes = MOVING.get(base) or MOVING.get(base.split("-")[0], ())
    if base.split("-")[0] in GAME_SCREENS:
        boxes = tuple(boxes) + (chat_log_box(reference),)
    return boxes


class Result:
    def __init__(self, mean, scattered, largest, moving, failures):
        self.mean, self.scattered, self.largest, self.moving = mean, scattered, largest, moving
        self.failures = failures

    @property
    def ok(self):
        return not self.failures

    def __str__(self):
        return "; ".join(self.failures) or "matches (mean %.1f, largest group %d)" % (
            self.mean, self.largest)


def cell_differences(small, expected):
    """Per cell the largest channel difference, as a list of rows."""
    difference = ImageChops.difference(small, expected)
    width, height = difference.size
    values = [max(v) for v in difference.getdata()]
    return [values[y * width:(y + 1) * width] for y in range(height)], difference


def groups(hot):
    """Sizes and first cells of the 4-connected groups of true cells."""
    height, width = len(hot), len(hot[0]) if hot else 0
    seen = [[False] * width for _ in range(height)]
    found = []
    for y in range(height):
        for x in range(width):
            if not hot[y][x] or seen[y][x]:
                continue
            size, stack = 0, [(x, y)]
            seen[y][x] = True
            while stack:
                cx, cy = stack.pop()
                size += 1
                for nx, ny in ((cx + 1, cy), (cx - 1, cy), (cx, cy + 1), (cx, cy - 1)):
                    if 0 <= nx < width and 0 <= ny < height and hot[ny][nx] and not seen[ny][nx]:
                        seen[ny][nx] = True
                        stack.append((nx, ny))
            found.append((size, (x, y)))
    return found


def _cells(box, size):
    width, height = size
    left, top, right, bottom = box
    return (int(left * width), int(top * height),
            max(int(left * width) + 1, int(round(right * width))),
            max(int(top * height) + 1, int(round(bottom * height))))


def compare(picture, expected, moving=()):
    """Compares `picture` (any size) with `expected` (the reference, whose size is the grid);
    `moving` are boxes (shares of the picture) where the screen moves by itself."""
    expected = expected.convert("RGB")
    small = picture.convert("RGB").resize(expected.size, Image.BOX)
    rows, difference = cell_differences(small, expected)
    width, height = expected.size
    free = [[True] * width for _ in range(height)]
    failures, moving_means = [], []
    for box in moving:
        x0, y0, x1, y1 = _cells(box, expected.size)
        cells = [rows[y][x] for y in range(y0, y1) for x in range(x0, x1)]
        for y in range(y0, y1):
            for x in range(x0, x1):
                free[y][x] = False
        mean = sum(cells) / float(len(cells))
        moving_means.append(mean)
        if mean > MOVING_MEAN_LIMIT:
            failures.append("the moving box %s differs (mean %.1f)" % (box, mean))
    hot = [[free[y][x] and rows[y][x] > CELL_LIMIT for x in range(width)] for y in range(height)]
    found = groups(hot)
    largest = max((size for size, _ in found), default=0)
    for size, (x, y) in found:
        if size >= CLUSTER:
            failures.append("%d cells differ together from cell (%d, %d) of %dx%d"
                            % (size, x, y, width, height))
    scattered = sum(size for size, _ in found) / float(width * height)
    if scattered > SCATTER:
        failures.append("%.1f%% of the cells differ" % (scattered * 100))
    values = list(difference.getdata())
    mean = sum(sum(v) for v in values) / (3.0 * len(values))
    if mean > MEAN_LIMIT:
        failures.append("mean difference %.1f" % mean)
    return Result(mean, scattered, largest, moving_means, failures)


def difference_picture(picture, expected):
    """The cells' differences, brightened, at the picture's size (written beside a failing
    screenshot)."""
    expected = expected.convert("RGB")
    small = picture.convert("RGB").resize(expected.size, Image.BOX)
    return ImageChops.difference(small, expected).point(lambda v: min(255, v * 4)) \
        .resize(picture.size, Image.NEAREST)
