"""The walks: what a user does with the real program, step by step, each
checked on what the program shows (its accessibility tree) and does (its
files, its exit)."""

import os
import re
import subprocess

import driver as D
import page_checks
from texts import t

DEMO_EMAIL = "demo@zarvi.test"
DEMO_PASSWORD = "Demo@1234"
LANGUAGE_NAMES = {"en": "general.english", "vi": "general.vietnamese", "zh": "general.chinese"}
# The sidebar's language list names each language in itself.
NATIVE_NAMES = {"en": "English", "vi": "Tiếng Việt", "zh": "中文"}


class Context:
    """One walk's session and the program in it."""

    def __init__(self, session):
        self.s = session
        self.locale = "en"
        self._app = None
        self.step_shots = os.environ.get("ZARVI_E2E_SHOTS") == "1"
        self.steps = 0

    @property
    def env(self):
        return self.s.env

    def start(self):
        process = self.s.start_program()
        self._app = D.application(None if os.environ.get("ZARVI_E2E_WRAP") else process.pid)
        return process

    @property
    def pid(self):
        """The program's process (under a debugger, not the debugger's)."""
        return self._app.get_process_id()

    def app(self):
        if self.s.program.poll() is not None:
            raise D.WalkFailure(f"the program ended with status {self.s.program.returncode}")
        return self._app

    def text(self, key, **params):
        return t(self.locale, key, **params)

    def step(self, name):
        """Marks a step; with ZARVI_E2E_SHOTS=1 each step leaves a picture."""
        self.steps += 1
        if self.step_shots:
            self.s.screenshot(os.path.join(self.s.folder, f"step-{self.steps:02d}-{name}.png"))

    # -- finding things --------------------------------------------------------

    def find(self, role=None, name=None):
        return D.find(self.app(), role, name)

    def wait(self, role=None, name=None, what=None, guard_s=D.GUARD_S):
        return D.wait_find(self.app, role, name, what, guard_s)

    def wait_text(self, text, what=None, guard_s=D.GUARD_S):
        """Any element whose name or text is `text` (a string or a pattern)."""
        def found():
            for node in D.walk_tree(self.app()):
                label = D._name(node)
                if isinstance(text, re.Pattern) and text.search(label) or label == text:
                    return node
            return None
        return D.wait_for(found, what or f"the text {text!r}", guard_s)

    def press(self, role, name, what=None):
        """Presses the control once it is there and enabled (a disabled
        button ignores its press, as it ignores a click)."""
        label = what or f"{role or 'element'} {name!r}"
        node = D.wait_for(lambda: next((n for n in D.find_all(self.app(), role, name)
                                        if D.has_state(n, D.pyatspi.STATE_ENABLED)), None), label + " enabled")
        D.press(node, self.env)
        return node

    def click(self, role, name, what=None):
        node = self.wait(role, name, what)
        D.click(node, self.env)
        return node

    # -- the steps most walks share ---------------------------------------------

    def choose_language(self, locale):
        self.wait("label", t("en", "languageSelection.title"), "the language screen")
        self.step("language-screen")
        self.press(None, t("en", LANGUAGE_NAMES[locale]))
        self.locale = locale
        # The screen speaks the chosen language at once.
        continue_button = self.wait("push button", self.text("languageSelection.continueButton"))
        self.step("language-chosen")
        D.press(continue_button, self.env)

    def sign_in(self, email=DEMO_EMAIL, password=DEMO_PASSWORD, remember=False):
        self.wait("label", self.text("login.title"), "the sign-in screen")
        email_field = self.wait("text", None, "the e-mail field")
        D.set_text(email_field, email)
        D.set_text(self.wait("password text", None, "the password field"), password)
        if remember:
            box = self.wait("check box", self.text("login.rememberMe", days=30))
            if not box.getState().contains(D.pyatspi.STATE_CHECKED):
                D.press(box, self.env)
            D.wait_for(lambda: box.getState().contains(D.pyatspi.STATE_CHECKED), "Remember to be ticked")
        self.step("sign-in-filled")
        self.press("push button", self.text("login.signIn"))

    def wait_catalogue(self):
        self.wait("label", self.text("addons.title"), "the catalogue")
        self.wait("push button", re.compile(r"\S"), "an add-on card")
        self.step("catalogue")


    def signed_in(self, locale="en", remember=False):
        """A first start: language, sign-in, the catalogue."""
        self.start()
        self.choose_language(locale)
        self.sign_in(remember=remember)
        self.wait_catalogue()

    def open_sidebar_item(self, label):
        item = self.find("menu item", label)
        if item is None:
            self.press("push button", self.text("accessibility.menu"), "the menu button")
            item = self.wait("menu item", label)
        D.press(item, self.env)


# -- the walks -------------------------------------------------------------------


def sign_in_in_the_chosen_language(ctx):
    """Language screen, a wrong password answered in the chosen language,
    sign-in with Remember, the catalogue."""
    ctx.start()
    ctx.choose_language("zh")
    ctx.sign_in(password="not-the-password")
    ctx.wait_text(ctx.text("error.auth.invalid_login_credentials"), "the wrong-password error in Chinese")
    ctx.step("wrong-password")
    ctx.sign_in(remember=True)
    ctx.wait_catalogue()


def search_and_favourite_survive_a_restart(ctx):
    """Catalogue search narrows the cards; a favourite is kept after the
    program is closed and started again."""
    ctx.signed_in(remember=True)
    # The catalogue scrolls with the theme's thin bar, not Qt's default one.
    bar = D.wait_for(lambda: next((n for n in D.find_all(ctx.app(), "scroll bar")
                                   if D.extents(n)[3] > D.extents(n)[2] > 0), None), "the catalogue's scroll bar")
    assert D.extents(bar)[2] == 3, f"the catalogue's scroll bar is {D.extents(bar)[2]} px wide, not the theme's 3"
    search = ctx.wait("text", None, "the catalogue search")
    D.set_text(search, "Upscale")
    D.wait_for(lambda: ctx.find("push button", "Background Replace") is None, "the search to hide other add-ons")
    ctx.wait("push button", "Upscale")
    ctx.step("searched")
    star = ctx.wait("check box", re.compile(r": Upscale$"), "the favourite star of Upscale")
    assert not star.getState().contains(D.pyatspi.STATE_CHECKED), "Upscale starts as a favourite"
    D.press(star, ctx.env)
    ctx.wait("check box", ctx.text("accessibility.removeFromFavorites") + ": Upscale", "Upscale marked favourite")
    ctx.step("favourite")
    close_window(ctx)
    assert ctx.s.wait_program_exit() == 0
    ctx.start()
    # Remembered: the session goes on, straight to the catalogue.
    ctx.wait_catalogue()
    ctx.wait("check box", ctx.text("accessibility.removeFromFavorites") + ": Upscale",
             "Upscale still a favourite after the restart")
    ctx.step("favourite-kept")


