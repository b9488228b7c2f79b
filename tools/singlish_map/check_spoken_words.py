#!/usr/bin/env python3
"""Checks spoken_words.tsv, the reviewed list of spoken Sinhala words.

Fails (exit 1, one line per problem, with its line number) on a word that
is not well-formed Sinhala or has a zero width joiner outside ්‍ය and ්‍ර,
a word listed twice (joiners do not make two words), a tier other than
1, 2 or 3 or one out of order, and an extra spelling that is not lower-case
a-z, is listed twice, or is one the generator's own spelling rules already
give the word.

With --report it also counts, per tier, the words that the hunspell-si and
OCR word lists hold and that the ranking catalogues use, and writes
word<TAB>tier<TAB>in-hunspell<TAB>in-ocr<TAB>count for every word, to
review the words that no source holds. The catalogue cache is only read:
a missing package is an error, never a download.

With --other FILE, a word that FILE lists too is a problem as well: the
verb forms and the other spoken words are two lists of one vocabulary.

Every run first checks that the checks themselves refuse lines known to
be wrong (--self-test does only that).

Usage: check_spoken_words.py [--list FILE] [--other FILE] [--report]
                             [--cache DIR] [--report-file FILE] [--self-test]
"""

import argparse
import os
import re
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import sinhala  # noqa: E402

DEFAULT_LIST = os.path.join(HERE, "spoken_words.tsv")
DEFAULT_CACHE = os.path.normpath(os.path.join(HERE, "..", "..", "build", "catalogue-debs"))
TIERS = ("1", "2", "3")
SPELLING = re.compile("^[a-z]+$")
# An extra spelling is only worth listing when the generator would not
# reach it for a word this common: the budget it spells such words with.
RULES_MAX_COST = 5.0
RULES_LIMIT = 64
# The touching forms the transliterator writes with a joiner.
JOINED = (sinhala.VIRAMA + sinhala.ZWJ + "ය", sinhala.VIRAMA + sinhala.ZWJ + "ර")


def joiners_in_place(word):
    """Whether every zero width joiner of `word` makes ්‍ය or ්‍ර."""
    rest = word
    for form in JOINED:
        rest = rest.replace(form, "")
    return sinhala.ZWJ not in rest


def check_lines(lines):
    """(rows, problems) for the lines of a list: rows are
    (line number, word, tier, [extra spellings]) of the lines that pass,
    problems are "LINE: what is wrong" strings."""
    rows, problems = [], []
    seen = {}
    last_tier = "1"
    for n, raw in enumerate(lines, 1):
        line = raw.rstrip("\n").rstrip("\r")
        if not line.strip() or line.startswith("#"):
            continue
        cols = line.split("\t")
        bad = []
        if len(cols) not in (2, 3):
            problems.append(f"{n}: expected WORD<TAB>TIER[<TAB>SPELLINGS], got {len(cols)} columns")
            continue
        word, tier = cols[0], cols[1]
        extras = cols[2].split(" ") if len(cols) == 3 else []
        if word != word.strip() or not sinhala.well_formed(word):
            bad.append(f"not well-formed Sinhala: {word!r}")
        elif not joiners_in_place(word):
            bad.append(f"zero width joiner outside ්‍ය and ්‍ර: {word!r}")
        key = word.replace(sinhala.ZWJ, "")
        if key in seen:
            bad.append(f"{word} is already on line {seen[key]}")
        if tier not in TIERS:
            bad.append(f"tier must be 1, 2 or 3: {tier!r}")
        elif tier < last_tier:
            bad.append(f"tier {tier} after tier {last_tier}: the list is ordered by tier")
        if len(cols) == 3 and not cols[2]:
            bad.append("empty spellings column")
        given = None
        listed = set()
        for s in extras if cols[2:] and cols[2] else []:
            if not SPELLING.match(s):
                bad.append(f"spelling must be lower-case a-z: {s!r}")
                continue
            if s in listed:
                bad.append(f"spelling {s} listed twice")
                continue
            listed.add(s)
            if given is None:
                given = {k for k, _ in sinhala.spellings(word, RULES_MAX_COST, RULES_LIMIT)}
            if s in given:
                bad.append(f"spelling {s} is one the rules already give {word}")
        problems.extend(f"{n}: {b}" for b in bad)
        seen.setdefault(key, n)
        if tier in TIERS and tier >= last_tier:
            last_tier = tier
        if not bad:
            rows.append((n, word, tier, sorted(listed)))
    return rows, problems


def read_list(path):
    with open(path, encoding="utf-8") as f:
        return check_lines(f.readlines())


def shared_words(rows, other_rows, other_name):
    """Problems for the words of `rows` that `other_rows` holds too."""
    where = {r[1].replace(sinhala.ZWJ, ""): r[0] for r in other_rows}
    problems = []
    for n, word, _, _ in rows:
        m = where.get(word.replace(sinhala.ZWJ, ""))
        if m is not None:
            problems.append(f"{n}: {word} is also on line {m} of {other_name}")
    return problems


def cached_catalogue_counts(cache_dir):
    """The ranking catalogues' word counts, from the cache alone."""
    import make_sinhala_map
    import sources

    if not os.path.isdir(cache_dir):
        raise SystemExit(f"no catalogue cache at {cache_dir}")
    have = {name.split("_", 1)[0] for name in os.listdir(cache_dir) if name.endswith(".deb")}
    missing = [p for p in sources.catalogue_packages("rank") if p not in have]
    if missing:
        raise SystemExit("the catalogue cache lacks: " + " ".join(missing))
    return make_sinhala_map.catalogue_counts(cache_dir, False, lambda s: print(s, file=sys.stderr))


