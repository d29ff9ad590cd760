#!/usr/bin/env python3
"""The user's whole path on a real desktop.

Runs under tests/harness/netns.sh, which starts zelvaro-access-server
(userpath.conf) in a server namespace and gives this script a client
namespace. Here: Xvfb on a display of its own, openbox as the window manager,
trayer as a real notification area, and the real program `zelvaro` in the
client namespace, driven with xdotool and wmctrl as a user would:

  1. the window and the red icon in the notification area; the empty history;
  2. a wrong password: its popup, kept in the message directory;
  3. login and password typed, Enter: "Подключен" (green) and the green icon,
     the session established at the server, the figures changing;
  4. a server message with a 6-second delay: the popup, its counting close
     button that cannot be pressed before the time is up, the stored file;
  5. "Сообщения": both messages listed;
  6. "Настройки": "up/down" chosen, OK, the settings store holds updown 2;
  7. the title bar's close button: the disconnect handshake reaches the
     server, the program ends with status 0, the settings store is written
     (login, saved password, updown) and the icon leaves the notification area.

Every observation is polled with a deadline. Screenshots of every window go
to the directory given as the second argument; they are for review.

usage: userpath_test.py <zelvaro> <zv-saved-password> <screenshot dir>
Exit status 0 passed, 1 failed, 77 skipped (with the reason).
"""

import os
import re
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
PASSWORD = "Tajna-42"
WRONG_PASSWORD = "not-the-password"
CAPTION = "Доступ в интернет"
MESSAGE = "Плановые работы сегодня в 23:00. Связь может прерываться до 10 минут."
MESSAGE_DELAY = 6
WRONG_POPUP_TEXT = "Сервер сообщает об ошибке:\nНеверный логин или пароль"

# Places in the main window that the design fixes (window coordinates): the
# left column holds the login and password fields and the buttons.
LOGIN_FIELD = (58, 30)
PASSWORD_FIELD = (58, 70)
HISTORY_BUTTON = (58, 146)
SETTINGS_BUTTON = (58, 170)
# The history window's "Закрыть" (at 184, 4, 75 x 21).
HISTORY_CLOSE = (221, 14)


def log(text):
    print(f"[{time.monotonic() - T0:7.2f}] {text}", flush=True)


T0 = time.monotonic()


def wait_for(predicate, timeout, what, interval=0.1):
    """Polls until predicate() gives a true value; returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Failure(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


# ---- images -----------------------------------------------------------------


class Image:
    """An RGB image read through ImageMagick's PPM output."""

    def __init__(self, path):
        data = subprocess.run(["convert", path, "-depth", "8", "ppm:-"], check=True,
                              capture_output=True).stdout
        fields = []
        pos = 0
        while len(fields) < 4:  # magic, width, height, maxval
            while data[pos:pos + 1].isspace():
                pos += 1
            if data[pos:pos + 1] == b"#":
                pos = data.index(b"\n", pos) + 1
                continue
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        check(fields[0] == b"P6" and fields[3] == b"255", f"unexpected image format from {path}")
        self.w, self.h = int(fields[1]), int(fields[2])
        self.px = data[pos + 1:pos + 1 + 3 * self.w * self.h]
        self.path = path

    def pixel(self, x, y):
        i = 3 * (y * self.w + x)
        return self.px[i], self.px[i + 1], self.px[i + 2]

    def region(self, box):
        x0, y0, x1, y1 = box
        return max(0, x0), max(0, y0), min(self.w, x1), min(self.h, y1)

    def count(self, test, box=None):
        x0, y0, x1, y1 = self.region(box or (0, 0, self.w, self.h))
        n = 0
        for y in range(y0, y1):
            for x in range(x0, x1):
                if test(*self.pixel(x, y)):
                    n += 1
        return n

    def crop_bytes(self, box):
        x0, y0, x1, y1 = self.region(box)
        return b"".join(self.px[3 * (y * self.w + x0):3 * (y * self.w + x1)] for y in range(y0, y1))

    def text_lines(self, box):
        """Bands of rows holding dark (text) pixels, separated by rows without any."""
        x0, y0, x1, y1 = self.region(box)
        bands, inside = 0, False
        for y in range(y0, y1):
            dark = any(sum(self.pixel(x, y)) < 240 for x in range(x0, x1))
            if dark and not inside:
                bands += 1
            inside = dark
        return bands


