"""Fault runs of the real program: a fault made while its jobs run (the
broker stopped, the program or the photo service killed, a sign-out), then
the jobs counted from what the program itself keeps (its database and
key-value store) and shows, and the jobs the service started. Each run
prints one line "fault <name>: ..." and the whole "faults: N passed, N
failed".

    faults.py --build-dir DIR --out DIR [--jobs N] [names...]

Every run has a broker of its own (one of them stops it), a service, a
display and a user folder of its own, so runs may go side by side.

ZARVI_FAULT_SEED replays the random moments of random_kills.
"""

import argparse
import os
import random
import secrets
import signal
import subprocess
import sys
import threading
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import driver as D  # noqa: E402
import fault_support as F  # noqa: E402
import session as session_module  # noqa: E402
import walks as W  # noqa: E402

# Each job takes this long at the service, so that a fault made once jobs
# are seen running lands while they still run.
PACE_MS = 4000
# The broker's outage: a deliberate wait, longer than the program's 5 s
# reconnect period.
OUTAGE_S = 20
# The jobs of the sign-out run: still running when its dialog is answered.
SIGN_OUT_PACE_MS = 30000
# Guards: they only end a stuck run.
SETTLE_GUARD_S = 240


class Run:
    """One fault run: its folder, its session, the brokers it started and
    the line it ends with."""

    def __init__(self, args, name):
        self.args = args
        self.name = name
        self.folder = os.path.join(args.out, name)
        self.session = None
        self.brokers = []
        self.result = None

    def broker(self):
        broker = F.PrivateBroker(os.path.join(self.folder, "rabbitmq"))
        self.brokers.append(broker)
        broker.start()
        return broker

    def context(self, broker=None, **kwargs):
        broker = broker or self.broker()
        self.session = session_module.Session(self.args.build_dir, broker.url, self.folder, **kwargs)
        self.session.start()
        return W.Context(self.session)

    def close(self):
        if self.session is not None:
            self.session.stop()
        for broker in self.brokers:
            broker.close()


# -- steps the runs share ----------------------------------------------------------


def busy_states(ctx):
    return (ctx.text("addons.imageStripProcessing"), ctx.text("addons.imageStripWaiting"),
            ctx.text("accessibility.uploading"))


def upscale_photos(ctx, count, remember=False):
    """Signed in, the Upscale workspace with `count` photos imported, all
    selected and applied at once; answers the photos' paths once each
    waits in the queue."""
    # Each photo of its own size, so that no two are the same picture.
    paths = W.make_photos(os.path.join(ctx.s.home, "Pictures"), [(320 + 8 * i, 240) for i in range(count)])
    ctx.signed_in(remember=remember)
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    ctx.press("push button", "Upscale")
    W.import_photos(ctx, paths)
    uploading = ctx.text("accessibility.uploading")
    D.wait_for(lambda: len(W.tiles(ctx, paths)) == count and
               not any(D.description(t) == uploading for t in W.tiles(ctx, paths)), "the uploads to end", guard_s=120)
    D.keys(ctx.env, "ctrl+a")
    D.wait_for(lambda: all(D.has_state(t, D.pyatspi.STATE_SELECTED) for t in W.tiles(ctx, paths)),
               f"all {count} photos selected")
    ctx.press("push button", ctx.text("general.apply"))
    D.wait_for(lambda: all(D.description(t) for t in W.tiles(ctx, paths)), f"all {count} photos queued")
    return paths


def names_of(paths):
    return [os.path.basename(p) for p in paths]


def tile_states(ctx, paths):
    return [D.description(t) for t in W.tiles(ctx, paths)]


def settle(ctx, paths=None, guard_s=SETTLE_GUARD_S, watch=None):
    """Waits until no job of the program runs: no row of its database is
    active and no photo tile waits, uploads or processes. `watch` is called
    on every look (it notes what must never be seen)."""
    busy = busy_states(ctx)

    def settled():
        if watch:
            watch()
        if F.running_rows(ctx.s):
            return False
        return paths is None or not any(s.startswith(busy) for s in tile_states(ctx, paths))

    try:
        D.wait_for(settled, "every job to end", guard_s)
    except D.WalkFailure as failure:
        names = names_of(paths) if paths else []
        raise D.WalkFailure(f"{failure}: {F.Tally(ctx.s, names).detail()}"
                            + (f"; the tiles say {tile_states(ctx, paths)}" if paths else "")) from None


