#!/usr/bin/env python3
"""Measures the running app from outside, the way a user's session sees it.

Each mode starts its own Xvfb (on a free display, via -displayfd) with openbox, runs the app on a
temporary data and settings folder, and stops every process it started by its pid.

  idle     wake-ups (context switches), CPU ticks and time on the CPU (from schedstat) of every
           thread over --seconds idle seconds (a minute by default), island closed; goal: at most
           0.2 wake-ups a second over all threads and no CPU tick. With --after-palette the palette
           is first opened by its hot key and closed with Escape --runs times, so that the idle
           time follows the island's last animation (no frame timer may be left running)
  memory   resident memory with an empty history and with --items items of --chars characters
  palette  resident memory with --items items after start and after the first opening of the
           palette (its hot key pressed with xdotool)
  startup  time from exec to ready (the clipboard polled and the island's panels made) with
           --items items (median of --runs), the process name and its threads
  capture  how quickly copies by another process become items: the first capture after launch
           (exec to the first "captured an item", while the other process copies every 10 ms;
           median of --runs launches, and exec to ready) and then the copy-to-item latency over
           --copies copies, each timed from the moment the X server made the other process the
           clipboard's owner to the moment the app logged the item (median and p90); goal: first
           capture within 150 ms of launch, latency median under 50 ms
  open     hot key to the palette's first painted frame with --items items: --runs openings
           (the hot key pressed with xdotool, Escape between them), timed by the app's own log
           clock from the moment the hot key reaches it to the first frame after the palette came
           on screen (painted and handed to the X server)

  command  how quickly a command answers: `orbelle recent 1` against the running app with --items
           items, --calls calls (median and p90 of exec to exit); beside it the same command
           through the app's own program (orbelle-app, which loads the whole app), and CopyQ's
           `copyq read 0` when CopyQ is installed (its own server, on a temporary configuration);
           goal: a median under 20 ms

Recognition itself (the engine loaded on first use, no spinning threads) is measured in-process by
bench/Clipboard/orbelle_bench_recognition.

Every display has its own session bus (a private dbus-daemon), as a desktop session has; with
--no-session-bus the app sees none.

Usage: bench/measure_app.py MODE [--binary build/rel/orbelle] [options]
"""

import argparse
import hashlib
import json
import os
import shutil
import signal
import statistics
import subprocess
import re
import sys
import tempfile
import threading
import time
import uuid

CLK_TCK = os.sysconf("SC_CLK_TCK")

# The session bus every app of the display sees, as in a desktop session; None without one.
SESSION_BUS = None
WITH_SESSION_BUS = True


# --- the display ---------------------------------------------------------------------------------

