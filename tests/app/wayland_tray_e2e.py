#!/usr/bin/env python3
"""The icon on a Wayland desktop whose notification area is a StatusNotifier tray.

Runs under tests/harness/netns.sh, which starts zelvaro-access-server
(wayland_tray.conf) in a server namespace and gives this script a client
namespace. Here, as an unprivileged user made for the run (sway refuses
root): a private session bus (dbus-daemon), sway as a headless Wayland
compositor without a GPU (WLR_BACKENDS=headless, WLR_RENDERER=pixman), waybar
with its tray module as the StatusNotifier watcher and host, and the real
program `zelvaro` in the client namespace with no X display at all:

  1. the program starts before the tray and is a native Wayland client (its
     window is an xdg-shell surface in sway's tree);
  2. waybar starts: within 2 s the icon is registered with the watcher
     (RegisteredStatusNotifierItems read over D-Bus) and shown in the bar,
     red (screenshot with grim, colours counted at the icon);
  3. the menu exported over D-Bus (com.canonical.dbusmenu) holds
     "Подключится", a separator, "Восстановить", "Выход";
  4. the window closed by the compositor hides in the tray (MinimizeOnClose);
     one click on the icon (Activate) leaves it hidden, two within the
     double-click time bring it back;
  5. "Подключится" clicked through that menu: the session is established at
     the server, the icon turns green, the item reads "Отключиться";
  6. waybar is killed and started again: within 2 s of the new tray a new
     icon (a new item on the bus, not the old one registered again) is
     registered and shown; the next keep-alive turns it green; its menu holds
     the items;
  7. closed to the tray again, "Восстановить" brings the window back; "Выход"
     ends the program with status 0, the session is closed at the server and
     the icon is gone from the watcher.

usage: wayland_tray_e2e.py <zelvaro> <zv-saved-password>
Exit status 0 passed, 1 failed, 77 skipped (with the reason).
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

# The control-socket client and the failure type are the e2e tests' own.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import zv_e2e  # noqa: E402
from zv_e2e import Failure, check  # noqa: E402

SKIP = 77
LOGIN = "abonent"
PASSWORD = "Wayland-7"
WATCHER = "org.kde.StatusNotifierWatcher"
SCREEN = (1280, 800)
BAR_HEIGHT = 30
# The tray sits at the right end of the bar; the icon is 21 pixels there.
TRAY_BOX = (SCREEN[0] - 240, 0, SCREEN[0], BAR_HEIGHT)
ICON_PIXELS = 21 * 21
BACK_WITHIN = 2.0  # seconds from a tray being there to the icon shown in it
T0 = time.monotonic()
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>{address}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def log(text):
    print(f"[{time.monotonic() - T0:7.2f}] {text}", flush=True)


def wait_for(predicate, timeout, what, interval=0.05):
    """Polls until predicate() gives a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# ---- the screen ---------------------------------------------------------------


def is_red(p):
    return p[0] > 200 and p[1] < 60 and p[2] < 60


def is_green(p):
    return p[1] > 200 and p[0] < 60 and p[2] < 60


class Shot:
    """A grim screenshot (PPM)."""

    def __init__(self, data):
        fields, pos = [], 0
        while len(fields) < 4:  # magic, width, height, maxval
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        check(fields[0] == b"P6" and fields[3] == b"255", "grim gave no 8-bit PPM")
        self.w, self.h = int(fields[1]), int(fields[2])
        self.px = data[pos + 1:pos + 1 + 3 * self.w * self.h]

    def pixels(self, box):
        x0, y0, x1, y1 = box
        for y in range(max(0, y0), min(self.h, y1)):
            row = 3 * y * self.w
            for x in range(max(0, x0), min(self.w, x1)):
                i = row + 3 * x
                yield x, y, self.px[i:i + 3]

    def count(self, test, box):
        return sum(1 for _, _, p in self.pixels(box) if test(p))

    def icon_box(self):
        """Bounding box of the indicator's red or green pixels in the tray, or None."""
        xs, ys = [], []
        for x, y, p in self.pixels(TRAY_BOX):
            if is_red(p) or is_green(p):
                xs.append(x)
                ys.append(y)
        if len(xs) < ICON_PIXELS // 3:
            return None
        return min(xs), min(ys), max(xs) + 1, max(ys) + 1


