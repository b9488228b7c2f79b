"""What the end-to-end drivers under Wine share.

A driver registers its scenarios with @scenario, subclasses Bench for the
program it starts, and calls main(). Bench is one scenario's view of the
shared Wine bench (one Xvfb display, one warm prefix, started by the ctest
fixture through tools/wine/bench.sh): the environment that reaches them,
the scenario's own work folder, the probe, xdotool input, X windows,
screenshots and the processes the scenario started. Every wait polls with a
deadline; a text that differs is printed in hex code points.
"""

import argparse
import ctypes
import os
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

SCENARIOS = {}


def scenario(fn):
    SCENARIOS[fn.__name__] = fn
    return fn


class Failure(Exception):
    pass


def check(cond, message):
    if not cond:
        raise Failure(message)


def hex_cps(text):
    return " ".join("U+%04X" % ord(c) for c in text)


def windows_path(path):
    """The Z: drive of Wine maps the Unix root."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def poll(predicate, timeout, interval=0.05):
    """The first true value of `predicate` before the deadline, else None.
    The predicate is asked at least once."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def wait_until(what, predicate, timeout, interval=0.05):
    value = poll(predicate, timeout, interval)
    if not value:
        raise Failure("timed out waiting for " + what)
    return value


def wait_line(read_lines, pattern, timeout, after=0, source="the program"):
    """The index of the first line from `after` on that matches `pattern`,
    waiting for it; `read_lines` gives every line printed so far."""
    regex = re.compile(pattern)

    def found():
        for i, line in enumerate(read_lines()):
            if i >= after and regex.search(line):
                return (i,)  # a tuple, so that index 0 counts as found
        return None

    hit = poll(found, timeout)
    if not hit:
        raise Failure("no line matching %r; %s printed:\n  %s"
                      % (pattern, source, "\n  ".join(read_lines())))
    return hit[0]


class Bench:
    """One scenario's processes, input and windows on the shared bench."""

    key_delay = 40  # ms between the keys of one xdotool key command

    def __init__(self, args):
        self.args = args
        self.build = Path(args.build).resolve()
        self.data = Path(args.data).resolve()
        self.work = Path(args.work).resolve()
        shutil.rmtree(self.work, ignore_errors=True)
        self.work.mkdir(parents=True)
        self.env = bench_env(args.bench)
        self.procs = []
        self._log_files = []

    # ---- processes ------------------------------------------------------------
    def exe(self, name):
        return str(self.build / name)

    def run(self, cmd, timeout=30, **kw):
        return subprocess.run(cmd, env=self.env, stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout, **kw)

    def spawn(self, argv, log_name=None, stdin=subprocess.DEVNULL, stdout=None, new_session=False):
        """Starts `argv` under Wine; its output goes to `log_name` in the
        work folder (stdout may be a pipe instead), or nowhere."""
        log = subprocess.DEVNULL
        if log_name:
            log = open(self.work / log_name, "wb")
            self._log_files.append(log)
        proc = subprocess.Popen(["wine"] + argv, env=self.env, stdin=stdin,
                                stdout=stdout if stdout else log, stderr=log,
                                start_new_session=new_session)
        self.procs.append(proc)
        return proc

    def probe(self, *args, check=True, timeout=30):
        r = self.run(["wine", self.exe("tavrin-probe.exe")] + list(args), timeout=timeout)
        if check and r.returncode != 0:
            raise Failure("tavrin-probe %s failed (%d)" % (" ".join(args), r.returncode))
        return r.stdout.decode("utf-8", "replace")

    def close(self):
        for proc in self.procs:
            if proc.poll() is None:
                proc.kill()
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        for log in self._log_files:
            log.close()

    # ---- input ------------------------------------------------------------------
    def xdo(self, *args, check=False, timeout=60):
        r = self.run(["xdotool"] + [str(a) for a in args], timeout=timeout)
        if check and r.returncode != 0:
            raise Failure("xdotool %s failed (%d): %s"
                          % (" ".join(str(a) for a in args), r.returncode, r.stderr.decode(errors="replace")))
        return r.stdout.decode().strip()

    def type(self, text, delay=40):
        self.xdo("type", "--delay", delay, text, check=True)

    def key(self, *keys, delay=None):
        self.xdo("key", "--delay", delay if delay else self.key_delay, *keys, check=True)

    def raw_key(self, keysym_name, down):
        """One X key event for the key that carries `keysym_name`, through
        XTest. xdotool presses Alt_L along with Alt_R (it sets the Mod1
        modifier with the first key bound to it), so the right Alt key alone
        is sent this way."""
        x11 = ctypes.CDLL("libX11.so.6")
        xtst = ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.env["DISPLAY"].encode())
        if not display:
            raise Failure("cannot open display " + self.env["DISPLAY"])
        try:
            keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(keysym_name.encode()))
            if not keycode:
                raise Failure("no key carries " + keysym_name)
            xtst.XTestFakeKeyEvent(display, keycode, 1 if down else 0, 0)
            x11.XFlush(display)
        finally:
            x11.XCloseDisplay(display)

    # ---- windows ----------------------------------------------------------------
    def windows_titled(self, title, visible=True):
        """(X window id, geometry or None) of each Wine window with exactly
        this title."""
        search = ["search", "--onlyvisible"] if visible else ["search"]
        return [(wid, self.geometry(wid)) for wid in self.xdo(*search, "--name", "^%s$" % re.escape(title)).split()]

    def window(self, title, timeout=15, visible=True, min_size=2):
        """The X window id of a window with exactly this title, at least
        `min_size` wide and high."""
        def found():
            for wid, geo in self.windows_titled(title, visible):
                if geo and geo[2] >= min_size and geo[3] >= min_size:
                    return wid
            return None

        wid = poll(found, timeout, 0.1)
        if not wid:
            raise Failure("no window titled %r" % title)
        return wid

    def no_window(self, title, timeout=15, min_size=2):
        """Waits until no visible window with this title is `min_size` wide."""
        def gone():
            return not any((geo or (0, 0, 0, 0))[2] >= min_size for _, geo in self.windows_titled(title))

        if not poll(gone, timeout, 0.1):
            raise Failure("window %r is still there" % title)

    def geometry(self, wid):
        out = self.xdo("getwindowgeometry", "--shell", wid)
        vals = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
        try:
            return int(vals["X"]), int(vals["Y"]), int(vals["WIDTH"]), int(vals["HEIGHT"])
        except KeyError:
            return None

    def focus_window(self, wid, title, wait_ms, check=True):
        """Gives the X keyboard focus to `wid` and waits until Wine has made
        the window titled `title` the foreground window."""
        self.xdo("windowfocus", "--sync", wid, check=True)
        self.probe("wait-foreground", title, str(wait_ms), check=check)

    def expect_text(self, what, read_text, expected, timeout=10, settle=0.0, interval=0.05):
        """Waits until `read_text()` equals `expected`; with `settle`, also
        checks that it stays so for that long (nothing arrives late)."""
        deadline = time.monotonic() + timeout
        last = None
        while time.monotonic() < deadline:
            last = read_text()
            if last == expected:
                break
            time.sleep(interval)
        if last == expected and settle:
            time.sleep(settle)
            last = read_text()
        if last != expected:
            self.screenshot("mismatch")
            raise Failure("%s text differs\n  expected: %r\n            %s\n  actual:   %r\n            %s"
                          % (what, expected, hex_cps(expected), last, hex_cps(last or "")))

    # ---- pictures ---------------------------------------------------------------
    def screenshot(self, name, crop=None):
        """The whole screen, or the `crop` rectangle (x, y, w, h) of it, as
        NAME.png in the work folder; returns its path."""
        path = str(self.work / (name + ".png"))
        cmd = ["import", "-window", "root"]
        if crop:
            x, y, w, h = crop
            cmd += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        try:
            self.run(cmd + [path], timeout=20)
        except (OSError, subprocess.SubprocessError):
            pass
        return path

    def pixel(self, png, x, y):
        r = self.run(["convert", png, "-format", "%%[hex:p{%d,%d}]" % (x, y), "info:"])
        return "#" + r.stdout.decode().strip()[:6].lower()


