"""The run command's keyring on a machine without a desktop session, typed
at a terminal: a new keyring's password is asked twice, a wrong password at
a later run is said so and asked again, the keyring can be started anew with
the old one kept aside, and ZARVI_KEYRING=temporary asks nothing and keeps
nothing. Each run is the run command's own start_desktop_session, in a
pseudo-terminal, with a home folder of the test's own."""
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = sys.argv[1]
GUARD_S = 60.0

# Sets the session up as the run command does, then says whether the login
# collection is open and stops what it started.
SCRIPT = r'''
set -euo pipefail
source "$1/scripts/lib/common.sh"
unset DBUS_SESSION_BUS_ADDRESS
start_desktop_session "$2"
echo "LOCKED=$(dbus-send --session --print-reply --dest=org.freedesktop.secrets \
  /org/freedesktop/secrets/collection/login org.freedesktop.DBus.Properties.Get \
  string:org.freedesktop.Secret.Collection string:Locked 2>/dev/null | awk '/boolean/ {print $3}')"
stop_desktop_session
echo "ENDED"
'''


class Terminal:
    def __init__(self, home, extra_env=None):
        work = tempfile.mkdtemp(dir=home)
        env = {k: v for k, v in os.environ.items() if k not in ("DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME")}
        env["HOME"] = home
        env.pop("ZARVI_KEYRING", None)
        env.update(extra_env or {})
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.execve("/bin/bash", ["bash", "-c", SCRIPT, "bash", ROOT, work], env)
        self.seen = ""

    def expect(self, text):
        deadline = time.monotonic() + GUARD_S
        while text not in self.seen:
            if time.monotonic() > deadline:
                raise AssertionError(f"waited in vain for {text!r}; the terminal shows:\n{self.seen}")
            ready, _, _ = select.select([self.fd], [], [], 0.2)
            if ready:
                try:
                    chunk = os.read(self.fd, 4096)
                except OSError:
                    chunk = b""
                if not chunk:
                    raise AssertionError(f"the terminal closed before {text!r}:\n{self.seen}")
                self.seen += chunk.decode("utf-8", "replace")
        at = self.seen.index(text) + len(text)
        shown, self.seen = self.seen[:at], self.seen[at:]
        return shown

    def type(self, line):
        os.write(self.fd, (line + "\n").encode())

    def end(self):
        self.expect("ENDED")
        _, status = os.waitpid(self.pid, 0)
        assert os.waitstatus_to_exitcode(status) == 0, f"the session's start ended with {status}"


def keyring_files(home):
    folder = os.path.join(home, ".local/share/zarvi/run-keyring/keyrings")
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def main():
    for tool in ("dbus-daemon", "dbus-send", "gnome-keyring-daemon"):
        assert shutil.which(tool), f"{tool} is missing: scripts/install-deps installs it"
    home = tempfile.mkdtemp(prefix="zarvi-keyring-test-")
    try:
        # The first run makes the keyring: the password twice, a mismatch
        # and an empty one refused.
        t = Terminal(home)
        t.expect("New password for Zarvi's keyring")
        t.type("")
        t.expect("cannot be empty")
        t.expect("New password for Zarvi's keyring")
        t.type("first secret")
        t.expect("The same password again")
        t.type("first secert")
        t.expect("differ")
        t.expect("New password for Zarvi's keyring")
        t.type("first secret")
        t.expect("The same password again")
        t.type("first secret")
        assert "LOCKED=false" in t.expect("LOCKED=false"), "the new keyring is open"
        t.end()
        assert "login.keyring" in keyring_files(home), keyring_files(home)

        # A later run: a mistyped password is said so and asked again.
        t = Terminal(home)
        t.expect("Password of Zarvi's keyring on this machine")
        t.type("first secert")
        t.expect("That is not the password of Zarvi's keyring.")
        t.expect("Press Enter to try again")
        t.type("")
        t.expect("Password of Zarvi's keyring on this machine")
        t.type("first secret")
        t.expect("LOCKED=false")
        t.end()

        # Or the keyring is started anew; the old one stays beside it.
        t = Terminal(home)
        t.expect("Password of Zarvi's keyring on this machine")
        t.type("forgotten")
        t.expect("Press Enter to try again")
        t.type("new")
        t.expect("the old keyring is kept as")
        t.expect("New password for Zarvi's keyring")
        t.type("second secret")
        t.expect("The same password again")
        t.type("second secret")
        t.expect("LOCKED=false")
        t.end()
        files = keyring_files(home)
        assert "login.keyring" in files and any(f.startswith("login.keyring.old-") for f in files), files

        # A throwaway keyring: nothing asked, nothing kept in the home folder.
        before = keyring_files(home)
        t = Terminal(home, {"ZARVI_KEYRING": "temporary"})
        shown = t.expect("LOCKED=false")
        assert "assword" not in shown, f"a throwaway keyring asks nothing:\n{shown}"
        t.end()
        assert keyring_files(home) == before, (before, keyring_files(home))
    finally:
        shutil.rmtree(home, ignore_errors=True)
    print("the keyring prompts behave")


if __name__ == "__main__":
    main()