def checked_radios(img):
    """Centres of checked radio buttons: a round dark dot (a 3 x 3 core, 5 across)
    inside a white disc: white 5 pixels away straight, not dark 4 + 4 pixels away
    diagonally (which text, check marks, arrows and the close-button picture are not)."""
    luma = [(img.px[i] * 299 + img.px[i + 1] * 587 + img.px[i + 2] * 114) // 1000
            for i in range(0, len(img.px), 3)]
    w = img.w
    straight = [(5, 0), (-5, 0), (0, 5), (0, -5)]
    diagonal = [(4, 4), (-4, 4), (4, -4), (-4, -4)]
    hits = []
    for y in range(6, img.h - 6):
        for x in range(6, w - 6):
            if luma[y * w + x] >= 120:
                continue
            if any(luma[(y + dy) * w + x + dx] >= 120 for dy in (-1, 0, 1) for dx in (-1, 0, 1)):
                continue
            if any(luma[(y + dy) * w + x + dx] >= 120 for dx, dy in ((2, 0), (-2, 0), (0, 2), (0, -2))):
                continue  # round, at least 5 across: not an arrow head
            if all(luma[(y + dy) * w + x + dx] >= 225 for dx, dy in straight) and \
               all(luma[(y + dy) * w + x + dx] >= 150 for dx, dy in diagonal):
                hits.append((x, y))
    centres = []
    for x, y in hits:
        for c in centres:
            if abs(c[0] - x) <= 3 and abs(c[1] - y) <= 3:
                c[2].append((x, y))
                break
        else:
            centres.append([x, y, [(x, y)]])
    return [(sum(p[0] for p in c[2]) / len(c[2]), sum(p[1] for p in c[2]) / len(c[2])) for c in centres]


def radio_below(img, centre, steps):
    """The centre of the radio button `steps` rows below the one at `centre`:
    walking down its column, every radio button's inside is a white run."""
    x, y = round(centre[0]), round(centre[1])
    runs, start = [], None
    for yy in range(y, img.h):
        white = min(img.pixel(x, yy)) >= 250
        if white and start is None:
            start = yy
        elif not white and start is not None:
            runs.append((start, yy - 1))
            start = None
    insides = [r for r in runs[1:] if r[1] - r[0] >= 4]  # runs[0]: below the dot of this one
    check(len(insides) >= steps, f"no radio button {steps} rows below {centre} in {img.path}")
    top, bottom = insides[steps - 1]
    return x, (top + bottom) // 2


def is_green(r, g, b):
    return g >= 200 and r <= 80 and b <= 80


def is_red(r, g, b):
    return r >= 200 and g <= 80 and b <= 80


# ---- the desktop ------------------------------------------------------------


