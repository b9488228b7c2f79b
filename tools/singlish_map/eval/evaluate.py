#!/usr/bin/env python3
"""Measures how typed Singlish comes out of `tavrin-convert text`.

Sinhala: the running text of the held-out ("eval") half of the message
catalogues in catalogues.txt, which the map generator never reads. Each
word is typed by the two typists of typist.py (careful, casual), and the
typed text goes through `tavrin-convert text` in the default mode with
an empty user folder. Per word:
  * right at once: the map has at most one entry for it and the output
    is the original word;
  * chooser: the map has two or more entries (`tavrin-convert entries`),
    so the chooser opens; it counts as right when the word is among them.

English: the lower-case words (letters a-z only, trimmed like a typed
word; each description typed as a text of its own) of the descriptions of the held-out half of Debian's packages (the
"eval" half of tools/english/debian_index.py, whose names, descriptions
and files the English list is never made from; the packages whose
documentation the list reads are left out too), without the ambiguous
words that the dictionary makes Sinhala in lower case; the share that
stays as typed, of all of them (words the English list lacks are
converted whatever the map holds) and of those in english_words.txt
(what the map can spoil). --misses N prints the N commonest words that
do not stay as typed. Counted apart: lower-case words in brackets or
joined by '-' or '/' ("(see", "real-time"); the dictionary trims the
brackets and takes a joined word for English when every part is.

Colloquial: the sentences of eval/colloquial.txt, everyday messages in
spoken Sinhala written for this evaluation (the map generator never
reads it; eval/colloquial_dev.txt is its smaller twin for trying out
changes). Each sentence is typed as a line, its words by the careful,
the casual and the chat typist, with the punctuation that ends a word
kept after it, so that the interpreter sees the sentence: a word that
is both English and Sinhala is decided by the word before it. Scored
per word as above.

Configurations: the transliterator alone (an empty map), the shipped map,
and, with --peer, m17n's si-singlish input method typed through libm17n
(a program built from peer/m17n_type.c that reads one word a line).

--check compares the map's figures with the thresholds given and exits 1
when one is not met.
"""

import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, ".."))
sys.path.insert(0, HERE)

import sinhala  # noqa: E402
import sources  # noqa: E402
import typist  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tools", "english"))

import debian_index  # noqa: E402

ENGLISH_LOCK = os.path.join(ROOT, "tools", "english", "sources.lock")
AMBIGUOUS = {"ada", "age", "ala", "ale", "api", "ara", "are", "ate", "amma",
             "kala", "mala", "mama", "nana", "pita", "sala", "lanka"}
WORDS_PER_LINE = 40
STYLES = ("careful", "casual", "chat")
COLLOQUIAL = os.path.join(HERE, "colloquial.txt")
COLLOQUIAL_DEV = os.path.join(HERE, "colloquial_dev.txt")
# What may end a word of the colloquial text; it stays after the word.
WORD_END_PUNCTUATION = ".,?!"
# Lower-case words that the dictionary does not split or trim, so that the
# English list never sees them: "(see", "docs)", "real-time", "and/or".
# Their figure is shown, not checked: it is the program's, not the list's.
JOINED = re.compile(r"[(\[]?[a-z]+(?:[-/][a-z]+)*[)\]]?")


# ---- the texts --------------------------------------------------------------

def held_out_words(cache_dir, dev=False):
    """The well-formed Sinhala running words of the held-out catalogues,
    and how many malformed ones were left aside."""
    pkgs = sources.catalogue_packages("eval", dev)
    texts = sources.catalogue_texts(pkgs, cache_dir)
    words, malformed = [], 0
    for p in pkgs:
        for t in texts[p]:
            for w in sources.sinhala_tokens(t):
                if sinhala.well_formed(w):
                    words.append(w)
                else:
                    malformed += 1
    return words, malformed, len(pkgs)


