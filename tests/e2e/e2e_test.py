#!/usr/bin/env python3
"""End-to-end tests over real UDP: zelvaro-cli (the AuthClient engine) against
zelvaro-access-server in separate network namespaces.

usage (under tests/harness/netns.sh): e2e_test.py ZELVARO_CLI SCENARIO
"""

import signal
import sys
import time
import os

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import Failure, check, run  # noqa: E402

ALICE = ("alice", "Wonder land 42")
WRONG_PASSWORD = "Неверный логин или пароль"

# Exit codes documented in zelvaro-cli --help.
EXIT_CLEAN, EXIT_BIND, EXIT_REFUSED, EXIT_WRONG_PW, EXIT_UPDATE, EXIT_LOST = 0, 3, 4, 5, 6, 7
EXIT_CLOSE_UNFINISHED = 8


def connected(c, timeout=10):
    """Waits for the first keep-alive: state Connected and a stat event."""
    c.wait_state("Connected", timeout)
    return c.wait_event("stat", timeout)


def counts(server, c):
    return server.client(c.address)["counts"]


def times_of(server, c, kind):
    return [r["t_ms"] for r in server.client(c.address)["received"] if r["kind"] == kind]


def open_session(server, c):
    """Opening handshake and keep-alives with moving figures."""
    c.wait_state("SynSent", 10)
    names = c.wait_event("dirnames", 10)
    check(names["names"][:3] == ["Город", "Интернет", ""], f"direction names {names['names']}")
    first = connected(c)
    check(c.states()[:3] == ["Idle", "SynSent", "Connected"], f"states {c.states()}")
    check(first["cash"] == 50000, f"first cash {first['cash']}")
    check(first["freeMb"] == "100", f"freeMb {first['freeMb']}")
    check(first["monthUp"][0] >= 1000000 and first["monthDown"][0] >= 9000000, "month figures")
    for key in ("monthUp", "monthDown", "sessionUp", "sessionDown"):
        check(len(first[key]) == 10, f"{key} has ten directions")
    stats = [first] + [c.wait_event("stat", 5) for _ in range(2)]
    check(stats[2]["sessionUp"][0] > stats[1]["sessionUp"][0] > stats[0]["sessionUp"][0] - 1, "session traffic grows")
    check(stats[2]["sessionDown"][1] > stats[0]["sessionDown"][1], "traffic grows per direction")
    check(stats[2]["cash"] < stats[0]["cash"], "money goes down")
    # The client shows a keep-alive's figures before it sends the answer, so
    # the third answer may still be on its way to the server.
    server.wait(lambda st: any(s["client"] == c.address and s["acks"] >= 3 for s in st["sessions"]), 5,
                "three keep-alives answered")
    session = server.session(c.address)
    check(session is not None and session["phase"] == "established", f"server session {session}")
    check(session["ack_errors"] == 0, f"acknowledgements carry sequence + 1: {session}")
    check(session["acks"] >= 3, f"keep-alives answered: {session}")


def close_session(server, c):
    """SIGINT runs the close handshake, as the server sees it."""
    rc = c.stop(signal.SIGINT)
    check(rc == EXIT_CLEAN, f"exit code after SIGINT {rc}")
    check(c.states()[-1] == "Idle" and "DisconnSynSent" in c.states(), f"states {c.states()}")
    n = counts(server, c)
    check(n.get("DISCONN_SYN") == 1 and n.get("DISCONN_ACK") == 1, f"close handshake at the server: {n}")
    check(n.get("CONN_SYN") == 1 and n.get("CONN_ACK") == 1, f"one opening handshake: {n}")
    check(server.session(c.address) is None, "the server ended the session")


def byte_exact(server, c):
    """The server found every datagram from this client byte for byte the one
    the protocol library builds (every field in little-endian order)."""
    seen = server.client(c.address)
    total = sum(seen["counts"].values())
    check(total > 0 and seen.get("exact") == total and seen.get("inexact") == 0,
          f"datagrams byte for byte as expected: {seen.get('exact')} of {total}, counts {seen['counts']}")


def handshake(server, make):
    c = make(*ALICE)
    open_session(server, c)
    close_session(server, c)
    byte_exact(server, c)