class Desktop:
    def __init__(self, work, shots):
        self.work = work
        self.shots = shots
        self.procs = []
        self.env = dict(os.environ)
        self.shot_names = {}

    def start(self):
        rfd, wfd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                pass_fds=(wfd,), stdout=open(os.path.join(self.work, "xvfb.log"), "w"),
                                stderr=subprocess.STDOUT)
        self.procs.append(xvfb)
        os.close(wfd)
        number = b""
        deadline = time.monotonic() + 15
        os.set_blocking(rfd, False)
        while not number.endswith(b"\n"):
            check(time.monotonic() < deadline and xvfb.poll() is None, "Xvfb did not start")
            try:
                chunk = os.read(rfd, 16)
                if chunk == b"":
                    break
                number += chunk
            except BlockingIOError:
                time.sleep(0.05)
        os.close(rfd)
        check(number.strip().isdigit(), "Xvfb reported no display number")
        self.env["DISPLAY"] = ":" + number.strip().decode()
        self.env.pop("WAYLAND_DISPLAY", None)
        log(f"Xvfb on {self.env['DISPLAY']}")

        self.spawn(["openbox"], "openbox.log")
        wait_for(lambda: "window id #" in self.out(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check_rc=False),
                 15, "openbox to manage the screen")
        self.spawn(["trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "120",
                    "--height", "24", "--SetDockType", "true", "--transparent", "false"], "trayer.log")
        self.panel = wait_for(lambda: self.search(["--classname", "^panel$"]), 15, "trayer's panel")[0]
        log("openbox and trayer are up")

    def spawn(self, argv, logname, **kw):
        p = subprocess.Popen(argv, env=kw.pop("env", self.env), stdout=open(os.path.join(self.work, logname), "w"),
                             stderr=subprocess.STDOUT, **kw)
        self.procs.append(p)
        return p

    def out(self, argv, check_rc=True):
        r = subprocess.run(argv, env=self.env, capture_output=True, text=True)
        if check_rc and r.returncode != 0:
            raise Failure(f"{' '.join(argv)} failed ({r.returncode}): {r.stderr.strip()}")
        return r.stdout

    def search(self, args):
        r = subprocess.run(["xdotool", "search"] + args, env=self.env, capture_output=True, text=True)
        return [int(w) for w in r.stdout.split()]

    def window(self, title):
        """Visible windows at least 100 pixels wide whose title is exactly `title`
        (the titles used here hold no pattern characters)."""
        found = []
        for wid in self.search(["--onlyvisible", "--name", "^" + title + "$"]):
            try:
                if self.geometry(wid)[2] >= 100:
                    found.append(wid)
            except Failure:
                pass  # gone meanwhile
        return found

    def wait_window(self, title, timeout=10):
        return wait_for(lambda: self.window(title), timeout, f'the window "{title}"')[0]

    def wait_gone(self, wid, timeout, what):
        wait_for(lambda: wid not in self.search(["--onlyvisible", "--name", "."]), timeout, what)

    def geometry(self, wid):
        out = self.out(["xdotool", "getwindowgeometry", "--shell", str(wid)])
        g = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def click(self, wid, pos):
        self.out(["xdotool", "mousemove", "--window", str(wid), str(pos[0]), str(pos[1]), "click", "1"])

    def activate(self, wid):
        self.out(["xdotool", "windowactivate", "--sync", str(wid)], check_rc=False)

    def type(self, text):
        self.out(["xdotool", "type", "--delay", "40", text])

    def key(self, *keys):
        self.out(["xdotool", "key", "--delay", "40"] + list(keys))

    def shot(self, name, wid=None):
        """Screenshot of one window (client area) or of the whole screen. Files are
        numbered in the order of their first use; a name polled again is overwritten."""
        if name not in self.shot_names:
            self.shot_names[name] = len(self.shot_names) + 1
        path = os.path.join(self.shots, f"{self.shot_names[name]:02d}-{name}.png")
        self.out(["import", "-window", str(wid) if wid is not None else "root", path])
        return Image(path)

    def tray_icon(self):
        """(x, y, w, h) on the screen of the program's icon docked in trayer, or None."""
        tree = self.out(["xwininfo", "-tree", "-id", str(self.panel)], check_rc=False)
        for line in tree.splitlines():
            m = re.search(r'\("zelvaro" "zelvaro"\)\s+(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)', line)
            if m:
                w, h, x, y = (int(v) for v in m.groups())
                if w > 1 and h > 1:
                    return x, y, w, h
        return None

    def tray_colour(self, name):
        """A screenshot of the screen and the share of green and red pixels of the docked icon."""
        icon = self.tray_icon()
        if icon is None:
            return None
        img = self.shot(name)
        x, y, w, h = icon
        box = (x, y, x + w, y + h)
        area = float(w * h)
        return img.count(is_green, box) / area, img.count(is_red, box) / area

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
        for p in reversed(self.procs):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


# ---- the access server ------------------------------------------------------


class Server(zv_e2e.Server):
    """The access server, as seen from the one client address of this test."""

    def __init__(self):
        super().__init__()
        self.address = f"{os.environ['ZV_CLIENT_ADDR']}:{os.environ['ZV_PORT']}"

    def session(self):
        return super().session(self.address)

    def counts(self):
        return self.client(self.address)["counts"]


# ---- the settings store -----------------------------------------------------


def read_store(path):
    """Values of the settings store file (registry export text) as a dict, or None."""
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return None
    values = {}
    for line in text.splitlines():
        m = re.match(r'^"((?:[^"\\]|\\.)*)"=(.*)$', line)
        if not m:
            continue
        name, raw = m.group(1), m.group(2)
        if raw.startswith('"'):
            values[name] = raw[1:-1].replace('\\"', '"').replace("\\\\", "\\")
        elif raw.startswith("dword:"):
            values[name] = int(raw[6:], 16)
        else:
            values[name] = raw
    return values