def read_sentences(path):
    """The sentences of a colloquial text: lists of (word, the
    punctuation after it)."""
    sentences = []
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            words = []
            for token in line.split():
                core = token.rstrip(WORD_END_PUNCTUATION)
                if not sinhala.well_formed(core):
                    raise SystemExit(f"{path}:{n}: not well-formed Sinhala: {token!r}")
                words.append((core, token[len(core):]))
            sentences.append(words)
    if not sentences:
        raise SystemExit(f"{path}: no sentences")
    return sentences


def english_list_packages(path=ENGLISH_LOCK):
    """The packages whose documentation the English list is made from."""
    names = set()
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                names.add(line.split()[0])
    return names


def held_out_descriptions(records, read_by_list):
    """The descriptions of the "eval" half, each text once (many packages
    share one, such as "transitional package"), without the source
    packages of `read_by_list`."""
    excluded = {r.source for r in records if r.package in read_by_list}
    seen = set()
    for r in records:
        if (debian_index.half_of(r.source) != "eval" or r.source in excluded
                or r.description in seen):
            continue
        seen.add(r.description)
        yield r.description


def english_words_sample(limit):
    """(the lower-case words, the lower-case words in brackets or joined
    by '-' or '/') of the held-out descriptions, each up to `limit`, and
    the places in the first list where a description starts."""
    out, joined, starts = [], [], []
    records = debian_index.package_records()
    for text in held_out_descriptions(records, english_list_packages()):
        if len(out) < limit and (not starts or starts[-1] != len(out)):
            starts.append(len(out))
        for token in text.split():
            word = token.strip(debian_index.TRIM_CHARS)
            if debian_index.typed_words(word):
                if word not in AMBIGUOUS and len(out) < limit:
                    out.append(word)
            elif JOINED.fullmatch(word) and len(joined) < limit:
                joined.append(word)
    return out, joined, starts


# ---- running the converter ----------------------------------------------------

def run_text(convert, data_dir, user_dir, words, starts=None):
    """The words typed WORDS_PER_LINE to a line, each line ended by Enter;
    with `starts`, a new line also begins at each of those places (one
    text of its own: the interpreter's sentence ends with the line)."""
    bounds = sorted(set(range(0, len(words), WORDS_PER_LINE)) | set(starts or ()) | {len(words)})
    lines = [" ".join(words[a:b]) for a, b in zip(bounds, bounds[1:]) if b > a]
    res = subprocess.run([convert, "text", "--data", data_dir, "--user", user_dir],
                         input=("\n".join(lines) + "\n").encode("utf-8"),
                         stdout=subprocess.PIPE, check=True)
    out = res.stdout.decode("utf-8").split()
    if len(out) != len(words):
        raise SystemExit(f"tavrin-convert text gave {len(out)} words for {len(words)}")
    return out


def run_sentences(convert, data_dir, user_dir, sentences, style):
    """Types every sentence as one line; returns the original words, the
    typed words and what came out, without their punctuation."""
    lines = [[(typist.type_word(w, style), p) for w, p in s] for s in sentences]
    text = "\n".join(" ".join(t + p for t, p in line) for line in lines) + "\n"
    res = subprocess.run([convert, "text", "--data", data_dir, "--user", user_dir],
                         input=text.encode("utf-8"), stdout=subprocess.PIPE, check=True)
    out_lines = res.stdout.decode("utf-8").split("\n")
    originals, typed, output = [], [], []
    for s, line, out in zip(sentences, lines, out_lines):
        tokens = out.split()
        if len(tokens) != len(s):
            raise SystemExit(f"tavrin-convert text gave {len(tokens)} words for {len(s)}: {out}")
        for (w, p), (t, _), o in zip(s, line, tokens):
            originals.append(w)
            typed.append(t)
            output.append(o[:len(o) - len(p)] if p and o.endswith(p) else o)
    return originals, typed, output


def run_entries(convert, data_dir, user_dir, words, chunk=2000):
    """{word: map entries} for distinct words."""
    distinct = sorted(set(words))
    table = {}
    for i in range(0, len(distinct), chunk):
        part = distinct[i:i + chunk]
        res = subprocess.run([convert, "entries", "--data", data_dir, "--user", user_dir, "--"] + part,
                             stdout=subprocess.PIPE, check=True)
        lines = res.stdout.decode("utf-8").split("\n")
        for w, line in zip(part, lines):
            table[w] = [e for e in line.split("\t") if e] if line else []
    return table