def check_all_done(ctx, paths, tally):
    """Every photo has exactly one result, in the database and on screen."""
    assert not tally.lost and tally.duplicated == 0 and not tally.stuck, tally.detail()
    done = tile_states(ctx, paths).count(ctx.text("addons.done"))
    assert done == len(paths), f"{done} of {len(paths)} tiles show a result: {tile_states(ctx, paths)}"


def end_program(ctx):
    """Ends the program as a session's end does (SIGTERM: the same
    shutdown as a confirmed close), and checks that it exited cleanly."""
    ctx.s.program.terminate()
    status = ctx.s.wait_program_exit()
    assert status == 0, f"the program exited with {status}"


def kill_program(ctx):
    """SIGKILL to the program (by pid), and its end awaited."""
    pid = ctx.s.program.pid
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    ctx.s.program.wait(timeout=30)


# -- the fault runs ------------------------------------------------------------------


def broker_outage(run):
    """The broker stopped for 20 s while 20 jobs run (three of them running
    when it stops), then started again on its port: every photo gets one
    result."""
    broker = run.broker()
    ctx = run.context(broker, job_pace_ms=PACE_MS)
    paths = upscale_photos(ctx, 20)
    D.wait_for(lambda: len(F.running_rows(ctx.s)) >= 3, "three jobs running", guard_s=120)
    running = len(F.running_rows(ctx.s))
    broker.stop()
    stopped = time.monotonic()
    time.sleep(OUTAGE_S)  # the outage itself
    broker.start()
    outage = time.monotonic() - stopped
    settle(ctx, paths)
    tally = F.Tally(ctx.s, names_of(paths))
    check_all_done(ctx, paths, tally)
    run.result = f"{tally.line()} ({running} running when the broker stopped, {outage:.0f} s without it)"


def program_killed(run):
    """The program killed (SIGKILL) once all 10 jobs are sent and the last
    ones run, then started again on the same user folder: the stored jobs
    are followed to their ends, the 10 results reach the gallery and the
    database is sound."""
    ctx = run.context(job_pace_ms=PACE_MS)
    paths = upscale_photos(ctx, 10, remember=True)
    # The local queue lives in memory; only the jobs sent are kept.
    D.wait_for(lambda: len(F.process_rows(ctx.s)) == 10 and F.running_rows(ctx.s), "all ten jobs sent",
               guard_s=120)
    running = len(F.running_rows(ctx.s))
    kill_program(ctx)
    after_kill = F.integrity(ctx.s)
    assert after_kill == "ok", f"the database after the kill: {after_kill}"
    ctx.start()
    ctx.wait_catalogue()  # still signed in
    # At desktop width, as before the kill.
    assert D.place_windows_of(ctx.pid, ctx.env["DISPLAY"], 0, 0, 1920, 1080) == 1, "one window to place"
    settle(ctx)
    tally = F.Tally(ctx.s, names_of(paths))
    assert not tally.lost and tally.duplicated == 0 and not tally.stuck, tally.detail()
    ctx.open_sidebar_item(ctx.text("routes.renderPhoto"))
    results = [job for job in tally.jobs if any(s == "success" for s, _ in tally.status.get(job, []))]
    shown = [ctx.text("accessibility.galleryPhoto", name=f"{job}.png") for job in results]
    D.wait_for(lambda: all(ctx.find("push button", name) for name in shown), "the ten results in the gallery")
    end_program(ctx)
    check = F.integrity(ctx.s)
    assert check == "ok", f"the database after the restart: {check}"
    run.result = f"{tally.line()}, {len(shown)} in the gallery, integrity {check} ({running} running at the kill)"


