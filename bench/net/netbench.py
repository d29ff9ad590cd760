#!/usr/bin/env python3
"""Network measurements of zelvaro-cli against zelvaro-access-server, run
inside tests/harness/netns.sh (see the .sh scripts beside this file).

  netbench.py CLI latency [RUNS]     RequestConnect -> first StateCallback(1)
  netbench.py CLI idle [SECONDS]     CPU share and resident memory while connected
  netbench.py CLI soak [SECONDS]     20% loss both ways with --reconnect: memory
                                     growth and stuck states
"""

import os
import signal
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from zv_e2e import Cli, Failure, Server, check  # noqa: E402

LOGIN, PASSWORD = "bench", "bench-pass"
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime + stime


def memory_kb(pid):
    out = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("VmRSS:", "VmHWM:")):
                key, value = line.split(":")
                out[key] = int(value.split()[0])
    return out


def latency(cli, runs):
    results = []
    for _ in range(runs):
        c = Cli(cli, LOGIN, PASSWORD)
        first = c.wait_event("stat", 10)
        results.append(first["ms"])
        check(c.stop(signal.SIGINT) == 0, "clean close")
    results.sort()
    print(f"connect latency, RequestConnect to the first StateCallback(1), {runs} runs:")
    print(f"  min {results[0]} ms, median {statistics.median(results):.0f} ms, "
          f"p90 {results[int(0.9 * (runs - 1))]} ms, max {results[-1]} ms")


def idle(cli, seconds):
    c = Cli(cli, LOGIN, PASSWORD)
    c.wait_event("stat", 10)
    c.drain(2)  # let start-up settle
    pid = c.proc.pid
    cpu0, t0 = cpu_seconds(pid), time.monotonic()
    stats = len(c.drain(seconds))
    cpu1, t1 = cpu_seconds(pid), time.monotonic()
    mem = memory_kb(pid)
    share = 100.0 * (cpu1 - cpu0) / (t1 - t0)
    check(c.stop(signal.SIGINT) == 0, "clean close")
    print(f"idle cost of zelvaro-cli connected, keep-alive every second, over {t1 - t0:.0f} s "
          f"({stats} events):")
    print(f"  CPU {share:.3f}% of one core (goal < 0.5%), "
          f"RSS {mem['VmRSS'] / 1024:.2f} MB, peak RSS {mem['VmHWM'] / 1024:.2f} MB (goal < 4 MB)")


def soak(cli, seconds):
    server = Server()
    c = Cli(cli, LOGIN, PASSWORD, reconnect=True)
    c.wait_event("stat", 10)
    server.ctl("drop both 20 random")
    pid = c.proc.pid
    start = time.monotonic()
    samples = []
    longest_away = 0.0
    away_since = None
    state = "Connected"
    while time.monotonic() - start < seconds:
        for e in c.drain(5):
            if e["event"] == "state":
                state = e["state"]
                if state != "Connected" and away_since is None:
                    away_since = e["t"]
                elif state == "Connected" and away_since is not None:
                    longest_away = max(longest_away, e["t"] - away_since)
                    away_since = None
        check(c.proc.poll() is None, f"the client exited: {c.dump()}")
        samples.append((time.monotonic() - start, memory_kb(pid)["VmRSS"]))
        if away_since is not None:
            check(time.monotonic() - away_since < 60, f"stuck in {state} for a minute")
    server.ctl("clear")
    c.wait_event("stat", 30)
    drops = sum(1 for e in c.events if e["event"] == "state" and e["state"] == "Idle")
    early = [kb for t, kb in samples if 30 <= t < 90] or [samples[0][1]]
    late = [kb for t, kb in samples[-6:]]
    check(c.stop(signal.SIGINT) == 0, "clean close")
    print(f"soak: {seconds} s with 20% loss both ways, --reconnect")
    print(f"  sessions dropped and re-opened: {drops}; longest time out of Connected: {longest_away:.1f} s")
    print(f"  RSS after the first minute {max(early) / 1024:.2f} MB, over the last 30 s {max(late) / 1024:.2f} MB")
    check(max(late) <= max(early) + 256, "resident memory grew by more than 256 kB")
    print("  no growth of memory, no stuck state")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    cli, what = sys.argv[1], sys.argv[2]
    arg = int(sys.argv[3]) if len(sys.argv) > 3 else None
    try:
        if what == "latency":
            latency(cli, arg or 20)
        elif what == "idle":
            idle(cli, arg or 60)
        elif what == "soak":
            soak(cli, arg or 600)
        else:
            print(__doc__, file=sys.stderr)
            return 2
    except Failure as e:
        print(f"FAIL: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
