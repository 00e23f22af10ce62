#!/usr/bin/env python3
"""Measures sync between two running apps, from outside, the way two computers of one user see it.

Two apps with temporary homes of their own, each on its own Xvfb (with openbox), sync through one
pouchdb-server in memory on loopback (installed by scripts/setup); their account password and
sync passphrase are in GNOME Keyring on a private session bus that both use, stored with
secret-tool as the README tells a user to. Every process started here is stopped by its pid.

  first sync  A starts with --items items, B with none and only once the server holds A's items
              (A's longest step until then is shown apart: its own start, not the sync): the time
              from B's start until B has received them all, and on both apps the main thread's
              longest step meanwhile (the longest round trip of a window-manager ping,
              _NET_WM_PING, sent every 2 ms by orbelle_main_thread_ping: Qt answers it from the
              main thread's event loop, so a ping sent during a long step waits for the step's
              end); goal: under 16 ms
  copy        copy on A to item on B: --copies copies by another program on A's display, each timed
              from the moment A's X server made that program the clipboard's owner to the moment B
              logged that it received the item (median, p90, max); goal: within 10 s
  idle        wake-ups (context switches) of every thread of both apps over --seconds idle seconds
              with sync on, after the above; goal: 0-1 a minute

Usage: bench/measure_sync.py [--binary build/rel/orbelle] [--items 5000] [--copies 20] [--seconds 60]
           [--idle-settle 30] [--tools BUILD_TREE]
"""

import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request
import uuid
import base64
import socket

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import measure_app  # noqa: E402  (the shared display, folder and /proc helpers)

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
ADMIN = ("admin", "admin-secret")
RECEIVED = re.compile(rb"received (\d+) items")


# --- the server ----------------------------------------------------------------------------------

def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