def service_restart(run):
    """The photo service killed while 10 jobs run and started again on the
    same port and state folder: every photo gets one result, the session
    goes on (no "Session expired") and no job row is left running."""
    service = os.path.join(run.args.build_dir, "bin", "zarvi-local-service")
    usage = subprocess.run([service, "--help"], capture_output=True, text=True).stdout
    assert "--state" in usage, "the local service has no --state option: a restart cannot carry on"
    state = os.path.join(run.folder, "service-state")
    ctx = run.context(job_pace_ms=PACE_MS, service_args=["--state", state])
    paths = upscale_photos(ctx, 10)
    D.wait_for(lambda: len(F.running_rows(ctx.s)) >= 3, "three jobs running", guard_s=120)
    running = len(F.running_rows(ctx.s))
    service = next(p for name, p, _ in ctx.s.processes if name == "local-service" and p.poll() is None)
    service.send_signal(signal.SIGKILL)
    service.wait(timeout=30)
    ctx.s.start_service()
    expired = (ctx.text("error.auth.session_expired"), ctx.text("error.auth.session_expired_message"))
    sign_in_title = ctx.text("login.title")
    looks, seen = [0], set()

    def never_expired():
        looks[0] += 1
        if looks[0] % 10 == 1:  # the whole tree every tenth look
            seen.update(label for label in map(D._name, D.walk_tree(ctx.app()))
                        if label in expired or label == sign_in_title)

    settle(ctx, paths, watch=never_expired)
    never_expired()
    assert not seen, f"the program showed {sorted(seen)}"
    tally = F.Tally(ctx.s, names_of(paths))
    check_all_done(ctx, paths, tally)
    log = ctx.s.program_output()
    for text in ("session_expired", *expired):
        assert text not in log, f"the program's log tells of {text!r}"
    run.result = f"{tally.line()}, no session expired, no stuck row ({running} running when the service was killed)"


def sign_out_and_in(run):
    """A sign-out while jobs run (the leave dialog's Logout, which says the
    work is cancelled), then the same user signs in again: every job the
    service started ends, in a result or a failure, none twice; the jobs
    still active at the sign-in are followed to their ends and the task
    list shows their failures; the task badge agrees with the list."""
    # Long jobs: the sign-out comes some steps after they are seen running
    # (the program answers slowly for seconds after the dialog opens).
    ctx = run.context(job_pace_ms=SIGN_OUT_PACE_MS)
    paths = upscale_photos(ctx, 6)
    D.wait_for(lambda: len(F.running_rows(ctx.s)) >= 3, "three jobs running", guard_s=120)
    D.wait_for(lambda: F.badge_shown(ctx), "the task badge while jobs run")
    ctx.open_sidebar_item(ctx.text("general.logout"))
    ctx.wait("label", ctx.text("fullScreenLoader.leaveAiProcessingTitle"), "the leave-while-working question")
    logout = D.wait_for(lambda: next((n for n in D.find_all(ctx.app(), "push button", ctx.text("general.logout"))
                                      if D.has_state(n, D.pyatspi.STATE_ENABLED)), None), "the dialog's Logout")
    running = len(F.running_rows(ctx.s))
    assert running, "the jobs ended before the sign-out"
    D.press(logout)
    ctx.wait("label", ctx.text("login.title"), "the sign-in screen", guard_s=60)
    ctx.sign_in()
    ctx.wait_catalogue()
    followed = [pid for pid, _, _ in F.running_rows(ctx.s)]
    settle(ctx)
    tally = F.Tally(ctx.s, names_of(paths))
    assert tally.duplicated == 0 and not tally.stuck, tally.detail()
    assert len(tally.jobs) >= running, tally.detail()
    unended = [j for j in tally.jobs if j not in tally.status]
    assert not unended, f"jobs the service started with no row of the program's: {unended}"
    results = [j for j in tally.jobs if j not in tally.failed]
    cancelled = [j for j in tally.jobs if any(s == "cancelled" for s, _ in tally.status.get(j, []))]
    failed_later = [j for j in followed if j in tally.failed and
                    any(s == "failed" for s, _ in tally.status.get(j, []))]
    ctx.press("push button", ctx.text("general.taskManagerTooltip"), "the task manager button")
    counts = task_counts(ctx)
    assert counts["processing"] == 0, f"the task list says {counts} with no job running"
    assert counts["failed"] >= len(failed_later), f"the task list says {counts}; failed since the sign-in: {failed_later}"
    D.keys(ctx.env, "Escape")
    D.wait_for(lambda: not F.badge_shown(ctx), "the task badge to go with the last running job", guard_s=30)
    run.result = (f"{len(tally.jobs)} jobs: {len(results)} results, {len(cancelled)} cancelled by the sign-out, "
                  f"{len(tally.failed) - len(cancelled)} failed, {tally.duplicated} duplicated, none stuck, "
                  f"{len(followed)} followed after the sign-in, badge and list agree "
                  f"({running} running at the sign-out)")


