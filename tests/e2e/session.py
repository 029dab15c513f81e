"""One end-to-end session: the local photo service, a virtual display, a
private session bus with the accessibility bus and a keyring, and the real
Zarvi program started in a user folder of its own.

The broker is shared by the walks of one run (scripts/e2e starts it); every
other part belongs to one walk and is stopped with it.
"""

import importlib.util
import os
import secrets
import signal
import socket
import subprocess
import time

_port_picker_spec = importlib.util.spec_from_file_location(
    "zarvi_free_port", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib",
                                    "free_port.py"))
_port_picker = importlib.util.module_from_spec(_port_picker_spec)
_port_picker_spec.loader.exec_module(_port_picker)


def free_port():
    """A free loopback port outside the kernel's ephemeral range, as the
    scripts take them (scripts/lib/free_port.py)."""
    return _port_picker.free_port()


def _wait_for_file(path, process, what, guard_s=30.0):
    """Waits until `path` has content, or fails when `process` ended first."""
    deadline = time.monotonic() + guard_s
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return
        if process is not None and process.poll() is not None:
            raise RuntimeError(f"{what} ended before it was ready (status {process.returncode})")
        time.sleep(0.05)
    raise RuntimeError(f"{what} was not ready after {guard_s:.0f} s")


def _wait_for_port(port, process, what, guard_s=30.0):
    deadline = time.monotonic() + guard_s
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=1):
                return
        except OSError:
            pass
        if process.poll() is not None:
            raise RuntimeError(f"{what} ended before it listened (status {process.returncode})")
        time.sleep(0.05)
    raise RuntimeError(f"{what} did not listen on {port} after {guard_s:.0f} s")


def _display_answers(name):
    from Xlib import display, error

    try:
        display.Display(name).close()
        return True
    except (error.DisplayError, ConnectionError, OSError):
        return False


