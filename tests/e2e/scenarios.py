#!/usr/bin/env python3
"""End-to-end scenarios of the keyboard service under Wine.

Each scenario starts the program under test (the keyboard service), opens a
real target window (our own Edit window, or Wine's notepad), types into it
with xdotool as a user would, and reads the window's text back through
tavrin-probe. Texts are compared code point by code point; a mismatch prints
both in hex. Every wait polls with a deadline.

    scenarios.py --list
    scenarios.py --bench STATE --build WINBUILD --data DATA --work DIR [--native NATIVEBUILD] NAME

The bench (one Xvfb display, one warm Wine prefix) is started by the ctest
fixture (tools/wine/bench.sh); each scenario gets its own data folder under
--work and its own target window.
"""

import json
import os
import re
import subprocess
import threading
from pathlib import Path

import wine_bench
from wine_bench import Failure, scenario, wait_line, wait_until, windows_path


class Bench(wine_bench.Bench):
    """The bench with the native build beside it, for tavrin-convert."""

    def __init__(self, args):
        super().__init__(args)
        self.native = Path(args.native) if args.native else None

    def native_convert(self, *args, stdin=None):
        if not self.native:
            raise Failure("--native is needed for this scenario")
        r = subprocess.run([str(self.native / "tavrin-convert")] + list(args), input=stdin,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        if r.returncode != 0:
            raise Failure("tavrin-convert %s: %s" % (" ".join(args), r.stderr.decode()))
        return r.stdout.decode("utf-8")

    def close(self):
        path = self.work / "host.out"
        if path.exists():
            print("---- service output ----")
            print(path.read_text(encoding="utf-8", errors="replace"), end="")
        super().close()


class Target:
    """A window with an Edit control that has the keyboard focus."""

    def __init__(self, bench, title, initial="", notepad=False, password=False):
        self.bench = bench
        self.title = title
        if notepad:
            self.proc = bench.spawn(["notepad.exe"], "notepad.log")
        else:
            args = [bench.exe("tavrin-target.exe"), title, initial] + (["password"] if password else [])
            self.proc = bench.spawn(args, "target.log")
        self.focus()

    def focus(self):
        b = self.bench
        b.probe("wait-window", self.title, "20000")
        b.focus_window(b.window(self.title, timeout=20), self.title, 10000)

    def text(self):
        return self.bench.probe("text", self.title)

    def keys_seen(self):
        return self.bench.probe("keys", self.title)

    def expect(self, expected, timeout=10, settle=0.0):
        """Waits until the text equals `expected`; with `settle`, also checks
        that it stays so for that long (nothing arrives late)."""
        self.bench.expect_text("target", self.text, expected, timeout, settle)


class Service:
    """The program under test: the keyboard service in tavrin-host.exe."""

    def __init__(self, bench, bundle, user):
        self.bench = bench
        self.lines = []
        self.mark = 0  # lines before it were drained: waits look after it
        self.proc = bench.spawn([bench.exe("tavrin-host.exe"), "--bundle", windows_path(bundle),
                                 "--user", windows_path(user)], "host.log",
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.wait_line(r"^\[Interceptor\] Running\. Use tray menu to quit\.$", 30)

    def _read(self):
        log = open(self.bench.work / "host.out", "w", encoding="utf-8")
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\r\n")
            log.write(line + "\n")
            log.flush()
            self.lines.append(line)
        log.close()

    def wait_line(self, pattern, timeout=10):
        """The first line the service printed since the last drain that
        matches `pattern`, waiting for it."""
        at = wait_line(lambda: list(self.lines), pattern, timeout, after=self.mark,
                       source="the service")
        return self.lines[at]

    def matching(self, pattern):
        return [line for line in self.lines if re.search(pattern, line)]

    def command(self, cmd):
        self.drain()
        self.proc.stdin.write((cmd + "\n").encode())
        self.proc.stdin.flush()
        self.wait_line("^ACK " + re.escape(cmd) + "$", 10)

    def drain(self):
        """Lines printed so far no longer answer a wait: the next one must
        come from what happens after this call."""
        self.mark = len(self.lines)

    def quit(self):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b"quit\n")
                self.proc.stdin.flush()
                self.proc.wait(timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                pass


# ---- fixtures ---------------------------------------------------------------

# A small shared map, so each scenario knows its words: one word with one
# entry, one with two.
FIXTURE_MAP = {
    "wada": ["\u0dc0\u0dd0\u0da9"],                       # වැඩ
    "kalaya": ["\u0d9a\u0dcf\u0dbd\u0dba", "\u0d9a\u0dbd\u0dba"],  # කාලය, කලය
}
WADA = FIXTURE_MAP["wada"][0]


def prepare(bench, disabled_apps=None):
    """A bundle folder (the shipped word list and FM table, the fixture map)
    and an empty user folder inside the scenario's own work folder."""
    bundle = bench.work / "bundle"
    user = bench.work / "appdata" / "Orvek Tavrin"
    bundle.mkdir(parents=True)
    user.mkdir(parents=True)
    for name in ("english_words.txt", "fm_abhaya.json", "context_words.tsv"):
        os.symlink(bench.data / name, bundle / name)
    (bundle / "sinhala_map.json").write_text(json.dumps(FIXTURE_MAP, ensure_ascii=False), encoding="utf-8")
    if disabled_apps is not None:
        (user / "disabled_apps.json").write_text(json.dumps(disabled_apps), encoding="utf-8")
    return bundle, user


def start(bench, disabled_apps=None):
    bundle, user = prepare(bench, disabled_apps)
    return Service(bench, bundle, user)


# ---- scenarios --------------------------------------------------------------

@scenario
def hybrid_words(bench):
    """A map word converts, an English word and a word in capitals stay."""
    service = start(bench)
    target = Target(bench, "Hybrid Words")
    bench.type("wada ")
    target.expect(WADA + " ")
    bench.type("hello NASA ")
    target.expect(WADA + " hello NASA ", settle=0.3)
    service.wait_line("^WORD wada " + WADA + " 1$")
    service.wait_line("^WORD hello hello 0$")
    if service.matching("^WORD NASA"):
        raise Failure("a word in capitals reached the new-word callback")


@scenario
def hybrid_prefixes(bench):
    """A backslash keeps the letters, a slash forces the transliteration and
    the full stop that ended the word is typed after it."""
    service = start(bench)
    global_si = bench.native_convert("transliterate", "--data", str(bench.work / "bundle"), "global").strip()
    target = Target(bench, "Hybrid Prefixes")
    bench.type("\\samudura ")
    target.expect("samudura ")
    bench.type("/global.")
    target.expect("samudura " + global_si + ".", settle=0.3)
    service.wait_line("^WORD /global " + re.escape(global_si) + " 1$")


@scenario
def hybrid_backspace_and_tab(bench):
    """Backspace inside a word is honoured; Tab ends a word without a tab."""
    start(bench)
    target = Target(bench, "Hybrid Editing")
    bench.type("wadx")
    bench.key("BackSpace")
    bench.type("a ")
    target.expect(WADA + " ")
    bench.type("wada")
    bench.key("Tab")
    target.expect(WADA + " " + WADA, settle=0.3)


@scenario
def caps_lock_capitals(bench):
    """With Caps Lock on, letters are named as the capitals they type, so a
    word typed in capitals stays as typed."""
    service = start(bench)
    target = Target(bench, "Caps Lock")
    bench.key("Caps_Lock")
    try:
        bench.type("wada ")
    finally:
        bench.key("Caps_Lock")
    target.expect("WADA ", settle=0.3)
    bench.type("wada ")
    target.expect("WADA " + WADA + " ")
    if service.matching("^WORD WADA"):
        raise Failure("a word in capitals reached the new-word callback")


@scenario
def chooser_latch(bench):
    """Two map entries: one chooser request, the trigger is swallowed, and
    the keys typed while the latch is set wait for it; once it is cleared
    they are typed in order and converted as typed keys."""
    service = start(bench)
    target = Target(bench, "Chooser Latch")
    bench.type("kalaya ")
    service.wait_line("^CHOOSER kalaya " + " ".join(FIXTURE_MAP["kalaya"]) + "$")
    target.expect("kalaya", settle=0.3)
    bench.type("wada ")
    target.expect("kalaya", settle=0.3)
    if len(service.matching("^CHOOSER")) != 1:
        raise Failure("expected exactly one chooser request: %r" % service.matching("^CHOOSER"))
    service.command("clear-latch")
    target.expect("kalaya" + WADA + " ")
    bench.type("wada ")
    target.expect("kalaya" + WADA + " " + WADA + " ")


@scenario
def hot_keys(bench):
    """F8 cycles the four modes, F9 toggles the priority; both still reach
    the application."""
    service = start(bench)
    target = Target(bench, "Hot Keys")
    expected_modes = [("1", "singlish_always"), ("1", "wijesekera"), ("0", "paused"), ("1", "hybrid")]
    for enabled, mode in expected_modes:
        service.drain()
        bench.key("F8")
        service.wait_line("^STATUS %s sinhala_first %s$" % (enabled, mode))
    service.drain()
    bench.key("F9")
    service.wait_line("^STATUS 1 english_first hybrid$")
    service.drain()
    bench.key("F9")
    service.wait_line("^STATUS 1 sinhala_first hybrid$")
    wait_until("F8 and F9 to reach the target", lambda: target.keys_seen() == "F8 F8 F8 F8 F9 F9 ", 10)
    target.expect("")
    if len(service.matching("^STATUS")) != 6:
        raise Failure("expected six status lines: %r" % service.matching("^STATUS"))


def enter_wijesekera(bench, service):
    for mode in ("singlish_always", "wijesekera"):
        service.drain()
        bench.key("F8")
        service.wait_line("^STATUS 1 sinhala_first %s$" % mode)


@scenario
def wijesekera_keys(bench):
    """The layout key by key through the injection worker, its own
    backspaces passing the hook untouched, a user's Backspace clearing the
    engine, and the AltGr layer."""
    service = start(bench)
    target = Target(bench, "Wijesekera Keys")
    enter_wijesekera(bench, service)
    bench.type("fka", delay=120)
    text = "\u0db1\u0dda"  # නේ
    target.expect(text)
    bench.type("l`", delay=120)
    text += "\u0d9a\u0dca\u200d\u0dbb"  # ක්‍ර
    target.expect(text)
    bench.type(" fk", delay=120)
    target.expect(text + " \u0db1\u0dd9")  # නෙ
    bench.key("BackSpace")
    target.expect(text + " \u0db1")
    bench.type("a", delay=120)
    text += " \u0db1\u0dca"  # the a after a user's Backspace is only the virama
    target.expect(text)
    bench.raw_key("Alt_R", True)
    bench.key("a", "q", "BackSpace")
    bench.raw_key("Alt_R", False)
    text += "\u0df3"  # ෳ, and nothing for q or Backspace
    target.expect(text, settle=0.3)
    bench.type("]", delay=120)
    text += ";"  # typed as a Unicode event; not converted again
    target.expect(text, settle=0.3)


@scenario
def fm_conversion(bench):
    """Win+Shift+F9 converts a selected Unicode word to FM Abhaya and back;
    with the switch off it does nothing."""
    fm_text = bench.native_convert("unicode-to-fm", "--data", str(bench.data), stdin=WADA.encode()).rstrip("\n")
    if not fm_text or fm_text == WADA:
        raise Failure("tavrin-convert gave no FM text for the word: %r" % fm_text)
    service = start(bench)
    target = Target(bench, "FM Conversion", initial=WADA)
    bench.probe("select", target.title, "0", "-1")
    bench.key("super+shift+F9")
    target.expect(WADA, settle=1.0)  # switch off: nothing happens
    if service.matching("english_first"):
        raise Failure("Win+Shift+F9 toggled the priority")
    service.command("fm")
    service.wait_line(r"^\[Interceptor\] FM Converter: ON$")
    bench.probe("clipboard-set", "the user's own text")
    bench.probe("select", target.title, "0", "-1")
    bench.key("super+shift+F9")
    target.expect(fm_text)
    bench.probe("select", target.title, "0", "-1")
    bench.key("super+shift+F9")
    target.expect(WADA, settle=0.5)
    # The clipboard gets back what the user had copied.
    wait_until("the clipboard to be given back",
               lambda: bench.probe("clipboard-get") == "the user's own text", 5)
    # The conversion waits 0.28 s between its steps; none of that may happen
    # inside the hook callback of the F9 key.
    service.command("timings")
    hot = service.wait_line("^TIMING hot_key ")
    print(hot)
    median = float(re.search(r"median_us=([\d.]+)", hot).group(1))
    if median > 150000:
        raise Failure("the F9 key-down took %.0f us in the hook callback" % median)


@scenario
def fm_nothing_selected(bench):
    """With nothing selected the copy changes nothing, and the text that the
    clipboard held before is not pasted into the document."""
    service = start(bench)
    target = Target(bench, "FM Nothing Selected", initial="abc")
    service.command("fm")
    bench.probe("clipboard-set", WADA)
    bench.probe("select", target.title, "3", "3")
    bench.key("super+shift+F9")
    target.expect("abc", settle=1.5)


@scenario
def guard_sensitive_title(bench):
    """In a window titled "Sign in" nothing converts."""
    service = start(bench)
    target = Target(bench, "Sign in")
    bench.type("wada hello ")
    target.expect("wada hello ", settle=0.3)
    if service.matching("^WORD"):
        raise Failure("a word was processed in a login window")
    enter_wijesekera(bench, service)
    bench.type("fka", delay=120)
    target.expect("wada hello fka", settle=0.3)


@scenario
def guard_password_field(bench):
    """In a password box (ES_PASSWORD) of a window whose title names no
    login, nothing converts and no word is reported; a plain Edit of another
    window still converts."""
    service = start(bench)
    box = Target(bench, "Account Details", password=True)
    service.command("guards")
    service.wait_line("^GUARDS password=1 elevated=0 sensitive=0$")
    bench.type("wada hello /wada ")
    box.expect("wada hello /wada ", settle=0.5)
    plain = Target(bench, "Plain Field")
    service.command("guards")
    service.wait_line("^GUARDS password=0 elevated=0 sensitive=0$")
    bench.type("wada ")
    plain.expect(WADA + " ")
    service.wait_line("^WORD wada " + WADA + " 1$")
    words = service.matching("^WORD")
    if words != ["WORD wada " + WADA + " 1"]:
        raise Failure("words reported besides the plain field's one: %r" % words)
    if [line for line in service.lines if "hello" in line]:
        raise Failure("a word typed into the password box reached the console")


@scenario
def guard_disabled_app(bench):
    """With notepad.exe in disabled_apps.json nothing converts in notepad,
    while another window still converts."""
    start(bench, disabled_apps=["Notepad.EXE", 5])
    notepad = Target(bench, "Untitled - Notepad", notepad=True)
    bench.type("wada ")
    notepad.expect("wada ", settle=0.5)
    other = Target(bench, "Not Excluded")
    bench.type("wada ")
    other.expect(WADA + " ")


@scenario
def uia_unavailable(bench):
    """Wine has no UI Automation: the poller prints its one line and the
    address-bar guard answers false, so conversion goes on."""
    service = start(bench)
    target = Target(bench, "UIA Check")
    bench.type("wada ")
    target.expect(WADA + " ")
    line = service.wait_line(r"^  \[UIA\] poller failed to init: .+")
    bench.type("wada ")
    target.expect(WADA + " " + WADA + " ", settle=0.3)
    if len(service.matching(r"\[UIA\]")) != 1:
        raise Failure("expected one UI Automation line: %r" % service.matching(r"\[UIA\]"))
    print("UI Automation line:", repr(line))


@scenario
def hook_timing(bench):
    """Time inside the hook callback for letters and word ends."""
    service = start(bench)
    target = Target(bench, "Hook Timing")
    words = ["hello", "wada", "world", "wada", "table", "wada", "green", "wada"] * 2
    bench.type(" ".join(words) + " ", delay=60)
    expected = " ".join(WADA if w == "wada" else w for w in words) + " "
    target.expect(expected, timeout=30)
    service.command("timings")
    letter = service.wait_line("^TIMING letter ")
    word_end = service.wait_line("^TIMING word_end ")
    print(letter)
    print(word_end)
    median = float(re.search(r"median_us=([\d.]+)", letter).group(1))
    # A bound far above the figures (a few hundred microseconds here) that
    # still catches a callback that waits.
    if median > 20000:
        raise Failure("a letter took %.0f us in the hook callback" % median)


if __name__ == "__main__":
    wine_bench.run_driver(Bench, options=("--native",))
