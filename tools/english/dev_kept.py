#!/usr/bin/env python3
"""Measures a list made with `make_english_words.py --dev` on the other
part of the index's "list" half: the share of the lower-case words of
those packages' descriptions that `tavrin-convert text` keeps as typed,
with the shipped Singlish map. The words are taken as the evaluation
(tools/singlish_map/eval/evaluate.py) takes those of the held-out half,
so the two figures compare; the held-out half is never read here.

Usage: dev_kept.py --list FILE --convert PROGRAM [--misses N] [--json FILE]

--misses N prints the N commonest words not kept, each with what the
list's sources knew of it: "-" when nothing, else the kinds of the
development part of the index that hold it (names, descriptions, files)
with how many source packages use it (up to 2), or "listed" when the
list has it and the converter still changes it.
"""

import argparse
import collections
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(ROOT, "tools", "singlish_map"))
sys.path.insert(0, os.path.join(ROOT, "tools", "singlish_map", "eval"))

import debian_index  # noqa: E402
import evaluate  # noqa: E402
import sources  # noqa: E402


def development_words(records, excluded_packages):
    """The lower-case words of the descriptions of the development
    part's "eval" packages, without the evaluation's ambiguous words and
    without the sources whose documentation the list reads."""
    excluded = {r.source for r in records if r.package in excluded_packages}
    words = []
    for text in debian_index.descriptions_of(records, "eval", excluded, dev=True):
        words.extend(w for w in debian_index.typed_words(text) if w not in evaluate.AMBIGUOUS)
    return words


def kept(words, output):
    """(share kept, Counter of the words not kept)."""
    misses = collections.Counter(a for a, b in zip(words, output) if a != b)
    return 1 - sum(misses.values()) / len(words) if words else 1.0, misses


def what_sources_know(words, records, contents, listed):
    """{word: note} for the notes of --misses."""
    vocab, _ = debian_index.list_half_vocabulary(records, contents, 2, dev=True)
    notes = {}
    for w in words:
        if w in listed:
            notes[w] = "listed"
            continue
        kinds = [f"{k}:{c.count(w)}" for k, c in vocab.items() if c.count(w)]
        notes[w] = " ".join(kinds) or "-"
    return notes


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--list", required=True, help="a list made with make_english_words.py --dev")
    ap.add_argument("--convert", required=True, help="the tavrin-convert program")
    ap.add_argument("--map", default=os.path.join(ROOT, "data", "sinhala_map.json"))
    ap.add_argument("--misses", type=int, default=0, metavar="N")
    ap.add_argument("--json", help="also write the figures here")
    args = ap.parse_args(argv)

    records = debian_index.package_records()
    words = development_words(records, evaluate.english_list_packages())
    with tempfile.TemporaryDirectory() as tmp:
        data, user = os.path.join(tmp, "data"), os.path.join(tmp, "user")
        os.makedirs(data)
        os.makedirs(user)
        shutil.copy(args.list, os.path.join(data, "english_words.txt"))
        shutil.copy(args.map, os.path.join(data, "sinhala_map.json"))
        output = evaluate.run_text(args.convert, data, user, words)
    share, misses = kept(words, output)
    with open(args.list, encoding="utf-8") as f:
        size = sum(1 for _ in f)
    print(f"development part: {len(words)} words, {100 * share:.2f} % kept as typed "
          f"({sum(misses.values())} not kept, {len(misses)} distinct); list of {size} words")
    if args.misses:
        top = misses.most_common(args.misses)
        listed = sources.english_words(args.list)
        notes = what_sources_know([w for w, _ in top], records,
                                  debian_index.contents_files(), listed)
        for w, n in top:
            print(f"  {n:5}  {w:20} {notes[w]}")
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump({"words": len(words), "kept": share, "not_kept": sum(misses.values()),
                       "list_size": size, "misses": misses.most_common()}, f, indent=2)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
