"""What a walk checks on every page and popup it opens: no Vietnamese text
in a program that speaks English or Chinese, no translated text cut short,
no popup a user cannot read.

Vietnamese is told by its letters: the ones English and Chinese never
write (ă â đ ê ô ơ ư and the vowels with a Vietnamese tone mark). The only
Vietnamese a page may show is what the photo service itself sends in its
catalogue (its add-ons' Vietnamese names and descriptions), read from the
walk's own service, and the language list's names of the languages in
themselves.
A text of the tree in another language than the program's is a text left
untranslated.

A text is cut short when the program shortened a text of the tree with an
ellipsis to fit its room, or when its letters run out of the room they are
drawn in. The tree names each element by its whole text (a label offers no
text interface), so what shows of it is read from the screen: an ellipsis
drawn after the letters, letters that reach an edge where the elements
round an element end before it does, or the body of a letter on a label's
own right edge. Section titles show the tree's texts in capitals.

A popup must lie wholly on the screen, and each text it shows must stand
out from its background (read from the screen itself).
"""

import json
import re
import unicodedata
import urllib.request

import driver as D
from texts import texts


def _vietnamese_letters():
    vowels = "aăâeêioôơuưy"
    # grave, acute, hook above, tilde, dot below
    tones = "\u0300\u0301\u0309\u0303\u0323"
    letters = set("ăâđêôơư")
    for vowel in vowels:
        for tone in tones:
            letters.add(unicodedata.normalize("NFC", vowel + tone))
    letters |= {letter.upper() for letter in letters}
    return "".join(sorted(letters))


VIETNAMESE = re.compile("[" + _vietnamese_letters() + "]")

# The language list names each language in itself.
LANGUAGE_OWN_NAMES = {"Tiếng Việt", "English", "中文"}

# A popup is readable when each of its texts stands out from its background
# at least this much (the contrast ratio of body text).
MIN_CONTRAST = 4.5

# The elements whose text a page may show cut.
CUT_ROLES = {"label", "push button", "menu item", "check box", "radio button", "page tab", "list item",
             "combo box"}


def is_vietnamese(text):
    return bool(VIETNAMESE.search(unicodedata.normalize("NFC", text)))


def _strings_under(value, languages, out):
    """Every text the JSON `value` holds under a key of `languages`, at any
    depth, by language."""
    if isinstance(value, dict):
        for key, item in value.items():
            if key in languages and isinstance(item, str):
                if item.strip():
                    out.setdefault(key, set()).add(item.strip())
            else:
                _strings_under(item, languages, out)
    elif isinstance(value, list):
        for item in value:
            _strings_under(item, languages, out)