def decode_saved_password(stored):
    """The password from its stored form (fixed key 0x5A): two characters per byte,
    0x32 + low half, then 0x32 + the high half taken with the sign."""
    out = bytearray()
    for i in range(0, len(stored) - 1, 2):
        lo = ord(stored[i]) - 0x32
        hi = ord(stored[i + 1]) - 0x32
        b = ((lo + 16 * hi) & 0xFF) ^ 0x5A
        if b == 0:
            break
        out.append(b)
    return out.decode("cp1251")


def stored_messages(appdir):
    d = os.path.join(appdir, "messages")
    if not os.path.isdir(d):
        return []
    texts = []
    for name in sorted(os.listdir(d)):
        with open(os.path.join(d, name), "rb") as f:
            texts.append(f.read().decode("cp1251", errors="replace"))
    return texts


# ---- the run ----------------------------------------------------------------


def run(program, encoder, work, desk, server):
    appdir = os.path.join(work, "app")
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "run")
    for d in (appdir, home, runtime):
        os.makedirs(d, mode=0o700)
    shutil.copy2(program, os.path.join(appdir, "zelvaro"))
    with open(os.path.join(appdir, "zelvaro.ini"), "w", encoding="utf-8") as f:
        f.write("; written by the user-path test\n[main]\n"
                f"ServerIP={os.environ['ZV_SERVER_ADDR']}\nServerPort={os.environ['ZV_PORT']}\n"
                "autoconn=0\nsavepassword=1\n")
    store = os.path.join(home, ".config", "Halvinor", "zelvaro.reg")

    env = dict(desk.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"), XDG_RUNTIME_DIR=runtime,
               LANG="C.UTF-8")
    env.pop("LC_ALL", None)
    ns = os.environ.get("ZV_NS_CLIENT", "")
    argv = (["ip", "netns", "exec", ns] if ns else []) + ["./zelvaro"]
    prog = desk.spawn(argv, "zelvaro.log", env=env, cwd=appdir)
    log(f"zelvaro started (pid {prog.pid}) in {appdir}")

    def alive():
        check(prog.poll() is None, f"zelvaro ended early with status {prog.returncode}; "
                                   f"its output: {open(os.path.join(work, 'zelvaro.log')).read()}")

    # 1. The window, the red icon, the settings file copied into the store.
    main = desk.wait_window(CAPTION, 20)
    alive()
    desk.activate(main)
    img = desk.shot("main-start", main)
    check(img.count(is_red) > 300 and img.count(is_green) < 50,
          f"the status should be red at start ({img.path})")
    colours = wait_for(lambda: desk.tray_colour("tray-red"), 10, "the icon to dock in the notification area")
    check(colours[1] > 0.3 and colours[0] < 0.05, f"the docked icon should be red at start (green {colours[0]:.2f}, "
                                                  f"red {colours[1]:.2f})")
    values = wait_for(lambda: read_store(store), 5, "the settings store written from the settings file")
    check(values.get("ServerIP") == os.environ["ZV_SERVER_ADDR"], f"store ServerIP {values.get('ServerIP')!r}")
    log("window shown, icon red and docked, settings file copied into the store")

    desk.click(main, HISTORY_BUTTON)
    hist = desk.wait_window("Сообщения")
    himg = desk.shot("history-empty", hist)
    empty_lines = himg.text_lines((0, 31, himg.w, himg.h))
    check(empty_lines == 0, f"the history of a fresh start should be empty ({himg.path}: {empty_lines} text lines)")
    desk.click(hist, HISTORY_CLOSE)
    desk.wait_gone(hist, 5, "the history window to close with its button")

    # 2. A wrong password.
    desk.activate(main)
    desk.click(main, LOGIN_FIELD)
    desk.type(LOGIN)
    desk.click(main, PASSWORD_FIELD)
    desk.type(WRONG_PASSWORD)
    desk.key("Return")
    popup = desk.wait_window("Сообщение", 15)
    desk.shot("popup-wrong-password", popup)
    desk.shot("screen-wrong-password")
    check(wait_for(lambda: WRONG_POPUP_TEXT in stored_messages(appdir), 5, "the refusal in the message directory"),
          "refusal stored")
    check(server.counts().get("UNDECIPHERABLE", 0) >= 1, "the server should have seen the wrongly enciphered CONN_SYN")
    check(server.session() is None, "no session may exist after a wrong password")
    _, _, pw, ph = desk.geometry(popup)
    desk.click(popup, (216, ph - 21))  # "Закрыть", enabled at once for a refusal
    desk.wait_gone(popup, 5, "the refusal popup to close with its button")
    img = desk.shot("main-refused", main)
    check(img.count(is_red) > 300 and img.count(is_green) < 50, f"the status should stay red ({img.path})")
    log("wrong password: popup shown and stored, no session")

    # 3. The right password: connected.
    desk.activate(main)
    desk.click(main, PASSWORD_FIELD)
    desk.key("ctrl+a", "BackSpace")
    desk.type(PASSWORD)
    desk.key("Return")
    session = wait_for(lambda: (s := server.session()) and s["phase"] == "established" and s["acks"] >= 1 and s,
                       15, "the session to be established at the server")
    check(session["login"] == LOGIN, f"session login {session['login']!r}")
    img = wait_for(lambda: (i := desk.shot("main-connected", main)).count(is_green) > 300 and i.count(is_red) < 50
                   and i, 10, "the green status in the window")
    colours = wait_for(lambda: (c := desk.tray_colour("tray-green")) and c[0] > 0.3 and c, 10,
                       "the green icon in the notification area")
    log(f"connected: status and icon green (icon green share {colours[0]:.2f})")

    # Figures move: the statistics grid changes while keep-alives arrive.
    grid = (125, 20, img.w - 20, img.h - 100)
    before = img.crop_bytes(grid)
    acks = session["acks"]
    wait_for(lambda: (s := server.session()) and s["acks"] >= acks + 2, 10, "two more keep-alives acknowledged")
    wait_for(lambda: desk.shot("main-figures", main).crop_bytes(grid) != before, 5, "the figures to change")
    log("figures change with the keep-alives")

    # 4. A server message with a delay: popup, counting close button.
    server.ctl(f"info7 {LOGIN} 1 {MESSAGE_DELAY} now {MESSAGE}")
    sent = time.monotonic()
    popup = desk.wait_window("Сообщение", 10)
    appeared = time.monotonic()
    first = desk.shot("popup-message", popup)
    _, _, pw, ph = desk.geometry(popup)
    close_button = (216, ph - 21)
    strip = (0, ph - 41, pw, ph)
    desk.click(popup, close_button)  # locked: nothing happens
    counted = wait_for(lambda: (i := desk.shot("popup-message-countdown", popup)).crop_bytes(strip)
                       != first.crop_bytes(strip) and i, 3, "the close button's caption to count down")
    check(popup in desk.window("Сообщение"), "the popup closed while its close button should be locked")
    check(wait_for(lambda: MESSAGE in stored_messages(appdir), 5, "the message in the message directory"), "stored")
    log(f"popup {appeared - sent:.2f} s after sending; its button counts down ({os.path.basename(counted.path)})")

    def try_close():
        if popup not in desk.window("Сообщение"):
            return True
        desk.click(popup, close_button)
        time.sleep(0.3)
        return popup not in desk.window("Сообщение")

    wait_for(try_close, MESSAGE_DELAY + 6, "the popup to close once its delay is over", interval=0.5)
    closed_after = time.monotonic() - appeared
    check(closed_after >= MESSAGE_DELAY - 1.5,
          f"the popup closed {closed_after:.1f} s after it appeared, before its {MESSAGE_DELAY} s delay")
    log(f"popup closed {closed_after:.1f} s after it appeared (delay {MESSAGE_DELAY} s)")

    # 5. The history lists both messages (the refusal has two lines).
    desk.activate(main)
    desk.click(main, HISTORY_BUTTON)
    hist = desk.wait_window("Сообщения")
    himg = desk.shot("history", hist)
    lines = himg.text_lines((0, 31, himg.w, himg.h))
    check(lines >= 3, f"the history should list the refusal (2 lines) and the message ({himg.path}: {lines} text lines)")
    desk.click(hist, HISTORY_CLOSE)
    desk.wait_gone(hist, 5, "the history window to close")
    log(f"history lists {lines} text lines")

    # 6. Settings: "up/down".
    desk.activate(main)
    desk.click(main, SETTINGS_BUTTON)
    opts = desk.wait_window("Настройки")
    img = desk.shot("settings", opts)
    # Found on the screen as a user finds it: the right-hand statistics group
    # has "upload+download" checked at first; "up/down" is two rows below.
    dots = sorted(checked_radios(img))
    check(len(dots) == 2, f"expected the two checked radio buttons of the statistics groups, found {dots} ({img.path})")
    updown = radio_below(img, dots[1], 2)
    desk.click(opts, updown)
    img = wait_for(lambda: (i := desk.shot("settings-updown", opts)) and
                   any(abs(x - updown[0]) <= 3 and abs(y - updown[1]) <= 3 for x, y in checked_radios(i)) and i,
                   3, f'"up/down" at {updown} to be checked')
    desk.key("Return")  # OK is the default button
    desk.wait_gone(opts, 5, "the settings dialog to close with OK")
    wait_for(lambda: (read_store(store) or {}).get("updown") == 2, 5, 'the store to hold updown 2 after "up/down" and OK')
    desk.shot("main-updown", main)
    log("settings: up/down stored")

    # 7. The title bar's close button.
    mtime = os.stat(store).st_mtime_ns
    desk.out(["wmctrl", "-i", "-c", hex(main)])
    try:
        rc = prog.wait(timeout=15)
    except subprocess.TimeoutExpired:
        desk.shot("close-timeout")
        raise Failure("zelvaro did not end within 15 s of the close request")
    check(rc == 0, f"zelvaro ended with status {rc}")
    counts = server.counts()
    check(counts.get("DISCONN_SYN", 0) >= 1 and counts.get("DISCONN_ACK", 0) >= 1,
          f"the close handshake should reach the server: {counts}")
    check(server.session() is None, "the session should be gone at the server")
    values = read_store(store)
    check(os.stat(store).st_mtime_ns >= mtime, "the store was not written at close")
    check(values.get("login") == LOGIN, f"store login {values.get('login')!r}")
    check(decode_saved_password(values.get("Password", "")) == PASSWORD,
          f"store Password {values.get('Password')!r} does not hold the password that connected")
    # The demo writes its settings file with zv-saved-password: it must give what the program stores.
    encoded = subprocess.run([encoder], input=PASSWORD + "\n", capture_output=True, text=True, check=True).stdout.strip()
    check(encoded == values.get("Password"), f"zv-saved-password gives {encoded!r}, the program stored "
                                             f"{values.get('Password')!r}")
    check(values.get("updown") == 2 and values.get("DirName1") == "Интернет",
          f"store updown {values.get('updown')!r}, DirName1 {values.get('DirName1')!r}")
    wait_for(lambda: desk.tray_icon() is None, 5, "the icon to leave the notification area")
    desk.shot("screen-after-close")
    log(f"closed: status 0, handshake {counts}, store written")


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    program, encoder, shots = os.path.realpath(sys.argv[1]), os.path.realpath(sys.argv[2]), sys.argv[3]
    missing = [t for t in ("Xvfb", "openbox", "trayer", "xdotool", "wmctrl", "import", "convert", "xwininfo", "xprop")
               if shutil.which(t) is None]
    if missing:
        print(f"SKIPPED: desktop test tools missing: {' '.join(missing)} (bash scripts/setup.sh installs them)")
        return SKIP
    for name in ("ZV_CONTROL", "ZV_SERVER_ADDR", "ZV_CLIENT_ADDR", "ZV_PORT"):
        if name not in os.environ:
            print(f"{name} is not set: run this under tests/harness/netns.sh", file=sys.stderr)
            return 2
    os.makedirs(shots, exist_ok=True)
    for old in os.listdir(shots):
        if old.endswith(".png"):
            os.unlink(os.path.join(shots, old))

    work = tempfile.mkdtemp(prefix="zv-userpath.")
    desk = Desktop(work, shots)
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    try:
        desk.start()
        run(program, encoder, work, desk, Server())
        print(f"PASS (screenshots in {shots})")
        return 0
    except Failure as e:
        print(f"FAIL: {e}")
        try:
            desk.shot("failure")
        except Exception:
            pass
        for name in ("zelvaro.log", "openbox.log", "trayer.log"):
            p = os.path.join(work, name)
            if os.path.exists(p) and os.path.getsize(p) > 0:
                print(f"---- {name} ----\n{open(p, errors='replace').read()[-3000:]}")
        return 1
    finally:
        desk.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
