#!/usr/bin/env python3
"""End-to-end tests of zelvaro-cli --service over real UDP against
zelvaro-access-server (tests/harness/netns.sh provides both namespaces).

usage (under tests/harness/netns.sh): service_test.py ZELVARO_CLI SCENARIO

Each scenario writes a config file and a password file (mode 0600) into
ZV_RUN_DIR, starts the service there with its working directory below it,
and listens on a NOTIFY_SOCKET of its own.
"""

import json
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import Failure, check, env, in_client_ns, run  # noqa: E402

LOG_LINE = re.compile(r"^<[3-6]>\S")


class Notifications:
    """A datagram socket standing in for the service manager's NOTIFY_SOCKET."""

    def __init__(self, path):
        self.path = path
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(path)
        self.sock.settimeout(0.2)
        self.items = []  # (monotonic time, text)
        self._lock = threading.Lock()
        self._stop = False
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while not self._stop:
            try:
                data = self.sock.recv(4096)
            except socket.timeout:
                continue
            except OSError:
                return
            with self._lock:
                self.items.append((time.monotonic(), data.decode("utf-8")))

    def all(self):
        with self._lock:
            return list(self.items)

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for t, text in self.all():
                if predicate(text):
                    return t, text
            time.sleep(0.05)
        raise Failure(f"timed out after {timeout}s waiting for the notification {what}; got {self.all()}")

    def close(self):
        self._stop = True
        self.sock.close()


class Service:
    """One zelvaro-cli --service in the client namespace."""

    _count = 0

    def __init__(self, cli, login, password, extra=(), watchdog_usec=None, files=True):
        Service._count += 1
        run_dir = env("ZV_RUN_DIR")
        self.name = f"svc{Service._count}"
        self.dir = os.path.join(run_dir, self.name)
        os.makedirs(self.dir)
        self.workdir = os.path.join(self.dir, "state")
        os.makedirs(self.workdir)
        with open(os.path.join(self.dir, "password"), "w", encoding="utf-8") as f:
            f.write(password + "\n")
        os.chmod(os.path.join(self.dir, "password"), 0o600)
        self.config = os.path.join(self.dir, "zelvaro-cli.conf")
        with open(self.config, "w", encoding="utf-8") as f:
            f.write(f"[main]\nServerIP={env('ZV_SERVER_ADDR')}\nServerPort={env('ZV_PORT')}\n"
                    f"login={login}\nPasswordFile=password\n")
        self.status_file = os.path.join(self.dir, "status.json")
        self.metrics_file = os.path.join(self.dir, "zelvaro.prom")
        self.notify = Notifications(os.path.join(self.dir, "notify.sock"))
        argv = [cli, "--service", "--config", self.config]
        if files:
            argv += ["--status-file", self.status_file, "--metrics-file", self.metrics_file]
        argv += list(extra)
        child_env = dict(os.environ, NOTIFY_SOCKET=self.notify.path)
        child_env.pop("WATCHDOG_PID", None)
        child_env.pop("WATCHDOG_USEC", None)
        if watchdog_usec:
            child_env["WATCHDOG_USEC"] = str(watchdog_usec)
        self.proc = subprocess.Popen(in_client_ns(argv), cwd=self.workdir, env=child_env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.stdout = []
        self._lock = threading.Lock()
        threading.Thread(target=self._read, args=(self.proc.stderr, self.lines), daemon=True).start()
        threading.Thread(target=self._read, args=(self.proc.stdout, self.stdout), daemon=True).start()
        self.address = f"{env('ZV_CLIENT_ADDR')}:{env('ZV_PORT')}"

    def _read(self, stream, out):
        for raw in stream:
            with self._lock:
                out.append(raw.decode("utf-8").rstrip("\n"))

    def log(self):
        with self._lock:
            return list(self.lines)

    def wait_log(self, pattern, timeout, count=1):
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            hits = [line for line in self.log() if rx.search(line)]
            if len(hits) >= count:
                return hits
            check(self.proc.poll() is None or len(hits) >= count,
                  f"{self.name} exited ({self.proc.poll()}) while waiting for {pattern!r}:\n{self.dump()}")
            time.sleep(0.05)
        raise Failure(f"{self.name}: timed out after {timeout}s waiting for {count} log line(s) {pattern!r}:\n"
                      f"{self.dump()}")

    def stop(self, sig=signal.SIGTERM, timeout=10):
        self.proc.send_signal(sig)
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name} still running {timeout}s after signal {sig}:\n{self.dump()}")

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.notify.close()

    def check_log(self):
        bad = [line for line in self.log() if not LOG_LINE.match(line)]
        check(not bad, f"{self.name}: log lines without a priority prefix: {bad}")
        check(not self.stdout, f"{self.name}: the service printed on standard output: {self.stdout}")

    def dump(self):
        return "  " + "\n  ".join(self.log()[-40:])