def sigterm_close(server, make):
    """SIGTERM, and SIGHUP (the terminal closed), close the session like
    SIGINT (password read from stdin here)."""
    # One client after the other from the same address: the server's counts
    # add up.
    for n, sig in enumerate((signal.SIGTERM, signal.SIGHUP), start=1):
        c = make(*ALICE, password_on_stdin=True)
        connected(c)
        check(c.stop(sig) == EXIT_CLEAN, f"exit code after {sig.name}")
        check(counts(server, c).get("DISCONN_ACK") == n, f"close handshake after {sig.name} reached the server")
    # Started with SIGHUP ignored (nohup), the client outlives its terminal:
    # keep-alives go on after the SIGHUP, and only the SIGTERM closes.
    c = make(*ALICE, password_on_stdin=True, hangup_ignored=True)
    connected(c)
    c.proc.send_signal(signal.SIGHUP)
    for _ in range(3):
        c.wait_event("stat", 5)
    check("DisconnSynSent" not in c.states(), f"states after the ignored SIGHUP {c.states()}")
    check(c.stop(signal.SIGTERM) == EXIT_CLEAN, "exit code after SIGTERM")
    check(counts(server, c).get("DISCONN_ACK") == 3, "one close handshake, the SIGTERM's")


def exchange_messages(server, c):
    """INFO and INFO_7 reach the message callback with kind, delay and time."""
    before = int(time.time())
    server.ctl('info alice 3 Привет, "абонент" \\ 100%')
    m = c.wait_event("message", 5)
    after = int(time.time())
    check(m["text"] == 'Привет, "абонент" \\ 100%', f"INFO text {m['text']!r}")
    check(m["kind"] == 3 and m["delay"] == 0, f"INFO kind/delay {m}")
    check(before - 2 <= m["time"] <= after + 2, f"INFO time is the client's clock: {m['time']} vs {before}")

    server.ctl("info7 alice -2 15 1700000000 Счёт пополнен на 100 грн")
    m = c.wait_event("message", 5)
    check(m["text"] == "Счёт пополнен на 100 грн", f"INFO_7 text {m['text']!r}")
    check((m["kind"], m["delay"], m["time"]) == (-2, 15, 1700000000), f"INFO_7 fields {m}")

    # A text as long as the field arrives whole, cut at 235 bytes.
    server.ctl("info alice 0 " + "я" * 300)
    m = c.wait_event("message", 5)
    check(m["text"] == "я" * 235, f"long INFO text has {len(m['text'])} letters")


def messages(server, make):
    c = make(*ALICE)
    connected(c)
    exchange_messages(server, c)
    check(c.stop() == EXIT_CLEAN, "clean close")


def foreign_session(server, make):
    """One whole session (handshake, statistics, messages, close handshake)
    for a client built for another CPU, run under qemu by scripts/cross.sh:
    on a big-endian one every multi-byte field must still travel
    little-endian, which the server confirms byte for byte."""
    c = make(*ALICE)
    open_session(server, c)
    exchange_messages(server, c)
    close_session(server, c)
    byte_exact(server, c)


def kept_messages(server, make):
    """One whole session with --keep-messages, for the Windows build under
    Wine (scripts/win64.sh): besides what foreign-session checks, every
    message shown is kept as a file in messages below the client's current
    directory, named by its send time, holding its Windows-1251 text."""
    cwd = os.path.join(os.environ["ZV_RUN_DIR"], "client-cwd")
    os.makedirs(cwd)
    c = make(*ALICE, extra_args=["--keep-messages"], cwd=cwd)
    open_session(server, c)
    exchange_messages(server, c)
    close_session(server, c)
    byte_exact(server, c)
    shown = c.of("message")
    check(len(shown) == 3, f"three messages shown: {shown}")
    store = os.path.join(cwd, "messages")
    names = sorted(os.listdir(store)) if os.path.isdir(store) else []
    check(len(names) == 3, f"three message files kept: {names}")
    kept = {}
    for name in names:
        parts = name.split("_")
        check(len(parts) == 3 and parts[0] == "msg" and len(parts[1]) == 10, f"message file name {name!r}")
        with open(os.path.join(store, name), "rb") as f:
            kept.setdefault(int(parts[1]), []).append(f.read())
    for m in shown:
        check(m["text"].encode("cp1251") in kept.get(m["time"], []),
              f"message {m['text'][:30]!r} of {m['time']} kept in Windows-1251: {sorted(kept)}")