# ---- the desktop of the test user ---------------------------------------------


class Desktop:
    def __init__(self, work, user):
        self.work = work
        self.uid, self.gid = user
        self.runtime = os.path.join(work, "run")
        os.makedirs(self.runtime, mode=0o700)
        os.chown(self.runtime, self.uid, self.gid)
        self.procs = {}
        self.env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": work, "XDG_RUNTIME_DIR": self.runtime,
                    "LANG": "C.UTF-8", "NO_AT_BRIDGE": "1"}
        self.sway_socket = None

    def as_user(self, argv, netns=""):
        return (["ip", "netns", "exec", netns] if netns else []) + \
            ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups", "--"] + argv

    def spawn(self, name, argv, env=None, netns="", cwd=None, pipe=False):
        """Starts argv as the test user; its output goes to <name>.log (standard output to a pipe with pipe)."""
        log_file = open(os.path.join(self.work, name + ".log"), "w")
        p = subprocess.Popen(self.as_user(argv, netns), env=env or self.env, cwd=cwd, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE if pipe else log_file, stderr=log_file)
        self.procs[name] = p
        return p

    def stop(self, name, timeout=5):
        p = self.procs.pop(name, None)
        if p is None or p.poll() is not None:
            return
        p.terminate()
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            p.wait()

    def stop_all(self):
        for name in reversed(list(self.procs)):
            self.stop(name)

    def run(self, argv, env=None):
        r = subprocess.run(self.as_user(argv), env=env or self.env, capture_output=True, timeout=20)
        return r.returncode, r.stdout

    def start(self):
        # A session bus without service activation: nothing starts behind the
        # test's back (an accessibility bus, say) and outlives it.
        conf = os.path.join(self.work, "bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONFIG.format(address=f"unix:path={self.runtime}/bus"))
        bus = self.spawn("dbus-daemon", ["dbus-daemon", f"--config-file={conf}", "--nofork", "--nopidfile",
                                         "--print-address=1"], pipe=True)
        address = bus.stdout.readline().decode().strip()
        check(address.startswith("unix:"), f"dbus-daemon gave no address ({address!r})")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address
        log(f"session bus {address}")

        conf = os.path.join(self.work, "sway.conf")
        with open(conf, "w") as f:
            f.write(f"output HEADLESS-1 resolution {SCREEN[0]}x{SCREEN[1]}\nxwayland disable\n")
        sway_env = dict(self.env, WLR_BACKENDS="headless", WLR_RENDERER="pixman", WLR_LIBINPUT_NO_DEVICES="1")
        self.spawn("sway", ["sway", "-c", conf], env=sway_env)

        def sockets():
            names = os.listdir(self.runtime)
            wl = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.")]
            return wl and ipc and (wl[0], ipc[0])

        wl, ipc = wait_for(sockets, 15, "sway's Wayland and IPC sockets")
        self.env["WAYLAND_DISPLAY"] = wl
        self.sway_socket = os.path.join(self.runtime, ipc)
        log(f"sway runs headless, {wl}")

        with open(os.path.join(self.work, "waybar.json"), "w") as f:
            json.dump({"layer": "top", "position": "top", "height": BAR_HEIGHT, "modules-right": ["tray"],
                       "tray": {"icon-size": 21, "spacing": 4}}, f)
        with open(os.path.join(self.work, "waybar.css"), "w") as f:
            f.write("* { font-family: sans-serif; font-size: 12px; min-height: 0; }\n"
                    "window#waybar { background: #202020; }\n")

    def start_waybar(self):
        self.spawn("waybar", ["waybar", "-c", os.path.join(self.work, "waybar.json"),
                              "-s", os.path.join(self.work, "waybar.css")], env=dict(self.env, GDK_BACKEND="wayland"))

    # -- D-Bus, read with busctl's JSON output
    def busctl(self, *args):
        rc, out = self.run(["busctl", f"--address={self.env['DBUS_SESSION_BUS_ADDRESS']}", "--json=short",
                            "--", *args])
        if rc != 0:
            return None
        return json.loads(out) if out.strip() else {}

    def items(self):
        """The watcher's RegisteredStatusNotifierItems; None while there is no watcher."""
        r = self.busctl("get-property", WATCHER, "/StatusNotifierWatcher", WATCHER, "RegisteredStatusNotifierItems")
        return None if r is None else r["data"]

    def tray_up(self):
        r = self.busctl("get-property", WATCHER, "/StatusNotifierWatcher", WATCHER, "IsStatusNotifierHostRegistered")
        return r is not None and r["data"] is True

    def watcher_gone(self):
        return self.busctl("call", "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                           "GetNameOwner", "s", WATCHER) is None

    def menu(self, item):
        """(bus name, menu path, [(id, type, label)]) of a registered item."""
        service, _, path = item.partition("/")
        menu = self.busctl("get-property", service, "/" + path, "org.kde.StatusNotifierItem", "Menu")
        check(menu is not None, f"the item {item} exports no menu")
        layout = self.busctl("call", service, menu["data"], "com.canonical.dbusmenu", "GetLayout",
                             "iias", "0", "-1", "0")
        check(layout is not None, f"GetLayout of {item} failed")
        _, (_, _, children) = layout["data"]
        entries = []
        for child in children:
            cid, props, _ = child["data"]
            entries.append((cid, props.get("type", {}).get("data", "standard"), props.get("label", {}).get("data")))
        return service, menu["data"], entries

    def click(self, item, label):
        service, path, entries = self.menu(item)
        ids = [cid for cid, _, text in entries if text == label]
        check(len(ids) == 1, f"no single menu item {label!r} in {entries}")
        r = self.busctl("call", service, path, "com.canonical.dbusmenu", "Event", "isvu", str(ids[0]), "clicked",
                        "s", "", "0")
        check(r is not None, f"the click on {label!r} was not delivered")

    def activate(self, item):
        """A left click on the icon as a StatusNotifier host passes it on."""
        service, _, path = item.partition("/")
        r = self.busctl("call", service, "/" + path, "org.kde.StatusNotifierItem", "Activate", "ii", "0", "0")
        check(r is not None, f"Activate on {item} failed")

    # -- the screen
    def shot(self):
        rc, out = self.run(["grim", "-t", "ppm", "-"])
        check(rc == 0, "grim failed")
        return Shot(out)

    def windows(self):
        """(app_id, shell) of every window in sway's tree."""
        rc, out = self.run(["swaymsg", "-s", self.sway_socket, "-t", "get_tree", "-r"])
        check(rc == 0, "swaymsg failed")
        found = []

        def walk(node):
            if node.get("app_id") is not None or node.get("shell") is not None:
                found.append((node.get("app_id"), node.get("shell")))
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)

        walk(json.loads(out))
        return found


# ---- the run --------------------------------------------------------------------


class Server(zv_e2e.Server):
    def __init__(self):
        super().__init__()
        self.address = f"{os.environ['ZV_CLIENT_ADDR']}:{os.environ['ZV_PORT']}"

    def session(self):
        return super().session(self.address)


def window_shown(desk):
    return ("zelvaro", "xdg_shell") in desk.windows()


def close_to_tray(desk):
    """The compositor's close request to the window, which hides it in the tray."""
    rc, _ = desk.run(["swaymsg", "-s", desk.sway_socket, '[app_id="zelvaro"]', "kill"])
    check(rc == 0, "swaymsg could not ask the window to close")
    wait_for(lambda: not window_shown(desk), 5, "the window to hide in the tray")
    check(desk.procs["zelvaro"].poll() is None, "closing the window ended the program")


def expect_menu(desk, item, first):
    _, _, entries = desk.menu(item)
    shape = [(kind, label) for _, kind, label in entries]
    check(shape == [("standard", first), ("separator", None), ("standard", "Восстановить"), ("standard", "Выход")],
          f"the icon's menu holds {shape}")


def icon_shown(desk, item, old_item=None):
    """The registered item and the icon's box once the icon is registered and in the bar."""
    items = desk.items() or []
    fresh = [i for i in items if i != old_item] if old_item else items
    if len(fresh) != 1 or (item is not None and fresh[0] != item):
        return None
    box = desk.shot().icon_box()
    return box and (fresh[0], box)


def colour_at(desk, box):
    shot = desk.shot()
    area = float((box[2] - box[0]) * (box[3] - box[1]))
    return shot.count(is_green, box) / area, shot.count(is_red, box) / area


def run(program, encoder, work, desk, server):
    appdir = os.path.join(work, "app")
    os.makedirs(appdir, mode=0o700)
    shutil.copy2(program, os.path.join(appdir, "zelvaro"))
    saved = subprocess.run([encoder], input=PASSWORD + "\n", capture_output=True, text=True, check=True).stdout.strip()
    with open(os.path.join(appdir, "zelvaro.ini"), "w", encoding="utf-8") as f:
        f.write("; written by the Wayland tray test\n[main]\n"
                f"ServerIP={os.environ['ZV_SERVER_ADDR']}\nServerPort={os.environ['ZV_PORT']}\n"
                f"login={LOGIN}\nPassword={saved}\nsavepassword=1\nautoconn=0\nMinimizeOnClose=1\n")
    for root, dirs, files in os.walk(work):
        for name in dirs + files:
            os.chown(os.path.join(root, name), desk.uid, desk.gid)
    os.chown(work, desk.uid, desk.gid)

    desk.start()

    # 1. The program before any tray, as a Wayland client: no X display exists.
    env = dict(desk.env, XDG_CONFIG_HOME=os.path.join(appdir, "config"))
    prog = desk.spawn("zelvaro", ["./zelvaro"], env=env, netns=os.environ.get("ZV_NS_CLIENT", ""), cwd=appdir)

    def alive():
        check(prog.poll() is None, f"zelvaro ended early with status {prog.returncode}")

    wait_for(lambda: ("zelvaro", "xdg_shell") in desk.windows(), 15, "the program's window as an xdg-shell surface")
    alive()
    log(f"zelvaro (pid {prog.pid}) is a native Wayland client: {desk.windows()}")

    # 2. The tray starts; the icon comes into it.
    desk.start_waybar()
    wait_for(desk.tray_up, 15, "waybar's watcher with its host")
    up = time.monotonic()
    item, box = wait_for(lambda: icon_shown(desk, None), 10, "the icon registered and shown in the bar")
    took = time.monotonic() - up
    log(f"icon {item} shown {took * 1000:.0f} ms after the tray came up, at {box}")
    check(took <= BACK_WITHIN, f"the icon took {took:.2f} s to come into a tray started after the program")
    green, red = colour_at(desk, box)
    check(red > 0.5 and green < 0.05, f"the icon should be red at start (red {red:.2f}, green {green:.2f})")

    # 3. The menu as exported.
    expect_menu(desk, item, "Подключится")
    log("menu: Подключится, separator, Восстановить, Выход")

    # 4. The window closed to the tray; clicks on the icon as the tray tells them.
    close_to_tray(desk)
    desk.activate(item)
    time.sleep(0.8)  # longer than a double-click
    check(not window_shown(desk), "one click on the icon brought the window back")
    desk.activate(item)
    desk.activate(item)
    wait_for(lambda: window_shown(desk), 5, "a double-click on the icon to bring the window back")
    log("closed to the tray; one click leaves it there, a double-click brings it back")

    # 5. Connect through the menu.
    desk.click(item, "Подключится")
    wait_for(lambda: (s := server.session()) and s["phase"] == "established" and s["acks"] >= 1, 15,
             "the session to be established at the server")
    wait_for(lambda: colour_at(desk, box)[0] > 0.5, 5, "the icon to turn green")
    expect_menu(desk, item, "Отключиться")
    log("connected: the icon is green, the menu reads Отключиться")

    # 6. The tray is killed and started again.
    desk.stop("waybar")
    wait_for(desk.watcher_gone, 5, "the watcher to go with waybar")
    alive()
    desk.start_waybar()
    wait_for(desk.tray_up, 15, "the new waybar's watcher with its host")
    up = time.monotonic()
    new_item, box = wait_for(lambda: icon_shown(desk, None, old_item=item), 10,
                             "a new icon registered and shown in the restarted bar")
    took = time.monotonic() - up
    log(f"icon back as {new_item} (was {item}) {took * 1000:.0f} ms after the tray came up again")
    check(took <= BACK_WITHIN, f"the icon was back {took:.2f} s after the tray restarted, not within {BACK_WITHIN} s")
    wait_for(lambda: desk.items() == [new_item], 2, "the old icon to leave the tray (one icon only)")
    wait_for(lambda: colour_at(desk, box)[0] > 0.5, 5, "the next keep-alive to turn the new icon green")
    expect_menu(desk, new_item, "Отключиться")
    log("the new icon turned green; its menu holds the items")

    # 7. "Восстановить" and "Выход" through the menu; "Выход" ends the program
    # although closing the window only hides it.
    close_to_tray(desk)
    desk.click(new_item, "Восстановить")
    wait_for(lambda: window_shown(desk), 5, "Восстановить to bring the window back")
    desk.click(new_item, "Выход")
    try:
        code = prog.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after Выход")
    check(code == 0, f"the program ended with status {code}")
    wait_for(lambda: server.session() is None, 5, "the session to be closed at the server")
    wait_for(lambda: desk.items() == [], 5, "the icon to leave the tray")
    log("Восстановить brought the window back; Выход: status 0, session closed, icon gone")


def make_user():
    """An unprivileged user and group of their own for this run: (name, uid, gid)."""
    name = f"zvwl{os.getpid() % 100000}{random.randrange(1000):03d}"
    subprocess.run(["useradd", "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent",
                    "--shell", "/usr/sbin/nologin", name], check=True, capture_output=True)
    out = subprocess.run(["id", "-u", name], check=True, capture_output=True, text=True).stdout
    gid = subprocess.run(["id", "-g", name], check=True, capture_output=True, text=True).stdout
    return name, int(out), int(gid)


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    program, encoder = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2])
    missing = [t for t in ("sway", "waybar", "grim", "swaymsg", "dbus-daemon", "busctl", "setpriv", "useradd",
                           "userdel") if shutil.which(t) is None]
    if missing:
        print(f"SKIPPED: Wayland test tools missing: {' '.join(missing)} (bash scripts/setup.sh installs them)")
        return SKIP
    if os.geteuid() != 0 or os.environ.get("ZV_NETNS_USERNS"):
        print("SKIPPED: the test makes a user of its own (sway refuses root) and needs real root")
        return SKIP
    for name in ("ZV_CONTROL", "ZV_SERVER_ADDR", "ZV_CLIENT_ADDR", "ZV_PORT"):
        if name not in os.environ:
            print(f"{name} is not set: run this under tests/harness/netns.sh", file=sys.stderr)
            return 2

    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    work = tempfile.mkdtemp(prefix="zv-wayland.")
    user = None
    desk = None
    try:
        try:
            user = make_user()
        except subprocess.CalledProcessError as e:
            print(f"SKIPPED: cannot make a test user: {e.stderr.decode(errors='replace').strip()}")
            return SKIP
        log(f"test user {user[0]} (uid {user[1]})")
        desk = Desktop(work, user[1:])
        run(program, encoder, work, desk, Server())
        print("PASS")
        return 0
    except Failure as e:
        print(f"FAIL: {e}")
        for name in ("zelvaro", "waybar", "sway"):
            p = os.path.join(work, name + ".log")
            if os.path.exists(p) and os.path.getsize(p) > 0:
                print(f"---- {name}.log ----\n{open(p, errors='replace').read()[-3000:]}")
        return 1
    finally:
        if desk is not None:
            desk.stop_all()
        if user is not None:
            r = subprocess.run(["userdel", user[0]], capture_output=True, text=True)
            if r.returncode != 0:
                print(f"userdel {user[0]} failed: {r.stderr.strip()}")
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