def services(cli):
    made = []

    def make(*args, **kwargs):
        s = Service(cli, *args, **kwargs)
        made.append(s)
        return s
    return made, make


def scenario(fn):
    """Adapts a scenario taking (server, make_service) to zv_e2e.run."""
    def wrapper(server, _make_cli):
        made, make = services(sys.argv[1])
        try:
            fn(server, make)
            for s in made:
                s.check_log()
        finally:
            for s in made:
                s.kill()
    return wrapper


def counts(server, svc):
    return server.client(svc.address)["counts"]


def notify(server, make):
    """READY once bound, STATUS with money and prepaid traffic after the
    connect, WATCHDOG at half the interval asked for, STOPPING and the close
    handshake on SIGTERM, exit status 0."""
    started = time.monotonic()
    s = make("alice", "Wonder land 42", watchdog_usec=1000000)
    t_ready, first = s.notify.wait(lambda n: "READY=1" in n, 10, "READY=1")
    check(first.startswith("READY=1\nSTATUS="), f"first notification {first!r}")
    check(s.notify.all()[0][1] == first, f"READY=1 is the first notification: {s.notify.all()}")
    _, status = s.notify.wait(lambda n: n.startswith("STATUS=Connected") and "money" in n, 10,
                              "STATUS=Connected with the money")
    check(re.fullmatch(r"STATUS=Connected to [0-9.]+:\d+; money \d+\.\d{3}, prepaid 100", status), f"{status!r}")
    s.wait_log(r"^<5>connected to .* as alice$", 5)
    time.sleep(3)
    pings = [t for t, n in s.notify.all() if n == "WATCHDOG=1"]
    check(len(pings) >= 5, f"{len(pings)} WATCHDOG=1 in {time.monotonic() - started:.1f} s with WATCHDOG_USEC=1 s")
    gaps = [b - a for a, b in zip(pings, pings[1:])]
    check(max(gaps) < 0.9, f"watchdog gaps {gaps}")
    check(sum(1 for _, n in s.notify.all() if "READY=1" in n) == 1, "READY=1 once")
    check(s.stop() == 0, "exit status after SIGTERM")
    check(any(n == "STOPPING=1" for _, n in s.notify.all()), "STOPPING=1")
    n = counts(server, s)
    check(n.get("DISCONN_SYN") == 1 and n.get("DISCONN_ACK") == 1, f"close handshake at the server: {n}")
    check(server.session(s.address) is None, "the server ended the session")
    s.wait_log(r"^<5>session closed$", 1)
    del t_ready


def no_watchdog(server, make):
    """Without WATCHDOG_USEC no WATCHDOG=1 is sent. SIGHUP (a service run by
    hand in a terminal that was closed) closes the session as SIGTERM does."""
    s = make("alice", "Wonder land 42")
    s.notify.wait(lambda n: n.startswith("STATUS=Connected"), 10, "STATUS=Connected")
    time.sleep(1.5)
    check(not [n for _, n in s.notify.all() if "WATCHDOG" in n], f"notifications {s.notify.all()}")
    check(s.stop(signal.SIGHUP) == 0, "exit status after SIGHUP")
    n = counts(server, s)
    check(n.get("DISCONN_SYN") == 1 and n.get("DISCONN_ACK") == 1, f"close handshake at the server: {n}")


