#!/usr/bin/env python3
"""Fast typing into Wine's notepad with the real Tavrin.exe running.

Sentences from tests/e2e/sentences.py (the shipped tables only; a chooser in
them answered by a digit, by Escape, or by typing on) are typed by xdotool
at a fixed delay per key, without waiting for the chooser window, one after
another into one notepad (never cleared: a stray backspace that reaches into
an earlier sentence shows there). After each sentence the driver waits for
notepad to settle and compares what the sentence added with the text that
`tavrin-convert keys` gives for the same keys: one run of the converter for
the whole batch, in the same order, because picks are learned as they go.
Tavrin gets a fresh user folder (APPDATA) for every run and no personal
words, so both start from nothing learned. Between sentences (never within
one) a chooser still open is closed with Escape and notepad is given the
focus back if it lost it; both count the sentence wrong. The delay is the
time from one key to the next (xdotool's `type --delay` takes twice that).

  fast_typing.py --bench STATE --build WINBUILD --native BUILD --data DATA --work DIR sentences
      [--delay MS] [--count N] [--seed N] [--no-typeon] [--load] [--explicit-reference]
  fast_typing.py --bench STATE --build WINBUILD --native BUILD --data DATA --work DIR wijesekera

`wijesekera` switches Tavrin to the Wijesekera layout with F8 twice and
types the same words at 15 ms and at 100 ms a key: both texts must be equal,
and equal to the converter's.

By hand, on a bench started with `tools/wine/bench.sh start STATE
BUILD/win/tavrin-warmup.exe` (B is the native build folder):

  # the whole batch, 30 ms a key
  tests/e2e/fast_typing.py --bench STATE --build B/win --native B --data data \\
      --work /tmp/fast-all --count 100 sentences
  # the same with every core busy
  tests/e2e/fast_typing.py --bench STATE --build B/win --native B --data data \\
      --work /tmp/fast-load --count 100 --load sentences
  # the slow run that shows the converter is a fair reference
  tests/e2e/fast_typing.py --bench STATE --build B/win --native B --data data \\
      --work /tmp/fast-slow --count 10 --delay 300 sentences
  tools/wine/bench.sh stop STATE

`--explicit-reference` answers the converter's choosers with `pick N` and
`cancel` lines instead of the keys, for a converter whose chooser takes no
keys; `--no-typeon` keeps only the sentences without a typed-on answer.
"""
import argparse
import os
import re
import subprocess
import sys
import time

import sentences as gen
import tray_scenarios
import wine_bench
from tray_scenarios import NOTEPAD, quit_via_tray, start_ready
from wine_bench import Failure, hex_cps, poll

# Keys typed in the Wijesekera layout: romanised words (which the layout
# reads by key position), a shifted letter, and ප්‍රේම, whose rakaransaya
# key (`) and vowel sign rewrite what the earlier keys typed.
WIJESEKERA_TEXT = "kohomada mama gedara yanawa Hari fm`au "
# Tavrin's console line for each word it settled: "  [gena]  →  ගෙන  (overlay)".
WORD_LINE = re.compile("^  \\[[^\\]]*\\]  \u2192 ")


