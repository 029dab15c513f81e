"""Driving the program through its accessibility tree (AT-SPI).

Elements are found by role and accessible name, as a screen reader finds
them. A button is pressed through its accessible action; an element that
has no action (a painted card, a tile) gets a real mouse click at the middle
of the place the tree reports for it, and keys go to the focused window.
Every wait is a condition on the tree or on the program, checked until it
holds, with a guard that only stops a hang.
"""

import re
import subprocess
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import pyatspi  # noqa: E402

GUARD_S = 60.0
# Called on every look of every wait when set: a run that ends the program
# on purpose (a kill at a chosen moment) ends the waits under way with it.
interrupt = None


class WalkFailure(AssertionError):
    pass


def wait_for(condition, what, guard_s=GUARD_S):
    """Calls `condition` until it returns something truthy and returns that."""
    deadline = time.monotonic() + guard_s
    last_error = None
    while True:
        if interrupt is not None:
            interrupt()
        try:
            value = condition()
            if value:
                return value
        except Exception as error:  # a node that went away while it was read
            last_error = error
        if time.monotonic() > deadline:
            detail = f" (last error: {last_error})" if last_error else ""
            raise WalkFailure(f"waited in vain for {what}{detail}")
        time.sleep(0.1)


def _name(node):
    try:
        return node.name or ""
    except Exception:
        return ""


def _role(node):
    try:
        return node.getRoleName()
    except Exception:
        return ""


def is_showing(node):
    try:
        states = node.getState()
        return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)
    except Exception:
        return False


def children(node):
    try:
        return [c for c in node if c is not None]
    except Exception:
        return []


def walk_tree(root, showing_only=True, limit=20000):
    """Every node under `root`, breadth first; hidden branches are skipped."""
    queue = [root]
    seen = 0
    while queue and seen < limit:
        node = queue.pop(0)
        seen += 1
        yield node
        for child in children(node):
            if not showing_only or is_showing(child):
                queue.append(child)


def _matches(node, role, name):
    if role is not None:
        roles = role if isinstance(role, (tuple, list, set)) else (role,)
        if _role(node) not in roles:
            return False
    if name is None:
        return True
    text = _name(node)
    if isinstance(name, re.Pattern):
        return bool(name.search(text))
    if callable(name):
        return bool(name(text))
    return text == name


def find_all(root, role=None, name=None, showing_only=True):
    return [n for n in walk_tree(root, showing_only) if _matches(n, role, name)]


def find(root, role=None, name=None, showing_only=True):
    for node in walk_tree(root, showing_only):
        if _matches(node, role, name):
            return node
    return None


def wait_find(root_fn, role=None, name=None, what=None, guard_s=GUARD_S):
    label = what or f"{role or 'element'} {name!r}"
    return wait_for(lambda: find(root_fn(), role, name), label, guard_s)


def names(root, role=None):
    return [_name(n) for n in find_all(root, role)]


def describe(root, depth=0, limit=400, out=None):
    """The showing tree as text, for a failure's log."""
    out = out if out is not None else []
    if len(out) >= limit:
        return out
    out.append("  " * depth + f"[{_role(root)}] {_name(root)!r}")
    for child in children(root):
        if is_showing(child):
            describe(child, depth + 1, limit, out)
    return out


def extents(node):
    component = node.queryComponent()
    box = component.getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def click(node, env, at=(0.5, 0.5)):
    """A real left click on the element, by default in its middle; `at` is
    the point as fractions of its width and height."""
    x, y, w, h = extents(node)
    if w <= 0 or h <= 0:
        raise WalkFailure(f"{_role(node)} {_name(node)!r} has no place on the screen")
    cx, cy = x + int(w * at[0]), y + int(h * at[1])
    subprocess.run(["xdotool", "mousemove", "--sync", str(cx), str(cy), "click", "1"], env=env, check=True)


def press(node, env=None):
    """Presses a button through its action; an element without one is clicked."""
    try:
        action = node.queryAction()
        for i in range(action.nActions):
            if action.getName(i).lower() in ("press", "click", "toggle", "activate"):
                action.doAction(i)
                return
    except NotImplementedError:
        pass
    if env is None:
        raise WalkFailure(f"{_role(node)} {_name(node)!r} has no press action")
    click(node, env)