def _call(base, path, token=None, body=None):
    request = urllib.request.Request(base + path, data=None if body is None else json.dumps(body).encode(),
                                     headers={"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.loads(answer.read().decode("utf-8"))


def service_catalogue_texts(api_port, email, password):
    """The texts of the service's catalogue by language ("vi", "en"): each
    add-on's name and description, its presets' names and its category
    labels, as the service sends them in the list and in each add-on's
    details."""
    base = f"http://127.0.0.1:{api_port}/"
    token = _call(base, "auth/signin", body={"email": email, "password": password})["token"]
    found = {}
    listed = _call(base, "ai-addons/list-addons", token)["data"]
    _strings_under(listed, ("vi", "en"), found)
    for addon in listed:
        _strings_under(_call(base, "ai-addons/" + addon["id"], token)["data"], ("vi", "en"), found)
    if not found.get("vi") or not found.get("en"):
        raise D.WalkFailure(f"the service's catalogue holds no texts in Vietnamese and English: {found}")
    return found


def _linear(value):
    c = value / 255.0
    return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4


_LINEAR = [_linear(value) for value in range(256)]


def contrast_ratio(a, b):
    """The contrast ratio of two relative luminances."""
    high, low = max(a, b), min(a, b)
    return (high + 0.05) / (low + 0.05)


def _screen_luminances(display_name, box):
    """The relative luminance of each pixel of the screen region `box`,
    row by row, in steps of 1/4000."""
    from Xlib import X, display

    x, y, w, h = box
    d = display.Display(display_name)
    try:
        image = d.screen().root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF)
    finally:
        d.close()
    if image.depth not in (24, 32):
        raise D.WalkFailure(f"a screen of depth {image.depth} cannot be read")
    data, lin = image.data, _LINEAR
    return [[round(4000 * (0.2126 * lin[data[o + 2]] + 0.7152 * lin[data[o + 1]] + 0.0722 * lin[data[o]]))
             for o in range(row * w * 4, (row + 1) * w * 4, 4)] for row in range(h)]


def text_contrast(display_name, box, distinct=1.15, core=0.1, gap=4, line=0.8):
    """The contrast of the text an element shows in the screen region
    `box` against the region's most common luminance (its background).

    What stands out from the background by `distinct` is ink. Lines are
    not text: a row or a column inked over `line` of the region (a frame,
    an underline) is left out. The ink falls into pieces apart by `gap`
    empty columns (the words, an icon, a flag); a piece's contrast is the
    one a tenth of its pixels reach (past the blended edges of the
    letters), and the text's is the middle one of the pieces': a picture
    beside the words does not make them readable. 1.0 when no ink shows."""
    rows = _screen_luminances(display_name, box)
    counts = {}
    for levels in rows:
        for level in levels:
            counts[level] = counts.get(level, 0) + 1
    background = max(counts, key=lambda level: counts[level]) / 4000

    ratio = {level: contrast_ratio(level / 4000, background) for level in counts}
    height, width = len(rows), len(rows[0])
    inked = [[ratio[level] >= distinct for level in levels] for levels in rows]
    kept_rows = [r for r in range(height) if sum(inked[r]) <= width * line]
    columns = []
    for c in range(width):
        if sum(inked[r][c] for r in range(height)) > height * line:
            columns.append([])  # a line
        else:
            columns.append([ratio[rows[r][c]] for r in kept_rows if inked[r][c]])
    pieces, piece, empty = [], [], 0
    for ratios in columns + [[]] * gap:
        if ratios:
            piece += ratios
            empty = 0
            continue
        empty += 1
        if piece and empty >= gap:
            pieces.append(piece)
            piece = []
    if not pieces:
        return 1.0
    reached = sorted(sorted(piece, reverse=True)[int(len(piece) * core)] for piece in pieces)
    return reached[len(reached) // 2]


# What stands out from the background this much is a letter's body, not the
# soft edge round it: a cut letter reaches the edge with its body.
INK = 1.5


def _ink(rows):
    """Which pixels of the luminance rows are ink, against their most
    common luminance; rows and columns that are lines (a frame, an
    underline: inked over 80 % of their length) are left blank."""
    counts = {}
    for levels in rows:
        for level in levels:
            counts[level] = counts.get(level, 0) + 1
    background = max(counts, key=lambda level: counts[level]) / 4000
    strong = {level for level in counts if contrast_ratio(level / 4000, background) >= INK}
    inked = [[level in strong for level in levels] for levels in rows]
    height, width = len(inked), len(inked[0])
    for r in range(height):
        if sum(inked[r]) > width * 0.8:
            inked[r] = [False] * width
    for c in range(width):
        if sum(inked[r][c] for r in range(height)) > height * 0.8:
            for r in range(height):
                inked[r][c] = False
    return inked


def _blobs(inked):
    """The connected pieces of ink, each as its box (left, top, right,
    bottom, inclusive), left to right."""
    height, width = len(inked), len(inked[0])
    seen = [[False] * width for _ in range(height)]
    found = []
    for r0 in range(height):
        for c0 in range(width):
            if not inked[r0][c0] or seen[r0][c0]:
                continue
            seen[r0][c0] = True
            stack, box = [(r0, c0)], [c0, r0, c0, r0]
            while stack:
                r, c = stack.pop()
                box = [min(box[0], c), min(box[1], r), max(box[2], c), max(box[3], r)]
                for nr in (r - 1, r, r + 1):
                    for nc in (c - 1, c, c + 1):
                        if 0 <= nr < height and 0 <= nc < width and inked[nr][nc] and not seen[nr][nc]:
                            seen[nr][nc] = True
                            stack.append((nr, nc))
            found.append(tuple(box))
    return sorted(found)


def drawn_ellipsis(inked):
    """Whether the ink holds an ellipsis written after letters: three dots
    in a row, of one size and evenly apart, small beside the letters, in
    the lower half of the letter before them (a Chinese character reaches
    a little below the line a Latin ellipsis sits on)."""
    blobs = _blobs(inked)
    letters = [b for b in blobs if b[3] - b[1] >= 4]
    if not letters:
        return False
    tall = max(b[3] - b[1] + 1 for b in letters)
    dot_size = max(3, tall // 4)

    def dot(b):
        return b[2] - b[0] + 1 <= dot_size and b[3] - b[1] + 1 <= dot_size

    for i in range(1, len(blobs) - 2):
        before, a, b, c = blobs[i - 1], blobs[i], blobs[i + 1], blobs[i + 2]
        if not (dot(a) and dot(b) and dot(c)) or dot(before):
            continue
        gaps = (b[0] - a[2], c[0] - b[2])
        bottoms = (a[3], b[3], c[3])
        if (a[0] <= before[2] or min(gaps) < 1 or max(gaps) - min(gaps) > 1 or max(bottoms) - min(bottoms) > 1
                or not (before[1] + before[3]) / 2 <= a[3] <= before[3] + 1 or a[0] - before[2] > 3 * max(gaps) + 2):
            continue
        return True
    return False


def ink_at_edges(rows, inked, share):
    """The sides ("left", "right") of the region where a letter runs into
    its edge column: ink standing out at least `share` as much as the
    letters' bodies (more than the soft edge of a letter that ends just
    inside, where the edge is the element's own), in the middle of the
    height, in a run of ink that reaches neither the top nor the bottom of
    the column (the round end of a coloured badge, a frame's corner, is
    not a letter)."""
    height, width = len(inked), len(inked[0])
    counts = {}
    for levels in rows:
        for level in levels:
            counts[level] = counts.get(level, 0) + 1
    background = max(counts, key=lambda level: counts[level])
    distances = sorted(abs(rows[r][c] - background) for r in range(height) for c in range(width) if inked[r][c])
    if not distances:
        return []
    body = distances[int(len(distances) * 0.9)] * share
    band = range(height // 5, height - height // 5)
    sides = []
    for side, column in (("left", 0), ("right", width - 1)):
        strong = 0
        r = 0
        while r < height:
            if not inked[r][column]:
                r += 1
                continue
            top = r
            while r < height and inked[r][column]:
                r += 1
            if top > 0 and r < height:
                strong += sum(abs(rows[i][column] - background) >= body for i in range(top, r) if i in band)
        if strong >= 2:
            sides.append(side)
    return sides


def steady(read, what):
    """What `read` returns once two readings in a row agree."""
    last = [None]

    def agreed():
        now = read()
        same = now == last[0]
        last[0] = now
        return (now,) if same else None

    return D.wait_for(agreed, what)[0]


class PageChecks:
    """Checks pages and popups and keeps what it found, so that one walk
    names every fault at once."""

    def __init__(self, ctx, service_texts):
        self.ctx = ctx
        # Longest first: a name that holds another is taken out whole.
        self.service_vietnamese = sorted((unicodedata.normalize("NFC", t) for t in service_texts["vi"]), key=len,
                                         reverse=True)
        self.service_texts = set().union(*service_texts.values())
        self.findings = {}  # what is wrong -> the pages it shows on
        self.pages = []
        self.contrasts = []  # (popup, text, contrast), for the walk's record
        self.cuts = []  # (page, text, the box read), for the walk's record
        self._tree_texts = None
        self._tree_starts = None
        self._foreign = None

    def _outside_service_texts(self, text):
        """The text with every service text taken out of it."""
        rest = unicodedata.normalize("NFC", text)
        for allowed in self.service_vietnamese:
            if allowed in rest:
                rest = rest.replace(allowed, " ")
        return rest

    def tree_texts(self):
        """The locale's texts as the program may show them: each up to its
        first parameter."""
        if self._tree_texts is None:
            self._tree_texts = {value.split("{")[0] for value in texts(self.ctx.locale).values()}
        return self._tree_texts

    def foreign_texts(self):
        """The texts the tree holds in the other languages and not in this
        one, each with its language and key: shown, they are texts left
        untranslated."""
        if self._foreign is None:
            own_table = texts(self.ctx.locale)
            own = set(own_table.values())
            self._foreign = {}
            for other in sorted({"vi", "en", "zh"} - {self.ctx.locale}):
                for key, value in texts(other).items():
                    if "{" in value or not value.strip() or value in own or own_table.get(key) == value:
                        continue
                    self._foreign.setdefault(value, (other, key))
        return self._foreign

    def shown_texts(self, root):
        """(role, what, text) of every shown element under `root`: its
        name, its description (Qt's tooltip when it has none of its own) and
        a field's text."""
        shown = []
        for node in D.walk_tree(root):
            role = D._role(node)
            name, description = D._name(node), D.description(node)
            if name:
                shown.append((role, "name", name))
            if description and description != name:
                shown.append((role, "description", description))
            if role in ("text", "entry"):
                value = D.text_of(node)
                if value:
                    shown.append((role, "text", value))
        return shown

    def settled_texts(self, root):
        """The shown texts once two readings in a row agree (a page fills
        in what it loads)."""
        return steady(lambda: self.shown_texts(root), "the page to settle")

    def _cut_translation(self, text):
        """The text of the tree that `text` is the cut-off start of, when the
        program shortened a translated text with an ellipsis."""
        if "…" not in text:
            return None
        start = text.split("…")[0].strip()
        if len(start) < 4:
            return None
        for full in self.tree_texts():
            if full != text and len(full) > len(start) and full.startswith(start) and "…" not in full:
                return full
        return None

    def _is_tree_text(self, text):
        """Whether `text` is a text of the tree, or one with its parameters
        filled in (either as the tree writes it or in capitals, as section
        titles show)."""
        if self._tree_starts is None:
            table = texts(self.ctx.locale).values()
            whole = {value for value in table if "{" not in value}
            starts = {value.split("{")[0] for value in table
                      if "{" in value and len(value.split("{")[0].strip()) >= 3}
            self._tree_starts = (whole | {value.upper() for value in whole},
                                 tuple(starts | {start.upper() for start in starts}))
        whole, starts = self._tree_starts
        return text in whole or text.startswith(starts)

    def _room(self, node):
        """Where an element shows: its place, cut by the place of each
        element round it and by the screen."""
        x, y, w, h = D.extents(node)
        left, top, right, bottom = x, y, x + w, y + h
        screen_w, screen_h = (int(v) for v in self.ctx.s.screen.split("x"))
        left, top, right, bottom = max(left, 0), max(top, 0), min(right, screen_w), min(bottom, screen_h)
        parent = node.parent
        while parent is not None and D._role(parent) != "application":
            px, py, pw, ph = D.extents(parent)
            if pw > 0 and ph > 0:
                left, top, right, bottom = max(left, px), max(top, py), min(right, px + pw), min(bottom, py + ph)
            parent = parent.parent
        return (x, y, w, h), (left, top, right - left, bottom - top)

    def cut_on_screen(self, root):
        """(role, text, how, where) of each text of the tree under `root`
        that the screen shows cut: with an ellipsis, or (a label's) letters
        running out of their room; where is the box read (x, y, w, h)."""
        cut = []
        for node in D.walk_tree(root):
            role, name = D._role(node), D._name(node).strip()
            if role not in CUT_ROLES or not name or "…" in name or "..." in name or not self._is_tree_text(name):
                continue
            try:
                (x, y, w, h), (vx, vy, vw, vh) = self._room(node)
            except Exception:
                continue  # gone while it was read
            if vw < 3 or vh < 3:
                continue
            levels = _screen_luminances(self.ctx.env["DISPLAY"], (vx, vy, vw, vh))
            inked = _ink(levels)
            if drawn_ellipsis(inked):
                cut.append((role, name, "ends in an ellipsis", (vx, vy, vw, vh)))
                continue
            # A side where what is round the element ends before it does
            # cuts whatever ink reaches it; a label's own right edge (its
            # text starts at its left edge) only the body of a letter: a
            # letter that just fits may touch it with its soft edge.
            clipped = {side for side, cut_there in (("left", vx > x), ("right", vx + vw < x + w)) if cut_there}
            sides = set(ink_at_edges(levels, inked, 0.0)) & clipped
            if role == "label" and "right" not in clipped:
                sides |= set(ink_at_edges(levels, inked, 0.6)) & {"right"}
            if sides:
                side = sorted(sides)[0]
                cut.append((role, name, f"runs out of its room on the {side}", (vx, vy, vw, vh)))
        return cut

    def _note(self, page, fault):
        pages = self.findings.setdefault(fault, [])
        if page not in pages:
            pages.append(page)

    def page(self, name, root=None):
        """Checks what a page shows, then takes its picture."""
        root = root if root is not None else self.ctx.app()
        self.pages.append(name)
        for role, what, text in self.settled_texts(root):
            if text in LANGUAGE_OWN_NAMES and role in ("list item", "combo box", "menu item"):
                continue
            if is_vietnamese(self._outside_service_texts(text)):
                self._note(name, f"Vietnamese in the {what} of a {role}: {text!r}")
            elif text in self.foreign_texts() and text not in self.service_texts:
                language, key = self.foreign_texts()[text]
                self._note(name, f"the {what} of a {role} is the {language} text of {key}: {text!r}")
            cut = self._cut_translation(text)
            if cut is not None:
                self._note(name, f"a {role} shows {text!r}, cut from {cut!r}")
        # Read twice alike: a page that still moves shows nothing for sure.
        for role, text, how, box in steady(lambda: self.cut_on_screen(root), f"the page {name} to stop changing"):
            self._note(name, f"the {role} {text!r} shows cut: it {how}")
            self.cuts.append((name, text, box))
        self.ctx.step(name)

    def popup(self, name, node, edge=4):
        """Checks a popup's texts, that it lies wholly on the screen and
        that each of its labels and list items stands out from its
        background (once the popup has stopped changing: it may fade in)."""
        self.page(name)
        x, y, w, h = D.extents(node)
        screen_w, screen_h = (int(v) for v in self.ctx.s.screen.split("x"))
        if w <= 0 or h <= 0 or x < 0 or y < 0 or x + w > screen_w or y + h > screen_h:
            self._note(name, f"the popup lies at {x},{y} {w}x{h}, not wholly on the screen")
            return
        shown = []
        for element in D.walk_tree(node):
            if D._role(element) not in ("label", "list item") or not D._name(element).strip():
                continue
            ex, ey, ew, eh = D.extents(element)
            # What the popup shows of the element, inside the popup's
            # border and round corners.
            left, top = max(ex, x + edge), max(ey, y + edge)
            right, bottom = min(ex + ew, x + w - edge), min(ey + eh, y + h - edge)
            if right - left >= 2 and bottom - top >= 2:
                shown.append((element, (left, top, right - left, bottom - top)))
        if not shown:
            self._note(name, "the popup shows no text")
            return
        ratios = steady(lambda: [text_contrast(self.ctx.env["DISPLAY"], box) for _, box in shown],
                        f"the popup {name} to stop changing")
        for (element, _), ratio in zip(shown, ratios):
            self.contrasts.append((name, D._name(element), ratio))
            if ratio < MIN_CONTRAST:
                self._note(name, f"the {D._role(element)} {D._name(element)!r} is hard to read: its text stands "
                                 f"out from its background by a contrast of {ratio:.1f}")

    def verdict(self, record=None):
        """Fails with every fault found; `record` gets the pages checked and
        the contrast of each popup's texts."""
        if record:
            with open(record, "w", encoding="utf-8") as out:
                out.write("pages: " + ", ".join(self.pages) + "\n")
                for name, text, ratio in self.contrasts:
                    out.write(f"contrast of {text!r} on {name}: {ratio:.1f}\n")
                for name, text, (x, y, w, h) in self.cuts:
                    out.write(f"cut {text!r} on {name} at {x},{y} {w}x{h}\n")
                for fault, pages in self.findings.items():
                    out.write(f"fault: {fault} (on {', '.join(pages)})\n")
        if self.findings:
            lines = [f"{fault} (on {', '.join(pages)})" for fault, pages in self.findings.items()]
            raise D.WalkFailure(f"{len(lines)} faults on the {len(self.pages)} pages checked:\n  " + "\n  ".join(lines))
