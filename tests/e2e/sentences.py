#!/usr/bin/env python3
"""Sentences to type fast, made from the shipped tables alone.

Each sentence is 4 to 9 lower-case words that mix three kinds of word:

  convert  a word that becomes Sinhala at once: a word of the shared map
           with one spelling, or a romanised word that is neither in the map
           nor English (the transliterator spells it);
  english  a word of the English list that the map does not know: it stays
           as typed;
  chooser  a word of the map with two or more spellings that is not English:
           it opens the chooser, which the sentence answers in one of three
           ways: a digit (that spelling), Escape (the word stays as typed),
           or by typing on (the next word's letters settle the first
           spelling shown and start that word).

The same seed gives the same sentences (Python's own `random.Random`, which
is stable across versions for the calls used here). A sentence becomes key
steps: ("text", "gena ") for letters typed as they are and ("key", "2") for
a chooser's digit or "Escape". `reference_script` writes them as a script of
`tavrin-convert keys`; `check_words` asks the converter whether every word
behaves as its kind says.

  sentences.py [--seed N] [--count N] [--data DIR] [--convert PATH]
prints the sentences, their key steps and, with --convert, checks the words.
"""
import argparse
import json
import os
import random
import re
import subprocess
import sys

WORD = re.compile(r"^[a-z]+$")
# Romanised syllables for words that no table knows (transliterated).
ONSETS = ["k", "g", "ch", "j", "t", "d", "th", "dh", "n", "p", "b", "m", "y", "r", "l", "w", "s", "h"]
VOWELS = ["a", "aa", "i", "u", "e", "o", "ee", "oo"]
# A pick history decides on its own after 10 picks, so no chooser word is
# used so often that its chooser could stop opening.
MAX_CHOOSER_USES = 6
ANSWERS = ("digit", "escape", "typeon")


class Tables:
    """The shipped map and English list, reduced to the words a sentence
    may use."""

    def __init__(self, data_dir):
        with open(os.path.join(data_dir, "sinhala_map.json"), encoding="utf-8") as f:
            shared = json.load(f)
        with open(os.path.join(data_dir, "english_words.txt"), encoding="utf-8") as f:
            self.english = set(f.read().split())
        self.map = {k: v for k, v in shared.items() if isinstance(v, list) and WORD.match(k)}
        self.single = sorted(k for k, v in self.map.items()
                             if len(v) == 1 and k not in self.english and 2 <= len(k) <= 10)
        self.choosers = sorted(k for k, v in self.map.items() if len(v) >= 2 and k not in self.english)
        # A word of both languages becomes Sinhala after a word that did:
        # none is used as an English word here.
        both = set()
        context = os.path.join(data_dir, "context_words.tsv")
        if os.path.exists(context):
            with open(context, encoding="utf-8") as f:
                both = {line.split("\t", 1)[0] for line in f if line.strip() and not line.startswith("#")}
        self.english_words = sorted(w for w in self.english
                                    if WORD.match(w) and 3 <= len(w) <= 8 and w not in self.map
                                    and w not in both)

    def romanised(self, rng):
        """A word of two or three syllables that neither table knows."""
        while True:
            word = "".join(rng.choice(ONSETS) + rng.choice(VOWELS) for _ in range(rng.randint(2, 3)))
            if word not in self.map and word not in self.english:
                return word


def make_sentences(data_dir, count=100, seed=1):
    """`count` sentences, each a dict: words [(word, kind, answer)], end
    ("", "." or "?"). answer is None, ("digit", N), ("escape",) or
    ("typeon",)."""
    tables = Tables(data_dir)
    rng = random.Random(seed)
    uses = {}
    sentences = []
    for index in range(count):
        length = rng.randint(4, 9)
        end = rng.choice(["", "", "", ".", "?"])
        n_choosers = rng.choice([1, 1, 2, 2, 3])
        slots = rng.sample(range(length), n_choosers)
        words = []
        for i in range(length):
            if i in slots:
                free = [w for w in tables.choosers if uses.get(w, 0) < MAX_CHOOSER_USES]
                word = rng.choice(free)
                uses[word] = uses.get(word, 0) + 1
                last = i == length - 1
                # Answers turn round through the sentences, so that a short
                # sample still has every one; typing on needs a next word.
                kind = ANSWERS[(index + i) % 3]
                if kind == "typeon" and last:
                    kind = ANSWERS[index % 2]
                if kind == "digit":
                    answer = ("digit", rng.randint(1, len(tables.map[word])))
                else:
                    answer = (kind,)
                words.append((word, "chooser", answer))
                continue
            pick = rng.random()
            if pick < 0.35:
                words.append((rng.choice(tables.single), "convert", None))
            elif pick < 0.6:
                words.append((tables.romanised(rng), "convert", None))
            else:
                words.append((rng.choice(tables.english_words), "english", None))
        sentences.append({"words": words, "end": end})
    return sentences


