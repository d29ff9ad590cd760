"""Helpers for the end-to-end tests: drive zelvaro-cli --json in the client
namespace and the access server through its control socket. Runs inside
tests/harness/netns.sh, which provides the ZV_* environment."""

import json
import os
import queue
import signal
import socket
import subprocess
import sys
import threading
import time


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def env(name):
    value = os.environ.get(name)
    if value is None:
        raise Failure(f"{name} is not set: run this under tests/harness/netns.sh")
    return value


def in_client_ns(argv):
    ns = os.environ.get("ZV_NS_CLIENT", "")
    return (["ip", "netns", "exec", ns] if ns else []) + argv


class Server:
    """The access server started by netns.sh, reached through its control socket."""

    def __init__(self):
        self.control = env("ZV_CONTROL")
        self.pid = int(env("ZV_SERVER_PID"))
        self.proc = None  # set when this script restarts the server itself

    def ctl(self, command, expect_ok=True):
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            s.settimeout(10)
            s.connect(self.control)
            s.sendall(command.encode("utf-8") + b"\n")
            data = b""
            while not data.endswith(b"\n"):
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
        reply = data.decode("utf-8").rstrip("\n")
        if expect_ok:
            check(reply.startswith("OK"), f"control '{command}' answered '{reply}'")
        return reply

    def status(self):
        return json.loads(self.ctl("status")[3:])

    def client(self, address):
        for c in self.status()["clients"]:
            if c["client"] == address:
                return c
        return {"client": address, "received": [], "counts": {}}

    def session(self, address):
        for s in self.status()["sessions"]:
            if s["client"] == address:
                return s
        return None

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            st = self.status()
            if predicate(st):
                return st
            if time.monotonic() > deadline:
                raise Failure(f"timed out after {timeout}s waiting for the server: {what}\nstatus: {json.dumps(st)}")
            time.sleep(0.05)

    def restart_process(self):
        """Stops the server process and starts a new one on the same port."""
        os.kill(self.pid, signal.SIGTERM)
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                os.kill(self.pid, 0)
            except ProcessLookupError:
                break
            if self.proc is not None and self.proc.poll() is not None:
                break
            time.sleep(0.02)
        log = open(env("ZV_SERVER_LOG"), "ab")
        self.proc = subprocess.Popen(
            ["ip", "netns", "exec", env("ZV_NS_SERVER"), env("ZV_SERVER_BIN"), "--config", env("ZV_SERVER_CONFIG"),
             "--bind", env("ZV_SERVER_ADDR"), "--port", env("ZV_PORT"), "--control", self.control, "-v"],
            stdout=log, stderr=log)
        self.pid = self.proc.pid
        deadline = time.monotonic() + 10
        while True:
            try:
                if self.ctl("ping", expect_ok=False).startswith("OK"):
                    return
            except OSError:
                pass
            check(self.proc.poll() is None, "the restarted server exited")
            check(time.monotonic() < deadline, "the restarted server did not come up")
            time.sleep(0.025)