class Session:
    """Everything one walk runs against. `home` survives restarts of the
    program inside the walk; `folder` holds the logs and screenshots."""

    def __init__(self, build_dir, amqp_url, folder, models_manifest=None, job_pace_ms=3000,
                 screen="1920x1080", faces=None, service_args=()):
        self.build_dir = build_dir
        self.amqp_url = amqp_url
        self.folder = folder
        self.models_manifest = models_manifest
        self.job_pace_ms = job_pace_ms
        self.screen = screen
        self.faces = faces  # persons the service finds on each upload (its default: one)
        self.service_args = list(service_args)  # more arguments of the local service
        self.service_command = None
        self.home = os.path.join(folder, "home")
        self.processes = []
        self.program = None
        self.program_log = None
        self.env = None
        self.api_port = None
        self.starts = 0

    # -- the services ---------------------------------------------------------

    def _spawn(self, name, args, env=None, **kwargs):
        log = open(os.path.join(self.folder, name + ".log"), "ab")
        process = subprocess.Popen(args, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                   env=env or self.env, start_new_session=True, **kwargs)
        self.processes.append((name, process, log))
        return process

    def start(self):
        os.makedirs(self.folder, exist_ok=True)
        for sub in ("home", "home/Pictures", "runtime", "config", "data", "cache", "tmp"):
            os.makedirs(os.path.join(self.folder, sub), mode=0o700, exist_ok=True)
        base = dict(os.environ)
        for key in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "QT_QPA_PLATFORM",
                    "AT_SPI_BUS_ADDRESS", "XDG_SESSION_TYPE"):
            base.pop(key, None)
        base.update({
            "HOME": self.home,
            "XDG_RUNTIME_DIR": os.path.join(self.folder, "runtime"),
            "XDG_CONFIG_HOME": os.path.join(self.folder, "config"),
            "XDG_DATA_HOME": os.path.join(self.folder, "data"),
            "XDG_CACHE_HOME": os.path.join(self.folder, "cache"),
            "TMPDIR": os.path.join(self.folder, "tmp"),
            "LANG": "C.UTF-8",
        })
        self.env = base

        self.api_port = free_port()
        # The service keeps its state in the walk's own folder: a walk that
        # starts it again carries on, and no walk sees another's.
        service_args = [os.path.join(self.build_dir, "bin", "zarvi-local-service"), "--port", str(self.api_port),
                        "--amqp", self.amqp_url, "--job-pace-ms", str(self.job_pace_ms),
                        "--state", os.path.join(self.folder, "service-state")]
        models = os.path.join(self.build_dir, "sam_standins")
        if os.path.isdir(models):
            service_args += ["--models", models]
        if self.faces is not None:
            service_args += ["--faces", str(self.faces)]
        self.service_command = service_args + self.service_args
        self.start_service()

        self.env["DISPLAY"] = self._start_display()

        bus_dir = os.path.join(self.folder, "dbus")
        os.makedirs(bus_dir, exist_ok=True)
        address_file = os.path.join(bus_dir, "address")
        with open(address_file, "wb") as out:
            bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1",
                                    "--address=unix:path=" + os.path.join(bus_dir, "bus")],
                                   stdout=out, stderr=open(os.path.join(self.folder, "dbus.log"), "ab"),
                                   stdin=subprocess.DEVNULL, env=self.env, start_new_session=True)
        self.processes.append(("dbus", bus, None))
        _wait_for_file(address_file, bus, "the session bus")
        with open(address_file) as f:
            self.env["DBUS_SESSION_BUS_ADDRESS"] = f.readline().strip()

        # The accessibility bus: the launcher answers org.a11y.Bus on the
        # session bus and starts the registry on its own bus.
        launcher = self._spawn("at-spi-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        self._wait_for_a11y_bus(launcher)

        # A keyring for "Remember": unlocked with a password made for this walk.
        keyring_home = os.path.join(self.folder, "keyring")
        os.makedirs(keyring_home, mode=0o700, exist_ok=True)
        keyring_env = dict(self.env, XDG_DATA_HOME=keyring_home)
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"],
                                   stdin=subprocess.PIPE, stdout=open(os.path.join(self.folder, "keyring.log"), "ab"),
                                   stderr=subprocess.STDOUT, env=keyring_env, start_new_session=True)
        keyring.stdin.write(secrets.token_hex(12).encode())
        keyring.stdin.close()
        self.processes.append(("keyring", keyring, None))

        self.env.update({
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "QT_ACCESSIBILITY": "1",
            "ZARVI_API_BASE_URL": f"http://127.0.0.1:{self.api_port}/",
            "ZARVI_RABBITMQ_URL": self.amqp_url,
            "ZARVI_CDN_HOST": "127.0.0.1",
            "ZARVI_THUMBNAIL_HOST": f"http://127.0.0.1:{self.api_port}",
        })
        if self.models_manifest:
            # The stand-in models are served by this walk's service.
            with open(self.models_manifest) as f:
                manifest = f.read().replace("127.0.0.1:PORT", f"127.0.0.1:{self.api_port}")
            own = os.path.join(self.folder, "sam-manifest.json")
            with open(own, "w") as f:
                f.write(manifest)
            self.env["ZARVI_SAM_MODEL_MANIFEST"] = own
        os.environ["DISPLAY"] = self.env["DISPLAY"]
        os.environ["DBUS_SESSION_BUS_ADDRESS"] = self.env["DBUS_SESSION_BUS_ADDRESS"]

    def start_service(self):
        """The local photo service on this session's port (again, after it
        was stopped: the same command, its log appended to)."""
        service = self._spawn("local-service", self.service_command)
        _wait_for_port(self.api_port, service, "the local photo service")
        return service

    def _start_display(self, attempts=20):
        """A virtual display of this walk's own. Its number is drawn at
        random from a wide range, so walks and tests that start displays at
        the same time do not meet; a number that is taken makes the server
        exit, and another is drawn."""
        import random
        for _ in range(attempts):
            number = random.randint(200, 30000)
            if os.path.exists(f"/tmp/.X{number}-lock") or os.path.exists(f"/tmp/.X11-unix/X{number}"):
                continue
            log = open(os.path.join(self.folder, "xvfb.log"), "ab")
            # -noreset: the server would reset when its last client (the
            # readiness probe) leaves, refusing connections meanwhile.
            xvfb = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", self.screen + "x24", "-nolisten", "tcp",
                                     "-noreset"],
                                    stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                    start_new_session=True)
            # Ready once a client gets through: the socket file alone comes
            # before the server answers.
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline and xvfb.poll() is None:
                if _display_answers(f":{number}"):
                    self.processes.append(("xvfb", xvfb, log))
                    return f":{number}"
                time.sleep(0.05)
            if xvfb.poll() is None:
                xvfb.kill()
            xvfb.wait()
            log.close()
        raise RuntimeError("no virtual display could be started; see xvfb.log")

    def _wait_for_a11y_bus(self, launcher, guard_s=30.0):
        deadline = time.monotonic() + guard_s
        while time.monotonic() < deadline:
            result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                                     "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
                                    env=self.env, capture_output=True, text=True)
            if result.returncode == 0 and "unix:" in result.stdout:
                return
            if launcher.poll() is not None:
                raise RuntimeError("the accessibility bus launcher ended")
            time.sleep(0.1)
        raise RuntimeError("the accessibility bus did not come up")

    # -- the program ------------------------------------------------------------

    def start_program(self, *args):
        self.starts += 1
        log_path = os.path.join(self.folder, f"zarvi-{self.starts}.log")
        self.program_log = log_path
        log = open(log_path, "ab")
        # ZARVI_E2E_WRAP runs the program under another (a debugger: "gdb -batch -ex run -ex bt --args").
        wrap = os.environ.get("ZARVI_E2E_WRAP", "").split()
        self.program = subprocess.Popen([*wrap, os.path.join(self.build_dir, "bin", "Zarvi"), *args], stdout=log,
                                        stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=self.env,
                                        start_new_session=True)
        self.processes.append((f"zarvi-{self.starts}", self.program, log))
        return self.program

    def wait_program_exit(self, guard_s=60.0):
        """The program's exit status, once it has ended by itself."""
        try:
            return self.program.wait(timeout=guard_s)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the program did not exit within {guard_s:.0f} s")

    def program_output(self):
        with open(self.program_log, "rb") as f:
            return f.read().decode(errors="replace")

    def screenshot(self, path):
        """The whole virtual screen as a PNG."""
        subprocess.run(["import", "-window", "root", path], env=self.env, capture_output=True, timeout=60)
        return os.path.exists(path)

    def stop(self):
        for name, process, log in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for name, process, log in reversed(self.processes):
            try:
                process.wait(timeout=15)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                process.wait()
            if log:
                log.close()
        self.processes = []