def wrong_password(server, make):
    c = make("alice", "not the password")
    check(c.exit_code(15) == EXIT_WRONG_PW, "exit code for a wrong password")
    errors = c.of("error")
    check(len(errors) == 1 and errors[0]["text"] == WRONG_PASSWORD, f"error events {errors}")
    check(c.states()[-1] == "Idle", f"states {c.states()}")
    check(counts(server, c).get("UNDECIPHERABLE") == 1, f"server saw one undecipherable CONN_SYN: {counts(server, c)}")
    check(server.session(c.address) is None, "no session")


def refusal(server, make):
    """ERR enciphered (bob) and plain (dave) refuse the connection."""
    for login, text in (("bob", "Доступ закрыт: договор расторгнут"), ("dave", "Сервер перегружен")):
        c = make(login, login)
        rc = c.exit_code(15)
        check(rc == EXIT_REFUSED, f"{login}: exit code {rc}")
        errors = c.of("error")
        check(len(errors) == 1 and errors[0]["text"] == text, f"{login}: error events {errors}")
        check("Connected" not in c.states(), f"{login}: never connected")


def refusal_duplicated(server, make):
    """Every refusal arrives twice: the second copy, handled a turn later, must
    not hide the first one's error, so the exit code still tells why."""
    server.ctl("duplicate 100")
    cases = (
        (("bob", "bob"), EXIT_REFUSED, "error"),
        (("dave", "dave"), EXIT_REFUSED, "error"),
        (("alice", "not the password"), EXIT_WRONG_PW, "error"),
        (("olga", "olga"), EXIT_UPDATE, "update-needed"),
    )
    for (login, password), code, kind in cases:
        c = make(login, password)
        rc = c.exit_code(15)
        check(rc == code, f"{login}: exit code {rc}, expected {code}; events: {c.dump()}")
        check(len(c.of(kind)) == 1, f"{login}: one {kind} event: {c.dump()}")


def update_needed(server, make):
    c = make("olga", "olga")
    check(c.exit_code(15) == EXIT_UPDATE, "exit code for UPD_NEED")
    notices = c.of("update-needed")
    check(len(notices) == 1 and notices[0]["text"] == "Установите версию 2.0", f"update events {notices}")
    check(not c.of("error"), "an update notice is not shown as an error")


def silence_reconnect(server, make):
    """Server silence: the session times out after aliveTimeout; with
    --reconnect a CONN_SYN follows at once and then one about every 6 s
    while the server stays silent; when it answers again the session is back."""
    c = make(*ALICE, reconnect=True)
    connected(c)
    server.ctl("silent on")
    silent_at = server.status()["now_ms"]
    c.wait_state("Idle", 8)
    idle = c.wait_state("SynSent", 2)
    st = server.wait(lambda s: len([t for t in times_of(server, c, "CONN_SYN") if t > silent_at]) >= 2, 12,
                     "two CONN_SYNs while silent")
    syns = [t for t in times_of(server, c, "CONN_SYN") if t > silent_at]
    check(syns[0] - silent_at >= 3000, f"the first new CONN_SYN came {syns[0] - silent_at} ms into the silence")
    gap = syns[1] - syns[0]
    check(5500 <= gap <= 9000, f"CONN_SYN gap {gap} ms, expected about 6000")
    server.ctl("silent off")
    connected(c, 10)
    check(server.session(c.address)["phase"] == "established", "session established again")
    check(c.stop() == EXIT_CLEAN, "clean close")
    del st, idle


def silence_lost(server, make):
    """Without --reconnect a lost session ends the program with its code."""
    c = make(*ALICE)
    connected(c)
    server.ctl("silent on")
    rc = c.exit_code(10)
    check(rc == EXIT_LOST, f"exit code {rc}")
    check(c.states()[-1] == "Idle", f"states {c.states()}")


def keepalive_loss(server, make):
    """Lost, delayed and duplicated keep-alives within aliveTimeout keep the session."""
    c = make(*ALICE)
    connected(c)
    server.ctl("drop out 50")           # a keep-alive every 2 s instead of 1 s (timeout 3 s)
    got = c.drain(5)
    server.ctl("drop out 0")
    check(len([e for e in got if e["event"] == "stat"]) >= 2, "keep-alives still arrive with loss")
    server.ctl("keepalive off")         # a 2.5 s gap
    c.drain(2.5)
    server.ctl("keepalive on")
    server.ctl("delay 400")
    server.ctl("duplicate 100")
    got = c.drain(3)
    check(len([e for e in got if e["event"] == "stat"]) >= 4, "duplicated keep-alives are answered")
    server.ctl("clear")
    c.drain(1.5)
    check("Idle" not in c.states()[3:], f"the session never dropped: {c.states()}")
    check(counts(server, c).get("CONN_SYN") == 1, "no new handshake")
    check(c.stop() == EXIT_CLEAN, "clean close")