class FileWatcher:
    """Reads the status and metrics files in a tight loop while the service
    replaces them; every read must be a whole document."""

    def __init__(self, svc):
        self.svc = svc
        self.reads = 0
        self.bad = []
        self.status = None
        self.metrics = None
        self._stop = False
        self._thread = threading.Thread(target=self._loop, daemon=True)
        self._thread.start()

    def _loop(self):
        while not self._stop:
            for path, parse in ((self.svc.status_file, self._status), (self.svc.metrics_file, self._metrics)):
                try:
                    with open(path, "rb") as f:
                        data = f.read()
                except FileNotFoundError:
                    continue
                self.reads += 1
                try:
                    parse(data.decode("utf-8"))
                except (ValueError, AssertionError) as e:
                    self.bad.append((path, repr(e), data[:200]))

    def _status(self, text):
        assert text.endswith("}\n"), "no end"
        self.status = json.loads(text)

    def _metrics(self, text):
        lines = text.split("\n")
        assert lines[-1] == "" and lines[-2].startswith("zelvaro_refusals_total "), "cut short"
        values = {}
        for line in lines[:-1]:
            if line.startswith("#"):
                continue
            name, value = line.rsplit(" ", 1)
            float(value)
            values[name] = value
        self.metrics = values

    def wait(self, predicate, timeout, what):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if self.status is not None and self.metrics is not None and predicate(self.status, self.metrics):
                return
            time.sleep(0.02)
        raise Failure(f"timed out after {timeout}s waiting for the files: {what}\nstatus: {self.status}\n"
                      f"metrics: {self.metrics}\n{self.svc.dump()}")

    def stop(self):
        self._stop = True
        self._thread.join()


def files(server, make):
    """The status and metrics files after the connect, after a message and
    after the server falls silent, read whole in a tight loop throughout; the
    message also kept in the message store and logged on one line."""
    s = make("alice", "Wonder land 42")
    w = FileWatcher(s)
    try:
        w.wait(lambda st, m: st["state"] == "Connected" and st["money"] is not None, 10, "connected with figures")
        w.wait(lambda st, m: m.get("zelvaro_connected") == "1" and "zelvaro_money" in m, 5, "metrics connected")
        st = w.status
        check(st["prepaid"] == "100" and st["cash"] <= 50000, f"figures {st}")
        names = [d["name"] for d in st["directions"]]
        check(names[:2] == ["Город", "Интернет"], f"directions {st['directions']}")
        check(st["directions"][0]["month_down"] >= 9000000, f"month figures {st['directions'][0]}")

        server.ctl("info7 alice 1 0 1700000000 Плановые работы в 23:00")
        server.ctl("info alice 3 Привет, абонент")
        w.wait(lambda st, m: st["last_message"] is not None and st["last_message"]["text"] == "Привет, абонент",
               5, "the last message in the status file")
        check(w.status["messages"] == 2, f"message count {w.status['messages']}")
        w.wait(lambda st, m: m.get("zelvaro_messages_total") == "2", 5, "message count in the metrics")
        s.wait_log(r"^<5>message: \[.*, kind 3, delay 0\] Привет, абонент$", 5)
        s.wait_log(r"^<5>message: \[2023\.11\.1[45] \d\d:\d\d:20, kind 1, delay 0\] Плановые работы в 23:00$", 5)
        stored = os.listdir(os.path.join(s.workdir, "messages"))
        check(len(stored) == 2 and any(n.startswith("msg_1700000000_") for n in stored), f"message store {stored}")

        server.ctl("silent on")
        w.wait(lambda st, m: st["state"] != "Connected", 10, "the state after the silence")
        w.wait(lambda st, m: m.get("zelvaro_connected") == "0", 5, "zelvaro_connected 0")
        check(w.status["money"] is not None, "the last figures stay in the status file")
        s.wait_log(r"^<4>no keep-alive from the server within its timeout; connecting again$", 5)
        server.ctl("silent off")
        w.wait(lambda st, m: st["state"] == "Connected" and st["connects"] == 2, 15, "connected again")
    finally:
        w.stop()
    print(f"files: {w.reads} reads, every one whole")
    check(w.reads > 500, f"only {w.reads} reads of the files")
    check(not w.bad, f"{len(w.bad)} of {w.reads} reads were not whole documents: {w.bad[:3]}")
    check(s.stop() == 0, "exit status after SIGTERM")
    # The usage record in the working directory: the session lost to the
    # silence, then the one closed by SIGTERM, each with its samples.
    record = os.path.join(s.workdir, "usage.sqlite")
    check(os.path.isfile(record), f"no usage record in {os.listdir(s.workdir)}")
    db = sqlite3.connect(record)
    hows = [r[0] for r in db.execute("SELECT how FROM sessions ORDER BY id")]
    per_session = [r[0] for r in db.execute("SELECT count(*) FROM samples GROUP BY session ORDER BY session")]
    db.close()
    check(hows == [2, 1], f"sessions ended by a timeout, then closed: {hows}")
    check(len(per_session) == 2 and all(n >= 1 for n in per_session), f"samples per session {per_session}")


