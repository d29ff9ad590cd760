#!/usr/bin/env python3
"""Idle cost of zelvaro-cli --service while connected (run by service_idle.sh
inside tests/harness/netns.sh): CPU share of one core over the run, resident
memory at its end and at its peak.

  service_idle.py CLI SECONDS
"""

import os
import re
import signal
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "e2e"))
from netbench import LOGIN, PASSWORD, cpu_seconds, memory_kb  # noqa: E402
from zv_e2e import env, in_client_ns  # noqa: E402


def main():
    cli, seconds = sys.argv[1], int(sys.argv[2])
    run = env("ZV_RUN_DIR")
    work = os.path.join(run, "state")
    os.makedirs(work)
    with open(os.path.join(run, "password"), "w") as f:
        f.write(PASSWORD + "\n")
    os.chmod(os.path.join(run, "password"), 0o600)
    config = os.path.join(run, "zelvaro-cli.conf")
    with open(config, "w") as f:
        f.write(f"[main]\nServerIP={env('ZV_SERVER_ADDR')}\nServerPort={env('ZV_PORT')}\nlogin={LOGIN}\n"
                "PasswordFile=password\n")
    child_env = {k: v for k, v in os.environ.items() if k not in ("NOTIFY_SOCKET", "WATCHDOG_USEC")}
    proc = subprocess.Popen(in_client_ns([cli, "--service", "--config", config,
                                          "--status-file", os.path.join(run, "status.json"),
                                          "--metrics-file", os.path.join(run, "zelvaro.prom")]),
                            cwd=work, env=child_env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE)
    lines = []
    connected = threading.Event()

    def read():
        for raw in proc.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            lines.append(line)
            if re.match(r"<5>connected to ", line):
                connected.set()
    threading.Thread(target=read, daemon=True).start()
    try:
        if not connected.wait(10):
            print("FAIL: not connected within 10 s:\n" + "\n".join(lines), file=sys.stderr)
            return 1
        time.sleep(2)  # let start-up settle
        pid = proc.pid
        cpu0, t0 = cpu_seconds(pid), time.monotonic()
        time.sleep(seconds)
        cpu1, t1 = cpu_seconds(pid), time.monotonic()
        mem = memory_kb(pid)
        detail = {}
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(("RssAnon:", "RssFile:")):
                    key, value = line.split(":")
                    detail[key] = int(value.split()[0])
        with open(f"/proc/{pid}/maps") as f:
            libs = sorted({line.split()[-1] for line in f if ".so" in line.split()[-1]})
        by_object = {}  # resident KiB per mapped file (or [heap], [stack], anonymous)
        with open(f"/proc/{pid}/smaps") as f:
            name = ""
            for line in f:
                fields = line.split()
                if re.match(r"^[0-9a-f]+-[0-9a-f]+ ", line):
                    name = os.path.basename(fields[5]) if len(fields) > 5 else "anonymous"
                elif fields[0] == "Rss:":
                    by_object[name] = by_object.get(name, 0) + int(fields[1])
        share = 100.0 * (cpu1 - cpu0) / (t1 - t0)
        status = open(os.path.join(run, "status.json")).read()
        proc.send_signal(signal.SIGTERM)
        rc = proc.wait(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
    print(f"zelvaro-cli --service connected, keep-alive every second, status and metrics files, "
          f"over {t1 - t0:.0f} s:")
    print(f"  CPU {share:.3f}% of one core (goal < 0.5%)")
    print(f"  RSS {mem['VmRSS'] / 1024:.2f} MiB, peak {mem['VmHWM'] / 1024:.2f} MiB (goal < 2 MiB)")
    print(f"  of which anonymous {detail['RssAnon']} KiB, file-backed {detail['RssFile']} KiB "
          f"(program text and libraries)")
    print(f"  shared objects mapped: {', '.join(os.path.basename(x) for x in libs) or 'none'}")
    top = sorted(by_object.items(), key=lambda kv: -kv[1])[:8]
    print("  resident KiB by mapping: " + ", ".join(f"{n} {kb}" for n, kb in top))
    print(f"  exit status after SIGTERM: {rc}; log lines: {len(lines)}; status file {len(status)} bytes")
    return 0 if rc == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