def task_counts(ctx):
    """The task manager's counts (its cards' titles, each followed by its
    number); all 0 when it says it has no tasks."""
    keys = {"processing": "general.taskManagerCardProcessing", "completed": "general.taskManagerCardCompleted",
            "failed": "general.taskManagerCardFailed"}
    empty = {ctx.text(k) for k in ("general.taskManagerEmptyNoTasks", "general.taskManagerEmptyNoContext",
                                   "general.taskManagerEmptyNothingAtAll")}

    def read():
        labels = [D._name(n) for n in D.find_all(ctx.app(), "label")]
        if empty & set(labels):
            return {what: 0 for what in keys}
        counts = {}
        for what, key in keys.items():
            title = ctx.text(key)
            for i, label in enumerate(labels[:-1]):
                if label == title and labels[i + 1].isdigit():
                    counts[what] = int(labels[i + 1])
        return counts if len(counts) == len(keys) else None

    return D.wait_for(read, "the task manager's counts")


KILLS = 50
KILL_WINDOW_S = 2.0  # from the workspace's opening: the import, Apply and its first sends


class Killed(BaseException):
    """The program was killed at the chosen moment: the steps that drove it
    end here (a BaseException: no wait or step takes it for its own)."""


class Killer:
    """Kills the program `moment` seconds after `start`; from then on every
    wait of the driver ends with Killed, and so does `wait`."""

    def __init__(self, ctx, moment):
        self.program = ctx.s.program
        self.fired = threading.Event()
        self.timer = threading.Timer(moment, self._fire)
        self.stage = "the import"  # what the steps do, as they say
        self.killed_in = None

    def _fire(self):
        self.killed_in = self.stage
        self.fired.set()
        self.program.send_signal(signal.SIGKILL)

    def check(self):
        if self.fired.is_set():
            raise Killed()

    def __enter__(self):
        D.interrupt = self.check
        self.timer.start()
        return self

    def __exit__(self, kind, error, trace):
        self.timer.cancel()
        self.timer.join()
        D.interrupt = None
        # What a step met once the program was gone ends the steps too.
        return self.fired.is_set() and (kind is None or issubclass(kind, (Exception, Killed)))

    def wait(self, guard_s):
        """Until the kill (a step that ends first waits here for it)."""
        self.fired.wait(guard_s)
        self.check()
        raise AssertionError(f"the program was not killed within {guard_s:.0f} s")


def random_kills(run):
    """50 kills (SIGKILL) at random moments of an import and Apply: after
    each, the database passes its integrity check and the key-value store
    and its backup parse, and the next start opens them (still signed in)."""
    seed = int(os.environ.get("ZARVI_FAULT_SEED") or secrets.randbelow(2 ** 31))
    print(f"fault random_kills: seed {seed} (replay: ZARVI_FAULT_SEED={seed} bash scripts/faults random_kills)",
          flush=True)
    moments = random.Random(seed)
    ctx = run.context(job_pace_ms=PACE_MS)
    paths = W.make_photos(os.path.join(ctx.s.home, "Pictures"), [(320 + 8 * i, 240) for i in range(4)])
    ctx.signed_in(remember=True)
    end_program(ctx)
    stages = {}
    for kill in range(1, KILLS + 1):
        moment = moments.uniform(0, KILL_WINDOW_S)
        where = f"kill {kill} (at {moment:.2f} s, seed {seed})"
        ctx.start()
        ctx.wait_catalogue()
        assert "unreadable store" not in ctx.s.program_output(), f"before {where}: the store did not open cleanly"
        ctx.press("push button", "Upscale")
        with Killer(ctx, moment) as killer:
            W.import_photos(ctx, paths)
            killer.stage = "Apply"
            D.keys(ctx.env, "ctrl+a")
            ctx.press("push button", ctx.text("general.apply"))
            killer.stage = "the sends"
            killer.wait(KILL_WINDOW_S + 30)  # the jobs' first sends, until the kill
        ctx.s.program.wait(timeout=30)
        where += f" in {killer.killed_in}"
        stages[killer.killed_in] = stages.get(killer.killed_in, 0) + 1
        check = F.integrity(ctx.s)
        assert check == "ok", f"{where}: the database says {check}"
        problems = F.store_problems(ctx.s)
        assert not problems, f"{where}: {'; '.join(problems)}"
    ctx.start()
    ctx.wait_catalogue()
    assert "unreadable store" not in ctx.s.program_output(), "the last start: the store did not open cleanly"
    spread = ", ".join(f"{n} in {stage}" for stage, n in stages.items())
    run.result = f"{KILLS} kills ({spread}; seed {seed}): integrity ok, store and backup parse, every start signed in"