def make_photos(folder, sizes):
    """JPEG photos of the given sizes, each a different gradient."""
    os.makedirs(folder, exist_ok=True)
    colours = ["red-blue", "green-yellow", "purple-orange", "cyan-black"]
    paths = []
    for i, (w, h) in enumerate(sizes):
        path = os.path.join(folder, f"photo{i + 1}.jpg")
        subprocess.run(["convert", "-size", f"{w}x{h}", "gradient:" + colours[i % len(colours)], path], check=True)
        paths.append(path)
    return paths


def import_photos(ctx, paths):
    """The workspace's "+" tile, then the file dialog: the photos typed
    into its file name field, then Open."""
    ctx.press("push button", ctx.text("accessibility.addPhotos"))
    dialog = D.wait_for(lambda: next((w for w in D.children(ctx.app()) if D._role(w) in ("dialog", "file chooser")),
                                     None), "the file dialog")
    ctx.step("file-dialog")
    field = D.wait_for(lambda: D.find(dialog, "text"), "the file name field")
    D.set_text(field, " ".join(f'"{p}"' for p in paths))
    D.press(D.wait_for(lambda: D.find(dialog, "push button", re.compile(r"^&?Open$")), "the Open button"))
    for p in paths:
        ctx.wait("push button", ctx.text("accessibility.photoTile", name=os.path.basename(p)))
    ctx.step("imported")


def tiles(ctx, paths):
    """The strip tiles of the photos at `paths`, in the strip's order."""
    names = {ctx.text("accessibility.photoTile", name=os.path.basename(p)) for p in paths}
    return [n for n in D.find_all(ctx.app(), "push button") if D._name(n) in names]


def close_window(ctx):
    """Closes the main window as its close box does."""
    asked = D.close_windows_of(ctx.pid, ctx.env["DISPLAY"])
    assert asked > 0, "the program shows no window to close"


class DisplayHeldWhileAsking:
    """Another client holds the display server (a server grab) from the
    moment a connection of this process writes its requests until that
    connection waits for the server's answer or hangs up: the server is
    busy elsewhere just as the requests arrive and reads them late, as it
    does while the program draws."""

    def __init__(self, display_name):
        self.display_name = display_name

    def __enter__(self):
        from Xlib import display

        cls = display.Display
        self._originals = {name: getattr(cls, name) for name in ("flush", "sync", "close")}
        flush, sync, close = (self._originals[name] for name in ("flush", "sync", "close"))
        holder = display.Display(self.display_name)
        held = []

        def hold():
            if not held:
                holder.grab_server()
                sync(holder)
                held.append(True)

        def release():
            if held:
                holder.ungrab_server()
                sync(holder)
                held.clear()

        def held_flush(d):
            hold()
            flush(d)

        def held_sync(d):
            hold()
            flush(d)  # the requests wait at the busy server
            release()  # which reads them while this connection waits
            sync(d)

        def held_close(d):
            close(d)  # hung up while the server is still busy
            release()

        self._holder, self._release = holder, release
        cls.flush, cls.sync, cls.close = held_flush, held_sync, held_close
        return self

    def __exit__(self, *exc):
        from Xlib import display

        for name, method in self._originals.items():
            setattr(display.Display, name, method)
        self._release()
        self._holder.close()
        return False


WORKSPACES = [
    # add-on card, what only its own options show (a role and a name, or a
    # text key of the name)
    ("Upscale", [("radio button", "2x"), ("radio button", "4x")]),
    ("Background Replace", [(None, "addons.template"), (None, "general.upload"), (None, "addons.prompt")]),
    ("Remove Object", [("radio button", "addons.removeObjectToolDraw"), ("radio button", "addons.removeObjectToolClick"),
                       ("radio button", "addons.removeObjectToolSelection")]),
    ("ID Photo", [("page tab", "addons.template"), ("radio button", "2:3"), ("check box", "addons.keepOriginalOutfit")]),
    ("Face Swap", [(None, "addons.swapSelectOriginalPerson"), (None, "addons.swapChooseReplacementImage")]),
]


def each_workspace_shows_its_own_options(ctx):
    """Opening a workspace shows that tool's own options; the back arrow
    returns to the catalogue."""
    ctx.signed_in()
    for card, options in WORKSPACES:
        ctx.press("push button", card)
        ctx.wait("push button", ctx.text("accessibility.back"), f"the back arrow of {card}")
        for role, name in options:
            if "." in name:
                name = ctx.text(name)
            ctx.wait(role, name, f"{card}'s option {name}")
        ctx.step("workspace-" + card.replace(" ", "-"))
        ctx.press("push button", ctx.text("accessibility.back"))
        ctx.wait_catalogue()