class FastBench(tray_scenarios.Bench):
    """Tavrin installed with the shipped data and an empty user folder."""

    def _install(self):
        super()._install()
        os.remove(os.path.join(self.user, "my_words.json"))

    NOTEPAD_KEY = r"HKCU\Software\Microsoft\Notepad"

    def start_session(self):
        """Notepad in front with the pointer over it, and Tavrin ready.
        Notepad draws with a Sinhala font, so that the screenshots of a
        wrong sentence can be read (its default font shows boxes); the
        prefix is shared, so the font is taken back at the end."""
        self.run(["wine", "reg", "add", self.NOTEPAD_KEY, "/v", "lfFaceName", "/t", "REG_SZ",
                  "/d", "Noto Sans Sinhala", "/f"])
        self.font_set = True
        wid = self.start_notepad()
        start_ready(self)
        self.focus_notepad(wid)
        # Keys go to the window under the pointer while no X window has the
        # focus (after the chooser's window went away): keep it over
        # notepad's lower part, away from where the chooser opens.
        x, y, w, h = self.geometry(wid)
        self.xdo("mousemove", x + w - 30, y + h - 30)
        return wid

    def type_steps(self, steps, delay):
        """Types `steps` with `delay` ms from one key to the next, nothing
        waited for in between. xdotool's `type --delay N` leaves N/2 ms
        from key to key (measured), hence twice the delay; a named key is
        its own xdotool run, which cannot follow `type` on one command
        line (`type` takes every argument after it as text)."""
        for kind, value in gen.merged(steps, keep_typeon=False):
            if kind == "text":
                # Its keys come `delay` ms apart; the next xdotool run starts
                # at least a process start later.
                self.xdo("type", "--delay", 2 * delay, value, check=True, timeout=300)
            else:
                self.xdo("key", value, check=True)
                time.sleep(delay / 1000.0)

    # A busy machine can keep the user's keys held behind Tavrin's own input
    # for a few seconds (the longest hold is printed at the end); text that
    # has not changed for a shorter time may still be waiting for them.
    STABLE_S = 4.0

    def settled_text(self, expected, timeout):
        """The notepad text once it equals `expected`, or once it has stopped
        changing for STABLE_S seconds (at most `timeout` s)."""
        deadline = time.monotonic() + timeout
        last, since = None, time.monotonic()
        while True:
            text = self.notepad_text()
            if text == expected:
                return text
            now = time.monotonic()
            if text != last:
                last, since = text, now
            elif now - since >= self.STABLE_S or now > deadline:
                return text
            time.sleep(0.1)

    def close(self):
        super().close()
        if getattr(self, "font_set", False):
            self.run(["wine", "reg", "delete", self.NOTEPAD_KEY, "/v", "lfFaceName", "/f"])

    def interceptor_lines(self):
        return [l for l in self.lines() if l.startswith("[Interceptor]") and not l.startswith("[Interceptor] Running")]

    def overlay_open(self):
        return any((geo or (0, 0, 0, 0))[2] >= 40 for _, geo in self.windows_titled("Tavrin"))

    def between_sentences(self, wid):
        """Closes a chooser that a sentence left open (Escape; closing takes
        Wine about 2 s without a window manager, so it is given 5 s first)
        and gives notepad the X keyboard focus again, so that one sentence's
        fault does not spoil the next; notepad is made the foreground
        window again if it is no longer. Returns a note, or None."""
        note = None
        if poll(lambda: not self.overlay_open(), 5, 0.2) is None:
            note = "a chooser was still open after the sentence; Escape closed it"
            self.key("Escape")
            if poll(lambda: not self.overlay_open(), 5, 0.2) is None:
                raise Failure("the chooser does not close")
        notes = [note] if note else []
        foreground = self.probe("foreground", check=False, timeout=20).strip()
        if not foreground.startswith(NOTEPAD):
            # Keys then reach Tavrin's hook but not notepad, for this
            # sentence and every later one.
            notes.append("after the sentence the foreground window was %r, not notepad" % foreground)
            self.focus_window(wid, NOTEPAD, 5000, check=False)
        elif self.xdo("getwindowfocus") != wid:
            self.xdo("windowfocus", "--sync", wid)
            self.probe("wait-focus", NOTEPAD, "5000", check=False)
        return "; ".join(notes) or None


def first_difference(a, b):
    """The index of the first character where `a` and `b` differ."""
    n = min(len(a), len(b))
    return next((i for i in range(n) if a[i] != b[i]), n)


def converter(args):
    return os.path.join(os.path.abspath(args.native), "tavrin-convert")