def all_capitals(word):
    return len(word) >= 2 and any(c.isalpha() for c in word) and not any(c.islower() for c in word)


def score_sinhala(originals, typed, output, entries):
    n = len(originals)
    at_once = chooser = chooser_right = 0
    for orig, t, out in zip(originals, typed, output):
        opts = [] if all_capitals(t) else entries.get(t, [])
        if len(opts) >= 2:
            chooser += 1
            chooser_right += orig in opts
        elif out == orig:
            at_once += 1
    return {"words": n, "right_at_once": at_once / n, "chooser": chooser / n,
            "chooser_right": chooser_right / chooser if chooser else 1.0}


def kept_share(words, output):
    return sum(a == b for a, b in zip(words, output)) / len(words) if words else 1.0


def score_english(english, output, listed):
    """The shares of English words kept as typed, of all and of those in
    the list, and the words not kept with their counts, commonest first."""
    kept = [a == b for a, b in zip(english, output)]
    kept_listed = [k for a, k in zip(english, kept) if a in listed]
    misses = collections.Counter(a for a, k in zip(english, kept) if not k)
    return {"english_kept": sum(kept) / len(kept),
            "english_listed_kept": sum(kept_listed) / len(kept_listed) if kept_listed else 1.0,
            "english_misses": misses.most_common()}


def run_peer(peer, words):
    distinct = sorted(set(words))
    res = subprocess.run([peer], input=("\n".join(distinct) + "\n").encode("utf-8"),
                         stdout=subprocess.PIPE, check=True)
    out = res.stdout.decode("utf-8").split("\n")
    table = dict(zip(distinct, out))
    return [table[w] for w in words]


# ---- the evaluation --------------------------------------------------------------

def empty_map_dir(tmp, data_dir):
    d = os.path.join(tmp, "empty-map")
    os.makedirs(d)
    shutil.copy(os.path.join(data_dir, "english_words.txt"), d)
    # The words of both languages are the interpreter's, not the map's.
    context = os.path.join(data_dir, "context_words.tsv")
    if os.path.exists(context):
        shutil.copy(context, d)
    with open(os.path.join(d, "sinhala_map.json"), "w", encoding="utf-8") as f:
        f.write("{}\n")
    return d


def evaluate(args):
    words, malformed, npkgs = held_out_words(args.cache, args.dev)
    english, joined, starts = english_words_sample(args.english_words)
    sentences = read_sentences(args.colloquial)
    typed = {s: [typist.type_word(w, s) for w in words] for s in STYLES}
    listed = sources.english_words(os.path.join(args.data, "english_words.txt"))
    results = {"held_out": {"packages": npkgs, "words": len(words), "malformed_left_aside": malformed},
               "colloquial": {"file": os.path.basename(args.colloquial), "sentences": len(sentences),
                              "words": sum(len(s) for s in sentences)},
               "english_words": len(english), "english_joined_words": len(joined)}
    with tempfile.TemporaryDirectory() as tmp:
        user = os.path.join(tmp, "user")
        os.makedirs(user)
        configs = [("transliterator alone", empty_map_dir(tmp, args.data)), ("map", args.data)]
        for name, data in configs:
            row = {}
            for style in STYLES:
                out = run_text(args.convert, data, user, typed[style])
                ent = run_entries(args.convert, data, user, typed[style])
                row[style] = score_sinhala(words, typed[style], out, ent)
                orig, typed_c, out_c = run_sentences(args.convert, data, user, sentences, style)
                ent = run_entries(args.convert, data, user, typed_c)
                row["colloquial " + style] = score_sinhala(orig, typed_c, out_c, ent)
                row["colloquial misses " + style] = collections.Counter(
                    (w, t, o) for w, t, o in zip(orig, typed_c, out_c)
                    if w != o and len(ent.get(t, [])) < 2).most_common()
            out = run_text(args.convert, data, user, english, starts)
            row.update(score_english(english, out, listed))
            out = run_text(args.convert, data, user, joined)
            row["english_joined_kept"] = kept_share(joined, out)
            results[name] = row
        if args.peer:
            row = {}
            flat = [w for s in sentences for w, _ in s]
            for style in STYLES:
                out = run_peer(args.peer, typed[style])
                row[style] = score_sinhala(words, typed[style], out, {})
                typed_c = [typist.type_word(w, style) for w in flat]
                row["colloquial " + style] = score_sinhala(flat, typed_c, run_peer(args.peer, typed_c), {})
            out = run_peer(args.peer, english)
            row.update(score_english(english, out, listed))
            row["english_joined_kept"] = kept_share(joined, run_peer(args.peer, joined))
            results["m17n si-singlish"] = row
    return results