def three_photos_upscaled_and_compared(ctx):
    """Three photos imported through the file dialog (Ctrl+A then selects
    all three) and upscaled; the jobs are followed over the broker to their
    results; the before and after slider and the zoom work on a result."""
    paths = make_photos(os.path.join(ctx.s.home, "Pictures"), [(640, 480), (800, 600), (480, 640)])
    ctx.signed_in()
    ctx.press("push button", "Upscale")
    import_photos(ctx, paths)
    # Ctrl+A right after the import selects all three.
    D.keys(ctx.env, "ctrl+a")
    D.wait_for(lambda: len(tiles(ctx, paths)) == 3 and all(D.has_state(t, D.pyatspi.STATE_SELECTED)
                                                            for t in tiles(ctx, paths)), "all three photos selected")
    ctx.step("all-selected")
    # Each photo viewed in turn and applied: three jobs in the queue. What
    # each tile says from its Apply on is kept: the first thing it says is
    # that its job waits (the service's job takes its pace after that).
    seen = set()

    def noted(state):
        if state:
            seen.add(state.split(" ")[0])
        return state

    for index in range(3):
        D.click(tiles(ctx, paths)[index], ctx.env)
        D.wait_for(lambda: D.has_state(tiles(ctx, paths)[index], D.pyatspi.STATE_SELECTED), f"photo {index + 1} viewed")
        ctx.press("push button", ctx.text("general.apply"))
        D.wait_for(lambda: noted(D.description(tiles(ctx, paths)[index])) != "", f"photo {index + 1} to be queued")
    ctx.step("applied")
    working = {ctx.text("addons.imageStripProcessing"), ctx.text("addons.imageStripWaiting")}

    def all_done():
        states = [noted(D.description(t)) for t in tiles(ctx, paths)]
        return len(states) == 3 and all(s == ctx.text("addons.done") for s in states)

    D.wait_for(all_done, "three results", guard_s=120)
    assert seen & {w.split(" ")[0] for w in working}, f"no job was seen waiting or processing: {seen}"
    ctx.step("results")

    canvas = ctx.wait("slider", ctx.text("accessibility.beforeAfterSlider"), "the before and after slider")
    assert abs(D.value(canvas) - 50) < 1, f"the slider starts in the middle, not at {D.value(canvas)}"
    D.drag(canvas, -120, 0, ctx.env)
    D.wait_for(lambda: D.value(canvas) < 45, "the slider to follow the drag to the left")
    ctx.step("slider-dragged")
    assert D.description(canvas) == "100%", f"the view starts fitted, not at {D.description(canvas)}"
    D.wheel(canvas, 3, ctx.env)
    D.wait_for(lambda: int(D.description(canvas).rstrip("%") or 0) > 100, "the zoom to grow with the wheel")
    ctx.step("zoomed")
    D.keys(ctx.env, "ctrl+0")
    D.wait_for(lambda: D.description(canvas) == "100%", "Ctrl+0 to fit the photo again")


def choose_in_list(ctx, combo, name, step=None):
    """Opens a drop-down and picks `name` with the keyboard: a list that has
    just opened ignores a click for a double-click's time, which a loaded
    machine's walk can fall in. A drop-down then shows `name`."""
    D.press(combo, ctx.env)

    def listed():
        names = [D._name(n) for n in D.walk_tree(combo) if D._role(n) in ("list item", "menu item")]
        return names if name in names else None

    names = D.wait_for(listed, f"{name} in the list")
    if step:
        ctx.step(step)
    D.keys(ctx.env, "Home", *(["Down"] * names.index(name)), "Return")
    # Found again: a page that changes language may build its drop-downs anew.
    ctx.wait("combo box", name, f"the list showing {name}")


def choose_language_in_sidebar(ctx, locale):
    # The sidebar's list is named by the language it shows; a page may have
    # drop-downs of its own.
    shown = NATIVE_NAMES[ctx.locale]
    combo = ctx.find("combo box", shown)
    if combo is None:
        ctx.press("push button", ctx.text("accessibility.menu"), "the menu button")
        combo = ctx.wait("combo box", shown, "the sidebar's language list")
    choose_in_list(ctx, combo, NATIVE_NAMES[locale], "language-list")
    ctx.locale = locale


def an_open_page_changes_language_at_once(ctx):
    """The language changed in the sidebar while a workspace, then the
    Preferences page, is open: the open page speaks the new language at
    once."""
    ctx.signed_in()
    ctx.press("push button", "Upscale")
    ctx.wait("label", ctx.text("addons.upscalePhoto"), "the upscale options")
    for locale in ("vi", "zh"):
        choose_language_in_sidebar(ctx, locale)
        ctx.wait("label", ctx.text("addons.upscalePhoto"), f"the upscale options in {locale}")
        ctx.wait("push button", ctx.text("accessibility.back"), f"the back arrow in {locale}")
        ctx.wait("label", ctx.text("addons.filterSettings"), f"the settings title in {locale}")
        ctx.step("language-" + locale)
    # The Preferences page, open while the language changes back.
    ctx.open_sidebar_item(ctx.text("routes.previewSetting"))
    ctx.wait("label", ctx.text("previewSetting.dataManagement"), "the Preferences page")
    for locale in ("en", "vi"):
        choose_language_in_sidebar(ctx, locale)
        ctx.wait("label", ctx.text("previewSetting.dataManagement"), f"the Preferences page in {locale}")
        ctx.step("preferences-" + locale)
    D.keys(ctx.env, "Escape")  # the sidebar's drawer, when the window is narrow
    quality = ctx.wait("combo box", "2K", "the preview quality field")
    D.press(quality, ctx.env)
    D.wait_for(lambda: any(D._name(n) == "Full HD" for n in D.walk_tree(ctx.app())), "the quality list")
    ctx.step("preferences-quality-list")
    D.keys(ctx.env, "Escape")


def main_window(ctx):
    # The first shown top level with a size (a dialog comes after it).
    return D.wait_for(lambda: next((w for w in D.children(ctx.app()) if D.is_showing(w) and D.extents(w)[2] > 0),
                                   None), "the main window")


def wholly_shown(ctx, node):
    """The element is shown and lies inside the main window, none of it cut
    off or scrolled away."""
    if node is None or not D.is_showing(node):
        return False
    x, y, w, h = D.extents(node)
    fx, fy, fw, fh = D.extents(main_window(ctx))
    return w > 0 and h > 0 and x >= fx and y >= fy and x + w <= fx + fw and y + h <= fy + fh


