"""The walks: what a user does with the real program, step by step, each
checked on what the program shows (its accessibility tree) and does (its
files, its exit)."""

import os
import re
import subprocess

import driver as D
from texts import t

DEMO_EMAIL = "demo@zarvi.test"
DEMO_PASSWORD = "Demo@1234"
LANGUAGE_NAMES = {"en": "general.english", "vi": "general.vietnamese", "zh": "general.chinese"}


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
        self._app = D.application(process.pid)
        return process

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

    def wait_gone(self, role=None, name=None, what=None, guard_s=D.GUARD_S):
        D.wait_for(lambda: D.find(self.app(), role, name) is None, what or f"{name!r} to go", guard_s)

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
        node = self.wait(role, name, what)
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


ALL = [sign_in_in_the_chosen_language]