def bench_env(state_dir):
    """The environment of the running bench (its display and prefix, from
    STATE/env) with Wine kept quiet and UTF-8 text."""
    env = dict(os.environ)
    with open(Path(state_dir) / "env") as f:
        for line in f:
            key, _, value = line.strip().partition("=")
            if key:
                env[key] = value
    env.update(WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d",
               LANG="C.UTF-8", LC_ALL="C.UTF-8")
    return env


def main(make_bench, options=(), unlisted=None):
    """The command line of a driver: --list prints the scenario names; else
    one scenario NAME runs on a bench made by `make_bench(args)`. `options`
    are the driver's own --switches; `unlisted` maps names that run but are
    not tests (e.g. documentation screenshots) to their functions."""
    runnable = dict(SCENARIOS, **(unlisted or {}))
    ap = argparse.ArgumentParser()
    ap.add_argument("--list", action="store_true")
    for option in ("--bench", "--build", "--data", "--work") + tuple(options):
        ap.add_argument(option)
    ap.add_argument("name", nargs="?")
    args = ap.parse_args()
    if args.list:
        print("\n".join(SCENARIOS))
        return 0
    if args.name not in runnable:
        ap.error("name one of: " + ", ".join(runnable))
    bench = make_bench(args)
    return run_one(bench, args.name, lambda: runnable[args.name](bench))


def run_one(bench, name, body):
    """Runs one scenario's `body` on `bench` and says PASS or FAIL (with a
    screenshot of the failure); the bench is closed either way. Returns the
    exit status."""
    started = time.monotonic()
    try:
        body()
    except Failure as failure:
        bench.screenshot("failure")
        print("FAIL %s: %s\n(screenshots and logs in %s)" % (name, failure, bench.work))
        return 1
    finally:
        bench.close()
    print("PASS %s (%.1f s)" % (name, time.monotonic() - started))
    return 0


def run_driver(make_bench, options=(), unlisted=None):
    sys.exit(main(make_bench, options, unlisted))