def compact_window_shows_apply_and_export(ctx):
    """At the smallest window the program allows (1024 x 650) and at
    1920 x 1080, in the three languages, the workspace shows Apply, the
    image strip and, once a result is there, Export without scrolling."""
    paths = make_photos(os.path.join(ctx.s.home, "Pictures"), [(640, 480), (480, 640)])
    ctx.signed_in()
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1024, 650) == 1, "one window to place"
    D.wait_for(lambda: D.extents(main_window(ctx))[2:] == (1024, 650), "the window at 1024 x 650")
    ctx.press("push button", "Upscale")
    import_photos(ctx, paths)
    tile = tiles(ctx, paths)[0]
    D.click(tile, ctx.env)
    D.wait_for(lambda: D.has_state(tiles(ctx, paths)[0], D.pyatspi.STATE_SELECTED), "a photo viewed")
    for locale in ("en", "zh", "vi"):
        if locale != ctx.locale:
            choose_language_in_sidebar(ctx, locale)
            D.keys(ctx.env, "Escape")  # the sidebar's drawer
            D.wait_for(lambda: ctx.find("combo box", NATIVE_NAMES[locale]) is None, "the drawer closed")
        D.wait_for(lambda: wholly_shown(ctx, ctx.find("push button", ctx.text("general.apply"))),
                   f"Apply wholly shown in {locale}")
        D.wait_for(lambda: all(wholly_shown(ctx, t) for t in tiles(ctx, paths)), f"the strip wholly shown in {locale}")
        D.wait_for(lambda: not any(D._role(n) == "scroll bar" for n in D.walk_tree(ctx.app())),
                   f"no scroll bar in {locale}")
        ctx.step("compact-" + locale)
    # Escape (for the drawer) ends the selection too: Ctrl+A chooses the
    # photo again, then Apply gets a real click: nothing lies over it.
    D.click(tiles(ctx, paths)[0], ctx.env)
    D.keys(ctx.env, "ctrl+a")
    D.wait_for(lambda: wholly_shown(ctx, ctx.find("label", ctx.text("addons.selectPhotos"))), "both photos chosen")
    D.click(ctx.find("push button", ctx.text("general.apply")), ctx.env)
    D.wait_for(lambda: all(D.description(t) == ctx.text("addons.done") for t in tiles(ctx, paths)), "the results",
               guard_s=120)
    D.click(tiles(ctx, paths)[0], ctx.env)  # one result viewed: its Export
    export = ctx.text("general.download")
    D.wait_for(lambda: wholly_shown(ctx, ctx.find("push button", export)), "Export wholly shown")
    ctx.step("compact-result")
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    D.wait_for(lambda: D.extents(main_window(ctx))[2:] == (1920, 1080), "the window at 1920 x 1080")
    for name in (ctx.text("general.apply"), export):
        D.wait_for(lambda: wholly_shown(ctx, ctx.find("push button", name)), f"{name} wholly shown at 1920 x 1080")
    ctx.step("desktop-result")


def titles_stay_at_desktop_width(ctx):
    """At 1920 x 1080 (the sidebar always shown) the page title, and on the
    catalogue its search, stay after every page change."""
    ctx.signed_in()
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    ctx.wait("menu item", ctx.text("routes.renderPhoto"), "the sidebar shown at desktop width")
    pages = [("routes.renderPhoto", None), ("routes.favorites", "addons.favoriteTitle"), ("routes.addons", "addons.title"),
             ("routes.renderPhoto", None), ("routes.addons", "addons.title")]
    for item, title in pages:
        ctx.press("menu item", ctx.text(item))
        ctx.wait("label", ctx.text(title or item), f"the title of {ctx.text(item)}")
        if item == "routes.addons":
            ctx.wait("text", None, "the catalogue search")
        ctx.step("page-" + item.split(".")[1])


def gallery_detail_shows_and_compares(ctx):
    """A rendered photo's detail page shows the picture with its original
    on both sides of the slider; the split view shows both sides too."""
    ctx.signed_in()
    ctx.open_sidebar_item(ctx.text("routes.renderPhoto"))
    prefix = ctx.text("accessibility.galleryPhoto", name="")
    card = ctx.wait("push button", re.compile("^" + re.escape(prefix) + r"\S"), "a rendered photo")
    D.press(card, ctx.env)
    ctx.wait("label", ctx.text("renderPhoto.detailTitle"), "the photo detail page")
    both = ctx.text("renderPhoto.before") + ", " + ctx.text("renderPhoto.after")
    slider = ctx.wait("slider", ctx.text("accessibility.beforeAfterSlider"), "the compare slider")
    D.wait_for(lambda: D.description(slider) == both, "both sides of the slider shown")
    D.drag(slider, 80, 0, ctx.env)
    D.wait_for(lambda: D.value(slider) > 55, "the slider to follow the drag to the right")
    ctx.step("detail-slider")
    ctx.press("push button", ctx.text("general.compare"), "the split view button")
    view = ctx.wait("image", ctx.text("accessibility.workspaceCanvas"), "the split view")
    D.wait_for(lambda: D.description(view) == both, "both sides in the split view")
    ctx.step("detail-split")


def sign_out_and_close(ctx):
    """Sign-out asks first, then the sign-in screen; closing the window ends
    the program with status 0."""
    ctx.signed_in()
    ctx.open_sidebar_item(ctx.text("general.logout"))
    ctx.wait_text(ctx.text("fullScreenLoader.areYouSureToLogout"), "the sign-out question")
    ctx.step("sign-out-question")
    ctx.press("push button", ctx.text("fullScreenLoader.confirm"))
    ctx.wait("label", ctx.text("login.title"), "the sign-in screen after sign-out")
    ctx.step("signed-out")
    close_window(ctx)
    status = ctx.s.wait_program_exit()
    assert status == 0, f"the program exited with {status}"
    # Its background threads ended with it, not after Qt's thread storage.
    late = [line for line in ctx.s.program_output().splitlines() if line.startswith("QThreadStorage:")]
    assert not late, f"threads outlived the program's end: {late[0]} ({len(late)} lines)"


def closing_while_the_display_is_busy_ends_the_program(ctx):
    """The close box is heard when the display server reads its request
    late, busy with another client as it arrives: the program ends with
    status 0."""
    ctx.signed_in()
    with DisplayHeldWhileAsking(ctx.env["DISPLAY"]):
        close_window(ctx)
    status = ctx.s.wait_program_exit()
    assert status == 0, f"the program exited with {status}"



def identify(path):
    """The format and pixel size of an image file, read from its content."""
    out = subprocess.run(["identify", "-format", "%m %w %h\n", path], check=True, capture_output=True, text=True)
    kind, w, h = out.stdout.split("\n")[0].split()
    return kind, int(w), int(h)