def start_and_read_line(command, what):
    """Starts command with "{fd}" in its arguments replaced by a pipe's write end, and returns the
    process and the first line it writes there (a display number, a bus address)."""
    read_fd, write_fd = os.pipe()
    process = subprocess.Popen([part.replace("{fd}", str(write_fd)) for part in command], pass_fds=(write_fd,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    line = b""
    while not line.endswith(b"\n"):
        chunk = os.read(read_fd, 256)
        if not chunk:
            raise RuntimeError("%s did not start" % what)
        line += chunk
    os.close(read_fd)
    return process, line.decode().strip()


class Display:
    """An Xvfb on a free display with openbox on it and, unless told otherwise, a session bus of its
    own that the apps started meanwhile use."""

    def __init__(self, with_bus=None):
        self.with_bus = WITH_SESSION_BUS if with_bus is None else with_bus

    def start(self):
        global SESSION_BUS
        self.xvfb, number = start_and_read_line(
            ["Xvfb", "-displayfd", "{fd}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"], "Xvfb")
        self.name = ":" + number
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=dict(os.environ, DISPLAY=self.name),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.bus = None
        if self.with_bus:
            self.bus, SESSION_BUS = start_and_read_line(
                ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"], "dbus-daemon")
        time.sleep(1.0)   # openbox has taken the screen
        return self

    def stop(self):
        global SESSION_BUS
        if self.bus:
            SESSION_BUS = None
        for process in (self.bus, self.wm, self.xvfb):
            if process:
                process.terminate()
                process.wait()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# --- the app's folders ---------------------------------------------------------------------------

def iso(seconds):
    return time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(seconds))


def word_text(index, chars):
    words = ["lorem", "ipsum", "dolor", "sit", "amet", "const", "return", "value", "example",
             "server", "client", "request", "response", "order", "import", "class"]
    text = "item %d" % index
    i = index
    while len(text) < chars:
        text += " " + words[i % len(words)]
        i = i * 7 + 3
    return text[:chars]


def history(count, chars):
    start = time.time() - count * 60
    items = []
    for i in range(count):
        text = word_text(i, chars)
        created = iso(start + i * 60)
        items.append({
            "id": str(uuid.uuid4()).upper(), "kind": "text", "text": text,
            "sourceBundleID": "org.example.Editor", "sourceAppName": "Editor",
            "createdAt": created, "lastUsedAt": created, "isManual": False,
            "contentHash": hashlib.sha256(b"text" + text.encode()).hexdigest(), "isPinned": False,
        })
    return json.dumps(items, separators=(",", ":"), ensure_ascii=False)


class AppFolders:
    def __init__(self, items, chars):
        self.root = tempfile.TemporaryDirectory(prefix="orbelle-measure-")
        self.data = os.path.join(self.root.name, "data")
        self.config = os.path.join(self.root.name, "config")
        clipboard = os.path.join(self.data, "Orbelle", "Clipboard")
        os.makedirs(clipboard)
        os.makedirs(os.path.join(self.config, "orbelle"))
        self.runtime = os.path.join(self.root.name, "runtime")
        os.makedirs(self.runtime, mode=0o700)
        with open(os.path.join(self.config, "orbelle", "com.orbelle.Orbelle.json"), "w") as f:
            json.dump({"module.clipboard.maxItems": max(items, 500), "onboarding.completed": True}, f)
        if items:
            with open(os.path.join(clipboard, "history.json"), "w") as f:
                f.write(history(items, chars))
        self.history = os.path.join(clipboard, "history.json")

    def environment(self, display, extra=None):
        env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=self.data, XDG_CONFIG_HOME=self.config,
                   XDG_RUNTIME_DIR=self.runtime, QT_QPA_PLATFORM="xcb",
                   QT_LOGGING_RULES="com.orbelle.Orbelle.clipboard.debug=true")
        # The display's own bus, or none: never the bus of whoever runs the measurement.
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        if SESSION_BUS:
            env["DBUS_SESSION_BUS_ADDRESS"] = SESSION_BUS
        # The app limits the recognition engine's threads itself: measure it as a user starts it.
        env.pop("OMP_THREAD_LIMIT", None)
        env.update(extra or {})
        return env


class App:
    """The app, started and waited for until it is ready: polling, and the island's panels made."""

    def __init__(self, binary, folders, display, extra_env=None):
        self.started = time.monotonic()
        self.process = subprocess.Popen([binary], env=folders.environment(display, extra_env),
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.polling_after = None
        for line in self.process.stderr:
            if b"ready: polling the clipboard" in line:
                self.polling_after = time.monotonic() - self.started
                break
        if self.polling_after is None:
            raise RuntimeError("the app ended before it was ready")
        # Keep draining its log so it never blocks on a full pipe.
        self.drain = subprocess.Popen(["cat"], stdin=self.process.stderr, stdout=subprocess.DEVNULL)

    @property
    def pid(self):
        return self.process.pid

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=30)
        self.drain.wait()


# --- /proc ---------------------------------------------------------------------------------------

def threads(pid):
    result = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as f:
                name = f.read().strip()
            with open(base + "stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            with open(base + "status") as f:
                status = dict(line.split(":", 1) for line in f if ":" in line)
            with open(base + "schedstat") as f:
                runtime_ns = int(f.read().split()[0])
        except FileNotFoundError:
            continue
        switches = int(status["voluntary_ctxt_switches"]) + int(status["nonvoluntary_ctxt_switches"])
        ticks = int(fields[11]) + int(fields[12])   # utime + stime
        result[int(tid)] = (name, switches, ticks, runtime_ns)
    return result


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def process_name(pid):
    return subprocess.run(["ps", "-o", "comm=", "-p", str(pid)], capture_output=True,
                          text=True).stdout.strip()


def activity(pid, seconds):
    before = threads(pid)
    time.sleep(seconds)
    return changes(before, threads(pid))


def changes(before, after):
    """Per thread of `after`, what it did since `before` (both from threads())."""
    rows = []
    for tid, (name, switches, ticks, runtime) in sorted(after.items()):
        old = before.get(tid, (name, 0, 0, 0))
        rows.append((tid, name, switches - old[1], ticks - old[2], (runtime - old[3]) / 1e6))
    return rows


def print_activity(rows, seconds):
    print("  %-8s %-16s %10s %10s %10s" % ("tid", "thread", "wake-ups", "CPU ticks", "CPU ms"))
    for tid, name, wakeups, ticks, ms in rows:
        print("  %-8d %-16s %10d %10d %10.2f" % (tid, name, wakeups, ticks, ms))
    total_wakeups = sum(r[2] for r in rows)
    total_ticks = sum(r[3] for r in rows)
    total_ms = sum(r[4] for r in rows)
    print("  total over %d s: %d wake-ups (%.2f a second), %d CPU ticks (1 tick = %d ms), %.2f ms on CPU"
          % (seconds, total_wakeups, total_wakeups / seconds, total_ticks, 1000 // CLK_TCK, total_ms))


# --- modes ---------------------------------------------------------------------------------------

def idle(args):
    with Display() as display:
        folders = AppFolders(args.items, args.chars)
        app = App(args.binary, folders, display.name)
        time.sleep(args.settle)
        after = ""
        if args.after_palette:
            keys = dict(os.environ, DISPLAY=display.name)
            for _ in range(args.runs):
                subprocess.run(["xdotool", "key", "super+alt+v"], env=keys, check=True)
                time.sleep(1.5)
                subprocess.run(["xdotool", "key", "Escape"], env=keys, check=True)
                time.sleep(1.5)
            # The closing animation, the panels' shrink and the closing content's hold are over.
            time.sleep(args.settle)
            after = ", after %d openings and closings of the palette" % args.runs
        print("idle for %d s with %d items, island closed%s (%s):" % (args.seconds, args.items, after, args.binary))
        print_activity(activity(app.pid, args.seconds), args.seconds)
        app.stop()


def memory(args):
    with Display() as display:
        sizes = {}
        for count in (0, args.items):
            samples = []
            for _ in range(args.runs):
                folders = AppFolders(count, args.chars)
                app = App(args.binary, folders, display.name)
                time.sleep(args.settle)
                samples.append(rss_kib(app.pid))
                app.stop()
            sizes[count] = statistics.median(samples)
            print("%5d items: %7.1f MB resident (median of %d: %s KiB)"
                  % (count, sizes[count] / 1024, args.runs, samples))
        print("%d items of %d characters add %.1f MB" % (args.items, args.chars,
                                                        (sizes[args.items] - sizes[0]) / 1024))


def startup(args):
    with Display() as display:
        for count in sorted({0, args.items}):
            times = []
            for _ in range(args.runs):
                folders = AppFolders(count, args.chars)
                app = App(args.binary, folders, display.name)
                times.append(app.polling_after * 1000)
                name = process_name(app.pid)
                thread_count = len(threads(app.pid))
                app.stop()
            print("exec to ready with %d items: median %.0f ms (runs: %s)"
                  % (count, statistics.median(times), ", ".join("%.0f" % t for t in times)))
        print("process name: %s; threads: %d" % (name, thread_count))


def palette(args):
    with Display() as display:
        before, after = [], []
        for _ in range(args.runs):
            folders = AppFolders(args.items, args.chars)
            app = App(args.binary, folders, display.name)
            time.sleep(args.settle)
            before.append(rss_kib(app.pid))
            subprocess.run(["xdotool", "key", "super+alt+v"], env=dict(os.environ, DISPLAY=display.name),
                           check=True)
            time.sleep(args.settle)
            after.append(rss_kib(app.pid))
            app.stop()
        print("%d items: %.1f MB resident after start, %.1f MB after the first palette opening "
              "(medians of %d: %s / %s KiB)" % (args.items, statistics.median(before) / 1024,
                                               statistics.median(after) / 1024, args.runs, before, after))


class LogLines:
    """The app's log lines, each stamped with time.monotonic() as it arrives."""

    def __init__(self, stream):
        self.lines = []
        self.condition = threading.Condition()
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for line in stream:
            with self.condition:
                self.lines.append((time.monotonic(), line))
                self.condition.notify_all()

    def wait_for(self, text, after=0, timeout=30):
        """The arrival time of the first line at index >= after holding text, and its index."""
        deadline = time.monotonic() + timeout
        with self.condition:
            while True:
                for index in range(after, len(self.lines)):
                    if text in self.lines[index][1]:
                        return self.lines[index][0], index
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("no %r within %d s" % (text, timeout))
                self.condition.wait(left)


def copier_binary(args):
    return os.path.join(os.path.dirname(args.binary), "bench", "Clipboard", "orbelle_clipboard_copier")


def capture(args):
    copier_path = copier_binary(args)
    with Display() as display, tempfile.TemporaryDirectory(prefix="orbelle-copier-") as copier_runtime:
        os.chmod(copier_runtime, 0o700)
        env_x = dict(os.environ, DISPLAY=display.name, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=copier_runtime)
        first, ready = [], []
        for _ in range(args.runs):
            folders = AppFolders(args.items, args.chars)
            copier = subprocess.Popen([copier_path], env=env_x, stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, text=True, bufsize=1)
            copier.stdin.write("burst 1000 10\n")
            copier.stdin.flush()
            copier.stdout.readline()   # copying has begun
            started = time.monotonic()
            process = subprocess.Popen([args.binary], env=folders.environment(display.name),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            log = LogLines(process.stderr)
            at, _ = log.wait_for(b"captured an item")
            first.append((at - started) * 1000)
            # The copies stop before the app is asked to quit.
            copier.stdin.close()
            copier.terminate()
            copier.wait()
            at, _ = log.wait_for(b"ready: polling the clipboard")
            ready.append((at - started) * 1000)
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=60)
        print("first capture after launch with %d items: median %.0f ms (runs: %s); exec to ready: median %.0f ms"
              % (args.items, statistics.median(first), ", ".join("%.0f" % t for t in first),
                 statistics.median(ready)))

        folders = AppFolders(args.items, args.chars)
        process = subprocess.Popen([args.binary], env=folders.environment(display.name),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        log = LogLines(process.stderr)
        log.wait_for(b"ready: polling the clipboard")
        time.sleep(args.settle)
        copier = subprocess.Popen([copier_path], env=env_x, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  text=True, bufsize=1)
        latencies = []
        try:
            for index in range(args.copies):
                seen = len(log.lines)
                copier.stdin.write("latency copy %d %s\n" % (index, uuid.uuid4()))
                copier.stdin.flush()
                owned = int(copier.stdout.readline()) / 1e9
                at, _ = log.wait_for(b"captured an item", after=seen, timeout=10)
                latencies.append((at - owned) * 1000)
                time.sleep(0.2)
        finally:
            copier.stdin.close()
            copier.terminate()
            copier.wait()
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)
        latencies.sort()
        p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
        print("copy to item over %d copies by another process, %d items: median %.1f ms, p90 %.1f ms, "
              "max %.1f ms; goal: median < 50 ms" % (len(latencies), args.items, statistics.median(latencies),
                                                     p90, latencies[-1]))


def open_palette(args):
    pattern = re.compile(rb"^\s*(\d+(?:\.\d+)?) (.*)$")
    with Display() as display:
        folders = AppFolders(args.items, args.chars)
        env = folders.environment(display.name, {
            "QT_MESSAGE_PATTERN": "%{time process} %{message}",
            "QT_LOGGING_RULES": "com.orbelle.Orbelle.clipboard.debug=true;com.orbelle.Orbelle.island.debug=true",
        })
        process = subprocess.Popen([args.binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        lines = []
        ready = threading.Event()

        def read():
            for line in process.stderr:
                match = pattern.match(line)
                if match:
                    lines.append((float(match.group(1)), match.group(2)))
                if b"ready: polling the clipboard" in line:
                    ready.set()
        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        try:
            if not ready.wait(60):
                raise RuntimeError("the app was not ready")
            time.sleep(args.settle)
            keys = dict(os.environ, DISPLAY=display.name)
            results = []
            for _ in range(args.runs):
                seen = len(lines)
                subprocess.run(["xdotool", "key", "super+alt+v"], env=keys, check=True)
                deadline = time.monotonic() + 5
                frame = None
                while time.monotonic() < deadline and frame is None:
                    time.sleep(0.01)
                    new = lines[seen:]
                    pressed = [t for t, text in new if b"palette hot key" in text]
                    painted = [t for t, text in new if b"palette painted its first frame" in text]
                    if pressed and painted:
                        frame = (painted[0] - pressed[0]) * 1000
                if frame is not None:
                    results.append(frame)
                time.sleep(0.5)
                subprocess.run(["xdotool", "key", "Escape"], env=keys, check=True)
                time.sleep(1.0)
            if not results:
                raise RuntimeError("no opening was measured")
            print("hot key to the palette's first painted frame, %d items: median %.1f ms "
                  "(%d openings: %s); goal < 50 ms" % (args.items, statistics.median(results), len(results),
                                                       ", ".join("%.1f" % r for r in results)))
        finally:
            process.send_signal(signal.SIGTERM)
            process.wait(timeout=30)


def timed_calls(command, env, calls):
    """Runs command `calls` times to its end; the wall times in milliseconds, or None when a run failed."""
    times = []
    for _ in range(calls):
        started = time.monotonic()
        result = subprocess.run(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
        times.append((time.monotonic() - started) * 1000)
        if result.returncode != 0:
            return None
    return times


def print_times(what, times):
    if times is None:
        print("%s: failed" % what)
        return
    ordered = sorted(times)
    print("%s: median %.1f ms, p90 %.1f ms (%d calls)"
          % (what, statistics.median(ordered), ordered[int(len(ordered) * 0.9) - 1], len(ordered)))


def copyq_times(display, calls):
    """`copyq read 0` against a CopyQ server of its own, or None when CopyQ is not installed."""
    copyq = shutil.which("copyq")
    if not copyq:
        return None
    with tempfile.TemporaryDirectory(prefix="orbelle-measure-copyq-") as home:
        env = dict(os.environ, DISPLAY=display, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   XDG_DATA_HOME=os.path.join(home, "data"), QT_QPA_PLATFORM="xcb")
        if SESSION_BUS:
            env["DBUS_SESSION_BUS_ADDRESS"] = SESSION_BUS
        server = subprocess.Popen([copyq], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 30
            while subprocess.run([copyq, "add", "measured item"], env=env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL).returncode != 0:
                if time.monotonic() > deadline or server.poll() is not None:
                    raise RuntimeError("the CopyQ server did not start")
                time.sleep(0.1)
            return timed_calls([copyq, "read", "0"], env, calls)
        finally:
            subprocess.run([copyq, "exit"], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                server.wait(timeout=10)
            except subprocess.TimeoutExpired:
                server.kill()
                server.wait()


def command(args):
    with Display() as display:
        folders = AppFolders(args.items, args.chars)
        app = App(args.binary, folders, display.name)
        try:
            env = folders.environment(display.name)
            app_program = os.path.join(os.path.dirname(args.binary), "orbelle-app")
            # One call first: the bus has met the caller, the files are in the page cache.
            timed_calls([args.binary, "recent", "1"], env, 3)
            print_times("orbelle recent 1", timed_calls([args.binary, "recent", "1"], env, args.calls))
            if os.path.exists(app_program):
                print_times("orbelle-app recent 1 (the whole app's program)",
                            timed_calls([app_program, "recent", "1"], env, args.calls))
        finally:
            app.stop()
        copyq = copyq_times(display.name, args.calls)
        if copyq is None:
            print("copyq read 0: CopyQ is not installed")
        else:
            print_times("copyq read 0", copyq)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("mode", choices=["idle", "memory", "palette", "startup", "open", "capture", "command"])
    parser.add_argument("--binary", default=os.path.join(os.path.dirname(__file__), "..", "build", "rel", "orbelle"))
    parser.add_argument("--items", type=int, default=5000)
    parser.add_argument("--chars", type=int, default=200)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--settle", type=float, default=3.0)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--copies", type=int, default=50)
    parser.add_argument("--calls", type=int, default=100)
    parser.add_argument("--after-palette", action="store_true",
                        help="idle: open and close the palette --runs times before measuring")
    parser.add_argument("--no-session-bus", action="store_true",
                        help="start no session bus for the display (as a bare X session)")
    args = parser.parse_args()
    global WITH_SESSION_BUS
    WITH_SESSION_BUS = not args.no_session_bus
    args.binary = os.path.abspath(args.binary)
    {"idle": idle, "memory": memory, "palette": palette, "startup": startup,
     "open": open_palette, "capture": capture, "command": command}[args.mode](args)


if __name__ == "__main__":
    sys.exit(main())