class PouchServer:
    """pouchdb-server in memory on a free loopback port, with an administrator, a user and a
    database of which that user is the only member."""

    def __init__(self, user, password, database):
        program = os.environ.get("ORBELLE_POUCHDB_SERVER",
                                 os.path.join(ROOT, "build", "tools", "node_modules", ".bin", "pouchdb-server"))
        if not os.access(program, os.X_OK):
            raise RuntimeError("pouchdb-server is not installed at %s: run scripts/setup" % program)
        self.folder = tempfile.TemporaryDirectory(prefix="orbelle-sync-server-")
        port = free_port()
        self.url = "http://127.0.0.1:%d" % port
        self.log = open(os.path.join(self.folder.name, "server.log"), "wb")
        self.process = subprocess.Popen(
            [program, "--in-memory", "--port", str(port), "--host", "127.0.0.1", "--config",
             os.path.join(self.folder.name, "config.json"), "--no-color"],
            cwd=self.folder.name, stdin=subprocess.DEVNULL, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while True:
            try:
                if self.request("GET", "/", admin=False)[0] == 200:
                    break
            except OSError:
                pass
            if time.monotonic() > deadline or self.process.poll() is not None:
                raise RuntimeError("pouchdb-server did not answer")
            time.sleep(0.05)
        # The first administrator ends the open "admin party" of a new server.
        self.request("PUT", "/_config/admins/" + ADMIN[0], json.dumps(ADMIN[1]), admin=False)
        self.request("PUT", "/_users/org.couchdb.user:" + user,
                     json.dumps({"name": user, "password": password, "roles": [], "type": "user"}))
        self.request("PUT", "/" + database)
        self.request("PUT", "/%s/_security" % database, json.dumps({
            "admins": {"names": [], "roles": []}, "members": {"names": [user], "roles": []}}))

    def request(self, method, path, body=None, admin=True):
        request = urllib.request.Request(self.url + path, method=method,
                                         data=body.encode() if body is not None else None)
        request.add_header("Accept", "application/json")
        if body is not None:
            request.add_header("Content-Type", "application/json")
        if admin:
            request.add_header("Authorization", "Basic " + base64.b64encode(("%s:%s" % ADMIN).encode()).decode())
        try:
            with urllib.request.urlopen(request, timeout=20) as answer:
                return answer.status, answer.read()
        except urllib.error.HTTPError as error:
            return error.code, error.read()

    def document_count(self, database):
        status, body = self.request("GET", "/" + database)
        return json.loads(body).get("doc_count", 0) if status == 200 else 0

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.log.close()


# --- the displays, the bus and the keyring -------------------------------------------------------

class Keyring:
    """A private session bus with GNOME Keyring's secret service unlocked on it."""

    def __init__(self):
        self.folder = tempfile.TemporaryDirectory(prefix="orbelle-sync-keyring-")
        runtime = os.path.join(self.folder.name, "runtime")
        os.makedirs(runtime, mode=0o700)
        self.bus, self.address = measure_app.start_and_read_line(
            ["dbus-daemon", "--session", "--nofork", "--print-address={fd}"], "dbus-daemon")
        env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=self.address, HOME=self.folder.name,
                   XDG_DATA_HOME=os.path.join(self.folder.name, "data"), XDG_RUNTIME_DIR=runtime)
        self.env = env
        self.daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       env=env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.daemon.stdin.write(b"keyring password")
        self.daemon.stdin.close()

    def store(self, label, attributes, secret):
        deadline = time.monotonic() + 10
        while True:
            done = subprocess.run(["secret-tool", "store", "--label=" + label] + attributes, env=self.env,
                                  input=secret.encode(), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if done.returncode == 0:
                return
            if time.monotonic() > deadline:
                raise RuntimeError("secret-tool could not store %r" % label)
            time.sleep(0.1)

    def stop(self):
        for process in (self.daemon, self.bus):
            process.terminate()
            process.wait()


# --- the apps ------------------------------------------------------------------------------------

class SyncedApp:
    """The app on `display` with its home's settings turning sync on; its log lines kept."""

    def __init__(self, binary, display, bus, items, chars, sync):
        self.folders = measure_app.AppFolders(items, chars)
        settings_path = os.path.join(self.folders.config, "orbelle", "com.orbelle.Orbelle.json")
        with open(settings_path) as f:
            settings = json.load(f)
        settings.update(sync)
        settings["module.clipboard.maxItems"] = max(items, 5000) * 2   # room for the other's items
        with open(settings_path, "w") as f:
            json.dump(settings, f)
        env = self.folders.environment(display, {
            "DBUS_SESSION_BUS_ADDRESS": bus,
            "QT_LOGGING_RULES": "com.orbelle.Orbelle.clipboard.debug=true;com.orbelle.Orbelle.sync.debug=true"})
        self.display = display
        self.started = time.monotonic()
        self.process = subprocess.Popen([binary], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.log = measure_app.LogLines(self.process.stderr)
        self.log.wait_for(b"ready: polling the clipboard", timeout=60)

    @property
    def pid(self):
        return self.process.pid

    def received_items(self):
        total = 0
        for _, line in list(self.log.lines):
            match = RECEIVED.search(line)
            if match:
                total += int(match.group(1))
        return total

    def wait_received(self, after, timeout):
        """The arrival time of the first line at index >= after saying that items were received."""
        deadline = time.monotonic() + timeout
        with self.log.condition:
            while True:
                for at, line in self.log.lines[after:]:
                    match = RECEIVED.search(line)
                    if match and int(match.group(1)) > 0:
                        return at
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError("B received nothing within %d s" % timeout)
                self.log.condition.wait(left)

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=60)


class Ping:
    """orbelle_main_thread_ping on an app's window."""

    def __init__(self, program, app):
        self.process = subprocess.Popen([program, str(app.pid), "2"], env=dict(os.environ, DISPLAY=app.display),
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)

    def command(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def report(self):
        self.command("report")
        longest, pings, median = self.process.stdout.readline().split()
        return float(longest), int(pings), float(median)

    def stop(self):
        self.process.stdin.close()
        self.process.wait(timeout=10)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--binary", default=os.path.join(ROOT, "build", "rel", "orbelle"))
    parser.add_argument("--tools", help="the build tree holding orbelle_main_thread_ping and "
                        "orbelle_clipboard_copier (by default the binary's own)")
    parser.add_argument("--items", type=int, default=5000)
    parser.add_argument("--chars", type=int, default=200)
    parser.add_argument("--copies", type=int, default=20)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--settle", type=float, default=5.0)
    parser.add_argument("--idle-settle", type=float, default=30.0,
                        help="seconds the apps rest after the last copy before the idle count starts")
    parser.add_argument("--timeout", type=float, default=600, help="the longest a first sync may take")
    args = parser.parse_args()
    binary = os.path.abspath(args.binary)
    build = os.path.abspath(args.tools) if args.tools else os.path.dirname(binary)
    ping_program = os.path.join(build, "bench", "Sync", "orbelle_main_thread_ping")
    copier_program = os.path.join(build, "bench", "Clipboard", "orbelle_clipboard_copier")
    for program in (binary, ping_program, copier_program):
        if not os.access(program, os.X_OK):
            raise RuntimeError("%s is not built" % program)

    user, database = "owner", "orbelle"
    password = "account-" + uuid.uuid4().hex
    passphrase = "passphrase-" + uuid.uuid4().hex
    started = []   # what to stop, in reverse order
    try:
        server = PouchServer(user, password, database)
        started.append(server)
        keyring = Keyring()
        started.append(keyring)
        keyring.store("Orbelle sync account", ["application", "orbelle", "kind", "account-password",
                                               "server", server.url, "user", user], password)
        keyring.store("Orbelle sync passphrase", ["application", "orbelle", "kind", "sync-passphrase",
                                                  "server", server.url, "database", database], passphrase)
        for _ in range(2):
            started.append(measure_app.Display(with_bus=False).start())
        display_a, display_b = started[-2:]
        sync = {"sync.iCloudEnabled": True, "sync.server": server.url, "sync.database": database, "sync.user": user}

        # First sync: A starts with the items, B empty.
        a = SyncedApp(binary, display_a.name, keyring.address, args.items, args.chars, sync)
        started.append(a)
        ping_a = Ping(ping_program, a)
        started.append(ping_a)
        # A's own start (its first windows painted) and its sending are not B's first sync: A's
        # longest step until the server holds its items is told apart, then A's figure restarts.
        deadline = time.monotonic() + args.timeout
        while server.document_count(database) < args.items:
            if time.monotonic() > deadline:
                raise RuntimeError("A did not send its %d items within %d s" % (args.items, args.timeout))
            time.sleep(0.05)
        longest_start, pings_start, _ = ping_a.report()
        print("A from its start until the server held its %d items: main thread's longest step %.1f ms "
              "(%d pings)" % (args.items, longest_start, pings_start))
        ping_a.command("reset")
        b = SyncedApp(binary, display_b.name, keyring.address, 0, args.chars, sync)
        started.append(b)
        ping_b = Ping(ping_program, b)
        started.append(ping_b)
        deadline = time.monotonic() + args.timeout
        while b.received_items() < args.items:
            if time.monotonic() > deadline:
                raise RuntimeError("B received %d of %d items within %d s" % (b.received_items(), args.items,
                                                                             args.timeout))
            time.sleep(0.05)
        synced_after = time.monotonic() - b.started
        longest_a, pings_a, median_a = ping_a.report()
        longest_b, pings_b, median_b = ping_b.report()
        print("first sync of %d items of %d characters, A to B: B had them all %.1f s after its start"
              % (args.items, args.chars, synced_after))
        print("  main thread's longest step meanwhile (longest ping round trip): A %.1f ms (%d pings, median "
              "%.2f ms), B %.1f ms (%d pings, median %.2f ms); goal < 16 ms"
              % (longest_a, pings_a, median_a, longest_b, pings_b, median_b))
        for ping in (ping_b, ping_a):
            ping.stop()
            started.remove(ping)

        # Copy on A to item on B.
        time.sleep(args.settle)
        copier = subprocess.Popen([copier_program], env=dict(
            os.environ, DISPLAY=display_a.name, QT_QPA_PLATFORM="xcb",
            XDG_RUNTIME_DIR=os.path.join(a.folders.root.name, "runtime")),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True, bufsize=1)
        latencies = []
        try:
            for index in range(args.copies):
                seen = len(b.log.lines)
                copier.stdin.write("copied on A %d %s\n" % (index, uuid.uuid4()))
                copier.stdin.flush()
                owned = int(copier.stdout.readline()) / 1e9
                at = b.wait_received(seen, timeout=30)
                latencies.append((at - owned) * 1000)
                time.sleep(0.5)
        finally:
            copier.stdin.close()
            copier.terminate()
            copier.wait()
        latencies.sort()
        p90 = latencies[min(len(latencies) - 1, int(round(0.9 * (len(latencies) - 1))))]
        print("copy on A to item on B over %d copies: median %.0f ms, p90 %.0f ms, max %.0f ms; goal < 10 s"
              % (len(latencies), statistics.median(latencies), p90, latencies[-1]))

        # Idle with sync on: after a rest long enough for the sends and retries the copies started.
        time.sleep(args.idle_settle)
        before = {app: measure_app.threads(app.pid) for app in (a, b)}
        time.sleep(args.seconds)
        after = {app: measure_app.threads(app.pid) for app in (a, b)}
        for name, app in (("A", a), ("B", b)):
            rows = measure_app.changes(before[app], after[app])
            print("idle for %d s with sync on, %s (after the first sync and the copies):" % (args.seconds, name))
            measure_app.print_activity(rows, args.seconds)
            print("  %s: %.1f wake-ups a minute; goal 0-1" % (name, sum(r[2] for r in rows) * 60.0 / args.seconds))
    finally:
        for thing in reversed(started):
            try:
                thing.stop()
            except Exception as error:   # stop the rest whatever happened
                print("stopping %s: %s" % (type(thing).__name__, error), file=sys.stderr)


if __name__ == "__main__":
    sys.exit(main())