def restart(server, make, process):
    c = make(*ALICE, reconnect=True)
    connected(c)
    if process:
        server.restart_process()
    else:
        check(server.ctl("restart") == "OK forgot 1 sessions", "restart forgot the session")
    c.wait_state("Idle", 8)
    connected(c, 10)
    st = server.session(c.address)
    check(st is not None and st["phase"] == "established", f"session after restart {st}")
    check(c.stop() == EXIT_CLEAN, "clean close")


def second_client(server, make):
    """A second client on the same machine cannot bind the port; the first goes on."""
    a = make(*ALICE)
    connected(a)
    b = make(*ALICE)
    check(b.exit_code(10) == EXIT_BIND, "exit code of the second client")
    check(len(b.of("bind-failed")) == 1, f"bind-failed event: {b.dump()}")
    a.wait_event("stat", 5)
    check(a.stop() == EXIT_CLEAN, "first client closes cleanly")


def garbage(server, make):
    """Garbage and oversize datagrams change nothing."""
    c = make(*ALICE)
    connected(c)
    for cmd in ("garbage alice 64", "garbage alice 1", "garbage alice 512", "garbage alice 0",
                "oversize alice 513", "oversize alice 600", "oversize alice 9000"):
        server.ctl(cmd)
        c.wait_event("stat", 5)
    c.drain(1)
    check(c.states() == ["Idle", "SynSent", "Connected"], f"states {c.states()}")
    check(not c.of("error") and not c.of("message"), "no error and no message")
    check(counts(server, c).get("CONN_SYN") == 1, "no new handshake")
    check(server.session(c.address)["ack_errors"] == 0, "acknowledgements stayed right")
    check(c.stop() == EXIT_CLEAN, "clean close")


def server_err_ends_session(server, make):
    """An ERR during the session ends it; without --reconnect the program exits."""
    c = make(*ALICE)
    connected(c)
    server.ctl("err alice Сессия завершена администратором")
    rc = c.exit_code(10)
    check(rc == EXIT_LOST, f"exit code {rc}")
    check(c.states()[-1] == "Idle", f"states {c.states()}")

    # With --reconnect the client opens a new session instead.
    c = make(*ALICE, reconnect=True)
    connected(c)
    server.ctl("err alice Сессия завершена администратором")
    c.wait_state("Idle", 5)
    connected(c, 10)
    check(counts(server, c).get("CONN_SYN", 0) >= 3, f"a new CONN_SYN: {counts(server, c)}")
    check(c.stop() == EXIT_CLEAN, "clean close")


def sigint_silent(server, make):
    """SIGINT while the server has fallen silent: the close handshake cannot
    finish, and the program still ends within its documented 5 s, with the
    code for an unfinished close and every output line valid JSON."""
    c = make(*ALICE)
    connected(c)
    server.ctl("silent on")
    c.drain(0.3)
    start = time.monotonic()
    rc = c.stop(signal.SIGINT, timeout=9)
    took = time.monotonic() - start
    check(took < 6.5, f"exit took {took:.1f} s")
    check(rc == EXIT_CLOSE_UNFINISHED, f"exit code {rc} after an unanswered close; events: {c.dump()}")
    check(counts(server, c).get("DISCONN_SYN", 0) >= 1, "the close handshake was tried")
    c.check_output_valid()


SCENARIOS = {
    "handshake": handshake,
    "foreign-session": foreign_session,
    "kept-messages": kept_messages,
    "sigterm": sigterm_close,
    "messages": messages,
    "wrong-password": wrong_password,
    "refusal": refusal,
    "update-needed": update_needed,
    "refusal-duplicated": refusal_duplicated,
    "silence-reconnect": silence_reconnect,
    "silence-lost": silence_lost,
    "keepalive-loss": keepalive_loss,
    "restart-control": lambda s, m: restart(s, m, False),
    "restart-process": lambda s, m: restart(s, m, True),
    "second-client": second_client,
    "garbage": garbage,
    "server-err": server_err_ends_session,
    "sigint-silent": sigint_silent,
}

if __name__ == "__main__":
    sys.exit(run(SCENARIOS))
