"""Runs the end-to-end walks of the real program, each in a session of its
own, and ends with one line "e2e: N passed, N failed".

    run_walks.py --build-dir DIR --amqp URL --out DIR [--manifest FILE] [walk names...]
"""

import argparse
import os
import subprocess
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import driver  # noqa: E402
import session as session_module  # noqa: E402
import walks  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--amqp", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--manifest", default=None)
    parser.add_argument("--one", default=None, help="runs one walk in this process")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    if args.one:
        return run_one(args)

    unknown = set(args.names) - {w.__name__ for w in walks.ALL}
    if unknown:
        print(f"e2e: no walk named {', '.join(sorted(unknown))}", file=sys.stderr)
        return 2
    chosen = [w for w in walks.ALL if not args.names or w.__name__ in args.names]
    passed, failed = [], []
    for walk in chosen:
        # A process of its own for each walk: the accessibility client binds
        # to the first bus it meets, and each walk has a bus of its own.
        started = time.monotonic()
        command = [sys.executable, os.path.abspath(__file__), "--build-dir", args.build_dir, "--amqp", args.amqp,
                   "--out", args.out, "--one", walk.__name__]
        if args.manifest:
            command += ["--manifest", args.manifest]
        ok = subprocess.run(command).returncode == 0
        (passed if ok else failed).append(walk.__name__)
        if ok:
            print(f"passed {walk.__name__} ({time.monotonic() - started:.0f} s)")
        sys.stdout.flush()
    print(f"e2e: {len(passed)} passed, {len(failed)} failed")
    return 0 if not failed else 1


def run_one(args):
    walk = next(w for w in walks.ALL if w.__name__ == args.one)
    folder = os.path.join(args.out, walk.__name__)
    s = session_module.Session(args.build_dir, args.amqp, folder, models_manifest=args.manifest,
                               **getattr(walk, "session", {}))
    ok = False
    try:
        s.start()
        walk(walks.Context(s))
        ok = True
    except Exception:
        report = os.path.join(folder, "failure.txt")
        os.makedirs(folder, exist_ok=True)
        with open(report, "w") as f:
            traceback.print_exc(file=f)
            try:
                if s.program is not None and s.program.poll() is None:
                    f.write("\nthe program's accessibility tree:\n")
                    f.write("\n".join(driver.describe(driver.application(s.program.pid, 5))))
            except Exception as error:
                f.write(f"\n(no tree: {error})\n")
        shot = os.path.join(folder, "failure.png")
        s.screenshot(shot)
        print(f"FAILED {walk.__name__}: {traceback.format_exc().strip().splitlines()[-1]}")
        print(f"  see {report}, {shot} and the logs in {folder}")
    finally:
        s.stop()
    sys.stdout.flush()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