def split_reference(text, sentences):
    """The reference text of each sentence, cut from the text of the whole
    batch: every word leaves exactly one space behind it (its trigger or the
    space after its mark), and no spelling holds a space."""
    words = sum(len(s["words"]) for s in sentences)
    if text.count(" ") != words or not text.endswith(" "):
        raise Failure("the reference text has %d spaces for %d words:\n%r" % (text.count(" "), words, text))
    pieces = text[:-1].split(" ")
    out, at = [], 0
    for s in sentences:
        n = len(s["words"])
        out.append(" ".join(pieces[at:at + n]) + " ")
        at += n
    return out


def pick_sentences(args):
    chosen = gen.make_sentences(args.data, 100, args.seed)
    if args.no_typeon:
        chosen = [s for s in chosen if not any(w[2] == ("typeon",) for w in s["words"])]
    return chosen[:args.count]


class Load:
    """A busy loop on every core while typing (with --load)."""

    def __init__(self, on):
        self.procs = []
        if on:
            self.procs = [subprocess.Popen([sys.executable, "-c", "while 1: pass"])
                          for _ in range(len(os.sched_getaffinity(0)))]  # as nproc counts

    def stop(self):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


def run_sentences(b, args):
    chosen = pick_sentences(args)
    all_steps = [gen.key_steps(s) for s in chosen]
    problems = gen.check_words(converter(args), args.data, chosen)
    if problems:
        raise Failure("words that do not behave as their kind:\n  " + "\n  ".join(problems))
    script = gen.reference_script(all_steps, explicit=args.explicit_reference)
    with open(b.work / "reference.keys", "w", encoding="utf-8") as f:
        f.write(script)
    choosers, reference = gen.run_keys(converter(args), args.data, script)
    n_choosers = sum(1 for s in chosen for w in s["words"] if w[1] == "chooser")
    if len(choosers) != n_choosers:
        raise Failure("the reference opened %d choosers for %d chooser words" % (len(choosers), n_choosers))
    expected = split_reference(reference, chosen)
    answers = {}
    for s in chosen:
        for w in s["words"]:
            if w[2]:
                answers[w[2][0]] = answers.get(w[2][0], 0) + 1
    print("%d sentences, %d words, %d choosers (%s), %d ms a key%s; reference: %s"
          % (len(chosen), sum(len(s["words"]) for s in chosen), n_choosers,
             ", ".join("%s %d" % kv for kv in sorted(answers.items())), args.delay,
             ", every core busy" if args.load else "",
             "pick/cancel lines" if args.explicit_reference else "the keys"))

    wid = b.start_session()
    load = Load(args.load)
    right, typing = 0, 0.0
    started = time.monotonic()
    try:
        before = b.notepad_text()
        for i, (steps, want) in enumerate(zip(all_steps, expected), 1):
            first_line = len(b.lines()) - 1  # the last piece is the line not yet ended
            t0 = time.monotonic()
            b.type_steps(steps, args.delay)
            typing += time.monotonic() - t0
            got = b.settled_text(before + want, timeout=15)
            note = b.between_sentences(wid)
            if got == before + want and not note:
                right += 1
                print("right %3d  %s" % (i, gen.typed_text(steps)))
            else:
                report_wrong(b, i, steps, before, want, got, note, first_line)
            before = b.notepad_text()
    finally:
        load.stop()
    elapsed = time.monotonic() - started
    quit_via_tray(b)
    held = b.interceptor_lines()
    print("sentences right: %d of %d at %d ms a key%s" % (right, len(chosen), args.delay,
                                                          " (every core busy)" if args.load else ""))
    keys = sum(len(v) if k == "text" else 1 for steps in all_steps for k, v in steps if k != "typeon")
    print("typing %.1f s for %d keys (%.1f ms a key), with the waits for notepad to settle %.1f s"
          % (typing, keys, 1000.0 * typing / keys, elapsed))
    print("Tavrin's [Interceptor] lines: %s" % ("\n  " + "\n  ".join(held) if held else "none"))
    if right != len(chosen):
        raise Failure("%d of %d sentences differ from the reference" % (len(chosen) - right, len(chosen)))