def refusal(server, make):
    """A refusal is logged as an error, the service stays and waits a minute
    (the fake-clock tests check the minute; here: nothing within 8 s)."""
    s = make("bob", "bob")
    s.wait_log(r"^<3>refused by the server: Доступ закрыт: договор расторгнут; next try in 60 s$", 10)
    _, status = s.notify.wait(lambda n: "next try in" in n, 5, "STATUS with the next try")
    check("Доступ закрыт" in status, f"{status!r}")
    time.sleep(8)
    check(s.proc.poll() is None, "the service is still running")
    n = counts(server, s)
    check(n.get("CONN_SYN") == 1, f"one CONN_SYN in 8 s after the refusal: {n}")
    st = json.load(open(s.status_file, encoding="utf-8"))
    check(st["state"] == "Idle" and st["last_error"]["text"] == "Доступ закрыт: договор расторгнут", f"{st}")
    check(50 <= st["retry_at"] - time.time() <= 55, f"retry_at {st['retry_at']} vs now {time.time():.0f}")
    check(s.stop() == 0, "SIGTERM while waiting exits at once with 0")


def bind_retry(server, make):
    """The port held by a previous instance: the new one logs each try every
    10 s, becomes READY once the old one has gone, and connects."""
    old = make("alice", "Wonder land 42", files=False)
    old.notify.wait(lambda n: n.startswith("STATUS=Connected"), 10, "the first instance connected")
    new = make("alice", "Wonder land 42", files=False)
    new.wait_log(r"^<3>cannot bind UDP port \d+ on 0\.0\.0\.0 .*; next try in 10 s$", 5)
    check(not [n for _, n in new.notify.all() if "READY=1" in n], "no READY=1 while unbound")
    new.notify.wait(lambda n: n.startswith("EXTEND_TIMEOUT_USEC="), 2, "EXTEND_TIMEOUT_USEC")
    first_try = time.monotonic()
    new.wait_log(r"^<3>cannot bind UDP port", 13, count=2)
    second_try = time.monotonic()
    check(8.5 <= second_try - first_try <= 11.5, f"second try {second_try - first_try:.1f} s after the first")
    check(old.stop() == 0, "the first instance closes cleanly")
    t_ready, _ = new.notify.wait(lambda n: "READY=1" in n, 12, "READY=1 after the port came free")
    new.wait_log(r"^<5>UDP port \d+ bound$", 1)
    new.notify.wait(lambda n: n.startswith("STATUS=Connected"), 10, "the new instance connected")
    check(new.stop() == 0, "the second instance closes cleanly")
    del t_ready


def config_refusal(server, make):
    """A password file that others may read: exit status 2 with the fix named,
    logged as an error."""
    d = os.path.join(env("ZV_RUN_DIR"), "refused-config")
    os.makedirs(d)
    pw = os.path.join(d, "password")
    with open(pw, "w", encoding="utf-8") as f:
        f.write("Wonder land 42\n")
    os.chmod(pw, 0o644)
    config = os.path.join(d, "zelvaro-cli.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write(f"[main]\nServerIP={env('ZV_SERVER_ADDR')}\nlogin=alice\nPasswordFile=password\n")
    res = subprocess.run(in_client_ns([sys.argv[1], "--service", "--config", config]), capture_output=True,
                         timeout=10, stdin=subprocess.DEVNULL)
    check(res.returncode == 2, f"exit status {res.returncode}")
    check(res.stderr.decode() == f"<3>zelvaro-cli: the password file {pw} can be read by group or others (mode 0644); "
          f"make it private: chmod 600 {pw}\n", f"message {res.stderr!r}")
    check(counts(server, type("S", (), {"address": f"{env('ZV_CLIENT_ADDR')}:{env('ZV_PORT')}"})) == {},
          "nothing was sent")


SCENARIOS = {
    "notify": scenario(notify),
    "no-watchdog": scenario(no_watchdog),
    "files": scenario(files),
    "refusal": scenario(refusal),
    "bind-retry": scenario(bind_retry),
    "config-refusal": scenario(config_refusal),
}

if __name__ == "__main__":
    sys.exit(run(SCENARIOS))
