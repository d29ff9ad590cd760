"""The access server's control socket against misbehaving peers, on loopback
(no namespaces needed): whatever a control peer does, the server goes on
answering datagrams and obeys SIGTERM.

usage: control_test.py SERVER CONFIG"""

import os
import socket
import subprocess
import sys
import tempfile
import time

# A well-formed client header with a login that deciphers to no account: the
# server answers it with a plain ERR (unknown-login = plain-err by default).
PROBE = b"00100\0\0\x07" + bytes(range(56))


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def main():
    server, config = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="zv-control-") as tmp:
        ctl = os.path.join(tmp, "ctl.sock")
        port = free_udp_port()
        proc = subprocess.Popen([server, "--config", config, "--bind", "127.0.0.1", "--port", str(port),
                                 "--control", ctl], stderr=subprocess.DEVNULL)
        udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        udp.settimeout(3)
        peers = []
        try:
            deadline = time.monotonic() + 10
            while not os.path.exists(ctl):
                if time.monotonic() > deadline or proc.poll() is not None:
                    raise SystemExit("the server did not start")
                time.sleep(0.02)

            def answers(what):
                udp.sendto(PROBE, ("127.0.0.1", port))
                try:
                    udp.recvfrom(2048)
                except socket.timeout:
                    failures.append(f"no datagram answered {what}")

            def peer(timeout=None):
                s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
                s.settimeout(timeout)
                s.connect(ctl)
                s.settimeout(None)
                peers.append(s)
                return s

            answers("at the start")

            # A peer that sends a partial line and stays.
            peer().sendall(b"stat")
            answers("while a peer holds an unfinished line")

            # A peer that floods commands and never reads the replies.
            flood = peer()
            flood.setblocking(False)
            try:
                for _ in range(1000):
                    flood.send(b"help\n" * 800)
            except BlockingIOError:
                pass
            time.sleep(0.3)
            answers("while a peer does not read its replies")

            # A line longer than the server keeps, without a newline.
            long_line = peer()
            try:
                long_line.sendall(b"x" * 200000)
            except (BrokenPipeError, ConnectionResetError):
                pass
            answers("after an overlong line")

            # Many peers at once, none saying anything (beyond the listen
            # queue, connecting blocks: that is where this stops).
            for _ in range(100):
                try:
                    peer(timeout=0.5)
                except OSError:
                    break
            answers("with many idle peers")

            # A well-behaved peer still gets its answers once the others go.
            for s in peers:
                s.close()
            peers.clear()
            s = peer()
            s.settimeout(5)
            s.sendall(b"ping\n\xff\xfe bad utf-8\nnosuchcommand\ninfo\nraw * 0\n")
            data = b""
            try:
                while data.count(b"\n") < 5:
                    chunk = s.recv(65536)
                    if not chunk:
                        break
                    data += chunk
            except socket.timeout:
                pass
            lines = data.decode("utf-8", "replace").splitlines()
            if len(lines) != 5 or lines[0] != "OK pong" or not all(l.startswith("ERROR") for l in lines[1:]):
                failures.append(f"a fresh peer got {lines!r}")
            answers("at the end")
        finally:
            for s in peers:
                s.close()
            proc.terminate()
            try:
                rc = proc.wait(5)
                if rc != 0:
                    failures.append(f"the server exited with {rc} on SIGTERM")
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
                failures.append("the server did not stop within 5 s of SIGTERM")
            udp.close()
    for f in failures:
        print("FAIL:", f)
    if failures:
        sys.exit(1)
    print("ok")


if __name__ == "__main__":
    main()