def choose_folder(ctx, folder):
    """The folder dialog: the folder typed into its field, then Choose."""
    dialog = D.wait_for(lambda: next((w for w in D.children(ctx.app()) if D._role(w) in ("dialog", "file chooser")),
                                     None), "the folder dialog")
    ctx.step("folder-dialog")
    field = D.wait_for(lambda: D.find(dialog, "text"), "the folder field")
    D.set_text(field, folder)
    D.press(D.wait_for(lambda: D.find(dialog, "push button", re.compile(r"^&?Choose$")), "the Choose button"))


def export_from_dialog(ctx, quality, file_format, select_all=False):
    """The workspace's export dialog: the quality and format chosen, then
    Export file clicked (its folder dialog is modal: a press action would
    wait for it to close)."""
    ctx.press("push button", ctx.text("general.download"), "the workspace's export button")
    dialog = ctx.wait("dialog", ctx.text("addons.downloadTitle"), "the export dialog")
    if select_all:
        D.press(D.wait_for(lambda: D.find(dialog, "check box", ctx.text("addons.selectAll")), "Select All"))
        D.wait_for(lambda: D.has_state(D.find(dialog, "check box", ctx.text("addons.selectAll")),
                                       D.pyatspi.STATE_CHECKED), "every photo selected")
    combo = D.find(dialog, "combo box")
    if D._name(combo) != file_format:
        choose_in_list(ctx, combo, file_format)
    tile = D.wait_for(lambda: D.find(dialog, "push button", quality), f"the {quality} tile")
    D.press(tile)
    D.wait_for(lambda: D.has_state(D.find(dialog, "push button", quality), D.pyatspi.STATE_SELECTED),
               f"the {quality} tile marked")
    ctx.step(f"dialog-{quality}-{file_format}")
    D.click(D.find(dialog, "push button", ctx.text("processingComplete.download")), ctx.env)


def files_in(folder, suffix):
    return sorted(f for f in os.listdir(folder) if f.endswith(suffix) and not f.startswith("."))


def upscaled_photos_exported_to_a_chosen_folder(ctx):
    """Two upscaled results exported from the workspace into a folder chosen
    in the folder dialog: the viewed one as HD JPEG, then both as 2K PNG.
    Each file holds the format its name says, at the result's size."""
    paths = make_photos(os.path.join(ctx.s.home, "Pictures"), [(640, 480), (480, 640)])
    folder = os.path.join(ctx.s.home, "Exports")
    os.makedirs(folder)
    ctx.signed_in()
    # The export button shows from desktop width on.
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    ctx.press("push button", "Upscale")
    import_photos(ctx, paths)
    uploading = ctx.text("accessibility.uploading")
    D.wait_for(lambda: len(tiles(ctx, paths)) == 2 and not any(D.description(t) == uploading for t in tiles(ctx, paths)),
               "the uploads to end", guard_s=120)
    for index in range(2):
        D.click(tiles(ctx, paths)[index], ctx.env)
        D.wait_for(lambda: D.has_state(tiles(ctx, paths)[index], D.pyatspi.STATE_SELECTED), f"photo {index + 1} viewed")
        ctx.press("push button", ctx.text("general.apply"))
        D.wait_for(lambda: D.description(tiles(ctx, paths)[index]) != "", f"photo {index + 1} to be queued")
    D.wait_for(lambda: all(D.description(t) == ctx.text("addons.done") for t in tiles(ctx, paths)), "two results",
               guard_s=120)
    ctx.step("results")
    # The photos' shapes, in the strip's order. The results are larger than
    # 1920 on their long edge (the upload is enlarged, then upscaled).
    shapes = [640 / 480, 480 / 640]

    def check(path, kind, long_edge=None):
        found, w, h = identify(path)
        assert found == kind, f"{os.path.basename(path)} holds {found}, not {kind}"
        assert abs(w / h - min(shapes, key=lambda r: abs(r - w / h))) < 0.02, f"{path} is {w} x {h}"
        if long_edge:
            assert max(w, h) == long_edge, f"{os.path.basename(path)} is {w} x {h}, not {long_edge} on its long edge"
        else:
            assert max(w, h) > 1920, f"{os.path.basename(path)} is {w} x {h}, smaller than the result"
        return w / h

    export_from_dialog(ctx, "HD", "JPEG")
    choose_folder(ctx, folder)
    jpegs = D.wait_for(lambda: files_in(folder, ".jpg") or None, "the HD JPEG file", guard_s=60)
    assert len(jpegs) == 1, f"one file for the one selected photo, not {jpegs}"
    assert jpegs[0].startswith("photo2_Zarvi_"), f"the viewed photo's file is named {jpegs[0]}"
    check(os.path.join(folder, jpegs[0]), "JPEG", long_edge=1920)
    hd_file = jpegs[0]
    ctx.step("hd-exported")

    export_from_dialog(ctx, "2K", "PNG", select_all=True)
    choose_folder(ctx, folder)
    pngs = D.wait_for(lambda: len(files_in(folder, ".png")) == 2 and files_in(folder, ".png"), "the two 2K PNG files",
                      guard_s=60)
    ratios = sorted(check(os.path.join(folder, p), "PNG") for p in pngs)
    assert ratios[0] < 1 < ratios[1], f"one file per photo: {pngs}"
    ctx.step("2k-exported")

    # 4K is made by the service: the job shows in the task manager, and its
    # file arrives as the JPEG asked for, 3840 on its long edge.
    export_from_dialog(ctx, "4K", "JPEG")
    choose_folder(ctx, folder)
    ctx.press("push button", ctx.text("general.taskManagerTooltip"), "the task manager button")
    ctx.press("page tab", re.compile("^" + re.escape(ctx.text("general.taskManagerSectionExport"))), "the export tab")
    ctx.step("task-manager")
    jpegs = D.wait_for(lambda: len(files_in(folder, ".jpg")) == 2 and files_in(folder, ".jpg"), "the 4K JPEG file",
                       guard_s=120)
    new = [j for j in jpegs if j != hd_file]
    check(os.path.join(folder, new[0]), "JPEG", long_edge=3840)
    # Every row says where its file went: the folder the user chose.
    saved = ctx.text("general.exportSavedToFolder", folder=folder)
    row = ctx.wait("list item", re.compile(r"^photo2.*, 4K$"), "the 4K row")
    D.wait_for(lambda: D.description(row) == saved, f"the 4K row to say {saved!r}")
    for quality in ("HD", "2K"):
        for item in D.find_all(ctx.app(), "list item", re.compile(f", {quality}$")):
            assert D.description(item) == saved, f"{D._name(item)} says {D.description(item)!r}"
    ctx.step("exports-listed")