def report_wrong(b, i, steps, before, want, got, note, first_line):
    print("WRONG %3d  %s" % (i, gen.typed_text(steps)))
    if note:
        print("    " + note)
    print("    expected: %r\n              %s" % (want, hex_cps(want)))
    if got.startswith(before):
        added = got[len(before):]
        print("    actual:   %r\n              %s" % (added, hex_cps(added)))
    else:
        at = first_difference(before, got)
        print("    the text of the earlier sentences changed from character %d on:\n"
              "    it was:   %r\n    now:      %r\n              %s"
              % (at, before[at:], got[at:], hex_cps(got[at:])))
    words = [l.strip() for l in b.lines()[first_line:] if WORD_LINE.match(l)]
    print("    Tavrin: " + " | ".join(words))
    b.screenshot("wrong-%03d" % i)


def run_wijesekera(b, args):
    wid = b.start_session()
    after = len(b.lines()) - 1
    b.key("F8")
    b.wait_line("^  \u2500\u2500 Singlish Always \\| Sinhala First \u2500\u2500$", after=after)
    b.key("F8")
    b.wait_line("^  \u2500\u2500 Wijesekera \\| Sinhala First \u2500\u2500$", after=after)
    b.focus_notepad(wid)
    texts = {}
    before = b.notepad_text()
    for delay in (15, 100):
        t0 = time.monotonic()
        b.type_steps([("text", WIJESEKERA_TEXT)], delay)
        typing = time.monotonic() - t0
        got = b.settled_text(None, timeout=10)
        if not got.startswith(before):
            raise Failure("typing at %d ms changed the earlier text %r into %r" % (delay, before, got))
        texts[delay] = got[len(before):]
        print("%3d ms a key (%.1f s): %r\n               %s" % (delay, typing, texts[delay], hex_cps(texts[delay])))
        before = got
    _, reference = gen.run_keys(converter(args), args.data, "f8\nf8\ntype %s\n" % WIJESEKERA_TEXT)
    layout = subprocess.run([converter(args), "wijesekera", "--"] + ["space" if c == " " else c for c in WIJESEKERA_TEXT],
                            capture_output=True, timeout=60).stdout.decode("utf-8")[:-1]
    print("converter (keys):   %r\n               %s" % (reference, hex_cps(reference)))
    print("converter (layout): %s" % ("the same" if layout == reference else "%r\n               %s" % (layout, hex_cps(layout))))
    quit_via_tray(b)
    held = b.interceptor_lines()
    print("Tavrin's [Interceptor] lines: %s" % ("\n  " + "\n  ".join(held) if held else "none"))
    wine_bench.check(texts[15] == texts[100], "15 ms and 100 ms a key give different texts")
    wine_bench.check(texts[100] == reference, "the typed text differs from the converter's")
    wine_bench.check(layout == reference, "the converter's layout engine alone and its keys differ")


RUNS = {"sentences": run_sentences, "wijesekera": run_wijesekera}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--bench", required=True)
    ap.add_argument("--build", required=True, help="the Windows build (Tavrin.exe, tavrin-probe.exe)")
    ap.add_argument("--native", required=True, help="the native build (tavrin-convert)")
    ap.add_argument("--data", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--delay", type=int, default=30, help="ms between keys (default 30)")
    ap.add_argument("--count", type=int, default=100, help="sentences to type (default 100)")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-typeon", action="store_true", help="only sentences without a typed-on answer")
    ap.add_argument("--load", action="store_true", help="a busy loop on every core while typing")
    ap.add_argument("--explicit-reference", action="store_true",
                    help="answer the converter's choosers with pick/cancel lines")
    ap.add_argument("run", choices=sorted(RUNS))
    args = ap.parse_args()
    b = FastBench(args)
    return wine_bench.run_one(b, args.run, lambda: RUNS[args.run](b, args))


if __name__ == "__main__":
    sys.exit(main())