def table(results):
    names = [n for n in ("transliterator alone", "map", "m17n si-singlish") if n in results]
    rows = []
    for part, prefix in (("catalogues", ""), ("colloquial", "colloquial ")):
        for figure, key in (("right at once", "right_at_once"), ("chooser opens", "chooser"),
                            ("right among options", "chooser_right")):
            for style in STYLES:
                rows.append((f"{part}: {figure}, {style}",
                             lambda r, k=prefix + style, f=key: r[k][f]))
    rows += [("English kept as typed", lambda r: r["english_kept"]),
            ("  of those in english_words.txt", lambda r: r["english_listed_kept"]),
             ("English in brackets, with - or /", lambda r: r["english_joined_kept"])]
    width = max(len(r[0]) for r in rows)
    lines = ["| " + "figure".ljust(width) + " | " + " | ".join(names) + " |",
             "|" + "-" * (width + 2) + "|" + "|".join("-" * (len(n) + 2) for n in names) + "|"]
    for label, get in rows:
        cells = [f"{100 * get(results[n]):.1f} %".rjust(len(n)) for n in names]
        lines.append("| " + label.ljust(width) + " | " + " | ".join(cells) + " |")
    h = results["held_out"]
    lines.append(f"held out: {h['packages']} packages, {h['words']} running words "
                 f"({h['malformed_left_aside']} malformed left aside); English: {results['english_words']} words "
                 f"and {results['english_joined_words']} in brackets or joined")
    c = results["colloquial"]
    lines.append(f"colloquial: {c['file']}, {c['sentences']} sentences, {c['words']} words")
    return "\n".join(lines)