def one_result(ctx, paths, what):
    """Apply on the viewed photo, then its job followed to its result: the
    tile shows it waiting or processing, then done. The tile is read
    directly (a walk of the whole tree is too slow to see a short job)."""
    done = ctx.text("addons.done")
    working = (ctx.text("addons.imageStripWaiting"), ctx.text("addons.imageStripProcessing").split(" ")[0])
    seen = []
    tile = [tiles(ctx, paths)[0]]

    def state(target):
        try:
            now = D.description(tile[0])
        except Exception:
            tile[0] = tiles(ctx, paths)[0]  # the strip built its tiles again
            now = D.description(tile[0])
        if not seen or seen[-1] != now:
            seen.append(now)
        return now.startswith(working) if target == "working" else now == done

    ctx.press("push button", ctx.text("general.apply"))
    try:
        D.wait_for(lambda: state("working"), f"the {what} job to start")
        D.wait_for(lambda: state("done"), f"the {what} result", guard_s=120)
    except D.WalkFailure as failure:
        raise D.WalkFailure(f"{failure} (the tile said {seen})") from None


def open_with_photo(ctx, card, paths):
    ctx.press("push button", card)
    ctx.wait("push button", ctx.text("accessibility.back"), f"the back arrow of {card}")
    import_photos(ctx, paths)
    uploading = ctx.text("accessibility.uploading")
    D.wait_for(lambda: tiles(ctx, paths) and D.description(tiles(ctx, paths)[0]) != uploading, "the upload to end",
               guard_s=120)


def back_to_catalogue(ctx):
    ctx.press("push button", ctx.text("accessibility.back"))
    ctx.wait_catalogue()


def checked(node):
    return D.has_state(node, D.pyatspi.STATE_CHECKED)


def remove_object_with_the_brush_and_a_click(ctx):
    """Remove Object: a brush stroke over the photo, then a click selection
    cut by the on-device model; each mask is applied and followed to its
    result."""
    paths = make_photos(os.path.join(ctx.s.home, "Pictures"), [(640, 480)])
    ctx.signed_in()
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    open_with_photo(ctx, "Remove Object", paths)
    draw = ctx.wait("radio button", ctx.text("addons.removeObjectToolDraw"), "the brush tool")
    D.press(draw)
    D.wait_for(lambda: checked(draw), "the brush chosen")
    canvas = ctx.wait("image", ctx.text("accessibility.workspaceCanvas"), "the photo view")
    D.drag(canvas, 80, 30, ctx.env)
    ctx.step("stroke")
    one_result(ctx, paths, "brush")
    ctx.step("brush-result")
    click = ctx.wait("radio button", ctx.text("addons.removeObjectToolClick"), "the click tool")
    D.press(click)
    D.wait_for(lambda: checked(click), "the click tool chosen")
    # With a result the view compares: the click goes to the result's side.
    canvas = ctx.wait("slider", ctx.text("accessibility.beforeAfterSlider"), "the before and after view")
    D.click(canvas, ctx.env, at=(0.75, 0.4))
    ctx.step("clicked")
    one_result(ctx, paths, "click selection")
    ctx.step("click-result")


def id_photo_and_face_swap_take_their_choices(ctx):
    """ID Photo: a ratio and a switch chosen, then applied. Face Swap: a
    person found on the photo chosen, a replacement face picked through the
    file dialog, then applied. Each job is followed to its result."""
    paths = make_photos(os.path.join(ctx.s.home, "Pictures"), [(640, 480)])
    face = make_photos(os.path.join(ctx.s.home, "Pictures", "faces"), [(400, 400)])
    ctx.signed_in()
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"

    open_with_photo(ctx, "ID Photo", paths)
    template = ctx.wait("radio button", "ID Photo 2", "the second template")
    D.press(template)
    D.wait_for(lambda: checked(ctx.find("radio button", "ID Photo 2")), "the template chosen")
    ratio = ctx.wait("radio button", "3:4", "the 3:4 ratio")
    D.press(ratio)
    D.wait_for(lambda: checked(ctx.find("radio button", "3:4")), "the 3:4 ratio chosen")
    glasses = ctx.wait("check box", ctx.text("addons.keepGlasses"), "the glasses switch")
    was = checked(glasses)
    D.press(glasses)
    D.wait_for(lambda: checked(ctx.find("check box", ctx.text("addons.keepGlasses"))) != was, "the switch to turn")
    ctx.step("id-photo-options")
    one_result(ctx, paths, "ID photo")
    ctx.step("id-photo-result")
    back_to_catalogue(ctx)

    open_with_photo(ctx, "Face Swap", paths)
    person = ctx.text("addons.swapPersonIndex", index=1)
    D.press(ctx.wait("check box", person, "the first person found on the photo", guard_s=60))
    D.wait_for(lambda: checked(ctx.find("check box", person)), "the first person chosen")
    ctx.step("person-chosen")
    upload = ctx.wait("push button", re.compile("^" + re.escape(ctx.text("addons.swapChooseReplacementImage"))),
                      "the replacement face box")
    D.click(upload, ctx.env)
    dialog = D.wait_for(lambda: next((w for w in D.children(ctx.app()) if D._role(w) in ("dialog", "file chooser")),
                                     None), "the file dialog")
    field = D.wait_for(lambda: D.find(dialog, "text"), "the file name field")
    D.set_text(field, face[0])
    D.press(D.wait_for(lambda: D.find(dialog, "push button", re.compile(r"^&?Open$")), "the Open button"))
    ctx.step("replacement-chosen")
    # The person's row: its replacement is picked from the faces found.
    ctx.press("push button", ctx.text("addons.swapSelectFace"), "the replacement picker", )
    face_one = ctx.text("addons.swapFaceIndex", index=1)
    picked = D.wait_for(lambda: next((n for n in D.find_all(ctx.app(), "push button", face_one)), None),
                        "the first face in the picker")
    D.press(picked)
    select = ctx.text("addons.swapSelectFace")
    D.wait_for(lambda: ctx.find("push button", select) is None and ctx.find("push button", face_one),
               "the face assigned to the person")
    ctx.step("face-assigned")
    one_result(ctx, paths, "face swap")
    ctx.step("face-swap-result")