def key_steps(sentence):
    """The keys that type `sentence`: [("text", letters) | ("key", name) |
    ("typeon", "")], the key's name as xdotool spells it. A ("typeon", "")
    marks where a chooser is left open and the next letters follow; it
    presses nothing. The sentence ends with its mark (if any) and a space,
    so that the next one starts a new word."""
    steps = []
    words = sentence["words"]
    for i, (word, _, answer) in enumerate(words):
        last = i == len(words) - 1
        trigger = sentence["end"] if last and sentence["end"] else " "
        steps.append(("text", word + trigger))
        if answer and answer[0] == "digit":
            steps.append(("key", str(answer[1])))
        elif answer and answer[0] == "escape":
            steps.append(("key", "Escape"))
        elif answer:
            steps.append(("typeon", ""))
        if last and trigger != " ":
            steps.append(("text", " "))
    return merged(steps)


def merged(steps, keep_typeon=True):
    """`steps` with neighbouring texts joined (and without the typing-on
    marks unless `keep_typeon`)."""
    out = []
    for kind, value in steps:
        if kind == "typeon" and not keep_typeon:
            continue
        if kind == "text" and out and out[-1][0] == "text":
            out[-1] = ("text", out[-1][1] + value)
        else:
            out.append((kind, value))
    return out


def typed_text(steps):
    """The steps for reading: keys in angle brackets, typing on as "+"."""
    return "".join(v if k == "text" else "+" if k == "typeon" else "<%s>" % v for k, v in steps)


def reference_script(all_steps, explicit=False):
    """A `tavrin-convert keys` script for the steps of many sentences, in
    order: the keys a user presses. With `explicit`, a chooser is answered
    with the script's own `pick N` / `cancel` lines instead, and typing on
    becomes `pick 1` before the next letters (for a converter whose chooser
    takes no keys)."""
    lines = []
    for steps in all_steps:
        for kind, value in steps:
            if kind == "text":
                lines.append("type " + value)
            elif kind == "typeon":
                if explicit:
                    lines.append("pick 1")
            elif value == "Escape":
                lines.append("cancel" if explicit else "press escape")
            else:
                lines.append(("pick " if explicit else "press ") + value)
    return "\n".join(lines) + "\n"


def run_keys(convert, data_dir, script, timeout=120):
    """(choosers [(word, options)], final text) of a keys run; raises on a
    failed run."""
    r = subprocess.run([convert, "keys", "--data", data_dir, "--user", os.path.join(data_dir, "no-user")],
                       input=script.encode("utf-8"), capture_output=True, timeout=timeout)
    if r.returncode != 0:
        raise RuntimeError("tavrin-convert keys failed (%d): %s" % (r.returncode, r.stderr.decode(errors="replace")))
    out = r.stdout.decode("utf-8")
    assert out.endswith("\n")
    lines = out[:-1].split("\n")
    choosers = []
    text_start = 0
    for i, line in enumerate(lines):
        if line.startswith("CHOOSER "):
            parts = line.split(" ")
            choosers.append((parts[1], parts[2:]))
            text_start = i + 1
    return choosers, "\n".join(lines[text_start:])


def check_words(convert, data_dir, sentences):
    """Problems (strings) with words that do not behave as their kind says:
    a convert word that stays, an English word that converts, a chooser word
    that opens no chooser."""
    problems = []
    kinds = {}
    for s in sentences:
        for word, kind, _ in s["words"]:
            kinds[word] = kind
    words = sorted(kinds)
    r = subprocess.run([convert, "lookup", "--data", data_dir] + words, capture_output=True, timeout=60)
    firsts = [line.split("\t")[0] for line in r.stdout.decode("utf-8").split("\n")[:len(words)]]
    for word, first in zip(words, firsts):
        sinhala = any("\u0d80" <= c <= "\u0dff" for c in first)
        if kinds[word] == "english" and first != word:
            problems.append("english word %r becomes %r" % (word, first))
        if kinds[word] == "convert" and not sinhala:
            problems.append("convert word %r stays %r" % (word, first))
    for word in (w for w in words if kinds[w] == "chooser"):
        choosers, _ = run_keys(convert, data_dir, "type %s \npick 1\n" % word)
        if not choosers or choosers[0][0] != word:
            problems.append("chooser word %r opens no chooser" % word)
    return problems


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--count", type=int, default=100)
    ap.add_argument("--data", default=os.path.join(here, "..", "..", "data"))
    ap.add_argument("--convert")
    args = ap.parse_args()
    sentences = make_sentences(args.data, args.count, args.seed)
    for i, s in enumerate(sentences, 1):
        print("%3d  %s" % (i, typed_text(key_steps(s))))
    if args.convert:
        problems = check_words(args.convert, args.data, sentences)
        for p in problems:
            print("PROBLEM " + p)
        return 1 if problems else 0
    return 0


if __name__ == "__main__":
    sys.exit(main())