ALL = [broker_outage, program_killed, service_restart, sign_out_and_in, random_kills]


# -- running them --------------------------------------------------------------------


def run_one(args):
    fault = next(f for f in ALL if f.__name__ == args.one)
    run = Run(args, fault.__name__)
    ok = False
    try:
        fault(run)
        ok = True
        print(f"fault {fault.__name__}: {run.result}")
    except Exception:
        os.makedirs(run.folder, exist_ok=True)
        report = os.path.join(run.folder, "failure.txt")
        with open(report, "w") as f:
            traceback.print_exc(file=f)
            program = run.session.program if run.session else None
            if program is not None and program.poll() is None:
                try:
                    f.write("\nthe program's accessibility tree:\n")
                    f.write("\n".join(D.describe(D.application(program.pid, 5))))
                except Exception as error:
                    f.write(f"\n(no tree: {error})\n")
        shot = os.path.join(run.folder, "failure.png")
        if run.session is not None and run.session.env is not None:
            run.session.screenshot(shot)
        print(f"FAILED {fault.__name__}: {traceback.format_exc().strip().splitlines()[-1]}")
        print(f"  see {report}, {shot} and the logs in {run.folder}")
    finally:
        run.close()
    sys.stdout.flush()
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--jobs", type=int, default=1, help="fault runs at the same time")
    parser.add_argument("--one", default=None, help="runs one fault in this process")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    if args.one:
        return run_one(args)
    unknown = set(args.names) - {f.__name__ for f in ALL}
    if unknown:
        print(f"faults: no fault run named {', '.join(sorted(unknown))}", file=sys.stderr)
        return 2
    chosen = [f.__name__ for f in ALL if not args.names or f.__name__ in args.names]
    os.makedirs(args.out, exist_ok=True)
    started_all = time.monotonic()
    waiting, running, passed, failed = list(chosen), {}, [], []
    # Each in a process of its own (the accessibility client binds to the
    # first bus it meets); its output is shown whole when it ends.
    while waiting or running:
        while waiting and len(running) < max(1, args.jobs):
            name = waiting.pop(0)
            command = [sys.executable, os.path.abspath(__file__), "--build-dir", args.build_dir, "--out", args.out,
                       "--one", name]
            log = open(os.path.join(args.out, name + ".out"), "w+")
            running[name] = (subprocess.Popen(command, stdout=log, stderr=subprocess.STDOUT), log, time.monotonic())
        time.sleep(0.2)
        for name, (process, log, started) in list(running.items()):
            if process.poll() is None:
                continue
            del running[name]
            log.seek(0)
            output = log.read()
            log.close()
            sys.stdout.write(output)
            ok = process.returncode == 0
            (passed if ok else failed).append(name)
            if ok:
                print(f"passed {name} ({time.monotonic() - started:.0f} s)")
            elif f"FAILED {name}:" not in output:
                print(f"FAILED {name}: its process ended with status {process.returncode}")
            sys.stdout.flush()
    print(f"faults: {len(passed)} passed, {len(failed)} failed ({time.monotonic() - started_all:.0f} s)")
    return 0 if not failed else 1


if __name__ == "__main__":
    sys.exit(main())