def check(results, args):
    m = results["map"]
    failures = []

    def need(ok, text):
        if not ok:
            failures.append(text)

    need(m["careful"]["right_at_once"] >= args.min_careful, f"careful right at once below {args.min_careful}")
    need(m["casual"]["right_at_once"] >= args.min_casual, f"casual right at once below {args.min_casual}")
    for style in ("careful", "casual"):
        need(m[style]["chooser"] <= args.max_chooser, f"{style} chooser above {args.max_chooser}")
        need(m[style]["chooser_right"] >= args.min_chooser_right,
             f"{style} right among options below {args.min_chooser_right}")
    need(m["english_kept"] >= args.min_english, f"English words kept below {args.min_english}")
    need(m["english_joined_kept"] >= args.min_english_joined,
         f"English words in brackets or joined kept below {args.min_english_joined}")
    need(m["english_listed_kept"] >= args.min_english_listed,
         f"English words of the list kept below {args.min_english_listed}")
    for style, least in (("careful", args.min_colloquial_careful), ("casual", args.min_colloquial_casual),
                         ("chat", args.min_colloquial_chat)):
        r = m["colloquial " + style]
        need(r["right_at_once"] >= least, f"colloquial {style} right at once below {least}")
        need(r["chooser"] <= args.max_colloquial_chooser,
             f"colloquial {style} chooser above {args.max_colloquial_chooser}")
        need(r["chooser_right"] >= args.min_colloquial_chooser_right,
             f"colloquial {style} right among options below {args.min_colloquial_chooser_right}")
    alone = results["transliterator alone"]
    need(m["english_kept"] >= alone["english_kept"] - 0.001,
         "the map turns English words into Sinhala that the transliterator alone keeps")
    # The careful typist types the transliterator's own scheme, so alone
    # it gets every word of the texts right, misspellings included; the map
    # spells some keys for commoner words (එයා for eya, the texts' own
    # misspellings corrected). It may cost that typist a little, no more.
    for style, slack in (("careful", args.careful_slack), ("casual", 0.0)):
        need(m[style]["right_at_once"] >= alone[style]["right_at_once"] - slack,
             f"{style}: the map does worse than the transliterator alone")
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--convert", required=True)
    ap.add_argument("--data", default=os.path.join(ROOT, "data"))
    ap.add_argument("--cache", default=os.path.join(ROOT, "build", "catalogue-debs"))
    ap.add_argument("--peer", help="the m17n typing program")
    ap.add_argument("--english-words", type=int, default=300_000)
    ap.add_argument("--json", help="also write the figures here")
    ap.add_argument("--misses", type=int, default=0, metavar="N",
                    help="print the N commonest English words not kept as typed")
    ap.add_argument("--colloquial-misses", type=int, default=0, metavar="N",
                    help="print the N commonest colloquial words not right at once (use it on "
                         "the dev text only)")
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--dev", action="store_true",
                    help="evaluate on the ranking half's own held-out part (see make_sinhala_map.py --dev)")
    ap.add_argument("--colloquial", default=COLLOQUIAL,
                    help=f"the colloquial text (default {os.path.relpath(COLLOQUIAL, ROOT)}; "
                         f"{os.path.relpath(COLLOQUIAL_DEV, ROOT)} to try out changes)")
    ap.add_argument("--min-careful", type=float, default=0.92)
    ap.add_argument("--min-casual", type=float, default=0.75)
    ap.add_argument("--max-chooser", type=float, default=0.10)
    ap.add_argument("--min-chooser-right", type=float, default=0.95)
    ap.add_argument("--min-english", type=float, default=0.99)
    ap.add_argument("--min-english-listed", type=float, default=0.99)
    ap.add_argument("--min-english-joined", type=float, default=0.0)
    ap.add_argument("--careful-slack", type=float, default=0.0,
                    help="how much the map may lose against the transliterator alone, careful style")
    ap.add_argument("--min-colloquial-careful", type=float, default=0.0)
    ap.add_argument("--min-colloquial-casual", type=float, default=0.0)
    ap.add_argument("--min-colloquial-chat", type=float, default=0.0)
    ap.add_argument("--max-colloquial-chooser", type=float, default=1.0)
    ap.add_argument("--min-colloquial-chooser-right", type=float, default=0.0)
    args = ap.parse_args()
    results = evaluate(args)
    print(table(results))
    if args.misses:
        print(f"commonest English words not kept as typed (map), of "
              f"{sum(n for _, n in results['map']['english_misses'])}:")
        for word, n in results["map"]["english_misses"][:args.misses]:
            print(f"  {n:5}  {word}")
    if args.colloquial_misses:
        for style in STYLES:
            misses = results["map"]["colloquial misses " + style]
            print(f"commonest colloquial words not right at once, {style} (map), of "
                  f"{sum(n for _, n in misses)}:")
            for (word, typed, out), n in misses[:args.colloquial_misses]:
                print(f"  {n:5}  {typed:16} {out:16} meant {word}")
    for row in ("transliterator alone", "map", "m17n si-singlish"):
        if row in results:
            del results[row]["english_misses"]
            for style in STYLES:
                results[row].pop("colloquial misses " + style, None)  # a diagnostic; the figures go to --json
    if args.json:
        with open(args.json, "w", encoding="utf-8") as f:
            json.dump(results, f, indent=2)
    if args.check:
        failures = check(results, args)
        for f in failures:
            print("FAIL: " + f)
        print("all thresholds met" if not failures else f"{len(failures)} threshold(s) not met")
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