def face_retouch_boxes_on_the_canvas(ctx):
    """Face Retouch: each face found on the photo is boxed on the canvas; a
    click on the box and the box's own action each turn the face's choice,
    the box follows the zoom, and the chosen face is applied with a look and
    followed to its result."""
    paths = make_photos(os.path.join(ctx.s.home, "Pictures"), [(640, 480)])
    ctx.signed_in(locale="vi")  # in Vietnamese: the service's names are its Vietnamese ones
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    open_with_photo(ctx, "Chỉnh sửa khuôn mặt", paths)
    face = ctx.text("addons.swapFaceIndex", index=1)
    box = ctx.wait("check box", face, "the box round the face found", guard_s=60)
    ctx.step("face-found")
    was = checked(box)
    D.click(box, ctx.env)
    D.wait_for(lambda: checked(ctx.find("check box", face)) != was, "the face turned by a click on its box")
    ctx.step("face-clicked")
    D.press(ctx.find("check box", face))
    D.wait_for(lambda: checked(ctx.find("check box", face)) == was, "the face turned back by the box's action")
    if not was:
        D.press(ctx.find("check box", face))
        D.wait_for(lambda: checked(ctx.find("check box", face)), "the face chosen")
    _, _, width, _ = D.extents(ctx.find("check box", face))
    canvas = ctx.wait("image", ctx.text("accessibility.workspaceCanvas"), "the photo view")
    D.wheel(canvas, 3, ctx.env)
    D.wait_for(lambda: D.extents(ctx.find("check box", face))[2] > width, "the face box to grow with the zoom")
    ctx.step("face-zoomed")
    look = "Chỉnh sửa khuôn mặt 1"
    D.press(ctx.wait("radio button", look, "the first look of the first group"))
    D.wait_for(lambda: checked(ctx.find("radio button", look)), "the look chosen")
    one_result(ctx, paths, "face retouch")
    ctx.step("face-retouch-result")


# With one person on the photo there is nothing to choose: no boxes.
face_retouch_boxes_on_the_canvas.session = {"faces": 2}


def fashion_try_on_filters_by_category(ctx):
    """Fashion Try-on in Vietnamese: its category chips are check boxes that
    filter the outfits; "Hiện đại" (modern) leaves the one modern outfit and
    "Tất cả" (all) brings the three back."""
    ctx.signed_in(locale="vi")
    ctx.press("push button", "Thử trang phục")
    pattern = re.compile(r"^Thử trang phục \d$")

    def outfits():
        return sorted(D._name(n) for n in D.find_all(ctx.app(), "radio button", pattern)
                      if D.has_state(n, D.pyatspi.STATE_SHOWING))

    everything = ctx.text("general.all")
    D.wait_for(lambda: checked(ctx.find("check box", everything)), "the All chip chosen")
    D.wait_for(lambda: len(outfits()) == 3, "the three outfits")
    ctx.step("all-outfits")
    D.press(ctx.wait("check box", "Hiện đại", "the modern chip"))
    D.wait_for(lambda: checked(ctx.find("check box", "Hiện đại")), "the modern chip chosen")
    D.wait_for(lambda: outfits() == ["Thử trang phục 2"], "only the modern outfit")
    assert not checked(ctx.find("check box", everything)), "All is no longer chosen"
    ctx.step("modern-outfits")
    D.press(ctx.find("check box", everything))
    D.wait_for(lambda: len(outfits()) == 3, "the three outfits again")
    ctx.step("all-outfits-again")


ALL = [sign_in_in_the_chosen_language, search_and_favourite_survive_a_restart, each_workspace_shows_its_own_options,
       three_photos_upscaled_and_compared, gallery_detail_shows_and_compares, an_open_page_changes_language_at_once,
       titles_stay_at_desktop_width,
       sign_out_and_close, closing_while_the_display_is_busy_ends_the_program,
       upscaled_photos_exported_to_a_chosen_folder, remove_object_with_the_brush_and_a_click,
       id_photo_and_face_swap_take_their_choices, face_retouch_boxes_on_the_canvas,
       fashion_try_on_filters_by_category, compact_window_shows_apply_and_export]


# -- every page in one language ------------------------------------------------

# Each page the sidebar opens: its menu item, and what shows once it is
# there (a role and a text key; a rendered photo's key is its name's start).
SIDEBAR_PAGES = [
    ("routes.renderPhoto", ("push button", "accessibility.galleryPhoto")),
    ("routes.favorites", ("label", "addons.favoriteTitle")),
    ("routes.userPrompts", ("label", "addons.savedPrompts")),
    ("routes.profile", ("label", "profile.profileDetail")),
    ("routes.previewSetting", ("label", "previewSetting.dataManagement")),
    ("routes.addons", ("label", "addons.title")),
]


def _page_marker(ctx, role, key):
    if key == "accessibility.galleryPhoto":
        prefix = ctx.text(key, name="")
        return ctx.wait(role, re.compile("^" + re.escape(prefix) + r"\S"), "a rendered photo")
    return ctx.wait(role, ctx.text(key), f"the {role} {ctx.text(key)!r}")


def _around(first, second):
    """The smallest element round `first` whose place holds `second` too:
    a popup, found by two things it shows."""
    box = D.extents(second)
    node = first
    while node is not None and D._role(node) != "application":
        x, y, w, h = D.extents(node)
        if x <= box[0] and y <= box[1] and x + w >= box[0] + box[2] and y + h >= box[1] + box[3]:
            return node
        node = node.parent
    raise D.WalkFailure(f"nothing holds both {D._name(first)!r} and {D._name(second)!r}")


