#!/usr/bin/env python3
"""The usage record end to end: zelvaro-cli records a session against the
access server, whose money falls, into a database that already holds the
previous day; then zelvaro-cli --usage --json shows the samples, the money
spent and a runway, and the session's end is recorded as closed.

usage (under tests/harness/netns.sh): usage_test.py ZELVARO_CLI usage
"""

import datetime
import json
import os
import signal
import sqlite3
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from zv_e2e import check, env, run  # noqa: E402

ALICE = ("alice", "Wonder land 42")


def local_day(t):
    d = datetime.date.fromtimestamp(t)
    return (d - datetime.date(1970, 1, 1)).days


def seed_yesterday(path, server):
    """Yesterday's summary of the same account, as a previous run left it:
    five currency units spent over ten samples."""
    db = sqlite3.connect(path)
    with db:
        db.execute("PRAGMA journal_mode=WAL")
        check(db.execute("PRAGMA user_version").fetchone()[0] == 1, "schema version of the record")
        rows = db.execute("SELECT id FROM accounts WHERE server=? AND login=?", (server, b"alice")).fetchall()
        check(len(rows) == 1, f"the first session made the account: {rows}")
        db.execute("INSERT INTO days(account, day, up, down, spent, topups, cash, samples) "
                   "VALUES(?, ?, x'00', x'00', 5000, 0, 55000, 10)", (rows[0][0], local_day(time.time()) - 1))
    db.close()


def usage(server, make):
    cli = sys.argv[1]
    path = os.path.join(env("ZV_RUN_DIR"), "usage.sqlite")
    account = f"{env('ZV_SERVER_ADDR')}:{env('ZV_PORT')}"
    # The schema comes from the program itself: an empty report first.
    out = subprocess.run([cli, "--usage", "--json", "--usage-db", path], capture_output=True, timeout=20)
    check(out.returncode == 0, f"--usage on no record: {out.returncode} {out.stderr!r}")
    empty = json.loads(out.stdout)
    check(empty["account"] is None and len(empty["days"]) == 30 and empty["runway"] is None, f"empty report {empty}")
    # A first session makes the record; a row written by hand then gives it
    # a day before today, so that two days of spending allow a forecast.
    c = make(*ALICE, extra_args=["--usage-db", path])
    c.wait_state("Connected", 10)
    c.wait_event("stat", 10)
    check(c.stop(signal.SIGINT) == 0, "first session closed")
    seed_yesterday(path, account)

    c = make(*ALICE, extra_args=["--usage-db", path])
    c.wait_state("Connected", 10)
    stats = [c.wait_event("stat", 10) for _ in range(5)]
    check(stats[-1]["cash"] < stats[0]["cash"], "the server's money falls")
    with_runway = [s for s in stats if "runway_days" in s]
    check(with_runway, f"stat events carry runway_days: {stats}")
    check(all(isinstance(s["runway_days"], int) and s["runway_days"] >= 1 for s in with_runway),
          f"runway_days {[s['runway_days'] for s in with_runway]}")
    check(c.stop(signal.SIGINT) == 0, "second session closed")

    out = subprocess.run([cli, "--usage", "--json", "--usage-db", path, "--server", env("ZV_SERVER_ADDR"),
                          "--port", env("ZV_PORT"), "--login", "alice"], capture_output=True, timeout=20)
    check(out.returncode == 0, f"--usage exit {out.returncode} {out.stderr!r}")
    report = json.loads(out.stdout)
    check(report["account"] == {"server": account, "login": "alice"}, f"account {report['account']}")
    days = report["days"]
    check(len(days) == 30, f"30 days: {len(days)}")
    today, yesterday = days[-1], days[-2]
    check(yesterday["spent"] == 5000 and yesterday["samples"] == 10, f"yesterday {yesterday}")
    # The first session's one keep-alive, and the first and last of the
    # second; the money fell by 0.25 a second.
    check(today["samples"] >= 3, f"today's samples {today}")
    check(today["spent"] > 0 and today["topups"] == 0, f"today's spending {today}")
    check(today["down"][0] > 0 and today["up"][1] > 0, f"today's traffic per direction {today}")
    check(report["samples"] == today["samples"] + 10, f"samples {report['samples']}")
    check(report["money"] is not None and report["money"] < 50000, f"money left {report['money']}")
    runway = report["runway"]
    check(runway is not None and runway["days_of_data"] == 2 and runway["days"] >= 1, f"runway {runway}")
    expected = int(report["money"] / ((5000 + today["spent"]) / 2))
    check(runway["days"] == expected, f"runway {runway['days']} days, expected {expected}")

    table = subprocess.run([cli, "--usage", "--usage-db", path], capture_output=True, timeout=20)
    text = table.stdout.decode()
    check(table.returncode == 0 and f"account {account} alice" in text and "runway: about" in text,
          f"table: {text}")

    db = sqlite3.connect(path)
    hows = [row[0] for row in db.execute("SELECT how FROM sessions ORDER BY id")]
    db.close()
    check(hows == [1, 1], f"both sessions ended as closed: {hows}")


def refused_after_timeout(server, make):
    """A session that times out, and the reconnect right after it refused:
    the session ended by the timeout; the refusal was the next attempt's."""
    path = os.path.join(env("ZV_RUN_DIR"), "usage.sqlite")
    c = make(*ALICE, reconnect=True, extra_args=["--usage-db", path])
    c.wait_state("Connected", 10)
    c.wait_event("stat", 10)
    server.ctl("set alice refuse Закрыто")
    server.ctl("keepalive off")
    c.wait_event("error", 15)
    rc = c.exit_code(10)
    check(rc != 0, f"the refusal ends zelvaro-cli: {rc}")
    db = sqlite3.connect(path)
    hows = [row[0] for row in db.execute("SELECT how FROM sessions ORDER BY id")]
    db.close()
    check(hows == [2], f"the one session ended by a timeout: {hows}")


if __name__ == "__main__":
    sys.exit(run({"usage": usage, "refused_after_timeout": refused_after_timeout}))
