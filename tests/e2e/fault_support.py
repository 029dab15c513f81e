"""What the fault runs need besides a walk's session: a broker of their own
that can be stopped and started again on its port, the program's own
records read from its user folder (the SQLite database, the key-value
store), the jobs the local service started, read from its log, and the
task badge read from the screen."""

import json
import os
import re
import shutil
import signal
import socket
import sqlite3
import subprocess
import tempfile

import driver as D
from session import free_port

TERMINAL = ("success", "failed", "cancelled")
RUNNING = ("new", "pending", "processing")


# -- a broker of the run's own ------------------------------------------------------


def _amqp_answers(port):
    """Whether a broker on `port` greets an AMQP client (the port opens a
    little before the broker takes connections)."""
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=2) as s:
            s.settimeout(5)
            s.sendall(b"AMQP\x00\x00\x09\x01")
            frame = s.recv(7)
            return len(frame) == 7 and frame[0] == 1  # a method frame: Connection.Start
    except OSError:
        return False


class PrivateBroker:
    """A RabbitMQ node on loopback in `folder`, with its own epmd. `stop`
    and `start` again keep the port and the node's data (durable queues and
    their persistent messages), as a restarted server does."""

    def __init__(self, folder):
        self.folder = folder
        self.port = free_port()
        self.epmd_port = free_port()
        self.dist_port = free_port()
        self.url = f"amqp://guest:guest@127.0.0.1:{self.port}"
        self.epmd = None
        self.server = None
        for sub in ("mnesia", "log", "home"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)
        with open(os.path.join(folder, "enabled_plugins"), "w") as f:
            f.write("[].\n")

    def _env(self):
        env = dict(os.environ)
        env.update({
            "HOME": os.path.join(self.folder, "home"),
            "ERL_EPMD_ADDRESS": "127.0.0.1",
            "ERL_EPMD_PORT": str(self.epmd_port),
            "RABBITMQ_NODENAME": "rabbit@localhost",
            "RABBITMQ_NODE_IP_ADDRESS": "127.0.0.1",
            "RABBITMQ_NODE_PORT": str(self.port),
            "RABBITMQ_DIST_PORT": str(self.dist_port),
            "RABBITMQ_MNESIA_BASE": os.path.join(self.folder, "mnesia"),
            "RABBITMQ_LOG_BASE": os.path.join(self.folder, "log"),
            "RABBITMQ_PID_FILE": self._pid_file(),
            "RABBITMQ_ENABLED_PLUGINS_FILE": os.path.join(self.folder, "enabled_plugins"),
        })
        return env

    def _pid_file(self):
        return os.path.join(self.folder, "rabbitmq.pid")

    def start(self, guard_s=90.0):
        if self.epmd is None:
            self.epmd = subprocess.Popen(["epmd", "-address", "127.0.0.1", "-port", str(self.epmd_port)],
                                         env=self._env(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                         stdin=subprocess.DEVNULL, start_new_session=True)
        if os.path.exists(self._pid_file()):
            os.remove(self._pid_file())
        log = open(os.path.join(self.folder, "log", "server.out"), "ab")
        self.server = subprocess.Popen(["/usr/lib/rabbitmq/bin/rabbitmq-server"], env=self._env(), stdout=log,
                                       stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, start_new_session=True)
        log.close()
        D.wait_for(lambda: _amqp_answers(self.port) or self.server.poll() is not None,
                   f"the broker on port {self.port}", guard_s)
        if self.server.poll() is not None:
            raise RuntimeError(f"the broker ended at its start (status {self.server.returncode}); see {self.folder}/log")

    def _node_pid(self):
        try:
            with open(self._pid_file()) as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def stop(self):
        """Ends the node as its service manager does (TERM), by pid."""
        if self.server is None:
            return
        node = self._node_pid()
        for pid in filter(None, (node, self.server.pid)):
            try:
                os.kill(pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        try:
            self.server.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.server.kill()
            self.server.wait()
        if node:
            D.wait_for(lambda: not _alive(node), f"the broker node (pid {node}) to end", 30)
        self.server = None

    def close(self):
        self.stop()
        if self.epmd is not None:
            self.epmd.terminate()
            try:
                self.epmd.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.epmd.kill()
                self.epmd.wait()
            self.epmd = None


def _alive(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False
    except PermissionError:
        return True


# -- the program's own records -----------------------------------------------------


def data_folder(session):
    """Where the program keeps its database and key-value store."""
    return os.path.join(session.home, "Documents", "zarvi")


def database_path(session):
    return os.path.join(data_folder(session), "default.sqlite")


def store_path(session):
    return os.path.join(data_folder(session), "zarvi_storage.json")


def _snapshot(path):
    """A copy of the database with its write-ahead log as they lie on disk,
    for a folder whose program has ended: reading the copy never changes
    what the program finds at its next start."""
    folder = tempfile.mkdtemp(prefix="zarvi-fault-db-")
    copy = os.path.join(folder, os.path.basename(path))
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            shutil.copy2(path + suffix, copy + suffix)
    return folder, copy


def process_rows(session):
    """The job rows of the program's database: (process id, status, active).
    Read beside the running program, as a second reader of its database."""
    path = database_path(session)
    if not os.path.exists(path):
        return []
    db = sqlite3.connect(path, timeout=30)
    try:
        db.execute("PRAGMA query_only = 1")
        return [(pid, (status or "").lower(), bool(active)) for pid, status, active in
                db.execute('SELECT "processId", "status", "isActive" FROM "processEntitys" ORDER BY id')]
    except sqlite3.OperationalError as error:
        if "no such table" in str(error):
            return []  # the table is made at the first start
        raise
    finally:
        db.close()


def running_rows(session):
    return [r for r in process_rows(session) if r[2] and r[1] in RUNNING]


def integrity(session):
    """What `PRAGMA integrity_check` says of the database as it lies on disk
    ("ok" when sound), read by the sqlite3 tool from a copy; for a folder
    whose program has ended (a copy taken beside a writer may be torn)."""
    path = database_path(session)
    if not os.path.exists(path):
        return "ok"
    folder, copy = _snapshot(path)
    try:
        out = subprocess.run(["sqlite3", copy, "PRAGMA integrity_check;"], capture_output=True, text=True, timeout=60)
        return (out.stdout.strip() or out.stderr.strip()) if out.returncode == 0 else f"sqlite3: {out.stderr.strip()}"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def store_problems(session, required=True):
    """Why the key-value store or its backup does not parse; empty when
    both that are there parse as JSON objects."""
    problems = []
    path = store_path(session)
    for file, needed in ((path, required), (path + ".bak", False)):
        if not os.path.exists(file):
            if needed:
                problems.append(f"{os.path.basename(file)} is missing")
            continue
        try:
            with open(file, "rb") as f:
                value = json.loads(f.read().decode("utf-8"))
            if not isinstance(value, dict):
                problems.append(f"{os.path.basename(file)} holds no object")
        except (ValueError, UnicodeDecodeError) as error:
            problems.append(f"{os.path.basename(file)} does not parse: {error}")
    return problems


def store(session):
    try:
        with open(store_path(session)) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def process_photos(session):
    """The photo each job was applied to, as the program recorded it."""
    names = store(session).get("addon_process_name_map", {})
    return {pid: entry.get("name") for pid, entry in names.items() if isinstance(entry, dict)}


def service_jobs(session):
    """The ids of the add-on jobs the local service started, in order (its
    log has one "job <id> <add-on>: pending" line when it starts one)."""
    jobs = []
    pattern = re.compile(r"^job (\S+) \S+: pending ")
    with open(os.path.join(session.folder, "local-service.log"), errors="replace") as f:
        for line in f:
            match = pattern.match(line)
            if match and match.group(1) not in jobs:
                jobs.append(match.group(1))
    return jobs


class Tally:
    """Results, losses and duplicates of the jobs on `photos` (file names),
    from the program's database and key-value store and the jobs the
    service started."""

    def __init__(self, session, photos):
        self.photos = list(photos)
        self.rows = process_rows(session)
        self.names = process_photos(session)
        self.jobs = service_jobs(session)
        by_photo = {name: [] for name in self.photos}
        unnamed = []
        for job in self.jobs:
            name = self.names.get(job)
            (by_photo[name] if name in by_photo else unnamed).append(job)
        # A job whose photo the store does not name (a kill between the
        # job's row and the store's next write) is taken for a photo that
        # has no job; one beyond those is a duplicate.
        self.unnamed = list(unnamed)
        for name in self.photos:
            if unnamed and not by_photo[name]:
                by_photo[name].append(unnamed.pop(0))
        self.jobs_by_photo = by_photo
        status = {}
        for pid, state, active in self.rows:
            status.setdefault(pid, []).append((state, active))
        self.status = status
        self.results = sorted(n for n, jobs in by_photo.items() if any(
            s == "success" for j in jobs for s, _ in status.get(j, [])))
        self.lost = sorted(set(self.photos) - set(self.results))
        # A photo sent more than once, a job beyond the photos, or a job the
        # database holds twice.
        self.duplicated = (sum(max(0, len(j) - 1) for j in by_photo.values()) + len(unnamed) +
                           sum(len(rows) - 1 for rows in status.values()))
        self.stuck = sorted(pid for pid, rows in status.items() if any(a or s not in TERMINAL for s, a in rows))
        self.failed = sorted(pid for pid, rows in status.items() if any(s in ("failed", "cancelled") for s, _ in rows))

    def line(self):
        unnamed = f" ({len(self.unnamed)} without its photo's name in the store)" if self.unnamed else ""
        return f"{len(self.results)} results, {len(self.lost)} lost, {self.duplicated} duplicated{unnamed}"

    def detail(self):
        return (f"{self.line()}; {len(self.jobs)} jobs at the service, {len(self.rows)} rows, "
                f"stuck {self.stuck}, lost {self.lost}, unnamed jobs {self.unnamed}, "
                f"jobs by photo { {n: len(j) for n, j in self.jobs_by_photo.items()} }")


# -- the screen ---------------------------------------------------------------------


BADGE_BLUE = (0x25, 0x57, 0xC7)


def badge_shown(ctx):
    """Whether the task badge (a blue pill over the top-right corner of the
    task manager button, painted without an accessible text of its own) is
    on the screen: its colour read from the display around the button."""
    from Xlib import X, display

    button = ctx.wait("push button", ctx.text("general.taskManagerTooltip"), "the task manager button")
    x, y, w, h = D.extents(button)
    left, top, width, height = x + w - 34, max(0, y - 8), 44, 32
    d = display.Display(ctx.env["DISPLAY"])
    try:
        image = d.screen().root.get_image(left, top, width, height, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
    finally:
        d.close()
    blue = 0
    for i in range(0, len(data) - 3, 4):
        b, g, r = data[i], data[i + 1], data[i + 2]
        if abs(r - BADGE_BLUE[0]) < 12 and abs(g - BADGE_BLUE[1]) < 12 and abs(b - BADGE_BLUE[2]) < 12:
            blue += 1
    return blue >= 40