class Cli:
    """One zelvaro-cli --json process in the client namespace."""

    _count = 0

    def __init__(self, cli, login, password, reconnect=False, password_on_stdin=False, extra_args=(), cwd=None,
                 hangup_ignored=False):
        Cli._count += 1
        self.name = f"cli{Cli._count}"
        if password_on_stdin:
            pwfile = "-"
        else:
            pwfile = os.path.join(env("ZV_RUN_DIR"), f"{self.name}.pw")
            with open(pwfile, "wb") as f:
                f.write(password.encode("utf-8") + b"\n")
            os.chmod(pwfile, 0o600)
        argv = [cli, "--server", env("ZV_SERVER_ADDR"), "--port", env("ZV_PORT"), "--login", login,
                "--password-file", pwfile, "--json"]
        if reconnect:
            argv.append("--reconnect")
        argv += list(extra_args)
        # A client built for another CPU runs under the emulator named here
        # (scripts/cross.sh sets it to qemu-<arch>-static).
        argv = os.environ.get("ZV_CLI_EMULATOR", "").split() + argv
        argv = in_client_ns(argv)
        # Started the way nohup starts a program: SIGHUP ignored.
        if hangup_ignored:
            argv = ["nohup"] + argv
        self.proc = subprocess.Popen(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd)
        if password_on_stdin:
            self.proc.stdin.write(password.encode("utf-8") + b"\n")
        self.proc.stdin.close()
        self.events = []          # every event so far, with "t" (monotonic seconds) added
        self.bad_lines = []
        self._queue = queue.Queue()
        self._cursor = 0
        self._stderr = []
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()
        self.address = f"{env('ZV_CLIENT_ADDR')}:{env('ZV_PORT')}"

    def _read(self):
        for raw in self.proc.stdout:
            t = time.monotonic()
            try:
                text = raw.decode("utf-8")
                ev = json.loads(text)
                if not isinstance(ev, dict) or "event" not in ev:
                    raise ValueError("no event member")
            except ValueError as e:  # also UnicodeDecodeError
                self.bad_lines.append((raw, str(e)))
                continue
            ev["t"] = t
            self._queue.put(ev)
        self._queue.put(None)

    def _read_err(self):
        for raw in self.proc.stderr:
            self._stderr.append(raw.decode("utf-8", "replace"))

    def _pump(self, timeout):
        try:
            ev = self._queue.get(timeout=timeout)
        except queue.Empty:
            return False
        if ev is None:
            self._queue.put(None)
            return None
        self.events.append(ev)
        return True

    def wait_for(self, predicate, timeout, what):
        """Returns the first event after the previous match that satisfies predicate."""
        deadline = time.monotonic() + timeout
        while True:
            while self._cursor < len(self.events):
                ev = self.events[self._cursor]
                self._cursor += 1
                if predicate(ev):
                    return ev
            left = deadline - time.monotonic()
            if left <= 0:
                raise Failure(f"{self.name}: timed out after {timeout}s waiting for {what}; events: {self.dump()}")
            got = self._pump(min(left, 0.2))
            if got is None and self._cursor >= len(self.events):
                raise Failure(f"{self.name}: exited ({self.proc.poll()}) while waiting for {what}; events: {self.dump()}")

    def wait_state(self, state, timeout):
        return self.wait_for(lambda e: e["event"] == "state" and e["state"] == state, timeout, f"state {state}")

    def wait_event(self, kind, timeout):
        return self.wait_for(lambda e: e["event"] == kind, timeout, f"a {kind} event")

    def drain(self, seconds):
        """Collects events for a while without waiting for anything in particular."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self._pump(min(0.1, max(0.0, end - time.monotonic()))) is None:
                time.sleep(0.05)
        new = self.events[self._cursor:]
        self._cursor = len(self.events)
        return new

    def exit_code(self, timeout):
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name}: still running after {timeout}s; events: {self.dump()}")
        while self._pump(0.5):
            pass
        return rc

    def stop(self, sig=signal.SIGINT, timeout=10):
        self.proc.send_signal(sig)
        return self.exit_code(timeout)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def states(self):
        return [e["state"] for e in self.events if e["event"] == "state"]

    def of(self, kind):
        return [e for e in self.events if e["event"] == kind]

    def dump(self):
        lines = [json.dumps({k: v for k, v in e.items() if k != "t"}, ensure_ascii=False) for e in self.events[-40:]]
        return "\n  " + "\n  ".join(lines) + ("\n  stderr: " + "".join(self._stderr) if self._stderr else "")

    def check_output_valid(self):
        check(not self.bad_lines, f"{self.name}: lines that are not JSON event objects: {self.bad_lines}")


def run(scenarios):
    """Runs the scenario named by the first argument; prints PASS/FAIL."""
    if len(sys.argv) < 3 or sys.argv[2] not in scenarios:
        print(f"usage: {sys.argv[0]} CLI SCENARIO; scenarios: {', '.join(scenarios)}", file=sys.stderr)
        return 2
    cli, name = sys.argv[1], sys.argv[2]
    server = Server()
    clients = []

    def make(*args, **kwargs):
        c = Cli(cli, *args, **kwargs)
        clients.append(c)
        return c

    started = time.monotonic()
    try:
        scenarios[name](server, make)
        for c in clients:
            c.check_output_valid()
    except Failure as e:
        print(f"FAIL {name}: {e}", file=sys.stderr)
        return 1
    finally:
        for c in clients:
            c.kill()
    print(f"PASS {name} ({time.monotonic() - started:.1f}s)")
    return 0