def report(rows, cache_dir, out_path):
    import sources

    hun = sources.hunspell_words()
    ocr = sources.tesseract_words()
    counts = {}
    for w, c in cached_catalogue_counts(cache_dir).items():
        k = w.replace(sinhala.ZWJ, "")
        counts[k] = counts.get(k, 0) + c
    hun = {w.replace(sinhala.ZWJ, "") for w in hun}
    ocr = {w.replace(sinhala.ZWJ, "") for w in ocr}
    figures = {t: [0, 0, 0, 0, 0] for t in TIERS}
    with open(out_path, "w", encoding="utf-8", newline="\n") as f:
        f.write("# word\ttier\tin-hunspell\tin-ocr\tcount\n")
        for _, word, tier, _ in rows:
            k = word.replace(sinhala.ZWJ, "")
            h, o, c = int(k in hun), int(k in ocr), counts.get(k, 0)
            fig = figures[tier]
            fig[0] += 1
            fig[1] += h
            fig[2] += o
            fig[3] += int(c > 0)
            fig[4] += int(not (h or o or c))
            f.write(f"{word}\t{tier}\t{h}\t{o}\t{c}\n")
    print("tier  words  in-hunspell  in-ocr  in-catalogues  in-none")
    total = [0] * 5
    for t in TIERS:
        fig = figures[t]
        total = [a + b for a, b in zip(total, fig)]
        print(f"{t:>4}  {fig[0]:5}  {fig[1]:11}  {fig[2]:6}  {fig[3]:13}  {fig[4]:7}")
    print(f" all  {total[0]:5}  {total[1]:11}  {total[2]:6}  {total[3]:13}  {total[4]:7}")
    print(f"per-word figures: {out_path}")


# Lines that must each be refused, with a piece of the message that says why.
_BAD_LINES = (
    ("ක්ා\t1", "not well-formed"),
    ("ගෙදර\t1\t", "empty spellings"),
    ("අද\t4", "tier must be"),
    ("අද\t\t", "tier must be"),
    ("හෙට 1", "columns"),
    ("හෙට\t1\tx\ty", "columns"),
    (" හෙට\t1", "not well-formed"),
    ("ක්‍ෂණ\t1", "joiner outside"),
    ("ම‍ම\t1", "not well-formed"),
    ("මං\t1\tMan", "lower-case"),
    ("මං\t1\tman  mang", "lower-case"),
    ("මං\t1\tman man", "twice"),
    ("මම\t1\tmama", "rules already give"),
    ("ගෙදර\t1\tgedara", "rules already give"),
)


def self_test():
    """Runs the checks on lines known to be wrong and on a clean list;
    returns the failures."""
    failures = []
    for line, why in _BAD_LINES:
        _, problems = check_lines([line + "\n"])
        if not any(why in p for p in problems):
            failures.append(f"not refused for {why!r}: {line!r} gave {problems}")
    clean = ["# header\n", "\n", "මං\t1\tmn\n", "ශ්‍රී\t1\n", "ක්‍රම\t2\n", "ගෙදර\t3\n"]
    rows, problems = check_lines(clean)
    if problems or [r[1] for r in rows] != ["මං", "ශ්‍රී", "ක්‍රම", "ගෙදර"]:
        failures.append(f"clean list refused: {problems}")
    for lines, why in (
        (["අද\t1\n", "හෙට\t1\n", "අද\t2\n"], "already on line 1"),
        (["ක්‍රම\t1\n", "ක්රම\t1\n"], "already on line 1"),
        (["අද\t2\n", "හෙට\t1\n"], "after tier 2"),
    ):
        _, problems = check_lines(lines)
        if not any(p.startswith(str(len(lines)) + ": ") and why in p for p in problems):
            failures.append(f"not refused for {why!r}: {lines} gave {problems}")
    rows, _ = check_lines(["අද\t1\n", "ශ්‍රී\t1\n", "හෙට\t2\n"])
    other, _ = check_lines(["# x\n", "ශ්රී\t1\n", "බත්\t1\n", "හෙට\t3\n"])
    shared = shared_words(rows, other, "x")
    if shared != ["2: ශ්‍රී is also on line 2 of x", "3: හෙට is also on line 4 of x"]:
        failures.append(f"words of both lists not found: {shared}")
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--list", default=DEFAULT_LIST)
    ap.add_argument("--other", help="a list whose words this one must not repeat")
    ap.add_argument("--report", action="store_true",
                    help="count the words the word lists and catalogues hold")
    ap.add_argument("--cache", default=DEFAULT_CACHE,
                    help="folder of the downloaded catalogue packages (only read)")
    ap.add_argument("--report-file",
                    default=os.path.join(tempfile.gettempdir(), "spoken_words_report.tsv"),
                    help="where --report writes its per-word figures")
    ap.add_argument("--self-test", action="store_true",
                    help="check that the checks refuse lines known to be wrong")
    args = ap.parse_args()
    failures = self_test()
    for f in failures:
        print(f"self-test: {f}")
    if args.self_test or failures:
        return 1 if failures else 0
    rows, problems = read_list(args.list)
    name = os.path.basename(args.list)
    if args.other:
        other_rows, _ = read_list(args.other)
        problems += shared_words(rows, other_rows, os.path.basename(args.other))
        problems.sort(key=lambda p: int(p.split(":", 1)[0]))
    for p in problems:
        print(f"{name}:{p}")
    if args.report:
        report(rows, args.cache, args.report_file)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