def _gone(ctx, role, name):
    D.wait_for(lambda: ctx.find(role, name) is None, f"the {role} {name!r} to go")


def _open_list(ctx, checks, combo, page):
    """Opens a drop-down, checks its list as a popup, closes it again."""
    D.press(combo, ctx.env)
    listed = D.wait_for(lambda: next((n for n in D.find_all(combo, "list") if D.find(n, "list item")), None),
                        f"the list of {D._name(combo)}")
    checks.popup(page, listed)
    D.keys(ctx.env, "Escape")
    D.wait_for(lambda: D.find(combo, "list item") is None, f"the list of {D._name(combo)} closed")


def _open_dialog(ctx, checks, page, title, button, close):
    """A popup shown by its title label; `button` is a text it also shows,
    and `close` closes it."""
    shown = ctx.wait("label", title, f"the popup {title!r}")
    other = ctx.wait(None, button, f"{button!r} on the popup {title!r}")
    checks.popup(page, _around(shown, other))
    close()
    _gone(ctx, "label", title)


def every_page_speaks(ctx, locale):
    """Signed in in `locale`, every page the sidebar and the header open,
    and the popups they open directly, are checked: no Vietnamese beyond the
    service's own add-on texts, no translated text cut short, every popup
    on the screen and readable."""
    catalogue = page_checks.service_catalogue_texts(ctx.s.api_port, DEMO_EMAIL, DEMO_PASSWORD)
    checks = page_checks.PageChecks(ctx, catalogue)
    ctx.start()
    ctx.choose_language(locale)
    ctx.wait("label", ctx.text("login.title"), "the sign-in screen")
    checks.page("sign-in")
    ctx.sign_in()
    ctx.wait_catalogue()
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    D.wait_for(lambda: D.extents(main_window(ctx))[2:] == (1920, 1080), "the window at 1920 x 1080")
    ctx.wait("menu item", ctx.text("routes.renderPhoto"), "the sidebar shown at desktop width")
    checks.page("catalogue")

    for item, (role, key) in SIDEBAR_PAGES:
        ctx.press("menu item", ctx.text(item))
        marker = _page_marker(ctx, role, key)
        checks.page(item.split(".")[1])
        if item == "routes.renderPhoto":
            D.press(marker, ctx.env)
            ctx.wait("label", ctx.text("renderPhoto.detailTitle"), "the photo detail page")
            checks.page("renderPhoto-detail")
            ctx.press("push button", ctx.text("general.download"), "the detail page's export button")
            title = ctx.text("addons.downloadTitle")
            dialog = ctx.wait("dialog", title, "the export dialog")
            checks.popup("renderPhoto-export", dialog)
            D.press(D.wait_for(lambda: D.find(dialog, "push button", ctx.text("accessibility.close")),
                               "the export dialog's close button"))
            _gone(ctx, "dialog", title)
        elif item == "routes.profile":
            country = D.wait_for(lambda: next((c for c in D.find_all(ctx.app(), "combo box")
                                               if D._name(c) != NATIVE_NAMES[locale]), None), "the country list")
            _open_list(ctx, checks, country, "profile-countries")
        elif item == "routes.previewSetting":
            lists = [c for c in D.find_all(ctx.app(), "combo box") if D._name(c) != NATIVE_NAMES[locale]]
            assert len(lists) == 2, f"the Preferences page shows {len(lists)} drop-downs, not two"
            for index, combo in enumerate(lists):
                _open_list(ctx, checks, combo, f"previewSetting-list-{index + 1}")
            D.click(ctx.wait("label", ctx.text("previewSetting.savedImages")), ctx.env)
            ctx.wait("label", ctx.text("previewSetting.totalStorage"), "the saved images page")
            checks.page("savedImages")

    # The sidebar's actions: they open popups.
    ctx.press("menu item", ctx.text("appUpdate.checkForUpdates"))
    _open_dialog(ctx, checks, "check-for-updates", ctx.text("appUpdate.upToDateTitle"), ctx.text("appUpdate.gotIt"),
                 lambda: ctx.press("push button", ctx.text("appUpdate.gotIt")))
    ctx.press("menu item", ctx.text("general.logout"))
    question = ctx.wait_text(ctx.text("fullScreenLoader.areYouSureToLogout"), "the sign-out question")
    cancel = ctx.wait("push button", ctx.text("fullScreenLoader.cancel"), "Cancel on the sign-out question")
    checks.popup("logout-question", _around(question, cancel))
    D.press(cancel, ctx.env)
    _gone(ctx, None, ctx.text("fullScreenLoader.areYouSureToLogout"))
    _open_list(ctx, checks, ctx.wait("combo box", NATIVE_NAMES[locale], "the sidebar's language list"),
               "language-list")

    # The header's buttons.
    ctx.press("push button", ctx.text("general.taskManagerTooltip"), "the task manager button")
    _open_dialog(ctx, checks, "task-manager", ctx.text("general.taskManagerTitle"),
                 ctx.text("general.taskManagerEmptyNoContext"), lambda: D.keys(ctx.env, "Escape"))
    ctx.press("push button", ctx.text("general.sendFeedback"), "the feedback button")
    _open_dialog(ctx, checks, "feedback", ctx.text("feedback.title"), ctx.text("feedback.content") + " *",
                 lambda: D.keys(ctx.env, "Escape"))
    ctx.press("push button", ctx.text("routes.profile"), "the header's profile button")
    ctx.wait("label", ctx.text("profile.profileDetail"), "the profile page from the header")
    checks.page("header-profile")
    ctx.press("push button", ctx.text("routes.previewSetting"), "the header's preferences button")
    ctx.wait("label", ctx.text("previewSetting.dataManagement"), "the Preferences page from the header")
    checks.page("header-preferences")
    checks.verdict(os.path.join(ctx.s.folder, "page-checks.txt"))


def every_page_speaks_english(ctx):
    """Every page and popup in English: no Vietnamese, no cut text, every
    popup readable."""
    every_page_speaks(ctx, "en")


def every_page_speaks_chinese(ctx):
    """Every page and popup in Chinese: no Vietnamese, no cut text, every
    popup readable."""
    every_page_speaks(ctx, "zh")


ALL += [every_page_speaks_english, every_page_speaks_chinese]