def drag(node, dx, dy, env, start=None):
    """A left-button drag from the middle of the element (or `start`, a
    point relative to its top left) by dx, dy, in small steps as a hand does."""
    x, y, w, h = extents(node)
    sx, sy = (x + w // 2, y + h // 2) if start is None else (x + start[0], y + start[1])
    steps = 10
    commands = ["mousemove", "--sync", str(sx), str(sy), "mousedown", "1"]
    for i in range(1, steps + 1):
        commands += ["mousemove", "--sync", str(sx + dx * i // steps), str(sy + dy * i // steps)]
    commands += ["mouseup", "1"]
    subprocess.run(["xdotool", *commands], env=env, check=True)


def wheel(node, notches, env):
    """Mouse wheel notches over the middle of the element (up: positive)."""
    x, y, w, h = extents(node)
    button = "4" if notches > 0 else "5"
    subprocess.run(["xdotool", "mousemove", "--sync", str(x + w // 2), str(y + h // 2), "click", "--repeat",
                    str(abs(notches)), "--delay", "50", button], env=env, check=True)


def description(node):
    try:
        return node.description or ""
    except Exception:
        return ""


def value(node):
    return node.queryValue().currentValue


def has_state(node, state):
    try:
        return node.getState().contains(state)
    except Exception:
        return False


def set_text(node, text):
    editable = node.queryEditableText()
    editable.setTextContents(text)


def text_of(node):
    try:
        t = node.queryText()
        return t.getText(0, t.characterCount)
    except NotImplementedError:
        return _name(node)


def keys(env, *sequence):
    """Key presses to the window that has the focus (xdotool names: ctrl+a)."""
    subprocess.run(["xdotool", "key", "--clearmodifiers", *sequence], env=env, check=True)


def type_text(env, text):
    subprocess.run(["xdotool", "type", "--delay", "20", text], env=env, check=True)


def application(pid, guard_s=GUARD_S):
    """The program's node on the accessibility desktop, once it is there
    (pid None: the one named Zarvi, for a program run under a debugger)."""
    def found():
        desktop = pyatspi.Registry.getDesktop(0)
        for app in children(desktop):
            try:
                if app.get_process_id() == pid or (pid is None and app.name == "Zarvi"):
                    # Read live: a cached name, state or description would
                    # keep what the program showed when it was first read.
                    app.set_cache_mask(Atspi.Cache.NONE)
                    return app
            except Exception:
                continue
        return None
    return wait_for(found, f"the program (pid {pid}) on the accessibility bus", guard_s)


def _shown_top_levels(d, pid):
    """The viewable top-level windows of process `pid` on display `d`."""
    from Xlib import X

    net_wm_pid = d.intern_atom("_NET_WM_PID")
    for window in d.screen().root.query_tree().children:
        try:
            owner = window.get_full_property(net_wm_pid, X.AnyPropertyType)
            if owner and owner.value[0] == pid and window.get_attributes().map_state == X.IsViewable:
                yield window
        except Exception:
            continue


def close_windows_of(pid, display_name):
    """Asks each top-level window of `pid` to close, as a window's close box
    does (WM_DELETE_WINDOW); returns how many were asked."""
    from Xlib import X, display, protocol

    d = display.Display(display_name)
    try:
        wm_protocols = d.intern_atom("WM_PROTOCOLS")
        wm_delete = d.intern_atom("WM_DELETE_WINDOW")
        asked = 0
        for window in list(_shown_top_levels(d, pid)):
            event = protocol.event.ClientMessage(window=window, client_type=wm_protocols,
                                                 data=(32, [wm_delete, X.CurrentTime, 0, 0, 0]))
            window.send_event(event)
            asked += 1
        # A round trip, not a flush: a server busy with another client (the
        # program drawing) reads the request late, and one that finds the
        # connection closed by then drops what it had not read yet.
        d.sync()
        return asked
    finally:
        d.close()


def place_windows_of(pid, display_name, x, y, width, height):
    """Moves and sizes the program's window as a window manager does when
    it maximises it; returns how many windows were placed."""
    from Xlib import display

    d = display.Display(display_name)
    try:
        placed = 0
        for window in list(_shown_top_levels(d, pid)):
            window.configure(x=x, y=y, width=width, height=height)
            placed += 1
        d.sync()
        return placed
    finally:
        d.close()
